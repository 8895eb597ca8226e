// Thin RAII wrappers over libpq: a connection, a result, COPY in both directions. Values always
// travel as parameters of PQexecParams or as COPY data: the SQL texts handed to these classes are
// fixed texts of the program (schema, table and column names at most).
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tv::chain {

// A failure of the server or of the link, with the server's SQLSTATE when it gave one.
class PgError : public std::runtime_error {
 public:
  PgError(std::string message, std::string sqlState = {})
      : std::runtime_error(std::move(message)), sqlState_(std::move(sqlState)) {}
  const std::string& sqlState() const { return sqlState_; }

 private:
  std::string sqlState_;
};

class Result {
 public:
  Result() = default;
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result& operator=(Result&& o) noexcept {
    std::swap(r_, o.r_);
    return *this;
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int rows() const { return PQntuples(r_); }
  int columns() const { return PQnfields(r_); }
  bool IsNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  std::string Text(int row, int col) const { return std::string(PQgetvalue(r_, row, col), Length(row, col)); }
  const char* Raw(int row, int col) const { return PQgetvalue(r_, row, col); }
  int Length(int row, int col) const { return PQgetlength(r_, row, col); }
  int64_t Int(int row, int col) const;
  // Rows the command touched (INSERT, UPDATE, DELETE, COPY).
  int64_t Affected() const;
  PGresult* get() const { return r_; }

 private:
  PGresult* r_ = nullptr;
};

using Param = std::optional<std::string>;  // nullopt is SQL NULL

class Connection {
 public:
  // Connects to a postgresql:// URL (or a key=value string) and sets the session up: UTF-8
  // texts, ISO dates, no statement time-out. Throws PgError with a message that says what failed.
  static Connection Open(const std::string& url);
  Connection() = default;
  ~Connection() { PQfinish(c_); }
  Connection(Connection&& o) noexcept : c_(o.c_) { o.c_ = nullptr; }
  Connection& operator=(Connection&& o) noexcept {
    std::swap(c_, o.c_);
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Fixed SQL text, no values (several statements allowed).
  void Exec(const std::string& sql);
  // One statement with $1, $2, ... bound to params (texts, or NULL).
  Result Query(const std::string& sql, const std::vector<Param>& params = {});

  // COPY ... FROM STDIN: opens the copy; Put() sends data, EndCopy() finishes it and answers the
  // rows copied.
  void BeginCopy(const std::string& copySql);
  void Put(std::string_view data);
  int64_t EndCopy();

  PGconn* get() const { return c_; }

 private:
  explicit Connection(PGconn* c) : c_(c) {}
  [[noreturn]] void Throw(const char* what, PGresult* r = nullptr);
  PGconn* c_ = nullptr;
};

// Appends a value to a COPY text-format line, escaped: backslash, tab, newline and carriage return
// (the column and row separators) become their backslash sequences.
void AppendCopyText(std::string& line, std::string_view value);
inline constexpr char kCopyNull[] = "\\N";

// A quoted SQL identifier ("Documentos").
std::string Ident(std::string_view name);

// A URL as it may be shown: the password replaced by "***".
std::string RedactedUrl(const std::string& url);

}  // namespace tv::chain
