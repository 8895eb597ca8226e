// Spreading a subtotal surcharge or discount over the partials of a coupon, as the printer itself
// does when a coupon is totalled: a share per partial, truncated to cents, and the rounding
// remainder given to the largest partial. A pure function over amounts; the coupon's apply steps
// and the Sintegra apportionment both use it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "emulator/money96.h"

namespace tv {

// What a partial is: a programmed rate, or one of the fixed cells (substitution, exemption,
// non-incidence, each on the ICMS and the ISSQN side).
enum class SpreadCell : uint8_t { Rate, F, I, N, FS, IS, NS };

struct SpreadPartial {
  Money96 value;                      // the partial, four decimals
  SpreadCell cell = SpreadCell::Rate;
  uint16_t percent = 0;               // hundredths of a percent (rates only)
  bool iss = false;                   // an ISSQN partial (FS, IS, NS are ISSQN whatever this says)
};

enum class SpreadKind : uint8_t { Surcharge, Discount };

// The partials after spreading `amount` over them. `partials` holds the programmed rates in the
// printer's rate order; the fixed cells may stand anywhere among them. The result is in the order
// given and sums to (sum of partials) + amount for a surcharge, − amount for a discount, unless a
// discount exceeds what the partials that may take it hold.
//
// - ratio = amount ÷ the sum of the partials that take part, at four decimals; while it is below
//   0.0010 (at most 14 times) the amount is taken ten times larger and the shares are divided
//   back by the same factor.
// - Every nonzero partial takes part and gets share = partial × ratio, truncated to cents after
//   dividing back.
// - With issDiscountForbidden, ISSQN partials take no part in a discount: no share, no remainder,
//   and they are left out of the ratio's sum.
// - The remainder goes to the largest partial: the rates are walked in order and a later rate
//   replaces the choice when it is larger, or equal with an equal or higher percentage (an ISSQN
//   rate never displaces an ICMS one at equal value and percentage); then F, FS, N, NS, I and IS
//   replace the choice only when strictly larger. A negative remainder larger than the chosen
//   partial empties it and the rest goes to the next choice.
std::vector<Money96> SpreadOverPartials(std::span<const SpreadPartial> partials,
                                        const Money96& amount, SpreadKind kind,
                                        bool issDiscountForbidden = false);

}  // namespace tv
