// The documents linked to a payment or opened for text: the credit/debit receipt (66 and its
// reversal 102, both taken as the internal receipt 179), its second copy (91) and reprint (92),
// the management report (83 and the one-command report 20), their text lines (67) and their end
// (21). Check steps answer the printer's error codes in the order the printer tests them.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/civil_time.h"
#include "common/crc32.h"
#include "emulator/commands/linked.h"
#include "emulator/document_literals.h"
#include "emulator/document_text.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/linked_literals.h"
#include "emulator/printer_errors.h"
#include "emulator/text_format.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

namespace lk = tv::lit::linked;

constexpr uint8_t kOpLinkedText = 67;
constexpr uint8_t kOpCcd = 179;
constexpr uint16_t kCcdCommandMaxLength = 177;
constexpr uint16_t kCcdShortForm = 19;  // below it: the payment of the current document
constexpr uint16_t kReversalMaxLength = 141;
constexpr uint16_t kOneCommandReportMaxLength = 1024;

using namespace linked;  // the records 179 and the `ccd` block

// The second text store: CRC-32 over the next 2,044 bytes, then up to 2,043 characters and a zero.
constexpr size_t kStoreText = 4;
constexpr size_t kStoreChars = ecf::kLinkedText.size - kStoreText - 1;

constexpr std::string_view kSoftwareWithOneTextArea = "010001";
constexpr uint32_t kDeadlineSeconds = 120;


uint32_t U32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool AreDigits(const MfdCommand& c, size_t from, size_t n) {
  for (size_t i = from; i < from + n; ++i) {
    if (c.raw[i] < '0' || c.raw[i] > '9') return false;
  }
  return true;
}

unsigned Number(const MfdCommand& c, size_t from, size_t n) {
  unsigned v = 0;
  for (size_t i = from; i < from + n; ++i) v = v * 10 + static_cast<unsigned>(c.raw[i] - '0');
  return v;
}

// The text of a text command: from raw[2] up to a zero byte, never beyond the command.
std::string_view CommandText(const MfdCommand& c) {
  const size_t limit = c.length > 2 ? std::min<size_t>(c.length - 2u, c.raw.size() - 2) : 0;
  const auto* begin = c.raw.data() + 2;
  const auto* end = std::find(begin, begin + limit, uint8_t{0});
  return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)};
}

// The payment method whose 16-byte name the command gives at raw[from], or none.
std::optional<uint8_t> MethodNamed(const CEcfState& s, const MfdCommand& c, size_t from) {
  const std::string_view name(reinterpret_cast<const char*>(c.raw.data() + from), ecf::kPaymentMethodName.size);
  if (name.find_first_not_of(std::string_view("\0 ", 2)) == std::string_view::npos) return std::nullopt;
  for (size_t i = 0; i < ecf::kPaymentMethodCount; ++i) {
    if (s.Text(ecf::kPaymentMethodName, i) == name) return static_cast<uint8_t>(i);
  }
  return std::nullopt;
}

bool Named(std::string_view name) { return name.find_first_not_of(std::string_view("\0 ", 2)) != std::string_view::npos; }

std::span<uint8_t> CcdBlock(CEcfState& s) { return s.MutableBlock(ecf::kCcd); }
std::span<const uint8_t> CcdBlock(const CEcfState& s) { return s.Block(ecf::kCcd); }
uint32_t ReceiptCoo(const CEcfState& s) { return U32At(CcdBlock(s).data() + kBlockCoo); }

// The second text store holds as written when its CRC agrees with its 2,044 bytes.
bool StoreIntact(const CEcfState& s) {
  const auto store = s.Block(ecf::kLinkedText);
  return U32At(store.data()) == Crc32(store.data() + 4, store.size() - 4);
}
void SealStore(CEcfState& s) {
  auto store = s.MutableBlock(ecf::kLinkedText);
  PutU32(store.data(), Crc32(store.data() + 4, store.size() - 4));
}
// The length of a zero-terminated text of at most `max` characters.
size_t TextLength(const uint8_t* p, size_t max) {
  return static_cast<size_t>(std::find(p, p + max, uint8_t{0}) - p);
}

// The link record a receipt is issued for: a payment by `method` of `amount` in the document
// `coo` that still owes receipts.
std::optional<size_t> PendingLink(const CEcfState& s, uint32_t coo, uint8_t method, const Money96& amount) {
  for (size_t i : s.LinkOrder()) {
    const PaymentLink link = s.Link(i);
    if (link.toIssue > 0 && link.coo == coo && link.method == method && link.paid == amount) return i;
  }
  return std::nullopt;
}

