// The non-fiscal receipt ("COMPROVANTE NÃO-FISCAL") with its items on the 28 programmable
// totalizers, the withdrawal ("SANGRIA") and the float entry ("SUPRIMENTO"); its closing, item
// corrections and cancellation; the one-command receipt; and the reversal of a payment method.
// Payments and the end of the receipt are the coupon's steps (steps_closing.cpp): `couponTotalling`
// and `cnfOpen` are the receipt's state too.
//
// The receipt's shares (`docNonFiscal`) mirror day cells 28 to 61: share i < 30 is totalizer i
// (28 the withdrawal, 29 the float entry) and day cell 28 + i; share 30 the cancellations (cell 58),
// 31 the discounts (59), 32 the surcharges (60); share 33 is the receipt's running total and has no
// day cell. A share and its day cell always move together.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/civil_time.h"
#include "emulator/closing_literals.h"
#include "emulator/commands/coupon.h"
#include "emulator/commands/nonfiscal.h"
#include "emulator/coupon_literals.h"
#include "emulator/closing_shared.h"
#include "emulator/command_fields.h"
#include "emulator/document_text.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/item_adjust.h"
#include "emulator/nonfiscal_literals.h"
#include "emulator/printer_errors.h"
#include "emulator/share_spreading.h"
#include "emulator/text_format.h"
#include "mfd/mfd_command.h"
#include "mfd/section_format.h"

