#include "database/db_logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/db_logger_doc.h"
#include "database/db_messages.h"
#include "emulator/ecf_state.h"
#include "mfd/mf_image.h"
#include "mfd/mf_image_writer.h"
#include "mfd/mfd_command.h"
#include "scripted_messages.h"
#include "temp_dir.h"

namespace tv {
namespace {

using db::Database;
using db::Statement;

// A printer as a section's snapshot would bring it: identity, numbers, user, programmed tables.
CEcfState ProgrammedState() {
  CEcfState s;
  s.SetText(ecf::kSerialNumber, "QV0101SN000000012345", '\0');
  s.SetText(ecf::kBrand, "QUORVALI", '\0');
  s.SetText(ecf::kModel, "MP-2100 TH FI", '\0');
  s.SetText(ecf::kKind, "ECF-IF", '\0');
  s.Set(ecf::kEcfNumber, 7);
  s.Set(ecf::kStoreNumber, 12);
  s.SetText(ecf::kUserCnpj, "11222333000181", '\0');
  s.SetText(ecf::kUserIe, "110042490114", '\0');
  s.SetText(ecf::kUserIm, "", '\0');
  s.SetText(ecf::kGtCode, "ABCDEFGHIJ", '\0');
  s.SetText(ecf::kUserUf, "SP", '\0');
  s.SetText(ecf::kCliche, "PADARIA S\x8EO JO\x8EO\n", '\0');  // ã is 0xC6 in 850; 0x8E is Ä
  s.SetText(ecf::kCurrencySymbol, " R", '\0');
  s.SetText(ecf::kPaymentMethodName, 1, "Cart\x84o         ", ' ');  // ä in 850
  s.Set(ecf::kPaymentMethodTef, 1, 1);
  s.SetText(ecf::kPaymentMethodName, 4, "Cheque          ", ' ');
  s.Set(ecf::kRateValue, 0, 1800);
  s.Set(ecf::kRateValue, 1, 700);
  s.Set(ecf::kRateIsIss, 1, 1);
  s.Set(ecf::kRateValue, 3, 50);  // index 2 left unprogrammed
  s.SetText(ecf::kNonFiscalNames, 0, "Conta de luz       ", ' ');
  s.SetText(ecf::kNonFiscalNames, 27, "Vale               ", ' ');
  s.SetText(ecf::kReportNames, 2, "Fechamento       ", ' ');
  s.ApplyDefaults();  // payment method 0, report 0, software version
  return s;
}

MfdCommand Command(uint8_t opcode, std::vector<uint8_t> params, uint32_t start, uint32_t end) {
  MfdCommand c;
  c.Clear();
  c.raw[1] = opcode;
  std::copy(params.begin(), params.end(), c.raw.begin() + 2);
  c.length = static_cast<uint16_t>(params.size() + 2);
  c.startTime = start;
  c.endTime = end;
  return c;
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(CDBLoggerDoc::Options{}); }
  void Make(const CDBLoggerDoc::Options& options) {
    logger_.reset();
    doc_.reset();
    doc_ = CDBLoggerDoc::Create(dir_.File("out.mdb"), options);
    ASSERT_NE(doc_, nullptr);
    logger_ = std::make_unique<CDBLogger>(*doc_);
    doc_->SetLogger(logger_.get());
  }
  // The rows of a query on the logger's own connection, fields joined by '|', rows by ';'.
  std::string Rows(const std::string& sql) {
    Statement st(doc_->database(), sql);
    std::string out;
    while (st.Step()) {
      if (!out.empty()) out += ';';
      for (int c = 0; c < st.ColumnCount(); ++c) {
        if (c != 0) out += '|';
        out += st.IsNull(c) ? "NULL" : st.Text(c);
      }
    }
    return out;
  }
  int64_t Count(const std::string& table) {
    return std::stoll(Rows("SELECT count(*) FROM \"" + table + "\""));
  }
  // Makes the engine refuse inserts into `table` (a fault planted on this connection only).
  void PlantFailure(const std::string& table, const std::string& when = "1") {
    doc_->database().Exec(("CREATE TEMP TRIGGER planted BEFORE INSERT ON \"" + table +
                           "\" WHEN " + when + " BEGIN SELECT RAISE(ABORT, 'planted fault'); END")
                              .c_str());
  }

