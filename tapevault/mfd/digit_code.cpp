/*
 * Converts decimal digit strings to and from the grouped bit-field code. ReadDigits takes groups
 * from a CFieldReader and prints each one as fixed-width digits. WriteDigits checks the text and
 * then appends the same groups, in the same order, to a CFieldWriter, so the output of one can be
 * read back by the other.
 */
#include "mfd/digit_code.h"

#include "mfd/codec_status.h"

namespace tv {

namespace {

// Reads one group of `digits` (1..3) digits stored in `bits` bits.
int ReadGroup(CFieldReader& reader, unsigned bits, unsigned digits, char* out) {
  // Indexed by digit count: a group of n digits must hold a value below 10 to the n. A 10-bit
  // group can hold up to 1023, so values 1000..1023 are rejected.
  static constexpr uint32_t kLimit[] = {0, 10, 100, 1000};
  uint32_t value = 0;
  if (const int status = reader.Read(bits, &value); status != codec_status::kOk) return status;
  if (value >= kLimit[digits]) return codec_status::kBadField;
  // Fills from the right, so leading zeros are kept: the value 7 in a three-digit group gives
  // "007".
  for (unsigned i = digits; i-- > 0;) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return codec_status::kOk;
}

uint32_t GroupValue(const char* digits, unsigned count) {
  uint32_t v = 0;
  for (unsigned i = 0; i < count; ++i) v = v * 10 + static_cast<uint32_t>(digits[i] - '0');
  return v;
}

}  // namespace

int ReadDigits(CFieldReader& reader, size_t count, char* out) {
  size_t done = 0;
  // done only advances while three or more digits remain, so count - done never wraps. For
  // example, 7 digits give two 10-bit groups and one 4-bit group, 24 bits in all.
  for (; count - done >= 3; done += 3) {
    if (const int status = ReadGroup(reader, 10, 3, out + done); status != codec_status::kOk) return status;
  }
  if (count - done == 1) {
    if (const int status = ReadGroup(reader, 4, 1, out + done); status != codec_status::kOk) return status;
  } else if (count - done == 2) {
    if (const int status = ReadGroup(reader, 8, 2, out + done); status != codec_status::kOk) return status;
  }
  out[count] = '\0';
  return codec_status::kOk;
}

bool WriteDigits(CFieldWriter& writer, const char* digits, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Every character is checked before anything is written, so a rejected string leaves the
    // writer untouched.
    if (digits[i] < '0' || digits[i] > '9') return false;
  }
  size_t done = 0;
  for (; count - done >= 3; done += 3) writer.Write(GroupValue(digits + done, 3), 10);
  if (count - done == 1) writer.Write(GroupValue(digits + done, 1), 4);
  if (count - done == 2) writer.Write(GroupValue(digits + done, 2), 8);
  return true;
}

}  // namespace tv