namespace tv {
namespace {

using namespace fields;
using namespace nonfiscal;

constexpr uint8_t kOpOpenReceipt = 77;
constexpr uint8_t kOpReceiptItem = 78;
constexpr uint8_t kOpReceiptClosing = 185;
constexpr uint8_t kOpEnd = 34;
constexpr uint16_t kOneCommandShort = 18;   // one payment by method 0
constexpr uint16_t kOneCommandNamed = 34;   // one named method, no amount
constexpr uint16_t kOneCommandLimit = 169;  // lengths below this
constexpr size_t kPaymentSize = 30;         // 16-byte method name, 14-digit amount
constexpr size_t kMethodNameSize = 16;

// The receipt's shares.
constexpr size_t kTotalizerShares = 28;  // the programmable totalizers
constexpr size_t kShareWithdrawal = 28;
constexpr size_t kShareFloatEntry = 29;
constexpr size_t kItemShares = 30;       // shares an item can be booked to
constexpr size_t kShareCancel = 30;
constexpr size_t kShareDiscount = 31;
constexpr size_t kShareSurcharge = 32;
constexpr size_t kShareRunning = 33;

constexpr Money96 kTwoDecimals = Money96(100);

// ---- Reading parameters -------------------------------------------------------------------------

// A name is empty when every byte is a blank or zero.
bool IsNamed(std::string_view name) {
  return name.find_first_not_of(std::string_view(" \0", 2)) != std::string_view::npos;
}

std::string_view TrimPadding(std::string_view name) {
  const size_t end = name.find_last_not_of(std::string_view(" \0", 2));
  return end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
}

// The consumer block of a header from raw[2..140]: the identification counts as given when the
// command reaches it and its first byte is not zero.
struct Consumer {
  std::string id, name, address;
  HeaderConsumer view;
};

void ReadConsumer(const MfdCommand& c, Consumer& out) {
  constexpr size_t kIdAt = 2, kIdSize = 29, kNameSize = 30, kAddressSize = 80;
  out.view.given = c.length > kIdAt && c.raw[kIdAt] != 0;
  if (!out.view.given) return;
  out.id = Cleaned(c, kIdAt, kIdSize);
  out.name = Cleaned(c, kIdAt + kIdSize, kNameSize);
  out.address = Cleaned(c, kIdAt + kIdSize + kNameSize, kAddressSize);
  out.view.id = out.id;
  out.view.nameGiven = c.length > kIdAt + kIdSize;
  out.view.name = out.name;
  out.view.addressGiven = c.length > kIdAt + kIdSize + kNameSize;
  out.view.address = out.address;
}

// ---- The receipt's shares -----------------------------------------------------------------------

Money96 Share(const CEcfState& s, size_t i) { return s.Get(ecf::kDocNonFiscal, i); }

void AddShare(CEcfState& s, size_t i, const Money96& v) {
  s.AddToCell(ecf::kCellNonFiscalFirst + static_cast<int>(i), v);
  s.Set(ecf::kDocNonFiscal, i, Share(s, i) + v);
}

void AddRunning(CEcfState& s, const Money96& v) { s.Set(ecf::kDocNonFiscal, kShareRunning, Share(s, kShareRunning) + v); }

// The receipt's net total: its totalizer, withdrawal and float-entry shares, which item
// cancellations and discounts have already lowered.
Money96 NetTotal(const CEcfState& s) {
  Money96 sum;
  for (size_t i = 0; i < kItemShares; ++i) sum += Share(s, i);
  return sum;
}

bool HoldsWithdrawalOrFloat(const CEcfState& s) {
  return !Share(s, kShareWithdrawal).IsZero() || !Share(s, kShareFloatEntry).IsZero();
}

bool IsWithdrawalOrFloat(uint8_t share) { return share == kShareWithdrawal || share == kShareFloatEntry; }

// CNE counts down from 0 to 9,999, the way its counter wraps upwards.
void DropCne(CEcfState& s) {
  const uint16_t cne = s.Get(ecf::kCne);
  s.Set(ecf::kCne, cne == 0 ? uint16_t{ecf::kLast4Digits + 1} : static_cast<uint16_t>(cne - 1));
}

// Spreads a surcharge or discount over the totalizer shares, books it to the surcharge or discount
// share (which grows by exactly the amount), and the cancelled surcharge to the cancellations.
void SpreadOnReceipt(CEcfState& s, const Money96& amount, SpreadKind kind) {
  if (amount.IsZero()) return;
  std::array<Money96, kTotalizerShares> before;
  for (size_t i = 0; i < kTotalizerShares; ++i) before[i] = Share(s, i);
  const std::vector<Money96> after = SpreadOverShares(before, amount, kind);
  for (size_t i = 0; i < kTotalizerShares; ++i) {
    if (!(after[i] == before[i])) AddShare(s, i, after[i] - before[i]);
  }
  AddShare(s, kind == SpreadKind::Surcharge ? kShareSurcharge : kShareDiscount, amount);
}

// The totalling shared by 185, 110 and a cancellation that completes an extended closing.
void TotalReceipt(CEcfState& s, HandOver& handOver, const Money96& surcharge, const Money96& cancelledSurcharge,
                  const Money96& discount) {
  handOver.paymentCount = 0;
  s.Set(ecf::kCouponTotalling, uint8_t{1});
  SpreadOnReceipt(s, surcharge, SpreadKind::Surcharge);
  // A surcharge cancelled in the subtotal phase was never booked: it only counts as cancelled.
  if (!cancelledSurcharge.IsZero()) AddShare(s, kShareCancel, cancelledSurcharge);
  SpreadOnReceipt(s, discount, SpreadKind::Discount);
  const Money96 net = NetTotal(s);
  s.SetCell(ecf::kCellDocAmountDue, net);
  s.Set(ecf::kDocNonFiscal, kShareRunning, net);
}

void ClearSubtotalPhase(CEcfState& s) {
  s.Set(ecf::kSubtotalPhase, uint8_t{0});
  s.Set(ecf::kSubtotalDiscount, Money96());
  s.Set(ecf::kSubtotalSurcharge, 0, Money96());
  s.Set(ecf::kSubtotalSurcharge, 1, Money96());
}

// 110's apply: totals the receipt with the subtotal cells and ends the subtotal phase.
void CompleteReceiptClosing(CEcfState& s, HandOver& handOver) {
  const Money96 surcharge = s.Get(ecf::kSubtotalSurcharge, 0);
  const Money96 cancelled = s.Get(ecf::kSubtotalSurcharge, 1);
  const Money96 discount = s.Get(ecf::kSubtotalDiscount);
  TotalReceipt(s, handOver, surcharge, cancelled, discount);
  handOver.closingSurcharge = surcharge;
  handOver.closingDiscount = discount;
  ClearSubtotalPhase(s);
}

// ---- Lines shared by the closings ---------------------------------------------------------------

// 108's amount: a percentage of the net total (length 7) or a value (length 17).
struct SubtotalAdjust {
  bool surcharge = false;
  Money96 percent;
  Money96 given;  // the percentage or the value as given
  Money96 amount;
};

SubtotalAdjust ReadSubtotalAdjust(const CEcfState& s, const MfdCommand& c) {
  SubtotalAdjust a;
  a.surcharge = c.raw[2] == 'A' || c.raw[2] == 'a';
  if (c.length == 7) {
    a.percent = Digits(c, 3, 4);
    a.given = a.percent;
    a.amount = ScaledProduct(NetTotal(s), a.percent);
  } else {
    a.given = Digits(c, 3, 14) * kTwoDecimals;
    a.amount = a.given;
  }
  return a;
}

// 117's amount: a percentage of the item's value (length 10) or a value (length 14).
Money96 ItemAdjustAmount(const MfdCommand& c, const ItemEntry& item) {
  return c.length == 10 ? ScaledProduct(item.net, Digits(c, 6, 4)) : Digits(c, 6, 8) * kTwoDecimals;
}

std::optional<size_t> ReceiptItemSlot(const CEcfState& s, unsigned number) {
  return s.ItemSlot(number, s.Get(ecf::kCnfItemCount));
}

// ---- The one-command receipt (25) ---------------------------------------------------------------

struct ParsedReceipt {
  int32_t code = kAccepted;
  OneCommandReceipt receipt;
};

// Reads 25 as its check does: the totalizer ("SA", "SU", or two digits with '#' read as '0'),
// the value and 0 to 5 payments of 30 bytes (length 34: one method named without amount).
ParsedReceipt ParseOneCommandReceipt(const CEcfState& s, const MfdCommand& c) {
  ParsedReceipt p;
  const uint16_t len = c.length;
  const bool longForm = len >= kOneCommandShort && len < kOneCommandLimit && (len - kOneCommandShort) % kPaymentSize == 0;
  if (!longForm && len != kOneCommandNamed) {
    p.code = kErrLength;
    return p;
  }
  OneCommandReceipt& r = p.receipt;
  const uint8_t a = c.raw[2] == '#' ? uint8_t{'0'} : c.raw[2];
  const uint8_t b = c.raw[3];
  if (a == 'S' && (b == 'A' || b == 'U')) {
    r.totalizer = b == 'A' ? kShareWithdrawal + 1 : kShareFloatEntry + 1;
  } else if (a >= '0' && a <= '9' && b >= '0' && b <= '9') {
    r.totalizer = static_cast<uint8_t>((a - '0') * 10 + (b - '0'));
  } else {
    p.code = kErrNotDigits;
    return p;
  }
  if (!AreDigits(c, kItemValue, kItemValueDigits)) {
    p.code = kErrNotDigits;
    return p;
  }
  if (r.totalizer == 0 || r.totalizer > kItemShares) {
    p.code = kErrTotalizerNumber;
    return p;
  }
  if (r.totalizer <= kTotalizerShares && !IsNamed(s.Text(ecf::kNonFiscalNames, r.totalizer - 1u))) {
    p.code = kErrUnnamedTotalizer;
    return p;
  }
  r.value = Digits(c, kItemValue, kItemValueDigits) * kTwoDecimals;
  if (r.value.IsZero()) {
    p.code = kErrZeroValue;
    return p;
  }

  if (len == kOneCommandShort) {  // the whole value by method 0
    r.paymentCount = 1;
    r.methods[0] = 0;
    r.amounts[0] = r.value;
    return p;
  }
  const int payments = len == kOneCommandNamed ? 1 : (len - kOneCommandShort) / static_cast<int>(kPaymentSize);
  Money96 sum;
  for (int j = 0; j < payments; ++j) {
    const size_t at = kOneCommandShort + static_cast<size_t>(j) * kPaymentSize;
    if (!IsPrintable(c, at, kMethodNameSize)) {
      p.code = kErrNotPrintable;
      return p;
    }
    const bool named = len == kOneCommandNamed;
    if (!named && !AreDigits(c, at + kMethodNameSize, 14)) {
      p.code = kErrNotDigits;
      return p;
    }
    const int method = PaymentMethodByName(s, c.raw.data() + at);
    if (method < 0) {
      p.code = kErrMethodNotProgrammed;
      return p;
    }
    r.methods[static_cast<size_t>(j)] = static_cast<uint8_t>(method);
    r.amounts[static_cast<size_t>(j)] = named ? r.value : Digits(c, at + kMethodNameSize, 14) * kTwoDecimals;
    sum += r.amounts[static_cast<size_t>(j)];
  }
  r.paymentCount = payments;
  if (payments > 0 && !(sum == r.value)) p.code = kErrPaymentsDiffer;
  return p;
}

MfdCommand Part(const MfdCommand& c, uint8_t opcode, uint16_t length) {
  MfdCommand part;
  part.Clear();
  part.raw[1] = opcode;
  part.length = length;
  part.startTime = c.startTime;
  part.endTime = c.endTime;
  return part;
}

// The method named by a 16-byte field of the reversal.
int ReversalMethod(const CEcfState& s, const MfdCommand& c, size_t at) {
  return PaymentMethodByName(s, c.raw.data() + at);
}


// The document whose payment a reversal moves: the last coupon, or the last receipt after one.
uint32_t ReversedDocument(const CEcfState& s) {
  const uint32_t coupon = s.Get(ecf::kLastCouponCoo);
  return coupon != 0 ? coupon : s.Get(ecf::kLastCnfCoo);
}

}  // namespace

// ---- Shared with the logger ---------------------------------------------------------------------

int PaymentMethodByName(const CEcfState& state, const uint8_t* name) {
  const std::string_view wanted = TrimPadding(std::string_view(reinterpret_cast<const char*>(name), kMethodNameSize));
  if (wanted.empty()) return -1;
  for (size_t m = 0; m < ecf::kPaymentMethodCount; ++m) {
    const std::string_view programmed = state.Text(ecf::kPaymentMethodName, m);
    if (IsNamed(programmed) && TrimPadding(programmed) == wanted) return static_cast<int>(m);
  }
  return -1;
}

std::vector<MfdCommand> OneCommandReceiptParts(const OneCommandReceipt& r, const MfdCommand& c) {
  std::vector<MfdCommand> parts;
  parts.push_back(Part(c, kOpOpenReceipt, 2));
  MfdCommand item = Part(c, kOpReceiptItem, kItemLength);
  item.raw[kItemTotalizer] = static_cast<uint8_t>('0' + r.totalizer / 10);
  item.raw[kItemTotalizer + 1] = static_cast<uint8_t>('0' + r.totalizer % 10);
  // The value as the item command carries it: 14 digits with two decimals.
  std::string digits = (r.value / kTwoDecimals).ToDigits();
  digits.insert(0, kItemValueDigits - std::min<size_t>(digits.size(), kItemValueDigits), '0');
  std::memcpy(item.raw.data() + kItemValue, digits.data() + (digits.size() - kItemValueDigits), kItemValueDigits);
  parts.push_back(item);
  parts.push_back(Part(c, kOpReceiptClosing, kClosingLength));
  for (int j = 0; j < r.paymentCount && j < OneCommandReceipt::kMaxPayments; ++j) {
    MfdCommand pay = Part(c, section::kOpcodePayment, section::kPaymentLength);
    pay.raw[section::kPaymentMethod] = r.methods[static_cast<size_t>(j)];
    SetMoneyAt(pay, section::kPaymentAmount, r.amounts[static_cast<size_t>(j)]);
    pay.raw[section::kPaymentInstalments] = 1;
    parts.push_back(pay);
  }
  parts.push_back(Part(c, kOpEnd, 2));
  return parts;
}

// ---- Opening (77) -------------------------------------------------------------------------------

int32_t CEcfEmulator::CheckOpenReceipt(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length > coupon::kOpenMaxLength) return kErrLength;
  return kAccepted;
}

