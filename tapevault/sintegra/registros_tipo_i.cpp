// The item work table RegistrosTipoI, the apportionment of subtotal discounts and surcharges over
// the items, and the item registers 60D, 60I, 60R and 75.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "database/collation.h"
#include "database/dao_error.h"
#include "emulator/money96.h"
#include "emulator/spreading.h"
#include "sintegra/sintegra_messages.h"
#include "sintegra/sintegra_run.h"

namespace tv::sintegra {

using db::Database;
using db::SqliteError;
using db::Statement;

namespace {

constexpr int64_t kTipoIcms = 84;  // 'T'
constexpr int64_t kTipoIss = 83;   // 'S'

using U128 = unsigned __int128;

// trunc(base × f1 × f2 ÷ (d × d)) for non-negative operands, exactly: the product of three amounts
// may not fit 128 bits, so the division is taken in two steps with the remainders carried along.
U128 MulMulDiv(U128 base, U128 f1, U128 f2, U128 d) {
  const U128 p = base * f1;
  const U128 q = p / d, r = p % d;
  const U128 qf = q * f2;
  const U128 a = qf / d, b = qf % d;
  return a + (b * d + r * f2) / (d * d);
}

// The first pass's base of an item of a coupon with subtotal discount D and surcharge A:
// base × (1 − D ÷ SubTotal) × (1 + A ÷ SubTotal), truncated to whole cents, in exact arithmetic.
// A coupon without a subtotal keeps the item's base.
int64_t FirstPassBase(int64_t base, std::optional<int64_t> subTotal, int64_t discount,
                      int64_t surcharge) {
  int64_t value = base;
  if (subTotal && *subTotal != 0 && (discount != 0 || surcharge != 0)) {
    using I128 = __int128;
    const I128 st = *subTotal;
    const I128 f1 = discount != 0 ? st - discount : st;
    const I128 f2 = surcharge != 0 ? st + surcharge : st;
    auto mag = [](I128 x) { return static_cast<U128>(x < 0 ? -x : x); };
    const bool negative = ((base < 0) != (f1 < 0)) != (f2 < 0);
    const U128 m = MulMulDiv(mag(base), mag(f1), mag(f2), mag(st));
    value = m > static_cast<U128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(m);
    if (negative) value = -value;
  }
  return value / 100 * 100;  // toward zero, to whole cents
}

// The gross value of an item: unit price × quantity + the item's surcharge, in double precision as
// the quantity is a single-precision number, stored rounded to 1/10,000 (ties to even).
int64_t GrossValue(int64_t unitPrice, double quantity, int64_t surcharge) {
  const double v = static_cast<double>(unitPrice) / 10000.0 * quantity +
                   static_cast<double>(surcharge) / 10000.0;
  const double raw = std::nearbyint(v * 10000.0);
  if (!(raw > -9.2e18 && raw < 9.2e18)) return raw > 0 ? INT64_MAX : INT64_MIN;  // NaN too
  return static_cast<int64_t>(raw);
}

// One uncancelled item of a coupon, as the apportionment handles it.
struct ItemRow {
  int64_t rowId;
  int64_t valorTotal;  // the item's net value, its stored base
  int64_t base;        // the apportioned base
  std::string code;    // rate code
  int64_t tipo;        // 84 ICMS, 83 ISSQN
};

}  // namespace

std::string RateCode(const std::string& rateText) {
  static const std::pair<const char*, const char*> kFixed[] = {
      {"F1", "F"}, {"FS1", "F"}, {"I1", "I"}, {"IS1", "I"}, {"N1", "N"}, {"NS1", "N"}};
  for (const auto& [text, code] : kFixed) {
    if (rateText == text) return code;
  }
  return RemoveChars(rateText, kRateSet);
}

bool RateOfCode(const std::string& code, int64_t* hundredths) {
  if (code.size() < 4) return false;
  int64_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (code[i] < '0' || code[i] > '9') return false;
    v = v * 10 + (code[i] - '0');
  }
  *hundredths = v;
  return true;
}

int64_t TaxOf(int64_t rate, int64_t base) {
  // rate (1/10,000 units of one) × base, back to four decimals, half to even.
  const __int128 p = static_cast<__int128>(rate) * base;
  __int128 q = p / 10000;
  const __int128 r = p % 10000;
  const __int128 twice = (r < 0 ? -r : r) * 2;
  if (twice > 10000 || (twice == 10000 && (q % 2) != 0)) q += p < 0 ? -1 : 1;
  return static_cast<int64_t>(q);
}

