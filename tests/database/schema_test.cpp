// The database that CDBLoggerDoc creates, checked against the file format written down in
// schema_contract.txt (independently of the schema table in the code) and against its rules:
// refused empty and over-long texts, primary keys against plain indexes, columns without a
// collation of our own, the initial rows and the hidden tables.
#include "database/db_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "common/civil_time.h"
#include "database/db_logger_doc.h"
#include "scripted_messages.h"
#include "temp_dir.h"

namespace tv::db {
namespace {

// One "column" line of the contract: the table's column name, its type word (Text, Date, Long and
// the like), its size kept as text so it compares with std::to_string, and an attribute word as
// AttributeName writes it.
struct ContractColumn {
  std::string name, type, size, attribute;
};
// One "index" line: its name, its table, its kind ("primary" marks a unique index) and its
// columns, given in the contract as one comma-separated word.
struct ContractIndex {
  std::string name, table, kind;
  std::vector<std::string> columns;
};
// The whole contract; each table's columns keep the file's order, which the tests compare with the
// column order the database reports.
struct Contract {
  std::vector<std::string> order;
  std::vector<std::string> hidden;
  std::map<std::string, std::vector<ContractColumn>> tables;
  std::vector<ContractIndex> indexes;
};

// A plain getline split: "a,,b" gives an empty middle part, while a trailing separator adds no
// empty last part, and an empty text gives no parts at all.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, sep);) out.push_back(part);
  return out;
}

// Reads the contract line by line: the first word picks the kind, blank and '#' lines are skipped,
// and a line of any other kind is ignored without a word.
Contract LoadContract() {
  Contract c;
  std::ifstream in(TEST_SOURCE_DIR "/tests/database/schema_contract.txt");
  // A missing file fails this check but still returns an empty contract, so the count assertions
  // in the tests stop them early.
  EXPECT_TRUE(in.good());
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "order" || kind == "hidden") {
      auto& list = kind == "order" ? c.order : c.hidden;
      for (std::string w; words >> w;) list.push_back(w);
    } else if (kind == "column") {
      std::string table;
      ContractColumn col;
      // A line with too few words leaves the later fields empty, and the comparisons against the
      // schema then fail.
      words >> table >> col.name >> col.type >> col.size >> col.attribute;
      c.tables[table].push_back(col);
    } else if (kind == "index") {
      ContractIndex idx;
      std::string cols;
      words >> idx.name >> idx.table >> idx.kind >> cols;
      idx.columns = Split(cols, ',');
      c.indexes.push_back(idx);
    }
  }
  return c;
}

// The type SQLite reports for a contract type: Boolean, Byte, Integer, Long, Currency and any
// unknown word all expect INTEGER, so a misspelt type is caught by the TypeName comparison
// instead.
const char* ExpectedDeclaredType(const std::string& t) {
  if (t == "Single") return "REAL";
  if (t == "Date" || t == "Text" || t == "Memo") return "TEXT";
  if (t == "LongBinary") return "BLOB";
  return "INTEGER";
}

// The contract's word for each ColumnType, so the schema table and the file can be compared as
// text.
const char* TypeName(ColumnType t) {
  switch (t) {
    case ColumnType::Boolean: return "Boolean";
    case ColumnType::Byte: return "Byte";
    case ColumnType::Integer: return "Integer";
    case ColumnType::Long: return "Long";
    case ColumnType::Currency: return "Currency";
    case ColumnType::Single: return "Single";
    case ColumnType::Date: return "Date";
    case ColumnType::Text: return "Text";
    case ColumnType::LongBinary: return "LongBinary";
    case ColumnType::Memo: return "Memo";
  }
  // A value outside the enum gives "?", which matches no contract word and fails the comparison.
  return "?";
}