bool CEcfEmulator::ApplyOpenReceipt(CEcfState& state, MfdCommand& command) {
  AdvanceCoo(state);
  state.Advance(ecf::kGnf);
  state.Set(ecf::kCnfOpen, uint8_t{1});
  state.Set(ecf::kDayHasMovement, uint8_t{1});
  if (state.Get(ecf::kMovementDate) == 0) {
    CivilTime day = CivilFromMfdTime(command.startTime);
    day.hour = day.minute = day.second = 0;
    state.Set(ecf::kMovementDate, MfdTimeFromCivil(day));
  }
  // The document area (docSubtotal through the item ring, the last coupon's COO among it) and the
  // receipt's block (its shares, COO, GNF and item counts), then the document's payment cells.
  uint8_t* bytes = state.MutableBytes().data();
  std::memset(bytes + ecf::kDocSubtotal.offset, 0, ecf::kItems.end() - ecf::kDocSubtotal.offset);
  std::memset(bytes + ecf::kDocNonFiscal.offset, 0, ecf::kDailyGross.offset - ecf::kDocNonFiscal.offset);
  for (int i = ecf::kCellDocPaymentFirst; i <= ecf::kCellDocAmountDue; ++i) state.SetCell(i, Money96());
  state.Set(ecf::kLastCnfCoo, state.Get(ecf::kCoo));
  state.Set(ecf::kLastCnfGnf, state.Get(ecf::kGnf));
  state.Set(ecf::kCcdOfCoupon, uint16_t{0});  // its own reversed credit/debit receipts, as a coupon's
  ClearSubtotalPhase(state);
  handOver_.paymentCount = 0;
  return true;
}

