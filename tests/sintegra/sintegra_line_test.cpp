#include "sintegra/sintegra_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tv::sintegra {
namespace {

TEST(SintegraLine, AmountsAreCutAfterTheImpliedDecimalsNeverRounded) {
  struct Case {
    int64_t raw;
    size_t width;
    const char* expected;
  };
  const Case cases[] = {
      {12345670, 12, "000000123456"},                // 1234.567
      {9999, 12, "000000000099"},                    // 0.9999 stays 0.99
      {0, 12, "000000000000"},
      {999999999999, 12, "009999999999"},
      {999999999999999999, 16, "9999999999999999"},
      {-50000, 12, "-00000000500"},                  // as printf writes a negative value
  };
  for (const Case& c : cases) EXPECT_EQ(Amount2(c.raw, c.width, "f"), c.expected) << c.raw;
  EXPECT_EQ(Amount3(300000, 13, "f"), "0000000030000");  // 30.00 with three decimals
  EXPECT_EQ(Amount3(12345, 13, "f"), "0000000001234");   // 1.2345 → 1.234
}

TEST(SintegraLine, QuantitiesTakeThreeDecimals) {
  EXPECT_EQ(Quantity3(1.5, 13, "q"), "0000000001500");
  EXPECT_EQ(Thousandths(1.5, 13, "q"), "0000000001500");
  // A single-precision 0.3 is 0.30000001...: both formations still give 300.
  EXPECT_EQ(Quantity3(static_cast<float>(0.3), 13, "q"), "0000000000300");
  EXPECT_EQ(Thousandths(static_cast<float>(0.3), 13, "q"), "0000000000300");
}

TEST(SintegraLine, AnAmountTooLargeForItsFieldIsAnErrorNotACut) {
  EXPECT_THROW(Amount2(int64_t{10'000'000'000} * 10'000, 12, "60A"), FieldOverflow);  // 10^10
  EXPECT_NO_THROW(Amount2(int64_t{9'999'999'999} * 10'000 + 9'999, 12, "60A"));
  EXPECT_THROW(Quantity3(1e10, 13, "q"), FieldOverflow);
  EXPECT_THROW(Thousandths(1e10, 13, "q"), FieldOverflow);
  try {
    Amount2(INT64_MAX, 16, "60M GT");
    FAIL();
  } catch (const FieldOverflow& e) {
    EXPECT_EQ(e.field(), "60M GT");
    EXPECT_EQ(e.value(), "92233720368547758.0700");
  }
}

TEST(SintegraLine, DigitsOfPhonesAndPostalCodes) {
  EXPECT_EQ(RightAlignedDigits("(11) 3333-4444", 10), "1133334444");
  EXPECT_EQ(RightAlignedDigits("01311-000", 8), "01311000");
  EXPECT_EQ(RightAlignedDigits("11 3333-4444", 12), "001133334444");
  EXPECT_EQ(RightAlignedDigits("+55 (11) 3333-4444", 10), "+551133334");  // surplus cut on the right
  EXPECT_EQ(RightAlignedDigits("", 8), "00000000");
  EXPECT_EQ(RemoveChars("12.345.678/0001-95", kIdSet), "12345678000195");
  EXPECT_EQ(RemoveChars("18,00%", kRateSet), "1800");
}

TEST(SintegraLine, TextIsPlacedInWindows1252AndCutByCharacters) {
  Line l;
  l.PutText(1, 6, "AÇÚCAR REFINADO");  // UTF-8 in: six characters, six bytes out
  l.Put(20, 5, "A\r\nB\t");             // no control character reaches the file
  l.Put(125, 5, "XYZ");                // cut at the end of the line
  const std::string b = l.Bytes();
  ASSERT_EQ(b.size(), 128u);
  EXPECT_EQ(b.substr(0, 7), "A\xC7\xDA" "CAR ");
  EXPECT_EQ(b.substr(19, 5), "A  B ");
  EXPECT_EQ(b.substr(124), "XY\r\n");
}

}  // namespace
}  // namespace tv::sintegra