// The management report `index` (0-based) opens: COO, GNF and GRG advance with its CER.
void OpenReport(CEcfState& s, const MfdCommand& c, size_t index) {
  s.Set(ecf::kReportOpen, uint8_t{1});
  s.Advance(ecf::kGnf);
  s.Advance(ecf::kGrg);
  s.Advance(ecf::kCer, index);
  s.Set(ecf::kCcdDeadline, MfdTimeAdd(c.startTime, kDeadlineSeconds));
}

}  // namespace

// ---- Credit/debit receipt (66 -> 179) and its reversal (102 -> 179) -----------------------------

int32_t CEcfEmulator::CheckCcdCommand(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length > kCcdCommandMaxLength) return kErrLength;
  const std::optional<uint8_t> method = MethodNamed(state, command, 2);
  if (!method) return kErrMethodNotProgrammed;
  MfdCommand ccd;
  ccd.Clear();
  ccd.startTime = command.startTime;
  ccd.endTime = command.endTime;
  ccd.raw[0] = command.raw[0];
  ccd.raw[1] = kOpCcd;
  ccd.length = kCcdLength;
  ccd.raw[kMethod] = *method;
  if (command.length < kCcdShortForm) {
    const uint32_t coo = state.Get(ecf::kCoo);
    if (coo != state.Get(ecf::kLastCouponCoo) && coo != state.Get(ecf::kLastCnfCoo)) return kErrLength;
    PutU32(ccd.raw.data() + kLinkedCoo, coo);
    state.Cell(ecf::kCellDocPaymentFirst + *method).ToBytes(ccd.raw.data() + kAmount);
  } else {
    const size_t have = command.length;
    if (have < 38) return kErrLength;
    if (!AreDigits(command, 18, 20)) return kErrNotDigits;
    (Money96::Parse(reinterpret_cast<const char*>(command.raw.data() + 18), 14) * Money96(100))
        .ToBytes(ccd.raw.data() + kAmount);
    PutU32(ccd.raw.data() + kLinkedCoo, Number(command, 32, 6));
    // Consumer data as far as the command carries it; what it leaves out stays zero.
    if (have > 38) std::memcpy(ccd.raw.data() + kConsumer, command.raw.data() + 38, std::min<size_t>(have - 38, 139));
  }
  command = ccd;
  return CheckAgain(state, command);
}

int32_t CEcfEmulator::CheckCcdReversal(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length > kReversalMaxLength) return kErrLength;
  const auto last = CcdBlock(state);
  if (last[1] != kOpCcd || last[kReversalFlag] != 0 || ReceiptCoo(state) != state.Get(ecf::kCoo)) {
    return kErrNoReceiptToReverse;
  }
  MfdCommand ccd;
  ccd.Clear();
  ccd.startTime = command.startTime;
  ccd.endTime = command.endTime;
  ccd.raw[0] = command.raw[0];
  ccd.raw[1] = kOpCcd;
  ccd.length = kCcdLength;
  ccd.raw[kMethod] = last[kMethod];
  std::memcpy(ccd.raw.data() + kLinkedCoo, last.data() + kLinkedCoo, 4);
  std::memcpy(ccd.raw.data() + kAmount, last.data() + kAmount, Money96::kBytes);
  if (command.length > 2) std::memcpy(ccd.raw.data() + kConsumer, command.raw.data() + 2, command.length - 2u);
  ccd.raw[kReversalFlag] = 1;
  command = ccd;
  return CheckAgain(state, command);
}

int32_t CEcfEmulator::CheckCcd(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length < kCcdLength) return kErrLength;
  if (command.raw[kReversalFlag] != 0) return kAccepted;
  const uint8_t method = command.raw[kMethod];
  if (method >= ecf::kPaymentMethodCount || state.Get(ecf::kPaymentMethodTef, method) == 0) return kErrMethodNotTef;
  const uint32_t coo = U32At(command.raw.data() + kLinkedCoo);
  const std::optional<size_t> index = PendingLink(state, coo, method, Money96::FromBytes(command.raw.data() + kAmount));
  if (!index) return kErrNoPendingLink;
  const PaymentLink link = state.Link(*index);
  if (link.toIssue < link.announced && state.Get(ecf::kCoo) != ReceiptCoo(state)) return kErrInstalmentOrder;
  command.raw[kPending] = link.toIssue;
  link.due.ToBytes(command.raw.data() + kPurchase);
  command.raw[kAnnounced] = link.announced;
  command.raw[kLinkIndex] = static_cast<uint8_t>(*index);
  command.raw[kLinkIndex + 1] = static_cast<uint8_t>(*index >> 8);
  return kAccepted;
}