void CriaRegistrosTipoI(Database& db) {
  db.Exec(
      "DROP TABLE IF EXISTS RegistrosTipoI;"
      "CREATE TABLE RegistrosTipoI ("
      "HoraInicioCupom TEXT, NumSerieECF TEXT, contCOOCupom INTEGER, "
      "Ordem INTEGER, Codigo TEXT, Quantidade REAL, ValorUnitario INTEGER, "
      "ValorBruto INTEGER, BaseICMS INTEGER, Aliquota TEXT, TipoST INTEGER, "
      "ValorICMS INTEGER, IDCodigoItem INTEGER, Cancelado INTEGER, "
      "OrdemCodigo INTEGER, OrdemAliquota INTEGER)");
  // The report's queries select days and months of items and a day's documents and reductions;
  // the database's own indexes (a contract) do not serve them, so the working copy gets its own.
  db.Exec(
      "CREATE INDEX IF NOT EXISTS SintegraDocumentosHora ON Documentos (HoraInicio);"
      "CREATE INDEX IF NOT EXISTS SintegraReducoesData ON LeiturasX_ReducoesZ (DataReferencia)");
}

namespace {

// The ranks of texts in the general sort order (collation.h): equal texts (case and all)
// share a rank. The registers sort and group items by product code and rate; comparing ranks
// instead of texts keeps that order while sparing a collation call per comparison.
class TextRanks {
 public:
  void Add(const std::string& text) { ranks_.emplace(text, 0); }
  void Assign() {
    std::vector<const std::string*> texts;
    for (auto& [text, rank] : ranks_) texts.push_back(&text);
    std::stable_sort(texts.begin(), texts.end(), [](const std::string* a, const std::string* b) {
      return db::CompareGeneral(*a, *b) < 0;
    });
    int64_t rank = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i != 0 && db::CompareGeneral(*texts[i - 1], *texts[i]) != 0) ++rank;
      ranks_[*texts[i]] = rank;
    }
  }
  int64_t Of(const std::string& text) const {
    const auto it = ranks_.find(text);
    return it != ranks_.end() ? it->second : -1;
  }

 private:
  std::map<std::string, int64_t> ranks_;
};

}  // namespace

namespace {

// SQL functions of the fill, so that the whole month goes from the item tables into the work
// table in one statement. Both answer raw currency values.
//   sintegra_bruto(unit price, quantity, item surcharge): the gross value (GrossValue).
//   sintegra_icms(rate in hundredths of a percent or NULL, base): the ICMS value (TaxOf), 0
//   without a rate.
void SqlGrossValue(sqlite3_context* ctx, int, sqlite3_value** v) {
  // The quantity is stored as a single-precision number widened to double: used as it is.
  sqlite3_result_int64(ctx, GrossValue(sqlite3_value_int64(v[0]), sqlite3_value_double(v[1]),
                                       sqlite3_value_int64(v[2])));
}

void SqlTax(sqlite3_context* ctx, int, sqlite3_value** v) {
  if (sqlite3_value_type(v[0]) == SQLITE_NULL) return sqlite3_result_int64(ctx, 0);
  sqlite3_result_int64(ctx, TaxOf(sqlite3_value_int64(v[0]), sqlite3_value_int64(v[1])));
}

void RegisterFillFunctions(Database& db) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  for (const auto& [name, args, fn] :
       {std::tuple{"sintegra_bruto", 3, &SqlGrossValue}, std::tuple{"sintegra_icms", 2, &SqlTax}}) {
    const int rc = sqlite3_create_function_v2(db.get(), name, args, kFlags, nullptr, fn, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK) db::ThrowSqlite(db.get(), rc);
  }
}

