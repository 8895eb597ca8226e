// The sale coupon and the passenger ticket, second half: totalling (32 rewritten into 177, or the
// extended closing 103 to 106), payments (72 and 90 rewritten into 178), the end of the coupon (34)
// and its cancellation (14). Check steps answer the printer's error codes in the order the printer
// tests them; apply steps change the state as the printer did; render steps print the document.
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
#include "emulator/commands/closing.h"
#include "emulator/coupon_literals.h"
#include "emulator/closing_shared.h"
#include "emulator/command_fields.h"
#include "emulator/document_text.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/printer_errors.h"
#include "emulator/spreading.h"
#include "emulator/text_format.h"
#include "mfd/mfd_command.h"
#include "mfd/section_encoder.h"
#include "mfd/section_format.h"

namespace tv {
namespace {

using namespace fields;

constexpr uint8_t kOpCancelCoupon = 14;
constexpr uint8_t kOpPayment90 = 90;
constexpr uint16_t kCancelMaxLength = 141;
constexpr int kMaxInstalments = 24;
// The closing record: surcharge and discount amounts, then their percentages (unscaled).
using closing::kEndMaxLength;
constexpr size_t kClosingSurcharge = closing::kSurcharge;
constexpr size_t kClosingDiscount = closing::kDiscount;
constexpr size_t kClosingSurchargePercent = closing::kSurchargePercent;
constexpr size_t kClosingDiscountPercent = closing::kDiscountPercent;
// The open non-fiscal document's share of the withdrawal (sangria) cell.
constexpr size_t kDocWithdrawal = ecf::kCellSangria - ecf::kCellNonFiscalFirst;

constexpr Money96 kTwoDecimals = Money96(100);

// ---- Reading parameters -------------------------------------------------------------------------

// The closing message of 34: from raw[2] up to a zero byte or 255, never beyond the command.
std::string_view ClosingMessage(const MfdCommand& c) {
  if (c.length <= 2) return {};
  const auto* begin = c.raw.data() + 2;
  const auto* end = std::find_if(begin, c.raw.data() + c.length, [](uint8_t b) { return b == 0 || b == 0xFF; });
  return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)};
}

// ---- The cells ----------------------------------------------------------------------------------

Money96 DocFiscal(const CEcfState& s, int cell) { return s.Get(ecf::kDocFiscal, static_cast<size_t>(cell)); }

// The coupon's partials: the programmed rates in the printer's order, then cells 16 to 21.
constexpr int kPartialCount = ecf::kCellIssNonIncidence + 1;
constexpr SpreadCell kFixedCells[] = {SpreadCell::F, SpreadCell::I, SpreadCell::N,
                                      SpreadCell::FS, SpreadCell::IS, SpreadCell::NS};

std::vector<SpreadPartial> Partials(const CEcfState& s) {
  std::vector<SpreadPartial> partials(kPartialCount);
  for (int i = 0; i < kPartialCount; ++i) {
    SpreadPartial& p = partials[static_cast<size_t>(i)];
    p.value = DocFiscal(s, i);
    if (i < static_cast<int>(ecf::kMaxRates)) {
      p.percent = s.Get(ecf::kRateValue, static_cast<size_t>(i));
      p.iss = s.IsIssCell(i);
    } else {
      p.cell = kFixedCells[i - ecf::kCellIcmsSubstitution];
    }
  }
  return partials;
}

// The ISSQN part of the open coupon's partials.
Money96 IssPart(const CEcfState& s) {
  Money96 sum;
  for (int i = 0; i < kPartialCount; ++i) {
    if (s.IsIssCell(i)) sum += DocFiscal(s, i);
  }
  return sum;
}

// A subtotal discount or surcharge against the net subtotal: 16 at or above it, 69 for a discount
// that reaches the part that may take it while ISSQN discounts are forbidden.
int32_t CheckAgainstNet(const CEcfState& s, const Money96& surcharge, const Money96& discount) {
  const Money96 net = s.NetSubtotal();
  if (!discount.IsZero()) {
    if (discount >= net) return kErrAmountTooLarge;
    if (s.Get(ecf::kIssDiscountForbidden) != 0 && discount >= net - IssPart(s)) return kErrIssDiscountPart;
  }
  if (!surcharge.IsZero() && surcharge >= net) return kErrAmountTooLarge;
  return kAccepted;
}

// A payment method has a name when its field holds anything but blanks and zeros.
bool IsProgrammed(const CEcfState& s, size_t method) {
  const std::string_view name = s.Text(ecf::kPaymentMethodName, method);
  return !name.empty() && name.find_first_not_of(std::string_view(" \0", 2)) != std::string_view::npos;
}

