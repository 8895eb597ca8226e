#include "chain/publish.h"

#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include "chain/chain_schema.h"
#include "database/sqlite_util.h"

namespace tv::chain {
namespace {

using db::ColumnType;

constexpr size_t kCopyChunk = 1 << 20;

// A raw currency value (amount × 10,000) as numeric text: -12345 gives "-1.2345".
void AppendScaled(std::string& out, int64_t raw) {
  const bool negative = raw < 0;
  const uint64_t magnitude = negative ? ~static_cast<uint64_t>(raw) + 1 : static_cast<uint64_t>(raw);
  char text[40];
  std::snprintf(text, sizeof text, "%s%" PRIu64 ".%04" PRIu64, negative ? "-" : "", magnitude / 10000,
                magnitude % 10000);
  out += text;
}

void AppendHex(std::string& out, const uint8_t* bytes, int size) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\\\x";  // COPY's escape of the backslash of bytea's hex form
  for (int i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
}

// One SQLite value in COPY text form, by the column's type.
void AppendValue(std::string& out, sqlite3_stmt* st, int col, ColumnType type) {
  const int storage = sqlite3_column_type(st, col);
  if (storage == SQLITE_NULL) {
    out += kCopyNull;
    return;
  }
  if (type == ColumnType::LongBinary) {
    const void* bytes = sqlite3_column_blob(st, col);
    AppendHex(out, static_cast<const uint8_t*>(bytes), sqlite3_column_bytes(st, col));
    return;
  }
  if (storage == SQLITE_INTEGER) {
    const int64_t v = sqlite3_column_int64(st, col);
    if (type == ColumnType::Currency) {
      AppendScaled(out, v);
    } else {
      out += std::to_string(v);
    }
    return;
  }
  if (storage == SQLITE_FLOAT) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", sqlite3_column_double(st, col));
    out += text;
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  AppendCopyText(out, std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(st, col))));
}

std::string Staging(const ChainTable& t) { return Ident(std::string("stg_") + t.def->name); }
std::string Map(const std::string& table) { return Ident("map_" + table); }

