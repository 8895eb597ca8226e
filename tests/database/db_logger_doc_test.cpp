/*
 * Exercises CDBLoggerDoc's life cycle on real files. Create builds the database under a temporary
 * name beside the output path, in WAL mode while the job runs. SetMfdFilePath and StoreSourceFile
 * copy a source file into AppTableB, and Shutdown moves the finished file to its path as a single
 * rollback-journal file. Helpers read and write raw bytes, snapshot a file's bytes and
 * modification time, and read back the stored blob, while ScriptedMessages captures every box.
 * Failure cases plant faults through Options hooks, page limits or temporary triggers, then check
 * what is reported and what stays on disk.
 */
#include "database/db_logger_doc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/crc16.h"
#include "database/db_messages.h"
#include "database/db_schema.h"
#include "scripted_messages.h"
#include "temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using db::Database;
using db::Statement;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened yields no characters and so an
  // empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Truncates any existing file, so a shorter write never leaves old bytes at the end.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A stand-in for a .mfd file: bytes that differ from chunk to chunk, of a size that leaves a
// partial last chunk.
std::vector<uint8_t> SampleMfd(size_t size) {
  // Each byte is bits 16 to 23 of a linear congruential step from a fixed seed, so equal sizes
  // always give equal bytes and a test can compare against a fresh SampleMfd(100).
  std::vector<uint8_t> bytes(size);
  uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// Equality covers the bytes and the modification time in nanoseconds, so a source rewritten with
// the same content still counts as changed.
struct FileState {
  std::vector<uint8_t> bytes;
  int64_t mtime;
  bool operator==(const FileState&) const = default;
};
FileState StateOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // For example, 5 seconds and 250 nanoseconds give 5000000250.
  return {ReadAll(path), static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Returns the last row's blob and reports the row count through rows, so a test checks both that
// exactly one copy exists and what it holds; with no rows the result is empty and rows is 0.
std::vector<uint8_t> StoredFile(const std::string& mdb, int* rows) {
  Database db = Database::Open(mdb, SQLITE_OPEN_READONLY);
  Statement st(db, "SELECT \"file\" FROM \"AppTableB\"");
  std::vector<uint8_t> out;
  *rows = 0;
  while (st.Step()) {
    ++*rows;
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st.get(), 0));
    out.assign(p, p + sqlite3_column_bytes(st.get(), 0));
  }
  return out;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link at a side-file name still counts as
  // existing; the error_code overload turns a failed lookup into not existing instead of throwing.
  return fs::exists(fs::symlink_status(path, ec));
}

class DocTest : public ::testing::Test {
 protected:
  std::string mdb() const { return dir_.File("out.mdb"); }
  tvtest::TempDir dir_;
  tvtest::ScriptedMessages messages_;
};

TEST_F(DocTest, AWholeJobLeavesOneFileWithTheSourceStoredAndTheSourceUntouched) {
  const std::string mfd = dir_.File("source.mfd");
  // 3 * 256 * 1024 + 77 = 786509 bytes: three whole chunks and a partial one of 77 bytes.
  WriteAll(mfd, SampleMfd(3 * 256 * 1024 + 77));
  // Taken before Create, so any write to the source during the job changes the modification time
  // and fails the final comparison.
  const FileState before = StateOf(mfd);

  auto doc = CDBLoggerDoc::Create(mdb());
  ASSERT_NE(doc, nullptr);
  {
    Statement mode(doc->database(), "PRAGMA journal_mode");
    ASSERT_TRUE(mode.Step());
    EXPECT_EQ(mode.Text(0), "wal");  // while the job runs
  }
  doc->SetMfdFilePath(mfd);
  {
    // The kept insert is still uncommitted when Shutdown runs; the count of one afterwards shows
    // that Shutdown commits what the batch holds.
    db::BatchTransaction::Unit unit(doc->batch());  // a logged command, left in the open batch
    Statement a(doc->database(), "INSERT INTO \"AppTableA\" (\"id\") VALUES (?1)");
    a.BindInt(1, 0x1D).Run();
    unit.Keep();
  }
  EXPECT_TRUE(doc->StoreSourceFile());
  EXPECT_TRUE(doc->Shutdown());
  doc.reset();

  EXPECT_TRUE(messages_.messages().empty());
  EXPECT_EQ(StateOf(mfd), before);
  // After Shutdown the database is a single file, with no WAL, shared-memory or journal file
  // beside it.
  for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(Exists(mdb() + side)) << side;
  int rows = 0;
  EXPECT_EQ(StoredFile(mdb(), &rows), before.bytes);
  EXPECT_EQ(rows, 1);
  Database db = Database::Open(mdb(), SQLITE_OPEN_READONLY);
  Statement count(db, "SELECT count(*) FROM \"AppTableA\"");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.Int(0), 1);
  Statement integrity(db, "PRAGMA integrity_check");
  ASSERT_TRUE(integrity.Step());
  EXPECT_EQ(integrity.Text(0), "ok");
  // Bytes 18 and 19 of the header say 1 for a rollback-journal file, 2 for WAL.
  const std::vector<uint8_t> header = ReadAll(mdb());
  // The header must be long enough for the two byte reads below to be valid.
  ASSERT_GT(header.size(), 20u);
  EXPECT_EQ(header[18], 1);
  EXPECT_EQ(header[19], 1);
}

