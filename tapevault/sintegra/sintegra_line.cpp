#include "sintegra/sintegra_line.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "common/codepage.h"

namespace tv::sintegra {
namespace {

// value × 10^k printed as "%0W.4f" for a fixed-point raw value with `decimals` decimals, where
// value × 10^k keeps `decimals - k` of them (so the printed fraction is exact, no rounding).
std::string FixedPoint(int64_t raw, int shiftDecimals, size_t width, std::string_view field) {
  // raw / 10^shiftDecimals is the printed value; its fraction has shiftDecimals digits.
  const bool negative = raw < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  uint64_t scale = 1;
  for (int i = 0; i < shiftDecimals; ++i) scale *= 10;
  uint64_t fraction = magnitude % scale;
  for (int i = shiftDecimals; i < 4; ++i) fraction *= 10;
  char buf[64];
  const int total = static_cast<int>(width) + 5;
  const int intWidth = total - 5 - (negative ? 1 : 0);
  const int n = std::snprintf(buf, sizeof buf, "%s%0*" PRIu64 ".%04" PRIu64, negative ? "-" : "",
                              intWidth < 1 ? 1 : intWidth, magnitude / scale, fraction);
  if (n < 0 || static_cast<size_t>(n) > width + 5) {
    throw FieldOverflow(std::string(field), std::string(buf, n < 0 ? 0 : static_cast<size_t>(n)));
  }
  return std::string(buf, width);
}

std::string Printed(const char* format, size_t printedWidth, double value, size_t width,
                    std::string_view field) {
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, format, static_cast<int>(printedWidth), value);
  if (n < 0 || static_cast<size_t>(n) >= sizeof buf || static_cast<size_t>(n) > printedWidth) {
    throw FieldOverflow(std::string(field), n > 0 && static_cast<size_t>(n) < sizeof buf
                                                ? std::string(buf, static_cast<size_t>(n))
                                                : std::string("?"));
  }
  return std::string(buf, width);
}

}  // namespace

void Line::Put(size_t position, size_t width, std::string_view cp1252) {
  if (position == 0 || position > kLineWidth) return;
  const size_t room = std::min(width, kLineWidth - (position - 1));
  const size_t n = std::min(room, cp1252.size());
  // A control character (a line break in a description, say) would break the file's lines: it
  // takes its place as a blank.
  std::transform(cp1252.begin(), cp1252.begin() + static_cast<std::ptrdiff_t>(n),
                 text_.begin() + static_cast<std::ptrdiff_t>(position - 1),
                 [](char c) { return static_cast<unsigned char>(c) < 0x20 ? ' ' : c; });
}

void Line::PutText(size_t position, size_t width, std::string_view utf8) {
  Put(position, width, Utf8ToCp1252(utf8));
}

std::string Line::Bytes() const {
  std::string s(text_.begin(), text_.end());
  s += "\r\n";
  return s;
}

// Currency raw values carry four decimals: value × 100 keeps two, value × 1000 keeps one.
std::string Amount2(int64_t raw, size_t width, std::string_view field) {
  return FixedPoint(raw, 2, width, field);
}

std::string Amount3(int64_t raw, size_t width, std::string_view field) {
  return FixedPoint(raw, 1, width, field);
}

std::string Quantity3(double value, size_t width, std::string_view field) {
  return Printed("%0*.4f", width + 5, value * 1000.0, width, field);
}

std::string Thousandths(double value, size_t width, std::string_view field) {
  return Printed("%0*.0f", width, value * 1000.0, width, field);
}

std::string Counter(int64_t value, size_t width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*" PRId64, static_cast<int>(width), value);
  return std::string(buf).substr(0, width);
}

std::string RemoveChars(std::string_view text, std::string_view set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (set.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

std::string RightAlignedDigits(std::string_view text, size_t width) {
  std::string digits = RemoveChars(text, kPhoneSet);
  if (digits.size() >= width) return digits.substr(0, width);
  return std::string(width - digits.size(), '0') + digits;
}

}  // namespace tv::sintegra
