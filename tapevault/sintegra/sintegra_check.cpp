// The checks of a Sintegra file. Each rule names where the Manual de Orientação of Convênio ICMS
// 57/95 (as amended by Convênios ICMS 31/99, 69/02 and 142/02) sets it: the general layout in
// "Dados técnicos da geração do arquivo" and "Estrutura do arquivo magnético", and each register's
// field table and "Observações".
#include "sintegra/sintegra_check.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace tv::sintegra {

namespace {

constexpr size_t kWidth = 126;

// Rule names, as printed.
constexpr char kLayout[] = "layout";        // lines, fields and codes of one register
constexpr char kOrder[] = "order";          // where registers 10, 11 and 90 stand
constexpr char kPeriod[] = "period";        // dates inside register 10's period
constexpr char k60A60M[] = "60A=60M";       // a day's 60A add up to its 60M gross sale
constexpr char kGrandTotal[] = "60M GT";    // the GT moves by the gross sale
constexpr char k60D60A[] = "60D=60A";       // a day's 60D bases per rate equal the 60A value
constexpr char k60I60D[] = "60I=60D";       // a day's 60I bases add up to the 60D base
constexpr char k60R60D[] = "60R=60D";       // the month's 60D bases add up to the 60R base
constexpr char k75[] = "75";                // every product code has its 75
constexpr char k90[] = "90";                // register 90's identity and counts

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit);
}

