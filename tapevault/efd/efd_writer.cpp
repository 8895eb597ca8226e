#include "efd/efd_writer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "database/sqlite_util.h"
#include "efd/efd_format.h"
#include "sintegra/sintegra_run.h"

namespace tv::efd {

namespace {

using db::Database;
using db::Statement;

constexpr int64_t kTipoIcms = 84;  // 'T'
constexpr int64_t kTipoIss = 83;   // 'S'

const char* const kCompanyKeys[] = {"nome", "cnpj",     "cpf",      "ie",      "im",     "uf",
                                    "cod_mun", "suframa", "ind_ativ", "cod_fin", "cod_ver"};

// The layout version of the month (COD_VER): the first of each year, with the mid-2012 change.
std::string LayoutVersion(int year, int month) {
  if (year <= 2009) return "002";
  if (year == 2010) return "003";
  if (year == 2011) return "004";
  if (year == 2012) return month >= 7 ? "006" : "005";
  const int v = std::min(year - 2006, 17);  // 2013 → 007 ... 2023 and later → 017
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", v);
  return buf;
}

int LastDay(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string Ddmmaaaa(int year, int month, int day) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%04d", day, month, year);
  return buf;
}

// Whole cents of a raw currency value, half away from zero (as Amount2 writes it).
int64_t Cents(int64_t raw) {
  return raw >= 0 ? raw / 100 + (raw % 100 >= 50 ? 1 : 0) : -((-raw) / 100 + ((-raw) % 100 >= 50 ? 1 : 0));
}

// rate (hundredths of a percent) × base (cents), in cents, half up.
int64_t TaxCents(int64_t rate, int64_t baseCents) {
  const __int128 p = static_cast<__int128>(rate) * baseCents;
  return static_cast<int64_t>((p + 5000) / 10000);
}

bool UntaxedCst(const std::string& cst) {
  const std::string t = cst.size() >= 2 ? cst.substr(cst.size() - 2) : cst;
  return t == "30" || t == "40" || t == "41" || t == "50" || t == "60";
}

// A partial totalizer of a Z: its code, number, value and, for the fiscal ones, its tax class.
struct Totalizer {
  std::string code;  // COD_TOT_PAR
  int number = 0;    // NR_TOT (0: none)
  int64_t value = 0; // raw currency
  bool fiscal = false;     // T, S, F1, I1, N1, FS1, IS1, NS1: has a C490
  bool itemized = false;   // T, F1, I1, N1: has C425s in profile B
  bool icmsRate = false;   // a T rate
  int64_t rate = 0;        // hundredths of a percent, T rates
  TaxClass tax;
};

struct Reduction {
  int64_t coo = 0;
  std::string start;        // HoraInicio
  std::string movementDate; // ddmmaaaa
  int cro = 0, crz = 0;
  int64_t gt = 0, vb = 0;
  std::vector<Totalizer> totalizers;
  std::optional<std::pair<int64_t, std::string>> previous;  // the Z before it in the database
};

// One item as the records see it.
struct Item {
  std::string code, unit;
  double quantity = 0;
  int64_t value = 0;  // apportioned net value, raw currency
  std::string totalizer;
  const Totalizer* tot = nullptr;
};

struct CouponRecord {
  int64_t coo = 0;
  std::string date;  // ddmmaaaa
  bool cancelled = false;
  int64_t total = 0;
  std::string buyerId, buyerName;
  std::vector<Item> items;
};

// The items of a Z and how they add up.
struct ZItems {
  std::vector<CouponRecord> coupons;
  std::string problem;  // empty when every item is classified and the sums match
};

std::string TextOr(const Statement& st, int column) { return st.IsNull(column) ? std::string() : st.Text(column); }

// The rate digits of a rate text ("18,00%" → "1800").
std::string RateDigits(const std::string& text) { return DigitsOf(text); }

bool IsFixedCell(const std::string& text) {
  return text == "F1" || text == "I1" || text == "N1" || text == "FS1" || text == "IS1" || text == "NS1";
}

std::string TotalizerCode(char kind, int position, const std::string& digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%c%s", position, kind, digits.c_str());
  return buf;
}

bool ValidCpf(const std::string& d) {
  if (d.size() != 11 || d.find_first_not_of(d[0]) == std::string::npos) return false;
  for (int k = 9; k <= 10; ++k) {
    int sum = 0;
    for (int i = 0; i < k; ++i) sum += (d[i] - '0') * (k + 1 - i);
    const int dv = (sum * 10) % 11 % 10;
    if (dv != d[k] - '0') return false;
  }
  return true;
}

bool ValidCnpj(const std::string& d) {
  if (d.size() != 14 || d.find_first_not_of(d[0]) == std::string::npos) return false;
  static const int w1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static const int w2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  int s = 0;
  for (int i = 0; i < 12; ++i) s += (d[i] - '0') * w1[i];
  int dv = s % 11 < 2 ? 0 : 11 - s % 11;
  if (dv != d[12] - '0') return false;
  s = 0;
  for (int i = 0; i < 13; ++i) s += (d[i] - '0') * w2[i];
  dv = s % 11 < 2 ? 0 : 11 - s % 11;
  return dv == d[13] - '0';
}

class DatabaseReader {
 public:
  DatabaseReader(const std::string& path, const EfdRequest& request, EfdResult& result)
      : path_(path), request_(request), result_(result) {
    db_ = Database::Open(path, SQLITE_OPEN_READONLY);
    if (request.profile != 'C') ItemWorkTable();
  }

