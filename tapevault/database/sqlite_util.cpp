#include "database/sqlite_util.h"

#include <climits>
#include <utility>

#include "database/collation.h"

namespace tv::db {

SqliteError::SqliteError(int code, std::string origin, std::string description)
    : std::runtime_error(description),
      code_(code),
      origin_(std::move(origin)),
      description_(std::move(description)) {}

void ThrowSqlite(sqlite3* db, int rc) {
  std::string description = sqlite3_errstr(rc);
  int code = rc;
  if (db != nullptr && sqlite3_errcode(db) != SQLITE_OK) {
    code = sqlite3_extended_errcode(db);
    description = sqlite3_errmsg(db);
  }
  throw SqliteError(code, kEngineOrigin, description);
}

Database Database::Open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_EXRESCODE, nullptr);
  Database db(raw);  // closes the handle on every way out
  if (rc != SQLITE_OK) ThrowSqlite(raw, rc);
  if (const int c = sqlite3_create_collation_v2(raw, kCollationName, SQLITE_UTF8, nullptr,
                                                &CollateGeneral, nullptr);
      c != SQLITE_OK) {
    ThrowSqlite(raw, c);
  }
  return db;
}

Database::~Database() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

void Database::Exec(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
}

void Database::Close() {
  if (db_ == nullptr) return;
  const int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
  db_ = nullptr;
}

Statement::Statement(const Database& db, std::string_view sql) : db_(db.get()) {
  if (sql.size() > static_cast<size_t>(INT_MAX))
    throw SqliteError(SQLITE_TOOBIG, kEngineOrigin, "SQL text too long");
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::Check(int rc) {
  if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
}

Statement& Statement::BindNull(int index) {
  Check(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::BindInt(int index, int64_t value) {
  Check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::BindDouble(int index, double value) {
  Check(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::BindText(int index, std::string_view utf8) {
  Check(sqlite3_bind_text64(stmt_, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::BindBlob(int index, std::span<const uint8_t> bytes) {
  Check(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::BindZeroBlob(int index, uint64_t size) {
  Check(sqlite3_bind_zeroblob64(stmt_, index, size));
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(stmt_);
  ThrowSqlite(db_, rc);
}

void Statement::Run() {
  while (Step()) {
  }
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::Text(int column) const {
  const auto* p = sqlite3_column_text(stmt_, column);
  const int n = sqlite3_column_bytes(stmt_, column);
  return p != nullptr ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n))
                      : std::string();
}

std::string Statement::Name(int column) const {
  const char* n = sqlite3_column_name(stmt_, column);
  return n != nullptr ? n : "";
}

Transaction::Transaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (open_ && db_.InTransaction()) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  db_.Exec("COMMIT");
  open_ = false;
}

void Transaction::RollBack() {
  open_ = false;
  if (db_.InTransaction()) db_.Exec("ROLLBACK");
}

Savepoint::Savepoint(Database& db, const char* name) : db_(db), name_(name) {
  db_.Exec(("SAVEPOINT " + name_).c_str());
}

Savepoint::~Savepoint() {
  if (!active_ || !db_.InTransaction()) return;
  sqlite3_exec(db_.get(), ("ROLLBACK TO " + name_ + "; RELEASE " + name_).c_str(), nullptr, nullptr,
               nullptr);
}

void Savepoint::Release() {
  active_ = false;
  db_.Exec(("RELEASE " + name_).c_str());
}

void Savepoint::RollBack() {
  active_ = false;
  db_.Exec(("ROLLBACK TO " + name_ + "; RELEASE " + name_).c_str());
}

BlobHandle::BlobHandle(const Database& db, const char* table, const char* column, int64_t rowId,
                       bool writable)
    : db_(db.get()) {
  const int rc = sqlite3_blob_open(db_, "main", table, column, rowId, writable ? 1 : 0, &blob_);
  if (rc != SQLITE_OK) {
    sqlite3_blob_close(blob_);
    blob_ = nullptr;
    ThrowSqlite(db_, rc);
  }
}

BlobHandle::~BlobHandle() { sqlite3_blob_close(blob_); }

void BlobHandle::Write(std::span<const uint8_t> bytes, int64_t offset) {
  if (bytes.size() > static_cast<size_t>(INT_MAX) || offset > INT_MAX) {
    throw SqliteError(SQLITE_TOOBIG, kEngineOrigin, "blob chunk out of range");
  }
  const int rc = sqlite3_blob_write(blob_, bytes.data(), static_cast<int>(bytes.size()),
                                    static_cast<int>(offset));
  if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
}

void BlobHandle::Read(std::span<uint8_t> bytes, int64_t offset) const {
  if (bytes.size() > static_cast<size_t>(INT_MAX) || offset > INT_MAX) {
    throw SqliteError(SQLITE_TOOBIG, kEngineOrigin, "blob chunk out of range");
  }
  const int rc = sqlite3_blob_read(blob_, bytes.data(), static_cast<int>(bytes.size()),
                                   static_cast<int>(offset));
  if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
}

}  // namespace tv::db
