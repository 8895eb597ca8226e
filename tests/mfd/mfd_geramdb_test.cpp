// The database jobs open the .mfd through the reader: its file status decides whether the job
// goes on, and the identification text sets the missing-time prompt.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

#include "front/application.h"
#include "front/messages.h"
#include "mfd/mfd_messages.h"
#include "mfd/mfd_writer.h"
#include "scripted_messages.h"
#include "tapevault.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

using namespace tv;

std::string WriteMfd(const tvtest::TempDir& dir, const char* name, const char* identification,
                     bool headerSectors) {
  const std::string path = dir.File(name);
  auto device = CMfdDevice::Create(path, 64 * 32);
  MfdWriter w(*device);
  if (identification != nullptr) w.WriteIdentification(identification);
  if (headerSectors) w.WriteHeaderSectors(nullptr, 0);
  w.BeginSection(1, 1070272800u, 1);
  w.Finish();
  return path;
}

int StoredCopies(const std::string& mdb) {
  sqlite3* db = nullptr;
  int rows = -1;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(mdb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT count(*) FROM AppTableB", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    rows = sqlite3_column_int(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

TEST(MfdGeraMdb, FileStatusAndIdentificationDecideTheJob) {
  tvtest::TempDir dir;
  const std::string mdb = dir.File("out.mdb");
  const std::string shortFile = dir.File("short.mfd");
  std::ofstream(shortFile) << "too short";
  struct Case {
    std::string mfd;
    std::string text;
    std::string title;
    bool prompt;
  };
  const Case cases[] = {
      {WriteMfd(dir, "none.mfd", nullptr, true), text::kNoValidLogs, text::kTitleError, false},
      {WriteMfd(dir, "nohdr.mfd", "PDF-417", false), text::kNoValidLogs, text::kTitleError, false},
      {shortFile, std::string(text::kFileTooShort) + "\n" + shortFile, text::kTitleMfdError, false},
      // A usable file is replayed without a message of the job's own.
      {WriteMfd(dir, "pdf.mfd", "PDF-417", true), "", "", true},
      {WriteMfd(dir, "other.mfd", "PDF-4170", true), "", "", false},
  };
  for (const Case& c : cases) {
    tvtest::ScriptedMessages messages;
    App().missingTimePrompt = !c.prompt;
    EXPECT_EQ(GeraMdbTotal(c.mfd.c_str(), mdb.c_str()), 0) << c.mfd;
    // The source is stored whenever the reader mapped it, replayed or not.
    EXPECT_EQ(StoredCopies(mdb), c.mfd == shortFile ? 0 : 1) << c.mfd;
    EXPECT_TRUE(App().mfdReadOnly);
    if (c.text.empty()) {
      EXPECT_TRUE(messages.messages().empty()) << c.mfd;
      EXPECT_EQ(App().missingTimePrompt, c.prompt) << c.mfd;
      continue;
    }
    ASSERT_EQ(messages.messages().size(), 1u) << c.mfd;
    EXPECT_EQ(messages.messages()[0].text, c.text);
    EXPECT_EQ(messages.messages()[0].title, c.title);
    EXPECT_EQ(messages.messages()[0].style & 0xF0, uint32_t{kMbIconError});
  }
}

}  // namespace

namespace {

// The job creates the database before it opens the .mfd, and stores the .mfd in it at the end,
// whenever the reader could map it; the source file is never written.
TEST(MfdGeraMdb, TheDatabaseHoldsTheSchemaAndTheSourceFile) {
  tvtest::TempDir dir;
  tvtest::ScriptedMessages messages;
  const std::string mfd = WriteMfd(dir, "in.mfd", "PDF-417", true);
  std::ifstream in(mfd, std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(in)), {});
  const std::string mdb = dir.File("out.mdb");
  std::ofstream(mdb) << "an older file of that name";
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(mdb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 38);
  sqlite3_finalize(st);
  // The stored copy equals the source file byte for byte.
  bool found = false;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM AppTableB", -1, &st, nullptr), SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      if (sqlite3_column_type(st, c) != SQLITE_BLOB) continue;
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, c));
      found = std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, c))) == source;
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_TRUE(found);
  EXPECT_FALSE(std::filesystem::exists(mdb + "-wal"));
  std::ifstream again(mfd, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), source);
}

}  // namespace

namespace {

tvtest::CommandOutput GeraMdbCli(const std::string& args) {
  return tvtest::RunTapevault("gera-mdb " + args + " </dev/null");
}

// The command line runs the export of the selection and ends with a summary; the export's result
// is its exit status.
TEST(MfdGeraMdb, TheCommandLineRunsTheSelectionAndSummarises) {
  tvtest::TempDir dir;
  const std::string mfd = WriteMfd(dir, "in.mfd", "PDF-417", true);
  const std::string mdb = dir.File("out.mdb");
  for (const std::string selection :
       {"--all", "--dates 01122003 31122003", "--coo 1 1 999999"}) {
    const tvtest::CommandOutput out = GeraMdbCli("'" + mfd + "' '" + mdb + "' --quiet " + selection);
    EXPECT_EQ(out.exitCode, 0) << out.text;
    // The section holds no snapshot: nothing of it is replayed.
    EXPECT_EQ(out.text, mdb + "\ncommands logged:      0\nsections in the file: 1\n"
                              "sections replayed:    0 (0 left early after damaged data or a refused command)\n"
                              "messages shown:       0\n");
    EXPECT_TRUE(std::filesystem::exists(mdb));
  }
  EXPECT_EQ(GeraMdbCli("'" + mfd + "' '" + mdb + "' --dates 3112200 31122003").exitCode, 4);
  EXPECT_EQ(GeraMdbCli("'" + dir.File("absent.mfd") + "' '" + mdb + "'").exitCode, 1);
  EXPECT_EQ(GeraMdbCli("'" + mfd + "'").exitCode, 2);
  // A COO that does not fit the export's 32-bit argument is refused, never cut to another range.
  EXPECT_EQ(GeraMdbCli("'" + mfd + "' '" + mdb + "' --coo 1 4294967297 5").exitCode, 2);
  // No database can be made under a regular file: the engine's report, and no summary.
  const tvtest::CommandOutput blocked = GeraMdbCli("'" + mfd + "' '" + mfd + "/out.mdb' --quiet");
  EXPECT_EQ(blocked.exitCode, 3) << blocked.text;
  EXPECT_EQ(blocked.text.rfind("Erro em DAO: Status OLE/COM:\n", 0), 0u) << blocked.text;
  EXPECT_EQ(blocked.text.find("commands logged"), std::string::npos) << blocked.text;
  // A file without identification: the message is shown and counted, and the job is no success.
  const tvtest::CommandOutput none =
      GeraMdbCli("'" + WriteMfd(dir, "none.mfd", nullptr, true) + "' '" + mdb + "' --quiet");
  EXPECT_EQ(none.exitCode, 5);
  EXPECT_NE(none.text.find("tapevault gera-mdb: " + dir.File("none.mfd") +
                           " holds no usable logs; the database holds no command\n"),
            std::string::npos)
      << none.text;
  EXPECT_NE(none.text.find("Erro: Arquivo não contém um conjunto de logs válidos para emissão.\n"
                           "Operação cancelada.\n"),
            std::string::npos)
      << none.text;
  EXPECT_NE(none.text.find("messages shown:       1\n"), std::string::npos) << none.text;
}

}  // namespace
