// The sale coupon and the passenger ticket, first half: opening, items and their corrections, and
// the additional coupon. Check steps answer the printer's error codes in the order the printer
// tests them; apply steps change the state as the printer did; render steps print the document.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>
#include <string_view>

#include "common/civil_time.h"
#include "emulator/commands/coupon.h"
#include "emulator/coupon_literals.h"
#include "emulator/command_fields.h"
#include "emulator/document_text.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/item_adjust.h"
#include "emulator/printer_errors.h"
#include "emulator/text_format.h"
#include "mfd/mfd_command.h"
#include "mfd/section_encoder.h"
#include "mfd/section_format.h"

namespace tv {
namespace {

using namespace fields;
using namespace coupon;

constexpr uint8_t kOpCancelItem = 31;
constexpr uint16_t kItemMaxNumber = 999;

// ---- Reading parameters -------------------------------------------------------------------------

// The tax cell of a two-character tax code, or -1 (error 14): "01" to "16" a programmed rate,
// F, I, N (first character) the ICMS cells 16 to 18, SF, SI, SN the ISSQN cells 19 to 21.
int TaxCell(const CEcfState& s, uint8_t a, uint8_t b) {
  if (a >= '0' && a <= '9' && b >= '0' && b <= '9') {
    const int n = (a - '0') * 10 + (b - '0');
    if (n < 1 || n > static_cast<int>(ecf::kMaxRates)) return -1;
    if (s.Get(ecf::kRateValue, static_cast<size_t>(n - 1)) == 0) return -1;
    return n - 1;
  }
  switch (a) {
    case 'F': return ecf::kCellIcmsSubstitution;
    case 'I': return ecf::kCellIcmsExempt;
    case 'N': return ecf::kCellIcmsNonIncidence;
    case 'S':
      if (b == 'F') return ecf::kCellIssSubstitution;
      if (b == 'I') return ecf::kCellIssExempt;
      if (b == 'N') return ecf::kCellIssNonIncidence;
      return -1;
    default: return -1;
  }
}

// The item's entry in the ring for the item number in the command, or none (error 114).
std::optional<size_t> ItemSlotOf(const CEcfState& s, unsigned number) {
  return s.ItemSlot(number, s.Get(ecf::kItemCount));
}

// The opening shared by the coupon (0) and the ticket (37).
void OpenCoupon(CEcfState& s, const MfdCommand& c, HandOver& handOver) {
  s.Advance(ecf::kCcf);
  s.Set(ecf::kCouponOpen, uint8_t{1});
  s.Set(ecf::kDayHasMovement, uint8_t{1});
  if (s.Get(ecf::kMovementDate) == 0) {
    CivilTime day = CivilFromMfdTime(c.startTime);
    day.hour = day.minute = day.second = 0;
    s.Set(ecf::kMovementDate, MfdTimeFromCivil(day));
  }
  // From docSubtotal to the end of the item ring, then the receipt's shares.
  std::memset(s.MutableBytes().data() + ecf::kDocSubtotal.offset, 0, ecf::kItems.end() - ecf::kDocSubtotal.offset);
  auto nonFiscal = s.MutableBlock({ecf::kDocNonFiscal.offset, ecf::kDocNonFiscal.count * Money96::kBytes});
  std::fill(nonFiscal.begin(), nonFiscal.end(), uint8_t{0});
  const bool ticketHeld = handOver.ticketHeld;
  const MfdCommand ticket = handOver.heldTicket;
  handOver = HandOver{};
  handOver.heldTicket = ticket;
  handOver.ticketHeld = ticketHeld;
  // The document's payment cells (85 to 107) start again, as a receipt's opening starts them: the
  // payments, change and amount due of the last document are not this coupon's.
  for (int i = ecf::kCellDocPaymentFirst; i <= ecf::kCellDocAmountDue; ++i) s.SetCell(i, Money96());
  s.Set(ecf::kLastCouponCoo, s.Get(ecf::kCoo));
  // The credit/debit receipts reversed for this coupon are counted from its opening: an earlier
  // document's would move the COO its cancellation expects.
  s.Set(ecf::kCcdOfCoupon, uint16_t{0});
  s.Set(ecf::kDocOpenTime, c.startTime);
  s.Set(ecf::kSubtotalPhase, uint8_t{0});
  s.Set(ecf::kSubtotalDiscount, Money96());
  s.Set(ecf::kSubtotalSurcharge, 0, Money96());
  s.Set(ecf::kSubtotalSurcharge, 1, Money96());
}

// The tax label of an item line: the fixed cells by name, a rate as T or S and its percentage.
std::string TaxLabel(const CEcfState& s, int cell) {
  if (cell >= ecf::kCellIcmsSubstitution && cell <= ecf::kCellIssNonIncidence) {
    return lit::kFixedCellLabel[cell - ecf::kCellIcmsSubstitution];
  }
  const uint16_t rate = s.Get(ecf::kRateValue, static_cast<size_t>(cell));
  return std::string(s.IsIssCell(cell) ? "S" : "T") + FormatMoney(Money96::FromU16(rate), kMoneyRate, 6) + "   ";
}

// The consumer block of a header from fixed fields of the command: the identification counts as
// given when the command reaches it and its first byte is not zero.
struct ConsumerFields {
  std::string id, name, address;
  HeaderConsumer view;
};

void FillConsumer(const MfdCommand& c, size_t idAt, size_t idSize, size_t nameSize, size_t addressSize,
                  ConsumerFields& out) {
  const size_t nameAt = idAt + idSize;
  const size_t addressAt = nameAt + nameSize;
  out.view.given = c.length > idAt && c.raw[idAt] != 0;
  if (!out.view.given) return;
  out.id = Cleaned(c, idAt, idSize);
  out.name = Cleaned(c, nameAt, nameSize);
  out.address = Cleaned(c, addressAt, addressSize);
  out.view.id = out.id;
  out.view.nameGiven = c.length > nameAt;
  out.view.name = out.name;
  out.view.addressGiven = c.length > addressAt;
  out.view.address = out.address;
}


}  // namespace

// ---- Common -------------------------------------------------------------------------------------

void CEcfEmulator::AdvanceCoo(CEcfState& state) {
  state.Advance(ecf::kCoo);
  state.Set(ecf::kCouponJustClosed, uint8_t{0});
}

int32_t CEcfEmulator::CheckAgain(CEcfState& state, MfdCommand& command) {
  const CommandEntry* entry = table_->Find(command);
  return entry == nullptr ? kRefusedNoCheck : (this->*entry->check)(state, command);
}

bool CEcfEmulator::ReRecordAsReceived(CEcfState&, MfdCommand& command) {
  if (recorder_ == nullptr) return true;
  const size_t size = command.length > 1 ? command.length - 1u : 1u;
  auto when = [](uint32_t t) { return t != 0 ? std::optional<uint32_t>(t) : std::nullopt; };
  return recorder_->Command(command.raw.data() + 1, size, when(command.startTime), when(command.endTime), recorded_);
}

bool CEcfEmulator::ReRecordByDefault(CEcfState& state, MfdCommand& command) {
  return ReRecordAsReceived(state, command);
}

// ---- Open coupon (0) ----------------------------------------------------------------------------

int32_t CEcfEmulator::CheckOpenCoupon(CEcfState& state, MfdCommand& command) {
  if (state.Get(ecf::kVariant) == ecf::kVariantTicket) return kErrTicketPrinter;
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (state.Get(ecf::kCouponOpen) != 0) return kErrCouponOpen;
  if (command.length > kOpenMaxLength) return kErrLength;
  if (command.length <= 2 || command.raw[2] == 0) {
    command.length = 2;  // no consumer data
    return kAccepted;
  }
  if (!IsPrintable(command, 2, command.length - 2u)) return kErrNotPrintable;
  return kAccepted;
}

bool CEcfEmulator::ApplyOpenCoupon(CEcfState& state, MfdCommand& command) {
  AdvanceCoo(state);
  OpenCoupon(state, command, handOver_);
  return true;
}

bool CEcfEmulator::RenderOpenCoupon(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  ConsumerFields consumer;
  FillConsumer(command, kConsumerId, kConsumerIdSize, kConsumerNameSize, kConsumerAddressSize, consumer);
  HeaderCounters counters;
  counters.ccf = static_cast<long>(state.Get(ecf::kCcf));
  t.Header(command, lit::kCouponTitle, state.Get(ecf::kCoo), counters, consumer.view);
  const std::string cur = t.Currency();
  t.Format(lit::kItemColumns, cur[0], cur[1], cur[0], cur[1]);
  t.Separator();
  return true;
}

// ---- Passenger ticket (37) ----------------------------------------------------------------------

int32_t CEcfEmulator::CheckTicket(CEcfState& state, MfdCommand& command) {
  if (state.Get(ecf::kVariant) != ecf::kVariantTicket) return kErrNotTicketPrinter;
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length < kTicketMinLength) return kErrLength;
  if (!IsPrintable(command, kTicketOrigin, 240)) return kErrNotPrintable;
  if (!AreDigits(command, kTicketBoarding, 12)) return kErrNotDigits;
  if (!IsPrintable(command, kTicketSeat, 5)) return kErrNotPrintable;
  const bool hasUf = command.length >= kTicketUf + 2;
  if (hasUf && !IsPrintable(command, kTicketUf, 2)) return kErrDestinationUf;
  // An absent modality counts as '0' (intermunicipal by road).
  const uint8_t modality = command.length > kTicketModality ? command.raw[kTicketModality] : '0';
  if (modality < '0' || modality > '8') return kErrModality;
  const auto userUf = state.Text(ecf::kUserUf);
  if (hasUf) {
    const bool sameUf = std::memcmp(command.raw.data() + kTicketUf, userUf.data(), 2) == 0;
    if (sameUf && modality >= '3' && modality <= '5') return kErrUfModality;
    if (!sameUf && modality <= '2') return kErrUfModality;
  } else if (modality > '2') {
    return kErrUfModality;
  }
  CivilTime boarding;
  boarding.day = static_cast<int>(Number(command, kTicketBoarding, 2));
  boarding.month = static_cast<int>(Number(command, kTicketBoarding + 2, 2));
  boarding.year = 2000 + static_cast<int>(Number(command, kTicketBoarding + 4, 2));
  boarding.hour = static_cast<int>(Number(command, kTicketBoarding + 6, 2));
  boarding.minute = static_cast<int>(Number(command, kTicketBoarding + 8, 2));
  boarding.second = static_cast<int>(Number(command, kTicketBoarding + 10, 2));
  if (MfdTimeFromCivil(boarding) < state.Get(ecf::kClockFloor)) return kErrBadDate;
  return kAccepted;
}

