// The records of the credit/debit receipt and the management report (indices into
// MfdCommand::raw, raw[1] the opcode). Their steps (steps_linked.cpp), their logging
// (database/log_linked.cpp) and the virtual printer read the same names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::linked {

// The text of a receipt or report (67) and a report's number (83): from raw[2].
inline constexpr size_t kText = 2;
inline constexpr size_t kReportNumber = 2;  // two digits

// The internal receipt 179 (its first 175 bytes are also bytes 0..174 of the state's `ccd` block).
inline constexpr size_t kPending = 2;      // receipts still to be issued for the payment
inline constexpr size_t kMethod = 3;       // payment method index
inline constexpr size_t kLinkedCoo = 4;    // u32, the COO of the document paid
inline constexpr size_t kAmount = 8;       // Money96, the payment (or the amount reversed)
inline constexpr size_t kPurchase = 20;    // Money96, the document's amount due at the payment
inline constexpr size_t kAnnounced = 32;   // receipts announced for the payment
inline constexpr size_t kLinkIndex = 33;   // u16, the link record
inline constexpr size_t kConsumer = 35;    // the consumer's id, name and address:
inline constexpr size_t kConsumerIdSize = 29;
inline constexpr size_t kConsumerNameSize = 30;
inline constexpr size_t kConsumerAddressSize = 80;
inline constexpr size_t kConsumerName = kConsumer + kConsumerIdSize;          // 64
inline constexpr size_t kConsumerAddress = kConsumerName + kConsumerNameSize;  // 94
inline constexpr size_t kReversalFlag = 174;
inline constexpr uint16_t kCcdLength = 175;

// The rest of the `ccd` block: the receipt's COO, its start and end time, and its text area.
inline constexpr size_t kBlockCoo = 175;
inline constexpr size_t kBlockStart = 179;
inline constexpr size_t kBlockEnd = 183;
inline constexpr size_t kBlockText = 187;
inline constexpr size_t kTextArea = 1021;  // characters, a zero byte after them

}  // namespace tv::linked