bool HasTable(const db::Database& db, const char* name) {
  db::Statement st(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
  st.BindText(1, name);
  return st.Step();
}

std::string SerialOf(const db::Database& db) {
  for (const char* sql : {"SELECT IDNumSerie FROM IdentidadeECF WHERE IDNumSerie IS NOT NULL ORDER BY rowid LIMIT 1",
                          "SELECT NumSerieECF FROM Documentos WHERE NumSerieECF IS NOT NULL ORDER BY rowid LIMIT 1"}) {
    db::Statement st(db, sql);
    if (st.Step()) {
      std::string serial = st.Text(0);
      while (!serial.empty() && serial.back() == ' ') serial.pop_back();
      if (!serial.empty()) return serial;
    }
  }
  return {};
}

// The months that the partitioned tables' rows fall in.
std::vector<std::pair<int, int>> MonthsOf(const db::Database& db) {
  std::set<std::pair<int, int>> months;
  for (const ChainTable& t : ChainTables()) {
    if (t.partitionColumn == nullptr) continue;
    const std::string col = "\"" + std::string(t.partitionColumn) + "\"";
    db::Statement st(db, "SELECT DISTINCT substr(" + col + ", 1, 7) FROM \"" + t.def->name + "\" WHERE " + col +
                             " IS NOT NULL");
    while (st.Step()) {
      const std::string ym = st.Text(0);
      int year = 0, month = 0;
      if (ym.size() == 7 && std::sscanf(ym.c_str(), "%4d-%2d", &year, &month) == 2 && year >= 1 &&
          year <= 9999 && month >= 1 && month <= 12) {
        months.emplace(year, month);
      }
      // Any other text is no date: the copy refuses it with the server's message.
    }
  }
  return {months.begin(), months.end()};
}

// Copies the SQLite table into a new table `target` (by default its temporary staging table) of
// the same columns; answers the rows copied.
int64_t Stage(Connection& pg, const db::Database& db, const ChainTable& t, const std::string& target = {}) {
  const std::string into = target.empty() ? Staging(t) : target;
  std::string create = (target.empty() ? "CREATE TEMP TABLE " : "CREATE TABLE ") + into + " (src_rowid bigint";
  std::string select = "SELECT rowid";
  for (const db::ColumnDef& c : t.def->columns) {
    create += ", " + Ident(c.name) + " " + PgType(t, c);
    select += ", \"" + std::string(c.name) + "\"";
  }
  pg.Exec(create + (target.empty() ? ") ON COMMIT DROP" : ")"));
  db::Statement st(db, select + " FROM \"" + t.def->name + "\" ORDER BY rowid");
  pg.BeginCopy("COPY " + into + " FROM STDIN");
  std::string buffer;
  buffer.reserve(kCopyChunk + 4096);
  int64_t rows = 0;
  try {
    while (st.Step()) {
      buffer += std::to_string(sqlite3_column_int64(st.get(), 0));
      for (size_t i = 0; i < t.def->columns.size(); ++i) {
        buffer += '\t';
        AppendValue(buffer, st.get(), static_cast<int>(i) + 1, t.def->columns[i].type);
      }
      buffer += '\n';
      ++rows;
      if (buffer.size() >= kCopyChunk) {
        pg.Put(buffer);
        buffer.clear();
      }
    }
    pg.Put(buffer);
  } catch (...) {
    // End the copy so that the error that follows is the one reported.
    PQputCopyEnd(pg.get(), "source read failed");
    while (PGresult* r = PQgetResult(pg.get())) PQclear(r);
    throw;
  }
  pg.EndCopy();
  return rows;
}

// The value of a column for the real table: a reference goes through the map of its table (0 and
// Null stay as they are: the logger's "none"; an identity the file does not hold becomes Null).
std::string ColumnExpr(const ChainTable& t, const db::ColumnDef& c, std::string& joins) {
  const std::string src = "s." + Ident(c.name);
  std::vector<const Reference*> refs;
  for (const Reference& r : t.references) {
    if (std::string_view(r.column) == c.name) refs.push_back(&r);
  }
  if (refs.empty()) return src;
  std::string expr = "CASE WHEN " + src + " IS NULL OR " + src + " = 0 THEN " + src;
  for (const Reference* r : refs) {
    const std::string alias = Ident(std::string("m_") + c.name + "_" + r->table);
    joins += " LEFT JOIN " + Map(r->table) + " " + alias + " ON " + alias + ".src = " + src;
    if (r->tipoTotal != 0) {
      expr += " WHEN s.\"TipoTotal\" = '" + std::string(1, r->tipoTotal) + "' THEN " + alias + ".id";
    } else {
      expr += " ELSE " + alias + ".id";
    }
  }
  return expr + " END";
}

bool IsIdentity(const ChainTable& t, const db::ColumnDef& c) {
  return t.identity != nullptr && std::string_view(c.name) == t.identity;
}

// The staged rows with their references remapped, their key hash and their occurrence number.
std::string Prepared(const ChainTable& t) {
  std::string joins;
  std::string inner = "SELECT s.src_rowid";
  std::string row;
  for (const db::ColumnDef& c : t.def->columns) {
    if (IsIdentity(t, c)) {
      inner += ", s." + Ident(c.name) + " AS src_id";
      continue;
    }
    inner += ", " + ColumnExpr(t, c, joins) + " AS " + Ident(c.name);
    row += (row.empty() ? "q." : ", q.") + Ident(c.name);
  }
  inner += " FROM " + Staging(t) + " s" + joins;
  if (t.anchored) {
    // A command without a time is keyed by the last command with one before it: grupo numbers
    // the runs that start at a timed command.
    const std::string timed = "a.\"start\" > '" + std::string(kNoTime) + "'";
    inner = "SELECT a.*, coalesce(max(CASE WHEN " + timed + " THEN a.\"start\" END) OVER (PARTITION BY a.grupo), "
            "a.\"start\") AS ancora FROM (SELECT b.*, count(*) FILTER (WHERE b.\"start\" > '" + kNoTime +
            "') OVER (ORDER BY b.src_rowid) AS grupo FROM (" + inner + ") b) a";
  }
  std::string partition;
  for (const char* k : t.key) partition += (partition.empty() ? "q." : ", q.") + Ident(k);
  std::string mid = "SELECT q.*";
  if (t.hashed()) {
    // A table of one binary column (the source file) is hashed on its bytes, not on their text.
    const bool bytesOnly = t.def->columns.size() == 1 && t.def->columns[0].type == ColumnType::LongBinary;
    const std::string hash = bytesOnly ? "md5(" + row + ")::uuid" : "md5(ROW(" + row + ")::text)::uuid";
    mid += ", " + hash + " AS chave";
    partition = hash;
  }
  mid += ", row_number() OVER (" + (partition.empty() ? std::string() : "PARTITION BY " + partition) +
         " ORDER BY q.src_rowid) AS ocorrencia FROM (" + inner + ") q";
  return mid;
}

// Inserts the prepared rows that are not there yet; answers how many went in.
int64_t InsertNew(Connection& pg, const ChainTable& t, const std::string& from, const std::string& ecf,
                  const std::string& base) {
  std::string cols = "ecf", values = "$1";
  for (const db::ColumnDef& c : t.def->columns) {
    if (IsIdentity(t, c)) continue;
    cols += ", " + Ident(c.name);
    values += ", p." + Ident(c.name);
  }
  if (t.hashed()) cols += ", chave", values += ", p.chave";
  if (t.anchored) cols += ", ancora", values += ", p.ancora";
  cols += ", ocorrencia, ordem_origem";
  values += ", p.ocorrencia, $2::bigint + p.src_rowid";
  return pg.Query("INSERT INTO " + Qualified(t.def->name) + " (" + cols + ") SELECT " + values + " FROM " + from +
                      " p ORDER BY p.src_rowid ON CONFLICT DO NOTHING",
                  {ecf, base})
      .Affected();
}

// Identity tables: the rows go in through a materialised preparation, from which the map of
// source identities to the server's is read back by key.
int64_t InsertWithMap(Connection& pg, const ChainTable& t, const std::string& ecf, const std::string& base) {
  const std::string prep = Ident(std::string("prep_") + t.def->name);
  pg.Exec("CREATE TEMP TABLE " + prep + " ON COMMIT DROP AS " + Prepared(t));
  const int64_t added = InsertNew(pg, t, prep, ecf, base);
  std::string match = "r.ecf = $1 AND r.ocorrencia = p.ocorrencia";
  for (const char* k : t.key) match += " AND r." + Ident(k) + " = p." + Ident(k);
  if (t.hashed()) match += " AND r.chave = p.chave";
  pg.Exec("CREATE TEMP TABLE " + Map(t.def->name) + " (src bigint PRIMARY KEY, id bigint) ON COMMIT DROP");
  pg.Query("INSERT INTO " + Map(t.def->name) + " SELECT DISTINCT ON (p.src_id) p.src_id, r." + Ident(t.identity) +
               " FROM " + prep + " p JOIN " + Qualified(t.def->name) + " r ON " + match +
               " WHERE p.src_id IS NOT NULL ORDER BY p.src_id",
           {ecf});
  pg.Exec("ANALYZE " + Map(t.def->name));
  pg.Exec("DROP TABLE " + prep);
  return added;
}

void RollBackQuietly(Connection& pg) { PQclear(PQexec(pg.get(), "ROLLBACK")); }

}  // namespace