bool CEcfEmulator::ApplyTicket(CEcfState& state, MfdCommand& command) {
  AdvanceCoo(state);
  OpenCoupon(state, command, handOver_);
  handOver_.heldTicket = command;
  handOver_.ticketHeld = true;
  return true;
}

bool CEcfEmulator::RenderTicket(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  ConsumerFields consumer;
  FillConsumer(command, kTicketPassenger, kConsumerIdSize, kConsumerNameSize, kConsumerAddressSize, consumer);
  HeaderCounters counters;
  counters.ccf = static_cast<long>(state.Get(ecf::kCcf));
  t.Header(command, lit::kCouponTitle, state.Get(ecf::kCoo), counters, consumer.view);
  t.CenterWide(lit::kTicketTitle, ' ', kLineWidth);
  const uint8_t modality = command.length > kTicketModality ? command.raw[kTicketModality] : '0';
  t.CenterLine(lit::kTicketModality[modality >= '0' && modality <= '8' ? modality - '0' : 0], ' ', kLineWidth);
  const std::string_view userUf = state.Text(ecf::kUserUf);
  const std::string userUfText(userUf);
  t.Format(lit::kTicketRoute, At(command, kTicketRoute));
  t.Format(lit::kTicketOrigin, At(command, kTicketOrigin), userUfText.c_str());
  const bool otherUf = command.length >= kTicketUf + 2 && command.raw[kTicketUf] != 0 &&
                       std::memcmp(command.raw.data() + kTicketUf, userUf.data(), 2) != 0;
  const std::string destinationUf = otherUf ? std::string(At(command, kTicketUf), 2) : userUfText;
  t.Format(lit::kTicketDestination, At(command, kTicketDestination), destinationUf.c_str());
  t.Format(lit::kTicketAgency, At(command, kTicketAgency));
  const char* b = At(command, kTicketBoarding);
  t.Format(lit::kTicketBoarding, b, b + 2, b + 4);
  t.Write(ctl::kWideOn);
  t.Format("%.2s:%.2s:%.2s", b + 6, b + 8, b + 10);
  t.Write(ctl::kWideOff);
  t.Write("\n");
  t.Write(lit::kTicketSeat);
  t.Write(ctl::kWideOn);
  t.Format("%.2s", At(command, kTicketSeat));
  t.Write(ctl::kWideOff);
  t.Format(lit::kTicketPlatform, At(command, kTicketPlatform));
  return true;
}

