#include "efd/tax_map.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace tv::efd {

namespace {

constexpr const char* kDefaults[][3] = {
    {"T", "000", "5102"},   {"S", "041", "5933"},   {"F1", "060", "5405"}, {"I1", "040", "5102"},
    {"N1", "041", "5102"},  {"FS1", "041", "5933"}, {"IS1", "041", "5933"}, {"NS1", "041", "5933"},
};

bool AllDigits(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool KnownKey(const std::string& key) {
  for (const auto& d : kDefaults) {
    if (key == d[0]) return true;
  }
  if (key.size() == 3 && (key[0] == 'T' || key[0] == 'S') && AllDigits(key.substr(1), 2)) {
    const int n = std::stoi(key.substr(1));
    return n >= 1 && n <= 16;
  }
  return false;
}

std::string PositionKey(char kind, int position) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%c%02d", kind, position);
  return buf;
}

}  // namespace

TaxMap TaxMap::Defaults() {
  TaxMap m;
  for (const auto& d : kDefaults) m.classes_[d[0]] = {d[1], d[2], {}};
  return m;
}

std::string TaxMap::DefaultsText() {
  std::string out =
      "# CST of ICMS and CFOP of each totalizer of the Reduction Z: KEY=CST CFOP [description]\n"
      "# T and S stand for every ICMS and ISSQN rate; T01..T16 and S01..S16 for the rate in that\n"
      "# position of the printer (the description tells two totalizers of one rate apart).\n";
  for (const auto& d : kDefaults) out += std::string(d[0]) + "=" + d[1] + " " + d[2] + "\n";
  return out;
}

std::string TaxMap::Set(const std::string& key, const std::string& value) {
  if (!KnownKey(key)) {
    return "expected KEY=CST CFOP with KEY one of T, T01..T16, S, S01..S16, F1, I1, N1, FS1, IS1, NS1";
  }
  std::istringstream v(value);
  TaxClass c;
  v >> c.cst >> c.cfop;
  std::getline(v, c.description);
  c.description = Trim(c.description);
  if (!AllDigits(c.cst, 3) || !AllDigits(c.cfop, 4) || c.cfop[0] != '5') {
    return key + " wants a CST of three digits and a CFOP of four digits starting with 5";
  }
  classes_[key] = c;
  return {};
}

const TaxClass& TaxMap::Of(char kind, int position) const {
  if (auto it = classes_.find(PositionKey(kind, position)); it != classes_.end()) return it->second;
  return classes_.at(std::string(1, kind));
}

const TaxClass& TaxMap::Of(const std::string& fixedCell) const { return classes_.at(fixedCell); }

}  // namespace tv::efd
