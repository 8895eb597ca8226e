// Calendar arithmetic for printer times. A printer time ("MFD time") counts seconds since
// 1970-01-01 00:00:00 of the printer's own clock; it has no time zone, so conversions here are
// pure arithmetic on the proleptic Gregorian calendar and never consult the process's TZ.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tv {

// Adding to an MFD time saturates here (2099-12-31 23:59:59); subtracting stops at 0.
inline constexpr uint32_t kMfdTimeMax = 4102444799u;

struct CivilTime {
  int year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Days from 1970-01-01 to the given date (negative before it). The date need not be valid.
int64_t DaysFromCivil(int year, int month, int day);
CivilTime CivilFromDays(int64_t days);

bool IsValidDate(int year, int month, int day);
int DaysInMonth(int year, int month);

// Seconds since 1970-01-01 00:00:00 (may be negative or beyond 32 bits).
int64_t SecondsFromCivil(const CivilTime& t);
CivilTime CivilFromSeconds(int64_t seconds);

// An MFD time from a calendar time, clamped into 0..kMfdTimeMax.
uint32_t MfdTimeFromCivil(const CivilTime& t);
CivilTime CivilFromMfdTime(uint32_t t);
// The MFD times of the first (00:00:00) and the last (23:59:59) second of a day: the bounds of a
// date selection.
uint32_t MfdDayStart(const CivilTime& day);
uint32_t MfdDayEnd(const CivilTime& day);

uint32_t MfdTimeAdd(uint32_t t, uint32_t seconds);  // saturates at kMfdTimeMax
uint32_t MfdTimeSub(uint32_t t, uint32_t seconds);  // stops at 0

// A date argument DDMMAAAA: the first eight characters must be decimal digits and form a
// calendar date (day 1..days of the month, month 1..12). Returns 00:00:00 of that day.
std::optional<CivilTime> ParseDateArgument(const char* text);

// "DD/MM/AAAA HH:MM:SS".
std::string FormatDateTimeText(uint32_t mfdTime);
// "DD/MM/AAAA".
std::string FormatDateText(uint32_t mfdTime);

}  // namespace tv