  // C400 and its children, appended to `records`.
  void Write(std::vector<Record>& records, std::set<std::string>& printers) {
    std::string model, serial;
    {
      Statement st(db_, "SELECT IDNumSerie, Modelo FROM IdentidadeECF ORDER BY rowid DESC LIMIT 1");
      if (st.Step()) serial = TextOr(st, 0), model = TextOr(st, 1);
    }
    std::vector<Reduction> zs = Reductions();
    if (zs.empty()) return;
    int64_t ecfCx = 1;
    {
      Statement st(db_,
                   "SELECT d.NumSerieECF, s.Sequencial FROM Documentos d "
                   "LEFT JOIN SeqLojaECF s ON s.IDCodECFLoja = d.CodECFLoja "
                   "WHERE d.contCOO = ?1 AND d.HoraInicio = ?2");
      st.BindInt(1, zs.back().coo).BindText(2, zs.back().start);
      if (st.Step()) {
        if (serial.empty()) serial = TextOr(st, 0);
        if (!st.IsNull(1)) ecfCx = st.Int(1);
      }
    }
    std::string fab;
    for (char c : serial) {
      if (c != ' ') fab += c;
    }
    fab = TextField(fab, 21);
    if (model.empty()) model = "ECF";
    model = TextField(model, 20);
    if (!printers.insert("2D|" + model + "|" + fab).second) {
      result_.errors.push_back(path_ + ": the printer " + fab + " is already in another database");
      return;
    }
    for (const Record& r : records) {
      if (r[0] == "C400" && r[4] == std::to_string(ecfCx)) {
        result_.notices.push_back(path_ + ": the printer " + fab + " has the cash-register number " +
                                  r[4] + " of the printer " + r[3] + ", which the guide allows only "
                                  "when one replaced the other");
      }
    }
    records.push_back({"C400", "2D", model, fab, std::to_string(ecfCx)});
    for (const Reduction& z : zs) WriteReduction(z, records);
  }

 private:
  // The items' values are those of the Sintegra item registers: its work table, filled and
  // apportioned by its own code in a copy of the database held in memory (the database itself is
  // only read), for the month and the next one (a Z of the month's last day totals the sales of
  // the first hours of the next).
  void ItemWorkTable() {
    Database copy = Database::Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", db_.get(), "main");
    if (backup == nullptr) db::ThrowSqlite(copy.get(), sqlite3_errcode(copy.get()));
    sqlite3_backup_step(backup, -1);
    const int rc = sqlite3_backup_finish(backup);
    if (rc != SQLITE_OK) db::ThrowSqlite(copy.get(), rc);
    db_ = std::move(copy);
    sintegra::CriaRegistrosTipoI(db_);
    for (int step = 0; step < 2; ++step) {
      sintegra::Period period;
      period.year = request_.year + (request_.month + step > 12 ? 1 : 0);
      period.month = (request_.month + step - 1) % 12 + 1;
      period.lastDay = LastDay(period.year, period.month);
      if (step == 1) {
        // The fill indexes its rows once; a second fill appends to them.
        db_.Exec("DROP INDEX IF EXISTS SintegraItensCupom; DROP INDEX IF EXISTS SintegraItensGrupo");
      }
      sintegra::PreencheRegistrosTipoI(db_, period);
    }
    sintegra::RateiaDescontos(db_);
  }

