// Publishing fiscal databases into the chain's PostgreSQL database: every row once, exactly as the
// file holds it, links between rows kept, whatever the order and the overlap of the files.
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "chain/publish.h"
#include "chain_support.h"
#include "database/sqlite_util.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

using tv::chain::ChainTable;
using tv::chain::Connection;
using tv::chain::PgError;
using tv::db::ColumnType;
using tvtest::MakeMdb;
using tvtest::MonthScript;
using tvtest::Printer;

bool Compared(const ChainTable& t, const tv::db::ColumnDef& c) {
  if (t.identity != nullptr && std::string_view(c.name) == t.identity) return false;
  for (const auto& r : t.references) {
    if (std::string_view(r.column) == c.name) return false;
  }
  return true;
}

std::string Real(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Every row of a table as text, in the file's order, leaving out the identity columns and the
// columns that point at them (the server numbers those rows itself).
std::vector<std::string> SqliteRows(const std::string& mdb, const ChainTable& t) {
  tv::db::Database db = tv::db::Database::Open(mdb, SQLITE_OPEN_READONLY);
  tv::db::Statement st(db, std::string("SELECT * FROM \"") + t.def->name + "\" ORDER BY rowid");
  std::vector<std::string> rows;
  while (st.Step()) {
    std::string row;
    for (size_t i = 0; i < t.def->columns.size(); ++i) {
      const auto& c = t.def->columns[i];
      if (!Compared(t, c)) continue;
      const int col = static_cast<int>(i);
      row += "|";
      if (st.IsNull(col)) {
        row += "NULL";
      } else if (c.type == ColumnType::LongBinary) {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(st.get(), col));
        std::string hex;
        char digits[3];
        for (int b = 0; b < sqlite3_column_bytes(st.get(), col); ++b) {
          std::snprintf(digits, sizeof digits, "%02x", bytes[b]);
          hex += digits;
        }
        row += std::to_string(std::hash<std::string>()(hex));
      } else if (c.type == ColumnType::Single) {
        row += Real(st.Double(col));
      } else {
        row += st.Text(col);
      }
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> PgRows(Connection& pg, const std::string& serial, const ChainTable& t) {
  std::string select = "SELECT 0";
  std::vector<ColumnType> types;
  for (const auto& c : t.def->columns) {
    if (!Compared(t, c)) continue;
    const std::string col = "t." + tv::chain::Ident(c.name);
    switch (c.type) {
      case ColumnType::Boolean: select += ", " + col + "::int"; break;
      case ColumnType::Currency: select += ", (" + col + " * 10000)::bigint"; break;
      case ColumnType::Date: select += ", to_char(" + col + ", 'YYYY-MM-DD HH24:MI:SS')"; break;
      case ColumnType::LongBinary: select += ", encode(" + col + ", 'hex')"; break;
      default: select += ", " + col;
    }
    types.push_back(c.type);
  }
  tv::chain::Result r = pg.Query(select + " FROM " + tv::chain::Qualified(t.def->name) +
                                     " t JOIN tapevault.ecfs e ON e.id = t.ecf WHERE e.num_serie = $1 "
                                     "ORDER BY t.ordem_origem",
                                 {serial});
  std::vector<std::string> rows;
  for (int i = 0; i < r.rows(); ++i) {
    std::string row;
    for (size_t c = 0; c < types.size(); ++c) {
      const int col = static_cast<int>(c) + 1;
      row += "|";
      if (r.IsNull(i, col)) {
        row += "NULL";
      } else if (types[c] == ColumnType::Single) {
        row += Real(std::strtod(r.Raw(i, col), nullptr));
      } else if (types[c] == ColumnType::LongBinary) {
        row += std::to_string(std::hash<std::string>()(r.Text(i, col)));
      } else {
        row += r.Text(i, col);
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// The server holds exactly the rows of `mdb` for its printer, table by table, in order. The
// source files (AppTableB) are kept once per distinct file: `sources` of them.
void ExpectSameRows(Connection& pg, const std::string& serial, const std::string& mdb, size_t sources = 1) {
  for (const ChainTable& t : tv::chain::ChainTables()) {
    if (sources != 1 && std::string_view(t.def->name) == "AppTableB") {
      EXPECT_EQ(PgRows(pg, serial, t).size(), sources);
      continue;
    }
    EXPECT_EQ(PgRows(pg, serial, t), SqliteRows(mdb, t)) << t.def->name;
  }
}

int64_t Count(Connection& pg, const std::string& sql) { return pg.Query(sql).Int(0, 0); }

class PublishTest : public testing::Test {
 protected:
  tvtest::TempDir dir_;
};

TEST_F(PublishTest, EveryRowArrivesOnceWhateverTheOrderAndOverlapOfTheDownloads) {
  const Printer p;
  const std::string early = MakeMdb(MonthScript(p, 10), dir_.File("day10"));
  const std::string later = MakeMdb(MonthScript(p, 20), dir_.File("day20"));
  const std::string full = MakeMdb(MonthScript(p, 31), dir_.File("day31"));

  const std::string url = tvtest::FreshDatabase();
  Connection pg = Connection::Open(url);
  const auto first = tv::chain::Publish(pg, early);
  EXPECT_EQ(first.present(), 0);
  std::set<std::string> filled;
  for (const auto& t : first.tables) filled.insert(t.table);
  for (const char* t : {"ItensPorCupom", "DebitoCredito", "RelatoriosGerenciais", "AliqPorReducao",
                        "LeiturasMemoriaFiscal", "ReducoesPorLeitMF", "ResumoMensalRedZ", "TotalizacaoAliquotas"}) {
    EXPECT_EQ(filled.count(t), 1u) << t << " has no rows to publish";
  }
  ExpectSameRows(pg, p.serial, early);

  // The same file again: everything is there already.
  const auto again = tv::chain::Publish(pg, early);
  EXPECT_EQ(again.added(), 0);
  EXPECT_EQ(again.present(), first.added());

  // The later downloads repeat the first days and add the rest.
  const auto second = tv::chain::Publish(pg, later);
  EXPECT_GT(second.added(), 0);
  EXPECT_GT(second.present(), first.added() / 2);
  tv::chain::Publish(pg, full);
  ExpectSameRows(pg, p.serial, full, 3);

  // An old file published last adds nothing; the full month alone gives the same rows.
  EXPECT_EQ(tv::chain::Publish(pg, later).added(), 0);
  ExpectSameRows(pg, p.serial, full, 3);
  Connection other = Connection::Open(tvtest::FreshDatabase());
  const auto alone = tv::chain::Publish(other, full);
  ExpectSameRows(other, p.serial, full);
  // The same rows, but for the two earlier source files.
  EXPECT_EQ(alone.added() + 2, Count(pg, "SELECT sum(linhas_novas) FROM tapevault.publicacoes"));
}

TEST_F(PublishTest, ReplaysOfOverlappingDateRangesAddUpToTheWholeFile) {
  // A back office replays only the last days of each download: the ranges overlap.
  const Printer p;
  const std::string full = MakeMdb(MonthScript(p, 12), dir_.File("full"));
  Connection pg = Connection::Open(tvtest::FreshDatabase());
  for (const auto& [from, to] : {std::pair{"01122004", "05122004"}, {"04122004", "09122004"}, {"08122004", "13122004"}}) {
    const std::string mdb = dir_.File(std::string("range") + from + ".mdb");
    tvtest::ScriptedMessages quiet;
    ASSERT_EQ(GeraMdbPorData(dir_.File("full.mfd").c_str(), mdb.c_str(), from, to), 0);
    tv::chain::Publish(pg, mdb);
  }
  ExpectSameRows(pg, p.serial, full);  // one source file: the ranges' .mfd is the same
  EXPECT_EQ(tv::chain::Publish(pg, full).added(), 0);
}

TEST_F(PublishTest, RowsPointAtTheirOwnPrintersProgrammingAfterRemapping) {
  // Two printers whose files number their rates, products and payment methods alike.
  Printer a, b;
  b.serial = "QV0000000002";
  const std::string url = tvtest::FreshDatabase();
  Connection pg = Connection::Open(url);
  const std::string mdbA = MakeMdb(MonthScript(a, 3), dir_.File("a"));
  const std::string mdbB = MakeMdb(MonthScript(b, 4, 4), dir_.File("b"));
  tv::chain::Publish(pg, mdbA);
  tv::chain::Publish(pg, mdbB);

  // The same joins give the same answers in the file and on the server.
  const char* const kJoin =
      "SELECT i.\"contCOOCupom\", i.\"Ordem\", c.\"Codigo\", a.\"Aliquota\", p.\"Descricao\", d.\"Sequencial\" "
      "FROM %s i JOIN %s c ON %s c.\"IDCodigoItem\" = i.\"CodigoItem\" "
      "JOIN %s a ON %s a.\"IDCodAliquota\" = i.\"SituacaoTributaria\" "
      "JOIN %s doc ON %s doc.\"contCOO\" = i.\"contCOOCupom\" AND doc.\"HoraInicio\" = i.\"HoraInicioCupom\" "
      "JOIN %s d ON %s d.\"IDCodECFLoja\" = doc.\"CodECFLoja\" "
      "JOIN %s g ON %s g.\"contCOODoc\" = doc.\"contCOO\" AND g.\"HoraInicioDoc\" = doc.\"HoraInicio\" "
      "JOIN %s p ON %s p.\"IDRegMeioPgto\" = g.\"IDTipo\" %s "
      "ORDER BY 1, 2, 5";
  for (const auto& [serial, mdb] : {std::pair{a.serial, mdbA}, std::pair{b.serial, mdbB}}) {
    char sql[2048];
    std::snprintf(sql, sizeof sql, kJoin, "ItensPorCupom", "ItensCadastrados", "", "Aliquotas", "", "Documentos", "",
                  "SeqLojaECF", "", "PgtosPorDocumento", "", "MeiosPgto", "", "");
    tv::db::Database db = tv::db::Database::Open(mdb, SQLITE_OPEN_READONLY);
    tv::db::Statement st(db, sql);
    std::vector<std::string> expected;
    while (st.Step()) {
      std::string row;
      for (int c = 0; c < 6; ++c) row += (st.IsNull(c) ? "NULL" : st.Text(c)) + "|";
      expected.push_back(row);
    }
    const std::string e = "i.ecf = c.ecf AND", f = "i.ecf = a.ecf AND", g = "i.ecf = doc.ecf AND",
                      h = "doc.ecf = d.ecf AND", k = "doc.ecf = g.ecf AND", m = "g.ecf = p.ecf AND";
    const std::string where = "WHERE i.ecf = (SELECT id FROM tapevault.ecfs WHERE num_serie = $1)";
    std::snprintf(sql, sizeof sql, kJoin, "tapevault.\"ItensPorCupom\"", "tapevault.\"ItensCadastrados\"", e.c_str(),
                  "tapevault.\"Aliquotas\"", f.c_str(), "tapevault.\"Documentos\"", g.c_str(),
                  "tapevault.\"SeqLojaECF\"", h.c_str(), "tapevault.\"PgtosPorDocumento\"", k.c_str(),
                  "tapevault.\"MeiosPgto\"", m.c_str(), where.c_str());
    tv::chain::Result r = pg.Query(sql, {serial});
    std::vector<std::string> got;
    for (int i = 0; i < r.rows(); ++i) {
      std::string row;
      for (int c = 0; c < 6; ++c) row += (r.IsNull(i, c) ? "NULL" : r.Text(i, c)) + "|";
      got.push_back(row);
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(got, expected) << serial;
  }
  // No reference of any table points nowhere.
  for (const ChainTable& t : tv::chain::ChainTables()) {
    for (const auto& ref : t.references) {
      const ChainTable* target = tv::chain::FindChainTable(ref.table);
      std::string sql = "SELECT count(*) FROM " + tv::chain::Qualified(t.def->name) + " s LEFT JOIN " +
                        tv::chain::Qualified(ref.table) + " r ON r.ecf = s.ecf AND r." +
                        tv::chain::Ident(target->identity) + " = s." + tv::chain::Ident(ref.column) +
                        " WHERE s." + tv::chain::Ident(ref.column) + " <> 0 AND r.ecf IS NULL";
      if (ref.tipoTotal != 0) sql += std::string(" AND s.\"TipoTotal\" = '") + ref.tipoTotal + "'";
      EXPECT_EQ(Count(pg, sql), 0) << t.def->name << "." << ref.column;
    }
  }
}

TEST_F(PublishTest, AFailureHalfWayLeavesNothingBehind) {
  const Printer p;
  const std::string mdb = MakeMdb(MonthScript(p, 2), dir_.File("bad"));
  {
    // A text where the last tables want a date: the copy of AppTableA fails after every
    // document table went in.
    tv::db::Database db = tv::db::Database::Open(mdb, SQLITE_OPEN_READWRITE);
    db.Exec("UPDATE AppTableA SET \"end\" = 'não é data' WHERE rowid = (SELECT max(rowid) FROM AppTableA)");
  }
  Connection pg = Connection::Open(tvtest::FreshDatabase());
  try {
    tv::chain::Publish(pg, mdb);
    FAIL() << "published";
  } catch (const PgError& e) {
    EXPECT_NE(std::string(e.what()).find("timestamp"), std::string::npos) << e.what();
  }
  for (const ChainTable& t : tv::chain::ChainTables()) {
    EXPECT_EQ(Count(pg, "SELECT count(*) FROM " + tv::chain::Qualified(t.def->name)), 0) << t.def->name;
  }
  EXPECT_EQ(Count(pg, "SELECT count(*) FROM tapevault.ecfs"), 0);
  EXPECT_EQ(Count(pg, "SELECT count(*) FROM tapevault.publicacoes"), 0);
  // The connection is usable again, and a sound file goes in.
  EXPECT_GT(tv::chain::Publish(pg, MakeMdb(MonthScript(p, 2), dir_.File("good"))).added(), 0);
}

TEST_F(PublishTest, APublisherKilledAtAnyMomentLeavesAllOrNothing) {
  const Printer p;
  const std::string mdb = MakeMdb(MonthScript(p, 31, 12), dir_.File("month"));
  const std::string url = tvtest::FreshDatabase();
  Connection pg = Connection::Open(url);
  auto rows = [&] {
    int64_t n = 0;
    for (const ChainTable& t : tv::chain::ChainTables()) {
      n += Count(pg, "SELECT count(*) FROM " + tv::chain::Qualified(t.def->name));
    }
    return n;
  };
  // Killed after a growing while: the publication is there whole, or not at all.
  int64_t whole = -1;
  for (const char* after : {"0.05", "0.2", "0.4", "0.8"}) {
    tvtest::RunCommand(std::string("timeout -s KILL ") + after + " " + TEST_BINARY_DIR + "/bin/tapevault publish '" +
                       mdb + "' '" + url + "' --quiet");
    const int64_t n = rows();
    if (n != 0) {
      if (whole < 0) whole = tv::chain::Publish(pg, mdb).present();
      EXPECT_EQ(n, whole) << "killed after " << after << " s";
    }
  }
  const auto last = tv::chain::Publish(pg, mdb);
  EXPECT_EQ(rows(), last.added() + last.present());
}

TEST_F(PublishTest, ProblemsAreToldInPlainWords) {
  const std::string mdb = MakeMdb(MonthScript(Printer{}, 1), dir_.File("one"));
  const std::string bare = tvtest::FreshDatabase(true);
  const std::string newer = tvtest::FreshDatabase();
  {
    Connection pg = Connection::Open(newer);
    pg.Exec("INSERT INTO tapevault.versao_esquema (versao) VALUES (99)");
  }
  {
    tv::db::Database db = tv::db::Database::Open(dir_.File("other.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.Exec("CREATE TABLE x (y)");
  }
  const std::string url = tvtest::FreshDatabase();
  const struct {
    std::string url, file, message;
  } cases[] = {
      {"http://example.com/db", mdb, "not a PostgreSQL URL: http://example.com/db"},
      {"postgresql://tapevault@/x?host=" + dir_.path().string(), mdb, "cannot connect to postgresql://"},
      {"postgresql://u:secret@/x?host=" + dir_.path().string(), mdb, "postgresql://u:***@/x"},
      {bare, mdb, "the database holds no tapevault schema: run 'tapevault publish --init URL' first"},
      {newer, mdb, "schema version 99, newer than this program's 1"},
      {url, dir_.File("missing.mdb"), "cannot read " + dir_.File("missing.mdb")},
      {url, dir_.File("other.db"), "is no fiscal database (it has no table"},
  };
  for (const auto& c : cases) {
    const tvtest::CommandOutput out = tvtest::RunTapevault("publish '" + c.file + "' '" + c.url + "'");
    EXPECT_EQ(out.exitCode, 1) << c.url;
    EXPECT_NE(out.text.find(c.message), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("secret"), std::string::npos) << out.text;
  }
  EXPECT_EQ(tvtest::RunTapevault("publish '" + mdb + "'").exitCode, 2);

  // --init brings a bare database up, then finds it up to date.
  EXPECT_EQ(tvtest::RunTapevault("publish --init '" + bare + "'").text, "schema version 1 created\n");
  EXPECT_EQ(tvtest::RunTapevault("publish --init '" + bare + "'").text, "schema version 1: up to date\n");
  const tvtest::CommandOutput ok = tvtest::RunTapevault("publish '" + mdb + "' '" + bare + "' --store 'Loja 7'");
  EXPECT_EQ(ok.exitCode, 0) << ok.text;
  EXPECT_NE(ok.text.find("printer QV0000000001, publication 1"), std::string::npos) << ok.text;
  Connection pg = Connection::Open(bare);
  EXPECT_EQ(pg.Query("SELECT loja FROM tapevault.ecfs").Text(0, 0), "Loja 7");
}

TEST_F(PublishTest, PublishersOfManyPrintersAtOnceNeitherDeadlockNorDouble) {
  // Three printers, each with an early and a full download, all published at once, twice over.
  std::vector<Printer> printers(3);
  std::vector<std::string> files, fulls;
  for (size_t i = 0; i < printers.size(); ++i) {
    printers[i].serial = "QV00000000" + std::to_string(10 + i);
    files.push_back(MakeMdb(MonthScript(printers[i], 3), dir_.File("early" + std::to_string(i))));
    fulls.push_back(MakeMdb(MonthScript(printers[i], 6), dir_.File("full" + std::to_string(i))));
    files.push_back(fulls.back());
  }
  const std::string url = tvtest::FreshDatabase();
  std::vector<std::string> errors(files.size() * 2);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < errors.size(); ++i) {
    threads.emplace_back([&, i] {
      try {
        Connection pg = Connection::Open(url);
        tv::chain::Publish(pg, files[i % files.size()]);
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  Connection pg = Connection::Open(url);
  for (size_t i = 0; i < printers.size(); ++i) ExpectSameRows(pg, printers[i].serial, fulls[i], 2);
}

}  // namespace