// The rate code, its rank and its rate of every Aliquotas row, and the rank of every catalogue
// item's code, as temporary tables that the fill joins.
void FillRankTables(Database& db) {
  TextRanks codes, rates;
  std::vector<std::pair<int64_t, std::string>> products, rateRows;
  {
    Statement st(db, "SELECT IDCodigoItem, Codigo FROM ItensCadastrados WHERE Codigo IS NOT NULL");
    while (st.Step()) {
      products.emplace_back(st.Int(0), st.Text(1));
      codes.Add(products.back().second);
    }
    Statement r(db, "SELECT IDCodAliquota, Aliquota FROM Aliquotas WHERE Aliquota IS NOT NULL");
    while (r.Step()) {
      rateRows.emplace_back(r.Int(0), RateCode(r.Text(1)));
      rates.Add(rateRows.back().second);
    }
  }
  codes.Assign();
  rates.Assign();
  db.Exec(
      "DROP TABLE IF EXISTS temp.SintegraProdutos; DROP TABLE IF EXISTS temp.SintegraAliquotas;"
      "CREATE TEMP TABLE SintegraProdutos (IDCodigoItem INTEGER PRIMARY KEY, Ordem INTEGER);"
      "CREATE TEMP TABLE SintegraAliquotas (IDCodAliquota INTEGER PRIMARY KEY, Codigo TEXT, "
      "Ordem INTEGER, Taxa INTEGER)");
  Statement p(db, "INSERT INTO temp.SintegraProdutos VALUES (?1, ?2)");
  for (const auto& [id, code] : products) {
    p.Reset();
    p.BindInt(1, id).BindInt(2, codes.Of(code)).Run();
  }
  Statement a(db, "INSERT INTO temp.SintegraAliquotas VALUES (?1, ?2, ?3, ?4)");
  for (const auto& [id, code] : rateRows) {
    a.Reset();
    a.BindInt(1, id);
    if (code.empty()) a.BindNull(2).BindInt(3, -1); else a.BindText(2, code).BindInt(3, rates.Of(code));
    int64_t rate = 0;
    if (RateOfCode(code, &rate)) a.BindInt(4, rate); else a.BindNull(4);
    a.Run();
  }
}

}  // namespace

std::vector<DayRows> PreencheRegistrosTipoI(Database& db, const Period& period) {
  RegisterFillFunctions(db);
  db::Transaction tx(db);
  FillRankTables(db);
  // An item of a cancelled coupon (or ticket) was not sold either.
  constexpr char kCancelled[] =
      "(coalesce(i.Cancelado, 0) <> 0 OR coalesce(cf.Cancelado, 0) <> 0 OR "
      "coalesce(bp.Cancelado, 0) <> 0)";
  Statement fill(
      db,
      std::string("INSERT INTO RegistrosTipoI (HoraInicioCupom, NumSerieECF, contCOOCupom, Ordem, "
                  "Codigo, Quantidade, ValorUnitario, ValorBruto, BaseICMS, Aliquota, TipoST, "
                  "ValorICMS, IDCodigoItem, Cancelado, OrdemCodigo, OrdemAliquota) "
                  "SELECT i.HoraInicioCupom, d.NumSerieECF, i.contCOOCupom, i.Ordem, c.Codigo, "
                  "i.Quantidade, i.ValorUnitario, CASE WHEN ") +
          kCancelled +
          " THEN 0 ELSE sintegra_bruto(i.ValorUnitario, i.Quantidade, "
          "coalesce(i.ValorAcrescimo, 0)) END, "
          "i.ValorTotal, sa.Codigo, a.Tipo, sintegra_icms(sa.Taxa, i.ValorTotal), c.IDCodigoItem, " +
          kCancelled +
          ", coalesce(sp.Ordem, -1), sa.Ordem "
          "FROM Documentos d "
          "JOIN SeqLojaECF s ON d.CodECFLoja = s.IDCodECFLoja "
          "JOIN ItensPorCupom i ON i.contCOOCupom = d.contCOO AND i.HoraInicioCupom = d.HoraInicio "
          "JOIN Aliquotas a ON i.SituacaoTributaria = a.IDCodAliquota "
          "JOIN temp.SintegraAliquotas sa ON sa.IDCodAliquota = a.IDCodAliquota "
          "JOIN ItensCadastrados c ON c.IDCodigoItem = i.CodigoItem "
          "LEFT JOIN temp.SintegraProdutos sp ON sp.IDCodigoItem = c.IDCodigoItem "
          "LEFT JOIN CuponsFiscais cf ON cf.contCOO = d.contCOO AND cf.HoraInicio = d.HoraInicio "
          "LEFT JOIN BilhetesPassagem bp ON bp.contCOO = d.contCOO AND bp.HoraInicio = d.HoraInicio "
          "WHERE d.HoraInicio >= ?1 AND d.HoraInicio < ?2 "
          "ORDER BY i.HoraInicioCupom, i.Ordem, i.rowid");
  fill.BindText(1, period.MonthStart()).BindText(2, period.MonthEnd());
  fill.Run();

  // The rows went in in time order: each day's rows are one run of row ids.
  std::vector<DayRows> days;
  Statement rows(db, "SELECT rowid, substr(HoraInicioCupom, 9, 2) FROM RegistrosTipoI ORDER BY rowid");
  while (rows.Step()) {
    const int day = std::atoi(rows.Text(1).c_str());
    const int64_t rowId = rows.Int(0);
    if (days.empty() || days.back().day != day) {
      days.push_back({day, rowId, rowId});
    } else {
      days.back().lastRowId = rowId;
    }
  }
  // The apportionment looks a coupon's items up by its document key; 75 reads the first item of
  // every product code.
  db.Exec(
      "CREATE INDEX SintegraItensCupom ON RegistrosTipoI (contCOOCupom, HoraInicioCupom);"
      "CREATE INDEX SintegraItensGrupo ON RegistrosTipoI (OrdemCodigo, OrdemAliquota, TipoST)");
  tx.Commit();
  return days;
}

