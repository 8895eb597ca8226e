// Spreading a non-fiscal receipt's surcharge or discount over its totalizer shares, as the printer
// does when the receipt is totalled. The receipt's shares have no kinds, rates or ISSQN side, so
// its rule is simpler than the coupon's (spreading.h): a share per nonzero totalizer, truncated to
// cents, and the rounding remainder given to the largest share, the later one on a tie.
#pragma once

#include <span>
#include <vector>

#include "emulator/money96.h"
#include "emulator/spreading.h"

namespace tv {

// The shares after spreading `amount` over them, in the order given (the receipt's totalizer
// index). They sum to (sum of shares) + amount for a surcharge, - amount for a discount, unless a
// discount exceeds what the shares hold.
//
// - ratio = amount / sum at four decimals; while it is below 0.0010 (at most 14 times) the amount
//   is taken ten times larger and the shares are divided back by the same factor.
// - Every nonzero share grows or shrinks by share x ratio, truncated to cents after dividing back.
// - The remainder goes to the largest share after that step, a later index winning a tie; a
//   negative remainder larger than that share empties it and the rest goes to the next choice.
std::vector<Money96> SpreadOverShares(std::span<const Money96> shares, const Money96& amount, SpreadKind kind);

}  // namespace tv
