#include "efd/efd_format.h"

#include <cmath>
#include <cstdio>

#include "common/codepage.h"

namespace tv::efd {

std::string RecordLine(const Record& record) {
  std::string line = "|";
  for (const std::string& f : record) {
    line += f;
    line += '|';
  }
  line += "\r\n";
  return line;
}

Record SplitLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.size() < 2 || line.front() != '|' || line.back() != '|') return {};
  Record fields;
  size_t pos = 1;
  while (pos < line.size()) {
    const size_t bar = line.find('|', pos);
    fields.emplace_back(line.substr(pos, bar - pos));
    pos = bar + 1;
  }
  return fields;
}

namespace {

std::string Fixed(int64_t scaled, int decimals) {
  const bool negative = scaled < 0;
  const uint64_t mag = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  uint64_t div = 1;
  for (int i = 0; i < decimals; ++i) div *= 10;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu,%0*llu", negative ? "-" : "",
                static_cast<unsigned long long>(mag / div), decimals,
                static_cast<unsigned long long>(mag % div));
  return buf;
}

}  // namespace

std::string Amount2(int64_t raw) {
  // To cents, half away from zero.
  const int64_t cents = raw >= 0 ? (raw / 100) + ((raw % 100) >= 50 ? 1 : 0)
                                 : -((-(raw / 100)) + ((-(raw % 100)) >= 50 ? 1 : 0));
  return Fixed(cents, 2);
}

std::string Quantity3(double quantity) {
  const double t = std::round(quantity * 1000.0);
  if (!(t > -9.2e18 && t < 9.2e18)) return "0,000";
  return Fixed(static_cast<int64_t>(t), 3);
}

std::string Percent2(int64_t hundredths) { return Fixed(hundredths, 2); }

bool ParseNumber(std::string_view field, int decimals, int64_t* scaled) {
  if (field.empty()) return false;
  int64_t whole = 0, frac = 0;
  int fracDigits = 0;
  bool comma = false, digits = false;
  for (char c : field) {
    if (c == ',' && !comma) {
      comma = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (comma) {
        if (++fracDigits > decimals) return false;
        frac = frac * 10 + (c - '0');
      } else {
        if (whole > 922337203685477LL) return false;
        whole = whole * 10 + (c - '0');
      }
    } else {
      return false;
    }
  }
  if (!digits) return false;
  for (int i = fracDigits; i < decimals; ++i) frac *= 10;
  int64_t mul = 1;
  for (int i = 0; i < decimals; ++i) mul *= 10;
  *scaled = whole * mul + frac;
  return true;
}

std::string DateField(std::string_view stored) {
  if (stored.size() < 10 || stored[4] != '-' || stored[7] != '-') return {};
  return std::string(stored.substr(8, 2)) + std::string(stored.substr(5, 2)) +
         std::string(stored.substr(0, 4));
}

std::string SortableDate(std::string_view d) {
  if (d.size() != 8) return {};
  for (char c : d) {
    if (c < '0' || c > '9') return {};
  }
  return std::string(d.substr(4, 4)) + std::string(d.substr(2, 2)) + std::string(d.substr(0, 2));
}

std::string TextField(std::string_view utf8, size_t maxLength) {
  std::string out;
  size_t pos = 0;
  uint32_t cp = 0;
  while (pos < utf8.size()) {
    if (!NextUtf8(utf8, pos, cp)) cp = '?';
    if (cp < 0x20 || cp == 0x7F || cp == '|' || (cp >= 0x80 && cp < 0xA0)) continue;
    switch (cp) {
      case 0x2018: case 0x2019: case 0x201A: cp = '\''; break;
      case 0x201C: case 0x201D: case 0x201E: cp = '"'; break;
      case 0x2013: case 0x2014: cp = '-'; break;
      case 0x20AC: out += "EUR"; continue;
      case 0x2026: out += "..."; continue;
      default: break;
    }
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
  }
  size_t a = 0, b = out.size();
  while (a < b && out[a] == ' ') ++a;
  while (b > a && out[b - 1] == ' ') --b;
  out = out.substr(a, b - a);
  if (out.size() > maxLength) {
    out.resize(maxLength);
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

std::string DigitsOf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

}  // namespace tv::efd