namespace {

// A rate of a coupon: its code and kind, the printer's position of the rate, and the coupon's
// partial and base sum at that rate.
struct CouponRate {
  std::string code;
  int64_t tipo = kTipoIcms;
  int indice = 255;
  int64_t partial = 0;
  int64_t baseSum = 0;
  std::vector<size_t> rows;  // the coupon's rows at this rate, in stored order
};

SpreadCell CellOf(const std::string& code, bool iss) {
  if (code == "F") return iss ? SpreadCell::FS : SpreadCell::F;
  if (code == "I") return iss ? SpreadCell::IS : SpreadCell::I;
  if (code == "N") return iss ? SpreadCell::NS : SpreadCell::N;
  return SpreadCell::Rate;
}

// The printer's position of each rate (its index in the rate table) by code and kind: the row in
// force is the latest one.
std::map<std::pair<std::string, int64_t>, int> RateIndices(Database& db) {
  std::map<std::pair<std::string, int64_t>, int> indices;
  Statement st(db, "SELECT Aliquota, Tipo, Indice FROM Aliquotas ORDER BY IDCodAliquota");
  while (st.Step()) indices[{RateCode(st.Text(0)), st.Int(1)}] = static_cast<int>(st.Int(2));
  return indices;
}

struct Coupon {
  int64_t subTotal = 0;
  bool hasSubTotal = false;
  int64_t discount = 0;
  int64_t surcharge = 0;
  bool issDiscountForbidden = false;
};

// Apportions one coupon's discount and surcharge over its (uncancelled) rows, which hold their
// stored bases on entry and their final bases on return.
void ApportionCoupon(const Coupon& coupon, std::vector<ItemRow>& rows,
                     const std::map<std::pair<std::string, int64_t>, int>& indices) {
  std::vector<CouponRate> rates;
  for (size_t i = 0; i < rows.size(); ++i) {
    ItemRow& r = rows[i];
    r.base = FirstPassBase(r.valorTotal, coupon.hasSubTotal ? std::optional<int64_t>(coupon.subTotal)
                                                            : std::nullopt,
                           coupon.discount, coupon.surcharge);
    const int64_t tipo = r.tipo == kTipoIcms ? kTipoIcms : kTipoIss;
    auto it = std::find_if(rates.begin(), rates.end(), [&](const CouponRate& c) {
      return c.code == r.code && c.tipo == tipo;
    });
    if (it == rates.end()) {
      CouponRate c;
      c.code = r.code;
      c.tipo = tipo;
      if (auto f = indices.find({r.code, r.tipo}); f != indices.end()) c.indice = f->second;
      rates.push_back(std::move(c));
      it = rates.end() - 1;
    }
    // The partials are the items' net values, as the printer itself added them up.
    it->partial = SatAdd(it->partial, r.valorTotal);
    it->baseSum = SatAdd(it->baseSum, r.base);
    it->rows.push_back(i);
  }
  // The printer's rate order; the fixed cells sort after the programmed rates.
  std::stable_sort(rates.begin(), rates.end(),
                   [](const CouponRate& a, const CouponRate& b) { return a.indice < b.indice; });

  std::vector<SpreadPartial> partials;
  for (const CouponRate& c : rates) {
    int64_t percent = 0;
    RateOfCode(c.code, &percent);
    partials.push_back({Money96::FromInt64(c.partial), CellOf(c.code, c.tipo != kTipoIcms),
                        static_cast<uint16_t>(percent), c.tipo != kTipoIcms});
  }
  std::vector<Money96> net;
  net.reserve(partials.size());
  for (const SpreadPartial& p : partials) net.push_back(p.value);
  if (coupon.surcharge != 0) {
    net = SpreadOverPartials(partials, Money96::FromInt64(coupon.surcharge), SpreadKind::Surcharge);
    for (size_t i = 0; i < partials.size(); ++i) partials[i].value = net[i];
  }
  if (coupon.discount != 0) {
    net = SpreadOverPartials(partials, Money96::FromInt64(coupon.discount), SpreadKind::Discount,
                             coupon.issDiscountForbidden);
  }

  // Each rate's bases are moved to its net amount: a shortfall goes to the first row, an excess
  // is taken off row by row.
  for (size_t k = 0; k < rates.size(); ++k) {
    const int64_t baseSum = rates[k].baseSum;
    const int64_t difference = SatAdd(net[k].Low64(), baseSum == INT64_MIN ? INT64_MAX : -baseSum);
    if (difference == 0) continue;
    if (difference > 0) {
      int64_t& base = rows[rates[k].rows.front()].base;
      base = SatAdd(base, difference);
      continue;
    }
    int64_t excess = difference == INT64_MIN ? INT64_MAX : -difference;
    for (size_t i : rates[k].rows) {
      ItemRow& r = rows[i];
      if (r.base < excess) {
        excess = SatAdd(excess, r.base == INT64_MIN ? INT64_MAX : -r.base);
        r.base = 0;
      } else {
        r.base -= excess;
        break;
      }
    }
  }
}

}  // namespace

void RateiaDescontos(Database& db) {
  const auto indices = RateIndices(db);
  db::Transaction tx(db);
  Statement select(
      db,
      "SELECT r.rowid, r.contCOOCupom, r.HoraInicioCupom, r.BaseICMS, r.Aliquota, r.TipoST, "
      "r.Cancelado, cf.SubTotal, cf.ValorDesconto, cf.ValorAcrescimo, cf.DescontoISSDesabilitado "
      "FROM CuponsFiscais cf JOIN RegistrosTipoI r "
      "ON r.contCOOCupom = cf.contCOO AND r.HoraInicioCupom = cf.HoraInicio "
      "WHERE (cf.ValorAcrescimo > 0 OR cf.ValorDesconto > 0) AND cf.Cancelado = 0 "
      "ORDER BY cf.rowid, r.rowid");
  Statement update(db, "UPDATE RegistrosTipoI SET BaseICMS = ?1, ValorICMS = ?2 WHERE rowid = ?3");

  std::vector<ItemRow> rows;
  Coupon coupon;
  auto flush = [&] {
    if (rows.empty()) return;
    ApportionCoupon(coupon, rows, indices);
    for (const ItemRow& r : rows) {
      int64_t rate = 0;
      const int64_t tax = RateOfCode(r.code, &rate) ? TaxOf(rate, r.base) : 0;
      update.Reset();
      update.BindInt(1, r.base).BindInt(2, tax).BindInt(3, r.rowId);
      update.Run();
    }
    rows.clear();
  };
  std::optional<std::pair<int64_t, std::string>> key;  // the coupon's document key
  while (select.Step()) {
    std::pair<int64_t, std::string> k{select.Int(1), select.Text(2)};
    if (!key || k != *key) {
      flush();
      key = std::move(k);
      coupon.hasSubTotal = !select.IsNull(7);
      coupon.subTotal = select.Int(7);
      coupon.discount = select.Int(8);
      coupon.surcharge = select.Int(9);
      coupon.issDiscountForbidden = select.Int(10) != 0;
    }
    if (select.Int(6) != 0) continue;  // a cancelled item takes no part
    rows.push_back({select.Int(0), select.Int(3), select.Int(3), select.Text(4), select.Int(5)});
  }
  flush();
  tx.Commit();
}