bool HoldsWithdrawal(const CEcfState& s) { return !s.Get(ecf::kDocNonFiscal, kDocWithdrawal).IsZero(); }

// The open document's time, booked once when it ends (the footer then finds nothing to book).
void BookDocumentTime(CEcfState& s, const MfdCommand& c) {
  const uint32_t openedAt = s.Get(ecf::kDocOpenTime);
  if (openedAt == 0) return;
  const uint32_t end = c.endTime != 0 ? c.endTime : c.startTime;
  s.Set(ecf::kFiscalDocSeconds, s.Get(ecf::kFiscalDocSeconds) + MfdTimeSub(end, openedAt));
  s.Set(ecf::kDocOpenTime, 0);
}

// Rewrites `c` into the coupon cancellation without consumer data, keeping its times.
void RewriteIntoCancellation(MfdCommand& c) {
  const uint32_t start = c.startTime, end = c.endTime;
  c.Clear();
  c.raw[1] = kOpCancelCoupon;
  c.length = 2;
  c.startTime = start;
  c.endTime = end;
}

// An amount as the record's amount code carries it (whole cents, a multiple of 100), or none.
std::optional<int64_t> Recorded(const Money96& v) {
  if (v.IsZero()) return std::nullopt;
  return v.Low64() / 100 * 100;
}

}  // namespace

// ---- Totalling shared by 177, 106 and 14 --------------------------------------------------------

void CEcfEmulator::TotalCoupon(CEcfState& state, const Money96& surcharge, const Money96& cancelledSurcharge,
                               const Money96& discount) {
  handOver_.paymentCount = 0;
  state.Set(ecf::kCouponTotalling, uint8_t{1});
  // Taking the partials out of the day and putting them back once they are spread moves each day
  // cell by exactly what its mirror moved: the cells follow their mirrors here.
  if (!surcharge.IsZero() || !cancelledSurcharge.IsZero()) {
    const std::vector<SpreadPartial> before = Partials(state);
    if (!surcharge.IsZero()) {
      const std::vector<Money96> after = SpreadOverPartials(before, surcharge, SpreadKind::Surcharge);
      for (int i = 0; i < kPartialCount; ++i) {
        const Money96 share = after[static_cast<size_t>(i)] - before[static_cast<size_t>(i)].value;
        if (share.IsZero()) continue;
        AddFiscal(state, i, share);
        AddFiscal(state, SurchargeCell(state, i), share);
      }
    }
    // A surcharge cancelled in the subtotal phase was charged and taken back: the grand total
    // keeps it, and its shares by kind go to the cancellation cells.
    if (!cancelledSurcharge.IsZero()) {
      const std::vector<Money96> after = SpreadOverPartials(before, cancelledSurcharge, SpreadKind::Surcharge);
      for (int i = 0; i < kPartialCount; ++i) {
        const Money96 share = after[static_cast<size_t>(i)] - before[static_cast<size_t>(i)].value;
        if (!share.IsZero()) AddFiscal(state, CancelCell(state, i), share);
      }
    }
    const Money96 gross = surcharge + cancelledSurcharge;
    AddTo(state, ecf::kGrandTotal, gross);
    AddTo(state, ecf::kDocSubtotal, gross);
    AddTo(state, ecf::kDailyGross, gross);
  }
  if (!discount.IsZero()) {
    const std::vector<SpreadPartial> before = Partials(state);
    const std::vector<Money96> after = SpreadOverPartials(before, discount, SpreadKind::Discount,
                                                          state.Get(ecf::kIssDiscountForbidden) != 0);
    for (int i = 0; i < kPartialCount; ++i) {
      const Money96 share = before[static_cast<size_t>(i)].value - after[static_cast<size_t>(i)];
      if (share.IsZero()) continue;
      AddFiscal(state, i, -share);
      AddFiscal(state, DiscountCell(state, i), share);
    }
  }
  state.SetCell(ecf::kCellDocAmountDue, state.NetSubtotal());
}

void CEcfEmulator::CompleteExtendedClosing(CEcfState& state) {
  const Money96 surcharge = state.Get(ecf::kSubtotalSurcharge, 0);
  const Money96 cancelled = state.Get(ecf::kSubtotalSurcharge, 1);
  const Money96 discount = state.Get(ecf::kSubtotalDiscount);
  TotalCoupon(state, surcharge, cancelled, discount);
  handOver_.closingSurcharge = surcharge;
  handOver_.closingDiscount = discount;
  state.Set(ecf::kSubtotalPhase, uint8_t{0});
  state.Set(ecf::kSubtotalDiscount, Money96());
  state.Set(ecf::kSubtotalSurcharge, 0, Money96());
  state.Set(ecf::kSubtotalSurcharge, 1, Money96());
}

