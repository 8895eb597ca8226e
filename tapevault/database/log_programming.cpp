// The logger's operations for the programming of the printer (currency, cliché, user, store and
// ECF, rates, non-fiscal totalizers, report types, payment methods) and for its service events,
// which are kept in InicializacaoIntervencao with a title and details.
//
// Programming rows are history: each event appends rows and never changes older ones, and the
// documents that follow point to the newest (payment methods, totalizers and report types by
// register number, newest first; cliché, user and store/ECF through the current-row identities).

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/codepage.h"
#include "database/db_logger.h"
#include "emulator/commands/programming.h"
#include "emulator/ecf_state.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

// ---- Titles and details of the service events, as stored (UTF-8 here) ---------------------------
namespace event {
constexpr char kNoDetails[] = "(vazio)";
constexpr char kCurrency[] = "Alteração da moeda";
constexpr char kCurrencyDetails[] = "Moeda corrente: %c%c$";
constexpr char kCliche[] = "Clichê";
constexpr char kUser[] = "Alteração de usuário";
constexpr char kUserDetails[] = "CNPJ: %s\nIE: %s\nIM: %s\nCodificação GT: %s\nTipo (CF/BP): %s\nUF: %s";
constexpr char kStore[] = "Programação de loja e caixa (ECF)";
constexpr char kStoreDetails[] = "Loja: %04d; ECF: %03d";
constexpr char kRate[] = "Programado totalizador %c";
constexpr char kRateDetails[] = "Alíquota: %c%s";
constexpr char kRateTable[] = "Troca de situação tributária";
constexpr char kRateTableDetails[] = "%d alíquotas substituídas";
constexpr char kIssBinding[] = "Novas vinculações ao ISSQN";
constexpr char kNonFiscalName[] = "Programado totalizador NF";
constexpr char kReportName[] = "Programado relatório";
constexpr char kNumberedName[] = "%02d - %s";
constexpr char kPaymentMethod[] = "Programada forma de pagamento";
constexpr char kPaymentMethodDetails[] = "%02d - %s\nTEF? %c";
constexpr char kPaymentMethodList[] = "Nova programação das formas de pagamento";
constexpr char kClock[] = "Data e Hora";
constexpr char kClockDetails[] =
    "Dia: %c%c Mês: %c%c Ano:%c%c\nHora: %c%c Minuto: %c%c Segundo: %c%c\nHorário de verão? %c";
constexpr char kMfDataRead[] = "Leitura dos dados da memória fiscal";
constexpr char kSummerTimeIn[] = "Entrada no horário de verão";
constexpr char kSummerTimeOut[] = "Saída do horário de verão";
constexpr char kLineSpacing[] = "Espaçamento entre linhas";
constexpr char kLineSpacingDetails[] = "Espaço programado: %d";
constexpr char kCouponSpacing[] = "Espaçamento entre cupons";
constexpr char kCouponSpacingDetails[] = "Linhas entre cupons: %d";
constexpr char kAutoZOff[] = "Redução Z automática desabilitada";
constexpr char kAutoZOn[] = "Redução Z automática habilitada";
constexpr char kMfdDownload[] = "Download de conteúdo da MFD";
constexpr char kMfdDownloadDetails[] = "Documentos obtidos:\n%s";
constexpr char kByCoo[] = "COO inicial: %06ld; COO final: %06ld";
constexpr char kByDate[] = "Data inicial: %c%c/%c%c/%c%c; Data final: %c%c/%c%c/%c%c";
constexpr char kLogicalContent[] = "Todos os documentos da MFD (conteúdo lógico)";
constexpr char kPhysicalContent[] = "Todos os documentos da MFD (conteúdo físico)";
constexpr char kMfDownload[] = "Download do conteúdo da memória fiscal";
constexpr char kTapePrint[] = "Impressão da Fita-Detalhe";
constexpr char kTapePrintDetails[] = "Documentos emitidos:\n%s";
constexpr char kSoftwareDownload[] = "Download do software básico";
constexpr char kConfigurationReset[] = "Configurações zeradas";
constexpr char kMfdErased[] = "Apagamento da memória de fita-detalhe";
constexpr char kMfdErasedDetails[] =
    "ESTE É UM COMANDO TEMPORÁRIO QUE DEVE ESTAR HABILITADO SOMENTE DURANTE O PERÍODO DE "
    "DESENVOLVIMENTO E TESTES!";
constexpr char kIssDiscountOff[] = "Desconto em ISSQN PROIBIDO!";
constexpr char kIssDiscountOn[] = "Desconto em ISSQN permitido";
constexpr char kCmosReset[] = "CMOS zerada";
constexpr char kUnlockZ[] = "ECF liberado para uso; contando tempo operacional";
constexpr char kInterventionIn[] = "ENTRADA EM INTERVENÇÃO TÉCNICA";
constexpr char kInterventionOut[] = "SAÍDA DE INTERVENÇÃO TÉCNICA";
constexpr char kSoftwareUpdate[] = "Versão do SB gravado na MF";
constexpr char kSoftwareUpdateDetails[] = "Identificação da versão: %c%c.%c%c.%c%c";
constexpr char kWaitForZ[] = "ECF bloqueado em espera pela emissão da Redução Z";
}  // namespace event

