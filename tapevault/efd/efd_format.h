// The field and line conventions of the EFD ICMS/IPI text file: one record per line, every field
// between pipes, numbers with a decimal comma and no grouping, dates as ddmmaaaa, texts in
// ISO 8859-1 without pipes, control characters or edge blanks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::efd {

using Record = std::vector<std::string>;  // field 1 is the record type ("C405")

// "|F1|F2|...|" followed by CR LF.
std::string RecordLine(const Record& record);
// The fields of one line (without its line end); an empty result when it is no pipe-wrapped line.
Record SplitLine(std::string_view line);

// A raw currency value (four implied decimals) with two decimals, rounded half away from zero:
// 123456 → "12,35". Negative values keep their sign (the file allows none: the checks refuse it).
std::string Amount2(int64_t raw);
// A quantity with three decimals, rounded half away from zero: 1.5 → "1,500".
std::string Quantity3(double quantity);
// A percentage in hundredths (1800) with two decimals: "18,00".
std::string Percent2(int64_t hundredths);
// The value of a numeric field in hundredths ("12,3" → 1230); false when it is no number with at
// most `decimals` decimals (digits, one comma, no sign).
bool ParseNumber(std::string_view field, int decimals, int64_t* scaled);

// "ddmmaaaa" from a stored date text "YYYY-MM-DD[ HH:MM:SS]"; empty when it is none.
std::string DateField(std::string_view stored);
// "aaaammdd" of a "ddmmaaaa" field, for comparing dates; empty when it is none.
std::string SortableDate(std::string_view ddmmaaaa);

// A database text (UTF-8) as a field: ISO 8859-1, characters outside it replaced ('?', or their
// plain form for the usual typographic ones), pipes and control characters removed, blanks at the
// edges trimmed, cut to `maxLength` characters.
std::string TextField(std::string_view utf8, size_t maxLength = 255);
// Digits only.
std::string DigitsOf(std::string_view text);

}  // namespace tv::efd