// ---- Items (9, 56, 63 -> 176) -------------------------------------------------------------------

namespace {

// The fields of a sale as the internal item record carries them.
struct Sale {
  std::string_view code;
  std::string_view text;
  int cell = 0;
  Money96 price;
  Money96 quantity;
  uint8_t unit[2] = {0, 0};
  Money96 surcharge;
  Money96 discount;
};

void WriteItemRecord(MfdCommand& c, const Sale& sale) {
  MfdCommand r;
  r.Clear();
  r.startTime = c.startTime;
  r.endTime = c.endTime;
  r.raw[1] = section::kOpcodeItemSale;
  r.length = section::kItemSaleLength;
  std::memcpy(r.raw.data() + section::kItemCode, sale.code.data(), std::min<size_t>(sale.code.size(), 48));
  std::memcpy(r.raw.data() + section::kItemText, sale.text.data(), std::min<size_t>(sale.text.size(), 200));
  r.raw[section::kItemTaxCode] = static_cast<uint8_t>(sale.cell);
  SetMoneyAt(r, section::kItemUnitPrice, sale.price);
  SetMoneyAt(r, section::kItemQuantity, sale.quantity);
  r.raw[section::kItemUnit] = sale.unit[0];
  r.raw[section::kItemUnit + 1] = sale.unit[1];
  SetMoneyAt(r, section::kItemSurcharge, sale.surcharge);
  SetMoneyAt(r, section::kItemDiscount, sale.discount);
  c = r;
}

constexpr Money96 kTwoDecimals = Money96(100);
constexpr Money96 kThreeDecimals = Money96(10);
constexpr Money96 kUnits = Money96(10000);

}  // namespace

int32_t CEcfEmulator::CheckSellItem(CEcfState& state, MfdCommand& command) {
  const uint16_t len = command.length;
  if (len != 62 && len != 65 && len != 66 && len != 69) return kErrLength;
  if (!IsPrintable(command, 2, 42)) return kErrNotPrintable;
  const int cell = TaxCell(state, command.raw[44], command.raw[45]);
  if (cell < 0) return kErrTaxCode;
  const bool threeDecimalQuantity = len == 65 || len == 69;
  const size_t quantityDigits = threeDecimalQuantity ? 7 : 4;
  const size_t priceAt = 46 + quantityDigits;
  const size_t thirdAt = priceAt + 8;
  const size_t thirdDigits = (len == 66 || len == 69) ? 8 : 4;
  if (!AreDigits(command, 46, quantityDigits + 8 + thirdDigits)) return len == 69 ? kErrBadParameter : kErrNotDigits;

  Sale sale;
  sale.code = std::string_view(At(command, 2), 13);
  sale.text = std::string_view(At(command, 15), 29);
  sale.cell = cell;
  sale.quantity = Digits(command, 46, quantityDigits) * (threeDecimalQuantity ? kThreeDecimals : kUnits);
  sale.price = Digits(command, priceAt, 8) * (command.opcode() == 56 ? kThreeDecimals : kTwoDecimals);
  if (thirdDigits == 4) {
    sale.discount = ScaledProduct(ScaledProduct(sale.quantity, sale.price), Digits(command, thirdAt, 4));
  } else {
    sale.discount = Digits(command, thirdAt, 8) * kTwoDecimals;
  }
  // The record keeps the texts; copy them out before the command is rebuilt.
  const std::string code(sale.code), text(sale.text);
  sale.code = code;
  sale.text = text;
  WriteItemRecord(command, sale);
  return CheckAgain(state, command);
}

int32_t CEcfEmulator::CheckSellDetailedItem(CEcfState& state, MfdCommand& command) {
  constexpr size_t kCodeAt = 64;
  if (command.length < kCodeAt + 2) return kErrLength;
  const std::string_view code = ZText(command, kCodeAt, command.length - kCodeAt);
  if (code.size() > 48) return kErrTextTooLong;
  const size_t textAt = kCodeAt + code.size() + 1;
  const std::string_view text = textAt < command.length ? ZText(command, textAt, command.length - textAt) : "";
  if (text.size() > 200) return kErrTextTooLong;
  if (!IsPrintable(command, kCodeAt, code.size()) || !IsPrintable(command, textAt, text.size())) return kErrNotPrintable;
  const int cell = TaxCell(state, command.raw[2], command.raw[3]);
  if (cell < 0) return kErrTaxCode;
  if (!AreDigits(command, 4, 36)) return kErrNotDigits;

  Sale sale;
  sale.cell = cell;
  sale.price = Digits(command, 4, 9) * kThreeDecimals;
  sale.quantity = Digits(command, 13, 7) * kThreeDecimals;
  sale.discount = Digits(command, 20, 10) * kTwoDecimals;
  sale.surcharge = Digits(command, 30, 10) * kTwoDecimals;
  for (int i = 0; i < 2; ++i) {
    const uint8_t u = command.raw[62 + static_cast<size_t>(i)];
    sale.unit[i] = u < 32 ? ' ' : u;  // control characters of the unit become spaces
  }
  const std::string codeCopy(code), textCopy(text);
  sale.code = codeCopy;
  sale.text = textCopy;
  WriteItemRecord(command, sale);
  return CheckAgain(state, command);
}