bool CEcfEmulator::RenderOpenReceipt(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  Consumer consumer;
  ReadConsumer(command, consumer);
  HeaderCounters counters;
  counters.gnf = static_cast<long>(state.Get(ecf::kGnf));
  t.Header(command, lit::kReceiptTitle, state.Get(ecf::kCoo), counters, consumer.view);
  return true;
}

// ---- Item on a totalizer, withdrawal, float entry (78) ------------------------------------------

int32_t CEcfEmulator::CheckReceiptItem(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (state.Get(ecf::kSubtotalPhase) != 0) return kErrSubtotalPhase;
  if (command.length != kItemLength) return kErrLength;
  if (!AreDigits(command, 2, 16)) return kErrNotDigits;
  const unsigned n = Number(command, kItemTotalizer, kItemTotalizerDigits);
  if (n == 0 || n > kItemShares) return kErrTotalizerNumber;
  const bool withdrawalOrFloat = IsWithdrawalOrFloat(static_cast<uint8_t>(n - 1));
  if ((withdrawalOrFloat && state.Get(ecf::kCnfItemCount) != 0) || HoldsWithdrawalOrFloat(state)) {
    return kErrWithdrawalMixed;
  }
  if (!withdrawalOrFloat && !IsNamed(state.Text(ecf::kNonFiscalNames, n - 1))) return kErrUnnamedTotalizer;
  if (Digits(command, kItemValue, kItemValueDigits).IsZero()) return kErrZeroValue;
  return kAccepted;
}

bool CEcfEmulator::ApplyReceiptItem(CEcfState& state, MfdCommand& command) {
  const unsigned n = Number(command, kItemTotalizer, kItemTotalizerDigits);
  if (n == 0 || n > kItemShares) return false;
  const size_t i = n - 1;
  const Money96 value = Digits(command, kItemValue, kItemValueDigits) * kTwoDecimals;
  AddShare(state, i, value);
  AddRunning(state, value);
  if (i == kShareWithdrawal) {
    state.Advance(ecf::kSangriaCount);
  } else if (i == kShareFloatEntry) {
    state.Advance(ecf::kSuprimentoCount);
  } else {
    state.Advance(ecf::kCon, i);
  }
  state.Advance(ecf::kCnfTotalizerItems, i);
  state.Advance(ecf::kCnfItemCount);
  state.AppendItem({static_cast<uint8_t>(i), value, Money96(), Money96()});
  RecordLastItem(state, state.Get(ecf::kCoo), value);
  return true;
}

bool CEcfEmulator::RenderReceiptItem(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const size_t i = Number(command, kItemTotalizer, kItemTotalizerDigits) - 1u;
  const int number = state.Get(ecf::kCnfItemCount);
  const std::string value = FormatMoney(Digits(command, kItemValue, kItemValueDigits) * kTwoDecimals, kMoneyPlain, 18);
  if (i == kShareWithdrawal) {
    t.Format(lit::kWithdrawalItem, number, static_cast<int>(state.Get(ecf::kSangriaCount)), value.c_str());
  } else if (i == kShareFloatEntry) {
    t.Format(lit::kFloatEntryItem, number, static_cast<int>(state.Get(ecf::kSuprimentoCount)), value.c_str());
  } else {
    const std::string name(state.Text(ecf::kNonFiscalNames, i));
    t.Format(lit::kReceiptItem, number, name.c_str(), static_cast<int>(state.Get(ecf::kCon, i)), value.c_str());
  }
  return true;
}

// ---- Start of closing (79 -> 185) ---------------------------------------------------------------

int32_t CEcfEmulator::CheckStartReceiptClosing(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (state.Get(ecf::kCnfItemCount) == 0) return kErrReceiptWithoutItems;
  ClosingForm form;
  if (const int32_t e = ReadClosingForm(command, kErrClosingLetter, form); e != 0) return e;
  Money96 surcharge = form.surcharge, discount = form.discount;
  const Money96 surchargePercent = form.surchargePercent, discountPercent = form.discountPercent;
  const bool adjusts = !surcharge.IsZero() || !discount.IsZero() || !surchargePercent.IsZero() ||
                       !discountPercent.IsZero();
  if (adjusts && HoldsWithdrawalOrFloat(state)) return kErrWithdrawalAdjust;
  const Money96 net = NetTotal(state);
  if (!surchargePercent.IsZero()) surcharge = ScaledProduct(net, surchargePercent);
  if (!discountPercent.IsZero()) discount = ScaledProduct(net, discountPercent);

  MfdCommand r = Part(command, kOpReceiptClosing, kClosingLength);
  SetMoneyAt(r, kClosingSurcharge, surcharge);
  SetMoneyAt(r, kClosingDiscount, discount);
  command = r;
  return CheckAgain(state, command);
}

int32_t CEcfEmulator::CheckReceiptClosing(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  const Money96 net = NetTotal(state);
  const Money96 surcharge = MoneyAt(command, kClosingSurcharge);
  const Money96 discount = MoneyAt(command, kClosingDiscount);
  if ((!surcharge.IsZero() && surcharge >= net) || (!discount.IsZero() && discount >= net)) return kErrClosingTooLarge;
  return kAccepted;
}

bool CEcfEmulator::ApplyReceiptClosing(CEcfState& state, MfdCommand& command) {
  TotalReceipt(state, handOver_, MoneyAt(command, kClosingSurcharge), Money96(), MoneyAt(command, kClosingDiscount));
  return true;
}