// ---- Start of closing (32 -> 177) ---------------------------------------------------------------

int32_t CEcfEmulator::CheckStartClosing(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  ClosingForm form;
  if (const int32_t e = ReadClosingForm(command, kErrAdjustKind, form); e != 0) return e;
  Money96 surcharge = form.surcharge, discount = form.discount;
  const Money96 surchargePercent = form.surchargePercent, discountPercent = form.discountPercent;
  const Money96 net = state.NetSubtotal();
  if (net.IsZero()) {
    // Nothing to pay: the closing cancels the coupon.
    RewriteIntoCancellation(command);
    return CheckAgain(state, command);
  }
  if (!surchargePercent.IsZero()) surcharge = ScaledProduct(net, surchargePercent);
  if (!discountPercent.IsZero()) discount = ScaledProduct(net, discountPercent);

  MfdCommand r;
  r.Clear();
  r.raw[1] = section::kOpcodeClosing;
  r.length = section::kClosingLength;
  r.startTime = command.startTime;
  r.endTime = command.endTime;
  SetMoneyAt(r, kClosingSurcharge, surcharge);
  SetMoneyAt(r, kClosingDiscount, discount);
  SetMoneyAt(r, kClosingSurchargePercent, surchargePercent);
  SetMoneyAt(r, kClosingDiscountPercent, discountPercent);
  command = r;
  return CheckAgain(state, command);
}

int32_t CEcfEmulator::CheckClosing(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (state.Get(ecf::kItemCount) == 0) return kErrNoItem;
  return CheckAgainstNet(state, MoneyAt(command, kClosingSurcharge), MoneyAt(command, kClosingDiscount));
}

bool CEcfEmulator::ApplyClosing(CEcfState& state, MfdCommand& command) {
  const Money96 surcharge = MoneyAt(command, kClosingSurcharge);
  const Money96 discount = MoneyAt(command, kClosingDiscount);
  TotalCoupon(state, surcharge, Money96(), discount);
  handOver_.closingSurcharge = surcharge;
  handOver_.closingDiscount = discount;
  return true;
}

bool CEcfEmulator::RenderClosing(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const Money96 surcharge = MoneyAt(command, kClosingSurcharge);
  const Money96 discount = MoneyAt(command, kClosingDiscount);
  const Money96 net = state.NetSubtotal();
  t.Write(lit::kSubtotalRule);
  if (!surcharge.IsZero() || !discount.IsZero()) SubtotalLine(t, net - surcharge + discount);
  if (!surcharge.IsZero()) SurchargeLine(t, MoneyAt(command, kClosingSurchargePercent), surcharge);
  if (!discount.IsZero()) DiscountLine(t, MoneyAt(command, kClosingDiscountPercent), discount);
  TotalLine(t, net);
  return true;
}

bool CEcfEmulator::ReRecordClosing(CEcfState&, MfdCommand& command) {
  if (recorder_ == nullptr) return true;
  // The record's amount code holds whole cents, so a percentage keeps its whole percent only (a
  // replay prints 10,00% for 10,50%); the amounts, which the state depends on, are whole cents.
  return recorder_->Closing({Recorded(MoneyAt(command, kClosingSurcharge)),
                             Recorded(MoneyAt(command, kClosingDiscount)),
                             Recorded(MoneyAt(command, kClosingSurchargePercent)),
                             Recorded(MoneyAt(command, kClosingDiscountPercent))},
                            recorded_);
}

// ---- Extended closing: subtotal (103) -----------------------------------------------------------

int32_t CEcfEmulator::CheckSubtotal(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 2) return kErrLength;
  if (state.Get(ecf::kSubtotalPhase) != 0) return kErrSubtotalPhase;
  if (state.Get(ecf::kItemCount) == 0) return kErrNoItem;
  if (state.NetSubtotal().IsZero()) {
    RewriteIntoCancellation(command);
    return CheckAgain(state, command);
  }
  return kAccepted;
}

bool CEcfEmulator::ApplySubtotal(CEcfState& state, MfdCommand&) {
  state.Set(ecf::kSubtotalDiscount, Money96());
  state.Set(ecf::kSubtotalSurcharge, 0, Money96());
  state.Set(ecf::kSubtotalSurcharge, 1, Money96());
  state.Set(ecf::kSubtotalPhase, uint8_t{1});
  return true;
}

bool CEcfEmulator::RenderSubtotal(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  t.Write(lit::kSubtotalRule);
  SubtotalLine(t, state.NetSubtotal());
  return true;
}

// ---- Extended closing: surcharge or discount on the subtotal (104) ------------------------------

