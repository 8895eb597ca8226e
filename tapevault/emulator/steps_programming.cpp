// The commands that program the printer (currency, clock, cliché, user, rates, totalizer and
// report names, payment methods, ECF and store, daylight saving, spacing, options), the service
// events (technical intervention, unlock of and wait for the Reduction Z, configuration reset,
// software update, detail-tape and MFD events) and their printed texts.
//
// Several of them behave differently in the printer's own mode (replayMode 0) and in a replay: a
// replay does not redo the fiscal-memory work; it copies the fiscal-memory status block the
// printer appended to the command instead, and only when the command carries one.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/civil_time.h"
#include "emulator/command_fields.h"
#include "emulator/commands/programming.h"
#include "emulator/document_text.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/printer_errors.h"
#include "emulator/programming_literals.h"
#include "emulator/text_format.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_command.h"
#include "mfd/mfd_format.h"
#include "mfd/section_encoder.h"

namespace tv {
namespace {

using namespace fields;

constexpr uint8_t kOpReductionZ = 5;
constexpr uint8_t kOpClock = 2;
constexpr size_t kStatusBlock = ecf::kMfStatusBlock.size;  // 22 bytes
constexpr uint16_t kClicheMaxLength = 188;
constexpr size_t kClicheLineWidth = 48;
constexpr uint8_t kClicheEnd = 255;
using programming::kUserLength;
constexpr size_t kMethodNameSize = 16;
constexpr size_t kMethodsInList = 19;  // methods 1 to 19; method 0 is "Dinheiro"
constexpr uint16_t kMfReductionLimit = 1825;
constexpr int kBarCodesPerCoo = 4;
constexpr uint32_t kOneHour = 3600;

// ---- Reading parameters -------------------------------------------------------------------------

bool InReplay(const CEcfState& s) { return s.Get(ecf::kReplayMode) != 0; }

std::string_view Bytes(const MfdCommand& c, size_t from, size_t n) {
  return {reinterpret_cast<const char*>(c.raw.data() + from), n};
}

// A name is empty when it holds nothing but zero bytes and blanks.
bool IsBlank(std::string_view name) { return name.find_first_not_of(std::string_view("\0 ", 2)) == std::string_view::npos; }
bool AllSpaces(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// A DDMMAA date (year 2000 + AA) of the command.
bool IsDate(const MfdCommand& c, size_t at) {
  return IsValidDate(2000 + static_cast<int>(Number(c, at + 4, 2)), static_cast<int>(Number(c, at + 2, 2)),
                     static_cast<int>(Number(c, at, 2)));
}

// The DDMMAAhhmmss time of the command, or none when it is no time of the calendar.
std::optional<uint32_t> DateTime(const MfdCommand& c, size_t at) {
  CivilTime t;
  t.day = static_cast<int>(Number(c, at, 2));
  t.month = static_cast<int>(Number(c, at + 2, 2));
  t.year = 2000 + static_cast<int>(Number(c, at + 4, 2));
  t.hour = static_cast<int>(Number(c, at + 6, 2));
  t.minute = static_cast<int>(Number(c, at + 8, 2));
  t.second = static_cast<int>(Number(c, at + 10, 2));
  if (!IsValidDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return MfdTimeFromCivil(t);
}

// The fiscal-memory status block at the end of a command that carries one: copied over bytes 4 to
// 25 of the identity only when the command is at least its own form's length plus the block, so a
// short form never copies its own parameters (or bytes before the command) as a status.
void CopyMfStatus(CEcfState& s, const MfdCommand& c, size_t formLength) {
  if (c.length < formLength + kStatusBlock || c.length > c.raw.size()) return;
  auto block = s.MutableBlock(ecf::kMfStatusBlock);
  std::memcpy(block.data(), c.raw.data() + c.length - kStatusBlock, kStatusBlock);
}

// The two-digit register number of 40 and 82; '#' in the first place reads as '0'.
uint8_t RegisterDigit(uint8_t b, bool first) { return first && b == '#' ? '0' : b; }
std::optional<unsigned> RegisterNumber(const MfdCommand& c) {
  const uint8_t a = RegisterDigit(c.raw[2], true), b = c.raw[3];
  if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
  return static_cast<unsigned>((a - '0') * 10 + (b - '0'));
}

// The fiscal memory can no longer take what an intervention needs: at most 1,824 reductions so
// far, and no more room left than reductions still to come before 1,825.
bool NoRoomForIntervention(const CEcfState& s) {
  const unsigned crz = s.Get(ecf::kCrz);
  const unsigned left = ecf::kMaxReductionRecords - std::min<unsigned>(s.Get(ecf::kMfReductions), ecf::kMaxReductionRecords);
  return crz < kMfReductionLimit && kMfReductionLimit - crz >= left;
}

std::string Text(std::string_view field) { return std::string(field.substr(0, field.find('\0'))); }

}  // namespace

// ---- Common -------------------------------------------------------------------------------------

bool CEcfEmulator::ReRecordWithMfStatus(CEcfState& state, MfdCommand& command) {
  MfdCommand recorded = command;
  const size_t end = recorded.length;
  if (end + kStatusBlock <= recorded.raw.size()) {
    const auto block = state.Block(ecf::kMfStatusBlock);
    std::memcpy(recorded.raw.data() + end, block.data(), kStatusBlock);
    recorded.length = static_cast<uint16_t>(end + kStatusBlock);
  }
  return ReRecordAsReceived(state, recorded);
}

void CEcfEmulator::RenderFiscalMemoryError(CEcfState& state) {
  DocumentText t(*this, state);
  t.CenterWide("", '*', kLineWidth);
  t.CenterWide(lit::kMfWriteError, ' ', kLineWidth);
  t.CenterWide(lit::kMfWriteErrorAdvice, ' ', kLineWidth);
  t.CenterWide("", '*', kLineWidth);
}

// ---- Currency (1) -------------------------------------------------------------------------------

int32_t CEcfEmulator::CheckCurrency(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 4) return kErrLength;
  if (!IsPrintable(command, 2, 2)) return kErrNotPrintable;
  if (Bytes(command, 2, 2) == state.Text(ecf::kCurrencySymbol)) return kErrSameValue;
  return kAccepted;
}

bool CEcfEmulator::ApplyCurrency(CEcfState& state, MfdCommand& command) {
  state.SetText(ecf::kCurrencySymbol, Bytes(command, 2, 2), ' ');
  return true;
}

bool CEcfEmulator::RenderCurrency(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  t.Format(lit::kCurrencyChanged, command.raw[2], command.raw[3]);
  return true;
}

// ---- Clock (2, 186) -----------------------------------------------------------------------------

int32_t CEcfEmulator::CheckClock(CEcfState& state, MfdCommand& command) {
  // A printer whose MFD has no header yet takes its first clock without the general check.
  const bool noHeader = command.opcode() == kOpClock && mfdStatus_ == mfd::kFileNoHeader;
  if (!noHeader) {
    if (const int32_t e = GeneralRefusal(state, command)) return e;
  }
  if (command.length != 15) return kErrLength;
  if (!AreDigits(command, 2, 12)) return kErrNotDigits;
  const std::optional<uint32_t> time = DateTime(command, 2);
  if (!time) return kErrBadDate;
  // The clock may not go back to the floor or before it. A replay does not test it: there the
  // floor is the decoder's time of the record, which the recorded clock may well equal.
  if (!InReplay(state)) {
    const uint32_t floor = state.Get(ecf::kClockFloor);
    if ((*time < floor && !noHeader) || *time == floor) return kErrClockFloor;
  }
  // The command runs on the new clock: it starts there. Its end stays as it was recorded (the old
  // clock's), so the command is stored as the printer recorded it.
  command.startTime = *time;
  return kAccepted;
}

int32_t CEcfEmulator::CheckClockSet(CEcfState& state, MfdCommand& command) { return CheckClock(state, command); }

bool CEcfEmulator::ApplyClock(CEcfState& state, MfdCommand& command) {
  state.Set(ecf::kDstMark, (command.raw[14] & 1) != 0 ? 'V' : ' ');
  return true;
}

bool CEcfEmulator::RenderClock(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  t.Format(lit::kClockSet, FormatDateTime(command.startTime).c_str(), state.Get(ecf::kDstMark));
  return true;
}

// ---- Cliché (3) ---------------------------------------------------------------------------------

namespace {

// The cliché's text: the parameters up to a byte 255, at most the field's 186 bytes.
std::string_view ClicheText(const MfdCommand& c) {
  const size_t n = c.length > 2 ? std::min<size_t>(c.length - 2u, c.raw.size() - 2) : 0;
  std::string_view text = Bytes(c, 2, n);
  const size_t end = text.find(static_cast<char>(kClicheEnd));
  if (end != std::string_view::npos) text = text.substr(0, end);
  return text.substr(0, std::min(text.size(), ecf::kCliche.size));
}

}  // namespace

int32_t CEcfEmulator::CheckCliche(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length > kClicheMaxLength) return kErrLength;
  const size_t n = command.length > 2 ? command.length - 2u : 0;
  std::string_view text = Bytes(command, 2, n);
  if (const size_t end = text.find(static_cast<char>(kClicheEnd)); end != std::string_view::npos) text = text.substr(0, end);
  // Three lines, each ended by "\n" or by its 48th character (a "\n" right after a full line
  // belongs to it); each must hold a character above the blank.
  size_t at = 0;
  for (int line = 0; line < 3; ++line) {
    bool marked = false;
    size_t width = 0;
    while (at < text.size() && text[at] != '\n' && width < kClicheLineWidth) {
      if (static_cast<uint8_t>(text[at]) > ' ') marked = true;
      ++at;
      ++width;
    }
    if (at < text.size() && text[at] == '\n') ++at;
    if (!marked) return kErrClicheLine1 + line;
  }
  return kAccepted;
}

bool CEcfEmulator::ApplyCliche(CEcfState& state, MfdCommand& command) {
  // The field holds at most 186 bytes and no terminator beyond them: a shorter text is padded
  // with zero bytes, a full one fills the field and touches nothing after it.
  state.SetText(ecf::kCliche, ClicheText(command), '\0');
  return true;
}

bool CEcfEmulator::RenderCliche(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  t.Write(lit::kClicheTitle);
  t.Write(Text(state.Text(ecf::kCliche)));
  return true;
}

// ---- User change (4) ----------------------------------------------------------------------------

namespace {
constexpr size_t kUserCnpjAt = programming::kUserCnpj, kUserIeAt = programming::kUserIe, kUserImAt = programming::kUserIm,
                 kUserGtAt = programming::kUserGt, kUserVariantAt = programming::kUserVariant,
                 kUserUfAt = programming::kUserUf;
}  // namespace

int32_t CEcfEmulator::CheckUserChange(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != kUserLength && command.length != kUserLength + kStatusBlock) return kErrLength;
  if (!IsPrintable(command, kUserCnpjAt, 60)) return kErrNotPrintable;
  if (AllSpaces(Bytes(command, kUserCnpjAt, 20)) || AllSpaces(Bytes(command, kUserIeAt, 20))) return kErrBlankCnpjIe;
  if (command.raw[kUserVariantAt] < 32 || !IsPrintable(command, kUserUfAt, 2)) return kErrNotPrintable;
  if (AllSpaces(Bytes(command, kUserUfAt, 2))) return kErrBlankUf;
  if (Bytes(command, kUserCnpjAt, 20) == state.Text(ecf::kUserCnpj) &&
      Bytes(command, kUserIeAt, 20) == state.Text(ecf::kUserIe) &&
      Bytes(command, kUserImAt, 20) == state.Text(ecf::kUserIm) &&
      Bytes(command, kUserUfAt, 2) == state.Text(ecf::kUserUf)) {
    return kErrSameUser;
  }
  return kAccepted;
}

