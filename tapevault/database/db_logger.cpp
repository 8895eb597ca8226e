#include "database/db_logger.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/codepage.h"
#include "common/message.h"
#include "database/dao_error.h"
#include "database/db_logger_doc.h"
#include "database/db_messages.h"
#include "database/db_schema.h"
#include "database/logger_handlers.h"
#include "emulator/commands/coupon.h"
#include "emulator/document_text.h"
#include "emulator/ecf_state.h"
#include "emulator/replay_messages.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

using db::Statement;

std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

// "%02d" of a register number.
std::string RegisterText(int number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", number);
  return buf;
}

std::string_view View(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

template <size_t N>
std::string_view View(const std::array<char, N>& text) {
  return {text.data(), N};
}

}  // namespace

// ---- Row values ----------------------------------------------------------------------------------

CDBLogger::Row& CDBLogger::Row::Int(const char* column, int64_t value) {
  values_.push_back({column, Kind::Int, value, 0, {}, {}});
  return *this;
}

CDBLogger::Row& CDBLogger::Row::Bool(const char* column, bool value) {
  return Int(column, value ? 1 : 0);
}

CDBLogger::Row& CDBLogger::Row::Money(const char* column, const Money96& value) {
  // The database keeps an amount as its low 64 bits, the same scale of four decimals.
  return Int(column, value.Low64());
}

CDBLogger::Row& CDBLogger::Row::Single(const char* column, float value) {
  values_.push_back({column, Kind::Double, 0, static_cast<double>(value), {}, {}});
  return *this;
}

CDBLogger::Row& CDBLogger::Row::Date(const char* column, uint32_t mfdTime) {
  return DateText(column, db::DateText(mfdTime));
}

CDBLogger::Row& CDBLogger::Row::DateText(const char* column, std::string text) {
  values_.push_back({column, Kind::Text, 0, 0, std::move(text), {}});
  return *this;
}

CDBLogger::Row& CDBLogger::Row::Text(const char* column, std::string_view cp1252) {
  if (cp1252.empty()) return *this;
  return TextAlways(column, cp1252);
}

CDBLogger::Row& CDBLogger::Row::TextAlways(const char* column, std::string_view cp1252) {
  values_.push_back({column, Kind::Text, 0, 0, Cp1252ToUtf8(cp1252), {}});
  return *this;
}

CDBLogger::Row& CDBLogger::Row::Blob(const char* column, std::span<const uint8_t> bytes) {
  values_.push_back({column, Kind::Blob, 0, 0, {}, {bytes.begin(), bytes.end()}});
  return *this;
}

// ---- Construction --------------------------------------------------------------------------------

CDBLogger::CDBLogger(CDBLoggerDoc& doc, const CommandTable& table)
    : CEcfEmulator(table),
      doc_(doc),
      database_(doc.database()),
      batch_(doc.batch()),
      currentCodECFLoja_(doc.identities().codECFLoja),
      currentCodCliche_(doc.identities().codCliche),
      currentCodContribuinte_(doc.identities().codContribuinte) {}

CDBLogger::~CDBLogger() {
  if (doc_.logger() == this) doc_.SetLogger(nullptr);
}

void CDBLogger::ReleaseStatements() {
  statements_.clear();
  commandLog_.reset();
  ForgetCatalogue();  // the connection may change: read the catalogue again when next needed
}

// ---- Text and value conversions ------------------------------------------------------------------

std::string_view CDBLogger::FixedText(std::span<const uint8_t> bytes, size_t width) {
  const std::string_view field = View(bytes.first(std::min(width, bytes.size())));
  return field.substr(0, field.find('\0'));
}

std::string_view CDBLogger::FixedText(std::string_view field) {
  return field.substr(0, field.find('\0'));
}

std::string CDBLogger::OemToAnsi(std::string_view cp850) { return Cp850ToCp1252(cp850); }

std::string CDBLogger::ConsumerField(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes[0] == 0) return {};
  std::string out(View(bytes));
  for (char& c : out) {
    if (static_cast<uint8_t>(c) < 32) c = ' ';
  }
  return out;
}