bool AllBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// A field's text for a message: unprintable bytes as '?'.
std::string Shown(std::string_view s) {
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  return out;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A product code as the registers compare it: blanks removed (60D, 60I and 60R write codes
// without them, 75 as stored) and ASCII letters in upper case (our registers group codes that
// differ only in case).
std::string CodeKey(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == ' ') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

int64_t ParseDigits(std::string_view s) {
  int64_t v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// acc += v, held at the ends of the range: a file may hold sums that no int64 takes.
void AddTo(int64_t& acc, int64_t v) {
  if (__builtin_add_overflow(acc, v, &acc)) acc = v < 0 ? INT64_MIN : INT64_MAX;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// YYYYMMDD as a number when it is a valid date.
std::optional<int> DateOf(std::string_view s) {
  if (s.size() != 8 || !AllDigits(s)) return std::nullopt;
  const int v = static_cast<int>(ParseDigits(s));
  const int y = v / 10000, m = v / 100 % 100, d = v % 100;
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysIn(y, m)) return std::nullopt;
  return v;
}

// Cents as "1234.56" for messages.
std::string Money(int64_t cents) {
  const bool negative = cents < 0;
  const uint64_t u = negative ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  std::string frac = std::to_string(u % 100);
  if (frac.size() < 2) frac.insert(0, "0");
  return (negative ? "-" : "") + std::to_string(u / 100) + "." + frac;
}

// One line of a known register, its fields read through Field().
struct LineView {
  size_t number = 0;
  std::string_view text;  // exactly kWidth characters
  // The field at a 1-based position; a field past the end is empty.
  std::string_view Field(size_t position, size_t width) const {
    if (position == 0 || position > text.size()) return {};
    return text.substr(position - 1, width);
  }
};

struct Master {  // 60M
  size_t line;
  int date;
  std::string serial;
  int64_t gross, gt;
};

struct Amount {  // 60A, 60D, 60I, 60R: the parts the cross rules use
  size_t line;
  int date;             // YYYYMMDD; for 60R, YYYYMM00
  std::string serial;   // 60A, 60D, 60I
  std::string code;     // product (CodeKey) or 60A totaliser
  std::string rate;     // trimmed
  int64_t value;        // cents
};

struct Totals90 {
  size_t line;
  std::string cnpj, ie;
  std::vector<std::pair<std::string, int64_t>> counts;  // type, number of lines
  int64_t lines90;                                       // position 126
};

class Checker {
 public:
  CheckResult Run(std::string_view bytes);

 private:
  // Details quote the file's bytes: a control character there is shown as '?'.
  void Add(size_t line, const char* rule, const std::string& detail) {
    result_.violations.push_back({line, rule, Shown(detail)});
  }
  // A numeric field: digits only.
  std::optional<int64_t> Numeric(const LineView& l, const char* name, size_t position, size_t width);
  std::optional<int> Date(const LineView& l, const char* name, size_t position);
  void InPeriod(const LineView& l, const char* name, std::optional<int> date);
  void Blank(const LineView& l, size_t position, size_t width);
  bool NonBlank(const LineView& l, const char* name, size_t position, size_t width);
  bool Model(const LineView& l, size_t position);
  // Fields 03 and 04 of 60M, 60A, 60D and 60I: the day (inside the period) and the serial number.
  std::optional<int> Day(const LineView& l);
  std::optional<std::string> Serial(const LineView& l);
  // The rate of an item register at `position`, trimmed, when it is a known code.
  std::optional<std::string> ItemRateAt(const LineView& l, size_t position, bool cancelAllowed);

  void Register10(const LineView& l);
  void Register11(const LineView& l);
  void Register60M(const LineView& l);
  void Register60A(const LineView& l);
  void Register60D(const LineView& l);
  void Register60I(const LineView& l);
  void Register60R(const LineView& l);
  void Register75(const LineView& l);
  void Register90(const LineView& l);

  void CrossMasterAnalytic();
  void CrossGrandTotal();
  void CrossItems();
  void CrossProducts();
  void CrossTotals(size_t lines, size_t firstOf90);

  std::string RateKeyOf60D(const Amount& d) const;

  // What RateKeyOf60D looks up: (day or month, product, rate) of 60I and 60R, (day or month,
  // product) of 60I and 60R, (day, code) of 60A.
  std::set<std::tuple<int, std::string, std::string>> itemRates_, monthRates_;
  std::set<std::pair<int, std::string>> itemProducts_, monthProducts_, analyticCodes_;

  CheckResult result_;
  std::optional<int> first_, last_;  // register 10's period
  std::string cnpj10_, ie10_;
  size_t line10_ = 0;
  std::vector<Master> masters_;
  std::vector<Amount> analytic_, daily_, items_, monthly_;
  std::map<std::string, size_t> products_;  // 75 codes (CodeKey), first line
  std::vector<Totals90> totals_;
};

std::optional<int64_t> Checker::Numeric(const LineView& l, const char* name, size_t position,
                                        size_t width) {
  const std::string_view f = l.Field(position, width);
  if (AllDigits(f) && f.size() == width) return ParseDigits(f);
  // Source: "Instruções gerais" of the manual: a numeric (N) field holds digits only, right-
  // aligned and filled with zeros on the left.
  Add(l.number, kLayout,
      std::string(name) + " (positions " + std::to_string(position) + "-" +
          std::to_string(position + width - 1) + ") must be digits, not '" + Shown(f) + "'");
  return std::nullopt;
}

std::optional<int> Checker::Date(const LineView& l, const char* name, size_t position) {
  const std::string_view f = l.Field(position, 8);
  if (auto d = DateOf(f)) return d;
  // Source: "Instruções gerais": dates are written AAAAMMDD.
  Add(l.number, kLayout, std::string(name) + " is not a valid date AAAAMMDD: '" + Shown(f) + "'");
  return std::nullopt;
}

void Checker::InPeriod(const LineView& l, const char* name, std::optional<int> date) {
  // Source: Registro Tipo 10, fields 08 and 09: the file holds the operations of that period.
  if (!date || !first_ || !last_) return;
  if (*date < *first_ || *date > *last_) {
    Add(l.number, kPeriod,
        std::string(name) + " " + std::to_string(*date) + " is outside register 10's period " +
            std::to_string(*first_) + "-" + std::to_string(*last_));
  }
}

void Checker::Blank(const LineView& l, size_t position, size_t width) {
  // Source: the field tables: a "Brancos" field is filled with blanks.
  const std::string_view f = l.Field(position, width);
  if (!AllBlank(f)) {
    Add(l.number, kLayout,
        "positions " + std::to_string(position) + "-" + std::to_string(position + width - 1) +
            " must be blank, not '" + Shown(f) + "'");
  }
}

bool Checker::NonBlank(const LineView& l, const char* name, size_t position, size_t width) {
  if (!AllBlank(l.Field(position, width))) return true;
  Add(l.number, kLayout, std::string(name) + " is blank");
  return false;
}

bool Checker::Model(const LineView& l, size_t position) {
  // Source: Registro Tipo 60 – Mestre, field 06 and Item, field 05: the document's model code,
  // "2B" (cash register), "2C" (PDV) or "2D" (ECF).
  const std::string_view f = l.Field(position, 2);
  if (f == "2B" || f == "2C" || f == "2D") return true;
  Add(l.number, kLayout, "model must be 2B, 2C or 2D, not '" + Shown(f) + "'");
  return false;
}

std::optional<int> Checker::Day(const LineView& l) {
  const auto date = Date(l, "date", 4);
  InPeriod(l, "date", date);
  return date;
}

std::optional<std::string> Checker::Serial(const LineView& l) {
  if (!NonBlank(l, "serial number", 12, 20)) return std::nullopt;
  return std::string(TrimRight(l.Field(12, 20)));
}

// Register 10, Mestre do Estabelecimento.
void Checker::Register10(const LineView& l) {
  const bool cnpj = Numeric(l, "CNPJ", 3, 14).has_value();
  Numeric(l, "fax", 98, 10);
  first_ = Date(l, "first day", 108);
  last_ = Date(l, "last day", 116);
  if (first_ && last_ && *first_ > *last_) {
    Add(l.number, kLayout, "first day " + std::to_string(*first_) + " is after last day " +
                               std::to_string(*last_));
    first_.reset();
    last_.reset();
  }
  // Source: Registro Tipo 10, tables of fields 10 (structure of the file: 1, 2 or 3), 11 (nature
  // of the operations: 1, 2 or 3) and 12 (purpose of the file: 1, 2, 3 or 5).
  const char agreement = l.text[123], nature = l.text[124], purpose = l.text[125];
  if (agreement < '1' || agreement > '3') Add(l.number, kLayout, "agreement code must be 1, 2 or 3");
  if (nature < '1' || nature > '3') Add(l.number, kLayout, "nature of the operations must be 1, 2 or 3");
  if (purpose != '1' && purpose != '2' && purpose != '3' && purpose != '5') {
    Add(l.number, kLayout, "purpose of the file must be 1, 2, 3 or 5");
  }
  if (cnpj) cnpj10_ = std::string(l.Field(3, 14));
  ie10_ = std::string(TrimRight(l.Field(17, 14)));
}

// Register 11, Dados Complementares do Informante.
void Checker::Register11(const LineView& l) {
  Numeric(l, "number", 37, 5);
  Numeric(l, "CEP", 79, 8);
  Numeric(l, "telephone", 115, 12);
}

// Register 60 – Mestre (60M): one line per ECF and day.
void Checker::Register60M(const LineView& l) {
  const auto date = Day(l);
  const auto serial = Serial(l);
  Numeric(l, "order number", 32, 3);
  Model(l, 35);
  Numeric(l, "first COO", 37, 6);
  Numeric(l, "last COO", 43, 6);
  Numeric(l, "CRZ", 49, 6);
  Numeric(l, "CRO", 55, 3);
  const auto gross = Numeric(l, "gross sale", 58, 16);
  const auto gt = Numeric(l, "GT", 74, 16);
  Blank(l, 90, 37);
  if (date && serial && gross && gt) {
    masters_.push_back({l.number, *date, *serial, *gross, *gt});
  }
}

// The totaliser codes of 60A besides the four-digit ICMS rates. Source: Registro Tipo 60 –
// Analítico, field 05 and its table: the rate with two decimals, "F" substitution, "I" exempt,
// "N" not levied, "CANC" cancellations, "DESC" discounts, "ISS" ISSQN.
bool IsRate(std::string_view code) { return code.size() == 4 && AllDigits(code); }

void Checker::Register60A(const LineView& l) {
  const auto date = Day(l);
  const auto serial = Serial(l);
  const std::string_view code = TrimRight(l.Field(32, 4));
  const bool known = IsRate(code) || code == "F" || code == "I" || code == "N" || code == "CANC" ||
                     code == "DESC" || code == "ISS";
  if (!known) Add(l.number, kLayout, "totaliser code '" + Shown(l.Field(32, 4)) + "' is not a rate, F, I, N, CANC, DESC or ISS");
  const auto value = Numeric(l, "value", 36, 12);
  Blank(l, 48, 79);
  if (date && serial && known && value) {
    analytic_.push_back({l.number, *date, *serial, std::string(code), std::string(code), *value});
  }
}

// The rate field of the item registers: a four-digit rate, F, I, N or ISS (Registro Tipo 60 –
// Resumo Diário field 09, Item field 12, Resumo Mensal field 08, with the codes of 60A); 60I also
// takes "CANC" for a cancelled item.
std::optional<std::string> Checker::ItemRateAt(const LineView& l, size_t position, bool cancelAllowed) {
  const std::string_view rate = TrimRight(l.Field(position, 4));
  if (IsRate(rate) || rate == "F" || rate == "I" || rate == "N" || rate == "ISS" ||
      (cancelAllowed && rate == "CANC")) {
    return std::string(rate);
  }
  Add(l.number, kLayout, "rate '" + std::string(l.Field(position, 4)) + "' is not a rate, F, I, N, ISS" +
                             (cancelAllowed ? " or CANC" : ""));
  return std::nullopt;
}

// Register 60 – Resumo Diário (60D): one line per product, rate and day.
void Checker::Register60D(const LineView& l) {
  const auto date = Day(l);
  const auto serial = Serial(l);
  const bool code = NonBlank(l, "product code", 32, 14);
  Numeric(l, "quantity", 46, 13);
  Numeric(l, "gross value", 59, 16);
  const auto base = Numeric(l, "ICMS base", 75, 16);
  const auto rate = ItemRateAt(l, 91, false);
  Numeric(l, "ICMS value", 95, 13);
  Blank(l, 108, 19);
  if (date && serial && code && base && rate) {
    daily_.push_back({l.number, *date, *serial, CodeKey(l.Field(32, 14)), *rate, *base});
  }
}

// Register 60 – Item (60I): one line per item of a document.
void Checker::Register60I(const LineView& l) {
  const auto date = Day(l);
  const auto serial = Serial(l);
  Model(l, 32);
  Numeric(l, "COO", 34, 6);
  Numeric(l, "item number", 40, 3);
  const bool code = NonBlank(l, "product code", 43, 14);
  Numeric(l, "quantity", 57, 13);
  Numeric(l, "unit value", 70, 13);
  const auto base = Numeric(l, "ICMS base", 83, 12);
  const auto rate = ItemRateAt(l, 95, true);
  Numeric(l, "ICMS value", 99, 12);
  Blank(l, 111, 16);
  if (date && serial && code && base && rate) {
    items_.push_back({l.number, *date, *serial, CodeKey(l.Field(43, 14)), *rate, *base});
  }
}

// Register 60 – Resumo Mensal (60R): one line per product and rate of the month.
void Checker::Register60R(const LineView& l) {
  const std::string_view mmyyyy = l.Field(4, 6);
  std::optional<int> month;
  if (AllDigits(mmyyyy) && mmyyyy.size() == 6) {
    const int m = static_cast<int>(ParseDigits(mmyyyy.substr(0, 2)));
    const int y = static_cast<int>(ParseDigits(mmyyyy.substr(2)));
    if (m >= 1 && m <= 12 && y >= 1) month = y * 10000 + m * 100;
  }
  if (!month) Add(l.number, kLayout, "month is not a valid MMAAAA: '" + Shown(mmyyyy) + "'");
  if (month && first_ && last_ && (*month < *first_ / 100 * 100 || *month > *last_ / 100 * 100)) {
    Add(l.number, kPeriod, "month " + std::string(mmyyyy) + " is outside register 10's period " +
                               std::to_string(*first_) + "-" + std::to_string(*last_));
  }
  const bool code = NonBlank(l, "product code", 10, 14);
  Numeric(l, "quantity", 24, 13);
  Numeric(l, "gross value", 37, 16);
  const auto base = Numeric(l, "ICMS base", 53, 16);
  const auto rate = ItemRateAt(l, 69, false);
  Blank(l, 73, 54);
  if (month && code && base && rate) {
    monthly_.push_back({l.number, *month, "", CodeKey(l.Field(10, 14)), *rate, *base});
  }
}

// Register 75, Código de Produto ou Serviço.
void Checker::Register75(const LineView& l) {
  const auto from = Date(l, "first day", 3);
  const auto to = Date(l, "last day", 11);
  InPeriod(l, "first day", from);
  InPeriod(l, "last day", to);
  if (from && to && *from > *to) Add(l.number, kLayout, "first day is after last day");
  const bool code = NonBlank(l, "product code", 19, 14);
  // Source: Registro Tipo 75, field 08: the tax situation (CST) of Convênio SINIEF s/n 1970,
  // Tabela B: origin 0, 1 or 2 and the taxation 00, 10, 20, 30, 40, 41, 50, 51, 60, 70 or 90.
  if (auto cst = Numeric(l, "tax situation", 100, 3)) {
    static const std::set<int> kTaxation = {0, 10, 20, 30, 40, 41, 50, 51, 60, 70, 90};
    if (*cst / 100 > 2 || kTaxation.count(static_cast<int>(*cst % 100)) == 0) {
      Add(l.number, kLayout, "tax situation " + std::string(l.Field(100, 3)) + " is not a CST");
    }
  }
  Numeric(l, "IPI rate", 103, 4);
  Numeric(l, "ICMS rate", 107, 4);
  Numeric(l, "base reduction", 111, 4);
  Numeric(l, "ST base", 115, 12);
  if (code) products_.emplace(CodeKey(l.Field(19, 14)), l.number);
}

// Register 90, Totalização do Arquivo.
void Checker::Register90(const LineView& l) {
  Totals90 t{l.number, "", "", {}, -1};
  if (Numeric(l, "CNPJ", 3, 14)) t.cnpj = std::string(l.Field(3, 14));
  t.ie = std::string(TrimRight(l.Field(17, 14)));
  // Source: Registro Tipo 90, fields 04 and 05, repeated: the type totalled and its number of
  // lines, in slots of ten positions from position 31; the unused slots are blank.
  bool ended = false;
  for (size_t p = 31; p + 10 <= 126; p += 10) {
    const std::string_view slot = l.Field(p, 10);
    if (AllBlank(slot)) {
      ended = true;
      continue;
    }
    if (ended || !AllDigits(slot)) {
      Add(l.number, kLayout, "totals slot at position " + std::to_string(p) +
                                 " must be a type and a count of digits, or blank: '" + Shown(slot) + "'");
      continue;
    }
    t.counts.emplace_back(std::string(slot.substr(0, 2)), ParseDigits(slot.substr(2)));
  }
  Blank(l, 121, 5);
  if (auto n = Numeric(l, "number of type-90 lines", 126, 1)) t.lines90 = *n;
  totals_.push_back(std::move(t));
}

// Source: Registro Tipo 60 – Mestre, field 11 (the day's gross sale) and Analítico, "Observações"
// (one 60A per partial totaliser of the ECF at the end of the day: every rate and F, I, N, ISS,
// with the cancellations in CANC and the discounts in DESC). The gross sale is the day's growth of
// the GT, and the partial totalisers hold net amounts, so it is their sum with CANC and DESC
// added back: the check adds every 60A value of the ECF and day, CANC and DESC included.
void Checker::CrossMasterAnalytic() {
  if (masters_.empty() || analytic_.empty()) return;
  std::map<std::pair<std::string, int>, std::pair<int64_t, size_t>> sums;  // value, first line
  for (const Amount& a : analytic_) {
    auto [it, fresh] = sums.try_emplace({a.serial, a.date}, 0, a.line);
    AddTo(it->second.first, a.value);
  }
  std::set<std::pair<std::string, int>> seen;
  for (const Master& m : masters_) {
    const std::pair<std::string, int> key{m.serial, m.date};
    if (!seen.insert(key).second) {
      Add(m.line, kLayout, "a second 60M for ECF " + m.serial + " on " + std::to_string(m.date));
      continue;
    }
    const auto it = sums.find(key);
    const int64_t sum = it == sums.end() ? 0 : it->second.first;
    if (sum != m.gross) {
      Add(m.line, k60A60M, "ECF " + m.serial + " on " + std::to_string(m.date) + ": the 60A add up to " +
                               Money(sum) + ", the gross sale is " + Money(m.gross));
    }
  }
  for (const auto& [key, s] : sums) {
    if (seen.count(key) == 0) {
      Add(s.second, k60A60M, "ECF " + key.first + " on " + std::to_string(key.second) + " has 60A but no 60M");
    }
  }
}

// Source: Registro Tipo 60 – Mestre, fields 11 and 12: the GT at the end of a day is the GT at the
// end of the ECF's previous day of movement plus the day's gross sale (the GT only grows). The
// chain is per serial number: a new user or a restart of operation (CRO) does not reset the GT;
// the first 60M of an ECF in the file opens its chain.
void Checker::CrossGrandTotal() {
  std::map<std::string, std::vector<const Master*>> bySerial;
  for (const Master& m : masters_) bySerial[m.serial].push_back(&m);
  for (auto& [serial, list] : bySerial) {
    std::stable_sort(list.begin(), list.end(), [](const Master* a, const Master* b) { return a->date < b->date; });
    for (size_t i = 1; i < list.size(); ++i) {
      const Master& prev = *list[i - 1];
      const Master& cur = *list[i];
      if (cur.date == prev.date) continue;  // reported as a second 60M
      int64_t expected = prev.gt;
      AddTo(expected, cur.gross);
      if (expected != cur.gt) {
        Add(cur.line, kGrandTotal, "ECF " + serial + ": GT " + Money(prev.gt) + " on " +
                                       std::to_string(prev.date) + " plus the gross sale " + Money(cur.gross) +
                                       " is " + Money(expected) + ", the 60M says " + Money(cur.gt));
      }
    }
  }
}

// The rate under which a 60D line is compared. Our 60D writes an ISSQN item with its ISSQN rate
// ("0500") where 60I and 60R write "ISS": a 60D line is taken as ISSQN when 60I lines of its day
// or 60R lines of its month show the product as "ISS" and never at the 60D's own rate, or, when
// neither register shows the product, when its day has no 60A at that rate but an ISS 60A.
std::string Checker::RateKeyOf60D(const Amount& d) const {
  const bool issSeen = itemRates_.count({d.date, d.code, "ISS"}) != 0 ||
                       monthRates_.count({d.date / 100 * 100, d.code, "ISS"}) != 0;
  const bool rateSeen = itemRates_.count({d.date, d.code, d.rate}) != 0 ||
                        monthRates_.count({d.date / 100 * 100, d.code, d.rate}) != 0;
  if (issSeen && !rateSeen) return "ISS";
  const bool named = itemProducts_.count({d.date, d.code}) != 0 ||
                     monthProducts_.count({d.date / 100 * 100, d.code}) != 0;
  if (named || !IsRate(d.rate)) return d.rate;
  const bool rateIn60A = analyticCodes_.count({d.date, d.rate}) != 0;
  const bool issIn60A = analyticCodes_.count({d.date, "ISS"}) != 0;
  return !rateIn60A && issIn60A ? "ISS" : d.rate;
}

// True when `excess` is the sum of some of `values` (the items that a 60D leaves out).
bool IsSubsetSum(const std::vector<int64_t>& values, int64_t excess) {
  std::set<int64_t> reachable = {0};
  for (int64_t v : values) {
    if (v <= 0) continue;
    std::vector<int64_t> next;
    for (int64_t s : reachable) {
      if (v <= excess - s) next.push_back(s + v);
    }
    reachable.insert(next.begin(), next.end());
    if (reachable.count(excess) != 0) return true;
    if (reachable.size() > 65536) return true;  // too many to tell: not reported
  }
  return reachable.count(excess) != 0;
}

void Checker::CrossItems() {
  if (daily_.empty()) return;
  for (const Amount& i : items_) {
    itemRates_.insert({i.date, i.code, i.rate});
    itemProducts_.insert({i.date, i.code});
  }
  for (const Amount& r : monthly_) {
    monthRates_.insert({r.date, r.code, r.rate});
    monthProducts_.insert({r.date, r.code});
  }
  for (const Amount& a : analytic_) analyticCodes_.insert({a.date, a.code});
  // The 60D of a day, by rate (ISSQN apart), and by product and rate. Our 60D groups a day's
  // items across ECFs under the first one's serial, so the item rules compare whole days.
  std::map<std::pair<int, std::string>, std::pair<int64_t, size_t>> dayRate;       // (day, rate)
  std::map<std::tuple<int, std::string, std::string>, std::pair<int64_t, size_t>> dayProduct;
  std::map<std::tuple<int, std::string, std::string>, std::pair<int64_t, size_t>> monthProduct;
  for (const Amount& d : daily_) {
    const std::string rate = RateKeyOf60D(d);
    auto add = [&](auto& map, const auto& key) {
      auto [it, fresh] = map.try_emplace(key, 0, d.line);
      AddTo(it->second.first, d.value);
    };
    add(dayRate, std::pair<int, std::string>{d.date, rate});
    add(dayProduct, std::tuple<int, std::string, std::string>{d.date, d.code, rate});
    add(monthProduct, std::tuple<int, std::string, std::string>{d.date / 100 * 100, d.code, rate});
  }

  // Source: Registro Tipo 60 – Resumo Diário, field 08 (ICMS base of the product at the rate on
  // the day) against Analítico, field 06: the day's bases at a rate are what the ECF's totaliser
  // of that rate holds. ISSQN is not compared: 60A's ISS holds the ISSQN sales before their
  // cancellations and discounts.
  if (!analytic_.empty()) {
    std::map<std::pair<int, std::string>, std::pair<int64_t, size_t>> byRate;
    std::set<int> days;
    for (const Amount& a : analytic_) {
      days.insert(a.date);
      if (!(IsRate(a.code) || a.code == "F" || a.code == "I" || a.code == "N")) continue;
      auto [it, fresh] = byRate.try_emplace({a.date, a.code}, 0, a.line);
      AddTo(it->second.first, a.value);
    }
    std::set<std::pair<int, std::string>> keys;
    for (const auto& [k, v] : byRate) keys.insert(k);
    for (const auto& [k, v] : dayRate) {
      if (k.second != "ISS") keys.insert(k);
    }
    for (const auto& key : keys) {
      const auto a = byRate.find(key);
      const auto d = dayRate.find(key);
      const int64_t av = a == byRate.end() ? 0 : a->second.first;
      const int64_t dv = d == dayRate.end() ? 0 : d->second.first;
      if (av == dv) continue;
      const size_t line = a != byRate.end() ? a->second.second : d->second.second;
      Add(line, k60D60A, "on " + std::to_string(key.first) + " at " + key.second + " the 60D bases add up to " +
                             Money(dv) + ", the 60A value is " + Money(av));
    }
  }

  // Source: Registro Tipo 60 – Item, field 11 against Resumo Diário, field 08: the items of a day
  // make up its products' lines. Our 60I also lists cancelled items, with their values and no
  // mark, where 60D leaves them out: the 60I may exceed the 60D base by whole items, never fall
  // short of it. A 60I "CANC" line is a cancelled item and is left out.
  if (!items_.empty()) {
    std::map<std::tuple<int, std::string, std::string>, std::pair<std::vector<int64_t>, size_t>> groups;
    for (const Amount& i : items_) {
      if (i.rate == "CANC") continue;
      auto [it, fresh] = groups.try_emplace({i.date, i.code, i.rate}, std::vector<int64_t>{}, i.line);
      it->second.first.push_back(i.value);
    }
    std::set<std::tuple<int, std::string, std::string>> keys;
    for (const auto& [k, v] : groups) keys.insert(k);
    for (const auto& [k, v] : dayProduct) keys.insert(k);
    for (const auto& key : keys) {
      const auto g = groups.find(key);
      const auto d = dayProduct.find(key);
      int64_t sum = 0;
      if (g != groups.end()) {
        for (int64_t v : g->second.first) AddTo(sum, v);
      }
      const int64_t base = d == dayProduct.end() ? 0 : d->second.first;
      if (sum == base) continue;
      if (sum > base && g != groups.end() && IsSubsetSum(g->second.first, sum - base)) continue;
      const size_t line = d != dayProduct.end() ? d->second.second : g->second.second;
      Add(line, k60I60D, "on " + std::to_string(std::get<0>(key)) + " product " + std::get<1>(key) + " at " +
                             std::get<2>(key) + ": the 60I bases add up to " + Money(sum) + ", the 60D base is " +
                             Money(base));
    }
  }

  // Source: Registro Tipo 60 – Resumo Mensal, field 07: the month's bases of a product at a rate,
  // the sum of its 60D.
  if (!monthly_.empty()) {
    std::map<std::tuple<int, std::string, std::string>, std::pair<int64_t, size_t>> byProduct;
    for (const Amount& r : monthly_) {
      auto [it, fresh] = byProduct.try_emplace({r.date, r.code, r.rate}, 0, r.line);
      AddTo(it->second.first, r.value);
    }
    std::set<std::tuple<int, std::string, std::string>> keys;
    for (const auto& [k, v] : byProduct) keys.insert(k);
    for (const auto& [k, v] : monthProduct) keys.insert(k);
    for (const auto& key : keys) {
      const auto r = byProduct.find(key);
      const auto d = monthProduct.find(key);
      const int64_t rv = r == byProduct.end() ? 0 : r->second.first;
      const int64_t dv = d == monthProduct.end() ? 0 : d->second.first;
      if (rv == dv) continue;
      const size_t line = r != byProduct.end() ? r->second.second : d->second.second;
      const int month = std::get<0>(key) / 100;
      Add(line, k60R60D, "in " + std::to_string(month % 100) + "/" + std::to_string(month / 100) + " product " +
                             std::get<1>(key) + " at " + std::get<2>(key) + ": the 60D bases add up to " +
                             Money(dv) + ", the 60R base is " + Money(rv));
    }
  }
}

// Source: Registro Tipo 75, "Observações": a 75 for every product code that the file's item
// registers (54, 56, 60D, 60I, 60R, 61R, 74, 77) name.
void Checker::CrossProducts() {
  std::map<std::string, size_t> named;  // code, first line naming it
  for (const auto* list : {&daily_, &items_, &monthly_}) {
    for (const Amount& a : *list) named.emplace(a.code, a.line);
  }
  std::vector<std::pair<size_t, std::string>> missing;
  for (const auto& [code, line] : named) {
    if (products_.count(code) == 0) missing.emplace_back(line, code);
  }
  std::sort(missing.begin(), missing.end());
  for (const auto& [line, code] : missing) Add(line, k75, "product " + code + " has no register 75");
}

// Source: Registro Tipo 90, "Observações": the lines per register type; type 99 the lines of the
// whole file, registers 10, 11 and 90 included; position 126 the number of type-90 lines; CNPJ and
// IE those of register 10. "Estrutura do arquivo": 90 closes the file.
void Checker::CrossTotals(size_t lines, size_t firstOf90) {
  if (totals_.empty()) {
    Add(0, kOrder, "the file has no register 90");
    return;
  }
  std::set<size_t> lines90;
  for (const Totals90& t : totals_) lines90.insert(t.line);
  for (size_t n = firstOf90; n <= lines; ++n) {
    if (lines90.count(n) == 0) Add(n, kOrder, "a line after register 90 that is not a 90");
  }
  // Lines per type as register 90 counts them: every 60 together.
  std::map<std::string, int64_t> actual;
  for (const auto& [type, count] : result_.linesPerType) actual[type.substr(0, 2)] += static_cast<int64_t>(count);
  std::map<std::string, int64_t> listed;
  bool total = false;
  for (const Totals90& t : totals_) {
    if (line10_ && (t.cnpj != cnpj10_ || t.ie != ie10_)) {
      Add(t.line, k90, "CNPJ and IE differ from register 10's");
    }
    if (t.lines90 >= 0 && t.lines90 != static_cast<int64_t>(totals_.size())) {
      Add(t.line, k90, "position 126 says " + std::to_string(t.lines90) + " type-90 lines, the file has " +
                           std::to_string(totals_.size()));
    }
    for (const auto& [type, count] : t.counts) {
      if (type == "99") {
        total = true;
        if (count != static_cast<int64_t>(lines)) {
          Add(t.line, k90, "type 99 counts " + std::to_string(count) + " lines, the file has " + std::to_string(lines));
        }
        continue;
      }
      if (!listed.emplace(type, count).second) {
        Add(t.line, k90, "type " + type + " is totalled twice");
        continue;
      }
      const int64_t has = actual.count(type) ? actual[type] : 0;
      if (count != has) {
        Add(t.line, k90, "type " + type + " counts " + std::to_string(count) + " lines, the file has " +
                             std::to_string(has));
      }
    }
  }
  if (!total) Add(totals_.front().line, k90, "no total of type 99");
  for (const auto& [type, count] : actual) {
    if (type == "10" || type == "11" || type == "90" || listed.count(type) != 0) continue;
    Add(totals_.front().line, k90, "type " + type + " has " + std::to_string(count) + " lines and no total");
  }
}

CheckResult Checker::Run(std::string_view bytes) {
  size_t number = 0, firstOf90 = 0;
  bool seen11 = false;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t lf = bytes.find('\n', pos);
    const size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    std::string_view text = bytes.substr(pos, end - pos);
    pos = lf == std::string_view::npos ? bytes.size() : lf + 1;
    ++number;
    const bool cr = !text.empty() && text.back() == '\r';
    if (cr) text.remove_suffix(1);

    // The type: two digits, and for 60 the letter of its subtype.
    std::string type(text.substr(0, 2));
    const bool digits = type.size() == 2 && AllDigits(type);
    if (digits && type == "60") type += std::string(text.substr(2, 1));
    if (digits) ++result_.linesPerType[type];

    // Source: "Dados técnicos da geração do arquivo": fixed lines of 126 characters, each ended by
    // CR LF, in ASCII (single-byte) text.
    if (text.size() != kWidth || !cr || lf == std::string_view::npos) {
      Add(number, kLayout, "the line must be 126 characters and CR LF; it is " + std::to_string(text.size()) +
                               (cr ? " and CR" : "") + (lf == std::string_view::npos ? " without LF" : (cr ? " LF" : " and LF")));
      if (digits && type == "90" && !firstOf90) firstOf90 = number;
      continue;
    }
    if (std::any_of(text.begin(), text.end(), [](char c) {
          const auto u = static_cast<unsigned char>(c);
          return u < 0x20 || u == 0x7F;
        })) {
      Add(number, kLayout, "the line holds a control character");
    }
    const LineView l{number, text};
    // Source: "Estrutura do arquivo magnético": register 10 first, 11 second, one of each; 90 last.
    if (type == "10") {
      if (number != 1 || line10_) Add(number, kOrder, "register 10 must be the file's first line, and only it");
      if (!line10_) {
        line10_ = number;
        Register10(l);
      }
    } else if (number == 1) {
      Add(number, kOrder, "the file must start with register 10");
    }
    if (type == "11") {
      if (number != 2 || seen11) Add(number, kOrder, "register 11 must be the file's second line, and only it");
      if (!seen11) Register11(l);
      seen11 = true;
    } else if (number == 2) {
      Add(number, kOrder, "register 11 must follow register 10");
    }
    if (type == "90" && !firstOf90) firstOf90 = number;

    if (type == "60M") Register60M(l);
    else if (type == "60A") Register60A(l);
    else if (type == "60D") Register60D(l);
    else if (type == "60I") Register60I(l);
    else if (type == "60R") Register60R(l);
    else if (type == "75") Register75(l);
    else if (type == "90") Register90(l);
    else if (!digits) Add(number, kLayout, "unknown register type '" + Shown(text.substr(0, 2)) + "'");
    else if (type.size() == 3) Add(number, kLayout, "unknown register 60 subtype '" + Shown(type.substr(2)) + "'");
  }
  result_.lines = number;
  if (number == 0) Add(0, kOrder, "the file is empty");

  CrossMasterAnalytic();
  CrossGrandTotal();
  CrossItems();
  CrossProducts();
  if (number != 0) CrossTotals(number, firstOf90 ? firstOf90 : number + 1);
  std::stable_sort(result_.violations.begin(), result_.violations.end(),
                   [](const CheckViolation& a, const CheckViolation& b) { return a.line < b.line; });
  return std::move(result_);
}

}  // namespace

CheckResult CheckSintegraFile(std::string_view bytes) { return Checker().Run(bytes); }

std::string FormatViolation(const CheckViolation& v) {
  return (v.line == 0 ? std::string("-") : std::to_string(v.line)) + ": " + v.rule + ": " + v.detail;
}

}  // namespace tv::sintegra