bool CEcfEmulator::ApplyUserChange(CEcfState& state, MfdCommand& command) {
  handOver_.fiscalMemoryWriteFailed = false;
  if (InReplay(state)) {
    CopyMfStatus(state, command, kUserLength);
  } else {
    MfUser user;
    user.crz = state.Get(ecf::kCrz);
    user.time = command.startTime;
    user.dst = static_cast<uint8_t>(state.Get(ecf::kDstMark));
    user.cro = state.Get(ecf::kCro);
    std::memcpy(user.cnpj.data(), command.raw.data() + kUserCnpjAt, user.cnpj.size());
    std::memcpy(user.ie.data(), command.raw.data() + kUserIeAt, user.ie.size());
    std::memcpy(user.im.data(), command.raw.data() + kUserImAt, user.im.size());
    std::memcpy(user.gtCode.data(), command.raw.data() + kUserGtAt, user.gtCode.size());
    user.typeLetter = static_cast<char>(command.raw[kUserVariantAt]);
    std::memcpy(user.uf.data(), command.raw.data() + kUserUfAt, user.uf.size());
    int index = -1;
    if (fiscalMemoryWriter_ != nullptr) {
      index = fiscalMemoryWriter_->AppendUser(user);
    } else if (fiscalMemory_ != nullptr) {
      fiscalMemory_->AppendUser(user);  // refused by the image's write guard
    }
    if (index < 0) {
      state.Set(ecf::kMfFull, uint8_t{1});
      handOver_.fiscalMemoryWriteFailed = true;
      return true;
    }
    state.Set(ecf::kMfLastUser, static_cast<uint16_t>(index));
    state.Set(ecf::kMfMainLimit, static_cast<uint16_t>(index));
  }
  if (state.Get(ecf::kMfFull) != 0) return true;
  state.SetText(ecf::kUserCnpj, Bytes(command, kUserCnpjAt, 20), ' ');
  state.SetText(ecf::kUserIe, Bytes(command, kUserIeAt, 20), ' ');
  state.SetText(ecf::kUserIm, Bytes(command, kUserImAt, 20), ' ');
  state.SetText(ecf::kGtCode, Bytes(command, kUserGtAt, 10), ' ');
  state.SetText(ecf::kUserUf, Bytes(command, kUserUfAt, 2), ' ');
  state.Set(ecf::kVariant, static_cast<char>(command.raw[kUserVariantAt]));
  const char dst = state.Get(ecf::kDstMark);
  state.WorkingMemoryReset();
  state.Set(ecf::kDstMark, dst);
  state.Set(ecf::kLastServiceTime, command.startTime);
  return true;
}

