// The outputs of the tapevault command lines: an output that is an input or no file at all is
// refused before anything is deleted, a full disk or a file-size limit never leaves part of a file
// or a side file behind, and the exit status and the messages tell what happened.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "database/db_logger_doc.h"
#include "dir_snapshot.h"
#include "fiscal_db_builder.h"
#include "mfd_script.h"
#include "run_command.h"
#include "scripted_messages.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tvtest::Names;
using tvtest::Snapshot;

int64_t Count(const std::string& mdb, const char* sql) {
  sqlite3* db = nullptr;
  int64_t n = -1;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(mdb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    n = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

const char kScript[] =
    "printer serial=\"QV0102030405\" mfd-serial=\"MFD0001\"\n"
    "section coo=100 time=2003-12-01T08:00:00 series=1\n"
    "command 22 start=2003-12-01T08:00:00\n"
    "command 23 start=2003-12-01T08:00:10 end=+1\n";

const char kIsInput[] = "O arquivo de destino é o próprio arquivo de origem e não será substituído.\nArquivo: ";
const char kNotAFile[] = "O destino não é um arquivo comum e não será substituído.\nArquivo: ";

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A character device like /dev/null, made in the test folder; false where the system does not
// allow it (no privilege to make device nodes).
bool MakeDevice(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// One refused output: how to make what stands at the output path, which path the message names.
struct Refusal {
  const char* what;
  std::function<std::string(const tvtest::TempDir&, const std::string& input)> make;
  const char* message;
  std::string named;  // the name in the message, when not the output itself
};

TEST(CommandLineOutputs, GeraMdbRefusesAnOutputThatIsItsInputOrNoFileAndTouchesNothing) {
  const Refusal cases[] = {
      {"the input itself", [](const auto&, const std::string& in) { return in; }, kIsInput, ""},
      {"a symbolic link to the input",
       [](const auto& dir, const std::string& in) {
         fs::create_symlink(in, dir.File("link.mdb"));
         return dir.File("link.mdb");
       },
       kIsInput, ""},
      {"a hard link to the input",
       [](const auto& dir, const std::string& in) {
         fs::create_hard_link(in, dir.File("hard.mdb"));
         return dir.File("hard.mdb");
       },
       kIsInput, ""},
      {"a folder",
       [](const auto& dir, const std::string&) {
         fs::create_directories(dir.File("out.mdb"));
         std::ofstream(dir.File("out.mdb/keep.txt")) << "kept";
         return dir.File("out.mdb");
       },
       kNotAFile, ""},
      {"a FIFO",
       [](const auto& dir, const std::string&) {
         ::mkfifo(dir.File("out.mdb").c_str(), 0666);
         return dir.File("out.mdb");
       },
       kNotAFile, ""},
      {"a device node",
       [](const auto& dir, const std::string&) {
         return MakeDevice(dir.File("out.mdb")) ? dir.File("out.mdb") : std::string();
       },
       kNotAFile, ""},
      {"a folder where the database's WAL goes (the earlier database stays)",
       [](const auto& dir, const std::string&) {
         std::ofstream(dir.File("out.mdb")) << "an earlier database";
         fs::create_directories(dir.File("out.mdb-wal"));
         return dir.File("out.mdb");
       },
       kNotAFile, "out.mdb-wal"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    tvtest::TempDir dir;
    const std::string in = tvtest::WriteMfdFromScript(kScript, dir.File("in.mfd"));
    const std::string out = c.make(dir, in);
    if (out.empty()) {
      std::printf("skipped: %s (device nodes cannot be made here)\n", c.what);
      continue;
    }
    const auto before = Snapshot(dir.path());
    const tvtest::CommandOutput r =
        tvtest::RunTapevault("gera-mdb " + Quoted(in) + " " + Quoted(out) + " --quiet </dev/null");
    EXPECT_EQ(r.exitCode, 3) << r.text;
    const std::string named = c.named.empty() ? out : dir.File(c.named);
    EXPECT_EQ(r.text, "Erro: " + std::string(c.message) + named +
                          "\ntapevault gera-mdb: no database was written to " + out + "\n");
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

TEST(CommandLineOutputs, SintegraRefusesAnOutputThatIsItsDatabaseOrNoFileAndTouchesNothing) {
  const Refusal cases[] = {
      {"the database itself", [](const auto&, const std::string& db) { return db; }, kIsInput, ""},
      {"a symbolic link to the database",
       [](const auto& dir, const std::string& db) {
         fs::create_symlink(db, dir.File("link.txt"));
         return dir.File("link.txt");
       },
       kIsInput, ""},
      {"the report's working copy of the database",
       [](const auto&, const std::string& db) { return db + "A"; }, kIsInput, ""},
      {"a folder",
       [](const auto& dir, const std::string&) {
         fs::create_directories(dir.File("out.txt"));
         std::ofstream(dir.File("out.txt/keep.txt")) << "kept";
         return dir.File("out.txt");
       },
       kNotAFile, ""},
      {"a FIFO",
       [](const auto& dir, const std::string&) {
         ::mkfifo(dir.File("out.txt").c_str(), 0666);
         return dir.File("out.txt");
       },
       kNotAFile, ""},
      {"a device node",
       [](const auto& dir, const std::string&) {
         return MakeDevice(dir.File("out.txt")) ? dir.File("out.txt") : std::string();
       },
       kNotAFile, ""},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    tvtest::TempDir dir;
    const std::string db = dir.File("dados.mdb");
    tvtest::FiscalDbBuilder(db).Finish();
    const std::string out = c.make(dir, db);
    if (out.empty()) {
      std::printf("skipped: %s (device nodes cannot be made here)\n", c.what);
      continue;
    }
    const auto before = Snapshot(dir.path());
    const tvtest::CommandOutput r = tvtest::RunTapevault(
        "sintegra " + Quoted(db) + " " + Quoted(out) + " --month 01/2004 --quiet");
    EXPECT_EQ(r.exitCode, 1) << r.text;
    EXPECT_EQ(r.text, "\nErro: " + std::string(c.message) + out +
                          "\ntapevault sintegra: no report was written\n");
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

// The size of the write-ahead log right after the schema is created: the first thing a job
// writes, so a file-size limit just above it lets the job create its database and fail at the
// first commit of logged commands.
off_t SchemaWalSize(const tvtest::TempDir& dir) {
  tvtest::ScriptedMessages quiet;
  const std::string probe = dir.File("probe.mdb");
  auto doc = tv::CDBLoggerDoc::Create(probe);
  off_t size = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().string().ends_with("-wal")) size = static_cast<off_t>(fs::file_size(e.path()));
  }
  doc.reset();
  fs::remove(probe);
  return size;
}

TEST(CommandLineOutputs, UnderAFileSizeLimitNoPartFileIsLeftAndTheExitStatusSaysSo) {
  tvtest::TempDir dir;
  const std::string in = tvtest::WriteMfdFromScript(kScript, dir.File("in.mfd"));
  const std::string mdb = dir.File("out.mdb");
  const std::string db = dir.File("dados.mdb");
  tvtest::FiscalDbBuilder(db).Finish();
  const std::string report = dir.File("junho.txt");
  const off_t wal = SchemaWalSize(dir);
  ASSERT_GT(wal, 0);
  const std::string tapevault = std::string(TEST_BINARY_DIR) + "/bin/tapevault ";

  // Too small for the schema: no database at all, and the earlier one was deleted first.
  std::ofstream(mdb) << "an earlier database";
  auto before = Snapshot(dir.path());
  tvtest::CommandOutput r = tvtest::RunCommandWithFileLimit(
      tapevault + "gera-mdb " + Quoted(in) + " " + Quoted(mdb) + " --quiet </dev/null", 16 * 1024);
  EXPECT_EQ(r.exitCode, 3) << r.text;
  EXPECT_EQ(r.text.rfind("Erro em DAO: Status OLE/COM:\n", 0), 0u) << r.text;
  EXPECT_NE(r.text.find("\ntapevault gera-mdb: no database was written to " + mdb + "\n"),
            std::string::npos)
      << r.text;
  before.erase("out.mdb");
  EXPECT_EQ(Snapshot(dir.path()), before) << Names(Snapshot(dir.path()));

  // Room for the schema, not for the commands: the database holds no command, the summary says
  // so, the job exits with 6 and no side file stays.
  r = tvtest::RunCommandWithFileLimit(
      tapevault + "gera-mdb " + Quoted(in) + " " + Quoted(mdb) + " --quiet </dev/null",
      static_cast<rlim_t>(wal + 1024));
  EXPECT_EQ(r.exitCode, 6) << r.text;
  EXPECT_NE(r.text.find("\ncommands logged:      0\n"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("tapevault gera-mdb: the job stopped before its end; " + mdb +
                        " holds what was stored until then\n"),
            std::string::npos)
      << r.text;
  EXPECT_EQ(Count(mdb, "SELECT count(*) FROM AppTableA"), 0);
  EXPECT_EQ(Names(Snapshot(dir.path())), "dados.mdb in.mfd out.mdb ");

  // The Sintegra report: its working copy cannot be made under the limit. The earlier report was
  // deleted first; nothing else is left.
  std::ofstream(report) << "an earlier report";
  before = Snapshot(dir.path());
  r = tvtest::RunCommandWithFileLimit(
      tapevault + "sintegra " + Quoted(db) + " " + Quoted(report) + " --month 06/2004 --quiet",
      16 * 1024);
  EXPECT_EQ(r.exitCode, 1) << r.text;
  EXPECT_EQ(r.text, "\nErro: O tamanho do arquivo excede o limite permitido e não pode ser salvo.\n"
                    "Arquivo: " + db + "A\ntapevault sintegra: no report was written\n");
  before.erase("junho.txt");
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST(CommandLineOutputs, GeraMdbTellsAJobThatStoppedBeforeItsEndFromACompleteOne) {
  tvtest::TempDir dir;
  // Without a serial number the printer's configuration cannot be written, and the replay ends
  // before its first command.
  const std::string in = tvtest::WriteMfdFromScript(
      "printer serial=\"\" mfd-serial=\"MFD0001\"\n"
      "section coo=100 time=2003-12-01T08:00:00 series=1\n"
      "command 22 start=2003-12-01T08:00:00\n",
      dir.File("in.mfd"));
  const std::string mdb = dir.File("out.mdb");
  const tvtest::CommandOutput r =
      tvtest::RunTapevault("gera-mdb " + Quoted(in) + " " + Quoted(mdb) + " --quiet </dev/null");
  EXPECT_EQ(r.exitCode, 6) << r.text;
  EXPECT_NE(r.text.find("Tapedesk: Erro ao obter configuração inicial da impressora.\n"),
            std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("\ncommands logged:      0\n"), std::string::npos) << r.text;
  EXPECT_EQ(Count(mdb, "SELECT count(*) FROM AppTableB"), 1);  // the source is stored all the same
}

}  // namespace

// Every command that writes a file or standard output, run against the same hostile targets
// (its own input by any path, a folder, a FIFO, devices, a symbolic link, a file-size limit, a
// full filesystem, a closed output, a stop mid-run) by the script a person can run as well.
TEST(CommandLineOutputs, EveryWritingCommandHoldsToTheOutputRulesUnderHostileTargets) {
  const tvtest::CommandOutput r = tvtest::RunCommand(std::string(TEST_SOURCE_DIR) + "/scripts/hostile-outputs " +
                                                     TEST_BINARY_DIR);
  EXPECT_EQ(r.exitCode, 0) << r.text;
  EXPECT_NE(r.text.find(", 0 failed"), std::string::npos) << r.text;
}