  std::vector<Reduction> Reductions() {
    // Every Z of the database in its own order, so that the coupons between two Zs are known.
    Statement st(db_,
                 "SELECT z.contCOO, z.HoraInicio, z.DataReferencia, z.contCRO, z.contCRZ, z.totalGT, "
                 "z.totalVB, z.totalSubstTributariaICMS, z.totalIsencaoICMS, z.totalNaoIncidenciaICMS, "
                 "z.totalSubstTributariaISSQN, z.totalIsencaoISSQN, z.totalNaoIncidenciaISSQN, "
                 "z.totalDescICMS, z.totalDescISSQN, z.totalAcresICMS, z.totalAcresISSQN, "
                 "z.totalCancICMS, z.totalCancISSQN, z.totalDescNF, z.totalAcresNF, z.totalCancNF "
                 "FROM LeiturasX_ReducoesZ z JOIN Documentos d "
                 "ON d.contCOO = z.contCOO AND d.HoraInicio = z.HoraInicio "
                 "WHERE d.TipoDocumento = 5 ORDER BY z.HoraInicio, z.contCOO");
    char first[16], last[16];
    std::snprintf(first, sizeof first, "%04d%02d01", request_.year, request_.month);
    std::snprintf(last, sizeof last, "%04d%02d%02d", request_.year, request_.month,
                  LastDay(request_.year, request_.month));
    std::vector<Reduction> out;
    std::optional<std::pair<int64_t, std::string>> previous;
    while (st.Step()) {
      Reduction z;
      z.coo = st.Int(0);
      z.start = TextOr(st, 1);
      std::string date = DateField(TextOr(st, 2));
      const std::string startDate = DateField(z.start);
      if (date.empty() && SortableDate(startDate) >= first && SortableDate(startDate) <= last) {
        result_.notices.push_back(path_ + ": Z of COO " + std::to_string(z.coo) +
                                  " has no movement date; the date of its start is written");
      }
      if (date.empty()) date = startDate;
      z.movementDate = date;
      const std::string sortable = SortableDate(date);
      const auto key = std::make_pair(z.coo, z.start);
      const auto before = previous;
      previous = key;
      if (sortable < first || sortable > last) continue;
      z.cro = static_cast<int>(st.Int(3));
      z.crz = static_cast<int>(st.Int(4));
      z.gt = st.Int(5);
      z.vb = st.Int(6);
      Totals(z, st);
      z.previous = before;
      out.push_back(std::move(z));
    }
    return out;
  }

