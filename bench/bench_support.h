// What the benchmarks share: a scratch folder, memory readings, and a message handler that keeps
// the library's messages out of the figures.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sqlite3.h>

#include <vector>

#include "common/message.h"
#include "database/db_logger_doc.h"

namespace bench {

// A folder of its own under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tvbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Kilobytes of anonymous resident memory (heap, stacks): what the process holds apart from a
// mapped file, whose pages are the page cache's.
inline long AnonKilobytes() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    long value = 0;
    if (key == "RssAnon:" && (in >> value)) return value;
  }
  return 0;
}

// Resident memory now, and the process's peak, in MB.
inline double ResidentMb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

inline double PeakMb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Answers every message with its safe default, silently.
inline int32_t Quietly(const char*, const char*, uint32_t style, void*) { return tv::DefaultAnswer(style); }

// The ceiling of a database job: every row the job wrote, copied table by table in one transaction
// into a fresh database of the same schema, which no job writing those rows can beat. The
// constructor prepares the copy (schema, its seed rows removed, the job's database attached) and is
// not to be timed; Copy() is.
class JobRowCopy {
 public:
  JobRowCopy(const std::string& jobMdb, const std::string& target) {
    std::filesystem::remove(target);
    auto doc = tv::CDBLoggerDoc::Create(target);
    if (!doc) return;
    doc->Shutdown();
    doc.reset();
    if (sqlite3_open(target.c_str(), &db_) != SQLITE_OK) return;
    Exec("ATTACH '" + jobMdb + "' AS job");
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db_, "SELECT name FROM job.sqlite_master WHERE type = 'table'", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW) {
      tables_.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    }
    sqlite3_finalize(list);
    for (const std::string& t : tables_) Exec("DELETE FROM main.\"" + t + "\"");
    Exec("PRAGMA main.journal_mode=WAL; PRAGMA main.synchronous=NORMAL");
    ok_ = !tables_.empty();
  }
  ~JobRowCopy() { sqlite3_close(db_); }
  JobRowCopy(const JobRowCopy&) = delete;
  JobRowCopy& operator=(const JobRowCopy&) = delete;

  bool ok() const { return ok_; }
  // Copies the rows and answers how many.
  int64_t Copy() {
    int64_t rows = 0;
    Exec("BEGIN");
    for (const std::string& t : tables_) {
      Exec("INSERT INTO main.\"" + t + "\" SELECT * FROM job.\"" + t + "\"");
      rows += sqlite3_changes(db_);
    }
    Exec("COMMIT; PRAGMA main.wal_checkpoint(TRUNCATE); PRAGMA main.journal_mode=DELETE");
    return rows;
  }

 private:
  void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

  sqlite3* db_ = nullptr;
  std::vector<std::string> tables_;
  bool ok_ = false;
};

}  // namespace bench
