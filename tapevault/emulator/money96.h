// Money96: the printer's amount type. A signed 96-bit two's-complement integer held as three
// 32-bit words, least significant first, with four implied decimals (one currency unit is
// 10,000). Every amount, quantity, unit price, percentage and totalizer of the emulated printer
// is one. Arithmetic wraps modulo 2^96 exactly as the printer's does, so an overflowing result is
// the printer's result too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tv {

class Money96 {
 public:
  static constexpr size_t kBytes = 12;

  constexpr Money96() = default;
  // Sign-extended.
  constexpr Money96(int32_t value)  // NOLINT: implicit on purpose, amounts are built from literals
      : w_{static_cast<uint32_t>(value), value < 0 ? 0xFFFFFFFFu : 0u, value < 0 ? 0xFFFFFFFFu : 0u} {}
  static constexpr Money96 FromWords(uint32_t w0, uint32_t w1, uint32_t w2) {
    Money96 m;
    m.w_ = {w0, w1, w2};
    return m;
  }
  // Zero-extended.
  static constexpr Money96 FromU16(uint16_t value) { return FromWords(value, 0, 0); }
  // Sign-extended; for constants beyond 32 bits.
  static constexpr Money96 FromInt64(int64_t value) {
    const uint64_t u = static_cast<uint64_t>(value);
    return FromWords(static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32), value < 0 ? 0xFFFFFFFFu : 0u);
  }
  // `n` ASCII digits, most significant first; a leading '-' (not counted in `n`) negates. The
  // characters are not checked (commands are checked before); the value wraps modulo 2^96.
  // Reads exactly `n` bytes after the optional sign, so `text` must hold them.
  static Money96 Parse(const char* text, size_t n);

  // Little-endian, 12 bytes, as the printer stores it. Inline: the sanity check after every
  // command reads some ninety totalizers this way.
  static constexpr Money96 FromBytes(const uint8_t* bytes) {
    Money96 m;
    for (size_t i = 0; i < 3; ++i) {
      m.w_[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
                static_cast<uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    }
    return m;
  }
  void ToBytes(uint8_t* bytes) const;

  constexpr uint32_t word(int i) const { return w_[static_cast<size_t>(i)]; }
  // The low 64 bits as a signed number (how the database keeps an amount).
  constexpr int64_t Low64() const { return static_cast<int64_t>((static_cast<uint64_t>(w_[1]) << 32) | w_[0]); }
  constexpr bool IsNegative() const { return (w_[2] & 0x80000000u) != 0; }
  constexpr bool IsZero() const { return (w_[0] | w_[1] | w_[2]) == 0; }

  Money96 operator-() const;  // invert every bit, then add 1
  friend Money96 operator+(const Money96& a, const Money96& b);
  friend Money96 operator-(const Money96& a, const Money96& b);
  // Magnitudes multiplied on 16-bit limbs, truncated to 96 bits, sign applied afterwards.
  friend Money96 operator*(const Money96& a, const Money96& b);
  Money96& operator+=(const Money96& b) { return *this = *this + b; }
  Money96& operator-=(const Money96& b) { return *this = *this - b; }

  friend constexpr bool operator==(const Money96& a, const Money96& b) { return a.w_ == b.w_; }
  friend constexpr bool operator<(const Money96& a, const Money96& b) {  // signed
    if (a.IsNegative() != b.IsNegative()) return a.IsNegative();
    for (size_t i = 3; i-- > 0;) {
      if (a.w_[i] != b.w_[i]) return a.w_[i] < b.w_[i];
    }
    return false;
  }
  friend constexpr bool operator>(const Money96& a, const Money96& b) { return b < a; }
  friend constexpr bool operator<=(const Money96& a, const Money96& b) { return !(b < a); }
  friend constexpr bool operator>=(const Money96& a, const Money96& b) { return !(a < b); }

  // Decimal digits: up to 29, a leading '-' when negative, "0" for zero.
  std::string ToDigits() const;

 private:
  std::array<uint32_t, 3> w_{0, 0, 0};
};

struct Money96Division {
  Money96 quotient;   // truncated toward zero
  Money96 remainder;  // carries the dividend's sign: dividend = quotient × divisor + remainder
};

// Shift-and-subtract on the magnitudes, signs applied afterwards. A zero divisor gives quotient 0
// and the dividend as remainder (the printer never divides by zero; a damaged command must not
// turn into an all-ones quotient).
Money96Division Divide(const Money96& dividend, const Money96& divisor);
inline Money96 operator/(const Money96& a, const Money96& b) { return Divide(a, b).quotient; }

// a × b at four decimals truncated to two: ((a × b) / 1,000,000) × 100. Quantity × unit price and
// value × percentage are formed this way: 1.5 × 0.99 = 1.48.
Money96 ScaledProduct(const Money96& a, const Money96& b);
// (a × 10,000) / b.
Money96 ScaledQuotient(const Money96& a, const Money96& b);

// Totalizer limits (raw values, four decimals). A totalizer may equal its limit.
inline constexpr Money96 kGrandTotalLimit =
    Money96::FromWords(0x630FFF9Cu, 0x6BC75E2Du, 0x5u);  // 99,999,999,999,999,999,900
inline constexpr Money96 kDailyGrossLimit = Money96::FromInt64(9'999'999'999'999'900);
inline constexpr Money96 kTotalizerLimit = Money96::FromInt64(999'999'999'999'900);

}  // namespace tv