bool CEcfEmulator::RenderUserChange(CEcfState& state, MfdCommand&) {
  if (handOver_.fiscalMemoryWriteFailed) {
    RenderFiscalMemoryError(state);
    return true;
  }
  DocumentText t(*this, state);
  t.Write(lit::kUserChanged);
  t.Format(lit::kUserChangeCnpj, Text(state.Text(ecf::kUserCnpj)).c_str());
  t.Format(lit::kUserChangeIe, Text(state.Text(ecf::kUserIe)).c_str());
  t.Format(lit::kUserChangeIm, Text(state.Text(ecf::kUserIm)).c_str());
  t.Format(lit::kUserChangeUf, Text(state.Text(ecf::kUserUf)).c_str());
  t.Format(lit::kUserChangeGtCode, Text(state.Text(ecf::kGtCode)).c_str());
  t.Write(state.Get(ecf::kVariant) == ecf::kVariantTicket ? lit::kIssuesTickets : lit::kIssuesCoupons);
  return true;
}

// ---- Tax rates (7, 36, 38) ----------------------------------------------------------------------

int32_t CEcfEmulator::CheckRate(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 7) return kErrLength;
  if (!AreDigits(command, 2, 5)) return kErrNotDigits;
  if (state.Get(ecf::kRateCount) >= ecf::kMaxRates) return kErrSixteenRates;
  return kAccepted;
}

bool CEcfEmulator::ApplyRate(CEcfState& state, MfdCommand& command) {
  const uint8_t n = state.Get(ecf::kRateCount);
  if (n >= ecf::kMaxRates) return false;
  state.Set(ecf::kRateValue, n, static_cast<uint16_t>(Number(command, programming::kRateDigits, 4)));
  state.Set(ecf::kRateIsIss, n, static_cast<uint8_t>(command.raw[programming::kRateKind] & 1));
  state.Set(ecf::kRateCount, static_cast<uint8_t>(n + 1));
  return true;
}

bool CEcfEmulator::RenderRate(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const auto* r = command.raw.data();
  t.Format((r[6] & 1) != 0 ? lit::kRateProgrammedIss : lit::kRateProgrammedIcms, r[2], r[3], r[4], r[5]);
  return true;
}

int32_t CEcfEmulator::CheckRateTable(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 67) return kErrLength;
  if (!AreDigits(command, programming::kRateTable, 64) || command.raw[programming::kRateCount] > ecf::kMaxRates) return kErrNotDigits;
  return kAccepted;
}

bool CEcfEmulator::ApplyRateTable(CEcfState& state, MfdCommand& command) {
  const size_t count = std::min<size_t>(command.raw[programming::kRateCount], ecf::kMaxRates);
  // The first `count` rates take the new values and keep their kind; the others are gone.
  for (size_t i = 0; i < ecf::kMaxRates; ++i) {
    if (i < count) {
      state.Set(ecf::kRateValue, i, static_cast<uint16_t>(Number(command, programming::kRateTable + programming::kRateTableDigits * i, programming::kRateTableDigits)));
    } else {
      state.Set(ecf::kRateValue, i, uint16_t{0});
      state.Set(ecf::kRateIsIss, i, uint8_t{0});
    }
  }
  state.Set(ecf::kRateCount, static_cast<uint8_t>(count));
  return true;
}

int32_t CEcfEmulator::CheckIssBinding(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 18) return kErrLength;
  return kAccepted;
}

bool CEcfEmulator::ApplyIssBinding(CEcfState& state, MfdCommand& command) {
  for (size_t i = 0; i < ecf::kMaxRates; ++i) {
    if (state.Get(ecf::kRateValue, i) == 0) continue;
    state.Set(ecf::kRateIsIss, i, static_cast<uint8_t>(command.raw[programming::kIssKinds + i] & 1));
  }
  return true;
}

bool CEcfEmulator::RenderIssBinding(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  for (int iss = 0; iss < 2; ++iss) {
    for (size_t i = 0; i < ecf::kMaxRates; ++i) {
      const uint16_t rate = state.Get(ecf::kRateValue, i);
      if (rate == 0 || (state.Get(ecf::kRateIsIss, i) != 0) != (iss == 1)) continue;
      t.Format(iss == 1 ? lit::kIssRateEntry : lit::kIcmsRateEntry, rate / 100, rate % 100);
    }
    t.Write(iss == 1 ? "\n\n" : "\n");
  }
  return true;
}

// ---- Names of non-fiscal totalizers (40) and management reports (82) ----------------------------

namespace {

// The checks that 40 and 82 share, after the length: digits, a printable name that is not blank,
// a number in range, a free entry (outside an intervention) and a name no other entry has.
int32_t CheckName(const CEcfState& s, const MfdCommand& c, const ecf::TextArrayField& names, unsigned first,
                  unsigned last, int32_t errNumber, int32_t errNameUsed) {
  const std::optional<unsigned> number = RegisterNumber(c);
  if (!number) return kErrNotDigits;
  const std::string_view name = Bytes(c, 4, names.size);
  if (!IsPrintable(c, 4, names.size)) return kErrNotPrintable;
  if (AllSpaces(name)) return kErrBlankName;
  if (*number < first || *number > last) return errNumber;
  const size_t index = *number - 1;
  if (!IsBlank(s.Text(names, index)) && s.Get(ecf::kInterventionMode) == 0) return kErrAlreadyNamed;
  for (size_t i = 0; i < names.count; ++i) {
    if (i != index && s.Text(names, i) == name) return errNameUsed;
  }
  return kAccepted;
}

}  // namespace

int32_t CEcfEmulator::CheckNonFiscalName(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 23) return kErrLength;
  return CheckName(state, command, ecf::kNonFiscalNames, 1, ecf::kNonFiscalNameCount, kErrTotalizerNumber,
                   kErrTotalizerNameUsed);
}

bool CEcfEmulator::ApplyNonFiscalName(CEcfState& state, MfdCommand& command) {
  const std::optional<unsigned> number = RegisterNumber(command);
  if (!number || *number == 0) return false;
  state.SetText(ecf::kNonFiscalNames, *number - 1, Bytes(command, 4, ecf::kNonFiscalNames.size), ' ');
  return true;
}

bool CEcfEmulator::RenderNonFiscalName(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  t.Format(lit::kNonFiscalProgrammed, command.raw[programming::kRegister], command.raw[programming::kRegister + 1],
           reinterpret_cast<const char*>(&command.raw[programming::kRegister + 2]));
  return true;
}

int32_t CEcfEmulator::CheckReportName(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 21) return kErrLength;
  return CheckName(state, command, ecf::kReportNames, 2, ecf::kReportNameCount, kErrReportNumber, kErrReportNameUsed);
}

bool CEcfEmulator::ApplyReportName(CEcfState& state, MfdCommand& command) {
  const std::optional<unsigned> number = RegisterNumber(command);
  if (!number || *number == 0) return false;
  state.SetText(ecf::kReportNames, *number - 1, Bytes(command, 4, ecf::kReportNames.size), ' ');
  return true;
}

bool CEcfEmulator::RenderReportName(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  t.Format(lit::kReportProgrammed, command.raw[programming::kRegister], command.raw[programming::kRegister + 1],
           reinterpret_cast<const char*>(&command.raw[programming::kRegister + 2]));
  return true;
}

// ---- Payment methods (71, 73) -------------------------------------------------------------------

int32_t CEcfEmulator::CheckPaymentMethod(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 18 && command.length != 19) return kErrLength;
  if (!IsPrintable(command, 2, kMethodNameSize)) return kErrNotPrintable;
  const std::string_view name = Bytes(command, 2, kMethodNameSize);
  bool free = false;
  for (size_t i = 0; i < ecf::kPaymentMethodCount; ++i) {
    if (state.Text(ecf::kPaymentMethodName, i) == name) return kErrSameValue;
    free = free || IsBlank(state.Text(ecf::kPaymentMethodName, i));
  }
  if (!free) return kErrMethodsFull;
  return kAccepted;
}

bool CEcfEmulator::ApplyPaymentMethod(CEcfState& state, MfdCommand& command) {
  for (size_t i = 0; i < ecf::kPaymentMethodCount; ++i) {
    if (!IsBlank(state.Text(ecf::kPaymentMethodName, i))) continue;
    state.SetText(ecf::kPaymentMethodName, i, Bytes(command, 2, kMethodNameSize), ' ');
    // Without its TEF byte (length 18) a method takes no TEF.
    const bool tef = command.length > 18 && (command.raw[18] & 1) != 0;
    state.Set(ecf::kPaymentMethodTef, i, static_cast<uint8_t>(tef ? 1 : 0));
    return true;
  }
  return false;
}