bool CEcfEmulator::ApplyCcd(CEcfState& state, MfdCommand& command) {
  auto block = CcdBlock(state);
  std::fill(block.begin(), block.end(), uint8_t{0});
  std::memcpy(block.data(), command.raw.data(), kCcdLength);
  auto store = state.MutableBlock(ecf::kLinkedText);
  std::fill(store.begin(), store.end(), uint8_t{0});
  SealStore(state);

  AdvanceCoo(state);
  state.Advance(ecf::kGnf);
  state.Advance(ecf::kCdc);
  state.Set(ecf::kCcdOpen, uint8_t{1});
  const uint8_t method = command.raw[kMethod];
  const uint32_t linkedCoo = U32At(command.raw.data() + kLinkedCoo);
  const Money96 amount = Money96::FromBytes(command.raw.data() + kAmount);
  if (command.raw[kReversalFlag] == 0) {
    const size_t index = static_cast<size_t>(command.raw[kLinkIndex]) | static_cast<size_t>(command.raw[kLinkIndex + 1]) << 8;
    if (index < ecf::kLinkCount) {
      PaymentLink link = state.Link(index);
      if (link.toIssue > 0) --link.toIssue;
      state.SetLink(index, link);
    }
    const uint16_t cne = state.Get(ecf::kCne);
    state.Set(ecf::kCne, static_cast<uint16_t>(cne == 0 ? ecf::kLast4Digits + 1 : cne - 1));
  } else {
    if (linkedCoo == state.Get(ecf::kLastCouponCoo) || linkedCoo == state.Get(ecf::kLastCnfCoo)) {
      state.Set(ecf::kCcdOfCoupon, static_cast<uint16_t>(state.Get(ecf::kCcdOfCoupon) + 2));
    }
    state.Advance(ecf::kCne);
    state.AppendLink({1, method, linkedCoo, amount, Money96::FromBytes(command.raw.data() + kPurchase), 1});
  }
  state.Set(ecf::kCcdDeadline, MfdTimeAdd(command.startTime, kDeadlineSeconds));
  PutU32(block.data() + kBlockCoo, state.Get(ecf::kCoo));
  PutU32(block.data() + kBlockStart, command.startTime);
  state.Set(ecf::kCcdFirstVia, uint8_t{1});
  state.Set(ecf::kCcdFresh, uint8_t{1});
  return true;
}

namespace {

// The head of a receipt as its issue, second copy and reprint print it, from the `ccd` block.
void WriteReceiptHead(DocumentText& t, const CEcfState& s, const MfdCommand& command) {
  const auto block = CcdBlock(s);
  auto cleaned = [&](size_t from, size_t n) {
    std::string out(reinterpret_cast<const char*>(block.data() + from), n);
    for (char& ch : out) {
      if (static_cast<uint8_t>(ch) < 32) ch = ' ';
    }
    return out;
  };
  const std::string id = cleaned(kConsumer, kConsumerIdSize), name = cleaned(kConsumerName, kConsumerNameSize),
                    address = cleaned(kConsumerAddress, kConsumerAddressSize);
  HeaderConsumer consumer;
  consumer.given = block[kConsumer] != 0;
  consumer.id = id;
  consumer.nameGiven = consumer.given;
  consumer.name = name;
  consumer.addressGiven = consumer.given;
  consumer.address = address;
  HeaderCounters counters;
  counters.gnf = static_cast<long>(s.Get(ecf::kGnf));
  counters.cdc = static_cast<long>(s.Get(ecf::kCdc));
  t.Header(command, lk::kCcdTitle, s.Get(ecf::kCoo), counters, consumer);

  std::string method(s.Text(ecf::kPaymentMethodName, block[kMethod]));
  method.erase(method.find_last_not_of(std::string_view("\0 ", 2)) + 1);
  t.CenterLine(method, ' ', kLineWidth);
  const bool reversal = block[kReversalFlag] != 0;
  if (reversal) t.CenterLine(lk::kReversal, ' ', kLineWidth);
  if (s.Get(ecf::kCcdFresh) == 0) t.CenterLine(lk::kReprint, ' ', kLineWidth);
  t.CenterLine(s.Get(ecf::kCcdFirstVia) != 0 ? lk::kFirstCopy : lk::kSecondCopy, ' ', kLineWidth);
  const std::string cur = t.Currency();
  const Money96 amount = Money96::FromBytes(block.data() + kAmount);
  if (reversal) {
    t.Format(lk::kLinkedCoo, static_cast<unsigned long>(s.Get(ecf::kCoo) - 1));
    t.Format(lk::kReversedValue, cur[0], cur[1], FormatMoney(amount, kMoneyPlain, 26).c_str());
    return;
  }
  t.Format(lk::kLinkedCoo, static_cast<unsigned long>(U32At(block.data() + kLinkedCoo)));
  t.Format(lk::kPurchaseValue, cur[0], cur[1],
           FormatMoney(Money96::FromBytes(block.data() + kPurchase), kMoneyPlain, 29).c_str());
  t.Format(lk::kPaymentValue, cur[0], cur[1], FormatMoney(amount, kMoneyPlain, 26).c_str());
  const int announced = block[kAnnounced], pending = block[kPending];
  if (announced > 1) t.Format(lk::kInstalmentLine, announced - pending + 1, announced);
}

}  // namespace