TEST_F(DocTest, AnotherSqliteToolOpensTheResult) {
  // Skipped when no sqlite3 command is on the PATH, since command -v then exits non-zero.
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 tool";
  const std::string mfd = dir_.File("source.mfd");
  WriteAll(mfd, SampleMfd(1000));
  auto doc = CDBLoggerDoc::Create(mdb());
  ASSERT_NE(doc, nullptr);
  doc->SetMfdFilePath(mfd);
  ASSERT_TRUE(doc->StoreSourceFile());
  ASSERT_TRUE(doc->Shutdown());
  doc.reset();

  // An independent tool opens the file read-only and must list 38 non-internal tables, a 1000-byte
  // stored blob and the one default report name; stderr is merged in, so any tool error breaks the
  // comparison.
  const std::string command = "sqlite3 -readonly '" + mdb() +
                              "' \"SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name "
                              "NOT LIKE 'sqlite%'; SELECT length(file) FROM AppTableB; SELECT Nome "
                              "FROM TiposRelGerenciais;\" 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  std::array<char, 256> buf{};
  while (std::fgets(buf.data(), buf.size(), p) != nullptr) out += buf.data();
  // pclose returns the tool's exit status, so zero means the file opened and every query ran.
  EXPECT_EQ(::pclose(p), 0);
  EXPECT_EQ(out, "38\n1000\nRelatório Geral\n");
}

TEST_F(DocTest, AnExistingDatabaseAndStaleSideFilesAreReplaced) {
  // Garbage where the database was, and the side files of an earlier job's database whose last
  // transaction is still in its WAL.
  const std::string earlier = dir_.File("earlier.db");
  {
    Database old = Database::Open(earlier, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // wal_autocheckpoint=0 keeps the committed table and row in the WAL, so the copied side files
    // would bring Stale back if Create reused them.
    old.Exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE \"Stale\" (x);"
             "INSERT INTO \"Stale\" VALUES (1)");
    // Copied while old is still open, before closing can checkpoint and remove its WAL.
    fs::copy_file(earlier + "-wal", mdb() + "-wal");
    fs::copy_file(earlier + "-shm", mdb() + "-shm");
  }
  WriteAll(mdb(), {'n', 'o', 't', ' ', 'a', ' ', 'd', 'b'});
  WriteAll(mdb() + "-journal", {'x'});

  auto doc = CDBLoggerDoc::Create(mdb());
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(messages_.messages().empty());
  EXPECT_FALSE(Exists(mdb() + "-journal"));
  Statement stale(doc->database(), "SELECT count(*) FROM sqlite_schema WHERE name = 'Stale'");
  ASSERT_TRUE(stale.Step());
  EXPECT_EQ(stale.Int(0), 0);
  // The schema is freshly built, with the expected 36 visible tables and nothing carried over.
  EXPECT_EQ(db::ListVisibleTables(doc->database()).size(), 36u);
}