bool CEcfEmulator::RenderReceiptClosing(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const Money96 surcharge = MoneyAt(command, kClosingSurcharge);
  const Money96 discount = MoneyAt(command, kClosingDiscount);
  const Money96 net = Share(state, kShareRunning);
  t.Write(lit::kSubtotalRule);
  if (!surcharge.IsZero() || !discount.IsZero()) SubtotalLine(t, net - surcharge + discount);
  // The receipt prints its discount before its surcharge.
  if (!discount.IsZero()) t.Format(lit::kSubtotalDiscountByValue, FormatMoney(-discount, kMoneyGrouped, 18).c_str());
  if (!surcharge.IsZero()) {
    t.Format(lit::kSubtotalSurchargeByValue, FormatMoney(surcharge, kMoneyGrouped, 18).c_str());
    t.Write("\n");
  }
  TotalLine(t, net);
  return true;
}

// ---- Extended closing: subtotal (107) -----------------------------------------------------------

int32_t CEcfEmulator::CheckReceiptSubtotal(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 2) return kErrLength;
  if (state.Get(ecf::kSubtotalPhase) != 0) return kErrSubtotalPhase;
  if (state.Get(ecf::kCnfItemCount) == 0) return kErrReceiptWithoutItems;
  return kAccepted;
}

bool CEcfEmulator::ApplyReceiptSubtotal(CEcfState& state, MfdCommand&) {
  ClearSubtotalPhase(state);
  state.Set(ecf::kSubtotalPhase, uint8_t{1});
  return true;
}

bool CEcfEmulator::RenderReceiptSubtotal(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  t.Write(lit::kSubtotalRule);
  SubtotalLine(t, NetTotal(state));
  return true;
}

// ---- Extended closing: surcharge or discount on the subtotal (108) ------------------------------

int32_t CEcfEmulator::CheckReceiptSubtotalAdjust(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (state.Get(ecf::kSubtotalPhase) == 0) return kErrNoSubtotalPhase;
  if (command.length != 7 && command.length != 17) return kErrLength;
  const uint8_t kind = command.raw[2];
  const bool byPercent = command.length == 7;
  if (byPercent ? (kind != 'A' && kind != 'D') : (kind != 'a' && kind != 'd')) return kErrClosingLetter;
  if (!AreDigits(command, 3, command.length - 3u)) return kErrNotDigits;
  if (HoldsWithdrawalOrFloat(state)) return kErrWithdrawalAdjust;
  const SubtotalAdjust a = ReadSubtotalAdjust(state, command);
  if (a.surcharge && !state.Get(ecf::kSubtotalSurcharge, 0).IsZero()) return kErrSecondSurcharge;
  if (!a.surcharge && !state.Get(ecf::kSubtotalDiscount).IsZero()) return kErrSecondDiscount;
  if (a.given.IsZero()) return a.surcharge ? kErrZeroSurcharge : kErrZeroDiscount;
  if (a.amount >= NetTotal(state)) return kErrAmountTooLarge;
  return kAccepted;
}

bool CEcfEmulator::ApplyReceiptSubtotalAdjust(CEcfState& state, MfdCommand& command) {
  const SubtotalAdjust a = ReadSubtotalAdjust(state, command);
  if (a.surcharge) {
    state.Set(ecf::kSubtotalSurcharge, 0, state.Get(ecf::kSubtotalSurcharge, 0) + a.amount);
  } else {
    state.Set(ecf::kSubtotalDiscount, a.amount);
  }
  handOver_.subtotalAdjustPercent = a.percent;
  handOver_.subtotalAdjustAmount = a.amount;
  return true;
}

// ---- Extended closing: cancellation of the subtotal's surcharge or discount (109) ----------------

int32_t CEcfEmulator::CheckCancelReceiptSubtotalAdjust(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 3) return kErrLength;
  if (state.Get(ecf::kSubtotalPhase) == 0) return kErrNoSubtotalPhase;
  const uint8_t kind = static_cast<uint8_t>(std::toupper(command.raw[2]));
  if (kind != 'A' && kind != 'D') return kErrClosingLetter;
  const Money96 inForce = kind == 'A' ? state.Get(ecf::kSubtotalSurcharge, 0) : state.Get(ecf::kSubtotalDiscount);
  if (inForce.IsZero()) return kErrNothingToCancel;
  return kAccepted;
}

// ---- Extended closing: totalling (110) ----------------------------------------------------------

int32_t CEcfEmulator::CheckReceiptTotalling(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 2) return kErrLength;
  if (state.Get(ecf::kSubtotalPhase) == 0) return kErrNoSubtotalPhase;
  return kAccepted;
}

bool CEcfEmulator::ApplyReceiptTotalling(CEcfState& state, MfdCommand&) {
  CompleteReceiptClosing(state, handOver_);
  return true;
}

bool CEcfEmulator::RenderReceiptTotalling(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  TotalLine(t, Share(state, kShareRunning));
  return true;
}

// ---- Cancellation of a receipt item (116) -------------------------------------------------------

int32_t CEcfEmulator::CheckCancelReceiptItem(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length < 6 || !AreDigits(command, 2, 4)) return kErrNotDigits;
  if (state.Get(ecf::kSubtotalPhase) != 0) return kErrSubtotalPhase;
  const auto slot = ReceiptItemSlot(state, Number(command, 2, 4));
  if (!slot) return kErrItemPosition;
  if (state.Item(*slot).cell == ecf::kCancelledItemCell) return kErrItemCancelled;
  return kAccepted;
}

bool CEcfEmulator::ApplyCancelReceiptItem(CEcfState& state, MfdCommand& command) {
  const auto slot = ReceiptItemSlot(state, Number(command, 2, 4));
  if (!slot) return false;
  ItemEntry item = state.Item(*slot);
  if (item.cell >= kItemShares) return false;
  AddShare(state, item.cell, -item.net);
  AddShare(state, kShareCancel, item.net + item.discount);
  AddShare(state, kShareSurcharge, -item.surcharge);
  AddShare(state, kShareDiscount, -item.discount);
  AddRunning(state, -item.net);
  item.cell = ecf::kCancelledItemCell;
  state.SetItem(*slot, item);
  return true;
}