// A Windows-1252 text from a UTF-8 format and its values (texts among them already
// Windows-1252): the format is converted first, so the values pass as they are.
std::string Ansi(const char* formatUtf8, ...) {
  const std::string format = Utf8ToCp1252(formatUtf8);
  va_list args;
  va_start(args, formatUtf8);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format.c_str(), args);
  va_end(args);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format.c_str(), again);
  va_end(again);
  return out;
}

unsigned DigitsAt(const MfdCommand& c, size_t from, size_t n) {
  unsigned v = 0;
  for (size_t i = from; i < from + n; ++i) {
    if (c.raw[i] < '0' || c.raw[i] > '9') break;
    v = v * 10 + (c.raw[i] - '0');
  }
  return v;
}

std::string RegisterText(int number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", number);
  return buf;
}

// The register number of 40 and 82: two digits, '#' first read as '0'.
int RegisterNumber(const MfdCommand& c) {
  const uint8_t a = c.raw[programming::kRegister] == '#' ? '0' : c.raw[programming::kRegister];
  const uint8_t b = c.raw[programming::kRegister + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
  return (a - '0') * 10 + (b - '0');
}

char RateType(bool iss) { return iss ? 'S' : 'T'; }

// The dates or COOs of a detail-tape print or an MFD download, as the details give them.
std::string RangeText(const MfdCommand& c, bool byDate) {
  const auto* r = c.raw.data() + programming::kRangeFirst;
  if (byDate) return Ansi(event::kByDate, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11]);
  return Ansi(event::kByCoo, static_cast<long>(DigitsAt(c, programming::kRangeFirst, 6)),
              static_cast<long>(DigitsAt(c, programming::kRangeLast, 6)));
}

}  // namespace

// ---- Service events ------------------------------------------------------------------------------

bool CDBLogger::AddServiceEvent(uint32_t time, uint32_t coo, std::string_view title, std::string_view details) {
  return Guard(__LINE__, [&] {
    // Unlike other text columns the details are always set.
    Row row;
    row.Date("EstampaTempo", time).Int("COO", coo).Text("Evento", title).TextAlways("Detalhes", details);
    InsertRow("InicializacaoIntervencao", row);
    return true;
  });
}

bool CDBLogger::LogServiceEvent(const MfdCommand& command, const CEcfState& state) {
  const char* title = nullptr;
  const char* details = event::kNoDetails;
  switch (command.opcode()) {
    case 11: title = event::kMfDataRead; break;
    case 98: title = event::kMfDownload; break;
    case 100: title = event::kSoftwareDownload; break;
    case 101: title = event::kConfigurationReset; break;
    case 111:
      title = event::kMfdErased;
      details = event::kMfdErasedDetails;
      break;
    case 125: title = event::kCmosReset; break;
    case 180: title = event::kUnlockZ; break;
    case 184: title = event::kWaitForZ; break;
    default: return true;
  }
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(title), Ansi(details));
}

bool CDBLogger::LogClockSet(const MfdCommand& command, const CEcfState& state) {
  const auto* r = command.raw.data();
  const char summer = command.length > 14 && (r[14] & 1) != 0 ? 'S' : 'N';
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kClock),
                         Ansi(event::kClockDetails, r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11],
                              r[12], r[13], summer));
}

bool CDBLogger::LogDaylightSaving(const MfdCommand& command, const CEcfState& state) {
  const bool summer = state.Get(ecf::kDstMark) == 'V';
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo),
                         Ansi(summer ? event::kSummerTimeIn : event::kSummerTimeOut), Ansi(event::kNoDetails));
}

bool CDBLogger::LogLineSpacing(const MfdCommand& command, const CEcfState& state) {
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kLineSpacing),
                         Ansi(event::kLineSpacingDetails, static_cast<int>(command.raw[programming::kValue])));
}

bool CDBLogger::LogCouponSpacing(const MfdCommand& command, const CEcfState& state) {
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kCouponSpacing),
                         Ansi(event::kCouponSpacingDetails, static_cast<int>(command.raw[programming::kValue])));
}

bool CDBLogger::LogAutoZ(const MfdCommand& command, const CEcfState& state) {
  const bool off = (command.raw[programming::kValue] & 1) != 0;
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(off ? event::kAutoZOff : event::kAutoZOn),
                         Ansi(event::kNoDetails));
}

