// Thin RAII wrappers over the SQLite C interface: a connection, a prepared statement, a
// transaction, a savepoint and an incremental blob handle. Every failure is thrown as SqliteError;
// destructors never throw. Values always travel as bound parameters: the SQL texts handed to
// these classes are fixed texts of the program (table, column and index names at most).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tv::db {

// A failure reported by the engine: its (extended) result code, where it was raised and its
// description. This is what the error reports show as "Erro", "Origem" and "Descrição".
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, std::string origin, std::string description);

  int code() const { return code_; }
  int primaryCode() const { return code_ & 0xFF; }
  const std::string& origin() const { return origin_; }
  const std::string& description() const { return description_; }

 private:
  int code_;
  std::string origin_;
  std::string description_;
};

// The origin that every engine error carries.
inline constexpr char kEngineOrigin[] = "SQLite";

// Throws the connection's last error (or the description of rc when the connection has none).
[[noreturn]] void ThrowSqlite(sqlite3* db, int rc);

class Database {
 public:
  Database() = default;
  // Opens (with SQLITE_OPEN_CREATE in flags: creates) the file and registers the text collation
  // on the connection. Throws SqliteError.
  static Database Open(const std::string& path, int flags);
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* get() const { return db_; }
  bool isOpen() const { return db_ != nullptr; }

  // Runs fixed SQL text (no values; several statements allowed). Throws SqliteError.
  void Exec(const char* sql);
  // True while a transaction is open on the connection.
  bool InTransaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }
  int64_t LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
  // Closes the connection; throws SqliteError when the engine refuses (the handle is kept then).
  void Close();

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(const Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1.
  Statement& BindNull(int index);
  Statement& BindInt(int index, int64_t value);
  Statement& BindDouble(int index, double value);
  // Text in UTF-8, copied by the engine.
  Statement& BindText(int index, std::string_view utf8);
  Statement& BindBlob(int index, std::span<const uint8_t> bytes);
  Statement& BindZeroBlob(int index, uint64_t size);

  // Runs one step: true when a row is ready, false when the statement is done.
  bool Step();
  // Runs the statement to its end (for statements that answer no rows).
  void Run();
  void Reset();

  int ColumnCount() const { return sqlite3_column_count(stmt_); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  double Double(int column) const { return sqlite3_column_double(stmt_, column); }
  std::string Text(int column) const;
  std::string Name(int column) const;

  sqlite3_stmt* get() const { return stmt_; }

 private:
  void Check(int rc);
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when destroyed uncommitted.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();
  void RollBack();

 private:
  Database& db_;
  bool open_ = true;
};

// A named savepoint (the name is a fixed identifier of the program); rolled back and released when
// destroyed neither released nor rolled back. Savepoints nest.
class Savepoint {
 public:
  Savepoint(Database& db, const char* name);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  // Keeps what was written since the savepoint.
  void Release();
  // Undoes what was written since the savepoint.
  void RollBack();
  bool active() const { return active_; }

 private:
  Database& db_;
  std::string name_;
  bool active_ = true;
};

// Incremental access to one BLOB value; reads and writes in chunks, never the whole value.
class BlobHandle {
 public:
  BlobHandle(const Database& db, const char* table, const char* column, int64_t rowId,
             bool writable);
  ~BlobHandle();
  BlobHandle(const BlobHandle&) = delete;
  BlobHandle& operator=(const BlobHandle&) = delete;

  int64_t size() const { return sqlite3_blob_bytes(blob_); }
  void Write(std::span<const uint8_t> bytes, int64_t offset);
  void Read(std::span<uint8_t> bytes, int64_t offset) const;

 private:
  sqlite3* db_;
  sqlite3_blob* blob_ = nullptr;
};

}  // namespace tv::db
