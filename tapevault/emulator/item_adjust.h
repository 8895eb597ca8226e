// What the coupon's and the receipt's cancellation of an item's surcharge or discount (114, 118)
// share: the amount taken off the item, the values handed to the render step and the logger, and
// the line it prints. Each document books the amount on its own cells.
#pragma once

#include <cstdint>

#include "emulator/document_text.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/money96.h"
#include "emulator/text_format.h"

namespace tv {

// Takes the item's surcharge ('A') or discount (any other kind) off it, and off its net, and
// answers the amount.
inline Money96 TakeOffItemAdjust(ItemEntry& item, uint8_t kind) {
  if (kind == 'A') {
    const Money96 amount = item.surcharge;
    item.net -= amount;
    item.surcharge = Money96();
    return amount;
  }
  const Money96 amount = item.discount;
  item.net += amount;
  item.discount = Money96();
  return amount;
}

// The hand-over of the cancellation: its kind, the item's number and the amount, no percentage.
inline void HandOverItemAdjustCancel(HandOver& handOver, uint8_t kind, unsigned number, const Money96& amount) {
  handOver.itemAdjustKind = kind;
  handOver.itemAdjustNumber = static_cast<uint16_t>(number);
  handOver.itemAdjustPercent = Money96();
  handOver.itemAdjustAmount = amount;
}

// The printed line: the item's number and the surcharge taken off (as a negative value) or the
// discount given back, each in its document's format and width.
inline void ItemAdjustCancelLine(DocumentText& t, const HandOver& handOver, const char* surchargeFormat,
                                 int surchargeWidth, const char* discountFormat, int discountWidth) {
  const int number = handOver.itemAdjustNumber;
  const Money96& amount = handOver.itemAdjustAmount;
  if (handOver.itemAdjustKind == 'A') {
    t.Format(surchargeFormat, number, FormatMoney(-amount, kMoneyGrouped, surchargeWidth).c_str());
  } else {
    t.Format(discountFormat, number, FormatMoney(amount, kMoneyGrouped, discountWidth).c_str());
  }
}

}  // namespace tv
