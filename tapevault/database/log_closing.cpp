// The logger's operations for the second half of a fiscal coupon or passenger ticket: its totalling
// (the subtotal rule, for 177 and for the extended closing's 106 alike), its payments, its end and
// its cancellation.
//
// Updates find their document again by COO, newest start time first; child rows carry the start
// time of their document exactly as its Documentos row stores it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "database/db_logger.h"
#include "database/db_logger_doc.h"
#include "emulator/commands/closing.h"
#include "emulator/ecf_state.h"
#include "emulator/money96.h"
#include "mfd/mfd_command.h"
#include "mfd/section_format.h"

namespace tv {
namespace {

constexpr int kCouponCancelledTicketPrinter = 66;  // TipoImpressora of a ticket printer's cancellation

const char* CouponTable(const CEcfState& state) {
  return state.Get(ecf::kVariant) == ecf::kVariantTicket ? "BilhetesPassagem" : "CuponsFiscais";
}

std::string_view TrimRight(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// The supplementary text of an end of document: from closing::kEndText up to a zero byte or 255,
// within the command; none when its first byte is zero.
std::string_view SupplementaryText(const MfdCommand& command) {
  constexpr size_t at = closing::kEndText;
  if (command.length <= at || command.raw[at] == 0) return {};
  const auto* begin = command.raw.data() + at;
  const auto* end =
      std::find_if(begin, command.raw.data() + command.length, [](uint8_t b) { return b == 0 || b == 0xFF; });
  return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)};
}

}  // namespace

// ---- Totalling: the subtotal rule ----------------------------------------------------------------

bool CDBLogger::LogSubtotalRule(const CEcfState& state, const Money96& surcharge, const Money96& discount) {
  return Guard(__LINE__, [&] {
    const Money96 total = state.NetSubtotal();
    Row set;
    if (!surcharge.IsZero() || !discount.IsZero()) {
      set.Money("SubTotal", total + discount - surcharge);
      if (!surcharge.IsZero()) set.Money("ValorAcrescimo", surcharge);
      if (!discount.IsZero()) set.Money("ValorDesconto", discount);
    }
    set.Money("Total", total);
    const int64_t keys[] = {state.Get(ecf::kCoo)};
    UpdateNewest(CouponTable(state), "\"contCOO\" = ?1", keys, "HoraInicio", set);
    return true;
  });
}

bool CDBLogger::LogClosing(const MfdCommand& command, const CEcfState& state) {
  const Money96 surcharge = Money96::FromBytes(command.raw.data() + section::kClosingAmounts);
  const Money96 discount = Money96::FromBytes(command.raw.data() + section::kClosingAmounts + Money96::kBytes);
  return LogSubtotalRule(state, surcharge, discount);
}

bool CDBLogger::LogTotalling(const MfdCommand& /*command*/, const CEcfState& state) {
  return LogSubtotalRule(state, HandedOver().closingSurcharge, HandedOver().closingDiscount);
}

// ---- Payments ------------------------------------------------------------------------------------

bool CDBLogger::LogPayment(const MfdCommand& command, const CEcfState& state) {
  // A withdrawal takes money out of the drawer: the printer books no payment for the document
  // that holds it, and neither does its logging (the one-command form carries a method anyway).
  constexpr size_t kDocWithdrawal = ecf::kCellSangria - ecf::kCellNonFiscalFirst;
  if (!state.Get(ecf::kDocNonFiscal, kDocWithdrawal).IsZero()) return true;
  return Guard(__LINE__, [&] {
    const uint8_t method = command.raw[closing::kPaymentMethod];
    if (method >= ecf::kPaymentMethodCount) return true;
    // A method without a name has no register in force to name.
    if (TrimRight(FixedText(state.Text(ecf::kPaymentMethodName, method))).empty()) return true;
    const std::optional<int64_t> type = FindPaymentMethod(method + 1);
    if (!type) return true;
    const uint32_t coo = state.Get(ecf::kCoo);
    const std::span<const uint8_t> raw(command.raw);
    Row row;
    row.Int("contCOODoc", coo)
        .DateText("HoraInicioDoc", ParentStartTime(coo))
        .Int("IDTipo", *type)
        .Money("Valor", Money96::FromBytes(raw.data() + closing::kPaymentAmount))
        .Int("NumeroParcelas", raw[closing::kPaymentInstalments])
        .Text("DescricaoAdicional",
              OemToAnsi(FixedText(raw.subspan(closing::kPaymentText, section::kPaymentTextMax), section::kPaymentTextMax)));
    InsertRow("PgtosPorDocumento", row);
    return true;
  });
}