CDBLogger::Row& CDBLogger::ConsumerColumns(Row& row, std::span<const uint8_t> bytes, size_t at, const char* idColumn) {
  const size_t name = at + coupon::kConsumerIdSize;
  const size_t address = name + coupon::kConsumerNameSize;
  return row.Text(idColumn, ConsumerField(bytes.subspan(at, coupon::kConsumerIdSize)))
      .Text("Nome", OemToAnsi(ConsumerField(bytes.subspan(name, coupon::kConsumerNameSize))))
      .Text("Endereco", OemToAnsi(ConsumerField(bytes.subspan(address, coupon::kConsumerAddressSize))));
}

std::string CDBLogger::RateText(uint32_t hundredths) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02u,%02u%%", hundredths / 100, hundredths % 100);
  return buf;
}

std::string CDBLogger::GtCodeText(const CEcfState& state) {
  // The footer's coded grand total, cut at an unprogrammed (zero) code character.
  const std::string coded = CodedGrandTotal(state);
  return coded.substr(0, coded.find('\0'));
}

// ---- Statements ----------------------------------------------------------------------------------

Statement& CDBLogger::Cached(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    it = statements_.emplace(sql, std::make_unique<Statement>(database_, sql)).first;
  }
  it->second->Reset();
  return *it->second;
}

void CDBLogger::BindValue(Statement& st, int index, const Row& row, size_t i) {
  const Row::Value& v = row.values_[i];
  switch (v.kind) {
    case Row::Kind::Int: st.BindInt(index, v.number); break;
    case Row::Kind::Double: st.BindDouble(index, v.real); break;
    case Row::Kind::Text: st.BindText(index, v.text); break;
    case Row::Kind::Blob: st.BindBlob(index, v.blob); break;
  }
}

int64_t CDBLogger::InsertRow(const char* table, const Row& row) {
  std::string sql = "INSERT INTO " + Quoted(table);
  if (row.values_.empty()) {
    sql += " DEFAULT VALUES";
  } else {
    std::string names;
    std::string params;
    for (size_t i = 0; i < row.values_.size(); ++i) {
      if (i != 0) {
        names += ", ";
        params += ", ";
      }
      names += Quoted(row.values_[i].column);
      params += "?" + std::to_string(i + 1);
    }
    sql += " (" + names + ") VALUES (" + params + ")";
  }
  Statement& st = Cached(sql);
  for (size_t i = 0; i < row.values_.size(); ++i) BindValue(st, static_cast<int>(i + 1), row, i);
  st.Run();
  return database_.LastInsertRowId();
}

bool CDBLogger::UpdateNewest(const char* table, const char* where, std::span<const int64_t> keys,
                             const char* newestBy, const Row& set) {
  if (set.values_.empty()) return false;
  std::string sql = "UPDATE " + Quoted(table) + " SET ";
  for (size_t i = 0; i < set.values_.size(); ++i) {
    if (i != 0) sql += ", ";
    sql += Quoted(set.values_[i].column) + " = ?" + std::to_string(keys.size() + i + 1);
  }
  sql += " WHERE rowid = (SELECT rowid FROM " + Quoted(table) + " WHERE " + where +
         " ORDER BY " + Quoted(newestBy) + " DESC, rowid DESC LIMIT 1)";
  Statement& st = Cached(sql);
  for (size_t k = 0; k < keys.size(); ++k) st.BindInt(static_cast<int>(k + 1), keys[k]);
  for (size_t i = 0; i < set.values_.size(); ++i) {
    BindValue(st, static_cast<int>(keys.size() + i + 1), set, i);
  }
  st.Run();
  return sqlite3_changes(database_.get()) > 0;
}

std::string CDBLogger::ParentStartTime(uint32_t coo) {
  Statement& st = Cached(
      "SELECT \"HoraInicio\" FROM \"Documentos\" WHERE \"contCOO\" = ?1 "
      "ORDER BY \"HoraInicio\" DESC LIMIT 1");
  st.BindInt(1, coo);
  std::string start = st.Step() && !st.IsNull(0) ? st.Text(0) : std::string(db::kDateZero);
  st.Reset();
  return start;
}