bool CDBLogger::LogIssDiscount(const MfdCommand& command, const CEcfState& state) {
  const bool forbidden = state.Get(ecf::kIssDiscountForbidden) != 0;
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo),
                         Ansi(forbidden ? event::kIssDiscountOff : event::kIssDiscountOn), Ansi(event::kNoDetails));
}

bool CDBLogger::LogMfdDownload(const MfdCommand& command, const CEcfState& state) {
  std::string range;
  switch (command.raw[programming::kRangeKind]) {
    case 'C': range = RangeText(command, false); break;
    case 'D': range = RangeText(command, true); break;
    case 'F': range = Ansi(event::kLogicalContent); break;
    default: range = Ansi(event::kPhysicalContent); break;
  }
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kMfdDownload),
                         Ansi(event::kMfdDownloadDetails, range.c_str()));
}

bool CDBLogger::LogTapePrint(const MfdCommand& command, const CEcfState& state) {
  const std::string range = RangeText(command, command.raw[programming::kRangeKind] == 'D');
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kTapePrint),
                         Ansi(event::kTapePrintDetails, range.c_str()));
}

bool CDBLogger::LogInterventionEntry(const MfdCommand& command, const CEcfState& state) {
  // Only an entry that issued its Reading X (the day had no sales and the entry was not one
  // without reading) logs one: otherwise no such document exists.
  if (HandedOver().interventionEntry == HandOver::InterventionEntry::kWithReading) LogReadingX(command, state);
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kInterventionIn),
                         Ansi(event::kNoDetails));
}

bool CDBLogger::LogInterventionExit(const MfdCommand& command, const CEcfState& state) {
  LogReadingX(command, state);
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kInterventionOut),
                         Ansi(event::kNoDetails));
}

bool CDBLogger::LogSoftwareUpdate(const MfdCommand& command, const CEcfState& state) {
  const std::string_view v = state.Text(ecf::kSoftwareVersion);
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kSoftwareUpdate),
                         Ansi(event::kSoftwareUpdateDetails, v[0], v[1], v[2], v[3], v[4], v[5]));
}

// ---- Programming ---------------------------------------------------------------------------------

bool CDBLogger::LogCurrencyChange(const MfdCommand& command, const CEcfState& state) {
  if (!LogCurrency(state)) return false;
  const std::string_view symbol = state.Text(ecf::kCurrencySymbol);
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kCurrency),
                         Ansi(event::kCurrencyDetails, symbol[0], symbol[1]));
}

bool CDBLogger::LogClicheChange(const MfdCommand& command, const CEcfState& state) {
  if (!LogCliche(state)) return false;
  // An empty cliché has no text to show: the details say so, as for every event without any.
  const std::string text = OemToAnsi(FixedText(state.Text(ecf::kCliche)));
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kCliche),
                         text.empty() ? Ansi(event::kNoDetails) : text);
}

bool CDBLogger::LogUserChange(const MfdCommand& command, const CEcfState& state) {
  if (!LogUser(state)) return false;
  const UserData u = ReadUser(state);
  const char* type = u.type == "B" ? "BP" : "CF";
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kUser),
                         Ansi(event::kUserDetails, u.cnpj.c_str(), u.ie.c_str(), u.im.c_str(), u.gtCode.c_str(), type,
                              u.uf.c_str()));
}

bool CDBLogger::LogStoreChange(const MfdCommand& command, const CEcfState& state) {
  if (!LogStoreAndEcf(state)) return false;
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kStore),
                         Ansi(event::kStoreDetails, static_cast<int>(state.Get(ecf::kStoreNumber)),
                              static_cast<int>(state.Get(ecf::kEcfNumber))));
}

bool CDBLogger::LogRate(const MfdCommand& command, const CEcfState& state) {
  const char type = RateType((command.raw[programming::kRateKind] & 1) != 0);
  const std::string rate = RateText(DigitsAt(command, programming::kRateDigits, 4));
  const bool rows = Guard(__LINE__, [&] {
    const int count = state.Get(ecf::kRateCount);
    Row row;
    row.Int("Tipo", type).Text("Aliquota", rate).Int("Indice", count > 0 ? count - 1 : 0);
    InsertRow("Aliquotas", row);
    return true;
  });
  if (!rows) return false;
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kRate, type),
                         Ansi(event::kRateDetails, type, rate.c_str()));
}

bool CDBLogger::LogRateTable(const MfdCommand& command, const CEcfState& state) {
  const int n = std::min<int>(command.raw[programming::kRateCount], ecf::kMaxRates);
  const bool rows = Guard(__LINE__, [&] {
    for (int i = 0; i < n; ++i) {
      Row row;
      row.Int("Tipo", RateType(state.Get(ecf::kRateIsIss, static_cast<size_t>(i)) == 1))
          .Text("Aliquota", RateText(DigitsAt(command, programming::kRateTable + programming::kRateTableDigits * static_cast<size_t>(i),
                                             programming::kRateTableDigits)))
          .Int("Indice", i);
      InsertRow("Aliquotas", row);
    }
    return true;
  });
  if (!rows) return false;
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kRateTable),
                         Ansi(event::kRateTableDetails, n));
}