namespace {

// 104's amount: a percentage of the net subtotal (length 7) or a value (length 17).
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
    a.amount = ScaledProduct(s.NetSubtotal(), a.percent);
  } else {
    a.given = Digits(c, 3, 14) * kTwoDecimals;
    a.amount = a.given;
  }
  return a;
}

}  // namespace

int32_t CEcfEmulator::CheckSubtotalAdjust(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (state.Get(ecf::kSubtotalPhase) == 0) return kErrNoSubtotalPhase;
  if (command.length != 7 && command.length != 17) return kErrLength;
  const uint8_t kind = command.raw[2];
  const bool byPercent = command.length == 7;
  if (byPercent ? (kind != 'A' && kind != 'D') : (kind != 'a' && kind != 'd')) return kErrAdjustKind;
  if (!AreDigits(command, 3, command.length - 3u)) return kErrNotDigits;
  const SubtotalAdjust a = ReadSubtotalAdjust(state, command);
  if (a.surcharge && !state.Get(ecf::kSubtotalSurcharge, 0).IsZero()) return kErrSecondSurcharge;
  // A cancelled discount leaves no trace, so only one in force refuses a second.
  if (!a.surcharge && !state.Get(ecf::kSubtotalDiscount).IsZero()) return kErrSecondDiscount;
  if (a.given.IsZero()) return a.surcharge ? kErrZeroSurcharge : kErrZeroDiscount;
  return a.surcharge ? CheckAgainstNet(state, a.amount, Money96()) : CheckAgainstNet(state, Money96(), a.amount);
}

bool CEcfEmulator::ApplySubtotalAdjust(CEcfState& state, MfdCommand& command) {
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

bool CEcfEmulator::RenderSubtotalAdjust(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  if (command.raw[2] == 'A' || command.raw[2] == 'a') {
    SurchargeLine(t, handOver_.subtotalAdjustPercent, handOver_.subtotalAdjustAmount);
  } else {
    DiscountLine(t, handOver_.subtotalAdjustPercent, handOver_.subtotalAdjustAmount);
  }
  return true;
}

// ---- Extended closing: cancellation of the subtotal's surcharge or discount (105) ----------------

int32_t CEcfEmulator::CheckCancelSubtotalAdjust(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 3) return kErrLength;
  if (state.Get(ecf::kSubtotalPhase) == 0) return kErrNoSubtotalPhase;
  const uint8_t kind = static_cast<uint8_t>(std::toupper(command.raw[2]));
  if (kind != 'A' && kind != 'D') return kErrBadParameter;
  const Money96 inForce = kind == 'A' ? state.Get(ecf::kSubtotalSurcharge, 0) : state.Get(ecf::kSubtotalDiscount);
  if (inForce.IsZero()) return kErrNothingToCancel;
  return kAccepted;
}

bool CEcfEmulator::ApplyCancelSubtotalAdjust(CEcfState& state, MfdCommand& command) {
  if (std::toupper(command.raw[2]) == 'A') {
    const Money96 surcharge = state.Get(ecf::kSubtotalSurcharge, 0);
    state.Set(ecf::kSubtotalSurcharge, 1, state.Get(ecf::kSubtotalSurcharge, 1) + surcharge);
    state.Set(ecf::kSubtotalSurcharge, 0, Money96());
    handOver_.cancelledSubtotalAdjust = surcharge;
  } else {
    handOver_.cancelledSubtotalAdjust = state.Get(ecf::kSubtotalDiscount);
    state.Set(ecf::kSubtotalDiscount, Money96());
  }
  return true;
}

bool CEcfEmulator::RenderCancelSubtotalAdjust(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const Money96& amount = handOver_.cancelledSubtotalAdjust;
  if (std::toupper(command.raw[2]) == 'A') {
    t.Format(lit::kCancelSubtotalSurcharge, FormatMoney(-amount, kMoneyGrouped, 20).c_str());
  } else {
    t.Format(lit::kCancelSubtotalDiscount, FormatMoney(amount, kMoneySigned, 20).c_str());
  }
  return true;
}

// ---- Extended closing: totalling (106) ----------------------------------------------------------

int32_t CEcfEmulator::CheckTotalling(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 2) return kErrLength;
  if (state.Get(ecf::kSubtotalPhase) == 0) return kErrNoSubtotalPhase;
  return kAccepted;
}

bool CEcfEmulator::ApplyTotalling(CEcfState& state, MfdCommand&) {
  CompleteExtendedClosing(state);
  return true;
}

bool CEcfEmulator::RenderTotalling(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  TotalLine(t, state.NetSubtotal());
  return true;
}

// ---- Payment (72, 90 -> 178) --------------------------------------------------------------------

