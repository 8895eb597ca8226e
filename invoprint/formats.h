// Numbers, amounts and dates as the DANFE shows them: the Brazilian settings (decimal comma,
// DD/MM/AAAA, HH:MM:SS) whatever the process locale is. Texts are Windows-1252.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace inv {

// Decimal-point conversion: every "." becomes the decimal comma.
std::string DecimalPointToComma(std::string_view text);

// Reads a number written with the decimal comma (blanks around it, a sign, digits with at most
// one comma, an exponent). Anything else is an Error "'<text>' is not a valid floating point
// value".
double ParseDecimalComma(std::string_view text);

// Sum: every operand after the decimal-point conversion, read as a fixed-point amount with four
// decimals (an empty or unreadable text counts as 0), added exactly, and written in the shortest
// form with the decimal comma: "100,5", "0", "-3,25".
std::string SumAmounts(const std::vector<std::string_view>& operands);

// The text of an NF-e date-time ("2010-05-03", "2025-05-12T12:34:49-03:00"): DD/MM/AAAA, then a
// space and HH:MM:SS unless the time is exactly midnight. The date and time are kept as written
// (an offset is not applied). "" stays "". Anything that is not such a date is an Error
// "'<text>' is not a valid date and time".
std::string DateTimeText(std::string_view iso);

}  // namespace inv