namespace {

// The list of 73: 17-byte records (name and TEF byte) when its length is a multiple of 17,
// otherwise 16-byte records (names only, every method TEF). Zero records when it fits neither.
struct MethodList {
  size_t recordSize = 0;
  size_t count = 0;
  std::string_view Name(const MfdCommand& c, size_t i) const { return Bytes(c, 2 + i * recordSize, kMethodNameSize); }
  bool Tef(const MfdCommand& c, size_t i) const {
    return recordSize == kMethodNameSize || (c.raw[2 + i * recordSize + kMethodNameSize] & 1) != 0;
  }
};

std::optional<MethodList> ReadMethodList(const MfdCommand& c) {
  if (c.length < 2) return std::nullopt;
  const size_t n = c.length - 2u;
  if (n % (kMethodNameSize + 1) == 0 && n / (kMethodNameSize + 1) <= kMethodsInList) {
    return MethodList{kMethodNameSize + 1, n / (kMethodNameSize + 1)};
  }
  if (n % kMethodNameSize == 0 && n / kMethodNameSize <= kMethodsInList) return MethodList{kMethodNameSize, n / kMethodNameSize};
  return std::nullopt;
}

}  // namespace

int32_t CEcfEmulator::CheckPaymentMethodList(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  const std::optional<MethodList> list = ReadMethodList(command);
  if (!list) return kErrLength;
  for (size_t i = 0; i < list->count; ++i) {
    if (!IsPrintable(command, 2 + i * list->recordSize, kMethodNameSize)) return kErrNotPrintable;
  }
  for (size_t i = 0; i < list->count; ++i) {
    const std::string_view name = list->Name(command, i);
    if (name == ecf::kDefaultPaymentMethod0) return kErrCashName;
    if (AllSpaces(name)) return kErrBlankName;
    for (size_t j = 0; j < i; ++j) {
      if (list->Name(command, j) == name) return kErrRepeatedName;
    }
  }
  // Outside an intervention a method already programmed keeps its name and TEF flag.
  if (state.Get(ecf::kInterventionMode) == 0) {
    for (size_t m = 1; m <= kMethodsInList; ++m) {
      if (IsBlank(state.Text(ecf::kPaymentMethodName, m))) continue;
      const size_t i = m - 1;
      if (i >= list->count || list->Name(command, i) != state.Text(ecf::kPaymentMethodName, m) ||
          list->Tef(command, i) != (state.Get(ecf::kPaymentMethodTef, m) != 0)) {
        return kErrAlreadyNamed;
      }
    }
  }
  return kAccepted;
}

bool CEcfEmulator::ApplyPaymentMethodList(CEcfState& state, MfdCommand& command) {
  const std::optional<MethodList> list = ReadMethodList(command);
  if (!list) return false;
  for (size_t m = 1; m <= kMethodsInList; ++m) {
    state.SetText(ecf::kPaymentMethodName, m, "", '\0');
    state.Set(ecf::kPaymentMethodTef, m, uint8_t{0});
  }
  for (size_t i = 0; i < list->count; ++i) {
    state.SetText(ecf::kPaymentMethodName, i + 1, list->Name(command, i), ' ');
    state.Set(ecf::kPaymentMethodTef, i + 1, static_cast<uint8_t>(list->Tef(command, i) ? 1 : 0));
  }
  return true;
}

// ---- ECF and store (17) -------------------------------------------------------------------------

int32_t CEcfEmulator::CheckEcfStore(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 9) return kErrLength;
  if (!AreDigits(command, 2, 7)) return kErrNotDigits;
  if (Number(command, 2, 3) == 0 || Number(command, 5, 4) == 0) return kErrZeroEcfStore;
  return kAccepted;
}

bool CEcfEmulator::ApplyEcfStore(CEcfState& state, MfdCommand& command) {
  state.Set(ecf::kEcfNumber, static_cast<uint16_t>(Number(command, 2, 3)));
  state.Set(ecf::kStoreNumber, static_cast<uint16_t>(Number(command, 5, 4)));
  return true;
}

bool CEcfEmulator::RenderEcfStore(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  t.Format(lit::kEcfStoreProgrammed, static_cast<int>(state.Get(ecf::kEcfNumber)),
           static_cast<int>(state.Get(ecf::kStoreNumber)));
  return true;
}

// ---- Daylight saving (18) -----------------------------------------------------------------------

int32_t CEcfEmulator::CheckDaylightSaving(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (InReplay(state)) return kAccepted;
  if (lastAppliedOpcode_ != kOpReductionZ) return kErrNotAfterZ;
  if (state.Get(ecf::kDstMark) == 'V') {
    const uint32_t back = MfdTimeSub(command.startTime, kOneHour);
    if (back == 0) return kErrBadDate;
    if (back <= state.Get(ecf::kClockFloor)) return kErrClockFloor;
  }
  return kAccepted;
}

bool CEcfEmulator::ApplyDaylightSaving(CEcfState& state, MfdCommand& command) {
  const bool entering = state.Get(ecf::kDstMark) != 'V';
  state.Set(ecf::kDstMark, entering ? 'V' : ' ');
  if (!InReplay(state)) {
    command.startTime = entering ? MfdTimeAdd(command.startTime, kOneHour) : MfdTimeSub(command.startTime, kOneHour);
  }
  return true;
}

bool CEcfEmulator::RenderDaylightSaving(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const char mark = state.Get(ecf::kDstMark);
  t.Format(mark == 'V' ? lit::kSummerTimeIn : lit::kSummerTimeOut, FormatDateTime(command.startTime).c_str(), mark);
  return true;
}