int32_t CEcfEmulator::CheckPaymentCommand(CEcfState& state, MfdCommand& command) {
  const bool withInstalments = command.opcode() == kOpPayment90;
  const size_t textAt = withInstalments ? 20 : 18;
  if (command.length < textAt || command.length > textAt + section::kPaymentTextMax) return kErrLength;
  if (!AreDigits(command, 2, textAt - 2)) return kErrNotDigits;
  const unsigned method = Number(command, 2, 2);
  if (method == 0) return kErrMethodZero;
  if (!IsPrintable(command, textAt, command.length - textAt)) return kErrNotPrintable;

  // An instalment count of 0 is one payment; the printer takes at most 24.
  int instalments = withInstalments ? static_cast<int>(Number(command, 18, 2)) : 1;
  instalments = std::clamp(instalments, 1, kMaxInstalments);
  MfdCommand r;
  r.Clear();
  r.raw[1] = section::kOpcodePayment;
  r.length = section::kPaymentLength;
  r.startTime = command.startTime;
  r.endTime = command.endTime;
  r.raw[closing::kPaymentMethod] = static_cast<uint8_t>(method - 1);
  SetMoneyAt(r, closing::kPaymentAmount, Digits(command, 4, 14) * kTwoDecimals);
  r.raw[closing::kPaymentInstalments] = static_cast<uint8_t>(instalments);
  std::memcpy(r.raw.data() + closing::kPaymentText, command.raw.data() + textAt, command.length - textAt);
  command = r;
  return CheckAgain(state, command);
}

int32_t CEcfEmulator::CheckPayment(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  const Money96 amount = MoneyAt(command, closing::kPaymentAmount);
  if (amount > kTotalizerLimit) return kErrPaymentLimit;
  if (state.Get(ecf::kCouponTotalling) == 0) return kErrNotTotalled;
  const size_t method = command.raw[closing::kPaymentMethod];
  if (method >= ecf::kPaymentMethodCount) return kErrMethodIndex;
  if (state.Cell(ecf::kCellDocPaymentSum) >= state.Cell(ecf::kCellDocAmountDue)) return kErrAlreadyPaid;
  if (!IsProgrammed(state, method)) return kErrMethodNotProgrammed;
  if (amount.IsZero()) return kErrZeroPayment;
  if (HoldsWithdrawal(state) && !(amount == state.Cell(ecf::kCellDocAmountDue))) return kErrWithdrawalAmount;
  return kAccepted;
}

bool CEcfEmulator::ApplyPayment(CEcfState& state, MfdCommand& command) {
  const uint32_t coo = state.Get(ecf::kCoo);
  const uint8_t method = command.raw[closing::kPaymentMethod];
  if (method >= ecf::kPaymentMethodCount) return false;
  const Money96 amount = MoneyAt(command, closing::kPaymentAmount);
  // A record written before the printer counted instalments from 1 still stands for one payment.
  const uint8_t instalments = std::max<uint8_t>(command.raw[closing::kPaymentInstalments], 1);
  RecordLastItem(state, coo, amount);
  if (HoldsWithdrawal(state)) return true;

  state.AddToCell(ecf::kCellPaymentFirst + method, amount);
  state.AddToCell(ecf::kCellDocPaymentFirst + method, amount);
  state.AddToCell(ecf::kCellDocPaymentSum, amount);
  state.AddToCell(ecf::kCellPaymentSum, amount);
  ++handOver_.paymentCount;
  const Money96 due = state.Cell(ecf::kCellDocAmountDue);
  if (state.Cell(ecf::kCellDocPaymentSum) >= due) {
    const Money96 change = state.Cell(ecf::kCellDocPaymentSum) - due;
    state.AddToCell(ecf::kCellChange, change);
    state.SetCell(ecf::kCellDocChange, change);
  }
  state.AppendLink({instalments, method, coo, amount, due, instalments});
  if (state.Get(ecf::kPaymentMethodTef, method) != 0) {
    for (uint8_t i = 0; i < instalments; ++i) state.Advance(ecf::kCne);
  }
  return true;
}

bool CEcfEmulator::RenderPayment(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const uint8_t method = command.raw[closing::kPaymentMethod];
  const std::string name(state.Text(ecf::kPaymentMethodName, method));
  t.Format(lit::kPaymentLine, name.c_str(),
           FormatMoney(MoneyAt(command, closing::kPaymentAmount), kMoneyGrouped, 16).c_str());
  const std::string_view text = ZText(command, closing::kPaymentText, section::kPaymentTextMax);
  if (!text.empty()) {
    t.Write(text);
    t.Write("\n");
  }
  const int instalments = command.raw[closing::kPaymentInstalments];
  if (instalments > 1) t.Format(lit::kInstalments, instalments);
  return true;
}