int32_t CEcfEmulator::CheckItem(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (state.Get(ecf::kSubtotalPhase) != 0) return kErrSubtotalPhase;
  const uint16_t itemCount = state.Get(ecf::kItemCount);
  if (itemCount >= kItemMaxNumber) return kErrItemLimit;
  const int cell = command.raw[section::kItemTaxCode];
  if (cell > ecf::kCellIssNonIncidence) return kErrTaxCode;
  const std::string_view code = ZText(command, section::kItemCode, 48);
  const std::string_view text = ZText(command, section::kItemText, 200);
  if (state.Get(ecf::kVariant) == ecf::kVariantTicket) {
    if (itemCount == 0) {
      std::string head(text.substr(0, std::min<size_t>(text.size(), 6)));
      std::transform(head.begin(), head.end(), head.begin(), [](char ch) { return static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); });
      if (head != lit::kTicketFare) return kErrFirstNotFare;
    } else {
      // A ticket holds at most two tax cells: walking the cells in index order up to the item's
      // own, two that already hold a partial refuse it.
      int before = 0;
      for (int i = 0; i < cell; ++i) {
        if (!state.Get(ecf::kDocFiscal, static_cast<size_t>(i)).IsZero()) ++before;
      }
      if (before >= 2) return kErrTicketCells;
    }
  }
  if (!state.IsIssCell(cell) && !code.empty() && code.find_first_not_of(' ') == std::string_view::npos) {
    return kErrBlankCode;
  }
  if (std::none_of(text.begin(), text.end(), [](char ch) { return static_cast<uint8_t>(ch) >= 'A'; })) {
    return kErrNoLetter;
  }
  const Money96 value = ScaledProduct(MoneyAt(command, section::kItemQuantity), MoneyAt(command, section::kItemUnitPrice));
  if (value.IsZero()) return kErrZeroItemValue;
  const Money96 surcharge = MoneyAt(command, section::kItemSurcharge);
  const Money96 discount = MoneyAt(command, section::kItemDiscount);
  if (surcharge >= value) return kErrSurchargeTooLarge;
  if (!discount.IsZero() && state.IsIssCell(cell) && state.Get(ecf::kIssDiscountForbidden) != 0) return kErrIssDiscount;
  if (discount >= value) return kErrDiscountTooLarge;
  uint8_t* unit = command.raw.data() + section::kItemUnit;
  if ((unit[0] == ' ' || unit[0] == 0) && (unit[1] == ' ' || unit[1] == 0)) unit[0] = unit[1] = 0;
  return kAccepted;
}

bool CEcfEmulator::ApplyItem(CEcfState& state, MfdCommand& command) {
  // An extra description announced before the item replaces its own, in the command too, so that
  // the document and the database both see it.
  const std::string_view pending = state.Text(ecf::kPendingItemText);
  if (pending[0] != 0) {
    const size_t n = std::min<size_t>(pending.find('\0') == std::string_view::npos ? pending.size() : pending.find('\0'), 200);
    std::memset(command.raw.data() + section::kItemText, 0, 201);
    std::memcpy(command.raw.data() + section::kItemText, pending.data(), n);
    state.SetText(ecf::kPendingItemText, "", '\0');
  }
  const int cell = command.raw[section::kItemTaxCode];
  const Money96 gross = ScaledProduct(MoneyAt(command, section::kItemQuantity), MoneyAt(command, section::kItemUnitPrice));
  const Money96 surcharge = MoneyAt(command, section::kItemSurcharge);
  const Money96 discount = MoneyAt(command, section::kItemDiscount);
  const Money96 value = gross + surcharge - discount;

  state.Advance(ecf::kItemCount);
  AddFiscal(state, cell, value);
  AddFiscal(state, DiscountCell(state, cell), discount);
  AddFiscal(state, SurchargeCell(state, cell), surcharge);
  AddTo(state, ecf::kGrandTotal, gross + surcharge);
  AddTo(state, ecf::kDailyGross, gross + surcharge);
  AddTo(state, ecf::kDocSubtotal, gross + surcharge);
  state.AppendItem({static_cast<uint8_t>(cell), value, discount, surcharge});
  RecordLastItem(state, state.Get(ecf::kCoo), value);
  handOver_.itemNet = value;
  return true;
}

