/*
 * Checks conversion between day counts, calendar dates and the MFD time, which counts seconds from
 * 1970-01-01 up to kMfdTimeMax at 31/12/2099 23:59:59, along with the DDMMYYYY argument parser and
 * the CRC-16.
 */
#include "common/civil_time.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/crc16.h"

namespace tv {
namespace {

TEST(CivilTime, RoundTripsEveryDayAcrossTheMfdRange) {
  for (int64_t days = -1; days <= 47482; ++days) {  // 1969-12-31 .. 2099-12-31
    const CivilTime c = CivilFromDays(days);
    ASSERT_TRUE(IsValidDate(c.year, c.month, c.day)) << days;
    ASSERT_EQ(DaysFromCivil(c.year, c.month, c.day), days);
  }
}

TEST(CivilTime, KnownInstantsAndSaturation) {
  EXPECT_EQ(FormatDateTimeText(0), "01/01/1970 00:00:00");
  EXPECT_EQ(FormatDateTimeText(951782400), "29/02/2000 00:00:00");
  EXPECT_EQ(FormatDateTimeText(kMfdTimeMax), "31/12/2099 23:59:59");
  // Arithmetic and conversion saturate at both ends instead of wrapping.
  EXPECT_EQ(MfdTimeAdd(kMfdTimeMax - 1, 10), kMfdTimeMax);
  EXPECT_EQ(MfdTimeSub(5, 10), 0u);
  EXPECT_EQ(MfdTimeFromCivil({1969, 12, 31, 23, 0, 0}), 0u);
  EXPECT_EQ(MfdTimeFromCivil({2100, 1, 1, 0, 0, 0}), kMfdTimeMax);
}

TEST(CivilTime, DoesNotDependOnTheProcessTimeZone) {
  // 1072915199 is the last second of 2003 in UTC, and its text must not change when TZ changes.
  const std::string before = FormatDateTimeText(1072915199);
  ::setenv("TZ", "America/Sao_Paulo", 1);
  ::tzset();
  EXPECT_EQ(FormatDateTimeText(1072915199), before);
  EXPECT_EQ(before, "31/12/2003 23:59:59");
  ::unsetenv("TZ");
  ::tzset();
}

TEST(DateArgument, AcceptsOnlyEightDigitsOfACalendarDate) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Only the first eight characters are read, so trailing text is accepted. 29022003 fails because
  // 2003 is not a leap year.
  const Case cases[] = {
      {"31122003", true},  {"29022004", true},  {"01011970", true},   {"31122003xyz", true},
      {"3112200", false},  {"31-12-2003", false}, {"", false},        {"32132003", false},
      {"00002003", false}, {"29022003", false}, {"31042003", false},  {"0101200a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDateArgument(c.text).has_value(), c.ok) << c.text;
  EXPECT_FALSE(ParseDateArgument(nullptr).has_value());
  const auto t = ParseDateArgument("05032004");
  ASSERT_TRUE(t);
  // 12,482 days from 1970 to 5 March 2004, times 86,400 seconds.
  EXPECT_EQ(MfdTimeFromCivil(*t), 1078444800u);
}

TEST(Crc16, KermitCheckValue) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc16(check, sizeof check), 0x2189);
  EXPECT_EQ(Crc16(check, 0), 0);
  // The third argument resumes from an earlier result, so a buffer can be checked in pieces.
  EXPECT_EQ(Crc16(check + 4, 5, Crc16(check, 4)), 0x2189);  // resumable
}

}  // namespace
}  // namespace tv