bool CEcfEmulator::RenderCancelReceiptItem(CEcfState& state, MfdCommand& command) {
  const auto slot = ReceiptItemSlot(state, Number(command, 2, 4));
  const ItemEntry item = slot ? state.Item(*slot) : ItemEntry{};
  DocumentText t(*this, state);
  t.Format(lit::kItemCancelled, static_cast<int>(Number(command, 2, 4)),
           FormatMoney(-(item.net + item.discount), kMoneyPlain, 30).c_str());
  return true;
}

// ---- Surcharge or discount on a receipt item (117) ----------------------------------------------

int32_t CEcfEmulator::CheckReceiptItemAdjust(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 10 && command.length != 14) return kErrLength;
  const uint8_t kind = command.raw[2];
  if (kind != 'A' && kind != 'D') return kErrAdjustKind;
  if (!AreDigits(command, 3, command.length - 3u)) return kErrNotDigits;
  const auto slot = ReceiptItemSlot(state, Number(command, 3, 3));
  if (!slot) return kErrItemPosition;
  const ItemEntry item = state.Item(*slot);
  if (item.cell == ecf::kCancelledItemCell) return kErrItemCancelled;
  if (IsWithdrawalOrFloat(item.cell)) return kErrWithdrawalItemAdjust;
  if (kind == 'A' && !item.surcharge.IsZero()) return kErrHasSurcharge;
  if (kind == 'D' && !item.discount.IsZero()) return kErrHasDiscount;
  if (ItemAdjustAmount(command, item) >= item.net) return kErrAdjustTooLarge;
  return kAccepted;
}

bool CEcfEmulator::ApplyReceiptItemAdjust(CEcfState& state, MfdCommand& command) {
  const unsigned number = Number(command, 3, 3);
  const auto slot = ReceiptItemSlot(state, number);
  if (!slot) return false;
  ItemEntry item = state.Item(*slot);
  if (item.cell >= kItemShares) return false;
  const Money96 amount = ItemAdjustAmount(command, item);
  if (command.raw[2] == 'A') {
    AddShare(state, item.cell, amount);
    AddShare(state, kShareSurcharge, amount);
    AddRunning(state, amount);
    item.net += amount;
    item.surcharge = amount;
  } else {
    AddShare(state, item.cell, -amount);
    AddShare(state, kShareDiscount, amount);
    AddRunning(state, -amount);
    item.net -= amount;
    item.discount = amount;
  }
  state.SetItem(*slot, item);
  handOver_.itemAdjustKind = command.raw[2];
  handOver_.itemAdjustNumber = static_cast<uint16_t>(number);
  handOver_.itemAdjustPercent = command.length == 10 ? Digits(command, 6, 4) : Money96();
  handOver_.itemAdjustAmount = amount;
  return true;
}

bool CEcfEmulator::RenderReceiptItemAdjust(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const int number = handOver_.itemAdjustNumber;
  const Money96& amount = handOver_.itemAdjustAmount;
  const bool surcharge = command.raw[2] == 'A';
  if (command.length == 10) {
    const std::string percent = FormatMoney(handOver_.itemAdjustPercent, kMoneyRate, 6);
    if (surcharge) {
      t.Format(lit::kItemSurchargeByPercent, number, percent.c_str(), FormatMoney(amount, kMoneySigned, 21).c_str());
      t.Write("\n");
    } else {
      t.Format(lit::kReceiptItemDiscountByPercent, number, percent.c_str(),
               FormatMoney(-amount, kMoneyGrouped, 21).c_str());
    }
  } else if (surcharge) {
    t.Format(lit::kReceiptItemSurchargeByValue, number, FormatMoney(amount, kMoneySigned, 23).c_str());
    t.Write("\n");
  } else {
    t.Format(lit::kReceiptItemDiscountByValue, number, FormatMoney(-amount, kMoneyGrouped, 23).c_str());
  }
  return true;
}

// ---- Cancellation of a receipt item's surcharge or discount (118) -------------------------------

int32_t CEcfEmulator::CheckCancelReceiptItemAdjust(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 6) return kErrLength;
  if (state.Get(ecf::kSubtotalPhase) != 0) return kErrSubtotalPhase;
  const uint8_t kind = static_cast<uint8_t>(std::toupper(command.raw[2]));
  if (kind != 'A' && kind != 'D') return kErrAdjustKind;
  if (!AreDigits(command, 3, 3)) return kErrNotDigits;
  if (state.Get(ecf::kCnfItemCount) == 0) return kErrNoItems;
  const auto slot = ReceiptItemSlot(state, Number(command, 3, 3));
  if (!slot) return kErrItemPosition;
  const ItemEntry item = state.Item(*slot);
  if (item.cell == ecf::kCancelledItemCell) return kErrItemCancelled;
  if (IsWithdrawalOrFloat(item.cell)) return kErrWithdrawalItemAdjustCancel;
  if (kind == 'A' && item.surcharge.IsZero()) return kErrNoSurchargeToCancel;
  if (kind == 'D' && item.discount.IsZero()) return kErrNoDiscountToCancel;
  return kAccepted;
}

