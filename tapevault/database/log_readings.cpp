// The logger's operations for the readings: the Reading X (6, and the one an intervention issues),
// the Reduction Z (5) and the Reading X through the serial port (69).
//
// A reading is one LeiturasX_ReducoesZ row with the day's counters and totals, and its child rows:
// the taxed totals per rate (AliqPorReducao), the non-fiscal operations (OperNFPorDocumento), the
// payment methods (PgtosPorDocumento) and the management reports (RGPorReducao), zero values
// included. Children carry the reading's COO and the start time its Documentos row stores.
//
// The state is the one the Z's apply step left: the closed day is still in it. The daily reset
// runs after the logger has handled the Z (CEcfEmulator::AfterSink), so a later reading of the
// same section counts its own day only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/codepage.h"
#include "database/db_logger.h"
#include "database/db_logger_doc.h"
#include "emulator/ecf_state.h"
#include "emulator/money96.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

constexpr uint8_t kReadingX = 6;
constexpr uint8_t kTicketPrinterType = 66;  // 'B'
constexpr char kSerialReadingTitle[] = "Leitura X pela porta serial";
constexpr char kNoDetails[] = "(vazio)";

// A name is programmed when it holds something besides zero bytes and blanks.
bool Named(std::string_view name) { return name.find_first_not_of(std::string_view("\0 ", 2)) != std::string_view::npos; }

}  // namespace

bool CDBLogger::LogReadingX(const MfdCommand& command, const CEcfState& state) {
  if (!WriteDocumentRow(command, state, kReadingX)) return false;
  return WriteReadingRow(command, state, false);
}

bool CDBLogger::LogReduction(const MfdCommand& command, const CEcfState& state) {
  if (!WriteDocumentRow(command, state, command.opcode())) return false;
  return WriteReadingRow(command, state, true);
}

bool CDBLogger::LogSerialReadingX(const MfdCommand& command, const CEcfState& state) {
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Utf8ToCp1252(kSerialReadingTitle),
                         Utf8ToCp1252(kNoDetails));
}

std::optional<int64_t> CDBLogger::FindRateAt(char type, std::string_view rateText, size_t index) {
  db::Statement& st = Cached(
      "SELECT \"IDCodAliquota\" FROM \"Aliquotas\" WHERE \"Tipo\" = ?1 "
      "AND \"Aliquota\" = ?2 COLLATE GENERAL AND \"Indice\" = ?3 ORDER BY rowid LIMIT 1");
  st.BindInt(1, static_cast<uint8_t>(type));
  st.BindText(2, Cp1252ToUtf8(rateText));
  st.BindInt(3, static_cast<int64_t>(index));
  std::optional<int64_t> id;
  if (st.Step() && !st.IsNull(0)) id = st.Int(0);
  st.Reset();
  return id;
}

