// The logger's operations for the credit/debit receipt (179, which 66 and 102 become) and the
// management report (83, and 20 in one command): their documents, the receipt's DebitoCredito row,
// the report's RelatoriosGerenciais row, their text lines and their end. A second copy (91) and a
// reprint (92) are no new documents and write nothing besides their AppTableA row.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/codepage.h"
#include "database/db_logger.h"
#include "emulator/commands/linked.h"
#include "emulator/ecf_state.h"
#include "emulator/money96.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

// The receipt as the `ccd` block of the state keeps it (the internal 179 as received).
using linked::kAmount, linked::kAnnounced, linked::kConsumer, linked::kLinkedCoo, linked::kMethod, linked::kPending,
    linked::kPurchase, linked::kReversalFlag;
constexpr uint8_t kOpReport = 83;

uint32_t U32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The text of a text command: from raw[2] up to a zero byte, never beyond the command.
std::string_view CommandText(const MfdCommand& c) {
  constexpr size_t at = linked::kText;
  const size_t limit = c.length > at ? std::min<size_t>(c.length - at, c.raw.size() - at) : 0;
  const auto* begin = c.raw.data() + at;
  const auto* end = std::find(begin, begin + limit, uint8_t{0});
  return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)};
}

}  // namespace

// ---- Credit/debit receipt and its reversal (179) -------------------------------------------------

bool CDBLogger::LogCcd(const MfdCommand& command, const CEcfState& state) {
  if (!WriteDocumentRow(command, state, command.opcode())) return false;
  return Guard(__LINE__, [&] {
    const std::span<const uint8_t> block = state.Block(ecf::kCcd);
    const std::optional<int64_t> method = FindPaymentMethod(block[kMethod] + 1);
    if (!method) return true;
    const uint32_t coo = state.Get(ecf::kCoo);
    const Money96 amount = Money96::FromBytes(block.data() + kAmount);
    const bool reversal = block[kReversalFlag] != 0;
    Row row;
    row.Int("contCOO", coo)
        .Date("HoraInicio", command.startTime)
        .Int("contGNF", state.Get(ecf::kGnf))
        .Int("contCDC", state.Get(ecf::kCdc));
    ConsumerColumns(row, block, kConsumer, "CNPJ_CPFConsumidor")
        .Int("NumeroVia", state.Get(ecf::kCcdFirstVia) != 0 ? 1 : 2)
        .Int("FormaPgto", *method)
        .Bool("Estorno", reversal);
    if (reversal) {
      // A reversal follows the receipt it reverses.
      row.Money("ValorEstorno", amount).Int("contCOOVinculado", coo - 1);
    } else {
      // The receipt names the document whose payment it is for, which is not always the one
      // before it (instalments, several payments of one coupon).
      row.Money("ValorCompra", Money96::FromBytes(block.data() + kPurchase))
          .Money("ValorPgto", amount)
          .Int("contCOOVinculado", U32At(block.data() + kLinkedCoo));
      if (const int announced = block[kAnnounced]; announced != 0) {
        row.Int("ParcelaAtual", announced - block[kPending] + 1).Int("NumeroParcelas", announced);
      }
    }
    InsertRow("DebitoCredito", row);
    return true;
  });
}

// ---- Management report (83, 20) ------------------------------------------------------------------

bool CDBLogger::LogReport(const MfdCommand& command, const CEcfState& state) {
  const int number = (command.raw[linked::kReportNumber] - '0') * 10 + (command.raw[linked::kReportNumber + 1] - '0');
  return WriteReport(command, state, command.opcode(), number);
}

bool CDBLogger::WriteReport(const MfdCommand& command, const CEcfState& state, uint8_t documentType, int number) {
  if (!WriteDocumentRow(command, state, documentType)) return false;
  return Guard(__LINE__, [&] {
    const std::optional<int64_t> type = FindReportType(number);
    if (!type) return true;
    Row row;
    row.Int("contCOO", state.Get(ecf::kCoo))
        .Date("HoraInicio", command.startTime)
        .Int("contGNF", state.Get(ecf::kGnf))
        .Int("contGRG", state.Get(ecf::kGrg))
        .Int("contCER", state.Get(ecf::kCer, static_cast<size_t>(number - 1)))
        .Int("IDTipo", *type);
    InsertRow("RelatoriosGerenciais", row);
    return true;
  });
}

bool CDBLogger::LogOneCommandReport(const MfdCommand& command, const CEcfState& state) {
  // Logged as the opening of report 01 (a Documentos row of type 83), then as its first text.
  if (!WriteReport(command, state, kOpReport, 1)) return false;
  return LogLinkedText(command, state);
}

// ---- Text (67) and end (21) -----------------------------------------------------------------------

bool CDBLogger::LogLinkedText(const MfdCommand& command, const CEcfState& state) {
  const char* table = nullptr;
  const char* column = nullptr;
  if (state.Get(ecf::kCcdOpen) != 0) {
    table = "DebitoCredito";
    column = "TextoAdministradora";
  } else if (state.Get(ecf::kReportOpen) != 0) {
    table = "RelatoriosGerenciais";
    column = "TextoRelatorio";
  } else {
    return false;  // no document takes the text
  }
  const std::string text = Cp1252ToUtf8(OemToAnsi(CommandText(command)));
  if (text.empty()) return true;
  return Guard(__LINE__, [&] {
    // Appended in place by the engine: the text already stored is neither read back nor sent again.
    const std::string sql = std::string("UPDATE \"") + table + "\" SET \"" + column + "\" = COALESCE(\"" + column +
                            "\", '') || ?2 WHERE rowid = (SELECT rowid FROM \"" + table +
                            "\" WHERE \"contCOO\" = ?1 ORDER BY \"HoraInicio\" DESC, rowid DESC LIMIT 1)";
    db::Statement& st = Cached(sql);
    st.BindInt(1, state.Get(ecf::kCoo));
    st.BindText(2, text);
    st.Run();
    return true;
  });
}

bool CDBLogger::LogLinkedEnd(const MfdCommand& command, const CEcfState& state) {
  return Guard(__LINE__, [&] {
    Row set;
    set.Date("HoraTermino", command.endTime);
    const int64_t key[] = {state.Get(ecf::kCoo)};
    UpdateNewest("Documentos", "\"contCOO\" = ?1", key, "HoraInicio", set);
    return true;
  });
}

}  // namespace tv
