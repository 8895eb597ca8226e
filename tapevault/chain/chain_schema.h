// The fiscal database's 38 tables in PostgreSQL, for a chain of stores: every printer's rows in
// one place. Each table is the SQLite table of the same name (same columns, same order) with:
//   ecf           the printer (tapevault.ecfs.id), first column of every key and index;
//   chave         for tables keyed by their content: an MD5 of the row's values;
//   ocorrencia    the row's occurrence number among the source file's rows with the same key;
//   ancora        (AppTableA) the start time of the last command with a time at or before the row:
//                 the printer records no time for most commands (the items), whose key is then
//                 the command they follow;
//   ordem_origem  where the row stood in its source file (publication id << 32 | rowid), so that
//                 one printer's rows read back in the order the job wrote them.
// The key of a row is (ecf, natural key, [chave], ocorrencia): (COO, start time) for documents,
// the parent's pair for their detail rows, the start time for the raw commands, the content for
// programming and identity rows. Identity columns (IDCodAliquota, ...) are the server's own and
// every column that points at one is remapped on publishing. The big tables are partitioned by
// month on their time column; partitions are created when a publication first needs them.
#pragma once

#include <string>
#include <vector>

#include "chain/pg.h"
#include "database/db_schema.h"

namespace tv::chain {

inline constexpr char kPgSchema[] = "tapevault";
inline constexpr int kSchemaVersion = 1;

enum class KeyKind { kDocument, kChild, kContent };

// A column that holds the identity of another table's row. When `tipoTotal` is set the column
// points at `table` only in rows whose TipoTotal is that letter.
struct Reference {
  const char* column;
  const char* table;
  char tipoTotal = 0;
};

struct ChainTable {
  const db::TableDef* def;
  KeyKind kind;
  std::vector<const char*> key;       // natural key columns after ecf
  const char* partitionColumn;        // nullptr: not partitioned
  std::vector<Reference> references;
  const char* identity;               // the identity column, or nullptr
  bool anchored = false;              // keyed by (start, ancora): see AppTableA above
  bool hashed() const { return kind == KeyKind::kContent && key.empty(); }
};

// The value of a command's time that the printer did not record (MFD time 0).
inline constexpr char kNoTime[] = "1970-01-01 00:00:00";

// The 38 tables in publishing order: a table comes after every table it points at.
const std::vector<ChainTable>& ChainTables();
const ChainTable* FindChainTable(const std::string& name);

// "tapevault"."Documentos".
std::string Qualified(const std::string& table);
// The PostgreSQL type of a column.
std::string PgType(const ChainTable& t, const db::ColumnDef& c);

// Creates the schema or brings it to kSchemaVersion, in one transaction; answers the version
// found before (0: none). Throws PgError, also when the database holds a newer version.
int Migrate(Connection& pg);
// Throws PgError with a message for people unless the database holds kSchemaVersion.
void RequireCurrentSchema(Connection& pg);

// Creates the missing monthly partitions of the partitioned tables for the months given as
// (year, month), each in its own short transaction, outside any publication's transaction.
void EnsurePartitions(Connection& pg, const std::vector<std::pair<int, int>>& months);

// Advisory lock classes (the first key of pg_advisory_xact_lock(int, int)).
inline constexpr int kLockSchema = 0x74760001;      // migrations and partition creation
inline constexpr int kLockEcf = 0x74760002;         // one publication per printer at a time

}  // namespace tv::chain
