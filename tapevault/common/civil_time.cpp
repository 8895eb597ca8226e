#include "common/civil_time.h"

#include <cstdio>

namespace tv {

// Days-from-civil and civil-from-days over 400-year eras (proleptic Gregorian calendar).
int64_t DaysFromCivil(int year, int month, int day) {
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilTime CivilFromDays(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  return t;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

int64_t SecondsFromCivil(const CivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

CivilTime CivilFromSeconds(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  CivilTime t = CivilFromDays(days);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

uint32_t MfdTimeFromCivil(const CivilTime& t) {
  const int64_t s = SecondsFromCivil(t);
  if (s < 0) return 0;
  if (s > kMfdTimeMax) return kMfdTimeMax;
  return static_cast<uint32_t>(s);
}

CivilTime CivilFromMfdTime(uint32_t t) { return CivilFromSeconds(t); }

uint32_t MfdDayStart(const CivilTime& day) { return MfdTimeFromCivil({day.year, day.month, day.day, 0, 0, 0}); }
uint32_t MfdDayEnd(const CivilTime& day) { return MfdTimeFromCivil({day.year, day.month, day.day, 23, 59, 59}); }

uint32_t MfdTimeAdd(uint32_t t, uint32_t seconds) {
  const uint64_t sum = static_cast<uint64_t>(t) + seconds;
  return sum > kMfdTimeMax ? kMfdTimeMax : static_cast<uint32_t>(sum);
}

uint32_t MfdTimeSub(uint32_t t, uint32_t seconds) { return seconds >= t ? 0 : t - seconds; }

std::optional<CivilTime> ParseDateArgument(const char* text) {
  if (text == nullptr) return std::nullopt;
  int digits[8];
  for (int i = 0; i < 8; ++i) {
    const char c = text[i];  // a shorter text stops at its terminator, which is no digit
    if (c < '0' || c > '9') return std::nullopt;
    digits[i] = c - '0';
  }
  CivilTime t;
  t.day = digits[0] * 10 + digits[1];
  t.month = digits[2] * 10 + digits[3];
  t.year = digits[4] * 1000 + digits[5] * 100 + digits[6] * 10 + digits[7];
  if (!IsValidDate(t.year, t.month, t.day)) return std::nullopt;
  return t;
}

std::string FormatDateTimeText(uint32_t mfdTime) {
  const CivilTime t = CivilFromMfdTime(mfdTime);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                t.minute, t.second);
  return buf;
}

std::string FormatDateText(uint32_t mfdTime) {
  const CivilTime t = CivilFromMfdTime(mfdTime);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.day, t.month, t.year);
  return buf;
}

}  // namespace tv
