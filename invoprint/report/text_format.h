// Text helpers of the report: Windows-1252 to UTF-8, and the edit masks of the DANFE script.
#pragma once

#include <string>
#include <string_view>

namespace inv::report {

// Windows-1252 text as UTF-8 (the five unassigned bytes become U+FFFD).
std::string Cp1252ToUtf8(std::string_view text);

// Formats `value` through an edit mask such as "00\.000\.000\/0000\-00;0;_": each "0" takes the
// next character of the value, a backslash makes the next character a literal, other characters
// are literals, and everything from the first ";" on is the mask's options (the value holds no
// literals). A value that is not all ASCII digits, or whose length differs from the number of
// "0" positions, is returned unchanged: an IE "ISENTO", a foreign ID or a short CEP prints as
// the tables hold it.
std::string ApplyDigitMask(std::string_view value, std::string_view mask);

// The same mask for a value of up to as many digits as the mask has positions: the digits fill
// the positions from the left and the positions after the last digit stay empty, with the
// literals that follow them (a 44-digit key in a 45-position pattern ends on its 44th digit).
// Anything else is returned unchanged.
std::string FillDigitMask(std::string_view value, std::string_view mask);

// Display formats of the report's text objects. Each reads the text as the tables hold it and
// returns it unchanged when it is not what the format expects, so a wrong value is still seen.
//
// A number in the Brazilian form: "." between thousands (when `grouping`), "," before the
// decimals. The text is a decimal number with a point ("224078.00", "-3.5", "18.9000000000") or
// with a comma and no point ("100,5", as the loader's sums write them), blanks around it allowed.
// It gets as many decimals as it is written with, but at least `min_decimals` and at most
// `max_decimals`, rounded half away from zero: with 2..2 "224078" reads "224.078,00", with 0..4
// "18.9000000000" reads "18,9000" and "3" reads "3". "" stays "".
std::string FormatNumber(std::string_view text, int min_decimals, int max_decimals, bool grouping = true);
// The date of an ISO date or date-time ("2025-06-11", "2024-12-10T14:00:00-03:00") or of a text
// that starts with DD/MM/AAAA, as DD/MM/AAAA.
std::string FormatDate(std::string_view text);
// The time of a date-time as written, without any time-zone shift, as HH:MM:SS (seconds "00"
// when the text has none): "2024-12-10T14:00:00-03:00", "16/09/2011 17:32:38" and "09:40" give
// "14:00:00", "17:32:38" and "09:40:00". A text with a date and no time gives ""; any other text
// is returned unchanged.
std::string FormatTime(std::string_view text);

}  // namespace inv::report