bool CEcfEmulator::ReRecordPayment(CEcfState&, MfdCommand& command) {
  if (recorder_ == nullptr) return true;
  const std::string_view text = ZText(command, closing::kPaymentText, section::kPaymentTextMax);
  return recorder_->Payment(command.raw[closing::kPaymentMethod],
                            MoneyAt(command, closing::kPaymentAmount).Low64(),
                            command.raw[closing::kPaymentInstalments],
                            text.empty() ? std::nullopt : std::optional<std::string>(text), recorded_);
}

// ---- End of coupon (34) -------------------------------------------------------------------------

int32_t CEcfEmulator::CheckEndCoupon(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  const bool couponOpen = state.Get(ecf::kCouponOpen) != 0;
  const bool receiptOpen = state.Get(ecf::kCnfOpen) != 0;
  if (couponOpen && state.Get(ecf::kItemCount) == 0) return kErrNoItem;
  if (receiptOpen && state.Get(ecf::kCnfItemCount) == 0) return kErrReceiptWithoutItems;
  if (!couponOpen && !receiptOpen) return kErrNoCouponOpen;
  if (state.Get(ecf::kSubtotalPhase) != 0) return kErrNotTotalled;
  if (command.length > kEndMaxLength) return kErrLength;
  const std::string_view message = ClosingMessage(command);
  if (!message.empty()) {
    if (const int32_t e = CheckFreeText(reinterpret_cast<const uint8_t*>(message.data()), message.size()); e != 0) {
      return e;
    }
  }
  return kAccepted;
}

bool CEcfEmulator::ApplyEndCoupon(CEcfState& state, MfdCommand& command) {
  if (state.Get(ecf::kCouponOpen) != 0) state.Set(ecf::kCouponJustClosed, uint8_t{1});
  state.Set(ecf::kCouponOpen, uint8_t{0});
  state.Set(ecf::kCnfOpen, uint8_t{0});
  state.Set(ecf::kCouponTotalling, uint8_t{0});
  const uint32_t coo = state.Get(ecf::kCoo);
  const Money96 due = state.Cell(ecf::kCellDocAmountDue);
  const Money96 paid = state.Cell(ecf::kCellDocPaymentSum);
  handOver_.shortfallToMethod0 = Money96();
  if (paid < due && !HoldsWithdrawal(state)) {
    // What the payments left open is taken as paid in the first method.
    const Money96 shortfall = due - paid;
    state.AddToCell(ecf::kCellPaymentFirst, shortfall);
    state.AddToCell(ecf::kCellDocPaymentFirst, shortfall);
    state.AddToCell(ecf::kCellPaymentSum, shortfall);
    state.AddToCell(ecf::kCellDocPaymentSum, shortfall);
    state.AppendLink({1, 0, coo, shortfall, due, 1});
    handOver_.shortfallToMethod0 = shortfall;
  }
  BookDocumentTime(state, command);
  RecordLastItem(state, coo, handOver_.shortfallToMethod0);
  return true;
}

bool CEcfEmulator::RenderEndCoupon(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const std::string cur = t.Currency();
  const bool severalPayments = handOver_.paymentCount > 1;
  const Money96 paid = state.Cell(ecf::kCellDocPaymentSum);
  if (!handOver_.shortfallToMethod0.IsZero()) {
    const std::string name(state.Text(ecf::kPaymentMethodName, 0));
    t.Format(lit::kPaymentLine, name.c_str(), FormatMoney(handOver_.shortfallToMethod0, kMoneyGrouped, 16).c_str());
    if (severalPayments) t.Format(lit::kPaymentSum, FormatMoney(paid, kMoneyGrouped, 43).c_str());
  } else {
    if (severalPayments) t.Format(lit::kPaymentSum, FormatMoney(paid, kMoneyGrouped, 43).c_str());
    const Money96 change = state.Cell(ecf::kCellDocChange);
    if (paid >= state.Cell(ecf::kCellDocAmountDue) && !change.IsZero()) {
      t.Format(lit::kChangeLine, cur[0], cur[1], FormatMoney(change, kMoneyGrouped, 37).c_str());
    }
  }
  if (state.Get(ecf::kVariant) == ecf::kVariantTicket && state.Get(ecf::kItemCount) != 0) {
    t.Separator();
    t.Write(lit::kTicketKeep);
  }
  const std::string_view message = ClosingMessage(command);
  if (!message.empty()) {
    t.Separator();
    t.Write(lit::kMessageOpen);
    t.Write(message);
    t.Write(lit::kMessageClose);
  }
  t.Footer(command);
  return true;
}

// ---- Coupon cancellation (14) -------------------------------------------------------------------