bool CDBLogger::WriteReadingRow(const MfdCommand& command, const CEcfState& s, bool reduction) {
  const uint32_t coo = s.Get(ecf::kCoo);
  const std::string parentStart = ParentStartTime(coo);
  Row row;
  row.Int("contCOO", coo).Date("HoraInicio", command.startTime);
  if (reduction && s.Get(ecf::kMovementDate) != 0) row.Date("DataReferencia", s.Get(ecf::kMovementDate));

  // The row is written with the columns of the sub-steps that succeeded: a sub-step that fails
  // asks the user, and a Yes keeps what was set before it.
  bool complete = false;
  auto save = [&] {
    return Guard(__LINE__, [&] {
      InsertRow("LeiturasX_ReducoesZ", row);
      return true;
    });
  };
  auto step = [&](int site, auto&& work) {
    complete = false;
    const bool ok = Guard(site, [&] {
      work();
      complete = true;
      return true;
    });
    return ok;
  };

  // The taxed totals per rate of one side: the walk stops at the first rate that is not
  // programmed; a rate without its Aliquotas row still counts in the side's sums.
  auto rates = [&](bool iss, Money96& bases, Money96& taxes) {
    for (size_t i = 0; i < ecf::kMaxRates; ++i) {
      const uint16_t rate = s.Get(ecf::kRateValue, i);
      if (rate == 0) break;
      if ((s.Get(ecf::kRateIsIss, i) == 1) != iss) continue;
      const Money96 cell = s.Cell(static_cast<int>(i));
      const Money96 tax = ScaledProduct(cell, Money96::FromU16(rate));
      bases += cell;
      taxes += tax;
      const std::optional<int64_t> id = FindRateAt(iss ? 'S' : 'T', RateText(rate), i);
      if (!id) continue;
      Row child;
      child.Int("contCOOReducao", coo)
          .DateText("HoraInicioReducao", parentStart)
          .Int("CodAliquota", *id)
          .Money("Valor", cell)
          .Money("Imposto", tax);
      InsertRow("AliqPorReducao", child);
    }
  };

  // The parts of the row in order, each with its child rows.
  struct Part {
    int site;
    std::function<void()> fill;
  };
  const Part parts[] = {
      // Counters and the fiscal totals of the day.
      {__LINE__, [&] {
        if (s.Get(ecf::kVariant) == ecf::kVariantTicket) row.Int("TipoImpressora", kTicketPrinterType);
        row.Int("contGNF", s.Get(ecf::kGnf))
            .Int("contCRO", s.Get(ecf::kCro))
            .Int("contCRZ", s.Get(ecf::kCrz))
            .Int("contCDC", s.Get(ecf::kCdc))
            .Int("contNFC", s.Get(ecf::kNfc))
            .Int("contGRG", s.Get(ecf::kGrg))
            .Int("contCCF_CBP", s.Get(ecf::kCcf))
            .Int("contCFC_BPC", s.Get(ecf::kCfc))
            .Int("contCFD", s.Get(ecf::kCfd))
            .Money("totalGT", s.Get(ecf::kGrandTotal))
            .Money("totalVB", s.Get(ecf::kDailyGross))
            .Money("totalCancICMS", s.Cell(ecf::kCellCancelIcms))
            .Money("totalDescICMS", s.Cell(ecf::kCellDiscountIcms))
            .Money("totalAcresICMS", s.Cell(ecf::kCellSurchargeIcms));
      }},
      {__LINE__, [&] {
        Money96 bases, taxes;
        rates(false, bases, taxes);
        row.Money("totalParciaisICMS", bases)
            .Money("totalImpostoICMS", taxes)
            .Money("totalSubstTributariaICMS", s.Cell(ecf::kCellIcmsSubstitution))
            .Money("totalIsencaoICMS", s.Cell(ecf::kCellIcmsExempt))
            .Money("totalNaoIncidenciaICMS", s.Cell(ecf::kCellIcmsNonIncidence))
            .Money("totalVendaLiquida", s.NetIcmsSale())
            .Money("totalCancISSQN", s.Cell(ecf::kCellCancelIss))
            .Money("totalDescISSQN", s.Cell(ecf::kCellDiscountIss))
            .Money("totalAcresISSQN", s.Cell(ecf::kCellSurchargeIss));
      }},
      {__LINE__, [&] {
        Money96 bases, taxes;
        rates(true, bases, taxes);
        row.Money("totalParciaisISSQN", bases)
            .Money("totalImpostoISSQN", taxes)
            .Money("totalSubstTributariaISSQN", s.Cell(ecf::kCellIssSubstitution))
            .Money("totalIsencaoISSQN", s.Cell(ecf::kCellIssExempt))
            .Money("totalNaoIncidenciaISSQN", s.Cell(ecf::kCellIssNonIncidence))
            .Money("totalISSQN", s.TotalIss())
            .Money("totalCancNF", s.Cell(ecf::kCellNonFiscalCancel))
            .Money("totalDescNF", s.Cell(ecf::kCellNonFiscalDiscount))
            .Money("totalAcresNF", s.Cell(ecf::kCellNonFiscalSurcharge));
      }},
      // Non-fiscal operations: withdrawals and float entries always, then each programmed totalizer
      // with a register in force.
      {__LINE__, [&] {
        auto operation = [&](int64_t type, uint16_t count, const Money96& value) {
          Row child;
          child.Int("contCOODoc", coo)
              .DateText("HoraInicioDoc", parentStart)
              .Int("IDTipo", type)
              .Int("contCON", count)
              .Money("Valor", value);
          InsertRow("OperNFPorDocumento", child);
        };
        operation(doc_.identities().codSangria, s.Get(ecf::kSangriaCount), s.Cell(ecf::kCellSangria));
        operation(doc_.identities().codSuprimento, s.Get(ecf::kSuprimentoCount), s.Cell(ecf::kCellSuprimento));
        for (size_t k = 0; k < ecf::kNonFiscalNameCount; ++k) {
          if (!Named(s.Text(ecf::kNonFiscalNames, k))) continue;
          const std::optional<int64_t> type = FindNonFiscalOperation(static_cast<int>(k + 1));
          if (!type) continue;
          operation(*type, s.Get(ecf::kCon, k), s.Cell(ecf::kCellNonFiscalFirst + static_cast<int>(k)));
        }
        row.Money("totalTroco", s.Cell(ecf::kCellChange));
      }},
      // Payment methods and management reports, then the times and the detail-tape memory.
      {__LINE__, [&] {
        for (size_t k = 0; k < ecf::kPaymentMethodCount; ++k) {
          if (!Named(s.Text(ecf::kPaymentMethodName, k))) continue;
          const std::optional<int64_t> type = FindPaymentMethod(static_cast<int>(k + 1));
          if (!type) continue;
          Row child;
          child.Int("contCOODoc", coo)
              .DateText("HoraInicioDoc", parentStart)
              .Int("IDTipo", *type)
              .Money("Valor", s.Cell(ecf::kCellPaymentFirst + static_cast<int>(k)));
          InsertRow("PgtosPorDocumento", child);
        }
        for (size_t k = 0; k < ecf::kReportNameCount; ++k) {
          if (!Named(s.Text(ecf::kReportNames, k))) continue;
          const std::optional<int64_t> type = FindReportType(static_cast<int>(k + 1));
          if (!type) continue;
          Row child;
          child.Int("contCOOReducao", coo)
              .DateText("HoraInicioReducao", parentStart)
              .Int("IDTipo", *type)
              .Int("contCER", s.Get(ecf::kCer, k));
          InsertRow("RGPorReducao", child);
        }
        const uint32_t since = s.Get(ecf::kLastServiceTime);
        row.Int("indNCN", s.Get(ecf::kCne))
            .Date("tempoEmitindoFiscal", s.Get(ecf::kFiscalDocSeconds))
            .Date("tempoOperacional", since != 0 && since < command.startTime ? command.startTime - since : 0)
            .Text("mfdNumSerie", OemToAnsi(FixedText(s.Text(ecf::kMfdSerial))))
            .Int("mfdRestante", ecf::kMaxReductionRecords - static_cast<int>(s.Get(ecf::kMfReductions)));
      }},
  };
  for (const Part& part : parts) {
    if (!step(part.site, part.fill)) return false;
    if (!complete) return save();
  }
  return save();
}

}  // namespace tv
