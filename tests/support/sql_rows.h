// The rows of an SQL query on a database file, as one text: fields joined by '|' and rows by ';'
// (Null as "NULL"). A query that cannot run answers its error in angle brackets.
#pragma once

#include <sqlite3.h>

#include <string>

namespace tvtest {

inline std::string Rows(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return "<no db>";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    bool first = true;
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (!first) out += ';';
      first = false;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        if (c > 0) out += '|';
        const unsigned char* t = sqlite3_column_text(st, c);
        out += t != nullptr ? reinterpret_cast<const char*>(t) : "NULL";
      }
    }
  } else {
    out = std::string("<") + sqlite3_errmsg(db) + ">";
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

}  // namespace tvtest
