// The non-fiscal receipt's records (indices into MfdCommand::raw, raw[1] the opcode). Its steps
// (steps_nonfiscal.cpp), its logging (database/log_nonfiscal.cpp) and the virtual printer read the
// same names. The opening (77) carries the consumer as the coupon's does (commands/coupon.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "emulator/money96.h"

namespace tv::nonfiscal {

// An item on a totalizer (78): the totalizer's two digits (29 a withdrawal, 30 a float entry) and
// the value's 14 digits, two of them decimals.
inline constexpr uint16_t kItemLength = 18;
inline constexpr size_t kItemTotalizer = 2;
inline constexpr size_t kItemTotalizerDigits = 2;
inline constexpr size_t kItemValue = 4;
inline constexpr size_t kItemValueDigits = 14;

// The reversal of a payment method (74): the method reversed and the method taking its place, by
// their 16-character names, and the amount's 14 digits, two of them decimals.
inline constexpr uint16_t kReversalLength = 48;
inline constexpr size_t kReversedAt = 2;
inline constexpr size_t kTakingAt = 18;
inline constexpr size_t kReversalAmountAt = 34;
inline constexpr size_t kReversalAmountDigits = 14;

// The internal start of closing (185): the surcharge and the discount on the subtotal, Money96.
inline constexpr uint16_t kClosingLength = 50;
inline constexpr size_t kClosingSurcharge = 2;
inline constexpr size_t kClosingDiscount = kClosingSurcharge + Money96::kBytes;

}  // namespace tv::nonfiscal
