#include "emulator/spreading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv {
namespace {

// Amounts in cents for readability.
Money96 C(int64_t cents) { return Money96::FromInt64(cents * 100); }

SpreadPartial Rate(int64_t cents, uint16_t percent, bool iss = false) {
  return {C(cents), SpreadCell::Rate, percent, iss};
}
SpreadPartial Cell(int64_t cents, SpreadCell cell) { return {C(cents), cell, 0, false}; }

std::vector<int64_t> Cents(const std::vector<Money96>& v) {
  std::vector<int64_t> out;
  for (const Money96& m : v) out.push_back(m.Low64() / 100);
  return out;
}

struct Case {
  const char* name;
  std::vector<SpreadPartial> partials;
  int64_t amount;
  SpreadKind kind;
  bool issForbidden;
  std::vector<int64_t> expected;
};

TEST(Spreading, SharesAreTruncatedAndTheRemainderGoesToTheLargestPartial) {
  const std::vector<Case> cases = {
      {"one rate takes the whole discount", {Rate(10000, 1800)}, 1000, SpreadKind::Discount, false, {9000}},
      {"exact ratio, no remainder", {Rate(6000, 1800), Rate(4000, 700)}, 1000, SpreadKind::Discount, false,
       {5400, 3600}},
      // ratio 0.3333: shares 33.33 and 66.66 leave 0.01 for the larger partial.
      {"discount remainder to the larger", {Rate(10000, 1800), Rate(20000, 700)}, 10000,
       SpreadKind::Discount, false, {6667, 13333}},
      // ratio 0.1109: shares 1.10 and 1.11; the cent short goes to the larger.
      {"surcharge remainder to the larger", {Rate(1000, 1800), Rate(1001, 700)}, 222,
       SpreadKind::Surcharge, false, {1110, 1113}},
      // equal values: the later rate with an equal or higher percentage takes the remainder
      // (one cent over 20.00: the shares truncate to nothing).
      {"tie: later rate with higher percentage", {Rate(1000, 700), Rate(1000, 1800)}, 1,
       SpreadKind::Discount, false, {1000, 999}},
      {"tie: later rate with lower percentage loses", {Rate(1001, 1800), Rate(1001, 700)}, 1,
       SpreadKind::Discount, false, {1000, 1001}},
      {"tie: later equal percentage wins", {Rate(1001, 1800), Rate(1001, 1800)}, 1,
       SpreadKind::Discount, false, {1001, 1000}},
      {"tie: ISSQN never displaces ICMS at equal percentage",
       {Rate(1001, 500), Rate(1001, 500, true)}, 1, SpreadKind::Discount, false, {1000, 1001}},
      // the fixed cells only win when strictly larger, and take their share like any partial.
      {"fixed cell equal to a rate loses", {Rate(1001, 1800), Cell(1001, SpreadCell::F)}, 1,
       SpreadKind::Discount, false, {1000, 1001}},
      {"fixed cell larger wins", {Rate(1000, 1800), Cell(1001, SpreadCell::N)}, 1,
       SpreadKind::Discount, false, {1000, 1000}},
      {"F and I share", {Rate(5000, 1800), Cell(3000, SpreadCell::F), Cell(2000, SpreadCell::I)},
       1000, SpreadKind::Discount, false, {4500, 2700, 1800}},
      // with ISSQN discounts forbidden the ISSQN partial stays whole and the ratio is taken over
      // the ICMS partials alone: 1.20 over 1.50 is 0.8000, shares 0.80 and 0.40, no remainder.
      {"ISSQN shielded from a discount", {Rate(6000, 1800), Rate(4000, 500, true)}, 1000,
       SpreadKind::Discount, true, {5000, 4000}},
      {"ISSQN out of the ratio", {Rate(100, 1800), Rate(50, 700), Rate(9850, 500, true)}, 120,
       SpreadKind::Discount, true, {20, 10, 9850}},
      // 0.05 over three partials of 0.02: ratio 0.8333, shares 0.01 each, 0.02 still to take off;
      // the 18 % partial holds only 0.01 and is emptied, the next choice (7 %) gives the other.
      {"negative remainder beyond a partial empties it", {Rate(2, 1800), Rate(2, 700), Rate(2, 500)}, 5,
       SpreadKind::Discount, false, {0, 0, 1}},
      // 0.03 on 1,000.33: the ratio 0.0000 is rescaled twice to 0.0029, share 0.029 → 0.02.
      {"small ratio is rescaled", {Rate(100000, 1800), Rate(33, 700)}, 3, SpreadKind::Discount, false,
       {99997, 33}},
      {"nothing to spread over", {Rate(0, 1800)}, 100, SpreadKind::Discount, false, {0}},
  };
  for (const Case& c : cases) {
    const auto out = SpreadOverPartials(c.partials, Money96::FromInt64(c.amount * 100), c.kind, c.issForbidden);
    EXPECT_EQ(Cents(out), c.expected) << c.name;
  }
}

TEST(Spreading, TheSumAlwaysComesOutExact) {
  // Awkward ratios over many partials: the shares never lose or gain a cent.
  std::vector<SpreadPartial> partials;
  int64_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    const int64_t v = 1 + i * 977 % 5003;
    partials.push_back(Rate(v, static_cast<uint16_t>(100 * (i % 7)), i % 3 == 0));
    sum += v;
  }
  for (int64_t amount : {int64_t{1}, int64_t{7}, int64_t{99}, int64_t{1234}, sum / 3, sum - 1}) {
    for (SpreadKind kind : {SpreadKind::Surcharge, SpreadKind::Discount}) {
      int64_t total = 0;
      for (int64_t v : Cents(SpreadOverPartials(partials, C(amount), kind))) total += v;
      EXPECT_EQ(total, kind == SpreadKind::Surcharge ? sum + amount : sum - amount) << amount;
    }
  }
}

}  // namespace
}  // namespace tv