int64_t PublishReport::added() const {
  int64_t n = 0;
  for (const TableCount& t : tables) n += t.added;
  return n;
}

int64_t PublishReport::present() const {
  int64_t n = 0;
  for (const TableCount& t : tables) n += t.present;
  return n;
}

PublishReport Publish(Connection& pg, const std::string& mdbPath, const PublishOptions& options) {
  db::Database db;
  try {
    db = db::Database::Open(mdbPath, SQLITE_OPEN_READONLY);
    for (const ChainTable& t : ChainTables()) {
      if (!HasTable(db, t.def->name)) {
        throw std::runtime_error(mdbPath + " is no fiscal database (it has no table " + t.def->name + ")");
      }
    }
  } catch (const db::SqliteError& e) {
    throw std::runtime_error("cannot read " + mdbPath + ": " + e.description());
  }
  PublishReport report;
  report.serial = SerialOf(db);
  if (report.serial.empty()) {
    throw std::runtime_error(mdbPath + " names no printer (IdentidadeECF and Documentos hold no serial number)");
  }
  RequireCurrentSchema(pg);
  EnsurePartitions(pg, MonthsOf(db));
  // Room for the staging tables; the server refuses the change once the session has used
  // temporary tables, which then keep the room they had.
  try {
    pg.Exec("SET temp_buffers = '64MB'");
  } catch (const PgError&) {
  }

  pg.Exec("BEGIN");
  try {
    const Param store = options.store.empty() ? Param() : Param(options.store);
    report.ecf = static_cast<int>(
        pg.Query(std::string("INSERT INTO ") + kPgSchema + ".ecfs (num_serie, loja) VALUES ($1, $2) "
                 "ON CONFLICT (num_serie) DO UPDATE SET loja = coalesce(EXCLUDED.loja, ecfs.loja) RETURNING id",
                 {report.serial, store})
            .Int(0, 0));
    const std::string ecf = std::to_string(report.ecf);
    pg.Query("SELECT pg_advisory_xact_lock($1, $2)", {std::to_string(kLockEcf), ecf});
    report.publication = pg.Query(std::string("INSERT INTO ") + kPgSchema +
                                      ".publicacoes (ecf, arquivo) VALUES ($1, $2) RETURNING id",
                                  {ecf, mdbPath})
                             .Int(0, 0);
    const std::string base = std::to_string(report.publication << 32);
    for (const ChainTable& t : ChainTables()) {
      if (!options.withSource && std::string_view(t.def->name) == "AppTableB") continue;
      const int64_t staged = Stage(pg, db, t);
      if (staged > 1000) pg.Exec("ANALYZE " + Staging(t));
      int64_t added = 0;
      if (t.identity != nullptr) {
        added = InsertWithMap(pg, t, ecf, base);
      } else if (staged != 0) {
        added = InsertNew(pg, t, "(" + Prepared(t) + ")", ecf, base);
      }
      pg.Exec("DROP TABLE " + Staging(t));
      if (staged != 0) report.tables.push_back({t.def->name, added, staged - added});
    }
    pg.Query(std::string("UPDATE ") + kPgSchema + ".publicacoes SET linhas_novas = $3, linhas_existentes = $4 "
             "WHERE ecf = $1 AND id = $2",
             {ecf, std::to_string(report.publication), std::to_string(report.added()),
              std::to_string(report.present())});
    pg.Exec("COMMIT");
  } catch (const db::SqliteError& e) {
    RollBackQuietly(pg);
    throw std::runtime_error("cannot read " + mdbPath + ": " + e.description());
  } catch (...) {
    RollBackQuietly(pg);
    throw;
  }
  return report;
}