bool CEcfEmulator::ApplyCancelReceiptItemAdjust(CEcfState& state, MfdCommand& command) {
  const unsigned number = Number(command, 3, 3);
  const auto slot = ReceiptItemSlot(state, number);
  if (!slot) return false;
  ItemEntry item = state.Item(*slot);
  if (item.cell >= kItemShares) return false;
  const uint8_t kind = static_cast<uint8_t>(std::toupper(command.raw[2]));
  const int cell = item.cell;
  const Money96 amount = TakeOffItemAdjust(item, kind);
  if (kind == 'A') {
    AddShare(state, cell, -amount);
    AddShare(state, kShareSurcharge, -amount);
    AddShare(state, kShareCancel, amount);
    AddRunning(state, -amount);
  } else {
    AddShare(state, cell, amount);
    AddShare(state, kShareDiscount, -amount);
    AddRunning(state, amount);
  }
  state.SetItem(*slot, item);
  HandOverItemAdjustCancel(handOver_, kind, number, amount);
  return true;
}

bool CEcfEmulator::RenderCancelReceiptItemAdjust(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  ItemAdjustCancelLine(t, handOver_, lit::kReceiptCancelItemSurcharge, 17, lit::kReceiptCancelItemDiscount, 17);
  return true;
}

// ---- Cancellation of a receipt (81) -------------------------------------------------------------

int32_t CEcfEmulator::CheckCancelReceipt(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length > coupon::kOpenMaxLength) return kErrLength;
  // The last receipt, or the document after the credit/debit receipts issued for it.
  const uint32_t coo = state.Get(ecf::kCoo);
  const uint32_t last = state.Get(ecf::kLastCnfCoo);
  if (coo != last && coo != last + state.Get(ecf::kCcdOfCoupon)) return kErrNotLastDocument;
  if (state.Get(ecf::kCnfOpen) == 0 && Share(state, kShareRunning).IsZero()) return kErrZeroDocument;
  return kAccepted;
}

bool CEcfEmulator::ApplyCancelReceipt(CEcfState& state, MfdCommand&) {
  const bool open = state.Get(ecf::kCnfOpen) != 0;
  if (open && state.Get(ecf::kSubtotalPhase) != 0) CompleteReceiptClosing(state, handOver_);
  handOver_.cancelledWhileOpen = open;
  handOver_.cancelledTotal = Share(state, kShareRunning);
  handOver_.cancelledReceiptDiscount = Share(state, kShareDiscount);

  // What the receipt booked leaves the day: its totalizers, withdrawal and float entry with its
  // discounts go to the cancellations; its surcharges (already inside the totalizers) leave their
  // cell. Earlier item cancellations stay where they are.
  Money96 cancelled;
  for (size_t i = 0; i < kItemShares; ++i) {
    const Money96 v = Share(state, i);
    cancelled += v;
    AddShare(state, i, -v);
  }
  const Money96 discounts = Share(state, kShareDiscount);
  cancelled += discounts;
  AddShare(state, kShareDiscount, -discounts);
  AddShare(state, kShareSurcharge, -Share(state, kShareSurcharge));
  AddShare(state, kShareCancel, cancelled);
  state.Set(ecf::kDocNonFiscal, kShareRunning, Money96());

  // Its payments and change leave the day.
  for (int m = 0; m < static_cast<int>(ecf::kPaymentMethodCount); ++m) {
    state.AddToCell(ecf::kCellPaymentFirst + m, -state.Cell(ecf::kCellDocPaymentFirst + m));
  }
  state.AddToCell(ecf::kCellPaymentSum, -state.Cell(ecf::kCellDocPaymentSum));
  state.AddToCell(ecf::kCellChange, -state.Cell(ecf::kCellDocChange));
  for (int i = ecf::kCellDocPaymentFirst; i <= ecf::kCellDocAmountDue; ++i) state.SetCell(i, Money96());

  // Its links stay in the ring but no receipt can follow them any more; the credit/debit receipts
  // still owed for a TEF method are owed no longer.
  const uint32_t receiptCoo = state.Get(ecf::kLastCnfCoo);
  for (size_t index : state.LinkOrder()) {
    PaymentLink link = state.Link(index);
    if (link.coo != receiptCoo || receiptCoo == 0) continue;
    if (state.Get(ecf::kPaymentMethodTef, link.method) != 0) {
      for (uint8_t n = 0; n < link.toIssue; ++n) DropCne(state);
    }
    link.toIssue = 0;
    link.coo = 0;
    state.SetLink(index, link);
  }

  state.Advance(ecf::kNfc);
  if (open) {
    state.Set(ecf::kCnfOpen, uint8_t{0});
    state.Set(ecf::kCouponTotalling, uint8_t{0});
  } else {
    AdvanceCoo(state);
    state.Advance(ecf::kGnf);
  }
  auto lastItem = state.MutableBlock(ecf::kLastItem);
  std::fill(lastItem.begin(), lastItem.begin() + 16, uint8_t{0});  // byte 16 is carried as it is
  return true;
}

bool CEcfEmulator::RenderCancelReceipt(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  if (handOver_.cancelledWhileOpen) {
    t.Write(ctl::kBoldOn);
    t.CenterLine(lit::kReceiptCancelledTitle, '-', kLineWidth);
    t.Write(ctl::kBoldOff);
    t.Footer(command);
    return true;
  }
  // A document of its own, with the consumer data the cancellation carries.
  Consumer consumer;
  ReadConsumer(command, consumer);
  HeaderCounters counters;
  counters.gnf = static_cast<long>(state.Get(ecf::kGnf));
  t.Header(command, lit::kReceiptCancellationTitle, state.Get(ecf::kCoo), counters, consumer.view);
  const std::string cur = t.Currency();
  t.Format(lit::kCancelledReceiptGnf, static_cast<unsigned long>(state.Get(ecf::kLastCnfGnf)));
  t.Format(lit::kCancelledReceiptCoo, static_cast<unsigned long>(state.Get(ecf::kLastCnfCoo)));
  t.Format(lit::kReceiptOperationValue, cur[0], cur[1], FormatMoney(handOver_.cancelledTotal, kMoneyPlain, 26).c_str());
  t.Format(lit::kCancelledReceiptDiscount, cur[0], cur[1],
           FormatMoney(handOver_.cancelledReceiptDiscount, kMoneyPlain, 17).c_str());
  t.Format(lit::kCancelledCcds, static_cast<int>(state.Get(ecf::kCcdOfCoupon) / 2));
  t.Footer(command);
  return true;
}