  void Totals(Reduction& z, const Statement& row) {
    // The rates first, ICMS then ISSQN, in the printer's order.
    Statement st(db_,
                 "SELECT a.Tipo, a.Aliquota, a.Indice, r.Valor FROM AliqPorReducao r "
                 "JOIN Aliquotas a ON a.IDCodAliquota = r.CodAliquota "
                 "WHERE r.contCOOReducao = ?1 AND r.HoraInicioReducao = ?2 "
                 "ORDER BY a.Tipo DESC, a.Indice, r.rowid");
    st.BindInt(1, z.coo).BindText(2, z.start);
    while (st.Step()) {
      const int64_t value = st.Int(3);
      const std::string text = TextOr(st, 1);
      if (value == 0 || IsFixedCell(text)) continue;
      const char kind = st.Int(0) == kTipoIss ? 'S' : 'T';
      const int position = static_cast<int>(st.Int(2)) + 1;
      Totalizer t;
      t.code = TotalizerCode(kind, position, RateDigits(text));
      t.number = position;
      t.value = value;
      t.fiscal = true;
      t.itemized = kind == 'T';
      t.icmsRate = kind == 'T';
      int64_t rate = 0;
      sintegra::RateOfCode(RateDigits(text), &rate);
      t.rate = rate;
      t.tax = request_.taxMap.Of(kind, position);
      z.totalizers.push_back(std::move(t));
    }
    struct Fixed {
      const char* code;
      int column;
      bool fiscal, itemized;
    };
    static const Fixed kFixed[] = {
        {"F1", 7, true, true},   {"I1", 8, true, true},   {"N1", 9, true, true},
        {"FS1", 10, true, false}, {"IS1", 11, true, false}, {"NS1", 12, true, false},
        {"DT", 13, false, false}, {"DS", 14, false, false}, {"AT", 15, false, false},
        {"AS", 16, false, false}, {"Can-T", 17, false, false}, {"Can-S", 18, false, false},
        {"DO", 19, false, false}, {"AO", 20, false, false}, {"Can-O", 21, false, false}};
    for (const Fixed& f : kFixed) {
      const int64_t value = row.Int(f.column);
      if (value == 0) continue;
      Totalizer t;
      t.code = f.code;
      t.value = value;
      t.fiscal = f.fiscal;
      t.itemized = f.itemized;
      if (f.fiscal) t.tax = request_.taxMap.Of(f.code);
      z.totalizers.push_back(std::move(t));
    }
    Statement nf(db_, "SELECT coalesce(sum(Valor), 0) FROM OperNFPorDocumento "
                      "WHERE contCOODoc = ?1 AND HoraInicioDoc = ?2");
    nf.BindInt(1, z.coo).BindText(2, z.start);
    if (nf.Step() && nf.Int(0) != 0) {
      Totalizer t;
      t.code = "OPNF";
      t.value = nf.Int(0);
      // Keep the order of the code table: OPNF before the non-fiscal adjustments.
      auto at = std::find_if(z.totalizers.begin(), z.totalizers.end(), [](const Totalizer& x) {
        return x.code == "DO" || x.code == "AO" || x.code == "Can-O";
      });
      z.totalizers.insert(at, std::move(t));
    }
  }

