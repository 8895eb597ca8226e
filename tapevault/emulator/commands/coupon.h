// The coupon's records: where each field stands in the command (indices into MfdCommand::raw,
// raw[1] the opcode). The coupon's steps (steps_coupon.cpp), its logging (database/log_coupon.cpp)
// and the virtual printer read the same names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mfd/section_format.h"

namespace tv::coupon {

// The coupon's opening (0) and the non-fiscal receipt's (77): the consumer's CNPJ/CPF, name and
// address, each optional (a shorter command leaves the rest out).
inline constexpr uint16_t kOpenMaxLength = 141;
inline constexpr size_t kConsumerId = 2;
inline constexpr size_t kConsumerIdSize = 29;
inline constexpr size_t kConsumerName = kConsumerId + kConsumerIdSize;  // 31
inline constexpr size_t kConsumerNameSize = 30;
inline constexpr size_t kConsumerAddress = kConsumerName + kConsumerNameSize;  // 61
inline constexpr size_t kConsumerAddressSize = 80;

// The passenger ticket (37): fixed-width texts, then the passenger as the coupon's consumer.
inline constexpr uint16_t kTicketMinLength = 262;
inline constexpr size_t kTicketOrigin = 5;        // 40 characters
inline constexpr size_t kTicketDestination = 45;  // 40
inline constexpr size_t kTicketRoute = 85;        // 40
inline constexpr size_t kTicketAgency = 205;      // 40
inline constexpr size_t kTicketBoarding = 245;    // DDMMAAhhmmss
inline constexpr size_t kTicketSeat = 257;        // 2
inline constexpr size_t kTicketPlatform = 259;    // 3
inline constexpr size_t kTicketModality = 262;    // one code character
inline constexpr size_t kTicketUf = 263;          // the destination's UF, 2
inline constexpr size_t kTicketPassenger = 265;   // id, name and address as the consumer's
inline constexpr size_t kTicketPassengerName = kTicketPassenger + kConsumerIdSize;            // 294
inline constexpr size_t kTicketPassengerAddress = kTicketPassengerName + kConsumerNameSize;  // 324
inline constexpr size_t kTicketLastByte = kTicketPassengerAddress + kConsumerAddressSize - 1;  // 403

// An item's cancellation (31): the item's number, four digits.
inline constexpr size_t kCancelledItem = 2;
inline constexpr size_t kCancelledItemDigits = 4;

// The item record (176), as the .mfd section coder packs it (mfd/section_format.h).
inline constexpr size_t kItemCode = section::kItemCode;          // zero-terminated
inline constexpr size_t kItemText = section::kItemText;          // zero-terminated
inline constexpr size_t kItemTaxCell = section::kItemTaxCode;
inline constexpr size_t kItemUnitPrice = section::kItemUnitPrice;  // Money96
inline constexpr size_t kItemQuantity = section::kItemQuantity;    // Money96
inline constexpr size_t kItemUnit = section::kItemUnit;            // 2 characters
inline constexpr size_t kItemSurcharge = section::kItemSurcharge;  // Money96
inline constexpr size_t kItemDiscount = section::kItemDiscount;    // Money96

}  // namespace tv::coupon