bool CEcfEmulator::RenderItem(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const uint16_t number = state.Get(ecf::kItemCount);
  const std::string_view code = ZText(command, section::kItemCode, 48);
  const std::string_view text = ZText(command, section::kItemText, 200);
  const bool ticket = state.Get(ecf::kVariant) == ecf::kVariantTicket;
  t.Format("%.3d ", number);
  if (!ticket) {
    if (code.size() + text.size() + 5 > static_cast<size_t>(kLineWidth)) {
      t.Format("%.*s %.*s\n", static_cast<int>(code.size()), code.data(), static_cast<int>(text.size()), text.data());
    } else {
      t.Write(code);
      t.Spaces(44 - static_cast<int>(code.size() + text.size()));
      t.Write(text);
    }
    const uint8_t* unit = command.raw.data() + section::kItemUnit;
    const int unitChars = unit[0] == 0 ? 0 : (unit[1] == 0 ? 1 : 2);
    t.Spaces(2 - unitChars);
    t.Write(FormatMoney(MoneyAt(command, section::kItemQuantity), kMoneyQuantity, 8));
    t.Write(std::string_view(reinterpret_cast<const char*>(unit), static_cast<size_t>(unitChars)));
    t.Write(" X ");
    t.Write(FormatMoney(MoneyAt(command, section::kItemUnitPrice), kMoneyShortQuantity, -11));
  } else if (number == 1) {
    t.Write(lit::kTicketFare);
    t.Spaces(14);
  } else {
    t.Write(text);
    if (text.size() > 20) {
      t.Write("\n");
      t.Spaces(24);
    } else {
      t.Spaces(24 - 4 - static_cast<int>(text.size()));
    }
  }
  const Money96 surcharge = MoneyAt(command, section::kItemSurcharge);
  const Money96 discount = MoneyAt(command, section::kItemDiscount);
  if (!surcharge.IsZero()) t.Format(lit::kItemSurcharge, FormatMoney(surcharge, kMoneyPlain, 11).c_str());
  if (!discount.IsZero()) {
    t.Format(lit::kItemDiscount, FormatMoney(ticket ? discount : -discount, kMoneyPlain, 11).c_str());
    t.Write("G\n");
    t.Spaces(24);
  }
  t.Write(TaxLabel(state, command.raw[section::kItemTaxCode]));
  t.Write(FormatMoney(handOver_.itemNet, kMoneyPlain, 13));
  t.Write("G\n");
  return true;
}

bool CEcfEmulator::ReRecordItem(CEcfState&, MfdCommand& command) {
  if (recorder_ == nullptr) return true;
  ItemSale item;
  item.code = std::string(ZText(command, section::kItemCode, 48));
  item.text = std::string(ZText(command, section::kItemText, 200));
  item.taxCode = command.raw[section::kItemTaxCode];
  item.unitPrice = MoneyAt(command, section::kItemUnitPrice).Low64();
  const Money96 quantity = MoneyAt(command, section::kItemQuantity);
  if (!(quantity == kUnits)) item.quantity = quantity.Low64();
  const uint8_t* unit = command.raw.data() + section::kItemUnit;
  if (unit[0] != 0 || unit[1] != 0) item.unit = std::array<uint8_t, 2>{unit[0], unit[1]};
  const Money96 surcharge = MoneyAt(command, section::kItemSurcharge);
  const Money96 discount = MoneyAt(command, section::kItemDiscount);
  if (!surcharge.IsZero()) item.surcharge = surcharge.Low64();
  if (!discount.IsZero()) item.discount = discount.Low64();
  return recorder_->Item(item, ItemMode::kAuto, recorded_);
}

// ---- Extra item description (132) ---------------------------------------------------------------

bool CEcfEmulator::ApplyItemText(CEcfState& state, MfdCommand& command) {
  const size_t n = command.length > 3 ? std::min<size_t>(command.length - 3u, ecf::kPendingItemText.size) : 0;
  state.SetText(ecf::kPendingItemText, std::string_view(At(command, 3), n), '\0');
  return true;
}

// ---- Item cancellation (13 -> 31, 31) -----------------------------------------------------------

int32_t CEcfEmulator::CheckCancelLastItem(CEcfState& state, MfdCommand& command) {
  const uint16_t last = state.Get(ecf::kItemCount);
  if (last == 0) return kErrNoItem;
  command.raw[1] = kOpCancelItem;
  // The last item's number as four digits: raw[2..5].
  unsigned n = last;
  for (size_t i = 5; i >= 2; --i, n /= 10) command.raw[i] = static_cast<uint8_t>('0' + n % 10);
  command.raw[6] = 0;
  command.length = 6;
  return CheckAgain(state, command);
}

int32_t CEcfEmulator::CheckCancelItem(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (state.Get(ecf::kSubtotalPhase) != 0) return kErrSubtotalPhase;
  if (command.length < 6 || !AreDigits(command, kCancelledItem, kCancelledItemDigits)) return kErrItemPosition;
  const auto slot = ItemSlotOf(state, Number(command, kCancelledItem, kCancelledItemDigits));
  if (!slot) return kErrItemPosition;
  if (state.Item(*slot).cell == ecf::kCancelledItemCell) return kErrItemCancelled;
  return kAccepted;
}

bool CEcfEmulator::ApplyCancelItem(CEcfState& state, MfdCommand& command) {
  const auto slot = ItemSlotOf(state, Number(command, kCancelledItem, kCancelledItemDigits));
  if (!slot) return false;
  ItemEntry item = state.Item(*slot);
  const int cell = item.cell;
  if (cell > ecf::kCellIssNonIncidence) return false;
  AddFiscal(state, cell, -item.net);
  AddFiscal(state, DiscountCell(state, cell), -item.discount);
  AddFiscal(state, SurchargeCell(state, cell), -item.surcharge);
  AddFiscal(state, CancelCell(state, cell), item.net + item.discount);
  item.cell = ecf::kCancelledItemCell;
  state.SetItem(*slot, item);
  return true;
}