TEST_F(DocTest, AnOutputThatIsASourceOrNoFileIsRefusedBeforeAnythingIsDeleted) {
  const char kIsInput[] = "O arquivo de destino é o próprio arquivo de origem e não será substituído.";
  const char kNotAFile[] = "O destino não é um arquivo comum e não será substituído.";
  // Each case blocks one name the job needs, either with a directory or by naming it as a source;
  // both the main path and a side-file name are tried, so Create must check every name before it
  // deletes anything.
  const struct {
    std::string blocked;  // what the message names
    const char* why;
    bool folder;          // a folder stands there; otherwise the job's source is named so
  } cases[] = {
      {mdb(), kNotAFile, true},
      {mdb() + "-wal", kNotAFile, true},
      {mdb(), kIsInput, false},
      {mdb() + "-shm", kIsInput, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked);
    tvtest::ScriptedMessages messages;
    // An earlier database stays whole when any of its names is refused.
    if (c.blocked != mdb()) WriteAll(mdb(), {'o', 'l', 'd'});
    CDBLoggerDoc::Options options;
    if (c.folder) {
      // A file inside makes the directory non-empty, so only a recursive delete could clear it.
      fs::create_directories(c.blocked + "/inside");
    } else {
      WriteAll(c.blocked, SampleMfd(100));
      options.sources = {c.blocked};
    }
    // A refusal returns null and shows a single OK error box naming the blocked path.
    EXPECT_EQ(CDBLoggerDoc::Create(mdb(), options), nullptr);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text, std::string(c.why) + "\nArquivo: " + c.blocked);
    EXPECT_EQ(messages.messages()[0].title, "Erro");
    EXPECT_EQ(messages.messages()[0].style, kMbOk | kMbIconError);
    if (c.folder) {
      EXPECT_TRUE(fs::exists(c.blocked + "/inside"));
    } else {
      EXPECT_EQ(ReadAll(c.blocked), SampleMfd(100));
    }
    if (c.blocked != mdb()) {
      EXPECT_EQ(ReadAll(mdb()), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
    // Clears both names so the next case starts from an empty directory.
    fs::remove_all(c.blocked);
    fs::remove_all(mdb());
  }
}

TEST_F(DocTest, TheDatabaseReachesItsPathOnlyWhenCompleteAndOnlyWhole) {
  auto doc = CDBLoggerDoc::Create(mdb());
  ASSERT_NE(doc, nullptr);
  // While the job runs the file has a temporary name beside the output path.
  EXPECT_FALSE(Exists(mdb()));
  ASSERT_TRUE(doc->Shutdown());
  doc.reset();
  // One entry, the output file, shows the temporary name and side files are gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);

  // A job whose file cannot take the output's name leaves nothing of it, side files included.
  doc = CDBLoggerDoc::Create(mdb());
  ASSERT_NE(doc, nullptr);
  // Puts a non-empty directory where the finished file must go, so the final move cannot succeed.
  fs::remove(mdb());
  fs::create_directories(mdb() + "/inside");
  EXPECT_FALSE(doc->Shutdown());
  doc.reset();
  ASSERT_EQ(messages_.messages().size(), 1u);
  EXPECT_EQ(messages_.messages()[0].title, "Erro");
  EXPECT_EQ(messages_.messages()[0].text.find("\nArquivo: " + mdb()) != std::string::npos, true)
      << messages_.messages()[0].text;
  // Only the blocking directory remains: the new job's temporary and side files were removed, and
  // the directory was left alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(mdb() + "/inside"));
}

TEST_F(DocTest, AnOutputPathThroughARegularFileIsADatabaseError) {
  WriteAll(dir_.File("plain.txt"), {'x'});
  // A parent that is a regular file makes the open fail in the engine, so the DAO box reports it,
  // attributed to Tapevault.
  const std::string path = dir_.File("plain.txt") + "/out.mdb";
  EXPECT_EQ(CDBLoggerDoc::Create(path), nullptr);
  ASSERT_EQ(messages_.messages().size(), 1u);
  const auto& m = messages_.messages()[0];
  EXPECT_EQ(m.title, "Erro em DAO");
  EXPECT_EQ(m.style, kMbOk | kMbIconError);
  // rfind at position 0 tests a prefix, leaving the line number unchecked.
  EXPECT_EQ(m.text.rfind("Status OLE/COM:\nStatus DAO/MFC:\nErro: 14\nOrigem: SQLite\nDescrição: unable to open database file\n\nArquivo-fonte: Tapevault\nLinha: ", 0), 0u)
      << m.text;
}

TEST_F(DocTest, OutputNamesAreFilesNeverTheEnginesSpecialNames) {
  const fs::path cwd = fs::current_path();
  // Relative names now resolve inside the temporary directory; the previous directory is restored
  // below.
  fs::current_path(dir_.path());
  // "" would be a private temporary database and ":memory:" one in memory: a job would seem to
  // succeed and leave nothing behind.
  EXPECT_EQ(CDBLoggerDoc::Create(""), nullptr);
  ASSERT_EQ(messages_.messages().size(), 1u);
  EXPECT_EQ(messages_.messages()[0].title, "Erro em DAO");
  auto doc = CDBLoggerDoc::Create(":memory:");
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->Shutdown());
  doc.reset();
  fs::current_path(cwd);
  // The special name was taken as a relative file path, so a real file of that name exists after
  // Shutdown.
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / ":memory:"));
}