// Flags compare by equality, so a column carrying two attribute bits becomes "?" and fails; 0
// gives the contract's "-".
std::string AttributeName(uint8_t a) {
  if (a == kAutoIncrField) return "autonumber";
  if (a == kFixedField) return "fixed";
  if (a == kVariableField) return "variable";
  return a == 0 ? "-" : "?";
}

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = CDBLoggerDoc::Create(dir_.File("fiscal.mdb"));
    ASSERT_NE(doc_, nullptr);
    ASSERT_TRUE(messages_.messages().empty());
  }
  Database& db() { return doc_->database(); }

  // Runs an INSERT in a savepoint that is always undone; answers the engine's result code.
  int TryInsert(const std::string& sql, const std::vector<std::string>& texts) {
    // Both the preparing and the running sit inside the try, so a refused statement or a refused
    // row both come back as the engine's extended code, such as SQLITE_CONSTRAINT_CHECK; the texts
    // are bound to ?1, ?2 and so on, in order.
    Savepoint sp(db(), "probe");
    try {
      Statement st(db(), sql);
      for (size_t i = 0; i < texts.size(); ++i) st.BindText(static_cast<int>(i + 1), texts[i]);
      st.Run();
    } catch (const SqliteError& e) {
      return e.code();
    }
    return SQLITE_OK;
  }

  tvtest::TempDir dir_;
  tvtest::ScriptedMessages messages_;
  std::unique_ptr<CDBLoggerDoc> doc_;
};

TEST_F(SchemaTest, TablesAreCreatedInOrderWithTheContractsColumns) {
  const Contract contract = LoadContract();
  // 38 tables named in the order line, and a column list for each of them.
  ASSERT_EQ(contract.order.size(), 38u);
  ASSERT_EQ(contract.tables.size(), 38u);

  std::vector<std::string> created;
  // The schema's rowid follows the order of creation; tables the engine makes for itself, such as
  // sqlite_sequence for AUTOINCREMENT, are left out.
  Statement tables(db(), "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY rowid");
  while (tables.Step()) created.push_back(tables.Text(0));
  EXPECT_EQ(created, contract.order);

  for (const auto& [table, columns] : contract.tables) {
    SCOPED_TRACE(table);
    const TableDef* def = FindTable(table);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->columns.size(), columns.size());
    Statement info(db(), "SELECT name, type, pk FROM pragma_table_info(?1) ORDER BY cid");
    info.BindText(1, table);
    for (size_t i = 0; i < columns.size(); ++i) {
      const ContractColumn& want = columns[i];
      SCOPED_TRACE(want.name);
      ASSERT_TRUE(info.Step());
      EXPECT_EQ(info.Text(0), want.name);
      EXPECT_EQ(info.Text(1), ExpectedDeclaredType(want.type));
      // Only an autonumber is declared as the SQL primary key; the contract's other primary keys
      // are separate indexes.
      EXPECT_EQ(info.Int(2) != 0, want.attribute == "autonumber");
      // What SQLite cannot hold (the sizes of non-text columns, fixed/variable) lives in the
      // schema table; it must say what the contract says.
      EXPECT_EQ(TypeName(def->columns[i].type), want.type);
      // The schema table must carry every size, even where SQLite keeps none.
      EXPECT_EQ(std::to_string(def->columns[i].size), want.size);
      EXPECT_EQ(AttributeName(def->columns[i].attributes), want.attribute);

      const char* declared = nullptr;
      const char* collation = nullptr;
      int notNull = 0, primaryKey = 0, autoIncrement = 0;
      ASSERT_EQ(sqlite3_table_column_metadata(db().get(), "main", table.c_str(), want.name.c_str(),
                                              &declared, &collation, &notNull, &primaryKey,
                                              &autoIncrement),
                SQLITE_OK);
      EXPECT_EQ(autoIncrement != 0, want.attribute == "autonumber");
      // No column names a collation that only this library registers.
      EXPECT_STREQ(collation, "BINARY");
    }
    // The table has no columns beyond the contract's.
    EXPECT_FALSE(info.Step());
  }
}