  // The coupons the Z totals: those after the previous Z of the database and before this one.
  ZItems ItemsOf(const Reduction& z) {
    ZItems out;
    const auto& previous = z.previous;  // none: every coupon before the Z
    Statement st(db_,
                 "SELECT cf.contCOO, cf.HoraInicio, cf.SubTotal, cf.ValorDesconto, cf.ValorAcrescimo, "
                 "cf.DescontoISSDesabilitado, cf.Cancelado, cf.Total, cf.CNPJ_CPFConsumidor, cf.Nome "
                 "FROM CuponsFiscais cf WHERE (cf.HoraInicio, cf.contCOO) > (?1, ?2) "
                 "AND (cf.HoraInicio, cf.contCOO) < (?3, ?4) ORDER BY cf.HoraInicio, cf.contCOO");
    st.BindText(1, previous ? previous->second : std::string()).BindInt(2, previous ? previous->first : 0);
    st.BindText(3, z.start).BindInt(4, z.coo);
    Statement items(db_,
                    "SELECT c.Codigo, c.UnidMedida, i.Quantidade, i.Ordem, i.Cancelado, a.Tipo, "
                    "a.Aliquota, a.Indice FROM ItensPorCupom i "
                    "LEFT JOIN ItensCadastrados c ON c.IDCodigoItem = i.CodigoItem "
                    "LEFT JOIN Aliquotas a ON a.IDCodAliquota = i.SituacaoTributaria "
                    "WHERE i.contCOOCupom = ?1 AND i.HoraInicioCupom = ?2 ORDER BY i.Ordem, i.rowid");
    Statement base(db_,
                   "SELECT BaseICMS FROM RegistrosTipoI WHERE contCOOCupom = ?1 AND HoraInicioCupom = ?2 "
                   "AND Ordem = ?3 AND Cancelado = 0 ORDER BY rowid LIMIT 1");
    std::map<std::string, int64_t> sums;
    while (st.Step()) {
      CouponRecord c;
      c.coo = st.Int(0);
      const std::string start = TextOr(st, 1);
      c.date = DateField(start);
      c.cancelled = st.Int(6) != 0;
      c.total = st.Int(7);
      const std::string id = DigitsOf(TextOr(st, 8));
      if ((id.size() == 11 && ValidCpf(id)) || (id.size() == 14 && ValidCnpj(id))) c.buyerId = id;
      c.buyerName = TextField(TextOr(st, 9), 60);
      if (c.cancelled) {
        out.coupons.push_back(std::move(c));
        continue;
      }
      items.Reset();
      items.BindInt(1, c.coo).BindText(2, start);
      while (items.Step()) {
        if (items.Int(4) != 0) continue;  // a cancelled item takes no part
        Item it;
        it.code = TextField(TextOr(items, 0), 60);
        it.unit = TextField(items.IsNull(1) ? std::string("UN") : items.Text(1), 6);
        if (it.unit.empty()) it.unit = "UN";
        it.quantity = items.Double(2);
        const std::string rateText = TextOr(items, 6);
        if (items.IsNull(5) || rateText.empty()) {
          if (out.problem.empty()) out.problem = "an item of COO " + std::to_string(c.coo) + " has no tax rate";
        } else if (IsFixedCell(rateText)) {
          it.totalizer = rateText;
        } else {
          it.totalizer = TotalizerCode(items.Int(5) == kTipoIss ? 'S' : 'T',
                                       static_cast<int>(items.Int(7)) + 1, RateDigits(rateText));
        }
        base.Reset();
        base.BindInt(1, c.coo).BindText(2, start).BindInt(3, items.Int(3));
        if (base.Step()) {
          it.value = base.Int(0);
        } else if (out.problem.empty() && !it.totalizer.empty()) {
          out.problem = "an item of COO " + std::to_string(c.coo) + " is not among the month's items";
        }
        c.items.push_back(std::move(it));
      }
      int64_t sum = 0;
      for (const Item& it : c.items) {
        sum += it.value;
        sums[it.totalizer] += it.value;
      }
      if (Cents(sum) != Cents(c.total) && out.problem.empty()) {
        out.problem = "the items of COO " + std::to_string(c.coo) + " do not add up to its total";
      }
      out.coupons.push_back(std::move(c));
    }
    // Each fiscal totalizer against its items, to the cent.
    std::set<std::string> seen;
    for (const Totalizer& t : z.totalizers) {
      if (!t.fiscal) continue;
      seen.insert(t.code);
      const int64_t items = sums.count(t.code) ? sums[t.code] : 0;
      if (Cents(items) != Cents(t.value) && out.problem.empty()) {
        out.problem = "its items at " + t.code + " add up to " + Amount2(items) + ", the Z holds " +
                      Amount2(t.value);
      }
    }
    for (const auto& [code, value] : sums) {
      if (!seen.count(code) && Cents(value) != 0 && out.problem.empty()) {
        out.problem = "items at " + code + " (" + Amount2(value) + ") have no totalizer in the Z";
      }
    }
    for (CouponRecord& c : out.coupons) {
      for (Item& it : c.items) {
        for (const Totalizer& t : z.totalizers) {
          if (t.code == it.totalizer) it.tot = &t;
        }
        if (it.tot == nullptr && out.problem.empty()) out.problem = "an item has no totalizer";
        if (Cents(it.value) <= 0 && out.problem.empty()) {
          out.problem = "an item of COO " + std::to_string(c.coo) + " comes to " + Amount2(it.value);
        }
      }
    }
    return out;
  }