int32_t CEcfEmulator::CheckCancelCoupon(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length > kCancelMaxLength) return kErrLength;
  if (state.Get(ecf::kCouponOpen) != 0) return kAccepted;
  // The last coupon, or the document after the credit/debit receipts issued for it.
  const uint32_t coo = state.Get(ecf::kCoo);
  const uint32_t last = state.Get(ecf::kLastCouponCoo);
  if (coo != last && coo != last + state.Get(ecf::kCcdOfCoupon)) return kErrNotLastDocument;
  if (state.NetSubtotal().IsZero()) return kErrZeroDocument;
  return kAccepted;
}

bool CEcfEmulator::ApplyCancelCoupon(CEcfState& state, MfdCommand& command) {
  if (state.Get(ecf::kSubtotalPhase) != 0) CompleteExtendedClosing(state);
  const bool open = state.Get(ecf::kCouponOpen) != 0;
  handOver_.cancelledTotal = state.NetSubtotal();
  handOver_.cancelledIcmsDiscount = DocFiscal(state, ecf::kCellDiscountIcms);
  handOver_.cancelledIssDiscount = DocFiscal(state, ecf::kCellDiscountIss);
  handOver_.cancelledWhileOpen = open;

  // The coupon's partials, discounts and surcharges leave the day (its gross sale stays); what it
  // sold goes to the cancellations by kind, with its discounts.
  for (int i = 0; i <= ecf::kCellSurchargeIss; ++i) state.AddToCell(i, -DocFiscal(state, i));
  for (int i = 0; i < kPartialCount; ++i) {
    const Money96 partial = DocFiscal(state, i);
    if (!partial.IsZero()) AddFiscal(state, CancelCell(state, i), partial);
  }
  state.AddToCell(ecf::kCellCancelIcms, handOver_.cancelledIcmsDiscount);
  state.AddToCell(ecf::kCellCancelIss, handOver_.cancelledIssDiscount);
  for (int i = 0; i < ecf::kCellFiscalCount; ++i) state.Set(ecf::kDocFiscal, static_cast<size_t>(i), Money96());

  // Its payments and change leave the day.
  for (int m = 0; m < static_cast<int>(ecf::kPaymentMethodCount); ++m) {
    state.AddToCell(ecf::kCellPaymentFirst + m, -state.Cell(ecf::kCellDocPaymentFirst + m));
  }
  state.AddToCell(ecf::kCellPaymentSum, -state.Cell(ecf::kCellDocPaymentSum));
  state.AddToCell(ecf::kCellChange, -state.Cell(ecf::kCellDocChange));
  for (int i = ecf::kCellDocPaymentFirst; i <= ecf::kCellDocAmountDue; ++i) state.SetCell(i, Money96());

  // Its links stay in the ring but no receipt can follow them any more.
  const uint32_t couponCoo = state.Get(ecf::kLastCouponCoo);
  for (size_t index : state.LinkOrder()) {
    PaymentLink link = state.Link(index);
    if (link.coo != couponCoo) continue;
    link.toIssue = 0;
    link.coo = 0;
    state.SetLink(index, link);
  }

  state.Advance(ecf::kCfc);
  if (open) {
    state.Set(ecf::kCouponOpen, uint8_t{0});
    state.Set(ecf::kCouponTotalling, uint8_t{0});
  } else {
    AdvanceCoo(state);
  }
  BookDocumentTime(state, command);
  state.Set(ecf::kCouponJustClosed, uint8_t{0});
  return true;
}