TEST_F(SchemaTest, IndexesHaveTheContractsNamesColumnsAndKinds) {
  const Contract contract = LoadContract();
  ASSERT_EQ(contract.indexes.size(), 32u);
  std::map<std::string, const ContractIndex*> wanted;
  // Indexes are looked up by name; a name given twice in the contract would keep only its last
  // line.
  for (const ContractIndex& idx : contract.indexes) wanted[idx.name] = &idx;

  size_t seen = 0;
  for (const std::string& table : contract.order) {
    Statement list(db(), "SELECT name, \"unique\" FROM pragma_index_list(?1)");
    list.BindText(1, table);
    while (list.Step()) {
      const std::string name = list.Text(0);
      SCOPED_TRACE(name);
      // Indexes the engine makes for itself would also be listed here, so any of them fails as
      // unexpected.
      ASSERT_TRUE(wanted.count(name)) << "unexpected index on " << table;
      const ContractIndex& want = *wanted[name];
      ++seen;
      EXPECT_EQ(want.table, table);
      EXPECT_EQ(list.Int(1) != 0, want.kind == "primary");
      // key = 1 drops the trailing rowid entry that every index holds, leaving only the declared
      // columns.
      Statement cols(db(), "SELECT name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno");
      cols.BindText(1, name);
      std::vector<std::string> got;
      while (cols.Step()) {
        got.push_back(cols.Text(0));
        EXPECT_EQ(cols.Int(1), 0) << "descending column";
      }
      EXPECT_EQ(got, want.columns);
      // A primary index's columns refuse Null; no other column does.
      for (const std::string& c : got) {
        int notNull = 0, rowId = 0;
        ASSERT_EQ(sqlite3_table_column_metadata(db().get(), "main", table.c_str(), c.c_str(), nullptr,
                                                nullptr, &notNull, &rowId, nullptr),
                  SQLITE_OK);
        // An autonumber is the row's identity, never Null.
        EXPECT_EQ(notNull != 0 || rowId != 0, want.kind == "primary") << c;
      }
    }
  }
  // With every name found in the map and the counts equal, each contract index was met exactly
  // once.
  EXPECT_EQ(seen, contract.indexes.size());
}

TEST_F(SchemaTest, EveryTextColumnRefusesEmptyAndOverlongTexts) {
  const Contract contract = LoadContract();
  for (const auto& [table, columns] : contract.tables) {
    // Columns a primary index keeps non-Null get a value; everything else stays Null.
    const TableDef* def = FindTable(table);
    std::vector<std::string> required;
    // A table whose first column carries no attribute keys on its primary index's columns, which
    // refuse Null; an autonumber table gets its key by itself.
    if (def->index != nullptr && def->index->primary && def->columns[0].attributes == 0) {
      for (const char* c : def->index->columns) required.push_back(c);
    }
    for (const ContractColumn& col : columns) {
      if (col.type != "Text" && col.type != "Memo") continue;
      SCOPED_TRACE(table + "." + col.name);
      std::string sql = "INSERT INTO \"" + table + "\" (\"" + col.name + "\"";
      std::string values = "?1";
      // The comma operator adds the column name to the statement and a date-shaped text to the
      // values together.
      for (const std::string& r : required) sql += ", \"" + r + "\"", values += ", '2001-01-01 00:00:00'";
      sql += ") VALUES (" + values + ")";
      // Sizes count characters, not UTF-8 bytes: an accented letter is one character.
      const size_t size = col.type == "Text" ? std::stoul(col.size) : 2000;
      std::string fits;
      // "ç" is two UTF-8 bytes: a size of 10 gives 20 bytes, which must still pass.
      for (size_t i = 0; i < size; ++i) fits += "ç";
      EXPECT_EQ(TryInsert(sql, {fits}), SQLITE_OK);
      EXPECT_EQ(TryInsert(sql, {""}), SQLITE_CONSTRAINT_CHECK);
      if (col.type == "Text") {
        EXPECT_EQ(TryInsert(sql, {fits + "a"}), SQLITE_CONSTRAINT_CHECK);
      }
    }
  }
}