  tvtest::TempDir dir_;
  tvtest::ScriptedMessages messages_;
  std::unique_ptr<CDBLoggerDoc> doc_;
  std::unique_ptr<CDBLogger> logger_;
};

constexpr uint32_t kT0 = 1070272800u;  // 2003-12-01 10:00:00

TEST_F(LoggerTest, TheInitialConfigurationWritesTheIdentityAndEveryProgrammedTable) {
  const CEcfState state = ProgrammedState();
  ASSERT_TRUE(logger_->WriteInitialConfiguration(state));
  EXPECT_TRUE(messages_.messages().empty());

  EXPECT_EQ(Rows("SELECT * FROM IdentidadeECF"), "QV0101SN000000012345|QUORVALI|MP-2100 TH FI|ECF-IF");
  EXPECT_EQ(Rows("SELECT * FROM SeqLojaECF ORDER BY 1"), "1|1|1;2|7|12");
  // No fiscal memory attached: the user comes from the state. No variant letter: no type.
  EXPECT_EQ(Rows("SELECT * FROM Contribuintes"),
            "1|11222333000181|110042490114|NULL|ABCDEFGHIJ|NULL|SP");
  EXPECT_EQ(Rows("SELECT Texto FROM Cliches ORDER BY 1"), " ;PADARIA SÄO JOÄO\n");
  EXPECT_EQ(Rows("SELECT * FROM MoedaCorrente ORDER BY 1"), "1| R;2| R");
  // Names keep their padding; the printer's code page becomes Windows-1252 (ä).
  EXPECT_EQ(Rows("SELECT * FROM MeiosPgto ORDER BY 1"),
            "1|01|Dinheiro|0;2|02|Cartäo" + std::string(10, ' ') + "|1;3|05|Cheque" +
                std::string(10, ' ') + "|0");
  EXPECT_EQ(Rows("SELECT Tipo, Aliquota, Indice FROM Aliquotas WHERE Indice <> 255 ORDER BY IDCodAliquota"),
            "84|18,00%|0;83|07,00%|1;84|00,50%|3");
  EXPECT_EQ(Rows("SELECT Tipo, Descricao FROM OperacoesNF ORDER BY IDRegOperacaoNF"),
            "29|Sangria;30|Suprimento;01|Conta de luz" + std::string(7, ' ') + ";28|Vale" +
                std::string(15, ' '));
  EXPECT_EQ(Rows("SELECT Tipo, Nome FROM TiposRelGerenciais ORDER BY 1"),
            "01|Relatório Geral;03|Fechamento" + std::string(7, ' '));

  // Documents written after it refer to the rows it made current.
  EXPECT_EQ(logger_->currentCodECFLoja(), 2);
  EXPECT_EQ(logger_->currentCodCliche(), 2);
  EXPECT_EQ(logger_->currentCodContribuinte(), 1);
  // After a recovery the whole configuration is appended again.
  ASSERT_TRUE(logger_->WriteInitialConfiguration(state));
  EXPECT_EQ(Count("IdentidadeECF"), 2);
  EXPECT_EQ(Count("MeiosPgto"), 5);
  EXPECT_EQ(logger_->currentCodECFLoja(), 3);
}

TEST_F(LoggerTest, AConfigurationWithoutSerialNumberFailsAndWritesNothing) {
  CEcfState state = ProgrammedState();
  state.SetText(ecf::kSerialNumber, "", '\0');
  EXPECT_FALSE(logger_->WriteInitialConfiguration(state));
  EXPECT_TRUE(messages_.messages().empty());
  EXPECT_EQ(Count("IdentidadeECF") + Count("Contribuintes"), 0);
  EXPECT_EQ(Count("SeqLojaECF"), 1);
}

// The user's data come from the fiscal memory while it is the printer's own, from the record the
// state names; a record that names no user, or cannot be read, gives way to the state's identity,
// and a damaged one is told once.
TEST_F(LoggerTest, TheUserComesFromTheFiscalMemoryRecordTheStateNames) {
  MfImageWriter writer;
  MfUser first;
  first.cnpj = MakeMfText<kMfUserTextSize>("00000000000191");
  first.typeLetter = 'F';
  MfUser second;
  second.cnpj = MakeMfText<kMfUserTextSize>("99888777000166");
  second.ie = MakeMfText<kMfUserTextSize>("ISENTO");
  second.gtCode = MakeMfText<kMfGtCodeSize>("QWERTYUIOP");
  second.typeLetter = 'B';
  second.uf = MakeMfText<kMfUfSize>("RJ");
  ASSERT_TRUE(writer.AddUser(first));
  ASSERT_TRUE(writer.AddUser(second));
  // Record 0 damaged: one stored byte of its CNPJ flipped, so its CRC no longer holds.
  writer.image()[kMfMainArea.offset + kMfUserCnpj] ^= 0x01;
  CMfImage image;
  image.Attach(writer.image());
  logger_->AttachFiles(nullptr, &image);

  CEcfState state = ProgrammedState();
  state.Set(ecf::kMfLastUser, 1);
  ASSERT_TRUE(logger_->WriteInitialConfiguration(state));
  EXPECT_EQ(Rows("SELECT * FROM Contribuintes"), "1|99888777000166|ISENTO|NULL|QWERTYUIOP|B|RJ");

  // A foreign fiscal memory: the state's own user data.
  logger_->SetFiscalMemoryForeign(true);
  ASSERT_TRUE(logger_->WriteInitialConfiguration(state));
  EXPECT_EQ(Rows("SELECT CNPJ FROM Contribuintes WHERE IDCodContribuinte = 2"), "11222333000181");
  logger_->SetFiscalMemoryForeign(false);
  EXPECT_TRUE(messages_.messages().empty());

  // Record 5 was never written: no user there, the state's, without a word.
  state.Set(ecf::kMfLastUser, 5);
  ASSERT_TRUE(logger_->WriteInitialConfiguration(state));
  EXPECT_EQ(Rows("SELECT CNPJ FROM Contribuintes WHERE IDCodContribuinte = 3"), "11222333000181");
  EXPECT_TRUE(messages_.messages().empty());

  // The damaged record: the state's, and the warning once for the job.
  state.Set(ecf::kMfLastUser, 0);
  ASSERT_TRUE(logger_->WriteInitialConfiguration(state));
  ASSERT_TRUE(logger_->WriteInitialConfiguration(state));
  EXPECT_EQ(Rows("SELECT CNPJ FROM Contribuintes WHERE IDCodContribuinte > 3"), "11222333000181;11222333000181");
  ASSERT_EQ(messages_.messages().size(), 1u);
  EXPECT_EQ(messages_.messages()[0].title, "Atenção");
}

// A database error in the configuration asks the user: No undoes all of it, Yes keeps what was
// written before the failing statement and nothing after it.
TEST_F(LoggerTest, AnErrorInTheConfigurationAsksWhetherToKeepWhatWasWritten) {
  const CEcfState state = ProgrammedState();
  PlantFailure("Aliquotas");
  messages_.Answer(kIdNo);
  EXPECT_FALSE(logger_->WriteInitialConfiguration(state));
  ASSERT_EQ(messages_.messages().size(), 1u);
  const auto& m = messages_.messages()[0];
  EXPECT_EQ(m.title, "Erro em DAO");
  EXPECT_EQ(m.style, kMbYesNo | kMbIconWarning);
  EXPECT_EQ(m.text.rfind("Status OLE/COM:\nStatus DAO/MFC:\nErro: ", 0), 0u) << m.text;
  EXPECT_NE(m.text.find("\nOrigem: SQLite\nDescrição: planted fault\n\nArquivo-fonte: DBLogger\nLinha: "),
            std::string::npos);
  const std::string question = "\n\nCONTINUA MESMO APÓS O ERRO?";
  EXPECT_EQ(m.text.substr(m.text.size() - question.size()), question);
  EXPECT_EQ(Count("IdentidadeECF") + Count("Contribuintes"), 0);
  EXPECT_EQ(Count("MeiosPgto"), 1);
  EXPECT_EQ(logger_->currentCodCliche(), 1);

  messages_.Answer(kIdYes);
  EXPECT_TRUE(logger_->WriteInitialConfiguration(state));
  EXPECT_EQ(Count("IdentidadeECF"), 1);
  EXPECT_EQ(Count("MeiosPgto"), 3);           // written before the rates
  EXPECT_EQ(Count("OperacoesNF"), 2);         // after them: not written
  EXPECT_EQ(Count("TiposRelGerenciais"), 1);
  EXPECT_EQ(logger_->currentCodCliche(), 2);
}

TEST_F(LoggerTest, EveryEmittedCommandHasItsCommandLogRow) {
  std::vector<MfdCommand> commands = {
      Command(0x09, {'7', '8', '9', 0, 0xFF}, 0, 0),  // an item: no times recorded
      Command(0x22, {}, kT0, kT0 + 61),                // no parameters
      Command(0x30, {}, kT0, kT0),
  };
  commands[2].length = 1;                 // shorter than ESC and opcode
  MfdCommand longest = Command(0x13, {}, kT0, kT0);
  longest.raw.fill(0xA5);
  longest.length = 2000;                  // beyond the record: cut to it
  commands.push_back(longest);
  CEcfState state = ProgrammedState();
  for (MfdCommand& c : commands) EXPECT_TRUE(logger_->EmitCommand(c, state));
  EXPECT_EQ(logger_->commandsLogged(), 4u);
  EXPECT_EQ(Rows("SELECT id, start, \"end\", hex(data) FROM AppTableA ORDER BY rowid LIMIT 3"),
            "9|1970-01-01 00:00:00|1970-01-01 00:00:00|37383900FF;"
            "34|2003-12-01 10:00:00|2003-12-01 10:01:01|;"
            "48|2003-12-01 10:00:00|2003-12-01 10:00:00|");
  EXPECT_EQ(Rows("SELECT length(data) FROM AppTableA WHERE id = 0xA5"), "1025");
  EXPECT_TRUE(messages_.messages().empty());
}

// An AppTableA row the engine refuses asks the user: No fails the command and leaves nothing of
// it, Yes goes on (the command counts as logged).
TEST_F(LoggerTest, ACommandLogErrorIsTheUsersChoice) {
  CEcfState state = ProgrammedState();
  MfdCommand ok = Command(0x0B, {1}, kT0, kT0);
  MfdCommand bad = Command(0x0B, {2}, kT0, kT0);
  PlantFailure("AppTableA", "NEW.data = x'02'");
  EXPECT_TRUE(logger_->EmitCommand(ok, state));
  messages_.Answer(kIdNo);
  EXPECT_FALSE(logger_->EmitCommand(bad, state));
  messages_.Answer(kIdYes);
  EXPECT_TRUE(logger_->EmitCommand(bad, state));
  EXPECT_TRUE(logger_->EmitCommand(ok, state));
  ASSERT_EQ(messages_.messages().size(), 2u);
  EXPECT_EQ(messages_.messages()[1].style, kMbYesNo | kMbIconWarning);
  EXPECT_EQ(Rows("SELECT hex(data) FROM AppTableA ORDER BY rowid"), "01;01");
  EXPECT_EQ(logger_->commandsLogged(), 3u);
  EXPECT_FALSE(logger_->StopRequested());
}

// The engine throws the batch away when the disk is full: the user learns how many commands were
// lost, the replay is asked to stop, and the database holds exactly the commands committed
// before; nothing is written afterwards.
TEST_F(LoggerTest, ABatchLostOnAFullDiskEndsTheJob) {
  CDBLoggerDoc::Options options;
  options.batchAge = std::chrono::hours(1);  // commits only when asked
  Make(options);
  CEcfState state = ProgrammedState();
  ASSERT_TRUE(logger_->WriteInitialConfiguration(state));
  MfdCommand big = Command(0x13, {}, kT0, kT0);
  big.raw.fill(0x5A);
  big.length = static_cast<uint16_t>(big.raw.size());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(logger_->EmitCommand(big, state));
  doc_->batch().Commit();  // these three are in the file
  {
    Statement pages(doc_->database(), "PRAGMA page_count");
    ASSERT_TRUE(pages.Step());
    doc_->database().Exec(("PRAGMA max_page_count=" + std::to_string(pages.Int(0) + 12)).c_str());
  }
  int kept = 0;
  while (logger_->EmitCommand(big, state)) {
    ++kept;
    ASSERT_LT(kept, 100);
  }
  ASSERT_GT(kept, 0);
  ASSERT_EQ(messages_.messages().size(), 2u);
  EXPECT_EQ(messages_.messages()[0].title, "Erro em DAO");
  EXPECT_EQ(messages_.messages()[0].style, kMbOk | kMbIconError);
  EXPECT_NE(messages_.messages()[0].text.find("Descrição: database or disk is full"), std::string::npos);
  EXPECT_EQ(messages_.messages()[1].text,
            "O banco de dados desfez as últimas operações gravadas (" + std::to_string(kept) +
                " comando(s)) após o erro.\nOperação cancelada.");
  EXPECT_EQ(messages_.messages()[1].title, "Erro");
  EXPECT_TRUE(logger_->batchLost());
  EXPECT_TRUE(logger_->StopRequested());

  // Nothing more is tried, and nothing more is asked.
  EXPECT_FALSE(logger_->EmitCommand(big, state));
  EXPECT_FALSE(logger_->WriteInitialConfiguration(state));
  EXPECT_EQ(messages_.messages().size(), 2u);
  EXPECT_TRUE(doc_->Shutdown());
  logger_.reset();
  doc_.reset();
  Database db = Database::Open(dir_.File("out.mdb"), SQLITE_OPEN_READONLY);
  Statement count(db, "SELECT count(*), (SELECT count(*) FROM IdentidadeECF) FROM AppTableA");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.Int(0), 3);
  EXPECT_EQ(count.Int(1), 1);
}

