#include "emulator/document_text.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "common/civil_time.h"
#include "emulator/document_literals.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/text_format.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

constexpr uint8_t kOpcodeFiscalMemoryReading = 8;  // prints GNF but is a fiscal document

// Inside the credit/debit receipt block: the receipt's COO, start and end time after the 175 bytes
// of the command as received.
constexpr ecf::Field<uint32_t> kCcdCoo{ecf::kCcd.offset + 175};
constexpr ecf::Field<uint32_t> kCcdEndTime{ecf::kCcd.offset + 183};

// A fixed field as the printer's "%.Ns" reads it: up to its first zero byte.
std::string_view UpToZero(std::string_view field) {
  const size_t end = field.find('\0');
  return end == std::string_view::npos ? field : field.substr(0, end);
}

// A terminated copy of a fixed field, for the "%.Ns" of a layout.
std::string Terminated(std::string_view field) { return std::string(UpToZero(field)); }

bool AllSpaces(std::string_view field) { return field.find_first_not_of(' ') == std::string_view::npos; }

bool Given(long counter) { return counter >= 0; }

}  // namespace

// ---- Output ------------------------------------------------------------------------------------

void DocumentText::Write(std::string_view bytes) {
  if (!bytes.empty()) emulator_.PrintText(bytes);
}

void DocumentText::Format(const char* format, ...) {
  // The length comes from vsnprintf, not from a terminator: a "%c" of a zero byte (an unset
  // daylight-saving mark, say) is written as the zero byte the printer would have received.
  std::array<char, 256> small;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small.data(), small.size(), format, args);
  va_end(args);
  if (n >= 0 && static_cast<size_t>(n) < small.size()) {
    Write({small.data(), static_cast<size_t>(n)});
  } else if (n > 0) {
    std::string large(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    Write({large.data(), static_cast<size_t>(n)});
  }
  va_end(again);
}

void DocumentText::CenterLine(std::string_view text, char fill, int width) {
  if (width > kLineWidth || static_cast<long>(text.size()) > width) {
    Write(text);
    return;
  }
  const size_t pad = static_cast<size_t>(width) - text.size();
  const size_t left = pad / 2;
  std::string line(left, fill);
  line.append(text);
  line.append(pad - left, fill);  // the odd fill character goes to the right
  line.push_back('\n');
  Write(line);
}

void DocumentText::CenterWide(std::string_view text, char fill, int width) {
  if (width > kLineWidth) {
    Write(text);
    return;
  }
  const int half = width / 2;
  if (static_cast<long>(text.size()) > half) {
    CenterLine(text, fill, width);
    return;
  }
  // One line end only: SO widens the rest of the line, so half the columns hold the whole title.
  const size_t pad = static_cast<size_t>(half) - text.size();
  const size_t left = pad / 2;
  std::string line(ctl::kWideLine);
  line.append(left, fill);
  line.append(text);
  line.append(pad - left, fill);
  line.push_back('\n');
  Write(line);
}

void DocumentText::Separator() { CenterLine("", '-', kLineWidth); }

void DocumentText::Spaces(int n) {
  if (n > 0) Write(std::string(static_cast<size_t>(n), ' '));
}

void DocumentText::LineSpacing() {
  const char bytes[3] = {ctl::kLineSpacing[0], ctl::kLineSpacing[1],
                         static_cast<char>(state_.Get(ecf::kLineSpacing))};
  Write({bytes, sizeof bytes});
}

std::string DocumentText::Currency() const {
  const std::string_view symbol = state_.Text(ecf::kCurrencySymbol);
  if (symbol[0] == '\0') return {ecf::kDefaultCurrency[0], ecf::kDefaultCurrency[1]};
  const char second = static_cast<uint8_t>(symbol[1]) < 32 ? ' ' : symbol[1];
  return {symbol[0], second};
}

// ---- Header ------------------------------------------------------------------------------------

void DocumentText::HeaderOpening() {
  Write(ctl::kReset);
  LineSpacing();
  Write(UpToZero(state_.Text(ecf::kCliche)));  // as it stands: a '%' in it is printed as '%'
  Write(ctl::kReset);
  LineSpacing();
  Format(literal::kUserCnpj, Terminated(state_.Text(ecf::kUserCnpj)).c_str());
  Format(literal::kUserIeUf, Terminated(state_.Text(ecf::kUserIe)).c_str(),
         Terminated(state_.Text(ecf::kUserUf)).c_str());
  // A municipal registration of 20 spaces means none; one of zero bytes still prints "IM:".
  const std::string_view im = state_.Text(ecf::kUserIm);
  if (!AllSpaces(im)) Format(literal::kUserIm, Terminated(im).c_str());
  Separator();
  state_.Set(ecf::kHeaderDone, 1);
}