namespace {

std::optional<int64_t> FirstInt(Statement& st) {
  std::optional<int64_t> id;
  if (st.Step() && !st.IsNull(0)) id = st.Int(0);
  st.Reset();
  return id;
}

}  // namespace

std::optional<int64_t> CDBLogger::FindPaymentMethod(int number) {
  Statement& st = Cached(
      "SELECT \"IDRegMeioPgto\" FROM \"MeiosPgto\" WHERE \"Tipo\" = ?1 COLLATE GENERAL "
      "ORDER BY \"IDRegMeioPgto\" DESC LIMIT 1");
  st.BindText(1, RegisterText(number));
  return FirstInt(st);
}

std::optional<int64_t> CDBLogger::FindNonFiscalOperation(int number) {
  Statement& st = Cached(
      "SELECT \"IDRegOperacaoNF\" FROM \"OperacoesNF\" WHERE \"Tipo\" = ?1 COLLATE GENERAL "
      "ORDER BY \"IDRegOperacaoNF\" DESC LIMIT 1");
  st.BindText(1, RegisterText(number));
  return FirstInt(st);
}

std::optional<int64_t> CDBLogger::FindReportType(int number) {
  Statement& st = Cached(
      "SELECT \"IDRegRelGerencial\" FROM \"TiposRelGerenciais\" "
      "WHERE \"Tipo\" = ?1 COLLATE GENERAL ORDER BY \"IDRegRelGerencial\" DESC LIMIT 1");
  st.BindText(1, RegisterText(number));
  return FirstInt(st);
}

std::optional<int64_t> CDBLogger::FindRate(char type, std::string_view rateText) {
  Statement& st = Cached(
      "SELECT \"IDCodAliquota\" FROM \"Aliquotas\" WHERE \"Tipo\" = ?1 "
      "AND \"Aliquota\" = ?2 COLLATE GENERAL ORDER BY rowid LIMIT 1");
  st.BindInt(1, static_cast<uint8_t>(type));
  st.BindText(2, Cp1252ToUtf8(rateText));
  return FirstInt(st);
}

// ---- Errors --------------------------------------------------------------------------------------

bool CDBLogger::HandleLostBatch(const db::SqliteError& error, int site) {
  if (batchLost_) return true;
  // The unit had opened the batch: a batch no longer open was rolled back by the engine, with
  // every unit kept in it since the last commit.
  const bool stands = batch_.Stands();
  if (stands && (batch_.open() || !inUnit_)) return false;
  batchLost_ = true;
  ForgetCatalogue();  // rows of earlier units went with the batch
  RequestStop();
  db::ReportEngineFailure(false, error, db::text::kModuleLogger, site);
  char message[sizeof db::text::kBatchLostFormat + 32];
  std::snprintf(message, sizeof message, db::text::kBatchLostFormat,
                static_cast<unsigned long long>(batch_.LostUnits()));
  ShowMessage(message, db::text::kTitleError, kMbOk | kMbIconError);
  return true;
}

bool CDBLogger::OnEngineError(const db::SqliteError& error, int site, bool interactive) {
  if (HandleLostBatch(error, site)) return false;
  return db::ReportEngineFailure(interactive, error, db::text::kModuleLogger, site);
}

void CDBLogger::OnOutOfMemory(int site) { db::ReportOutOfMemory(db::text::kModuleLogger, site); }

bool CDBLogger::Open(std::optional<db::BatchTransaction::Unit>& unit) {
  try {
    unit.emplace(batch_);
    inUnit_ = true;
    return true;
  } catch (const db::SqliteError& e) {
    // Committing the batch that came of age, or beginning the next one, failed. When the engine
    // dropped the batch with it, the commands kept in it are gone.
    if (!batch_.Stands()) {
      HandleLostBatch(e, __LINE__);
    } else {
      db::ReportEngineFailure(false, e, db::text::kModuleLogger, __LINE__);
    }
  } catch (const std::bad_alloc&) {
    OnOutOfMemory(__LINE__);
  }
  return false;
}