bool CEcfEmulator::RenderCcd(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  WriteReceiptHead(t, state, command);
  return true;
}

// ---- Text of a receipt or report (67) -----------------------------------------------------------

int32_t CEcfEmulator::CheckLinkedText(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  const bool receipt = state.Get(ecf::kCcdOpen) != 0;
  if (!receipt && state.Get(ecf::kReportOpen) == 0) return kErrNoLinkedOpen;
  const std::string_view text = CommandText(command);
  if (const int32_t e = CheckFreeText(reinterpret_cast<const uint8_t*>(text.data()), text.size()); e != 0) return e;
  if (state.Get(ecf::kReplayMode) == 0 && receipt && StoreIntact(state)) {
    const auto store = state.Block(ecf::kLinkedText);
    const size_t used = TextLength(store.data() + kStoreText, kStoreChars);
    if (text.size() >= kStoreChars - used) return kErrLinkedTextFull;
  }
  return kAccepted;
}

bool CEcfEmulator::ApplyLinkedText(CEcfState& state, MfdCommand& command) {
  const std::string_view text = CommandText(command);
  auto block = CcdBlock(state);
  uint8_t* area = block.data() + kBlockText;
  const size_t used = TextLength(area, kTextArea);
  if (state.Text(ecf::kSoftwareVersion) == kSoftwareWithOneTextArea) {
    if (used + text.size() <= kTextArea) std::memcpy(area + used, text.data(), text.size());
    return true;
  }
  if (state.Get(ecf::kCcdOpen) == 0) return true;
  const size_t first = std::min(text.size(), kTextArea - used);
  std::memcpy(area + used, text.data(), first);
  if (first == text.size()) return true;
  auto store = state.MutableBlock(ecf::kLinkedText);
  uint8_t* stored = store.data() + kStoreText;
  const size_t have = TextLength(stored, kStoreChars);
  const size_t rest = std::min(text.size() - first, kStoreChars - have);
  std::memcpy(stored + have, text.data() + first, rest);
  SealStore(state);
  return true;
}

bool CEcfEmulator::RenderLinkedText(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  if (state.Get(ecf::kReportOpen) != 0) {
    t.Write(std::string_view("\x1D" "F\xFF" "1\n", 5));
    t.Spaces(13);
    t.Write(tv::literal::kNotFiscalDocument);
    t.Write(std::string_view("\n\0", 2));
  }
  t.Write(CommandText(command));
  return true;
}

// ---- End of a receipt or report (21) ------------------------------------------------------------

int32_t CEcfEmulator::CheckLinkedEnd(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (state.Get(ecf::kCcdOpen) == 0 && state.Get(ecf::kReportOpen) == 0) return kErrNoLinkedOpen;
  return kAccepted;
}

bool CEcfEmulator::ApplyLinkedEnd(CEcfState& state, MfdCommand&) {
  if (state.Get(ecf::kCcdOpen) != 0) {
    state.Set(ecf::kCcdFirstVia, uint8_t{1});
    state.Set(ecf::kCcdOpen, uint8_t{0});
  }
  state.Set(ecf::kReportOpen, uint8_t{0});
  return true;
}

bool CEcfEmulator::RenderLinkedEnd(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  t.Write(std::string_view("\x1D" "F\xFF" "0\0\n\x1B@", 8));
  if (state.Get(ecf::kCcdFirstVia) == 0) t.CenterLine(tv::literal::kNotFiscalDocument, '-', kLineWidth);
  t.Footer(command);
  return true;
}

// ---- Second copy (91) and reprint (92) of the receipt -------------------------------------------