bool CEcfEmulator::RenderCancelItem(CEcfState& state, MfdCommand& command) {
  const auto slot = ItemSlotOf(state, Number(command, kCancelledItem, kCancelledItemDigits));
  const ItemEntry item = slot ? state.Item(*slot) : ItemEntry{};
  DocumentText t(*this, state);
  t.Format(lit::kItemCancelled, static_cast<int>(Number(command, kCancelledItem, kCancelledItemDigits)),
           FormatMoney(-(item.net + item.discount), kMoneyPlain, 29).c_str());
  return true;
}

// ---- Posterior item surcharge or discount (93) --------------------------------------------------

int32_t CEcfEmulator::CheckItemAdjust(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 10 && command.length != 14) return kErrLength;
  const uint8_t kind = command.raw[2];
  if (kind != 'A' && kind != 'D') return kErrAdjustKind;
  if (!AreDigits(command, 3, command.length - 3u)) return kErrNotDigits;
  const auto slot = ItemSlotOf(state, Number(command, 3, 3));
  if (!slot) return kErrItemPosition;
  const ItemEntry item = state.Item(*slot);
  if (item.cell == ecf::kCancelledItemCell) return kErrItemCancelled;
  if (kind == 'A' && !item.surcharge.IsZero()) return kErrHasSurcharge;
  if (kind == 'D' && !item.discount.IsZero()) return kErrHasDiscount;
  const Money96 amount = command.length == 10 ? ScaledProduct(item.net, Digits(command, 6, 4))
                                              : Digits(command, 6, 8) * kTwoDecimals;
  if (amount >= item.net) return kErrAdjustTooLarge;
  if (kind == 'D' && state.IsIssCell(item.cell) && state.Get(ecf::kIssDiscountForbidden) != 0) return kErrIssDiscount;
  return kAccepted;
}

bool CEcfEmulator::ApplyItemAdjust(CEcfState& state, MfdCommand& command) {
  const unsigned number = Number(command, 3, 3);
  const auto slot = ItemSlotOf(state, number);
  if (!slot) return false;
  ItemEntry item = state.Item(*slot);
  const int cell = item.cell;
  if (cell > ecf::kCellIssNonIncidence) return false;
  const bool byPercent = command.length == 10;
  const Money96 percent = byPercent ? Digits(command, 6, 4) : Money96();
  const Money96 amount = byPercent ? ScaledProduct(item.net, percent) : Digits(command, 6, 8) * kTwoDecimals;
  if (command.raw[2] == 'A') {
    AddFiscal(state, cell, amount);
    AddFiscal(state, SurchargeCell(state, cell), amount);
    item.net += amount;
    AddTo(state, ecf::kGrandTotal, amount);
    AddTo(state, ecf::kDailyGross, amount);
    AddTo(state, ecf::kDocSubtotal, amount);
    item.surcharge = amount;
  } else {
    AddFiscal(state, cell, -amount);
    AddFiscal(state, DiscountCell(state, cell), amount);
    item.net -= amount;
    item.discount = amount;
  }
  state.SetItem(*slot, item);
  handOver_.itemAdjustKind = command.raw[2];
  handOver_.itemAdjustNumber = static_cast<uint16_t>(number);
  handOver_.itemAdjustPercent = percent;
  handOver_.itemAdjustAmount = amount;
  return true;
}

bool CEcfEmulator::RenderItemAdjust(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const int number = handOver_.itemAdjustNumber;
  const Money96& amount = handOver_.itemAdjustAmount;
  const bool surcharge = command.raw[2] == 'A';
  if (command.length == 10) {
    const std::string percent = FormatMoney(handOver_.itemAdjustPercent, kMoneyRate, 6);
    if (surcharge) {
      t.Format(lit::kItemSurchargeByPercent, number, percent.c_str(), FormatMoney(amount, kMoneySigned, 20).c_str());
      t.Write("G\n");
    } else {
      t.Format(lit::kItemDiscountByPercent, number, percent.c_str(), FormatMoney(-amount, kMoneyGrouped, 21).c_str());
    }
  } else if (surcharge) {
    t.Format(lit::kItemSurchargeByValue, number, FormatMoney(amount, kMoneySigned, 27).c_str());
    t.Write("G\n");
  } else {
    t.Format(lit::kItemDiscountByValue, number, FormatMoney(-amount, kMoneyGrouped, 28).c_str());
  }
  return true;
}

