// CDBLoggerDoc: the document that owns the fiscal database for the length of one GeraMdb job.
//
// The job driver's order of work:
//   auto doc = CDBLoggerDoc::Create(mdbPath);   // replaces the file, creates the whole schema
//   if (!doc) return 0;                         // the user has been told why; no replay
//   doc->SetLogger(&logger);                    // the logger writes through doc->database(),
//   doc->SetMfdFilePath(mfdPath);               //   one doc->batch() unit per command
//   ... replay ...
//   doc->StoreSourceFile();                     // AppTableB ← the .mfd, compared byte for byte
//   doc->Shutdown();                            // one self-contained file, no WAL beside it
//
// The database is built under a temporary name beside the output path and renamed to it by
// Shutdown() once it is one complete file on disk: the output path holds either nothing (the
// earlier file was deleted first) or a whole database, never a partial one. A job that cannot
// complete its file removes it with its side files.
//
// While the job runs the database is in WAL mode with synchronous=NORMAL. Every failure is
// reported to the user here (ShowMessage); the return values only say whether it worked.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "database/batch_transaction.h"
#include "database/sqlite_util.h"

namespace tv {

class CDBLogger;

// The identities of the initial rows that the logger starts from.
struct LoggerIdentities {
  int64_t codCliche = 0;        // the Cliches row: the logger's first currentCodCliche
  int64_t codECFLoja = 0;       // the SeqLojaECF row: the first currentCodECFLoja
  int64_t codContribuinte = 0;  // no user logged yet
  int64_t codDinheiro = 0;      // the "Dinheiro" MeiosPgto row (payment method 0's shortfall)
  int64_t codSangria = 0;       // the "Sangria" OperacoesNF row
  int64_t codSuprimento = 0;    // the "Suprimento" OperacoesNF row
};

class CDBLoggerDoc {
 public:
  struct Options {
    // Seam for tests: runs on the fresh connection before the schema is created (to limit the
    // file's size, or to plant a failure). A SqliteError thrown here is reported like a failure
    // to create the file.
    std::function<void(db::Database&)> afterOpen;
    std::chrono::milliseconds batchAge = db::BatchTransaction::kDefaultAge;
    // The files the job reads (its .mfd): neither the database nor a side file of it may be one
    // of them.
    std::vector<std::string> sources;
  };

  // Creates the job's database for path: refuses a path (or a -wal, -shm or -journal name beside
  // it) that is one of options.sources or no file at all (a folder, device, FIFO or socket), then
  // deletes an existing file of that name and the side files an earlier job may have left,
  // creates the new file under its temporary name with the 38 tables and their initial rows in
  // one transaction, and reads back the identities the logger keeps. On any failure the user is
  // told ("%s\nArquivo: %s", "Erro em DAO" or "Out of memory"), the new file is removed and
  // nullptr is returned: the job ends without replay.
  static std::unique_ptr<CDBLoggerDoc> Create(const std::string& path, const Options& options);
  static std::unique_ptr<CDBLoggerDoc> Create(const std::string& path);

  ~CDBLoggerDoc();  // shuts down as Shutdown() does when that was not called; stores nothing
  CDBLoggerDoc(const CDBLoggerDoc&) = delete;
  CDBLoggerDoc& operator=(const CDBLoggerDoc&) = delete;

  db::Database& database() { return database_; }
  db::BatchTransaction& batch() { return *batch_; }
  const LoggerIdentities& identities() const { return identities_; }
  // The output path (the file being built has a temporary name beside it until Shutdown()).
  const std::string& path() const { return path_; }

  void SetLogger(CDBLogger* logger) { logger_ = logger; }
  CDBLogger* logger() const { return logger_; }
  void SetMfdFilePath(std::string path) { mfdFilePath_ = std::move(path); }
  const std::string& mfdFilePath() const { return mfdFilePath_; }

  // The document's close: commits the logger's batch, then stores the file at mfdFilePath() in
  // AppTableB, streaming it from a read-only mapping into a zero-filled blob in chunks and
  // comparing the stored copy with the file chunk by chunk. Without a file to map (no path, an
  // empty or unreadable file) it fails without a message. A copy that differs is removed again
  // and reported ("Arquivo não pôde ser armazenado ..."); a database error is reported
  // non-interactively. The .mfd file is opened read-only and never written.
  bool StoreSourceFile();
  // The same from contents the caller holds (a mapping of the source file).
  bool StoreSourceFile(std::span<const uint8_t> contents);

  // The logged commands the database holds (AppTableA rows kept so far); nothing when they cannot
  // be counted. Asked after the engine threw a batch away, when the logger's own count overstates.
  std::optional<uint64_t> CommandsStored();

  // Shuts the engine down: commits a batch still open, checkpoints the WAL into the file, returns
  // to a rollback journal, closes, flushes the file to disk and renames it to the output path.
  // Answers whether the database is now at the output path. A database error is reported
  // non-interactively, a failed rename with the system's reason; either way the unfinished file
  // and its side files are removed.
  bool Shutdown();

 private:
  CDBLoggerDoc(std::string path, db::Database database, StagedFile staged, const Options& options);
  bool CreateSchema();
  // Closes the database without keeping it: the unfinished file and its side files go.
  void Abandon();
  // Stores contents; streamed(offset, size) is told of every chunk written or compared.
  bool StoreContents(std::span<const uint8_t> contents,
                     const std::function<void(size_t, size_t)>& streamed);

  std::string path_;
  StagedFile staged_;
  bool published_ = false;
  db::Database database_;
  std::unique_ptr<db::BatchTransaction> batch_;
  CDBLogger* logger_ = nullptr;
  std::string mfdFilePath_;
  LoggerIdentities identities_;
};

// The system's description of an errno value, in the words the user's system would use.
std::string SystemErrorText(int error);
// Tells the user that the file at `path` could not be deleted, created, written or copied:
// "%s\nArquivo: %s" with the system's description and the path, title "Erro".
void ReportFileError(const std::string& path, int error);
// Tells the user why the job will not touch the output at `path` ("%s\nArquivo: %s", "Erro").
void ReportOutputProblem(const std::string& path, OutputProblem problem);

}  // namespace tv
