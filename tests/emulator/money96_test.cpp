#include "emulator/money96.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv {
namespace {

// Reference arithmetic on 128-bit integers, independent of Money96's word and limb code.
using I128 = __int128;
using U128 = unsigned __int128;

constexpr U128 kMask96 = (U128{1} << 96) - 1;

I128 Wrap96(U128 x) {
  x &= kMask96;
  if (x >> 95) x |= ~kMask96;  // sign-extend bit 95
  return static_cast<I128>(x);
}

Money96 FromRef(I128 v) {
  const U128 u = static_cast<U128>(v);
  return Money96::FromWords(static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32), static_cast<uint32_t>(u >> 64));
}

I128 ToRef(const Money96& m) {
  const U128 u = static_cast<U128>(m.word(0)) | static_cast<U128>(m.word(1)) << 32 | static_cast<U128>(m.word(2)) << 64;
  return Wrap96(u);
}

std::string RefDigits(I128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  U128 u = negative ? static_cast<U128>(-v) : static_cast<U128>(v);
  std::string s;
  while (u != 0) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  }
  return negative ? "-" + s : s;
}

const I128 kTwo95 = static_cast<I128>(U128{1} << 95);
const I128 kMax = kTwo95 - 1;
const I128 kMin = -kTwo95;

// Operands around zero, the money scale and the ends of the 96-bit range.
std::vector<I128> Operands() {
  return {0,
          1,
          -1,
          7,
          -10,
          9'900,
          -15'000,
          10'000,
          1'000'000,
          -1'000'001,
          static_cast<I128>(0xFFFFFFFFu),
          static_cast<I128>(1) << 32,
          -(static_cast<I128>(1) << 48) + 3,
          static_cast<I128>(999'999'999'999'900),
          static_cast<I128>(1) << 63,
          -(static_cast<I128>(1) << 64) - 12'345,
          (static_cast<I128>(1) << 80) + 7,
          kTwo95 / 3,
          -(kTwo95 / 10'000),
          kMax,
          kMax - 1,
          kMin,
          kMin + 1};
}

TEST(Money96, ArithmeticMatchesWrappingReferenceOnEveryPair) {
  for (I128 a : Operands()) {
    for (I128 b : Operands()) {
      const Money96 ma = FromRef(a);
      const Money96 mb = FromRef(b);
      const std::string at = RefDigits(a) + " , " + RefDigits(b);
      ASSERT_EQ(ToRef(ma), a);
      EXPECT_EQ(ToRef(ma + mb), Wrap96(static_cast<U128>(a) + static_cast<U128>(b))) << at;
      EXPECT_EQ(ToRef(ma - mb), Wrap96(static_cast<U128>(a) - static_cast<U128>(b))) << at;
      const I128 product = Wrap96(static_cast<U128>(a) * static_cast<U128>(b));
      EXPECT_EQ(ToRef(ma * mb), product) << at;
      EXPECT_EQ(ToRef(ScaledProduct(ma, mb)), Wrap96(static_cast<U128>(product / 1'000'000 * 100))) << at;
      EXPECT_EQ(ma < mb, a < b) << at;
      EXPECT_EQ(ma >= mb, a >= b) << at;
      EXPECT_EQ(ma == mb, a == b) << at;
      if (b != 0) {
        const Money96Division d = Divide(ma, mb);
        EXPECT_EQ(ToRef(d.quotient), Wrap96(static_cast<U128>(a / b))) << at;
        EXPECT_EQ(ToRef(d.remainder), a % b) << at;
        const I128 scaled = Wrap96(static_cast<U128>(a) * 10'000);
        EXPECT_EQ(ToRef(ScaledQuotient(ma, mb)), Wrap96(static_cast<U128>(scaled / b))) << at;
      }
    }
  }
}

TEST(Money96, NegateAndDigits) {
  for (I128 a : Operands()) {
    EXPECT_EQ(ToRef(-FromRef(a)), Wrap96(U128{0} - static_cast<U128>(a)));
    EXPECT_EQ(FromRef(a).ToDigits(), RefDigits(a));
  }
  EXPECT_EQ(FromRef(kMin).ToDigits(), "-39614081257132168796771975168");  // 29 digits
  EXPECT_EQ(-FromRef(kMin), FromRef(kMin));  // -(-2^95) wraps back
}

TEST(Money96, MoneyScaleCasesByHand) {
  struct Case {
    int32_t a, b, product;
  };
  const Case cases[] = {
      {15'000, 9'900, 14'800},    // 1.5 x 0.99 = 1.485, truncated to 1.48
      {-15'000, 9'900, -14'800},  // truncation goes toward zero
      {30'000, 3'333, 9'900},     // 3 x 0.3333 = 0.9999 -> 0.99
      {10'000, 1'800, 1'800},
      {0, -7, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaledProduct(c.a, c.b), Money96(c.product)) << c.a << " x " << c.b;
  EXPECT_EQ(ScaledQuotient(10'000, 30'000), Money96(3'333));
  EXPECT_EQ(ScaledQuotient(-10'000, 30'000), Money96(-3'333));
}

TEST(Money96, DivisionByZeroGivesZeroAndKeepsTheDividend) {
  const Money96Division d = Divide(Money96(-12'345), Money96());
  EXPECT_TRUE(d.quotient.IsZero());
  EXPECT_EQ(d.remainder, Money96(-12'345));
}

TEST(Money96, ConstructionAndParsing) {
  EXPECT_EQ(Money96::FromU16(0xFFFF), Money96(65'535));  // zero-extended, not -1
  EXPECT_EQ(Money96(-1), Money96::FromWords(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu));
  EXPECT_EQ(Money96::FromInt64(-5'000'000'000), FromRef(-5'000'000'000));
  EXPECT_EQ(Money96(-2).Low64(), -2);

  EXPECT_EQ(Money96::Parse("0012345", 7), Money96(12'345));
  EXPECT_EQ(Money96::Parse("-0012345", 7), Money96(-12'345));  // '-' is not counted
  EXPECT_EQ(Money96::Parse("12345xyz", 3), Money96(123));
  EXPECT_EQ(Money96::Parse("", 0), Money96());
  // 29 nines exceed 96 bits and wrap as the printer's arithmetic does.
  const std::string nines(29, '9');
  U128 reference = 0;
  for (int i = 0; i < 29; ++i) reference = reference * 10 + 9;
  EXPECT_EQ(ToRef(Money96::Parse(nines.c_str(), 29)), Wrap96(reference));
}

TEST(Money96, BytesAreLittleEndianWordsLowFirst) {
  const Money96 m = Money96::FromWords(0x04030201u, 0x08070605u, 0x0C0B0A09u);
  uint8_t bytes[12];
  m.ToBytes(bytes);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bytes[i], i + 1);
  EXPECT_EQ(Money96::FromBytes(bytes), m);
}

TEST(Money96, LimitsAreTheDocumentedValues) {
  EXPECT_EQ(kGrandTotalLimit, Money96::Parse("99999999999999999900", 20));
  EXPECT_EQ(kDailyGrossLimit, Money96::Parse("9999999999999900", 16));
  EXPECT_EQ(kTotalizerLimit, Money96::Parse("999999999999900", 15));
}

}  // namespace
}  // namespace tv
