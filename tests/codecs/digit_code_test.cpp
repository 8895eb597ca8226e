/*
 * Tests the decimal digit code, which packs a digit string into groups of three digits in 10 bits,
 * with a trailing pair in 8 bits or a single digit in 4. It checks the size formulas DigitBits and
 * DigitCountFromBits. It writes fields with CFieldWriter and reads them back through ReadDigits,
 * including refusals of out-of-range groups and of reads past the end.
 */
#include "mfd/digit_code.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "mfd/codec_status.h"

namespace tv {
namespace {

TEST(DigitCode, SizesAndTheirInverse) {
  // Groups of three take 10 bits and the remainder takes 8 or 4: 8 digits are 10 + 10 + 8 = 28
  // bits, and 13 digits are 4 × 10 + 4 = 44.
  struct Case { size_t digits, bits; } const cases[] = {{0, 0}, {1, 4}, {2, 8}, {3, 10}, {5, 18}, {8, 28}, {13, 44}, {14, 48}};
  for (const Case& c : cases) {
    EXPECT_EQ(DigitBits(c.digits), c.bits) << c.digits;
    EXPECT_EQ(DigitCountFromBits(c.bits), c.digits) << c.bits;
  }
  for (size_t c = 0; c < 80; ++c) EXPECT_EQ(DigitCountFromBits(DigitBits(c)), c);
}

TEST(DigitCode, GroupsKeepTheirLeadingZeros) {
  CFieldWriter w;
  w.Write(7, 10);   // "007"
  w.Write(5, 8);    // "05"
  w.Write(0, 4);    // "0"
  CFieldReader r;
  r.OpenFixed(w.Bytes().data(), w.BitCount());
  char text[8];
  // ReadDigits writes a terminated string of exactly the requested number of digits.
  ASSERT_EQ(ReadDigits(r, 3, text), codec_status::kOk);
  EXPECT_STREQ(text, "007");
  ASSERT_EQ(ReadDigits(r, 2, text), codec_status::kOk);
  EXPECT_STREQ(text, "05");
  ASSERT_EQ(ReadDigits(r, 1, text), codec_status::kOk);
  EXPECT_STREQ(text, "0");
}

TEST(DigitCode, WritesThreeDigitGroupsThenTheRest) {
  CFieldWriter w;
  ASSERT_TRUE(WriteDigits(w, "12345", 5));
  EXPECT_EQ(w.BitCount(), 18u);
  CFieldReader r;
  r.OpenFixed(w.Bytes().data(), w.BitCount());
  uint32_t v = 0;
  ASSERT_EQ(r.Read(10, &v), codec_status::kOk);
  EXPECT_EQ(v, 123u);
  ASSERT_EQ(r.Read(8, &v), codec_status::kOk);
  EXPECT_EQ(v, 45u);
  // A non-digit is refused and nothing is written, so the bit count stays 18.
  EXPECT_FALSE(WriteDigits(w, "12a", 3));
  EXPECT_EQ(w.BitCount(), 18u);
}

TEST(DigitCode, RefusesGroupsThatDoNotFitTheirDigits) {
  // A group's value must fit its digit count. 1000 in a three-digit group is a bad field, and
  // asking for three digits where only four bits exist is past the end.
  struct Case { unsigned bits; uint32_t value; size_t digits; int status; } const cases[] = {
      {10, 999, 3, codec_status::kOk}, {10, 1000, 3, codec_status::kBadField}, {10, 1023, 3, codec_status::kBadField},
      {8, 99, 2, codec_status::kOk},   {8, 100, 2, codec_status::kBadField},   {4, 9, 1, codec_status::kOk},
      {4, 15, 1, codec_status::kBadField}, {4, 1, 3, codec_status::kPastEnd},
  };
  for (const Case& c : cases) {
    CFieldWriter w;
    w.Write(c.value, c.bits);
    CFieldReader r;
    r.OpenFixed(w.Bytes().data(), w.BitCount());
    char text[8];
    EXPECT_EQ(ReadDigits(r, c.digits, text), c.status) << c.bits << " bits of " << c.value;
  }
}

TEST(DigitCode, RandomCodesRoundTrip) {
  const uint32_t seed = 42;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::vector<std::string> codes;
  CFieldWriter w;
  for (int i = 0; i < 2000; ++i) {
    // Lengths run from 0 to 76, so text[80] holds the longest code with its terminator.
    std::string code(rng() % 77, '0');
    for (char& c : code) c = static_cast<char>('0' + rng() % 10);
    ASSERT_TRUE(WriteDigits(w, code.data(), code.size()));
    codes.push_back(code);
  }
  CFieldReader r;
  r.OpenFixed(w.Bytes().data(), w.BitCount());
  char text[80];
  for (const std::string& code : codes) {
    ASSERT_EQ(ReadDigits(r, code.size(), text), codec_status::kOk);
    ASSERT_EQ(std::string(text), code);
  }
  // The groups of all the codes together use exactly the bits written.
  EXPECT_TRUE(r.AtEnd());
}

}  // namespace
}  // namespace tv
