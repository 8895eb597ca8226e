// GeraMdb from end to end over files of the virtual printer: the database holds one command row
// per emitted command, the configuration of the printer, and the source file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <string>

#include "database/db_schema.h"
#include "mfd_script.h"
#include "sql_rows.h"
#include "scripted_messages.h"
#include "tapevault.h"
#include "temp_dir.h"

namespace {

using tvtest::Rows;

// The blob of AppTableB.
std::string StoredFile(const std::string& path) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT file FROM AppTableB", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st, 0));
    out.assign(p, static_cast<size_t>(sqlite3_column_bytes(st, 0)));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

const char kScript[] =
    "printer serial=\"QV0102030405\" mfd-serial=\"MFD0001\"\n"
    "section coo=100 time=2003-12-01T08:00:00 series=1\n"
    "command 22 start=2003-12-01T08:00:00\n"
    "command 23 start=2003-12-01T08:00:10 end=+1\n"
    "section coo=101 time=2003-12-02T08:00:00 series=1\n"
    "command 19 start=2003-12-02T08:00:00\n"
    "command 22 start=2003-12-02T09:00:00\n"
    "command 23 start=2003-12-03T09:00:00\n";

TEST(GeraMdbTest, EveryEmittedCommandIsARowBesideTheConfigurationAndTheSource) {
  tvtest::ScriptedMessages messages;
  tvtest::TempDir dir;
  const std::string mfd = tvtest::WriteMfdFromScript(kScript, dir.File("in.mfd"));
  const std::string mdb = dir.File("out.mdb");
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  // The file ends after a document that is no reduction: the printer's files ask whether the
  // reduction whose time was not recorded is to be rebuilt (answered No).
  ASSERT_EQ(messages.messages().size(), 1u);
  EXPECT_EQ(messages.messages()[0].title, "Tapedesk");

  EXPECT_EQ(Rows(mdb, "SELECT id, start FROM AppTableA ORDER BY rowid"),
            "22|2003-12-01 08:00:00;23|2003-12-01 08:00:10;19|2003-12-02 08:00:00;"
            "22|2003-12-02 09:00:00;23|2003-12-03 09:00:00");
  // The configuration of the first section, written once.
  EXPECT_EQ(Rows(mdb, "SELECT count(*), min(substr(IDNumSerie, 1, 12)) FROM IdentidadeECF"), "1|QV0102030405");
  std::ifstream in(mfd, std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(Rows(mdb, "SELECT count(*) FROM AppTableB"), "1");
  EXPECT_EQ(StoredFile(mdb), source);
}

TEST(GeraMdbTest, ADateRangeKeepsTheCommandsOfItsDays) {
  tvtest::ScriptedMessages messages;
  tvtest::TempDir dir;
  const std::string mfd = tvtest::WriteMfdFromScript(kScript, dir.File("in.mfd"));
  const std::string mdb = dir.File("out.mdb");
  ASSERT_EQ(GeraMdbPorData(mfd.c_str(), mdb.c_str(), "02122003", "02122003"), 0);
  EXPECT_EQ(Rows(mdb, "SELECT id FROM AppTableA ORDER BY rowid"), "19;22");
}

// A clock command starts on its new clock; its end is stored as the printer recorded it.
TEST(GeraMdbTest, AClockCommandTakesItsNewTimeAsItsStartAndKeepsItsRecordedEnd) {
  tvtest::ScriptedMessages messages;
  tvtest::TempDir dir;
  const std::string mfd = tvtest::WriteMfdFromScript(
      "printer serial=\"QV0102030405\" mfd-serial=\"MFD0001\"\n"
      "section coo=100 time=2003-12-01T08:00:00 series=1\n"
      "command 2 text=\"0112031100000\" start=2003-12-01T08:00:00 end=+2\n",
      dir.File("in.mfd"));
  const std::string mdb = dir.File("out.mdb");
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  EXPECT_EQ(Rows(mdb, "SELECT start, end FROM AppTableA WHERE id = 2"), "2003-12-01 11:00:00|2003-12-01 08:00:02");
}

// Any SQLite program (these connections register no collation of their own) opens, checks and
// queries a database the library wrote; with the collation module loaded it also compares in the
// general sort order.
TEST(GeraMdbTest, AnySqliteProgramChecksAndQueriesTheDatabase) {
  tvtest::ScriptedMessages messages;
  tvtest::TempDir dir;
  const std::string mfd = tvtest::WriteMfdFromScript(kScript, dir.File("in.mfd"));
  const std::string mdb = dir.File("out.mdb");
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);

  EXPECT_EQ(Rows(mdb, "PRAGMA integrity_check"), "ok");
  ASSERT_EQ(tv::db::Schema().size(), 38u);
  for (const tv::db::TableDef& t : tv::db::Schema()) {
    const std::string count = Rows(mdb, std::string("SELECT count(*) FROM \"") + t.name + "\"");
    EXPECT_TRUE(!count.empty() && count.find_first_not_of("0123456789") == std::string::npos)
        << t.name << ": " << count;
  }
  // The seeded rows: a comparison and an order on text columns, byte by byte.
  EXPECT_EQ(Rows(mdb, "SELECT Tipo FROM MeiosPgto WHERE Descricao = 'Dinheiro'"), "01");
  EXPECT_EQ(Rows(mdb, "SELECT Descricao FROM OperacoesNF ORDER BY Descricao DESC"),
            "Suprimento;Sangria");
  EXPECT_EQ(Rows(mdb, "SELECT count(*) FROM TiposRelGerenciais WHERE Nome = 'RELATORIO GERAL'"), "0");

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(mdb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_enable_load_extension(db, 1), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_load_extension(db, TEST_BINARY_DIR "/lib/tapevault_collation", nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error != nullptr ? error : "");
  sqlite3_free(error);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT Nome FROM TiposRelGerenciais "
                               "WHERE Nome = 'RELATÓRIO GERAL' COLLATE GENERAL",
                               -1, &st, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "Relatório Geral");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace
