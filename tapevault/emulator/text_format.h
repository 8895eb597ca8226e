// Number and date formats of the printed documents.
#pragma once

#include <cstdint>
#include <string>

#include "emulator/money96.h"

namespace tv {

// Styles of FormatMoney.
inline constexpr char kMoneyGrouped = '.';     // 1.234,56 (thousands grouped, two decimals kept)
inline constexpr char kMoneyPlain = 'V';       // 1234,56 (also any style not listed here)
inline constexpr char kMoneyQuantity = 'F';    // four decimals, trailing zeros and ',' removed
inline constexpr char kMoneyShortQuantity = 'f';  // four decimals, at most two trailing zeros removed
inline constexpr char kMoneyRate = '%';        // hundredths of a percent: 1,800 gives 18,00%
inline constexpr char kMoneyDigits = '0';      // bare digits, zero-padded on the left to `width`
inline constexpr char kMoneySigned = '+';      // as '.' with a leading '+'

// The text of an amount with four implied decimals. Decimals beyond two are dropped, never
// rounded. A negative value keeps its leading '-' (for '+' the '-' takes the place of the '+';
// for '0' the '-' comes before the zeros and counts in `width`). A positive `width` pads with
// spaces on the left up to `width` characters, a negative one on the right up to -`width`.
std::string FormatMoney(const Money96& value, char style, int width);

// "DD/MM/AAAA HH:MM:SS" of an MFD time, with no time zone applied.
std::string FormatDateTime(uint32_t mfdTime);

}  // namespace tv
