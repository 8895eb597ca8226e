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

}  // namespace inv::report