// ---- Cancellation of an item's surcharge or discount (114) --------------------------------------

int32_t CEcfEmulator::CheckCancelItemAdjust(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (command.length != 6) return kErrLength;
  if (state.Get(ecf::kSubtotalPhase) != 0) return kErrSubtotalPhase;
  const uint8_t kind = static_cast<uint8_t>(std::toupper(command.raw[2]));
  if (kind != 'A' && kind != 'D') return kErrAdjustKind;
  if (!AreDigits(command, 3, 3)) return kErrNotDigits;
  if (state.Get(ecf::kItemCount) == 0) return kErrNoItems;
  const auto slot = ItemSlotOf(state, Number(command, 3, 3));
  if (!slot) return kErrItemPosition;
  const ItemEntry item = state.Item(*slot);
  if (item.cell == ecf::kCancelledItemCell) return kErrItemCancelled;
  if (kind == 'A' && item.surcharge.IsZero()) return kErrNoSurchargeToCancel;
  if (kind == 'D' && item.discount.IsZero()) return kErrNoDiscountToCancel;
  return kAccepted;
}

bool CEcfEmulator::ApplyCancelItemAdjust(CEcfState& state, MfdCommand& command) {
  const unsigned number = Number(command, 3, 3);
  const auto slot = ItemSlotOf(state, number);
  if (!slot) return false;
  ItemEntry item = state.Item(*slot);
  const int cell = item.cell;
  if (cell > ecf::kCellIssNonIncidence) return false;
  const uint8_t kind = static_cast<uint8_t>(std::toupper(command.raw[2]));
  const Money96 amount = TakeOffItemAdjust(item, kind);
  if (kind == 'A') {
    AddFiscal(state, cell, -amount);
    AddFiscal(state, SurchargeCell(state, cell), -amount);
    AddFiscal(state, CancelCell(state, cell), amount);
  } else {
    AddFiscal(state, cell, amount);
    AddFiscal(state, DiscountCell(state, cell), -amount);
  }
  state.SetItem(*slot, item);
  HandOverItemAdjustCancel(handOver_, kind, number, amount);
  return true;
}

bool CEcfEmulator::RenderCancelItemAdjust(CEcfState& state, MfdCommand&) {
  DocumentText t(*this, state);
  ItemAdjustCancelLine(t, handOver_, lit::kCancelItemSurcharge, 14, lit::kCancelItemDiscount, 15);
  return true;
}

// ---- Additional coupon (85) ---------------------------------------------------------------------

int32_t CEcfEmulator::CheckAdditionalCoupon(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (state.Get(ecf::kCouponJustClosed) == 0 || state.Get(ecf::kCoo) != state.Get(ecf::kLastCouponCoo)) {
    return kErrAdditionalNotAllowed;
  }
  return kAccepted;
}

bool CEcfEmulator::ApplyAdditionalCoupon(CEcfState& state, MfdCommand&) {
  state.Set(ecf::kCouponJustClosed, uint8_t{0});
  return true;
}

bool CEcfEmulator::RenderAdditionalCoupon(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const std::string cnpj(state.Text(ecf::kUserCnpj)), ie(state.Text(ecf::kUserIe)), im(state.Text(ecf::kUserIm));
  t.Format(lit::kAdditionalCnpj, cnpj.c_str());
  t.Format(lit::kAdditionalIe, ie.c_str());
  if (im[0] != 0) t.Format(lit::kAdditionalIm, im.c_str());
  t.CenterWide(lit::kAdditionalTitle, ' ', kLineWidth);
  t.Format(lit::kAdditionalCcf, static_cast<unsigned long>(state.Get(ecf::kCcf)));
  t.Format(lit::kAdditionalCoo, static_cast<unsigned long>(state.Get(ecf::kCoo)));
  if (state.Get(ecf::kVariant) == ecf::kVariantTicket) {
    const MfdCommand& ticket = handOver_.heldTicket;
    t.Format(lit::kTicketRoute, At(ticket, kTicketRoute));
    t.Format(lit::kTicketSeatLine, At(ticket, kTicketSeat));
  }
  const std::string cur = t.Currency();
  t.Format(lit::kOperationTotal, cur[0], cur[1], FormatMoney(state.NetSubtotal(), kMoneyGrouped, 21).c_str());
  t.Footer(command);
  return true;
}

// ---- After the sink -----------------------------------------------------------------------------

void CEcfEmulator::AfterSink(MfdCommand& command, CEcfState& state) {
  constexpr uint8_t kReductionZ = 5;
  // Before the selection the Z's own apply step already reset the day.
  if (command.opcode() == kReductionZ && state.Get(ecf::kReplayMode) != 1) state.DailyReset(command.startTime);
}

}  // namespace tv