bool CEcfEmulator::RenderCancelCoupon(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  if (handOver_.cancelledWhileOpen) {
    t.Write(ctl::kBoldOn);
    t.CenterLine(lit::kCouponCancelledTitle, '-', kLineWidth);
    t.Write(ctl::kBoldOff);
    t.Footer(command);
    return true;
  }
  // A document of its own, with the consumer data the cancellation carries.
  constexpr size_t kIdAt = 2, kIdSize = 29, kNameSize = 30, kAddressSize = 80;
  const std::string id = Cleaned(command, kIdAt, kIdSize);
  const std::string name = Cleaned(command, kIdAt + kIdSize, kNameSize);
  const std::string address = Cleaned(command, kIdAt + kIdSize + kNameSize, kAddressSize);
  HeaderConsumer consumer;
  consumer.given = command.length > kIdAt && command.raw[kIdAt] != 0;
  consumer.id = id;
  consumer.nameGiven = command.length > kIdAt + kIdSize;
  consumer.name = name;
  consumer.addressGiven = command.length > kIdAt + kIdSize + kNameSize;
  consumer.address = address;
  HeaderCounters counters;
  counters.ccf = static_cast<long>(state.Get(ecf::kCcf));
  t.Header(command, lit::kCouponTitle, state.Get(ecf::kCoo), counters, consumer);
  t.Write(ctl::kTitle);
  t.CenterWide(lit::kCancellationTitle, ' ', kLineWidth);
  t.Write(ctl::kReset);
  const std::string cur = t.Currency();
  t.Format(lit::kCancelledCfc, static_cast<int>(state.Get(ecf::kCfc)));
  t.Format(lit::kCancelledCoo, static_cast<unsigned long>(state.Get(ecf::kLastCouponCoo)));
  t.Format(lit::kOperationTotal, cur[0], cur[1], FormatMoney(handOver_.cancelledTotal, kMoneyPlain, 21).c_str());
  t.Format(lit::kCancelledCcds, static_cast<int>(state.Get(ecf::kCcdOfCoupon) / 2));
  if (!handOver_.cancelledIcmsDiscount.IsZero()) {
    t.Format(lit::kCancelledIcmsDiscounts, cur[0], cur[1],
             FormatMoney(handOver_.cancelledIcmsDiscount, kMoneyPlain, 18).c_str());
  }
  if (!handOver_.cancelledIssDiscount.IsZero()) {
    t.Format(lit::kCancelledIssDiscounts, cur[0], cur[1],
             FormatMoney(handOver_.cancelledIssDiscount, kMoneyPlain, 18).c_str());
  }
  t.Footer(command);
  return true;
}

// ---- What the closings share (closing_shared.h) ----------------------------------------------------

int32_t ReadClosingForm(const MfdCommand& command, int32_t wrongLetter, ClosingForm& f) {
  constexpr Money96 kTwoDecimals = Money96(100);
  f = ClosingForm{};
  switch (command.length) {
    case 7: {  // 'A' or 'D', a percentage
      const uint8_t kind = command.raw[2];
      if (kind != 'A' && kind != 'D') return wrongLetter;
      if (!fields::AreDigits(command, 3, 4)) return kErrNotDigits;
      (kind == 'A' ? f.surchargePercent : f.discountPercent) = fields::Digits(command, 3, 4);
      return 0;
    }
    case 11:  // both percentages
      if (!fields::AreDigits(command, 3, 8)) return kErrNotDigits;
      f.surchargePercent = fields::Digits(command, 3, 4);
      f.discountPercent = fields::Digits(command, 7, 4);
      return 0;
    case 17: {  // 'a' or 'd', a value
      const uint8_t kind = command.raw[2];
      if (kind != 'a' && kind != 'd') return wrongLetter;
      if (!fields::AreDigits(command, 3, 14)) return kErrNotDigits;
      (kind == 'a' ? f.surcharge : f.discount) = fields::Digits(command, 3, 14) * kTwoDecimals;
      return 0;
    }
    case 31:  // both values
      if (!fields::AreDigits(command, 3, 28)) return kErrNotDigits;
      f.surcharge = fields::Digits(command, 3, 14) * kTwoDecimals;
      f.discount = fields::Digits(command, 17, 14) * kTwoDecimals;
      return 0;
    default:
      return kErrLength;
  }
}

void SurchargeLine(DocumentText& t, const Money96& percent, const Money96& amount) {
  if (!percent.IsZero()) {
    t.Format(lit::kSubtotalSurchargeByPercent, FormatMoney(percent, kMoneyRate, 6).c_str(),
             FormatMoney(amount, kMoneySigned, 20).c_str());
  } else {
    t.Format(lit::kSubtotalSurchargeByValue, FormatMoney(amount, kMoneyGrouped, 18).c_str());
  }
  t.Write("G\n");
}

void DiscountLine(DocumentText& t, const Money96& percent, const Money96& amount) {
  if (!percent.IsZero()) {
    t.Format(lit::kSubtotalDiscountByPercent, FormatMoney(percent, kMoneyRate, 6).c_str(),
             FormatMoney(-amount, kMoneyGrouped, 20).c_str());
  } else {
    t.Format(lit::kSubtotalDiscountByValue, FormatMoney(-amount, kMoneyGrouped, 18).c_str());
  }
}

void SubtotalLine(DocumentText& t, const Money96& net) {
  const std::string cur = t.Currency();
  t.Format(lit::kSubtotalLine, cur[0], cur[1], FormatMoney(net, kMoneyGrouped, 18).c_str());
}

void TotalLine(DocumentText& t, const Money96& net) {
  const std::string cur = t.Currency();
  t.Write(ctl::kBoldOn);
  t.Format(lit::kTotalLine, cur[0], cur[1], FormatMoney(net, kMoneyGrouped, 18).c_str());
  t.Write(ctl::kBoldOff);
  t.Write("\n");
}

}  // namespace tv