void DocumentText::Header(const MfdCommand& command, std::string_view title, uint32_t coo,
                          const HeaderCounters& counters, const HeaderConsumer& consumer) {
  // The cliché and the user block are written once per document: a header printed in advance
  // (command 119) has already written them, and the footer clears the flag again.
  if (state_.Get(ecf::kHeaderDone) == 0) HeaderOpening();

  const std::string when = FormatDateTime(command.startTime);
  const char dst = state_.Get(ecf::kDstMark);
  const bool ccfGiven = Given(counters.ccf);
  const bool gnfGiven = Given(counters.gnf);
  if (ccfGiven) {
    Format(literal::kCooLineCcf, when.c_str(), dst, static_cast<unsigned long>(counters.ccf));
  } else if (gnfGiven) {
    Format(literal::kCooLineGnf, when.c_str(), dst, static_cast<unsigned long>(counters.gnf));
  } else {
    Format(literal::kCooLinePlain, when.c_str(), dst);
  }
  Write(ctl::kBoldOn);
  Format(literal::kCooNumber, static_cast<unsigned long>(coo));
  Write(ctl::kBoldOff);
  Write("\n");
  if (!ccfGiven && gnfGiven) {
    if (counters.cdc > 0) Format(literal::kCdcLine, static_cast<int>(counters.cdc));
    if (Given(counters.grg) && Given(counters.cer)) {
      Format(literal::kGrgCerLine, static_cast<unsigned long>(counters.grg), static_cast<int>(counters.cer));
    }
  }
  Separator();

  if (consumer.given) {
    const bool ticket = state_.Get(ecf::kVariant) == ecf::kVariantTicket;
    Format(ticket ? literal::kTicketUserId : literal::kConsumerId, std::string(consumer.id).c_str());
    if (consumer.nameGiven) {
      Format(literal::kConsumerName, std::string(consumer.name).c_str());
      if (consumer.addressGiven) Format(literal::kConsumerAddress, std::string(consumer.address).c_str());
    }
    Separator();
  }

  if (gnfGiven && command.opcode() != kOpcodeFiscalMemoryReading) {
    CenterLine(literal::kNotFiscalDocument, ' ', kLineWidth);
  }

  Write(ctl::kTitle);
  CenterWide(title, ' ', kLineWidth);
  Write(ctl::kReset);
  LineSpacing();
}

// ---- Footer ------------------------------------------------------------------------------------

void DocumentText::Footer(MfdCommand& command) {
  Write(ctl::kReset);
  LineSpacing();
  Separator();
  Format(literal::kMakeModelKind, Terminated(state_.Text(ecf::kBrand)).c_str(),
         Terminated(state_.Text(ecf::kModel)).c_str(), Terminated(state_.Text(ecf::kKind)).c_str());
  const std::string_view version = state_.Text(ecf::kSoftwareVersion);
  Format(literal::kEcfStoreVersion, static_cast<unsigned>(state_.Get(ecf::kEcfNumber)),
         static_cast<unsigned>(state_.Get(ecf::kStoreNumber)), version[0], version[1], version[2],
         version[3], version[4], version[5]);

  // A document without a recorded end ends now; the open coupon's time is booked once.
  if (command.endTime == 0) command.endTime = emulator_.Now();
  const uint32_t openedAt = state_.Get(ecf::kDocOpenTime);
  if (openedAt != 0) {
    state_.Set(ecf::kFiscalDocSeconds,
               state_.Get(ecf::kFiscalDocSeconds) + MfdTimeSub(command.endTime, openedAt));
    state_.Set(ecf::kDocOpenTime, 0);
  }

  Write(ctl::kBoldOn);
  Format(literal::kSerialNumber, Terminated(state_.Text(ecf::kSerialNumber)).c_str());
  Write(ctl::kBoldOff);
  Format(literal::kEndTime, FormatDateTime(command.endTime).c_str(), state_.Get(ecf::kDstMark));

  Write(CodedGrandTotal(state_));
  Spaces(26);
  Write("\n");

  Separator();
  const unsigned feed = state_.Get(ecf::kLinesBetweenCoupons);
  if (feed > 0) Write(std::string(feed, '\n'));

  // The open credit/debit receipt ends with this document.
  const uint32_t coo = state_.Get(ecf::kCoo);
  if (coo == state_.Get(kCcdCoo) && state_.Get(kCcdEndTime) == 0) state_.Set(kCcdEndTime, command.endTime);

  // Only the printer itself cuts paper; a replay's text has no cuts.
  if (state_.Get(ecf::kReplayMode) == 0) {
    const bool partial = state_.Get(ecf::kCouponJustClosed) != 0 && coo == state_.Get(ecf::kLastCouponCoo) &&
                         state_.Get(ecf::kPartialCut) != 0;
    Write(partial ? ctl::kPartialCut : ctl::kFullCut);
  }

  LineSpacing();
  state_.Set(ecf::kHeaderDone, 0);
}

