#include "emulator/spreading.h"

#include <array>
#include <cstddef>
#include <optional>

namespace tv {
namespace {

constexpr int kMaxScalings = 14;
constexpr Money96 kMinRatio = Money96(10);  // 0.0010 at four decimals
constexpr Money96 kCent = Money96(100);

bool IsIss(const SpreadPartial& p) {
  return p.iss || p.cell == SpreadCell::FS || p.cell == SpreadCell::IS || p.cell == SpreadCell::NS;
}

// The order in which the fixed cells compete for the remainder after the rates.
constexpr std::array<SpreadCell, 6> kFixedCellOrder = {SpreadCell::F, SpreadCell::FS, SpreadCell::N,
                                                       SpreadCell::NS, SpreadCell::I, SpreadCell::IS};

// True when candidate c, met after the current choice b, replaces it.
bool RateReplaces(const SpreadPartial& c, const Money96& cv, const SpreadPartial& b, const Money96& bv) {
  if (cv > bv) return true;
  if (cv < bv) return false;
  if (c.percent > b.percent) return true;
  if (c.percent < b.percent) return false;
  return !(IsIss(c) && !IsIss(b));
}

}  // namespace

std::vector<Money96> SpreadOverPartials(std::span<const SpreadPartial> partials,
                                        const Money96& amount, SpreadKind kind,
                                        bool issDiscountForbidden) {
  std::vector<Money96> out;
  out.reserve(partials.size());
  Money96 total;
  for (const SpreadPartial& p : partials) {
    out.push_back(p.value);
    total += p.value;
  }

  // A partial that may take part: nonzero, and not an ISSQN partial shielded from a discount. The
  // ratio is taken over these alone: the printer refuses a discount that reaches their sum (69),
  // so the shielded partials never have to make up for what the others could not take.
  std::vector<bool> takesPart(partials.size());
  Money96 sum;
  for (size_t i = 0; i < partials.size(); ++i) {
    takesPart[i] = !partials[i].value.IsZero() &&
                   !(kind == SpreadKind::Discount && issDiscountForbidden && IsIss(partials[i]));
    if (takesPart[i]) sum += partials[i].value;
  }
  if (amount.IsZero() || sum.IsZero() || sum.IsNegative()) return out;

  Money96 factor = Money96(1);
  Money96 ratio = ScaledQuotient(amount, sum);
  for (int n = 0; n < kMaxScalings && ratio < kMinRatio; ++n) {
    factor = factor * Money96(10);
    ratio = ScaledQuotient(amount * factor, sum);
  }
  const Money96 divisor = Money96(10'000) * factor;

  Money96 spreadSum;
  for (size_t i = 0; i < partials.size(); ++i) {
    if (!takesPart[i]) continue;
    const Money96 share = partials[i].value * ratio / divisor / kCent * kCent;
    out[i] = kind == SpreadKind::Surcharge ? out[i] + share : out[i] - share;
  }
  for (const Money96& v : out) spreadSum += v;
  const Money96 expected = kind == SpreadKind::Surcharge ? total + amount : total - amount;
  Money96 difference = expected - spreadSum;

  std::vector<bool> emptied(partials.size(), false);
  while (!difference.IsZero()) {
    std::optional<size_t> choice;
    for (size_t i = 0; i < partials.size(); ++i) {
      if (!takesPart[i] || emptied[i] || partials[i].cell != SpreadCell::Rate) continue;
      if (!choice || RateReplaces(partials[i], out[i], partials[*choice], out[*choice])) choice = i;
    }
    for (SpreadCell cell : kFixedCellOrder) {
      for (size_t i = 0; i < partials.size(); ++i) {
        if (!takesPart[i] || emptied[i] || partials[i].cell != cell) continue;
        if (!choice || out[i] > out[*choice]) choice = i;
      }
    }
    if (!choice) break;  // nothing left that may take the remainder
    const Money96 after = out[*choice] + difference;
    if (!after.IsNegative()) {
      out[*choice] = after;
      break;
    }
    difference = after;  // what the emptied partial could not absorb
    out[*choice] = Money96(0);
    emptied[*choice] = true;
  }
  return out;
}

}  // namespace tv
