// The text collation of the fiscal database: the general sort order of Windows-1252 text, stored as
// UTF-8. Comparison ignores case for every letter of the code page, accented ones included
// ("AÇÚCAR" = "açúcar"), and sorts accented letters beside their base letter (a < á < b), while
// keeping them distinct (a <> á). Every text column of the schema is declared with it.
//
// SQLite's own NOCASE folds ASCII letters only, hence a collation of our own. Another SQLite tool
// opens and reads the file without it; statements of such a tool that compare text in these columns
// (or write into a table with an index over one) need a collation of this name registered.
#pragma once

#include <sqlite3.h>

#include <string_view>

namespace tv::db {

inline constexpr char kCollationName[] = "GENERAL";

// <0, 0, >0 like memcmp. Bytes that are not valid UTF-8 compare by their byte value.
int CompareGeneral(std::string_view a, std::string_view b);

// Registers the collation on a connection; answers an SQLite result code.
int RegisterCollation(sqlite3* db);

}  // namespace tv::db