// ---- Spacing (60, 61) ---------------------------------------------------------------------------

namespace {
constexpr uint8_t kSpacingBase = 18;  // the dots of a line before the extra ones
}

int32_t CEcfEmulator::CheckLineSpacing(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (static_cast<uint8_t>(command.raw[programming::kValue] + kSpacingBase) == state.Get(ecf::kLineSpacing)) return kErrSameValue;
  return kAccepted;
}

bool CEcfEmulator::ApplyLineSpacing(CEcfState& state, MfdCommand& command) {
  state.Set(ecf::kLineSpacing, static_cast<uint8_t>(command.raw[programming::kValue] + kSpacingBase));
  return true;
}

bool CEcfEmulator::RenderLineSpacing(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  t.Format(lit::kLineSpacingSet, static_cast<int>(command.raw[programming::kValue]));
  return true;
}

int32_t CEcfEmulator::CheckCouponSpacing(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.raw[programming::kValue] == state.Get(ecf::kLinesBetweenCoupons)) return kErrSameValue;
  return kAccepted;
}

bool CEcfEmulator::ApplyCouponSpacing(CEcfState& state, MfdCommand& command) {
  state.Set(ecf::kLinesBetweenCoupons, command.raw[programming::kValue]);
  return true;
}

bool CEcfEmulator::RenderCouponSpacing(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  t.Format(lit::kCouponSpacingSet, static_cast<int>(command.raw[programming::kValue]));
  return true;
}

// ---- Options (84, 121, 123) ---------------------------------------------------------------------

int32_t CEcfEmulator::CheckOption(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 3) return kErrLength;
  return kAccepted;
}

bool CEcfEmulator::ApplyAutoZ(CEcfState& state, MfdCommand& command) {
  state.Set(ecf::kAutoZDisabled, static_cast<uint8_t>(command.raw[programming::kValue] & 1));
  return true;
}

bool CEcfEmulator::RenderAutoZ(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  t.Write(state.Get(ecf::kAutoZDisabled) != 0 ? lit::kAutoZOff : lit::kAutoZOn);
  return true;
}

bool CEcfEmulator::ApplyPartialCut(CEcfState& state, MfdCommand& command) {
  state.Set(ecf::kPartialCut, static_cast<uint8_t>((command.raw[programming::kValue] & 1) == 0 ? 1 : 0));
  return true;
}

bool CEcfEmulator::RenderPartialCut(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  t.Write(state.Get(ecf::kPartialCut) != 0 ? lit::kPartialCutOn : lit::kPartialCutOff);
  return true;
}

bool CEcfEmulator::ApplyIssDiscount(CEcfState& state, MfdCommand& command) {
  state.Set(ecf::kIssDiscountForbidden, static_cast<uint8_t>((command.raw[programming::kValue] & 1) == 0 ? 1 : 0));
  return true;
}

bool CEcfEmulator::RenderIssDiscount(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  t.Write(state.Get(ecf::kIssDiscountForbidden) != 0 ? lit::kIssDiscountOff : lit::kIssDiscountOn);
  return true;
}

// ---- Header in advance (119) --------------------------------------------------------------------

int32_t CEcfEmulator::CheckHeaderInAdvance(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (state.Get(ecf::kHeaderDone) != 0) return kErrHeaderDone;
  return kAccepted;
}

bool CEcfEmulator::ApplyHeaderInAdvance(CEcfState& state, MfdCommand&) {
  state.Set(ecf::kHeaderDone, uint8_t{1});
  return true;
}

bool CEcfEmulator::RenderHeaderInAdvance(CEcfState& state, MfdCommand&) {
  // The next document's header starts at its COO line.
  DocumentText t(*this, state);
  t.HeaderOpening();
  return true;
}

// ---- Custom bar code (89) -----------------------------------------------------------------------

int32_t CEcfEmulator::CheckBarCode(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != command.raw[2] + 4u) return kErrLength;
  if (barCodeCoo_ == state.Get(ecf::kCoo) && barCodeCount_ >= kBarCodesPerCoo) return kErrFifthBarCode;
  return kAccepted;
}

bool CEcfEmulator::ApplyBarCode(CEcfState& state, MfdCommand&) {
  const uint32_t coo = state.Get(ecf::kCoo);
  if (barCodeCoo_ != coo) {
    barCodeCoo_ = coo;
    barCodeCount_ = 0;
  }
  ++barCodeCount_;
  return true;
}

bool CEcfEmulator::RenderBarCode(CEcfState& state, MfdCommand& command) {
  // The count byte and the n + 1 bytes after it go to the printer as the command gave them.
  DocumentText t(*this, state);
  t.Write("\x1D" "F\xFF" "2");
  t.Write(Bytes(command, 2, command.raw[2] + 2u));
  t.Write("\n");
  return true;
}

// ---- Configuration reset (101) ------------------------------------------------------------------

bool CEcfEmulator::ApplyConfigurationReset(CEcfState& state, MfdCommand&) {
  // The programmed tables, cliché, ECF and store numbers, currency, spacing and options.
  constexpr size_t kFirst = ecf::kReportNames.offset, kLast = ecf::kNfc.offset - 1;
  auto bytes = state.MutableBytes();
  std::fill(bytes.begin() + kFirst, bytes.begin() + kLast + 1, uint8_t{0});
  state.ApplyDefaults();
  state.SetText(ecf::kCliche, ecf::kDefaultCliche, '\0');
  state.Seal();
  return true;
}

bool CEcfEmulator::RenderConfigurationReset(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  t.CenterWide(lit::kConfigurationReset, '*', kLineWidth);
  t.Write("\n\n\n");
  return true;
}

// ---- Reduction Z unlocked (180) and awaited (184) -----------------------------------------------

