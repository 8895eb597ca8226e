#include "efd/efd_check.h"

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "efd/efd_format.h"

namespace tv::efd {

namespace {

// Field counts (REG included) of the records the checks know.
const std::map<std::string, size_t>& FieldCounts() {
  static const std::map<std::string, size_t> kCounts = {
      {"0000", 15}, {"0001", 2}, {"0190", 3}, {"0200", 13}, {"0990", 2}, {"C001", 2},
      {"C400", 5},  {"C405", 7}, {"C410", 3}, {"C420", 5},  {"C425", 7}, {"C460", 10},
      {"C470", 11}, {"C490", 8}, {"C990", 2}, {"9001", 2},  {"9900", 3}, {"9990", 2}, {"9999", 2}};
  return kCounts;
}

bool Untaxed(const std::string& cst) {
  const std::string t = cst.size() >= 2 ? cst.substr(cst.size() - 2) : cst;
  return t == "30" || t == "40" || t == "41" || t == "50" || t == "60";
}

bool AnyTax(const std::string& cst) {
  const std::string t = cst.size() >= 2 ? cst.substr(cst.size() - 2) : cst;
  return t == "51" || t == "90";
}

// The codes of table 4.4.6 left out of the gross sale.
bool OutsideGrossSale(const std::string& code) {
  return code == "AT" || code == "AS" || code == "OPNF" || code == "DO" || code == "AO" ||
         code == "Can-O" || code == "IOF";
}

// A T or S rate code: "Tnnnn" or "xxTnnnn"; answers the kind and the rate digits.
bool RateCode(const std::string& code, char* kind, std::string* rate) {
  size_t p = 0;
  if (code.size() == 7 && isdigit(static_cast<unsigned char>(code[0])) &&
      isdigit(static_cast<unsigned char>(code[1]))) {
    p = 2;
  } else if (code.size() != 5) {
    return false;
  }
  if (code[p] != 'T' && code[p] != 'S') return false;
  for (size_t i = p + 1; i < code.size(); ++i) {
    if (!isdigit(static_cast<unsigned char>(code[i]))) return false;
  }
  *kind = code[p];
  *rate = code.substr(p + 1);
  return true;
}

bool Itemized(const std::string& code) {
  char kind = 0;
  std::string rate;
  if (RateCode(code, &kind, &rate)) return kind == 'T';
  return code.size() == 2 && (code[0] == 'F' || code[0] == 'I' || code[0] == 'N') &&
         isdigit(static_cast<unsigned char>(code[1]));
}

bool Fiscal(const std::string& code) {
  char kind = 0;
  std::string rate;
  if (RateCode(code, &kind, &rate)) return true;
  return code == "F1" || code == "I1" || code == "N1" || code == "FS1" || code == "IS1" || code == "NS1" ||
         Itemized(code);
}

class Checker {
 public:
  explicit Checker(CheckReport& report) : r_(report) {}

  void Line(int n, const Record& f) {
    n_ = n;
    const std::string& reg = f[0];
    if (reg.size() == 4) ++counts_[reg];
    const char block = reg.empty() ? '?' : reg[0];
    ++blockLines_[block];
    if (reg == "C400" || reg == "C405" || reg == "C990" || block != 'C') CloseZ();
    if (auto it = FieldCounts().find(reg); it != FieldCounts().end() && f.size() != it->second) {
      Error(reg + " has " + std::to_string(f.size()) + " fields, the layout " + std::to_string(it->second));
      return;
    }
    if (reg == "0000") {
      dtFin_ = SortableDate(f[4]);
      profile_ = f[13];
    } else if (reg == "0190") {
      units_.insert(f[1]);
    } else if (reg == "0200") {
      items_.insert(f[1]);
    } else if (reg == "C400") {
      if (!c400Keys_.insert(f[1] + "|" + f[2] + "|" + f[3]).second) {
        Error("a second C400 of COD_MOD, ECF_MOD and ECF_FAB " + f[1] + ", " + f[2] + ", " + f[3]);
      }
      inC400_ = true;
    } else if (reg == "C405") {
      if (!inC400_) Error("C405 outside a C400");
      z_ = Z{};
      z_->line = n;
      z_->vb = Amount(f[6], "VL_BRT");
      z_->gt = Amount(f[5], "GT_FIN");
      for (int i : {2, 3, 4}) {
        int64_t v = 0;
        if (!ParseNumber(f[i], 0, &v) || v <= 0) Error("C405 field " + std::to_string(i + 1) + " must be > 0");
      }
      const std::string d = SortableDate(f[1]);
      if (d.empty()) Error("C405 DT_DOC is no date");
      if (!dtFin_.empty() && d > dtFin_) Error("C405 DT_DOC after DT_FIN of 0000");
      if (z_->gt < z_->vb) Warning("C405 GT_FIN below VL_BRT");
    } else if (reg == "C410" || reg == "C420" || reg == "C460" || reg == "C490") {
      if (!z_) return Error(reg + " outside a C405");
      z_->children = true;
      tot_ = -1;
      CloseCoupon();
      if (reg == "C420") C420(f);
      if (reg == "C460") C460(f);
      if (reg == "C490") C490(f);
    } else if (reg == "C425") {
      if (!z_ || tot_ < 0) return Error("C425 outside a C420");
      Tot& tot = z_->tots[static_cast<size_t>(tot_)];
      if (!Itemized(tot.code)) Error("C425 under C420 " + tot.code);
      if (!tot.items.insert(f[1]).second) Error("a second C425 of COD_ITEM " + f[1] + " in its C420");
      int64_t q = 0;
      if (!ParseNumber(f[2], 3, &q) || q <= 0) Error("C425 QTD must be > 0");
      const int64_t v = Amount(f[4], "VL_ITEM");
      if (v <= 0) Error("C425 VL_ITEM must be > 0");
      tot.itemSum += v;
      tot.hasItems = true;
      Cited(f[1], f[3]);
    } else if (reg == "C470") {
      if (!coupon_) return Error("C470 outside a C460");
      if (coupon_->cancelled) Error("C470 under a cancelled C460");
      int64_t q = 0;
      if (!ParseNumber(f[2], 3, &q) || q <= 0) Error("C470 QTD must be > 0");
      const int64_t v = Amount(f[5], "VL_ITEM");
      if (v <= 0) Error("C470 VL_ITEM must be > 0");
      if (f[7].empty() || f[7][0] != '5') Error("C470 CFOP must start with 5");
      coupon_->itemSum += v;
      int64_t aliq = 0;
      if (!f[8].empty() && !ParseNumber(f[8], 2, &aliq)) Error("C470 ALIQ_ICMS is no number");
      z_->itemsByClass[{f[6], f[7], aliq}] += v;
      Cited(f[1], f[4]);
    }
    if (reg == "C990" || reg == "0990" || reg == "9990") BlockCount(reg, f[1]);
    if (reg == "9900") table9900_[f[1]] = f[2];
    if (reg == "9999") total9999_ = f[1];
  }

  void End(int lines) {
    CloseZ();
    if (!total9999_.empty()) {
      int64_t v = 0;
      if (!ParseNumber(total9999_, 0, &v) || v != lines) {
        n_ = lines;
        Error("9999 counts " + total9999_ + " lines, the file has " + std::to_string(lines));
      }
    }
    if (counts_.count("9001")) {
      for (const auto& [reg, count] : counts_) {
        auto it = table9900_.find(reg);
        int64_t v = 0;
        if (it == table9900_.end() || !ParseNumber(it->second, 0, &v) || v != count) {
          Error("9900 of " + reg + " does not say " + std::to_string(count));
        }
      }
      for (const auto& [reg, count] : table9900_) {
        if (!counts_.count(reg)) Error("9900 names " + reg + ", which the file does not hold");
      }
    }
  }

 private:
  struct Tot {
    std::string code;
    int64_t value = 0;
    int64_t itemSum = 0;
    bool hasItems = false;
    std::set<std::string> items;
  };
  struct Coupon {
    bool cancelled = false;
    int64_t value = 0, itemSum = 0;
    int line = 0;
  };
  struct Z {
    int line = 0;
    int64_t vb = 0, gt = 0;
    bool children = false;
    std::vector<Tot> tots;
    std::set<std::pair<std::string, std::string>> totKeys;
    std::map<std::tuple<std::string, std::string, int64_t>, int64_t> itemsByClass;
    std::map<std::tuple<std::string, std::string, int64_t>, int64_t> c490;
    std::map<std::string, int64_t> c490ByRate;  // taxed rate digits → VL_OPR
    int64_t c490Total = 0;
    std::set<std::string> couponKeys;
    bool hasCoupons = false;
  };

  void C420(const Record& f) {
    if (!z_->totKeys.insert({f[1], f[3]}).second) {
      Error("a second C420 of COD_TOT_PAR " + f[1] + " and NR_TOT " + f[3]);
    }
    if (f[4].size() > 0 && f[3].empty()) Error("C420 DESCR_NR_TOT without NR_TOT");
    Tot t;
    t.code = f[1];
    t.value = Amount(f[2], "VLR_ACUM_TOT");
    z_->tots.push_back(std::move(t));
    tot_ = static_cast<int>(z_->tots.size()) - 1;
  }

  void C460(const Record& f) {
    CloseCoupon();
    z_->hasCoupons = true;
    Coupon c;
    c.line = n_;
    c.cancelled = f[2] == "02";
    if (f[1] != "02" && f[1] != "2D" && f[1] != "60") Error("C460 COD_MOD " + f[1]);
    if (f[2] != "00" && f[2] != "01" && f[2] != "02") Error("C460 COD_SIT " + f[2]);
    int64_t num = 0;
    if (!ParseNumber(f[3], 0, &num) || num <= 0) Error("C460 NUM_DOC must be > 0");
    if (!z_->couponKeys.insert(f[1] + "|" + f[3] + "|" + f[4]).second) {
      Error("a second C460 of COD_MOD, NUM_DOC and DT_DOC " + f[1] + ", " + f[3] + ", " + f[4]);
    }
    if (c.cancelled) {
      for (size_t i = 4; i < f.size(); ++i) {
        if (!f[i].empty()) Error("a cancelled C460 holds only REG, COD_MOD, COD_SIT and NUM_DOC");
      }
    } else {
      c.value = Amount(f[5], "VL_DOC");
      if (c.value <= 0) Error("C460 VL_DOC must be > 0");
      const size_t id = f[8].size();
      if (id != 0 && id != 11 && id != 14) Error("C460 CPF_CNPJ of " + std::to_string(id) + " digits");
    }
    coupon_ = c;
  }

  void C490(const Record& f) {
    int64_t aliq = 0;
    if (!f[3].empty() && !ParseNumber(f[3], 2, &aliq)) Error("C490 ALIQ_ICMS is no number");
    const auto key = std::make_tuple(f[1], f[2], aliq);
    if (z_->c490.count(key)) Error("a second C490 of CST_ICMS, CFOP and ALIQ_ICMS " + f[1] + ", " + f[2] + ", " + f[3]);
    const int64_t opr = Amount(f[4], "VL_OPR"), bc = Amount(f[5], "VL_BC_ICMS"), icms = Amount(f[6], "VL_ICMS");
    z_->c490[key] = opr;
    z_->c490Total += opr;
    if (aliq > 0) z_->c490ByRate[std::to_string(aliq)] += opr;
    if (f[2].empty() || f[2][0] != '5') Error("C490 CFOP must start with 5");
    if (f[1].size() != 3) Error("C490 CST_ICMS must have 3 digits");
    if (Untaxed(f[1])) {
      if (bc != 0 || aliq != 0 || icms != 0) Error("C490 of CST " + f[1] + " must have base, rate and ICMS 0");
    } else if (!AnyTax(f[1])) {
      if (bc <= 0 || aliq <= 0 || icms <= 0) Error("C490 of CST " + f[1] + " must have base, rate and ICMS > 0");
    }
    // ICMS = rate × base, to the cent.
    const __int128 expected = (static_cast<__int128>(aliq) * bc + 5000) / 10000;
    if (static_cast<int64_t>(expected) - icms > 1 || icms - static_cast<int64_t>(expected) > 1) {
      Error("C490 VL_ICMS is not ALIQ_ICMS × VL_BC_ICMS");
    }
  }

  void CloseCoupon() {
    if (coupon_ && !coupon_->cancelled && coupon_->itemSum != coupon_->value) {
      const int keep = n_;
      n_ = coupon_->line;
      Error("C460 VL_DOC " + Cents(coupon_->value) + " is not the sum of its C470 " + Cents(coupon_->itemSum));
      n_ = keep;
    }
    coupon_.reset();
  }

  void CloseZ() {
    CloseCoupon();
    tot_ = -1;
    if (!z_) return;
    const int keep = n_;
    n_ = z_->line;
    Z& z = *z_;
    if (z.vb == 0 && z.children) Error("C405 with VL_BRT 0 has children");
    int64_t gross = 0, fiscal = 0;
    std::map<std::string, int64_t> byRate;
    for (const Tot& t : z.tots) {
      if (!OutsideGrossSale(t.code)) gross += t.value;
      if (Fiscal(t.code)) fiscal += t.value;
      char kind = 0;
      std::string rate;
      if (RateCode(t.code, &kind, &rate) && kind == 'T') {
        int64_t r = 0;
        ParseNumber(rate, 0, &r);
        byRate[std::to_string(r)] += t.value;
      }
      if (profile_ == "B" && Itemized(t.code)) {
        // A Z whose items could not be told is written without them, and said so.
        if (!t.hasItems) Warning("C420 " + t.code + " without C425 in profile B");
      }
      if (t.hasItems && t.itemSum != t.value) {
        Error("C420 " + t.code + " " + Cents(t.value) + " is not the sum of its C425 " + Cents(t.itemSum));
      }
    }
    if (z.vb != 0 || !z.tots.empty()) {
      if (gross != z.vb) Error("C405 VL_BRT " + Cents(z.vb) + " is not the sum of its C420 " + Cents(gross));
    }
    if (!z.c490.empty() || fiscal != 0) {
      if (fiscal != z.c490Total) {
        Error("the fiscal C420 add up to " + Cents(fiscal) + ", the C490 VL_OPR to " + Cents(z.c490Total));
      }
      for (const auto& [rate, value] : byRate) {
        const int64_t c490 = z.c490ByRate.count(rate) ? z.c490ByRate[rate] : 0;
        if (c490 != value) {
          Error("C420 at rate " + rate + " add up to " + Cents(value) + ", the C490 of that rate to " + Cents(c490));
        }
      }
    }
    if (z.hasCoupons) {
      for (const auto& [key, value] : z.c490) {
        auto it = z.itemsByClass.find(key);
        if (it == z.itemsByClass.end()) {
          Error("C490 " + std::get<0>(key) + "/" + std::get<1>(key) + " has no C470 of its combination");
        } else if (it->second != value) {
          Error("C490 " + std::get<0>(key) + "/" + std::get<1>(key) + " VL_OPR " + Cents(value) +
                " is not the sum of its C470 " + Cents(it->second));
        }
      }
      for (const auto& [key, value] : z.itemsByClass) {
        if (!z.c490.count(key)) Error("C470 of " + std::get<0>(key) + "/" + std::get<1>(key) + " without C490");
      }
    }
    n_ = keep;
    z_.reset();
  }

  void BlockCount(const std::string& reg, const std::string& value) {
    const char block = reg[0];
    int64_t v = 0;
    const int expected = blockLines_[block] + (block == '9' ? 1 : 0);  // 9999 follows 9990
    if (!ParseNumber(value, 0, &v) || v != expected) {
      Error(reg + " counts " + value + " lines, block " + std::string(1, block) + " has " +
            std::to_string(expected));
    }
  }

  void Cited(const std::string& item, const std::string& unit) {
    cited_.push_back({n_, item, unit});
  }

 public:
  void CheckCitations() {
    if (units_.empty() && items_.empty()) return;  // no block 0 tables in this file
    for (const auto& [line, item, unit] : cited_) {
      n_ = line;
      if (!items_.count(item)) Error("COD_ITEM " + item + " is not in 0200");
      if (!units_.count(unit)) Error("UNID " + unit + " is not in 0190");
    }
  }

 private:
  int64_t Amount(const std::string& field, const char* name) {
    int64_t v = 0;
    if (!ParseNumber(field, 2, &v)) {
      Error(std::string(name) + " '" + field + "' is no amount");
      return 0;
    }
    return v;
  }
  static std::string Cents(int64_t cents) { return Amount2(cents * 100); }
  void Error(const std::string& text) { r_.errors.push_back("line " + std::to_string(n_) + ": " + text); }
  void Warning(const std::string& text) { r_.warnings.push_back("line " + std::to_string(n_) + ": " + text); }

  CheckReport& r_;
  int n_ = 0;
  std::map<std::string, int> counts_;
  std::map<char, int> blockLines_;
  std::map<std::string, std::string> table9900_;
  std::string total9999_;
  std::string dtFin_, profile_;
  std::set<std::string> units_, items_, c400Keys_;
  std::vector<std::tuple<int, std::string, std::string>> cited_;
  bool inC400_ = false;
  std::optional<Z> z_;
  int tot_ = -1;  // the current C420 of the Z
  std::optional<Coupon> coupon_;
};

}  // namespace

CheckReport CheckEfd(std::string_view text) {
  CheckReport report;
  Checker checker(report);
  size_t pos = 0;
  int n = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++n;
    const Record f = SplitLine(line);
    if (f.empty() || f[0].empty()) {
      report.errors.push_back("line " + std::to_string(n) + ": not a record between pipes");
      continue;
    }
    checker.Line(n, f);
  }
  checker.End(n);
  checker.CheckCitations();
  report.lines = n;
  return report;
}

}  // namespace tv::efd