bool CDBLogger::Finish(std::optional<db::BatchTransaction::Unit>& unit, bool keep) {
  if (batchLost_) {
    inUnit_ = false;
    unit.reset();
    EndCatalogueUnit(false);
    return false;
  }
  try {
    if (keep) {
      unit->Keep();
    } else {
      unit->Discard();
    }
    unit.reset();
    inUnit_ = false;
    EndCatalogueUnit(keep);
    return true;
  } catch (const db::SqliteError& e) {
    ForgetCatalogue();  // whether the unit's rows are still there is not certain
    if (!HandleLostBatch(e, __LINE__)) {
      db::ReportEngineFailure(false, e, db::text::kModuleLogger, __LINE__);
      try {
        unit->Discard();  // what could not be kept is not left half kept
      } catch (const db::SqliteError&) {
      }
    }
  } catch (const std::bad_alloc&) {
    ForgetCatalogue();
    OnOutOfMemory(__LINE__);
  }
  unit.reset();
  inUnit_ = false;
  return false;
}

// ---- The command log and the document row -------------------------------------------------------

void CDBLogger::WriteCommandLog(const MfdCommand& command) {
  if (!commandLog_) {
    commandLog_ = std::make_unique<Statement>(
        database_,
        "INSERT INTO \"AppTableA\" (\"id\", \"start\", \"end\", \"data\") VALUES (?1, ?2, ?3, ?4)");
  }
  Statement& st = *commandLog_;
  st.Reset();
  // The parameters follow ESC and the opcode; a length beyond the record is cut to it.
  const size_t length = std::min<size_t>(command.length, command.raw.size());
  const size_t n = length > 2 ? length - 2 : 0;
  st.BindInt(1, command.raw[1]);
  st.BindText(2, db::DateText(command.startTime));
  st.BindText(3, db::DateText(command.endTime));
  st.BindBlob(4, std::span<const uint8_t>(command.raw.data() + 2, n));
  st.Run();
}

bool CDBLogger::WriteDocumentRow(const MfdCommand& command, const CEcfState& state,
                                 uint8_t documentType) {
  return Guard(__LINE__, [&] {
    const std::string_view version = state.Text(ecf::kSoftwareVersion);
    const char versionText[] = {version[0], version[1], '.', version[2], version[3], '.',
                                version[4], version[5]};
    Row row;
    row.Int("contCOO", state.Get(ecf::kCoo))
        .Date("HoraInicio", command.startTime)
        .Date("HoraTermino", command.endTime)
        .Int("HorarioVerao", static_cast<uint8_t>(state.Get(ecf::kDstMark)))
        .Int("TipoDocumento", documentType)
        .Text("NumSerieECF", FixedText(state.Text(ecf::kSerialNumber)))
        .Int("CodECFLoja", currentCodECFLoja_)
        .Int("CodContribuinte", currentCodContribuinte_)
        .Int("CodCliche", currentCodCliche_)
        .Text("VersaoSoftware", FixedText(std::string_view(versionText, sizeof versionText)))
        .Text("TotalizadorGeral", GtCodeText(state));
    InsertRow("Documentos", row);
    return true;
  });
}

// ---- Emitting a command --------------------------------------------------------------------------

