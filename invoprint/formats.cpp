#include "formats.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "messages.h"
#include "text.h"

namespace inv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void ThrowNotAFloat(std::string_view text) {
  throw Error("'" + Cp1252ToUtf8(text) + std::string(kMsgNotAFloat));
}

// Fixed-point amount with four decimals, as the platform's currency type holds it.
constexpr __int128 kCurrencyMax = 922337203685477'5807LL;

bool ReadCurrency(std::string_view text, __int128& out) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  __int128 units = 0;
  int decimals = -1;  // -1 before the comma
  int digits = 0;
  bool round_up = false;
  for (const char c : s) {
    if (c == ',' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (!IsDigit(c)) return false;
    ++digits;
    if (decimals >= 4) {
      if (decimals == 4) round_up = c >= '5';
      ++decimals;
      continue;
    }
    units = units * 10 + (c - '0');
    if (units > kCurrencyMax * 10) return false;
    if (decimals >= 0) ++decimals;
  }
  if (digits == 0) return false;
  for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) units *= 10;
  if (round_up) ++units;
  if (units > kCurrencyMax) return false;
  out = negative ? -units : units;
  return true;
}

std::string RenderCurrency(__int128 v) {
  const bool negative = v < 0;
  if (negative) v = -v;
  std::string frac;
  __int128 whole = v / 10000;
  int rest = static_cast<int>(v % 10000);
  for (int i = 0; i < 4; ++i) {
    frac.insert(frac.begin(), static_cast<char>('0' + rest % 10));
    rest /= 10;
  }
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  std::string integer;
  do {
    integer.insert(integer.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
    whole /= 10;
  } while (whole != 0);
  std::string out = negative ? "-" + integer : integer;
  if (!frac.empty()) out += "," + frac;
  return out;
}

bool ReadFixedDigits(std::string_view s, size_t pos, size_t count, int& out) {
  if (pos + count > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (!IsDigit(s[i])) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

std::string TwoDigits(int v) { return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)}; }

}  // namespace

std::string DecimalPointToComma(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c == '.') c = ',';
  }
  return out;
}

double ParseDecimalComma(std::string_view text) {
  const std::string_view s = Trim(text);
  std::string plain;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) plain += s[i++];
  int digits = 0;
  bool comma = false;
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i])) {
      ++digits;
      plain += s[i];
    } else if (s[i] == ',' && !comma) {
      comma = true;
      plain += '.';
    } else {
      break;
    }
  }
  if (digits == 0) ThrowNotAFloat(text);
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) plain += s[i++];
    int exp_digits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i, ++exp_digits) plain += s[i];
    if (exp_digits == 0) ThrowNotAFloat(text);
  }
  if (i != s.size()) ThrowNotAFloat(text);
  double v = 0;
  const char* begin = plain.data() + (plain[0] == '+' ? 1 : 0);
  const auto r = std::from_chars(begin, plain.data() + plain.size(), v);
  // Too large reads as infinity, which the amount in words refuses as too large; too small as 0.
  if (r.ec == std::errc::result_out_of_range) {
    if (plain.find("e-") != std::string::npos) return 0.0;
    return plain[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  if (r.ec != std::errc() || r.ptr != plain.data() + plain.size()) ThrowNotAFloat(text);
  return v;
}

std::string SumAmounts(const std::vector<std::string_view>& operands) {
  __int128 total = 0;
  for (const auto op : operands) {
    __int128 v = 0;
    if (ReadCurrency(DecimalPointToComma(op), v)) total += v;
  }
  return RenderCurrency(total);
}

std::string DateTimeText(std::string_view iso) {
  if (iso.empty()) return {};
  const std::string_view s = Trim(iso);
  auto fail = [&]() -> std::string {
    throw Error("'" + Cp1252ToUtf8(iso) + std::string(kMsgNotADateTime));
  };
  int y, mo, d;
  if (!ReadFixedDigits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !ReadFixedDigits(s, 5, 2, mo) ||
      s[7] != '-' || !ReadFixedDigits(s, 8, 2, d)) {
    return fail();
  }
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo)) return fail();
  int h = 0, mi = 0, se = 0;
  bool fraction = false;
  size_t p = 10;
  if (p < s.size() && (s[p] == 'T' || s[p] == ' ')) {
    if (!ReadFixedDigits(s, p + 1, 2, h) || p + 3 >= s.size() || s[p + 3] != ':' ||
        !ReadFixedDigits(s, p + 4, 2, mi)) {
      return fail();
    }
    p += 6;
    if (p < s.size() && s[p] == ':') {
      if (!ReadFixedDigits(s, p + 1, 2, se)) return fail();
      p += 3;
      if (p < s.size() && s[p] == '.') {
        ++p;
        const size_t start = p;
        for (; p < s.size() && IsDigit(s[p]); ++p) fraction = fraction || s[p] != '0';
        if (p == start) return fail();
      }
    }
    if (h > 23 || mi > 59 || se > 59) return fail();
  }
  // Offset: Z, +HH:MM, -HH:MM or +HHMM; it only has to be well formed.
  if (p < s.size()) {
    int oh, om;
    if (s[p] == 'Z' && p + 1 == s.size()) {
      p = s.size();
    } else if ((s[p] == '+' || s[p] == '-') && ReadFixedDigits(s, p + 1, 2, oh)) {
      if (p + 3 == s.size()) {
        p = s.size();
      } else if (s[p + 3] == ':' && ReadFixedDigits(s, p + 4, 2, om) && p + 6 == s.size()) {
        p = s.size();
      } else if (ReadFixedDigits(s, p + 3, 2, om) && p + 5 == s.size()) {
        p = s.size();
      }
    }
    if (p != s.size()) return fail();
  }
  std::string out = TwoDigits(d) + "/" + TwoDigits(mo) + "/" + std::to_string(y / 1000) +
                    std::to_string(y / 100 % 10) + TwoDigits(y % 100);
  if (h != 0 || mi != 0 || se != 0 || fraction) {
    out += " " + TwoDigits(h) + ":" + TwoDigits(mi) + ":" + TwoDigits(se);
  }
  return out;
}

}  // namespace inv
