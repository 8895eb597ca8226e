// The decimal-digit code: a string of c digits is stored as c / 3 fields of 10 bits (three digits
// each, leading zeros kept), then a 4-bit field for one remaining digit or an 8-bit field for two.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mfd/field_reader.h"

namespace tv {

// The bits that c digits take: 10 (c / 3) + 4 (c mod 3).
constexpr size_t DigitBits(size_t count) { return 10 * (count / 3) + 4 * (count % 3); }
// The digit count stored in `bits` bits: 3 (bits / 10) + (bits mod 10) / 4.
constexpr size_t DigitCountFromBits(size_t bits) { return 3 * (bits / 10) + (bits % 10) / 4; }

// Reads `count` digits as text into out[0..count) and writes a terminating zero at out[count].
// Answers the reader's status, or codec_status::kBadField for a group whose value has more digits
// than the group holds (10 bits above 999, 8 bits above 99, 4 bits above 9): printing it would
// not give `count` digits.
int ReadDigits(CFieldReader& reader, size_t count, char* out);

// Writes `count` characters '0'..'9'; false (nothing written) when one is not a digit.
bool WriteDigits(CFieldWriter& writer, const char* digits, size_t count);

}  // namespace tv