bool CDBLogger::LogIssBinding(const MfdCommand& command, const CEcfState& state) {
  const bool rows = Guard(__LINE__, [&] {
    const size_t count = std::min<size_t>(state.Get(ecf::kRateCount), ecf::kMaxRates);
    for (size_t i = 0; i < count; ++i) {
      Row row;
      row.Int("Tipo", RateType((command.raw[programming::kIssKinds + i] & 1) != 0))
          .Text("Aliquota", RateText(state.Get(ecf::kRateValue, i)))
          .Int("Indice", static_cast<int64_t>(i));
      InsertRow("Aliquotas", row);
    }
    return true;
  });
  if (!rows) return false;
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kIssBinding), Ansi(event::kNoDetails));
}

bool CDBLogger::LogNonFiscalName(const MfdCommand& command, const CEcfState& state) {
  const int number = RegisterNumber(command);
  if (number < 1 || static_cast<size_t>(number) > ecf::kNonFiscalNameCount) return true;
  const std::string name = OemToAnsi(FixedText(state.Text(ecf::kNonFiscalNames, static_cast<size_t>(number - 1))));
  const bool rows = Guard(__LINE__, [&] {
    Row row;
    row.Text("Tipo", RegisterText(number)).Text("Descricao", name);
    InsertRow("OperacoesNF", row);
    return true;
  });
  if (!rows) return false;
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kNonFiscalName),
                         Ansi(event::kNumberedName, number, name.c_str()));
}

bool CDBLogger::LogReportName(const MfdCommand& command, const CEcfState& state) {
  const int number = RegisterNumber(command);
  if (number < 1 || static_cast<size_t>(number) > ecf::kReportNameCount) return true;
  const std::string name = OemToAnsi(FixedText(state.Text(ecf::kReportNames, static_cast<size_t>(number - 1))));
  const bool rows = Guard(__LINE__, [&] {
    Row row;
    row.Text("Tipo", RegisterText(number)).Text("Nome", name);
    InsertRow("TiposRelGerenciais", row);
    return true;
  });
  if (!rows) return false;
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kReportName),
                         Ansi(event::kNumberedName, number, name.c_str()));
}

bool CDBLogger::LogPaymentMethod(const MfdCommand& command, const CEcfState& state) {
  const std::string_view name(reinterpret_cast<const char*>(command.raw.data() + programming::kName),
                              programming::kNameSize);
  std::optional<size_t> entry;
  for (size_t i = 0; i < ecf::kPaymentMethodCount; ++i) {
    const std::string_view held = state.Text(ecf::kPaymentMethodName, i);
    if (FixedText(held).empty()) break;
    if (held == name) {
      entry = i;
      break;
    }
  }
  if (!entry) return true;  // the apply step named no entry: nothing to append
  const std::string ansi = OemToAnsi(FixedText(name));
  const bool tef = state.Get(ecf::kPaymentMethodTef, *entry) != 0;
  const int number = static_cast<int>(*entry) + 1;
  const bool rows = Guard(__LINE__, [&] {
    Row row;
    row.Text("Tipo", RegisterText(number)).Text("Descricao", ansi).Bool("TEF", tef);
    InsertRow("MeiosPgto", row);
    return true;
  });
  if (!rows) return false;
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kPaymentMethod),
                         Ansi(event::kPaymentMethodDetails, number, ansi.c_str(), tef ? 'S' : 'N'));
}

bool CDBLogger::LogPaymentMethodList(const MfdCommand& command, const CEcfState& state) {
  const bool rows = Guard(__LINE__, [&] {
    const size_t n = std::min<size_t>(command.length > 2 ? command.length - 2u : 0, command.raw.size() - 2);
    const bool withTef = n % 17 == 0;
    const size_t size = withTef ? 17 : 16;
    for (size_t i = 0; (i + 1) * size <= n; ++i) {
      const size_t at = 2 + i * size;
      const std::string_view name(reinterpret_cast<const char*>(command.raw.data() + at), 16);
      Row row;
      row.Text("Tipo", RegisterText(static_cast<int>(i) + 2))
          .Text("Descricao", OemToAnsi(FixedText(name)))
          .Bool("TEF", !withTef || (command.raw[at + 16] & 1) != 0);
      InsertRow("MeiosPgto", row);
    }
    return true;
  });
  if (!rows) return false;
  return AddServiceEvent(command.startTime, state.Get(ecf::kCoo), Ansi(event::kPaymentMethodList),
                         Ansi(event::kNoDetails));
}

}  // namespace tv