TEST_F(DocTest, AFullDiskDuringCreationRollsBackAndEndsTheJob) {
  CDBLoggerDoc::Options options;
  // Caps the freshly opened connection at eight pages, so building the file runs out of room; the
  // rollback must leave the directory empty.
  options.afterOpen = [](Database& db) { db.Exec("PRAGMA max_page_count=8"); };
  EXPECT_EQ(CDBLoggerDoc::Create(mdb(), options), nullptr);
  ASSERT_EQ(messages_.messages().size(), 1u);
  const auto& m = messages_.messages()[0];
  EXPECT_EQ(m.title, "Erro em DAO");
  EXPECT_EQ(m.style, kMbOk | kMbIconError);
  EXPECT_EQ(m.text.rfind("Status OLE/COM:\nStatus DAO/MFC:\nErro: 13\nOrigem: SQLite\nDescrição: database or disk is full\n\nArquivo-fonte: DBLoggerDoc\nLinha: ", 0), 0u)
      << m.text;
  // Nothing of the partly created file stays: no file at the path, no temporary or side file.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(DocTest, AFullDiskWhileStoringTheSourceIsReportedAndStoresNothing) {
  const std::string mfd = dir_.File("source.mfd");
  WriteAll(mfd, SampleMfd(600 * 1024));
  auto doc = CDBLoggerDoc::Create(mdb());
  ASSERT_NE(doc, nullptr);
  doc->SetMfdFilePath(mfd);
  {
    Statement pages(doc->database(), "PRAGMA page_count");
    ASSERT_TRUE(pages.Step());
    // Allows only ten pages beyond those already used, so storing the 600 KiB source fails
    // partway.
    doc->database().Exec(("PRAGMA max_page_count=" + std::to_string(pages.Int(0) + 10)).c_str());
  }
  EXPECT_FALSE(doc->StoreSourceFile());
  ASSERT_EQ(messages_.messages().size(), 1u);
  EXPECT_EQ(messages_.messages()[0].title, "Erro em DAO");
  EXPECT_NE(messages_.messages()[0].text.find("Erro: 13\nOrigem: SQLite\nDescrição: database or disk is full\n\nArquivo-fonte: DBLoggerDoc\n"), std::string::npos);
  // A failed store does not prevent Shutdown, and the file then holds no AppTableB row.
  EXPECT_TRUE(doc->Shutdown());
  doc.reset();
  // Starts at -1 so the check proves StoredFile set the count.
  int rows = -1;
  EXPECT_TRUE(StoredFile(mdb(), &rows).empty());
  EXPECT_EQ(rows, 0);
}