bool CDBLogger::EmitCommand(MfdCommand& command, CEcfState& state) {
  if (batchLost_) {
    RequestStop();
    return false;
  }
  const Current before{currentCodECFLoja_, currentCodCliche_, currentCodContribuinte_};
  std::optional<db::BatchTransaction::Unit> unit;
  if (!Open(unit)) return false;

  // A Yes to a failing AppTableA row still runs the command's logging operation.
  bool ok = Guard(__LINE__, [&] {
    WriteCommandLog(command);
    return true;
  });
  if (ok && !batchLost_) {
    const LoggerHandler handler = kLoggerHandlers[command.opcode()];
    if (handler != nullptr) {
      ok = Guard(__LINE__, [&] { return (this->*handler)(command, state); });
    }
  }
  ok = Finish(unit, ok && !batchLost_) && ok && !batchLost_;
  if (!ok) {
    // The rows the current identities pointed to were undone with the command.
    currentCodECFLoja_ = before.ecfLoja;
    currentCodCliche_ = before.cliche;
    currentCodContribuinte_ = before.contribuinte;
    return false;
  }
  ++commandsLogged_;
  if (observer_ != nullptr) observer_->OnCommandLogged(commandsLogged_);
  return true;
}

// ---- The initial configuration -------------------------------------------------------------------

bool CDBLogger::WriteInitialConfiguration(const CEcfState& state) {
  if (batchLost_) {
    RequestStop();
    return false;
  }
  const std::string serial(FixedText(state.Text(ecf::kSerialNumber)));
  if (serial.empty()) return false;

  const Current before{currentCodECFLoja_, currentCodCliche_, currentCodContribuinte_};
  std::optional<db::BatchTransaction::Unit> unit;
  if (!Open(unit)) return false;

  bool ok = Guard(__LINE__, [&] {
    Row row;
    row.Text("IDNumSerie", serial)
        .Text("Marca", OemToAnsi(FixedText(state.Text(ecf::kBrand))))
        .Text("Modelo", OemToAnsi(FixedText(state.Text(ecf::kModel))))
        .Text("Tipo", OemToAnsi(FixedText(state.Text(ecf::kKind))));
    InsertRow("IdentidadeECF", row);
    return true;
  });
  // Each of these stops the configuration at once when it fails.
  ok = ok && !batchLost_ && LogStoreAndEcf(state) && !batchLost_ && LogUser(state) &&
       !batchLost_ && LogCliche(state) && !batchLost_ && LogCurrency(state) && !batchLost_;
  ok = ok && WriteProgrammedTables(state) && !batchLost_;

  ok = Finish(unit, ok) && ok;
  if (!ok) {
    currentCodECFLoja_ = before.ecfLoja;
    currentCodCliche_ = before.cliche;
    currentCodContribuinte_ = before.contribuinte;
  }
  return ok;
}

bool CDBLogger::WriteProgrammedTables(const CEcfState& state) {
  // One step: an error asks once, and a Yes keeps the rows written before it.
  return Guard(__LINE__, [&] {
    // Payment method 0 ("Dinheiro") is in the table since the database was created.
    for (size_t i = 1; i < ecf::kPaymentMethodCount; ++i) {
      const std::string_view name = FixedText(state.Text(ecf::kPaymentMethodName, i));
      if (name.empty()) continue;
      Row row;
      row.Text("Tipo", RegisterText(static_cast<int>(i + 1)))
          .Text("Descricao", OemToAnsi(name))
          .Bool("TEF", state.Get(ecf::kPaymentMethodTef, i) != 0);
      InsertRow("MeiosPgto", row);
    }
    for (size_t i = 0; i < ecf::kMaxRates; ++i) {
      const uint16_t rate = state.Get(ecf::kRateValue, i);
      if (rate == 0) continue;
      Row row;
      row.Int("Tipo", state.Get(ecf::kRateIsIss, i) == 1 ? 'S' : 'T')
          .Text("Aliquota", RateText(rate))
          .Int("Indice", static_cast<int64_t>(i));
      InsertRow("Aliquotas", row);
    }
    for (size_t i = 0; i < ecf::kNonFiscalNameCount; ++i) {
      const std::string_view name = FixedText(state.Text(ecf::kNonFiscalNames, i));
      if (name.empty()) continue;
      Row row;
      row.Text("Tipo", RegisterText(static_cast<int>(i + 1))).Text("Descricao", OemToAnsi(name));
      InsertRow("OperacoesNF", row);
    }
    // Report type 0 ("Relatório Geral") is in the table since the database was created.
    for (size_t i = 1; i < ecf::kReportNameCount; ++i) {
      const std::string_view name = FixedText(state.Text(ecf::kReportNames, i));
      if (name.empty()) continue;
      Row row;
      row.Text("Tipo", RegisterText(static_cast<int>(i + 1))).Text("Nome", OemToAnsi(name));
      InsertRow("TiposRelGerenciais", row);
    }
    return true;
  });
}