namespace {

// A group of 60D / 60R: the consecutive rows of one product code (blanks removed), rate and kind
// when the rows are sorted by code, rate and kind (in the text collation) and then stored order.
struct ItemGroup {
  std::string code;  // blanks removed
  std::string rate;
  int64_t tipo = 0;
  std::string firstStart;  // of the group's first row
  std::string serial;      // of the group's first row
  double quantity = 0;
  int64_t gross = 0, base = 0, tax = 0;
};

// The sort key of a row: the ranks of its code and rate, and its kind.
struct GroupKey {
  int64_t code, rate, tipo;
  auto operator<=>(const GroupKey&) const = default;
};

// Reads the rows of `st` (columns: HoraInicioCupom, NumSerieECF, Codigo, Aliquota, TipoST,
// Quantidade, ValorBruto, BaseICMS, ValorICMS, OrdemCodigo, OrdemAliquota) in stored order and
// hands over every group in the sorted order. Summing per key spares sorting the rows themselves;
// neighbouring keys whose codes are one once blanks are removed make one group, as their rows
// would be consecutive.
template <typename Emit>
void ForEachGroup(Statement& st, Emit&& emit) {
  std::map<GroupKey, ItemGroup> groups;
  while (st.Step()) {
    const GroupKey key{st.Int(9), st.Int(10), st.Int(4)};
    auto [it, fresh] = groups.try_emplace(key);
    ItemGroup& g = it->second;
    if (fresh) {
      g = ItemGroup{RemoveChars(st.Text(2), kBlankSet), st.Text(3), key.tipo, st.Text(0),
                    st.Text(1)};
    }
    g.quantity += st.Double(5);
    g.gross = SatAdd(g.gross, st.Int(6));
    g.base = SatAdd(g.base, st.Int(7));
    g.tax = SatAdd(g.tax, st.Int(8));
  }
  std::optional<ItemGroup> run;
  GroupKey runKey{};
  for (auto& [key, g] : groups) {
    if (run && key.rate == runKey.rate && key.tipo == runKey.tipo &&
        db::CompareGeneral(g.code, run->code) == 0) {
      run->quantity += g.quantity;
      run->gross = SatAdd(run->gross, g.gross);
      run->base = SatAdd(run->base, g.base);
      run->tax = SatAdd(run->tax, g.tax);
      continue;
    }
    if (run) emit(*run);
    run = std::move(g);
    runKey = key;
  }
  if (run) emit(*run);
}

constexpr char kGroupColumns[] =
    "SELECT HoraInicioCupom, NumSerieECF, Codigo, Aliquota, TipoST, Quantidade, ValorBruto, "
    "BaseICMS, ValorICMS, OrdemCodigo, OrdemAliquota FROM RegistrosTipoI ";

}  // namespace

int GeraRegistro60D(Context& c) {
  int lines = 0;
  Statement st(c.db, std::string(kGroupColumns) +
                         "WHERE rowid BETWEEN ?1 AND ?2 AND Cancelado = 0 ORDER BY rowid");
  for (const DayRows& day : c.days) {
    GuardWriterStep(__LINE__, [&] {
      st.Reset();
      st.BindInt(1, day.firstRowId).BindInt(2, day.lastRowId);
      ForEachGroup(st, [&](const ItemGroup& g) {
        if (g.base < 100) return;  // written only from 0.01 up
        Line l;
        l.Put(1, 2, "60");
        l.Put(3, 1, "D");
        l.Put(4, 8, DateDigits(g.firstStart));
        l.PutText(12, 20, RemoveChars(g.serial, kBlankSet));
        l.PutText(32, 14, g.code);
        l.Put(46, 13, Quantity3(g.quantity, 13, "60D quantidade"));
        l.Put(59, 16, Amount2(g.gross, 16, "60D valor bruto"));
        l.Put(75, 16, Amount2(g.base, 16, "60D base de cálculo"));
        l.PutText(91, 4, g.rate);
        l.Put(95, 13, Amount2(g.tax, 13, "60D ICMS"));
        c.out.Write(l);
        ++lines;
      });
    });
  }
  return lines;
}