TEST_F(LoggerTest, TheDocumentRowCarriesTheRowsInForceAndTheCodedGrandTotal) {
  CEcfState state = ProgrammedState();
  ASSERT_TRUE(logger_->WriteInitialConfiguration(state));
  state.Set(ecf::kCoo, 4321);
  state.Set(ecf::kDstMark, 'V');
  state.Set(ecf::kGrandTotal, Money96::FromInt64(1234567890123));  // 123.456.789,0123
  state.SetText(ecf::kSoftwareVersion, "010203", '0');
  const MfdCommand open = Command(0x00, {}, kT0, kT0 + 5);
  ASSERT_TRUE(logger_->WriteDocumentRow(open, state, 0));
  // Digits 00000001234567890123, the first 18 coded by ABCDEFGHIJ.
  EXPECT_EQ(Rows("SELECT * FROM Documentos"),
            "4321|2003-12-01 10:00:00|2003-12-01 10:00:05|86|0|QV0101SN000000012345|2|1|2|"
            "01.02.03|AAAAAAABCDEFGHIJAB");
  EXPECT_EQ(logger_->ParentStartTime(4321), "2003-12-01 10:00:00");
  EXPECT_EQ(logger_->ParentStartTime(4322), "1899-12-30 00:00:00");

  // A second document with the same COO and start second is refused; No is the answer.
  messages_.Answer(kIdNo);
  EXPECT_FALSE(logger_->WriteDocumentRow(open, state, 240));
  ASSERT_EQ(messages_.messages().size(), 1u);
  EXPECT_NE(messages_.messages()[0].text.find("UNIQUE constraint failed"), std::string::npos);

  // Without a GT code or version the columns stay Null, never "".
  state.SetText(ecf::kGtCode, "", '\0');
  state.SetText(ecf::kSoftwareVersion, "", '\0');
  state.SetText(ecf::kSerialNumber, "", '\0');
  ASSERT_TRUE(logger_->WriteDocumentRow(Command(0x4D, {}, kT0 + 60, kT0 + 60), state, 240));
  EXPECT_EQ(Rows("SELECT TipoDocumento, NumSerieECF, VersaoSoftware, TotalizadorGeral FROM "
                 "Documentos WHERE HoraInicio = '2003-12-01 10:01:00'"),
            "240|NULL|NULL|NULL");
}