  void WriteReduction(const Reduction& z, std::vector<Record>& records) {
    records.push_back({"C405", z.movementDate, std::to_string(z.cro), std::to_string(z.crz),
                       std::to_string(z.coo), Amount2(z.gt), Amount2(z.vb)});
    ++result_.reductions;
    const std::string name = "Z " + std::to_string(z.crz) + " of " + z.movementDate;
    // The gross sale is the sum of the partials without surcharges and non-fiscal operations.
    int64_t partials = 0;
    for (const Totalizer& t : z.totalizers) {
      if (t.code != "AT" && t.code != "AS" && t.code != "OPNF" && t.code != "DO" && t.code != "AO" &&
          t.code != "Can-O") {
        partials += Cents(t.value);
      }
    }
    if (partials != Cents(z.vb)) {
      result_.errors.push_back(path_ + ": " + name + ": its gross sale " + Amount2(z.vb) +
                               " is not the sum of its partial totalizers " + Amount2(partials * 100));
    }
    if (Cents(z.vb) == 0) return;  // a Z without sales has no children

    std::optional<ZItems> items;
    if (request_.profile != 'C') {
      items = ItemsOf(z);
      if (!items->problem.empty()) {
        result_.notices.push_back(path_ + ": " + name + ": written without items (profile C form): " +
                                  items->problem);
        items.reset();
      }
    }

    for (const Totalizer& t : z.totalizers) {
      const bool numbered = t.number != 0;
      records.push_back({"C420", t.code, Amount2(t.value), numbered ? std::to_string(t.number) : "",
                         numbered ? TextField(t.tax.description) : ""});
      if (request_.profile == 'B' && items && t.itemized) {
        std::map<std::string, std::pair<double, int64_t>> perItem;
        std::map<std::string, std::string> units;
        std::vector<std::string> order;
        for (const CouponRecord& c : items->coupons) {
          for (const Item& it : c.items) {
            if (it.totalizer != t.code) continue;
            if (!perItem.count(it.code)) order.push_back(it.code), units[it.code] = it.unit;
            auto& [q, v] = perItem[it.code];
            q += std::round(it.quantity * 1000.0) / 1000.0;
            v += it.value;
          }
        }
        for (const std::string& code : order) {
          records.push_back({"C425", code, Quantity3(perItem[code].first), units[code],
                             Amount2(perItem[code].second), "", ""});
        }
      }
    }

    // C490 groups: (CST, CFOP, rate) → operation value and base.
    struct Group {
      int64_t rate = 0;
      int64_t opr = 0, base = 0;  // cents
    };
    std::map<std::tuple<std::string, std::string, int64_t>, Group> groups;
    std::vector<std::tuple<std::string, std::string, int64_t>> order;
    auto add = [&](const Totalizer& t, int64_t cents) {
      const bool taxed = t.icmsRate && !UntaxedCst(t.tax.cst);
      const auto key = std::make_tuple(t.tax.cst, t.tax.cfop, taxed ? t.rate : 0);
      if (!groups.count(key)) order.push_back(key);
      Group& g = groups[key];
      g.rate = taxed ? t.rate : 0;
      g.opr += cents;
      if (taxed) g.base += cents;
    };
    if (request_.profile == 'A' && items) {
      for (const CouponRecord& c : items->coupons) {
        int64_t sum = 0;
        for (const Item& it : c.items) sum += Cents(it.value);
        if (c.cancelled) {
          records.push_back({"C460", "2D", "02", std::to_string(c.coo), "", "", "", "", "", ""});
          continue;
        }
        records.push_back({"C460", "2D", "00", std::to_string(c.coo), c.date, Amount2(sum * 100), "", "",
                           c.buyerId, c.buyerId.empty() ? "" : c.buyerName});
        for (const Item& it : c.items) {
          const Totalizer& t = *it.tot;
          const bool taxed = t.icmsRate && !UntaxedCst(t.tax.cst);
          records.push_back({"C470", it.code, Quantity3(it.quantity), "", it.unit, Amount2(it.value),
                             t.tax.cst, t.tax.cfop, Percent2(taxed ? t.rate : 0), "", ""});
          add(t, Cents(it.value));
        }
      }
    } else {
      for (const Totalizer& t : z.totalizers) {
        if (t.fiscal) add(t, Cents(t.value));
      }
    }
    for (const auto& key : order) {
      const Group& g = groups[key];
      records.push_back({"C490", std::get<0>(key), std::get<1>(key), Percent2(g.rate), Amount2(g.opr * 100),
                         Amount2(g.base * 100), Amount2(TaxCents(g.rate, g.base) * 100), ""});
    }
  }