// ---- Coded grand total -------------------------------------------------------------------------

std::string CodedGrandTotal(const CEcfState& state) {
  // Twenty digits with four decimals; the last two (third and fourth decimals) are not printed.
  const std::string digits = FormatMoney(state.Get(ecf::kGrandTotal), kMoneyDigits, 20);
  const std::string_view code = state.Text(ecf::kGtCode);
  std::string coded = digits.substr(0, 18);
  for (char& c : coded) {
    if (c >= '0' && c <= '9') c = code[static_cast<size_t>(c - '0')];
  }
  return coded;
}

// ---- Free-text check ---------------------------------------------------------------------------
//
// A byte-by-byte recogniser of the printer's control sequences. Each byte answers a class; free
// text may hold plain bytes (class 0, and 1 to 3 for the bytes 2, 3 and 5) and the harmless ESC
// and GS sequences (4 and 5), but no forbidden sequence (6 for ESC 'x'/'y' and graphics, 7 for GS
// 'F' forms), and it may not end inside a sequence.
namespace {

enum Class : uint8_t {
  kPlain = 0,
  kInEsc = 4,
  kInGs = 5,
  kForbiddenEsc = 6,
  kForbiddenGs = 7,
};

enum class Next : uint8_t {
  kEnd,        // the sequence ends with this byte
  kParam1,     // one parameter byte follows
  kParam2,     // two parameter bytes follow
  kGraphics3,  // ESC '*': m, then a, b, then 3 x (a + 256 b) bytes
  kGraphics1,  // ESC 'K': a, b, then a + 256 b bytes
  kGraphics2,  // ESC '^': a, b, then a + 512 b bytes
  kBarCode,    // GS 'k': a mode byte selects the data form
  kForm,       // GS 'F': 0xFF, then '0', '1' or '2' and its data
};

struct Continuation {
  Next next = Next::kEnd;
  bool forbidden = false;
};

using SequenceTable = std::array<Continuation, 128>;

constexpr SequenceTable MakeEscTable() {
  SequenceTable t{};
  for (char c : std::string_view("!-3ACDJQRSWabdlqrtvyz")) t[static_cast<uint8_t>(c)].next = Next::kParam1;
  for (char c : std::string_view("$cf")) t[static_cast<uint8_t>(c)].next = Next::kParam2;
  t['*'].next = Next::kGraphics3;
  t['K'].next = Next::kGraphics1;
  t['^'].next = Next::kGraphics2;
  t['x'].forbidden = true;
  t['y'].forbidden = true;  // and its parameter byte follows
  return t;
}

constexpr SequenceTable MakeGsTable() {
  SequenceTable t{};
  for (char c : std::string_view("Hfhw")) t[static_cast<uint8_t>(c)].next = Next::kParam1;
  t['k'].next = Next::kBarCode;
  t['F'] = {Next::kForm, true};
  return t;
}

constexpr SequenceTable kEscTable = MakeEscTable();
constexpr SequenceTable kGsTable = MakeGsTable();

enum class State : uint8_t {
  kInitial,
  kEsc,         // after ESC
  kGs,          // after GS
  kSkip,        // `remaining` bytes, then `after`
  kGraphicsM,   // the mode byte of ESC '*'
  kLengthLow,   // low byte of a length: x `lowFactor`
  kLengthHigh,  // high byte of a length: x `highFactor`, then that many bytes
  kUntilNul,    // bytes up to and including a zero byte
  kBarMode,     // the data form of a bar code
  kBarLength,   // n, then one more byte and n bytes
  kFormMark,    // 0xFF after GS 'F', else the sequence ends
  kFormKind,    // '0', '1' or '2'
  kFormCount,   // c, then c + 1 bytes
};

class FreeTextRecogniser {
 public:
  // Takes one byte; answers its class.
  uint8_t Take(uint8_t b) {
    switch (state_) {
      case State::kInitial:
        return TakeInitial(b);
      case State::kEsc:
        return TakeSequenceByte(b, kEscTable, kInEsc, kForbiddenEsc);
      case State::kGs:
        return TakeSequenceByte(b, kGsTable, kInGs, kForbiddenGs);
      case State::kSkip:
        if (--remaining_ == 0) state_ = after_;
        return class_;
      case State::kGraphicsM:
        state_ = State::kLengthLow;
        return class_;
      case State::kLengthLow:
        low_ = b;
        state_ = State::kLengthHigh;
        return class_;
      case State::kLengthHigh:
        Skip(low_ * lowFactor_ + b * highFactor_, State::kInitial);
        return class_;
      case State::kUntilNul:
        if (b == 0) state_ = State::kInitial;
        return class_;
      case State::kBarMode:
        return TakeBarMode(b);
      case State::kBarLength:
        Skip(1u + b, State::kInitial);
        return class_;
      case State::kFormMark:
        state_ = b == 0xFF ? State::kFormKind : State::kInitial;
        return class_;
      case State::kFormKind:
        if (b == '0') {
          Skip(1, State::kInitial);
        } else if (b == '1') {
          state_ = State::kUntilNul;
        } else if (b == '2') {
          state_ = State::kFormCount;
        } else {
          state_ = State::kInitial;
        }
        return class_;
      case State::kFormCount:
        Skip(1u + b, State::kInitial);
        return class_;
    }
    return kPlain;
  }

