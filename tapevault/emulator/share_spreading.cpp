#include "emulator/share_spreading.h"

#include <cstddef>
#include <optional>

namespace tv {
namespace {

constexpr int kMaxScalings = 14;
constexpr Money96 kMinRatio = Money96(10);  // 0.0010 at four decimals
constexpr Money96 kCent = Money96(100);

}  // namespace

std::vector<Money96> SpreadOverShares(std::span<const Money96> shares, const Money96& amount, SpreadKind kind) {
  std::vector<Money96> out(shares.begin(), shares.end());
  std::vector<bool> takesPart(shares.size());
  Money96 sum;
  for (size_t i = 0; i < shares.size(); ++i) {
    takesPart[i] = !shares[i].IsZero() && !shares[i].IsNegative();
    if (takesPart[i]) sum += shares[i];
  }
  if (amount.IsZero() || sum.IsZero()) return out;

  Money96 factor = Money96(1);
  Money96 ratio = ScaledQuotient(amount, sum);
  for (int n = 0; n < kMaxScalings && ratio < kMinRatio; ++n) {
    factor = factor * Money96(10);
    ratio = ScaledQuotient(amount * factor, sum);
  }
  const Money96 divisor = Money96(10'000) * factor;

  Money96 spread;
  for (size_t i = 0; i < shares.size(); ++i) {
    if (!takesPart[i]) continue;
    const Money96 part = shares[i] * ratio / divisor / kCent * kCent;
    out[i] = kind == SpreadKind::Surcharge ? out[i] + part : out[i] - part;
    spread += out[i];
  }
  Money96 difference = (kind == SpreadKind::Surcharge ? sum + amount : sum - amount) - spread;

  std::vector<bool> emptied(shares.size(), false);
  while (!difference.IsZero()) {
    std::optional<size_t> choice;
    for (size_t i = 0; i < shares.size(); ++i) {
      if (!takesPart[i] || emptied[i]) continue;
      if (!choice || out[i] >= out[*choice]) choice = i;
    }
    if (!choice) break;  // nothing left that may take the remainder
    const Money96 after = out[*choice] + difference;
    if (!after.IsNegative()) {
      out[*choice] = after;
      break;
    }
    difference = after;  // what the emptied share could not absorb
    out[*choice] = Money96(0);
    emptied[*choice] = true;
  }
  return out;
}

}  // namespace tv