TEST(LoggerText, GtCodeTextAndRateText) {
  struct GtCase {
    int64_t total;
    const char* code;
    const char* text;
  };
  const GtCase gt[] = {
      {0, "0123456789", "000000000000000000"},
      {0, "ABCDEFGHIJ", "AAAAAAAAAAAAAAAAAA"},
      {99999999999999999, "ABCDEFGHIJ", "AAAJJJJJJJJJJJJJJJ"},  // the last two digits are left out
      {-12345, "ABCDEFGHIJ", "-AAAAAAAAAAAAAABCD"},           // printf's sign takes a place
      {123456789, "XY\0DEFGHIJ", "XXXXXXXXXXXY"},             // cut at a zero character
  };
  for (const GtCase& c : gt) {
    CEcfState s;
    s.Set(ecf::kGrandTotal, Money96::FromInt64(c.total));
    s.SetText(ecf::kGtCode, std::string_view(c.code, 10), '\0');
    EXPECT_EQ(CDBLogger::GtCodeText(s), c.text) << c.total;
  }
  EXPECT_EQ(CDBLogger::RateText(1800), "18,00%");
  EXPECT_EQ(CDBLogger::RateText(700), "07,00%");
  EXPECT_EQ(CDBLogger::RateText(50), "00,50%");
  EXPECT_EQ(CDBLogger::RateText(1234), "12,34%");

  const uint8_t consumer[] = {'A', 1, 'B', 0, 0};
  EXPECT_EQ(CDBLogger::ConsumerField(consumer), "A B  ");
  const uint8_t absent[] = {0, 'X', 1};
  EXPECT_EQ(CDBLogger::ConsumerField(absent), "");
  const uint8_t fixed[] = {'A', 'B', 'C', 0, 'D'};
  EXPECT_EQ(CDBLogger::FixedText(fixed, 2), "AB");
  EXPECT_EQ(CDBLogger::FixedText(fixed, 5), "ABC");
}