TEST_F(SchemaTest, PrimaryKeysRefuseASecondDocumentWhilePlainIndexesAcceptIt) {
  struct Case {
    const char* table;
    const char* cooColumn;
    const char* timeColumn;
    bool refused;
  };
  const Case cases[] = {
      {"Documentos", "contCOO", "HoraInicio", true},
      {"CuponsFiscais", "contCOO", "HoraInicio", true},
      {"BilhetesPassagem", "contCOO", "HoraInicio", true},
      {"LeiturasX_ReducoesZ", "contCOO", "HoraInicio", true},
      {"LeiturasMemoriaFiscal", "contCOO", "HoraInicio", true},
      {"ItensPorCupom", "contCOOCupom", "HoraInicioCupom", false},
      {"PgtosPorDocumento", "contCOODoc", "HoraInicioDoc", false},
      {"Estornos", "contCOO", "HoraInicio", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    Statement insert(db(), std::string("INSERT INTO \"") + c.table + "\" (\"" + c.cooColumn +
                               "\", \"" + c.timeColumn + "\") VALUES (?1, ?2)");
    // The first row is kept; the same COO and start time then go in again.
    insert.BindInt(1, 123).BindText(2, "2004-01-02 10:11:12").Run();
    // Reset only readies the statement to run again; the values are bound anew so both rows match.
    insert.Reset();
    insert.BindInt(1, 123).BindText(2, "2004-01-02 10:11:12");
    if (c.refused) {
      try {
        insert.Run();
        ADD_FAILURE() << "second row accepted";
      } catch (const SqliteError& e) {
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_UNIQUE);
      }
    } else {
      EXPECT_NO_THROW(insert.Run());
    }
    // A primary key refuses Null; the same columns elsewhere accept it.
    EXPECT_EQ(TryInsert(std::string("INSERT INTO \"") + c.table + "\" (\"" + c.cooColumn + "\") VALUES (1)", {}),
              c.refused ? SQLITE_CONSTRAINT_NOTNULL : SQLITE_OK);
  }
}

TEST_F(SchemaTest, NewDatabaseHoldsExactlyTheInitialRows) {
  const std::map<std::string, std::vector<std::string>> expected = {
      {"Aliquotas", {"1|84|F1|255", "2|84|I1|255", "3|84|N1|255", "4|83|FS1|255", "5|83|IS1|255", "6|83|NS1|255"}},
      {"Cliches", {"1| "}},
      {"MeiosPgto", {"1|01|Dinheiro|0"}},
      {"MoedaCorrente", {"1| R"}},
      {"OperacoesNF", {"1|29|Sangria", "2|30|Suprimento"}},
      {"SeqLojaECF", {"1|1|1"}},
      {"TiposRelGerenciais", {"1|01|Relatório Geral"}},
  };
  // A table without an entry in the map must be empty.
  for (const TableDef& t : Schema()) {
    SCOPED_TRACE(t.name);
    Statement rows(db(), std::string("SELECT * FROM \"") + t.name + "\" ORDER BY rowid");
    std::vector<std::string> got;
    while (rows.Step()) {
      std::string row;
      for (int i = 0; i < rows.ColumnCount(); ++i) row += (i ? "|" : "") + rows.Text(i);
      got.push_back(row);
    }
    const auto it = expected.find(t.name);
    EXPECT_EQ(got, it == expected.end() ? std::vector<std::string>{} : it->second);
  }
  // The identities point at the initial rows' ids; codContribuinte has no initial row and stays 0.
  const LoggerIdentities& ids = doc_->identities();
  EXPECT_EQ(ids.codCliche, 1);
  EXPECT_EQ(ids.codECFLoja, 1);
  EXPECT_EQ(ids.codContribuinte, 0);
  EXPECT_EQ(ids.codDinheiro, 1);
  EXPECT_EQ(ids.codSangria, 1);
  EXPECT_EQ(ids.codSuprimento, 2);

  // Autonumbers go on from the initial rows, as 1, 2, ... would.
  Statement add(db(), "INSERT INTO \"Aliquotas\" (\"Tipo\", \"Aliquota\", \"Indice\") VALUES (84, ?1, 0)");
  add.BindText(1, "18,00%").Run();
  EXPECT_EQ(db().LastInsertRowId(), 7);
}

