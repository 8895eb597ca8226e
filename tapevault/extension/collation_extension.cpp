// The general sort order for other SQLite programs, as a loadable extension:
//   sqlite3 fiscal.mdb
//   sqlite> .load build/lib/tapevault_collation
//   sqlite> SELECT Nome FROM TiposRelGerenciais WHERE Nome = 'RELATÓRIO GERAL' COLLATE GENERAL;
// It registers the collation GENERAL on the connection that loads it, with the comparison the
// library's own connections use. The engine is reached only through the routines the loading
// program hands over, so the module links no SQLite of its own and works with any host's.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include "database/collation.h"

// The entry point SQLite derives from the file name tapevault_collation.so.
extern "C" __attribute__((visibility("default"))) int sqlite3_tapevaultcollation_init(
    sqlite3* db, char** /*errorMessage*/, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  return sqlite3_create_collation_v2(db, tv::db::kCollationName, SQLITE_UTF8, nullptr,
                                     &tv::db::CollateGeneral, nullptr);
}
