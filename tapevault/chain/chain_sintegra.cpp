#include "chain/chain_sintegra.h"

#include <sqlite3.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "chain/chain_schema.h"
#include "database/collation.h"
#include "database/db_schema.h"
#include "database/sqlite_util.h"
#include "sintegra/sintegra_r60.h"

namespace tv::chain {
namespace {

namespace fs = std::filesystem;
using db::ColumnType;

// The characters that register 10 removes from the CNPJ and the IE.
bool IsCleanedOut(char ch) { return ch == '.' || ch == '/' || ch == ' ' || ch == '-' || ch == ','; }

std::string Cleaned(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    if (!IsCleanedOut(ch)) out += ch;
  }
  return out;
}

std::string MonthStart(int year, int month) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-01 00:00:00", year, month);
  return text;
}

std::string NextMonthStart(int year, int month) {
  return month == 12 ? MonthStart(year + 1, 1) : MonthStart(year, month + 1);
}

// The SQL of a column read back in the form the SQLite schema holds it.
std::string ReadBack(const db::ColumnDef& c) {
  const std::string col = "t." + Ident(c.name);
  switch (c.type) {
    case ColumnType::Boolean: return col + "::int";
    case ColumnType::Currency: return "(" + col + " * 10000)::bigint";
    case ColumnType::Date: return "to_char(" + col + ", 'YYYY-MM-DD HH24:MI:SS')";
    case ColumnType::LongBinary: return "encode(" + col + ", 'hex')";
    default: return col;
  }
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return ch - 'A' + 10;
}

// Copies the printer's rows of one table that satisfy `where` (on alias t; $1 the printer, $2 and
// $3 the month's bounds) into the SQLite table, in the order the jobs wrote them.
void CopyRows(Connection& pg, db::Database& out, const char* table, const std::string& where,
              const std::vector<Param>& params) {
  const db::TableDef* def = db::FindTable(table);
  std::string select = "SELECT ";
  std::string insert = std::string("INSERT INTO \"") + table + "\" (";
  std::string marks;
  for (size_t i = 0; i < def->columns.size(); ++i) {
    const db::ColumnDef& c = def->columns[i];
    if (i != 0) select += ", ", insert += ", ", marks += ", ";
    select += ReadBack(c);
    insert += "\"" + std::string(c.name) + "\"";
    marks += "?" + std::to_string(i + 1);
  }
  Result rows = pg.Query(select + " FROM " + Qualified(table) + " t WHERE t.ecf = $1 AND (" + where +
                             ") ORDER BY t.ordem_origem",
                         params);
  db::Statement st(out, insert + ") VALUES (" + marks + ")");
  for (int r = 0; r < rows.rows(); ++r) {
    st.Reset();
    for (size_t i = 0; i < def->columns.size(); ++i) {
      const int col = static_cast<int>(i);
      const int p = col + 1;
      if (rows.IsNull(r, col)) {
        st.BindNull(p);
        continue;
      }
      switch (def->columns[i].type) {
        case ColumnType::Date:
        case ColumnType::Text:
        case ColumnType::Memo:
          st.BindText(p, std::string_view(rows.Raw(r, col), static_cast<size_t>(rows.Length(r, col))));
          break;
        case ColumnType::Single:
          st.BindDouble(p, std::strtod(rows.Raw(r, col), nullptr));
          break;
        case ColumnType::LongBinary: {
          const char* hex = rows.Raw(r, col);
          std::vector<uint8_t> bytes(static_cast<size_t>(rows.Length(r, col)) / 2);
          for (size_t b = 0; b < bytes.size(); ++b) {
            bytes[b] = static_cast<uint8_t>(HexDigit(hex[2 * b]) << 4 | HexDigit(hex[2 * b + 1]));
          }
          st.BindBlob(p, bytes);
          break;
        }
        default:
          st.BindInt(p, rows.Int(r, col));
      }
    }
    st.Run();
  }
}

// The registers' type of a line: "10", "11", "60", "75", "90".
std::string TypeOf(const std::string& line) { return line.substr(0, 2); }

std::vector<std::string> LinesOf(const std::string& file) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find("\r\n", at);
    if (end == std::string::npos) end = file.size();
    lines.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A 75 line's product code (positions 19 to 32) without its trailing blanks.
std::string CodeOf(const std::string& line) {
  std::string code = line.size() >= 32 ? line.substr(18, 14) : std::string();
  while (!code.empty() && code.back() == ' ') code.pop_back();
  return code;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tvchain-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

}  // namespace

