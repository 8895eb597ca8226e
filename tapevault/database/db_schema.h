// The fiscal database's schema, written down once as data: its 38 tables in the order they are
// created, each with its columns in file order (type, size, attributes), its index and the rows a
// new database starts with. The SQL that creates a table is derived from this data only, so the
// schema here is the one contract that the document, the logger and the Sintegra report share.
//
// How the column types are held by SQLite:
//   Boolean                      INTEGER 0/1
//   Byte, Integer, Long          INTEGER
//   Currency                     INTEGER, the amount x 10,000 (the exact low 64 bits of Money96)
//   Single                       REAL
//   Date                         TEXT 'YYYY-MM-DD HH:MM:SS' (see DateText)
//   Text(n)                      TEXT, CHECK(length BETWEEN 1 AND n): "" refused
//   Memo                         TEXT, CHECK(length >= 1): "" refused
//   LongBinary                   BLOB
//   autonumber                   INTEGER PRIMARY KEY AUTOINCREMENT (1, 2, ...)
// No column or index names a collation, so every SQLite tool can open, check and query the file;
// a statement that compares or orders text in the general sort order says `COLLATE GENERAL`
// itself (collation.h).
// A primary index is a UNIQUE index of that name whose columns are NOT NULL; a plain index is a
// non-unique index of that name. Hidden tables carry the marker kHiddenMarker in their CREATE
// statement (SQLite keeps the statement's text, comment included, in sqlite_schema), which is how
// ListVisibleTables leaves them out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv::db {

// Column types by their DAO type codes.
enum class ColumnType : uint8_t {
  Boolean = 1,
  Byte = 2,
  Integer = 3,
  Long = 4,
  Currency = 5,
  Single = 6,
  Date = 8,
  Text = 10,
  LongBinary = 11,
  Memo = 12,
};

// Column attributes, by their DAO values.
enum ColumnAttribute : uint8_t {
  kFixedField = 1,
  kVariableField = 2,
  kAutoIncrField = 16,
};

struct ColumnDef {
  const char* name;
  ColumnType type;
  int size;
  uint8_t attributes;
};

struct IndexDef {
  const char* name;
  std::span<const char* const> columns;  // ascending
  bool primary;
};

// A value of an initial row: a number or a UTF-8 text.
struct SeedValue {
  bool isText;
  int64_t number;
  const char* text;
};

// An initial row: the values of the columns after the autonumber, in column order.
struct SeedRow {
  std::span<const SeedValue> values;
};

struct TableDef {
  const char* name;
  bool hidden;
  std::span<const ColumnDef> columns;
  const IndexDef* index;  // nullptr when the table has none
  std::span<const SeedRow> rows;
};

// The 38 tables in creation order.
std::span<const TableDef> Schema();

// The table of that name, or nullptr.
const TableDef* FindTable(std::string_view name);

// The marker comment in the CREATE statement of a hidden table.
inline constexpr char kHiddenMarker[] = "/* hidden */";

// The SQL that creates the table / its index (empty when it has none), and that inserts one
// initial row with bound parameters ?1, ?2, ... for the values after the autonumber.
std::string CreateTableSql(const TableDef& table);
std::string CreateIndexSql(const TableDef& table);
std::string InsertSeedSql(const TableDef& table);
// The SQLite type a column is declared with (INTEGER, REAL, TEXT or BLOB).
const char* DeclaredType(ColumnType type);

// The tables of an open database that a listing shows: every table but SQLite's own and the hidden
// ones, in name order.
class Database;
std::vector<std::string> ListVisibleTables(const Database& db);

// A date column's text for an MFD time: "YYYY-MM-DD HH:MM:SS".
std::string DateText(uint32_t mfdTime);
// Date 0 of the column type (1899-12-30 00:00:00).
inline constexpr char kDateZero[] = "1899-12-30 00:00:00";

}  // namespace tv::db