bool CEcfEmulator::ApplyUnlockZ(CEcfState& state, MfdCommand& command) {
  state.Set(ecf::kDayClosed, uint8_t{0});
  state.Set(ecf::kLastServiceTime, command.startTime);
  return true;
}

bool CEcfEmulator::ApplyWaitForZ(CEcfState& state, MfdCommand&) {
  state.Set(ecf::kWaitingZ, uint8_t{1});
  return true;
}

bool CEcfEmulator::RenderWaitForZ(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  t.Write(lit::kWaitingForZ);
  return true;
}

// ---- Technical intervention (181, 182, 188, 189) ------------------------------------------------

int32_t CEcfEmulator::CheckInterventionEntry(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (NoRoomForIntervention(state)) return kErrMfNoRoom;
  return kAccepted;
}

bool CEcfEmulator::ApplyInterventionEntry(CEcfState& state, MfdCommand&) {
  using Entry = HandOver::InterventionEntry;
  state.Set(ecf::kTapeEventCount, uint8_t{0});
  if (state.Get(ecf::kInterventionWithoutReading) != 0) {
    state.Set(ecf::kInterventionMode, uint8_t{1});
    handOver_.interventionEntry = Entry::kWithoutReading;
  } else if (!state.Get(ecf::kDailyGross).IsZero()) {
    state.Set(ecf::kInterventionAwaitingZ, uint8_t{1});
    handOver_.interventionEntry = Entry::kAwaitingZ;
  } else {
    AdvanceCoo(state);
    state.Set(ecf::kInterventionReleasedByZ, uint8_t{0});
    state.Set(ecf::kInterventionMode, uint8_t{1});
    handOver_.interventionEntry = Entry::kWithReading;
  }
  return true;
}

bool CEcfEmulator::RenderInterventionEntry(CEcfState& state, MfdCommand& command) {
  using Entry = HandOver::InterventionEntry;
  DocumentText t(*this, state);
  switch (handOver_.interventionEntry) {
    case Entry::kWithoutReading:
      t.CenterWide(lit::kInterventionIn, '*', kLineWidth);
      t.Format(lit::kEventTime, FormatDateTime(command.startTime).c_str(), state.Get(ecf::kDstMark));
      return true;
    case Entry::kWithReading:
      t.Header(command, lit::kReadingXTitle, state.Get(ecf::kCoo), HeaderCounters{});
      t.CenterWide(lit::kInterventionIn, '*', kLineWidth);
      RenderReadingBody(state, command);
      t.Footer(command);
      return true;
    default:
      return true;  // waiting for the Reduction Z: nothing is printed
  }
}

bool CEcfEmulator::ApplyInterventionExit(CEcfState& state, MfdCommand& command) {
  state.Set(ecf::kInterventionMode, uint8_t{0});
  state.Advance(ecf::kCro);
  CopyMfStatus(state, command, 2);
  AdvanceCoo(state);
  if (state.Get(ecf::kDayClosed) != 0 || state.Get(ecf::kLastServiceTime) == 0) {
    state.Set(ecf::kLastServiceTime, command.startTime);
    state.Set(ecf::kDayClosed, uint8_t{0});
  }
  return true;
}

bool CEcfEmulator::RenderInterventionExit(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  t.Header(command, lit::kReadingXTitle, state.Get(ecf::kCoo), HeaderCounters{});
  t.CenterWide(lit::kInterventionOut, '*', kLineWidth);
  RenderReadingBody(state, command);
  t.Footer(command);
  return true;
}

bool CEcfEmulator::ApplyEntryWithoutReading(CEcfState& state, MfdCommand&) {
  state.Set(ecf::kTapeEventCount, uint8_t{0});
  state.Set(ecf::kInterventionMode, uint8_t{1});
  return true;
}

bool CEcfEmulator::RenderEntryWithoutReading(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  t.CenterWide(lit::kInterventionIn, '*', kLineWidth);
  t.Format(lit::kEventTime, FormatDateTime(command.startTime).c_str(), state.Get(ecf::kDstMark));
  return true;
}

bool CEcfEmulator::ApplyExitWithoutReading(CEcfState& state, MfdCommand& command) {
  state.Set(ecf::kInterventionMode, uint8_t{0});
  state.Advance(ecf::kCro);
  if (state.Get(ecf::kDayClosed) != 0) {
    state.Set(ecf::kDayClosed, uint8_t{0});
    state.Set(ecf::kLastServiceTime, command.startTime);
  }
  return true;
}

bool CEcfEmulator::RenderExitWithoutReading(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  t.CenterWide(lit::kInterventionOut, '*', kLineWidth);
  t.Write("\n\n\n");
  return true;
}

// ---- Software update (183) ----------------------------------------------------------------------

namespace {

std::array<uint8_t, 3> VersionNumbers(const CEcfState& s) {
  const std::string_view v = s.Text(ecf::kSoftwareVersion);
  std::array<uint8_t, 3> numbers{};
  for (size_t i = 0; i < 3; ++i) {
    const auto digit = [&](size_t k) { return v[k] >= '0' && v[k] <= '9' ? v[k] - '0' : 0; };
    numbers[i] = static_cast<uint8_t>(digit(2 * i) * 10 + digit(2 * i + 1));
  }
  return numbers;
}

}  // namespace

int32_t CEcfEmulator::CheckSoftwareUpdate(CEcfState& state, MfdCommand& command) {
  if (InReplay(state)) return kAccepted;
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (fiscalMemoryWriter_ != nullptr) return fiscalMemoryWriter_->CheckVersion(VersionNumbers(state));
  return kAccepted;
}