bool ParseEstablishment(const std::string& text, Establishment* out) {
  std::string s;
  for (const char ch : text) {
    if (ch != '.' && ch != '-' && ch != ' ' && ch != ',') s += ch;
  }
  // A CNPJ written with its slash: 8 digits, '/', 6 digits.
  if (s.size() > 15 && s[8] == '/' && s.find('/', 9) != std::string::npos) s.erase(8, 1);
  const size_t slash = s.find('/');
  if (slash == std::string::npos) return false;
  Establishment e{s.substr(0, slash), Cleaned(s.substr(slash + 1))};
  if (e.cnpj.size() != 14 || e.ie.empty()) return false;
  for (const char ch : e.cnpj) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  *out = e;
  return true;
}

std::vector<ChainEcf> EcfsOfEstablishment(Connection& pg, const Establishment& e, int year, int month) {
  // The establishment's taxpayer rows first (a small table), then the month's documents of those
  // printers only: one partition per printer, through the key.
  auto clean = [](const char* col) { return "regexp_replace(coalesce(c." + std::string(col) + ", ''), '[./ ,-]', '', 'g')"; };
  Result r = pg.Query(
      "SELECT e.id, e.num_serie FROM " + std::string(kPgSchema) + ".ecfs e WHERE EXISTS (SELECT 1 FROM " +
          Qualified("Contribuintes") + " c JOIN " + Qualified("Documentos") +
          " d ON d.ecf = c.ecf AND d.\"CodContribuinte\" = c.\"IDCodContribuinte\" "
          "WHERE c.ecf = e.id AND " + clean("\"CNPJ\"") + " = $1 AND " + clean("\"InscEstadual\"") +
          " = $2 AND d.\"HoraInicio\" >= $3 AND d.\"HoraInicio\" < $4) ORDER BY e.num_serie, e.id",
      {e.cnpj, e.ie, MonthStart(year, month), NextMonthStart(year, month)});
  std::vector<ChainEcf> ecfs;
  for (int i = 0; i < r.rows(); ++i) ecfs.push_back({static_cast<int>(r.Int(i, 0)), r.Text(i, 1)});
  return ecfs;
}

void ExtractMonth(Connection& pg, int ecf, int year, int month, const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  db::Database out = db::Database::Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  db::Transaction tx(out);
  for (const db::TableDef& t : db::Schema()) {
    out.Exec(db::CreateTableSql(t).c_str());
    const std::string index = db::CreateIndexSql(t);
    if (!index.empty()) out.Exec(index.c_str());
  }
  const std::vector<Param> p = {std::to_string(ecf), MonthStart(year, month), NextMonthStart(year, month)};
  auto during = [](const char* col) {
    return std::string("t.\"") + col + "\" >= $2::timestamp AND t.\"" + col + "\" < $3::timestamp";
  };
  // The month's reductions may be made in the next month: they are found by their reference date,
  // and their documents and per-rate rows come with them.
  const std::string reductions = "SELECT z.\"contCOO\", z.\"HoraInicio\" FROM " + Qualified("LeiturasX_ReducoesZ") +
                                 " z WHERE z.ecf = $1 AND z.\"DataReferencia\" >= $2::timestamp AND "
                                 "z.\"DataReferencia\" < $3::timestamp";
  for (const char* t : {"Aliquotas", "ItensCadastrados", "SeqLojaECF", "Contribuintes"}) {
    CopyRows(pg, out, t, "true", {p[0]});
  }
  CopyRows(pg, out, "Documentos",
           during("HoraInicio") + " OR (t.\"contCOO\", t.\"HoraInicio\") IN (" + reductions + ")", p);
  CopyRows(pg, out, "CuponsFiscais", during("HoraInicio"), p);
  CopyRows(pg, out, "BilhetesPassagem", during("HoraInicio"), p);
  CopyRows(pg, out, "ItensPorCupom", during("HoraInicioCupom"), p);
  CopyRows(pg, out, "LeiturasX_ReducoesZ", during("DataReferencia"), p);
  CopyRows(pg, out, "AliqPorReducao", "(t.\"contCOOReducao\", t.\"HoraInicioReducao\") IN (" + reductions + ")", p);
  tx.Commit();
  out.Close();
}