TEST_F(SchemaTest, HiddenTablesAreLeftOutOfTheListingButUsableByName) {
  const std::vector<std::string> visible = ListVisibleTables(db());
  // The 38 tables less the two hidden ones.
  EXPECT_EQ(visible.size(), 36u);
  for (const char* hidden : {"AppTableA", "AppTableB"}) {
    EXPECT_EQ(std::count(visible.begin(), visible.end(), hidden), 0) << hidden;
  }
  EXPECT_EQ(std::count(visible.begin(), visible.end(), "Documentos"), 1);
  Statement a(db(), "INSERT INTO \"AppTableA\" (\"id\", \"start\", \"end\", \"data\") VALUES (?1, ?2, ?3, ?4)");
  const uint8_t params[] = {1, 2, 3};
  // The time texts run from DateText(0), the epoch, up to DateText(kMfdTimeMax), which must come
  // back as the last second of 2099.
  a.BindInt(1, 0x1D).BindText(2, DateText(0)).BindText(3, DateText(kMfdTimeMax)).BindBlob(4, params).Run();
  Statement back(db(), "SELECT \"start\", \"end\", length(\"data\") FROM \"AppTableA\"");
  ASSERT_TRUE(back.Step());
  EXPECT_EQ(back.Text(0), "1970-01-01 00:00:00");
  EXPECT_EQ(back.Text(1), "2099-12-31 23:59:59");
  // The blob keeps all three bytes.
  EXPECT_EQ(back.Int(2), 3);
}

// The file declares no collation; the connection registers the general sort order for the
// statements that name it, and a statement that does not compares bytes.
TEST_F(SchemaTest, StatementsNamingTheGeneralCollationCompareCaseInsensitivelyWithAccents) {
  Statement add(db(), "INSERT INTO \"ItensCadastrados\" (\"Codigo\", \"Descricao\") VALUES (?1, ?2)");
  for (const char* d : {"AÇÚCAR", "acucar", "Banana", "ábaco", "abacate"}) {
    add.Reset();
    add.BindText(1, "1").BindText(2, d).Run();
  }
  struct Case {
    const char* probe;
    std::vector<std::string> matches;
  };
  const Case cases[] = {
      {"açúcar", {"AÇÚCAR"}},   // the accented capitals fold to their small letters
      {"ACUCAR", {"acucar"}},   // but accents still tell texts apart
      {"BANANA", {"Banana"}},
      {"ÁBACO", {"ábaco"}},
  };
  for (const Case& c : cases) {
    Statement q(db(), "SELECT \"Descricao\" FROM \"ItensCadastrados\" "
                      "WHERE \"Descricao\" = ?1 COLLATE GENERAL ORDER BY rowid");
    q.BindText(1, c.probe);
    std::vector<std::string> got;
    while (q.Step()) got.push_back(q.Text(0));
    EXPECT_EQ(got, c.matches) << c.probe;
  }
  // Accented letters sort beside their base letter, not after 'z'.
  Statement sorted(db(), "SELECT \"Descricao\" FROM \"ItensCadastrados\" "
                         "ORDER BY \"Descricao\" COLLATE GENERAL");
  std::vector<std::string> order;
  while (sorted.Step()) order.push_back(sorted.Text(0));
  // Base letters decide first, so "abacate" comes before "ábaco"; with equal base letters,
  // "acucar" sorts before "AÇÚCAR".
  EXPECT_EQ(order, (std::vector<std::string>{"abacate", "ábaco", "acucar", "AÇÚCAR", "Banana"}));
  Statement plain(db(), "SELECT count(*) FROM \"ItensCadastrados\" WHERE \"Descricao\" = 'BANANA'");
  ASSERT_TRUE(plain.Step());
  // Without the collation the comparison is byte for byte, and "BANANA" matches none of the rows.
  EXPECT_EQ(plain.Int(0), 0);
}

}  // namespace
}  // namespace tv::db
