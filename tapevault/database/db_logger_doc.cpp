#include "database/db_logger_doc.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "common/format.h"
#include "common/message.h"
#include "database/dao_error.h"
#include "database/db_logger.h"
#include "database/db_messages.h"
#include "database/db_schema.h"

namespace tv {
namespace {

using db::Database;
using db::SqliteError;
using db::Statement;

// Blob chunks: the stored copy is written and read back this much at a time.
constexpr size_t kChunk = 256 * 1024;

// The files SQLite keeps beside a database; a stale one must never meet the new database.
constexpr const char* kSideSuffixes[] = {"-wal", "-shm", "-journal"};

// A read-only mapping of a whole file (nothing when the file is empty or cannot be mapped).
class ReadOnlyMapping {
 public:
  explicit ReadOnlyMapping(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const uint8_t*>(p);
        size_ = static_cast<size_t>(st.st_size);
      }
    }
    ::close(fd);
  }
  ~ReadOnlyMapping() {
    if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
  }
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;

  std::span<const uint8_t> bytes() const { return {data_, size_}; }

  // Lets the kernel drop the pages of a range already streamed (they are read again from the file
  // if touched), so that the process does not grow with the file.
  void Release(size_t at, size_t n) const {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t begin = at / page * page;
    const size_t end = std::min(size_, at + n);
    if (end > begin) ::madvise(const_cast<uint8_t*>(data_) + begin, end - begin, MADV_DONTNEED);
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Deletes path when anything exists there (a symbolic link itself, not its target). Answers
// false, after telling the user, when it cannot be deleted.
bool DeleteIfPresent(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;
  if (::unlink(path.c_str()) == 0) return true;
  ReportFileError(path, errno);
  return false;
}

// Step 3 of the creation: the old database first, then its side files. A side file is only
// touched once the database it belonged to is gone (deleting the WAL of a live database would lose
// its last transactions). Nothing is deleted before every name is known to be one the job may
// delete: no source of the job, and a regular file or a symbolic link when anything is there.
bool RemoveEarlierDatabase(const std::string& path, const std::vector<std::string>& sources) {
  if (path.empty()) return true;  // no file to replace (and no side files "-wal"... to touch)
  std::vector<std::string> names{path};
  for (const char* suffix : kSideSuffixes) names.push_back(path + suffix);
  for (const std::string& name : names) {
    for (const std::string& source : sources) {
      if (SameFile(name, source)) {
        ReportOutputProblem(name, OutputProblem::kSameAsInput);
        return false;
      }
    }
    if (const OutputProblem problem = CheckOutput(name, {}); problem != OutputProblem::kNone) {
      ReportOutputProblem(name, problem);
      return false;
    }
  }
  for (const std::string& name : names) {
    if (!DeleteIfPresent(name)) return false;
  }
  return true;
}

// Inserts one initial row; the values follow the autonumber in column order.
void InsertSeedRow(Database& db, const db::TableDef& table, const db::SeedRow& row) {
  Statement insert(db, db::InsertSeedSql(table));
  int index = 1;
  for (const db::SeedValue& v : row.values) {
    if (v.isText) {
      insert.BindText(index++, v.text);
    } else {
      insert.BindInt(index++, v.number);
    }
  }
  insert.Run();
}

// The newest identity of a table (its first column, the autonumber).
int64_t NewestIdentity(Database& db, const db::TableDef& table) {
  const std::string id = std::string("\"") + table.columns[0].name + "\"";
  Statement query(db,
                  "SELECT " + id + " FROM \"" + table.name + "\" ORDER BY " + id + " DESC LIMIT 1");
  return query.Step() ? query.Int(0) : 0;
}

// The name handed to the engine: a relative path gets "./" so that no output name is taken for
// one of the engine's special names (":memory:", "file:..." URIs, "" for a temporary database).
std::string EngineFileName(const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : "./" + path;
}

bool KeepsIdentity(std::string_view table) {
  return table == "Cliches" || table == "MeiosPgto" || table == "OperacoesNF" ||
         table == "SeqLojaECF";
}

}  // namespace

std::string SystemErrorText(int error) {
  switch (error) {
    case ENOENT: return "O sistema não pode encontrar o arquivo especificado.";
    case EACCES:
    case EPERM: return "Acesso negado.";
    case EBUSY:
    case ETXTBSY: return "O arquivo já está sendo usado por outro processo.";
    case EROFS: return "A mídia está protegida contra gravação.";
    case EISDIR:
    case ENOTDIR:
    case ENOTEMPTY:
      return "O nome do arquivo, do diretório ou a sintaxe do rótulo do volume está incorreta.";
    case ENAMETOOLONG: return "O nome do arquivo ou a extensão é muito grande.";
    case ENOSPC: return "Espaço insuficiente no disco.";
    case EFBIG: return "O tamanho do arquivo excede o limite permitido e não pode ser salvo.";
    case EIO:
      return "A solicitação não pôde ser executada por causa de um erro de dispositivo de E/S.";
    default: return std::strerror(error);
  }
}

void ReportFileError(const std::string& path, int error) {
  ShowMessage(FormatString(db::text::kFileErrorFormat, SystemErrorText(error).c_str(),
                           PathForMessage(path).c_str()),
              db::text::kTitleError, kMbOk | kMbIconError);
}

void ReportOutputProblem(const std::string& path, OutputProblem problem) {
  const char* why = problem == OutputProblem::kSameAsInput ? db::text::kOutputIsInput
                                                           : db::text::kOutputNotAFile;
  ShowMessage(FormatString(db::text::kFileErrorFormat, why, PathForMessage(path).c_str()),
              db::text::kTitleError, kMbOk | kMbIconError);
}

CDBLoggerDoc::CDBLoggerDoc(std::string path, Database database, StagedFile staged,
                           const Options& options)
    : path_(std::move(path)),
      staged_(std::move(staged)),
      database_(std::move(database)),
      batch_(std::make_unique<db::BatchTransaction>(database_, options.batchAge)) {}

CDBLoggerDoc::~CDBLoggerDoc() {
  // Commands already kept are never dropped by forgetting the shutdown.
  Shutdown();
}

std::unique_ptr<CDBLoggerDoc> CDBLoggerDoc::Create(const std::string& path) {
  return Create(path, Options{});
}

std::unique_ptr<CDBLoggerDoc> CDBLoggerDoc::Create(const std::string& path,
                                                   const Options& options) {
  if (!RemoveEarlierDatabase(path, options.sources)) return nullptr;

  std::unique_ptr<CDBLoggerDoc> doc;
  StagedFile staged;
  const bool opened = db::GuardDatabase(false, db::text::kModuleJob, __LINE__, [&] {
    // The engine creates the file under the temporary name; a name it could not create there is
    // reported as the engine reports a file it cannot open.
    if (path.empty() || staged.Begin(path, false) != 0) {
      throw SqliteError(SQLITE_CANTOPEN, db::kEngineOrigin, sqlite3_errstr(SQLITE_CANTOPEN));
    }
    Database database =
        Database::Open(EngineFileName(staged.path()),
                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW);
    if (options.afterOpen) options.afterOpen(database);
    // The job writes in WAL mode; Shutdown() returns the file to a single-file journal.
    database.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    doc.reset(new CDBLoggerDoc(path, std::move(database), std::move(staged), options));
    return true;
  });
  if (!opened) {
    staged.Discard({"-wal", "-shm", "-journal"});
    return nullptr;
  }
  if (!doc->CreateSchema()) {
    doc->Abandon();
    return nullptr;
  }
  return doc;
}

bool CDBLoggerDoc::CreateSchema() {
  std::map<std::string_view, std::vector<int64_t>> identities;
  const bool created = db::GuardDatabase(false, db::text::kModuleDoc, __LINE__, [&] {
    db::Transaction transaction(database_);
    for (const db::TableDef& table : db::Schema()) {
      database_.Exec(db::CreateTableSql(table).c_str());
      if (table.index != nullptr) database_.Exec(db::CreateIndexSql(table).c_str());
      for (const db::SeedRow& row : table.rows) {
        InsertSeedRow(database_, table, row);
        if (KeepsIdentity(table.name)) {
          identities[table.name].push_back(NewestIdentity(database_, table));
        }
      }
    }
    transaction.Commit();
    return true;
  });
  if (!created) return false;
  identities_.codCliche = identities["Cliches"].at(0);
  identities_.codECFLoja = identities["SeqLojaECF"].at(0);
  identities_.codDinheiro = identities["MeiosPgto"].at(0);
  identities_.codSangria = identities["OperacoesNF"].at(0);
  identities_.codSuprimento = identities["OperacoesNF"].at(1);
  identities_.codContribuinte = 0;
  return true;
}

bool CDBLoggerDoc::StoreSourceFile() {
  if (mfdFilePath_.empty()) return false;
  const ReadOnlyMapping mapping(mfdFilePath_);
  if (mapping.bytes().empty()) return false;
  return StoreContents(mapping.bytes(),
                       [&mapping](size_t at, size_t n) { mapping.Release(at, n); });
}

bool CDBLoggerDoc::StoreSourceFile(std::span<const uint8_t> contents) {
  return StoreContents(contents, {});
}

bool CDBLoggerDoc::StoreContents(std::span<const uint8_t> contents,
                                 const std::function<void(size_t, size_t)>& streamed) {
  if (contents.empty()) return false;
  bool differs = false;
  const bool ok = db::GuardDatabase(false, db::text::kModuleDoc, __LINE__, [&] {
    batch_->Commit();
    db::Transaction transaction(database_);
    Statement insert(database_, "INSERT INTO \"AppTableB\" (\"file\") VALUES (?1)");
    insert.BindZeroBlob(1, contents.size()).Run();
    const int64_t row = database_.LastInsertRowId();
    {
      db::BlobHandle blob(database_, "AppTableB", "file", row, true);
      for (size_t at = 0; at < contents.size(); at += kChunk) {
        const size_t n = std::min(kChunk, contents.size() - at);
        blob.Write(contents.subspan(at, n), static_cast<int64_t>(at));
        if (streamed) streamed(at, n);
      }
    }
    {
      const db::BlobHandle blob(database_, "AppTableB", "file", row, false);
      bool faithful = blob.size() == static_cast<int64_t>(contents.size());
      std::vector<uint8_t> chunk(std::min(kChunk, contents.size()));
      for (size_t at = 0; faithful && at < contents.size(); at += kChunk) {
        const size_t n = std::min(kChunk, contents.size() - at);
        blob.Read(std::span(chunk.data(), n), static_cast<int64_t>(at));
        faithful = std::memcmp(chunk.data(), contents.data() + at, n) == 0;
        if (streamed) streamed(at, n);
      }
      differs = !faithful;
    }
    if (differs) {
      transaction.RollBack();  // the database stays without an AppTableB row
      return false;
    }
    transaction.Commit();
    return true;
  });
  if (differs) ShowMessage(db::text::kStoreFailed, db::text::kTitleError, kMbOk | kMbIconError);
  return ok;
}

std::optional<uint64_t> CDBLoggerDoc::CommandsStored() {
  try {
    Statement count(database_, "SELECT count(*) FROM \"AppTableA\"");
    if (count.Step()) return static_cast<uint64_t>(count.Int(0));
  } catch (const SqliteError&) {
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

void CDBLoggerDoc::Abandon() {
  if (logger_ != nullptr) logger_->ReleaseStatements();
  batch_->ReleaseStatements();
  database_ = Database();  // closed (an open transaction is rolled back)
  staged_.Discard({"-wal", "-shm", "-journal"});
}

bool CDBLoggerDoc::Shutdown() {
  if (!database_.isOpen()) return published_;
  // The engine does not close a connection with statements still prepared on it.
  if (logger_ != nullptr) logger_->ReleaseStatements();
  batch_->ReleaseStatements();
  const bool closed = db::GuardDatabase(false, db::text::kModuleDoc, __LINE__, [&] {
    batch_->Commit();
    database_.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    bool single = false;
    {
      Statement mode(database_, "PRAGMA journal_mode=DELETE");
      single = mode.Step() && mode.Text(0) == "delete";
    }
    if (!single) {
      throw SqliteError(SQLITE_BUSY, db::kEngineOrigin, "the database could not leave WAL mode");
    }
    database_.Close();
    return true;
  });
  if (!closed) {
    Abandon();
    return false;
  }
  if (const int error = staged_.Publish(); error != 0) {
    ReportFileError(path_, error);
    return false;
  }
  published_ = true;
  return true;
}

}  // namespace tv