  bool InSequence() const { return state_ != State::kInitial; }

 private:
  uint8_t TakeInitial(uint8_t b) {
    switch (b) {
      case 27:
        state_ = State::kEsc;
        return kInEsc;
      case 29:
        state_ = State::kGs;
        return kInGs;
      case 2:
        return 1;
      case 3:
        return 2;
      case 5:
        return 3;
      default:
        return kPlain;
    }
  }

  uint8_t TakeSequenceByte(uint8_t b, const SequenceTable& table, uint8_t inside, uint8_t forbidden) {
    state_ = State::kInitial;
    if (b >= table.size()) return inside;
    const Continuation& c = table[b];
    class_ = inside;
    switch (c.next) {
      case Next::kEnd:
        break;
      case Next::kParam1:
        Skip(1, State::kInitial);
        break;
      case Next::kParam2:
        Skip(2, State::kInitial);
        break;
      case Next::kGraphics3:
        Length(3, 3 * 256);
        class_ = kForbiddenEsc;
        state_ = State::kGraphicsM;
        break;
      case Next::kGraphics1:
        Length(1, 256);
        class_ = kForbiddenEsc;
        state_ = State::kLengthLow;
        break;
      case Next::kGraphics2:
        Length(1, 512);
        class_ = kForbiddenEsc;
        state_ = State::kLengthLow;
        break;
      case Next::kBarCode:
        state_ = State::kBarMode;
        break;
      case Next::kForm:
        class_ = kForbiddenGs;
        state_ = State::kFormMark;
        break;
    }
    return c.forbidden ? forbidden : inside;
  }

  uint8_t TakeBarMode(uint8_t m) {
    if (m <= 6 || (m >= 21 && m <= 23)) {
      state_ = State::kUntilNul;
    } else if ((m >= 65 && m <= 73) || (m >= 129 && m <= 131)) {
      state_ = State::kBarLength;
    } else if (m == 128) {
      Length(1, 256);
      Skip(4, State::kLengthLow);
    } else if (m == 132) {
      Skip(2, State::kInitial);
    } else {
      state_ = State::kInitial;
    }
    return class_;
  }

  // How the low and high byte of the length to come count (the caller moves to kLengthLow).
  void Length(uint32_t lowFactor, uint32_t highFactor) {
    lowFactor_ = lowFactor;
    highFactor_ = highFactor;
  }

  void Skip(uint32_t n, State after) {
    remaining_ = n;
    after_ = after;
    state_ = n == 0 ? after : State::kSkip;
  }

  State state_ = State::kInitial;
  State after_ = State::kInitial;
  uint8_t class_ = kPlain;  // class of the bytes of the sequence under way
  uint32_t remaining_ = 0;
  uint32_t low_ = 0;
  uint32_t lowFactor_ = 1;
  uint32_t highFactor_ = 256;
};

}  // namespace

int32_t CheckFreeText(const uint8_t* bytes, size_t n) {
  FreeTextRecogniser recogniser;
  bool forbidden = false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = recogniser.Take(bytes[i]);
    if (c == kForbiddenEsc || c == kForbiddenGs) forbidden = true;
  }
  // The whole text is walked: the answer tells whether the recogniser ended inside a sequence.
  if (recogniser.InSequence()) return 84;
  return forbidden ? 83 : 0;
}

}  // namespace tv
