#include "report/text_format.h"

#include <algorithm>

namespace inv::report {

namespace {

// Code points of bytes 0x80-0x9F in Windows-1252; 0 marks the unassigned ones.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool AllAsciiDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (unsigned char b : text) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (b < 0xA0) {
      const char16_t cp = kHighControls[b - 0x80];
      AppendUtf8(out, cp != 0 ? cp : 0xFFFD);
    } else {
      AppendUtf8(out, b);
    }
  }
  return out;
}

std::string ApplyDigitMask(std::string_view value, std::string_view mask) {
  const size_t options = mask.find(';');
  if (options != std::string_view::npos) mask = mask.substr(0, options);
  size_t slots = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '\\') {
      ++i;
    } else if (mask[i] == '0') {
      ++slots;
    }
  }
  if (value.size() != slots || !AllAsciiDigits(value)) return std::string(value);
  std::string out;
  out.reserve(mask.size());
  size_t next = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '\\') {
      if (i + 1 < mask.size()) out.push_back(mask[++i]);
    } else if (mask[i] == '0') {
      out.push_back(value[next++]);
    } else {
      out.push_back(mask[i]);
    }
  }
  return out;
}

}  // namespace inv::report

namespace inv::report {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads two digits at `at`; false when they are not there.
bool TwoDigitsAt(std::string_view s, size_t at, int* v) {
  if (at + 2 > s.size() || !IsDigit(s[at]) || !IsDigit(s[at + 1])) return false;
  *v = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

bool IsoDateAt(std::string_view s) {
  return s.size() >= 10 && IsDigit(s[0]) && IsDigit(s[1]) && IsDigit(s[2]) && IsDigit(s[3]) &&
         s[4] == '-' && IsDigit(s[5]) && IsDigit(s[6]) && s[7] == '-' && IsDigit(s[8]) && IsDigit(s[9]);
}

bool BrazilianDateAt(std::string_view s) {
  return s.size() >= 10 && IsDigit(s[0]) && IsDigit(s[1]) && s[2] == '/' && IsDigit(s[3]) &&
         IsDigit(s[4]) && s[5] == '/' && IsDigit(s[6]) && IsDigit(s[7]) && IsDigit(s[8]) && IsDigit(s[9]);
}

// HH:MM or HH:MM:SS at the start of `s`, as HH:MM:SS; "" when there is none.
std::string TimeAt(std::string_view s) {
  int h = 0, m = 0, sec = 0;
  if (!TwoDigitsAt(s, 0, &h) || s.size() < 5 || s[2] != ':' || !TwoDigitsAt(s, 3, &m)) return {};
  if (s.size() >= 8 && s[5] == ':' && !TwoDigitsAt(s, 6, &sec)) return {};
  if (h > 23 || m > 59 || sec > 59) return {};
  std::string out(s.substr(0, 5));
  out += s.size() >= 8 && s[5] == ':' ? std::string(s.substr(5, 3)) : std::string(":00");
  return out;
}

}  // namespace

std::string FillDigitMask(std::string_view value, std::string_view mask) {
  const size_t options = mask.find(';');
  if (options != std::string_view::npos) mask = mask.substr(0, options);
  size_t slots = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '\\') {
      ++i;
    } else if (mask[i] == '0') {
      ++slots;
    }
  }
  if (value.empty() || value.size() > slots || !AllAsciiDigits(value)) return std::string(value);
  std::string out;
  out.reserve(mask.size());
  size_t next = 0;
  for (size_t i = 0; i < mask.size() && next < value.size(); ++i) {
    if (mask[i] == '\\') {
      if (i + 1 < mask.size()) out.push_back(mask[++i]);
    } else if (mask[i] == '0') {
      out.push_back(value[next++]);
    } else {
      out.push_back(mask[i]);
    }
  }
  return out;
}

std::string FormatNumber(std::string_view text, int min_decimals, int max_decimals, bool grouping) {
  const std::string_view s = TrimBlanks(text);
  if (s.empty()) return std::string(text);
  size_t i = 0;
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') negative = s[i++] == '-';
  const bool hasPoint = s.find('.') != std::string_view::npos;
  const char separator = hasPoint ? '.' : ',';
  std::string whole, fraction;
  for (; i < s.size() && IsDigit(s[i]); ++i) whole += s[i];
  if (i < s.size() && s[i] == separator) {
    for (++i; i < s.size() && IsDigit(s[i]); ++i) fraction += s[i];
  }
  if (i != s.size() || (whole.empty() && fraction.empty())) return std::string(text);
  if (max_decimals < min_decimals) max_decimals = min_decimals;
  const int wanted = std::clamp(static_cast<int>(fraction.size()), min_decimals, max_decimals);
  // Digits of the rounded value, decimals included, most significant first.
  std::string digits = whole.empty() ? "0" : whole;
  const bool roundUp = static_cast<int>(fraction.size()) > wanted && fraction[wanted] >= '5';
  fraction.resize(wanted, '0');
  digits += fraction;
  if (roundUp) {
    size_t k = digits.size();
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    if (k == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[k - 1];
    }
  }
  std::string intPart = digits.substr(0, digits.size() - wanted);
  const std::string decPart = digits.substr(digits.size() - wanted);
  const size_t lead = intPart.find_first_not_of('0');
  intPart = lead == std::string::npos ? "0" : intPart.substr(lead);
  const bool zero = intPart == "0" && decPart.find_first_not_of('0') == std::string::npos;
  std::string out;
  if (negative && !zero) out += '-';
  for (size_t k = 0; k < intPart.size(); ++k) {
    if (grouping && k > 0 && (intPart.size() - k) % 3 == 0) out += '.';
    out += intPart[k];
  }
  if (wanted > 0) out += ',' + decPart;
  return out;
}

std::string FormatDate(std::string_view text) {
  const std::string_view s = TrimBlanks(text);
  if (IsoDateAt(s)) {
    std::string out;
    out.append(s.substr(8, 2)).append("/").append(s.substr(5, 2)).append("/").append(s.substr(0, 4));
    return out;
  }
  if (BrazilianDateAt(s)) return std::string(s.substr(0, 10));
  return std::string(text);
}

std::string FormatTime(std::string_view text) {
  const std::string_view s = TrimBlanks(text);
  if (s.empty()) return {};
  if (IsoDateAt(s) || BrazilianDateAt(s)) {
    if (s.size() == 10) return {};
    if (s[10] != 'T' && s[10] != ' ') return std::string(text);
    const std::string t = TimeAt(s.substr(11));
    return t.empty() ? std::string(text) : t;
  }
  const std::string t = TimeAt(s);
  return t.empty() ? std::string(text) : t;
}

}  // namespace inv::report
