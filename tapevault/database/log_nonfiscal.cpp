// The logger's operations for the non-fiscal documents: the receipt (its opening, its operations on
// the totalizers, withdrawals and float entries, its totals, its cancellation), the one-command
// receipt, and the reversal of a payment method. A receipt's payments and its end are logged by the
// coupon's operations (log_closing.cpp), which find the receipt by its COO.
//
// Updates find their document again by COO, newest start time first; child rows carry the start
// time of their document exactly as its Documentos row stores it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "database/db_logger.h"
#include "database/db_logger_doc.h"
#include "emulator/commands/coupon.h"
#include "emulator/commands/nonfiscal.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/money96.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

constexpr uint8_t kReceiptDocumentType = 240;  // TipoDocumento of a non-fiscal receipt
constexpr int kWithdrawalIndex = 28;
constexpr int kFloatEntryIndex = 29;
constexpr int kItemShares = 30;  // totalizers, withdrawal and float entry
constexpr Money96 kTwoDecimals = Money96(100);

// The command's bytes raw[0..Last], those at or beyond its length read as zero: the optional
// fields a shorter command leaves out are absent, whatever the record held before.
template <size_t Last>
std::array<uint8_t, Last + 1> ParametersUpTo(const MfdCommand& command) {
  std::array<uint8_t, Last + 1> p{};
  const size_t n = std::min<size_t>({command.length, p.size(), command.raw.size()});
  std::copy_n(command.raw.begin(), n, p.begin());
  return p;
}

// A two-digit register number; '#' in the first place is read as '0'. -1 when not digits.
int RegisterNumber(uint8_t a, uint8_t b) {
  if (a == '#') a = '0';
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

// An amount of `n` digits with two decimals; zero when the field holds anything but digits.
Money96 AmountAt(const MfdCommand& command, size_t from, size_t n) {
  for (size_t i = from; i < from + n; ++i) {
    if (command.raw[i] < '0' || command.raw[i] > '9') return Money96();
  }
  return Money96::Parse(reinterpret_cast<const char*>(command.raw.data() + from), n) * kTwoDecimals;
}

// The receipt's total as the subtotal rule takes it: its totalizer, withdrawal and float-entry
// shares.
Money96 ReceiptTotal(const CEcfState& state) {
  Money96 sum;
  for (size_t i = 0; i < static_cast<size_t>(kItemShares); ++i) sum += state.Get(ecf::kDocNonFiscal, i);
  return sum;
}

}  // namespace

// ---- Opening -------------------------------------------------------------------------------------

bool CDBLogger::LogReceiptOpen(const MfdCommand& command, const CEcfState& state) {
  if (!WriteDocumentRow(command, state, kReceiptDocumentType)) return false;
  return Guard(__LINE__, [&] {
    const auto p = ParametersUpTo<coupon::kOpenMaxLength - 1>(command);
    const std::span<const uint8_t> params(p);
    Row row;
    row.Int("contCOO", state.Get(ecf::kCoo))
        .Date("HoraInicio", command.startTime)
        .Int("contGNF", state.Get(ecf::kGnf));
    ConsumerColumns(row, params, coupon::kConsumerId, "CNPJ_CPFConsumidor")
        .Bool("Cancelado", false)
        .Bool("ComprovanteAdicional", false);
    InsertRow("ComprovantesNF", row);
    return true;
  });
}

// ---- Operations on the totalizers ----------------------------------------------------------------

bool CDBLogger::LogReceiptItem(const MfdCommand& command, const CEcfState& state) {
  return Guard(__LINE__, [&] {
    const int index = RegisterNumber(command.raw[nonfiscal::kItemTotalizer], command.raw[nonfiscal::kItemTotalizer + 1]) - 1;
    if (index < 0 || index >= kItemShares) return true;
    std::optional<int64_t> type;
    int counter = 0;
    if (index == kWithdrawalIndex) {
      type = doc_.identities().codSangria;
      counter = state.Get(ecf::kSangriaCount);
    } else if (index == kFloatEntryIndex) {
      type = doc_.identities().codSuprimento;
      counter = state.Get(ecf::kSuprimentoCount);
    } else {
      type = FindNonFiscalOperation(index + 1);
      counter = state.Get(ecf::kCon, static_cast<size_t>(index));
    }
    if (!type) return true;
    const uint32_t coo = state.Get(ecf::kCoo);
    Row row;
    row.Int("contCOODoc", coo)
        .DateText("HoraInicioDoc", ParentStartTime(coo))
        .Int("IDTipo", *type)
        .Int("contCON", counter)
        .Money("Valor", AmountAt(command, nonfiscal::kItemValue, nonfiscal::kItemValueDigits));
    InsertRow("OperNFPorDocumento", row);
    return true;
  });
}

// ---- Totals --------------------------------------------------------------------------------------