// ---- One-command receipt (25) -------------------------------------------------------------------

int32_t CEcfEmulator::CheckOneCommandReceipt(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  return ParseOneCommandReceipt(state, command).code;
}

bool CEcfEmulator::ApplyOneCommandReceipt(CEcfState& state, MfdCommand& command) {
  const ParsedReceipt parsed = ParseOneCommandReceipt(state, command);
  if (parsed.code != kAccepted) return false;
  std::vector<MfdCommand> parts = OneCommandReceiptParts(parsed.receipt, command);
  ApplyOpenReceipt(state, parts[0]);
  ApplyReceiptItem(state, parts[1]);
  ApplyReceiptClosing(state, parts[2]);
  for (size_t i = 3; i + 1 < parts.size(); ++i) ApplyPayment(state, parts[i]);
  ApplyEndCoupon(state, parts.back());
  handOver_.oneCommandReceipt = parsed.receipt;
  return true;
}

bool CEcfEmulator::RenderOneCommandReceipt(CEcfState& state, MfdCommand& command) {
  std::vector<MfdCommand> parts = OneCommandReceiptParts(handOver_.oneCommandReceipt, command);
  RenderOpenReceipt(state, parts[0]);
  RenderReceiptItem(state, parts[1]);
  RenderReceiptClosing(state, parts[2]);
  for (size_t i = 3; i + 1 < parts.size(); ++i) RenderPayment(state, parts[i]);
  RenderEndCoupon(state, parts.back());
  command.endTime = parts.back().endTime;  // the footer's, when the command had none
  return true;
}

// ---- Reversal of a payment method (74) ----------------------------------------------------------

int32_t CEcfEmulator::CheckMethodReversal(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != kReversalLength) return kErrLength;
  if (!AreDigits(command, kReversalAmountAt, kReversalAmountDigits)) return kErrNotDigits;
  const int from = ReversalMethod(state, command, kReversedAt);
  if (from < 0) return kErrReversedMethod;
  if (ReversalMethod(state, command, kTakingAt) < 0) return kErrTakingMethod;
  const Money96 amount = Digits(command, kReversalAmountAt, kReversalAmountDigits) * kTwoDecimals;
  if (amount.IsZero()) return kErrZeroReversal;
  const uint32_t document = ReversedDocument(state);
  const Money96 due = state.Cell(ecf::kCellDocAmountDue);
  for (size_t index : state.LinkOrder()) {
    const PaymentLink link = state.Link(index);
    if (link.toIssue != 0 && link.method == from && link.coo == document && link.paid == amount && link.due == due) {
      return kAccepted;
    }
  }
  return kErrNoPaymentToReverse;
}

bool CEcfEmulator::ApplyMethodReversal(CEcfState& state, MfdCommand& command) {
  const int from = ReversalMethod(state, command, kReversedAt);
  const int to = ReversalMethod(state, command, kTakingAt);
  if (from < 0 || to < 0) return false;
  const Money96 amount = Digits(command, kReversalAmountAt, kReversalAmountDigits) * kTwoDecimals;
  const uint32_t document = ReversedDocument(state);
  state.AddToCell(ecf::kCellPaymentFirst + from, -amount);
  state.AddToCell(ecf::kCellDocPaymentFirst + from, -amount);
  state.AddToCell(ecf::kCellPaymentFirst + to, amount);
  state.AddToCell(ecf::kCellDocPaymentFirst + to, amount);
  AdvanceCoo(state);
  state.Advance(ecf::kGnf);
  // The reversed method owes nothing more for the document; the method that takes its place owes
  // what a payment owes (cleared first, so that a reversal into the same method keeps its link).
  for (size_t index : state.LinkOrder()) {
    PaymentLink link = state.Link(index);
    if (link.method != from || link.coo != document || link.toIssue == 0) continue;
    link.toIssue = 0;
    state.SetLink(index, link);
  }
  state.AppendLink({1, static_cast<uint8_t>(to), document, amount, state.Cell(ecf::kCellDocAmountDue), 1});
  const bool fromTef = state.Get(ecf::kPaymentMethodTef, static_cast<size_t>(from)) != 0;
  const bool toTef = state.Get(ecf::kPaymentMethodTef, static_cast<size_t>(to)) != 0;
  if (toTef && !fromTef) state.Advance(ecf::kCne);
  if (fromTef && !toTef) DropCne(state);
  return true;
}

bool CEcfEmulator::RenderMethodReversal(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  HeaderCounters counters;
  counters.gnf = static_cast<long>(state.Get(ecf::kGnf));
  t.Header(command, lit::kReceiptTitle, state.Get(ecf::kCoo), counters);
  t.CenterWide(lit::kMethodReversalTitle, ' ', kLineWidth);
  const int from = ReversalMethod(state, command, kReversedAt);
  const int to = ReversalMethod(state, command, kTakingAt);
  const std::string amount = FormatMoney(Digits(command, kReversalAmountAt, kReversalAmountDigits) * kTwoDecimals, kMoneyGrouped, 20);
  const std::string fromName(state.Text(ecf::kPaymentMethodName, static_cast<size_t>(std::max(from, 0))));
  const std::string toName(state.Text(ecf::kPaymentMethodName, static_cast<size_t>(std::max(to, 0))));
  t.Format(lit::kMethodReversed, fromName.c_str(), amount.c_str());
  t.Format(lit::kMethodTakingOver, toName.c_str(), amount.c_str());
  t.Format(lit::kReversedDocumentCoo, static_cast<unsigned long>(ReversedDocument(state)));
  t.Footer(command);
  return true;
}

}  // namespace tv