TEST_F(DocTest, ACopyThatDiffersFromTheSourceIsReportedAndRemoved) {
  const std::string mfd = dir_.File("source.mfd");
  WriteAll(mfd, SampleMfd(5000));
  auto doc = CDBLoggerDoc::Create(mdb());
  ASSERT_NE(doc, nullptr);
  doc->SetMfdFilePath(mfd);
  // A fault planted in the engine: the stored value grows by one byte behind the writer's back.
  doc->database().Exec(
      "CREATE TEMP TRIGGER tamper AFTER INSERT ON \"AppTableB\" BEGIN "
      "UPDATE \"AppTableB\" SET \"file\" = zeroblob(length(NEW.\"file\") + 1) WHERE rowid = NEW.rowid; END");
  // The read-back comparison catches the extra byte, shows the error box and removes the row, so
  // zero rows remain.
  EXPECT_FALSE(doc->StoreSourceFile());
  ASSERT_EQ(messages_.messages().size(), 1u);
  EXPECT_EQ(messages_.messages()[0].text, "Arquivo não pôde ser armazenado com sucesso no banco de dados.");
  EXPECT_EQ(messages_.messages()[0].title, "Erro");
  EXPECT_EQ(messages_.messages()[0].style, kMbOk | kMbIconError);
  EXPECT_TRUE(doc->Shutdown());
  doc.reset();
  int rows = -1;
  StoredFile(mdb(), &rows);
  EXPECT_EQ(rows, 0);
}

TEST_F(DocTest, ADocumentDestroyedWithoutShutdownKeepsWhatWasLogged) {
  {
    auto doc = CDBLoggerDoc::Create(mdb());
    ASSERT_NE(doc, nullptr);
    db::BatchTransaction::Unit unit(doc->batch());
    Statement a(doc->database(), "INSERT INTO \"AppTableA\" (\"id\") VALUES (?1)");
    a.BindInt(1, 0x1D).Run();
    unit.Keep();
  }
  // Destroying the document without Shutdown still commits the kept insert and leaves no WAL at
  // the output path.
  EXPECT_FALSE(Exists(mdb() + "-wal"));
  Database db = Database::Open(mdb(), SQLITE_OPEN_READONLY);
  Statement count(db, "SELECT count(*) FROM \"AppTableA\"");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.Int(0), 1);
}

TEST_F(DocTest, NoMemoryWhileCreatingTheFileShowsTheOutOfMemoryBox) {
  CDBLoggerDoc::Options options;
  // A std::bad_alloc from the hook becomes the OK-only out-of-memory box attributed to Tapevault,
  // and Create returns null.
  options.afterOpen = [](Database&) { throw std::bad_alloc(); };
  EXPECT_EQ(CDBLoggerDoc::Create(mdb(), options), nullptr);
  ASSERT_EQ(messages_.messages().size(), 1u);
  EXPECT_EQ(messages_.messages()[0].text.rfind("Out of memory\n\nFile: Tapevault\nLine: ", 0), 0u);
  EXPECT_EQ(messages_.messages()[0].title, "Error");
  EXPECT_EQ(messages_.messages()[0].style, kMbOk | kMbIconError);
}

TEST_F(DocTest, StoringWithoutASourceFailsSilently) {
  auto doc = CDBLoggerDoc::Create(mdb());
  ASSERT_NE(doc, nullptr);
  // No path, a missing file and an empty file each make StoreSourceFile return false without any
  // box, and the document still shuts down.
  EXPECT_FALSE(doc->StoreSourceFile());  // no path
  doc->SetMfdFilePath(dir_.File("missing.mfd"));
  EXPECT_FALSE(doc->StoreSourceFile());
  WriteAll(dir_.File("empty.mfd"), {});
  doc->SetMfdFilePath(dir_.File("empty.mfd"));
  EXPECT_FALSE(doc->StoreSourceFile());
  EXPECT_TRUE(messages_.messages().empty());
  EXPECT_TRUE(doc->Shutdown());
}

}  // namespace
}  // namespace tv
