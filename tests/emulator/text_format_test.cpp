#include "emulator/text_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tv {
namespace {

TEST(FormatMoney, StylesSignsAndPadding) {
  struct Case {
    int64_t raw;
    char style;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {12'345'678, '.', 0, "1.234,56"},  // the last two decimals are dropped, not rounded
      {12'345'699, '.', 0, "1.234,56"},
      {0, '.', 0, "0,00"},
      {5, '.', 0, "0,00"},
      {1'000'000'000'000, '.', 0, "100.000.000,00"},
      {123'450'000, '.', 0, "12.345,00"},
      {12'345'678, 'V', 0, "1234,56"},
      {12'345'678, 'x', 0, "1234,56"},  // unknown styles read as 'V'
      {12'345'678, '+', 0, "+1.234,56"},
      {15'000, 'F', 0, "1,5"},
      {10'000, 'F', 0, "1"},
      {12'345, 'F', 0, "1,2345"},
      {0, 'F', 0, "0"},
      {19'900, 'f', 0, "1,99"},
      {19'950, 'f', 0, "1,995"},
      {10'000, 'f', 0, "1,00"},
      {1'800, '%', 0, "18,00%"},
      {700, '%', 0, "07,00%"},
      {12'345, '%', 0, "123,45%"},
      {12'345'600, '0', 20, "00000000000012345600"},
      {123, '0', 0, "00123"},
      {-12'345'678, '.', 0, "-1.234,56"},
      {-12'345'678, '+', 0, "-1.234,56"},
      {-15'000, 'F', 0, "-1,5"},
      {-5, 'V', 0, "-0,00"},
      {-12'345'600, '0', 10, "-012345600"},
      {12'345'678, '.', 12, "    1.234,56"},
      {12'345'678, '.', -12, "1.234,56    "},
      {-12'345'678, 'V', 9, " -1234,56"},
      {12'345'678, '.', 3, "1.234,56"},  // never cut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatMoney(Money96::FromInt64(c.raw), c.style, c.width), c.text)
        << c.raw << " '" << c.style << "' " << c.width;
  }
}

TEST(FormatMoney, ExtremesOfTheRange) {
  const Money96 min = Money96::FromWords(0, 0, 0x80000000u);
  EXPECT_EQ(FormatMoney(min, '.', 0), "-3.961.408.125.713.216.879.677.197,51");
  EXPECT_EQ(FormatMoney(kGrandTotalLimit, '.', 0), "9.999.999.999.999.999,99");
}

TEST(FormatDateTime, IgnoresTheProcessTimeZone) {
  const char* zones[] = {"UTC", "America/Sao_Paulo", "Asia/Tokyo", "Pacific/Kiritimati"};
  for (const char* zone : zones) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(FormatDateTime(0), "01/01/1970 00:00:00") << zone;
    EXPECT_EQ(FormatDateTime(1'078'486'205), "05/03/2004 11:30:05") << zone;
  }
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tv
