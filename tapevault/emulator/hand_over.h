// Values an apply step hands to the render step and to the database logger of the same command,
// grouped by the family of commands that sets them. They are the emulator's, not the printer's
// memory: loading a section's snapshot leaves them as they are, and each command that sets one
// overwrites it. HandOver gathers the families' groups; a step reads its own family's fields.
#pragma once

#include <array>
#include <cstdint>

#include "emulator/money96.h"
#include "mfd/mf_image_format.h"
#include "mfd/mfd_command.h"

namespace tv {

// ---- Coupon (steps_coupon.cpp) -------------------------------------------------------------------
struct CouponHandOver {
  Money96 itemNet;  // the net value of the item just sold
  // The last posterior item surcharge or discount, or its cancellation (also the receipt's items):
  // 'A' or 'D', the item, its percentage (zero when given as a value) and its amount.
  uint8_t itemAdjustKind = 0;
  uint16_t itemAdjustNumber = 0;
  Money96 itemAdjustPercent;
  Money96 itemAdjustAmount;
  // The last passenger ticket as received, for the additional coupon.
  MfdCommand heldTicket;
  bool ticketHeld = false;
};

// ---- Closing (steps_closing.cpp; the receipt's closing shares it) ----------------------------------
struct ClosingHandOver {
  // A coupon cancellation: its net subtotal, its ICMS and ISSQN discounts, and whether the coupon
  // was still open (a receipt's cancellation sets the total and the flag too).
  Money96 cancelledTotal;
  Money96 cancelledIcmsDiscount;
  Money96 cancelledIssDiscount;
  bool cancelledWhileOpen = false;
  uint32_t paymentCount = 0;        // payments of the open coupon or receipt
  Money96 shortfallToMethod0;       // booked to payment method 0 by the end of the document
  Money96 cancelledSubtotalAdjust;  // the subtotal surcharge or discount just cancelled
  // The subtotal surcharge (net of its cancelled part) and discount of an extended closing.
  Money96 closingSurcharge;
  Money96 closingDiscount;
  // The last surcharge or discount on the subtotal of an extended closing: its percentage (zero
  // when given as a value) and its amount.
  Money96 subtotalAdjustPercent;
  Money96 subtotalAdjustAmount;
};

// ---- Non-fiscal receipt (steps_nonfiscal.cpp) ------------------------------------------------------

// A one-command non-fiscal receipt as its check read it: one item on a totalizer (1 to 28, 29 a
// withdrawal, 30 a float entry) and the payments that settle it (method 0 for the whole value when
// the command names none, the one named method when it gives no amount).
struct OneCommandReceipt {
  static constexpr int kMaxPayments = 5;
  uint8_t totalizer = 0;
  Money96 value;
  int paymentCount = 0;
  std::array<uint8_t, kMaxPayments> methods{};
  std::array<Money96, kMaxPayments> amounts{};
};

struct NonFiscalHandOver {
  // A non-fiscal receipt cancelled: its discounts (its running total and whether it was still
  // open are cancelledTotal and cancelledWhileOpen).
  Money96 cancelledReceiptDiscount;
  // The last one-command receipt, whose parts the render step and the logger run again.
  OneCommandReceipt oneCommandReceipt;
};

// ---- Programming and service events (steps_programming.cpp) ---------------------------------------
struct ProgrammingHandOver {
  // The printer's own mode could not write the record of the last user change or software
  // update into its fiscal memory: the document is the fiscal-memory error text.
  bool fiscalMemoryWriteFailed = false;
  // How the last entry into a technical intervention went: with its Reading X (COO advanced),
  // waiting for the Reduction Z, or without reading (nothing issued).
  enum class InterventionEntry : uint8_t { kNone, kWithReading, kAwaitingZ, kWithoutReading };
  InterventionEntry interventionEntry = InterventionEntry::kNone;
};

// ---- Readings and the Reduction Z (steps_readings.cpp) ---------------------------------------------
struct ReadingsHandOver {
  // The fiscal-memory record of the last Reduction Z, filled by its apply step from the closed
  // day's figures (before the daily reset), and the time of the Z before it.
  MfReduction reduction;
  uint32_t previousZTime = 0;
  // In the printer's own mode: the fiscal memory could not take the last reduction record.
  bool reductionNotWritten = false;
};

struct HandOver : CouponHandOver, ClosingHandOver, NonFiscalHandOver, ProgrammingHandOver, ReadingsHandOver {};

}  // namespace tv