// ---- End of a coupon or receipt ------------------------------------------------------------------

bool CDBLogger::LogEndCoupon(const MfdCommand& command, const CEcfState& state) {
  const uint32_t coo = state.Get(ecf::kCoo);
  const bool coupon = coo == state.Get(ecf::kLastCouponCoo);

  // A shortfall booked to the first method is a payment of the document; a failure to store it is
  // told without a question and the end of the document is still written.
  const Money96& shortfall = HandedOver().shortfallToMethod0;
  const bool withdrawal = !state.Get(ecf::kDocNonFiscal, ecf::kCellSangria - ecf::kCellNonFiscalFirst).IsZero();
  if (!shortfall.IsZero() && !withdrawal) {
    Guard(__LINE__, [&] {
      Row row;
      row.Int("contCOODoc", coo)
          .DateText("HoraInicioDoc", ParentStartTime(coo))
          .Int("IDTipo", doc_.identities().codDinheiro)
          .Money("Valor", shortfall);
      InsertRow("PgtosPorDocumento", row);
      return true;
    }, false);
  }

  return Guard(__LINE__, [&] {
    const int64_t keys[] = {coo};
    Row set;
    set.Money("SomaPgto", state.Cell(ecf::kCellDocPaymentSum)).Money("Troco", state.Cell(ecf::kCellDocChange));
    set.Text("TextoSuplementar", OemToAnsi(SupplementaryText(command)));
    UpdateNewest(coupon ? CouponTable(state) : "ComprovantesNF", "\"contCOO\" = ?1", keys, "HoraInicio", set);
    Row document;
    document.Text("TotalizadorGeral", GtCodeText(state)).Date("HoraTermino", command.endTime);
    UpdateNewest("Documentos", "\"contCOO\" = ?1", keys, "HoraInicio", document);
    return true;
  });
}

// ---- Coupon cancellation -------------------------------------------------------------------------

bool CDBLogger::LogCancelCoupon(const MfdCommand& command, const CEcfState& state) {
  const uint32_t coo = state.Get(ecf::kCoo);
  const uint32_t cancelled = state.Get(ecf::kLastCouponCoo);
  return LogCancellation(
      command, state, cancelled, __LINE__, [&](Row& document) { document.Text("TotalizadorGeral", GtCodeText(state)); },
      "CF_BP_CanceladosAPosteriori",
      [&](Row& row) {
        const HandOver& held = HandedOver();
        row.Int("contCOO", coo)
            .Date("HoraInicio", command.startTime)
            .Int("contCCF", state.Get(ecf::kCcf))
            .Int("contCOOCancelado", cancelled)
            .Int("contCFC", state.Get(ecf::kCfc))
            .Int("CDCsCancelados", state.Get(ecf::kCcdOfCoupon) / 2)
            .Money("TotalOperacao", held.cancelledTotal)
            .Money("DescICMSCanc", held.cancelledIcmsDiscount)
            .Money("DescISSQNCanc", held.cancelledIssDiscount);
        if (state.Get(ecf::kVariant) == ecf::kVariantTicket) row.Int("TipoImpressora", kCouponCancelledTicketPrinter);
      },
      CouponTable(state));
}

bool CDBLogger::LogCancellation(const MfdCommand& command, const CEcfState& state, uint32_t cancelled, int site,
                                const std::function<void(Row&)>& endColumns, const char* cancellationTable,
                                const std::function<void(Row&)>& cancellationColumns, const char* documentTable) {
  const uint32_t coo = state.Get(ecf::kCoo);
  if (coo == cancelled) {
    // Cancelled while it was the current document: its own Documentos row ends here.
    const bool ended = Guard(site, [&] {
      const int64_t keys[] = {coo};
      Row document;
      endColumns(document);
      document.Date("HoraTermino", command.endTime);
      UpdateNewest("Documentos", "\"contCOO\" = ?1", keys, "HoraInicio", document);
      return true;
    });
    if (!ended) return false;
  } else {
    // A document of its own.
    if (!WriteDocumentRow(command, state, command.opcode())) return false;
    const bool written = Guard(site, [&] {
      Row row;
      cancellationColumns(row);
      InsertRow(cancellationTable, row);
      return true;
    });
    if (!written) return false;
  }
  return Guard(site, [&] {
    const int64_t keys[] = {cancelled};
    Row set;
    set.Bool("Cancelado", true);
    UpdateNewest(documentTable, "\"contCOO\" = ?1", keys, "HoraInicio", set);
    return true;
  });
}

}  // namespace tv