bool CDBLogger::LogReceiptSubtotalRule(const CEcfState& state, const Money96& surcharge, const Money96& discount) {
  return Guard(__LINE__, [&] {
    const Money96 total = ReceiptTotal(state);
    Row set;
    if (!surcharge.IsZero() || !discount.IsZero()) {
      set.Money("SubTotal", total + discount - surcharge);
      if (!surcharge.IsZero()) set.Money("ValorAcrescimo", surcharge);
      if (!discount.IsZero()) set.Money("ValorDesconto", discount);
    }
    set.Money("Total", total);
    const int64_t keys[] = {state.Get(ecf::kCoo)};
    UpdateNewest("ComprovantesNF", "\"contCOO\" = ?1", keys, "HoraInicio", set);
    return true;
  });
}

bool CDBLogger::LogReceiptClosing(const MfdCommand& command, const CEcfState& state) {
  const Money96 surcharge = Money96::FromBytes(command.raw.data() + nonfiscal::kClosingSurcharge);
  const Money96 discount = Money96::FromBytes(command.raw.data() + nonfiscal::kClosingDiscount);
  return LogReceiptSubtotalRule(state, surcharge, discount);
}

bool CDBLogger::LogReceiptTotalling(const MfdCommand& /*command*/, const CEcfState& state) {
  return LogReceiptSubtotalRule(state, HandedOver().closingSurcharge, HandedOver().closingDiscount);
}

// ---- Cancellation --------------------------------------------------------------------------------

bool CDBLogger::LogReceiptCancel(const MfdCommand& command, const CEcfState& state) {
  const uint32_t coo = state.Get(ecf::kCoo);
  const uint32_t cancelled = state.Get(ecf::kLastCnfCoo);
  return LogCancellation(
      command, state, cancelled, __LINE__, [](Row&) {}, "CNFCanceladosAPosteriori",
      [&](Row& row) {
        const HandOver& held = HandedOver();
        row.Int("contCOO", coo)
            .Date("HoraInicio", command.startTime)
            .Int("contGNF", state.Get(ecf::kGnf))
            .Int("contCOOCancelado", cancelled)
            // The whole GNF: the printer counts it to 999,998.
            .Int("contGNFCancelado", state.Get(ecf::kLastCnfGnf))
            .Int("CDCsCancelados", state.Get(ecf::kCcdOfCoupon) / 2)
            .Money("TotalOperacao", held.cancelledTotal)
            .Money("DescNFCanc", held.cancelledReceiptDiscount);
      },
      "ComprovantesNF");
}

// ---- The one-command receipt ---------------------------------------------------------------------

bool CDBLogger::LogOneCommandReceipt(const MfdCommand& command, const CEcfState& state) {
  if (!WriteDocumentRow(command, state, kReceiptDocumentType)) return false;
  const bool opened = Guard(__LINE__, [&] {
    Row row;
    row.Int("contCOO", state.Get(ecf::kCoo))
        .Date("HoraInicio", command.startTime)
        .Int("contGNF", state.Get(ecf::kGnf))
        .Bool("Cancelado", false)
        .Bool("ComprovanteAdicional", false);
    InsertRow("ComprovantesNF", row);
    return true;
  });
  if (!opened) return false;

  // The parts the apply step ran, with the payments it booked: a short form's single payment too.
  const std::vector<MfdCommand> parts = OneCommandReceiptParts(HandedOver().oneCommandReceipt, command);
  if (!LogReceiptItem(parts[1], state)) return false;
  if (!LogReceiptSubtotalRule(state, Money96(), Money96())) return false;
  bool paid = true;
  for (size_t i = 3; i + 1 < parts.size() && paid; ++i) paid = LogPayment(parts[i], state);
  const bool ended = LogEndCoupon(parts.back(), state);
  return paid && ended;
}

// ---- Reversal of a payment method ----------------------------------------------------------------

bool CDBLogger::LogMethodReversal(const MfdCommand& command, const CEcfState& state) {
  if (!WriteDocumentRow(command, state, command.opcode())) return false;
  return Guard(__LINE__, [&] {
    const int from = PaymentMethodByName(state, command.raw.data() + nonfiscal::kReversedAt);
    const int to = PaymentMethodByName(state, command.raw.data() + nonfiscal::kTakingAt);
    if (from < 0 || to < 0) return true;
    const std::optional<int64_t> origin = FindPaymentMethod(from + 1);
    const std::optional<int64_t> destination = FindPaymentMethod(to + 1);
    if (!origin || !destination) return true;
    const uint32_t coupon = state.Get(ecf::kLastCouponCoo);
    Row row;
    row.Int("contCOO", state.Get(ecf::kCoo))
        .Date("HoraInicio", command.startTime)
        .Int("contGNF", state.Get(ecf::kGnf))
        .Int("TipoOrigem", *origin)
        .Int("TipoDestino", *destination)
        .Money("Valor", AmountAt(command, nonfiscal::kReversalAmountAt, nonfiscal::kReversalAmountDigits))
        .Int("COODoDocumento", coupon != 0 ? coupon : state.Get(ecf::kLastCnfCoo));
    InsertRow("Estornos", row);
    return true;
  });
}

}  // namespace tv
