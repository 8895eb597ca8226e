#include "chain/pg.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tv::chain {
namespace {

std::string Trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

int64_t Result::Int(int row, int col) const { return std::strtoll(PQgetvalue(r_, row, col), nullptr, 10); }

int64_t Result::Affected() const {
  const char* n = PQcmdTuples(r_);
  return n != nullptr && *n != '\0' ? std::strtoll(n, nullptr, 10) : 0;
}

std::string RedactedUrl(const std::string& url) {
  // postgresql://user:password@host/...: the password sits between the first ':' after the
  // scheme and the '@'.
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t at = url.find('@', scheme + 3);
  if (at == std::string::npos) return url;
  const size_t colon = url.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

Connection Connection::Open(const std::string& url) {
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &parseError);
  if (options == nullptr) {
    const std::string why = Trimmed(parseError);
    PQfreemem(parseError);
    throw PgError("not a PostgreSQL URL: " + RedactedUrl(url) + (why.empty() ? "" : " (" + why + ")"));
  }
  PQconninfoFree(options);
  PGconn* c = PQconnectdb(url.c_str());
  if (c == nullptr) throw PgError("out of memory connecting to PostgreSQL");
  if (PQstatus(c) != CONNECTION_OK) {
    const std::string why = Trimmed(PQerrorMessage(c));
    PQfinish(c);
    throw PgError("cannot connect to " + RedactedUrl(url) + ": " + why, "08006");
  }
  Connection conn(c);
  if (PQsetClientEncoding(c, "UTF8") != 0) conn.Throw("setting the client encoding");
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  conn.Exec("SET datestyle = 'ISO, YMD'; SET statement_timeout = 0; SET extra_float_digits = 3; "
            "SET client_min_messages = warning");
  return conn;
}

void Connection::Throw(const char* what, PGresult* r) {
  std::string state;
  std::string message;
  if (r != nullptr) {
    const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    if (s != nullptr) state = s;
    message = Trimmed(PQresultErrorMessage(r));
  }
  if (message.empty()) message = Trimmed(PQerrorMessage(c_));
  throw PgError(std::string(what) + ": " + message, state);
}

void Connection::Exec(const std::string& sql) {
  Result r(PQexec(c_, sql.c_str()));
  const ExecStatusType st = PQresultStatus(r.get());
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Throw("PostgreSQL", r.get());
}

Result Connection::Query(const std::string& sql, const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
  Result r(PQexecParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                        nullptr, nullptr, 0));
  const ExecStatusType st = PQresultStatus(r.get());
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Throw("PostgreSQL", r.get());
  return r;
}

void Connection::BeginCopy(const std::string& copySql) {
  Result r(PQexec(c_, copySql.c_str()));
  if (PQresultStatus(r.get()) != PGRES_COPY_IN) Throw("PostgreSQL COPY", r.get());
}

void Connection::Put(std::string_view data) {
  if (data.empty()) return;
  if (PQputCopyData(c_, data.data(), static_cast<int>(data.size())) != 1) Throw("PostgreSQL COPY");
}

int64_t Connection::EndCopy() {
  if (PQputCopyEnd(c_, nullptr) != 1) Throw("PostgreSQL COPY");
  Result r(PQgetResult(c_));
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
    // Drain what is left so that the connection can take the next command.
    while (PGresult* more = PQgetResult(c_)) PQclear(more);
    Throw("PostgreSQL COPY", r.get());
  }
  const int64_t n = r.Affected();
  while (PGresult* more = PQgetResult(c_)) PQclear(more);
  return n;
}

void AppendCopyText(std::string& line, std::string_view value) {
  for (const char ch : value) {
    switch (ch) {
      case '\\': line += "\\\\"; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      default: line += ch;
    }
  }
}

std::string Ident(std::string_view name) {
  std::string out = "\"";
  for (const char ch : name) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

}  // namespace tv::chain