std::string AssembleEstablishment(const std::vector<std::string>& files) {
  if (files.size() == 1) return files[0];
  std::vector<std::vector<std::string>> lines;
  for (const std::string& f : files) lines.push_back(LinesOf(f));
  std::vector<std::string> out;
  for (const std::string& l : lines.empty() ? std::vector<std::string>() : lines[0]) {
    if (TypeOf(l) == "10" || TypeOf(l) == "11") out.push_back(l);
  }
  size_t count60 = 0;
  for (const auto& file : lines) {
    for (const std::string& l : file) {
      if (TypeOf(l) == "60") out.push_back(l), ++count60;
    }
  }
  // 75: each file's lines are in product order; merged in that order, one line per product, the
  // first printer's where several sold it.
  std::vector<std::vector<std::string>> products(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const std::string& l : lines[i]) {
      if (TypeOf(l) == "75") products[i].push_back(l);
    }
  }
  std::vector<size_t> next(lines.size(), 0);
  size_t count75 = 0;
  std::string last;
  bool any = false;
  for (;;) {
    int best = -1;
    for (size_t i = 0; i < products.size(); ++i) {
      if (next[i] == products[i].size()) continue;
      if (best < 0 || db::CompareGeneral(CodeOf(products[i][next[i]]),
                                         CodeOf(products[static_cast<size_t>(best)][next[static_cast<size_t>(best)]])) < 0) {
        best = static_cast<int>(i);
      }
    }
    if (best < 0) break;
    const std::string& line = products[static_cast<size_t>(best)][next[static_cast<size_t>(best)]++];
    const std::string code = CodeOf(line);
    if (any && db::CompareGeneral(code, last) == 0) continue;
    out.push_back(line), ++count75, last = code, any = true;
  }
  // 90: the first file's lines, with the counts of the whole file.
  std::vector<std::string> totals;
  for (const std::string& l : lines.empty() ? std::vector<std::string>() : lines[0]) {
    if (TypeOf(l) == "90") totals.push_back(l);
  }
  if (totals.size() == 3) {
    const size_t counts[] = {count60, count75, count60 + count75 + 5};
    for (size_t i = 0; i < 3; ++i) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%08zu", counts[i]);
      if (totals[i].size() >= 40) totals[i].replace(32, 8, digits);
    }
  }
  for (const std::string& l : totals) out.push_back(l);
  std::string file;
  for (const std::string& l : out) file += l + "\r\n";
  return file;
}

ChainSintegraResult SintegraFromChain(const std::string& url, const Establishment& e, SintegraSettings settings) {
  ChainSintegraResult result;
  const std::string outFile = settings.outFile;
  try {
    Connection pg = Connection::Open(url);
    RequireCurrentSchema(pg);
    result.ecfs = EcfsOfEstablishment(pg, e, settings.year, settings.month);
    if (result.ecfs.empty()) {
      result.error = "no printer of establishment " + e.cnpj + "/" + e.ie + " has documents in that month";
      return result;
    }
    TempDir dir;
    std::vector<std::string> files;
    for (const ChainEcf& ecf : result.ecfs) {
      const std::string base = dir.File("ecf" + std::to_string(ecf.id));
      ExtractMonth(pg, ecf.id, settings.year, settings.month, base + ".mdb");
      settings.mdbFile = base + ".mdb";
      settings.outFile = base + ".txt";
      CSintegraR60 report(settings);
      if (report.Gera() != 1) return result;  // the report told the user why
      files.push_back(ReadFile(settings.outFile));
    }
    const std::string file = AssembleEstablishment(files);
    // Written beside OUT under a name of its own, and renamed once complete.
    std::string partial = outFile + ".tmp-XXXXXX";
    const int fd = ::mkstemp(partial.data());
    if (fd < 0) {
      result.error = "cannot write " + outFile + ": " + std::strerror(errno);
      return result;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);  // as a file created by the user, not mkstemp's 0600
    const bool complete = ::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()) &&
                          ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    std::error_code ec;
    if (!complete) {
      fs::remove(partial, ec);
      result.error = "cannot write " + outFile + ": " + std::strerror(writeError);
      return result;
    }
    fs::rename(partial, outFile, ec);
    if (ec) {
      fs::remove(partial, ec);
      result.error = "cannot write " + outFile + ": " + ec.message();
      return result;
    }
    result.written = true;
  } catch (const PgError& ex) {
    result.error = ex.what();
  } catch (const db::SqliteError& ex) {
    result.error = "temporary database: " + ex.description();
  } catch (const std::exception& ex) {
    result.error = ex.what();
  }
  return result;
}

}  // namespace tv::chain