 private:
  std::string path_;
  const EfdRequest& request_;
  EfdResult& result_;
  Database db_;
};

}  // namespace

bool IsCompanyKey(const std::string& key) {
  for (const char* k : kCompanyKeys) {
    if (key == k) return true;
  }
  return false;
}

namespace {

// The taxpayer of the month in the first database: CNPJ, IE, IM and UF as the printer holds them.
std::map<std::string, std::string> TaxpayerOf(const std::string& path, const std::string& from,
                                              const std::string& to) {
  std::map<std::string, std::string> out;
  Database db = Database::Open(path, SQLITE_OPEN_READONLY);
  for (const char* where : {"WHERE d.HoraInicio >= ?1 AND d.HoraInicio < ?2 ", ""}) {
    Statement st(db, std::string("SELECT c.CNPJ, c.InscEstadual, c.InscMunicipal, c.UF FROM Documentos d "
                                 "JOIN Contribuintes c ON c.IDCodContribuinte = d.CodContribuinte ") +
                         where + "ORDER BY d.HoraInicio DESC LIMIT 1");
    if (*where) st.BindText(1, from).BindText(2, to);
    if (st.Step()) {
      out["cnpj"] = DigitsOf(TextOr(st, 0));
      out["ie"] = DigitsOf(TextOr(st, 1));
      out["im"] = TextField(TextOr(st, 2));
      out["uf"] = TextField(TextOr(st, 3), 2);
      break;
    }
  }
  return out;
}

}  // namespace

EfdResult BuildEfd(const EfdRequest& request) {
  EfdResult result;
  const int last = LastDay(request.year, request.month);
  std::vector<Record> block;
  std::set<std::string> printers;
  std::map<std::string, std::string> company;
  for (const std::string& path : request.databases) {
    try {
      if (company.empty()) {
        char from[32], to[32];
        std::snprintf(from, sizeof from, "%04d-%02d-01 00:00:00", request.year, request.month);
        std::snprintf(to, sizeof to, "%04d-%02d-%02d 23:59:59", request.year, request.month, last);
        company = TaxpayerOf(path, from, to);
      }
      DatabaseReader reader(path, request, result);
      reader.Write(block, printers);
    } catch (const db::SqliteError& e) {
      result.errors.push_back(path + ": " + e.what());
    }
  }
  for (const auto& [key, value] : request.company) company[key] = value;

  auto field = [&](const char* key) { return company.count(key) ? company[key] : std::string(); };
  const std::string codMun = DigitsOf(field("cod_mun"));
  const std::string cnpj = DigitsOf(field("cnpj")), cpf = DigitsOf(field("cpf"));
  if (!request.fragment) {
    if (TextField(field("nome"), 100).empty()) result.errors.push_back("the company file has no nome");
    if (codMun.size() != 7) result.errors.push_back("the company file has no cod_mun of 7 digits (IBGE code)");
    if (cnpj.size() != 14 && cpf.size() != 11) {
      result.errors.push_back("no CNPJ of 14 digits (nor CPF of 11): give cnpj in the company file");
    }
  }
  const std::string codVer = field("cod_ver").empty() ? LayoutVersion(request.year, request.month)
                                                      : DigitsOf(field("cod_ver"));
  std::string text;
  if (!request.fragment) {
    text += RecordLine({"0000", codVer, field("cod_fin").empty() ? "0" : DigitsOf(field("cod_fin")),
                        Ddmmaaaa(request.year, request.month, 1), Ddmmaaaa(request.year, request.month, last),
                        TextField(field("nome"), 100), cnpj.size() == 14 ? cnpj : "",
                        cnpj.size() == 14 ? "" : cpf, TextField(field("uf"), 2), TextField(field("ie"), 14),
                        codMun, TextField(field("im")), TextField(field("suframa"), 9),
                        std::string(1, request.profile),
                        field("ind_ativ").empty() ? "1" : DigitsOf(field("ind_ativ"))});
    text += RecordLine({"C001", block.empty() ? "1" : "0"});
  }
  for (const Record& r : block) text += RecordLine(r);
  if (!request.fragment) text += RecordLine({"C990", std::to_string(block.size() + 2)});
  result.text = std::move(text);
  return result;
}

}  // namespace tv::efd
