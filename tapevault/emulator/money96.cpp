#include "emulator/money96.h"

#include <algorithm>

namespace tv {
namespace {

// The value as an unsigned 96-bit magnitude: the most negative value, -2^95, gives 2^95.
Money96 Magnitude(const Money96& m) { return m.IsNegative() ? -m : m; }

bool UnsignedLess(const Money96& a, const Money96& b) {
  for (int i = 2; i >= 0; --i) {
    if (a.word(i) != b.word(i)) return a.word(i) < b.word(i);
  }
  return false;
}

Money96 ShiftLeftOne(const Money96& m, uint32_t inBit) {
  return Money96::FromWords((m.word(0) << 1) | inBit, (m.word(1) << 1) | (m.word(0) >> 31),
                            (m.word(2) << 1) | (m.word(1) >> 31));
}

int Bit(const Money96& m, int index) { return static_cast<int>((m.word(index / 32) >> (index % 32)) & 1u); }

Money96 SetBit(const Money96& m, int index) {
  uint32_t w[3] = {m.word(0), m.word(1), m.word(2)};
  w[index / 32] |= 1u << (index % 32);
  return Money96::FromWords(w[0], w[1], w[2]);
}

// Unsigned 96-bit division of magnitudes, one bit per step from the top.
Money96Division DivideUnsigned(const Money96& dividend, const Money96& divisor) {
  Money96 quotient;
  Money96 remainder;
  for (int bit = 95; bit >= 0; --bit) {
    remainder = ShiftLeftOne(remainder, static_cast<uint32_t>(Bit(dividend, bit)));
    if (!UnsignedLess(remainder, divisor)) {
      remainder = remainder - divisor;
      quotient = SetBit(quotient, bit);
    }
  }
  return {quotient, remainder};
}

// Divides an unsigned 96-bit value by a small number in place; answers the remainder.
uint32_t DivideSmall(uint32_t (&w)[3], uint32_t divisor) {
  uint64_t rest = 0;
  for (int i = 2; i >= 0; --i) {
    const uint64_t current = (rest << 32) | w[i];
    w[i] = static_cast<uint32_t>(current / divisor);
    rest = current % divisor;
  }
  return static_cast<uint32_t>(rest);
}

}  // namespace

Money96 Money96::Parse(const char* text, size_t n) {
  const bool negative = *text == '-';
  if (negative) ++text;
  const Money96 ten(10);
  Money96 value;
  for (size_t i = 0; i < n; ++i) value = value * ten + Money96(static_cast<int32_t>(text[i]) - '0');
  return negative ? -value : value;
}

void Money96::ToBytes(uint8_t* bytes) const {
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<uint8_t>(w_[static_cast<size_t>(i)] >> (8 * k));
  }
}

Money96 Money96::operator-() const {
  return FromWords(~w_[0], ~w_[1], ~w_[2]) + Money96(1);
}

Money96 operator+(const Money96& a, const Money96& b) {
  uint32_t w[3];
  uint64_t carry = 0;
  for (size_t i = 0; i < 3; ++i) {
    const uint64_t sum = static_cast<uint64_t>(a.w_[i]) + b.w_[i] + carry;
    w[i] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
  return Money96::FromWords(w[0], w[1], w[2]);
}

Money96 operator-(const Money96& a, const Money96& b) {
  uint32_t w[3];
  uint64_t borrow = 0;
  for (size_t i = 0; i < 3; ++i) {
    const uint64_t diff = static_cast<uint64_t>(a.w_[i]) - b.w_[i] - borrow;
    w[i] = static_cast<uint32_t>(diff);
    borrow = (diff >> 32) & 1u;
  }
  return Money96::FromWords(w[0], w[1], w[2]);
}

Money96 operator*(const Money96& a, const Money96& b) {
  const Money96 ma = Magnitude(a);
  const Money96 mb = Magnitude(b);
  uint32_t x[6], y[6];
  for (int i = 0; i < 6; ++i) {
    x[i] = (ma.word(i / 2) >> (16 * (i % 2))) & 0xFFFFu;
    y[i] = (mb.word(i / 2) >> (16 * (i % 2))) & 0xFFFFu;
  }
  // Column sums of the limb products that land inside 96 bits; higher columns are dropped.
  uint32_t limbs[6] = {};
  uint64_t carry = 0;
  for (int column = 0; column < 6; ++column) {
    uint64_t sum = carry;
    for (int i = 0; i <= column; ++i) sum += static_cast<uint64_t>(x[i]) * y[column - i];
    limbs[column] = static_cast<uint32_t>(sum & 0xFFFFu);
    carry = sum >> 16;
  }
  const Money96 product = Money96::FromWords(limbs[0] | limbs[1] << 16, limbs[2] | limbs[3] << 16,
                                             limbs[4] | limbs[5] << 16);
  return a.IsNegative() != b.IsNegative() ? -product : product;
}

std::string Money96::ToDigits() const {
  const Money96 magnitude = Magnitude(*this);
  uint32_t w[3] = {magnitude.w_[0], magnitude.w_[1], magnitude.w_[2]};
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + DivideSmall(w, 10)));
  } while ((w[0] | w[1] | w[2]) != 0);
  if (IsNegative()) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

Money96Division Divide(const Money96& dividend, const Money96& divisor) {
  if (divisor.IsZero()) return {Money96(), dividend};
  const Money96 a = Magnitude(dividend);
  const Money96 b = Magnitude(divisor);
  Money96Division d;
  if (a.word(2) == 0 && b.word(2) == 0) {
    // Every amount the printer handles fits in 64 bits: the processor's division gives the same
    // quotient and remainder as the shift-and-subtract, in one step.
    const uint64_t x = static_cast<uint64_t>(a.word(1)) << 32 | a.word(0);
    const uint64_t y = static_cast<uint64_t>(b.word(1)) << 32 | b.word(0);
    d = {Money96::FromWords(static_cast<uint32_t>(x / y), static_cast<uint32_t>((x / y) >> 32), 0),
         Money96::FromWords(static_cast<uint32_t>(x % y), static_cast<uint32_t>((x % y) >> 32), 0)};
  } else {
    d = DivideUnsigned(a, b);
  }
  if (dividend.IsNegative() != divisor.IsNegative()) d.quotient = -d.quotient;
  if (dividend.IsNegative()) d.remainder = -d.remainder;
  return d;
}

Money96 ScaledProduct(const Money96& a, const Money96& b) {
  return (a * b) / Money96(1'000'000) * Money96(100);
}

Money96 ScaledQuotient(const Money96& a, const Money96& b) { return (a * Money96(10'000)) / b; }

}  // namespace tv
