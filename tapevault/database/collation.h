// The text collation of the fiscal database: the general sort order of Windows-1252 text, stored as
// UTF-8. Comparison ignores case for every letter of the code page, accented ones included
// ("AÇÚCAR" = "açúcar"), and sorts accented letters beside their base letter (a < á < b), while
// keeping them distinct (a <> á).
//
// SQLite's own NOCASE folds ASCII letters only, hence a collation of our own. The schema declares
// no collation, so that any SQLite tool opens, checks and queries the file; the statements of this
// program that compare or order text in the general sort order name it (`COLLATE GENERAL`), and
// every connection the program opens registers it. Other tools get it from the loadable extension
// (collation_extension.cpp), which registers the same comparison under the same name.
//
// Nothing here calls SQLite, so the extension can carry this code without linking the engine.
#pragma once

#include <string_view>

namespace tv::db {

inline constexpr char kCollationName[] = "GENERAL";

// <0, 0, >0 like memcmp. Bytes that are not valid UTF-8 compare by their byte value.
int CompareGeneral(std::string_view a, std::string_view b);

// The comparison as an SQLite collation callback (sqlite3_create_collation_v2, SQLITE_UTF8).
int CollateGeneral(void* context, int lengthA, const void* a, int lengthB, const void* b);

}  // namespace tv::db