int64_t CopyCeiling(Connection& pg, const std::string& mdbPath, const std::string& schema, bool withSource) {
  db::Database db = db::Database::Open(mdbPath, SQLITE_OPEN_READONLY);
  pg.Exec("BEGIN");
  try {
    pg.Exec("CREATE SCHEMA IF NOT EXISTS " + Ident(schema));
    int64_t rows = 0;
    for (const ChainTable& t : ChainTables()) {
      if (!withSource && std::string_view(t.def->name) == "AppTableB") continue;
      const std::string target = Ident(schema) + "." + Ident(t.def->name);
      pg.Exec("DROP TABLE IF EXISTS " + target);
      rows += Stage(pg, db, t, target);
    }
    pg.Exec("COMMIT");
    return rows;
  } catch (...) {
    RollBackQuietly(pg);
    throw;
  }
}

std::string FormatReport(const PublishReport& r, const std::string& mdbPath) {
  std::string out = mdbPath + ": printer " + r.serial + ", publication " + std::to_string(r.publication) + "\n";
  char line[160];
  std::snprintf(line, sizeof line, "  %-28s %10s %10s\n", "table", "added", "present");
  out += line;
  for (const TableCount& t : r.tables) {
    std::snprintf(line, sizeof line, "  %-28s %10lld %10lld\n", t.table.c_str(), static_cast<long long>(t.added),
                  static_cast<long long>(t.present));
    out += line;
  }
  std::snprintf(line, sizeof line, "  %-28s %10lld %10lld\n", "all", static_cast<long long>(r.added()),
                static_cast<long long>(r.present()));
  return out + line;
}

}  // namespace tv::chain