bool CEcfEmulator::ApplySoftwareUpdate(CEcfState& state, MfdCommand& command) {
  handOver_.fiscalMemoryWriteFailed = false;
  if (InReplay(state)) {
    CopyMfStatus(state, command, 2);
    return true;
  }
  MfVersion version;
  version.crz = state.Get(ecf::kCrz);
  version.time = command.startTime;
  version.dst = static_cast<uint8_t>(state.Get(ecf::kDstMark));
  version.numbers = VersionNumbers(state);
  int index = -1;
  if (fiscalMemoryWriter_ != nullptr) {
    index = fiscalMemoryWriter_->AppendVersion(version);
  } else if (fiscalMemory_ != nullptr) {
    fiscalMemory_->AppendVersion(version);  // refused by the image's write guard
  }
  if (index < 0) {
    state.Set(ecf::kMfFull, uint8_t{1});
    handOver_.fiscalMemoryWriteFailed = true;
    return true;
  }
  state.Set(ecf::kMfLastVersion, static_cast<uint16_t>(index));
  return true;
}

bool CEcfEmulator::RenderSoftwareUpdate(CEcfState& state, MfdCommand&) {
  // The printer printed the version it wrote; a replay prints it as the printer did.
  if (handOver_.fiscalMemoryWriteFailed && !InReplay(state)) {
    RenderFiscalMemoryError(state);
    return true;
  }
  DocumentText t(*this, state);
  const std::string_view v = state.Text(ecf::kSoftwareVersion);
  t.Format(lit::kVersionWritten, v.data(), v.data() + 2, v.data() + 4);
  return true;
}

// ---- Detail-tape print (99), MFD download (97), MFD initialisation (86), tape events (187, 190) --

int32_t CEcfEmulator::CheckTapePrint(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (state.Get(ecf::kTapeEventCount) >= 2) return kErrTapeEvents;
  const bool byDate = command.raw[programming::kRangeKind] == 'D';
  if (command.length != (byDate ? 15 : 18)) return kErrLength;
  if (state.Get(ecf::kMfPrintings) >= ecf::kMaxPrintingRecords) return kErrPrintingsFull;
  if (!AreDigits(command, 3, 12)) return kErrNotDigits;
  if (byDate) {
    if (!IsDate(command, 3)) return kErrStartDate;
    if (!IsDate(command, 9)) return kErrEndDate;
  }
  return kAccepted;
}

bool CEcfEmulator::ApplyTapePrint(CEcfState& state, MfdCommand&) {
  state.Advance(ecf::kCfd);
  return true;
}

bool CEcfEmulator::RenderTapePrint(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  t.Write(lit::kTapePrinted);
  const auto* r = command.raw.data();
  if (r[2] == 'D') {
    t.Format(lit::kTapePrintByDate, r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14]);
  } else {
    t.Format(lit::kTapePrintByCoo, static_cast<unsigned long>(Number(command, 3, 6)),
             static_cast<unsigned long>(Number(command, 9, 6)));
  }
  return true;
}

int32_t CEcfEmulator::CheckMfdDownload(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  // Other letters ask for the whole memory and carry nothing to test.
  if (command.raw[2] == 'C') {
    if (command.length != 18) return kErrLength;
    if (!AreDigits(command, 3, 12)) return kErrNotDigits;
  } else if (command.raw[2] == 'D') {
    if (command.length != 15) return kErrLength;
    if (!AreDigits(command, 3, 12)) return kErrNotDigits;
    if (!IsDate(command, 3)) return kErrStartDate;
    if (!IsDate(command, 9)) return kErrEndDate;
  }
  return kAccepted;
}

int32_t CEcfEmulator::CheckMfdInitialisation(CEcfState& state, MfdCommand& command) {
  if (InReplay(state)) {
    // The printer did the work; the replay takes the serial of the detail-tape memory the fiscal
    // memory names last.
    if (fiscalMemory_ != nullptr && fiscalMemory_->attached()) {
      fiscalMemory_->Scan();
      MfMfdRecord record;
      const int last = fiscalMemory_->mfdLastValid();
      if (last >= 0 && fiscalMemory_->ReadMfd(last, &record) == kMfRecordValid) {
        state.SetText(ecf::kMfdSerial, std::string_view(record.serial.data(), record.serial.size()), '\0');
      }
    }
    return kAccepted;
  }
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (mfdStatus_ == mfd::kFileUnusable) return kErrMfdUnmapped;
  if (mfdStatus_ == mfd::kFileNoIdentification) return kErrMfdNoIdentification;
  if (mfdStatus_ == mfd::kFileFull) return kErrMfdFull;
  if (fiscalMemoryStatus_ == kMfNoIdentification) return kErrMfNoIdentification;
  if (fiscalMemoryStatus_ == kMfMainAreaFull) return kErrMfMainAreaFull;
  state.Seal();
  return kAccepted;
}

bool CEcfEmulator::RenderMfdInitialisation(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  t.Format(lit::kMfdInitialised, FormatDateTime(command.startTime).c_str());
  return true;
}

bool CEcfEmulator::ApplyTapeEvent(CEcfState& state, MfdCommand& command) {
  constexpr size_t kEventLength = 15;  // the COO range of the printer's own mode
  if (InReplay(state)) {
    CopyMfStatus(state, command, kEventLength);
    state.Advance(ecf::kCfd);
    return true;
  }
  // The printer appends its fiscal-memory status to what it records.
  if (size_t{command.length} + kStatusBlock <= command.raw.size()) {
    const auto block = state.Block(ecf::kMfStatusBlock);
    std::memcpy(command.raw.data() + command.length, block.data(), kStatusBlock);
    command.length = static_cast<uint16_t>(command.length + kStatusBlock);
  }
  state.Set(ecf::kTapeEventCount, static_cast<uint8_t>(state.Get(ecf::kTapeEventCount) + 1));
  return true;
}

}  // namespace tv