// ---- Programming rows ----------------------------------------------------------------------------

bool CDBLogger::LogStoreAndEcf(const CEcfState& state) {
  return Guard(__LINE__, [&] {
    Row row;
    row.Int("Sequencial", state.Get(ecf::kEcfNumber)).Int("Loja", state.Get(ecf::kStoreNumber));
    currentCodECFLoja_ = InsertRow("SeqLojaECF", row);
    return true;
  });
}

bool CDBLogger::FiscalMemoryAvailable() const {
  return FiscalMemory() != nullptr && FiscalMemory()->attached() && !FiscalMemoryForeign();
}

CDBLogger::UserData CDBLogger::ReadUser(const CEcfState& state) {
  UserData u;
  if (FiscalMemoryAvailable()) {
    // The user as the fiscal memory recorded it: the record the state names as the last one.
    MfRecord record;
    const int status = FiscalMemory()->ReadMain(state.Get(ecf::kMfLastUser), &record);
    if (status == kMfRecordValid && record.header.kind == kMfKindUser) {
      const MfUser user = record.User();
      u.cnpj = FixedText(View(user.cnpj));
      u.ie = FixedText(View(user.ie));
      u.im = FixedText(View(user.im));
      u.gtCode = FixedText(View(user.gtCode));
      u.type = FixedText(std::string_view(&user.typeLetter, 1));
      u.uf = FixedText(View(user.uf));
      return u;
    }
    // A damaged record would otherwise stop every job on this file before its first document:
    // the state's identity stands in, as when the fiscal memory is absent, and the user hears of
    // it once. An empty record or one of another kind names no user: the state's, silently.
    if (status == kMfRecordBad && !damagedUserWarned_) {
      damagedUserWarned_ = true;
      ShowMessage(text::kFiscalMemoryForeign, text::kTitleReplayAttention, kMbOk | kMbIconWarning);
    }
  }
  u.cnpj = FixedText(state.Text(ecf::kUserCnpj));
  u.ie = FixedText(state.Text(ecf::kUserIe));
  u.im = FixedText(state.Text(ecf::kUserIm));
  u.gtCode = FixedText(state.Text(ecf::kGtCode));
  const char variant = state.Get(ecf::kVariant);
  u.type = FixedText(std::string_view(&variant, 1));
  u.uf = FixedText(state.Text(ecf::kUserUf));
  return u;
}

bool CDBLogger::LogUser(const CEcfState& state) {
  const UserData u = ReadUser(state);
  return Guard(__LINE__, [&] {
    // A printer without a variant letter has no type to store: the column stays Null.
    Row row;
    row.Text("CNPJ", u.cnpj)
        .Text("InscEstadual", u.ie)
        .Text("InscMunicipal", u.im)
        .Text("CodificacaoGT", u.gtCode)
        .Text("TipoImpressora", u.type)
        .Text("UF", u.uf);
    currentCodContribuinte_ = InsertRow("Contribuintes", row);
    return true;
  });
}

bool CDBLogger::LogCliche(const CEcfState& state) {
  return Guard(__LINE__, [&] {
    Row row;
    row.Text("Texto", OemToAnsi(FixedText(state.Text(ecf::kCliche))));
    currentCodCliche_ = InsertRow("Cliches", row);
    return true;
  });
}

bool CDBLogger::LogCurrency(const CEcfState& state) {
  return Guard(__LINE__, [&] {
    Row row;
    row.Text("Simbolo", FixedText(state.Text(ecf::kCurrencySymbol)));
    InsertRow("MoedaCorrente", row);
    return true;
  });
}

}  // namespace tv