int GeraRegistro60I(Context& c) {
  int lines = 0;
  Statement st(c.db,
               "SELECT HoraInicioCupom, NumSerieECF, contCOOCupom, Ordem, Codigo, Quantidade, "
               "ValorUnitario, BaseICMS, Aliquota, TipoST, ValorICMS FROM RegistrosTipoI "
               "WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid");
  for (const DayRows& day : c.days) {
    GuardWriterStep(__LINE__, [&] {
      st.Reset();
      st.BindInt(1, day.firstRowId).BindInt(2, day.lastRowId);
      while (st.Step()) {
        Line l;
        l.Put(1, 2, "60");
        l.Put(3, 1, "I");
        l.Put(4, 8, DateDigits(st.Text(0)));
        l.PutText(12, 20, RemoveChars(st.Text(1), kBlankSet));
        l.Put(32, 2, "2D");
        l.Put(34, 6, Counter(st.Int(2), 6));
        l.Put(40, 3, Counter(st.Int(3), 3));
        l.PutText(43, 14, RemoveChars(st.Text(4), kBlankSet));
        l.Put(57, 13, Thousandths(st.Double(5), 13, "60I quantidade"));
        l.Put(70, 13, Amount3(st.Int(6), 13, "60I valor unitário"));
        l.Put(83, 12, Amount2(st.Int(7), 12, "60I base de cálculo"));
        if (st.Int(9) == kTipoIss) {
          l.Put(95, 4, "ISS ");
          l.Put(99, 12, "000000000000");
        } else {
          l.PutText(95, 4, st.Text(8));
          l.Put(99, 12, Amount2(st.Int(10), 12, "60I ICMS"));
        }
        c.out.Write(l);
        ++lines;
      }
    });
  }
  return lines;
}

int GeraRegistro60R(Context& c) {
  int lines = 0;
  GuardWriterStep(__LINE__, [&] {
    Statement st(c.db, std::string(kGroupColumns) +
                           "WHERE HoraInicioCupom >= ?1 AND HoraInicioCupom < ?2 AND Cancelado = 0 "
                           "ORDER BY rowid");
    st.BindText(1, c.period.MonthStart()).BindText(2, c.period.MonthEnd());
    ForEachGroup(st, [&](const ItemGroup& g) {
      const std::string date = DateDigits(g.firstStart);  // YYYYMMDD
      Line l;
      l.Put(1, 2, "60");
      l.Put(3, 1, "R");
      l.Put(4, 6, date.size() == 8 ? date.substr(4, 2) + date.substr(0, 4) : std::string());
      l.PutText(10, 14, g.code);
      l.Put(24, 13, Quantity3(g.quantity, 13, "60R quantidade"));
      l.Put(37, 16, Amount2(g.gross, 16, "60R valor bruto"));
      l.Put(53, 16, Amount2(g.base, 16, "60R base de cálculo"));
      if (g.tipo == kTipoIss) l.Put(69, 4, "ISS "); else l.PutText(69, 4, g.rate);
      c.out.Write(l);
      ++lines;
    });
  });
  return lines;
}

int GeraRegistro75(Context& c) {
  int lines = 0;
  GuardWriterStep(__LINE__, [&] {
    // The first item (in stored order) of every product code, in the order of the codes.
    Statement st(c.db,
                 "SELECT ic.Codigo, r.ValorUnitario, r.Aliquota, r.TipoST, ic.IDCodigoItem, "
                 "ic.Descricao, ic.UnidMedida FROM RegistrosTipoI r "
                 "JOIN ItensCadastrados ic ON r.IDCodigoItem = ic.IDCodigoItem "
                 "WHERE r.rowid IN (SELECT min(rowid) FROM RegistrosTipoI GROUP BY OrdemCodigo) "
                 "ORDER BY r.OrdemCodigo");
    while (st.Step()) {
      const std::string code = st.Text(0);
      Line l;
      l.Put(1, 2, "75");
      l.Put(3, 8, c.period.DayDigits(1));
      l.Put(11, 8, c.period.DayDigits(c.period.lastDay));
      l.PutText(19, 14, code);
      l.Put(33, 8, "        ");
      l.PutText(41, 53, st.Text(5));
      l.PutText(94, 6, st.IsNull(6) ? std::string("UN") : st.Text(6));
      l.Put(111, 4, "0000");
      if (!st.IsNull(2)) {
        const std::string rate = st.Text(2);
        const char kind = rate.empty() ? ' ' : rate[0];
        const char* situation = kind == 'F' ? "060" : kind == 'I' ? "040" : kind == 'N' ? "041" : "000";
        l.Put(100, 3, situation);
        l.Put(103, 4, "0000");
        l.PutText(107, 4, (kind == 'F' || kind == 'I' || kind == 'N') ? std::string("0000") : rate);
        l.Put(115, 12, kind == 'F' ? Amount2(st.Int(1), 12, "75 base ST") : "000000000000");
      }
      c.out.Write(l);
      ++lines;
    }
  });
  return lines;
}

}  // namespace tv::sintegra