// The rows of a document are found again by COO, newest first; lookups find the rows in force.
TEST_F(LoggerTest, UpdatesReachTheNewestRowAndLookupsTheRowInForce) {
  CEcfState state = ProgrammedState();
  ASSERT_TRUE(logger_->WriteInitialConfiguration(state));
  state.Set(ecf::kCoo, 10);
  ASSERT_TRUE(logger_->WriteDocumentRow(Command(0, {}, kT0, kT0), state, 0));
  ASSERT_TRUE(logger_->WriteDocumentRow(Command(0, {}, kT0 + 9, kT0 + 9), state, 0));
  const int64_t coo[] = {10};
  CDBLogger::Row end;
  end.Date("HoraTermino", kT0 + 100);
  EXPECT_TRUE(logger_->UpdateNewest("Documentos", "\"contCOO\" = ?1", coo, "HoraInicio", end));
  EXPECT_EQ(Rows("SELECT HoraTermino FROM Documentos ORDER BY HoraInicio"),
            "2003-12-01 10:00:00;2003-12-01 10:01:40");
  const int64_t none[] = {11};
  EXPECT_FALSE(logger_->UpdateNewest("Documentos", "\"contCOO\" = ?1", none, "HoraInicio", end));

  EXPECT_EQ(logger_->FindPaymentMethod(1), 1);
  EXPECT_EQ(logger_->FindPaymentMethod(2), 2);
  EXPECT_EQ(logger_->FindPaymentMethod(3), std::nullopt);
  EXPECT_EQ(logger_->FindNonFiscalOperation(29), 1);
  EXPECT_EQ(logger_->FindReportType(3), 2);
  EXPECT_EQ(logger_->FindRate('S', "FS1"), 4);
  EXPECT_EQ(logger_->FindRate('T', "18,00%"), 7);
  EXPECT_EQ(logger_->FindRate('S', "18,00%"), std::nullopt);
  // Reprogramming appends: the newer row is the one in force.
  ASSERT_TRUE(logger_->WriteInitialConfiguration(state));
  EXPECT_EQ(logger_->FindPaymentMethod(2), 4);
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// The job's order of work with the replay's part played by hand: configuration, commands, the
// source file stored, the engine shut down with the logger still attached.
TEST(LoggerJob, TheFileHoldsEveryCommandTheConfigurationAndTheSource) {
  tvtest::TempDir dir;
  tvtest::ScriptedMessages messages;
  const std::string mfd = dir.File("in.mfd");
  std::vector<uint8_t> source(70000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 31 + i / 7);
  {
    FILE* f = std::fopen(mfd.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(source.data(), 1, source.size(), f), source.size());
    std::fclose(f);
  }
  const std::string mdb = dir.File("out.mdb");
  {
    auto doc = CDBLoggerDoc::Create(mdb);
    ASSERT_NE(doc, nullptr);
    CDBLogger logger(*doc);
    doc->SetLogger(&logger);
    doc->SetMfdFilePath(mfd);
    CEcfState state = ProgrammedState();
    ASSERT_TRUE(logger.WriteInitialConfiguration(state));
    for (uint32_t i = 0; i < 500; ++i) {
      MfdCommand c = Command(static_cast<uint8_t>(i % 7 == 0 ? 0xB0 : 0x13),
                             {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}, kT0 + i, kT0 + i);
      ASSERT_TRUE(logger.EmitCommand(c, state));
    }
    ASSERT_TRUE(doc->StoreSourceFile());
    ASSERT_TRUE(doc->Shutdown());
  }
  EXPECT_TRUE(messages.messages().empty());
  Database db = Database::Open(mdb, SQLITE_OPEN_READONLY);
  Statement counts(db,
                   "SELECT (SELECT count(*) FROM AppTableA), (SELECT count(*) FROM IdentidadeECF), "
                   "(SELECT count(*) FROM MeiosPgto), (SELECT count(*) FROM AppTableB)");
  ASSERT_TRUE(counts.Step());
  EXPECT_EQ(counts.Int(0), 500);
  EXPECT_EQ(counts.Int(1), 1);
  EXPECT_EQ(counts.Int(2), 3);
  EXPECT_EQ(counts.Int(3), 1);
  Statement stored(db, "SELECT file FROM AppTableB");
  ASSERT_TRUE(stored.Step());
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stored.get(), 0));
  EXPECT_TRUE(std::vector<uint8_t>(p, p + sqlite3_column_bytes(stored.get(), 0)) == source);
  Statement order(db, "SELECT hex(data) FROM AppTableA ORDER BY rowid LIMIT 1 OFFSET 257");
  ASSERT_TRUE(order.Step());
  EXPECT_EQ(order.Text(0), "0101");
}

}  // namespace
}  // namespace tv