int32_t CEcfEmulator::CheckCcdCopy(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  const bool copy = command.opcode() == 91;
  const bool sameCoo = CcdBlock(state)[1] == kOpCcd && ReceiptCoo(state) == state.Get(ecf::kCoo);
  if (copy && (!sameCoo || state.Get(ecf::kCcdFirstVia) == 0)) return kErrNotFirstCopy;
  if (!copy && (!sameCoo || state.Get(ecf::kCcdFresh) == 0)) return kErrNotFresh;
  if (state.Get(ecf::kCcdOpen) != 0) return kErrCcdStillOpen;
  return kAccepted;
}

bool CEcfEmulator::ApplyCcdCopy(CEcfState& state, MfdCommand& command) {
  if (command.opcode() == 91) {
    state.Set(ecf::kCcdFirstVia, uint8_t{0});
    state.Set(ecf::kCcdFresh, uint8_t{1});
  } else {
    state.Set(ecf::kCcdFresh, uint8_t{0});
  }
  return true;
}

bool CEcfEmulator::RenderCcdCopy(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const auto block = CcdBlock(state);
  // The copy shows the receipt's own times; the command keeps its own, as recorded.
  MfdCommand shown = command;
  shown.startTime = U32At(block.data() + kBlockStart);
  shown.endTime = U32At(block.data() + kBlockEnd);
  WriteReceiptHead(t, state, shown);
  const uint8_t* area = block.data() + kBlockText;
  const std::string_view text(reinterpret_cast<const char*>(area), TextLength(area, kTextArea));
  t.Write(text);
  if (state.Text(ecf::kSoftwareVersion) == kSoftwareWithOneTextArea) {
    t.Write("\n");
  } else if (StoreIntact(state)) {
    const uint8_t* stored = state.Block(ecf::kLinkedText).data() + kStoreText;
    t.Write(std::string_view(reinterpret_cast<const char*>(stored), TextLength(stored, kStoreChars)));
    t.Write("\n");
  } else {
    t.Write("\n");
  }
  t.Footer(shown);
  return true;
}

// ---- Management report (83) and the report in one command (20) ----------------------------------

int32_t CEcfEmulator::CheckReport(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 4) return kErrLength;
  if (!AreDigits(command, 2, 2)) return kErrNotDigits;
  const unsigned number = Number(command, 2, 2);
  if (number == 0 || number > ecf::kReportNameCount) return kErrReportNumber;
  if (!Named(state.Text(ecf::kReportNames, number - 1))) return kErrReportUnnamed;
  return kAccepted;
}

bool CEcfEmulator::ApplyReport(CEcfState& state, MfdCommand& command) {
  AdvanceCoo(state);
  OpenReport(state, command, Number(command, 2, 2) - 1);
  return true;
}

namespace {

void WriteReportHead(DocumentText& t, const CEcfState& s, const MfdCommand& command, size_t index) {
  HeaderCounters counters;
  counters.gnf = static_cast<long>(s.Get(ecf::kGnf));
  counters.grg = static_cast<long>(s.Get(ecf::kGrg));
  counters.cer = static_cast<long>(s.Get(ecf::kCer, index));
  t.Header(command, lk::kReportTitle, s.Get(ecf::kCoo), counters);
  t.CenterWide(s.Text(ecf::kReportNames, index), ' ', kLineWidth);
}

}  // namespace

bool CEcfEmulator::RenderReport(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  WriteReportHead(t, state, command, Number(command, 2, 2) - 1);
  return true;
}

int32_t CEcfEmulator::CheckOneCommandReport(CEcfState& state, MfdCommand& command) {
  const std::string_view text = CommandText(command);
  if (const int32_t e = CheckFreeText(reinterpret_cast<const uint8_t*>(text.data()), text.size()); e != 0) return e;
  if (state.Get(ecf::kCcdOpen) != 0 || state.Get(ecf::kReportOpen) != 0) {
    command.raw[1] = kOpLinkedText;  // the open document's next text
    return CheckAgain(state, command);
  }
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length > kOneCommandReportMaxLength) return kErrLength;
  // Report 01, which the printer always names.
  if (!Named(state.Text(ecf::kReportNames, 0))) return kErrReportUnnamed;
  return kAccepted;
}

bool CEcfEmulator::ApplyOneCommandReport(CEcfState& state, MfdCommand& command) {
  AdvanceCoo(state);
  OpenReport(state, command, 0);
  return ApplyLinkedText(state, command);
}

bool CEcfEmulator::RenderOneCommandReport(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  WriteReportHead(t, state, command, 0);
  return RenderLinkedText(state, command);
}

}  // namespace tv
