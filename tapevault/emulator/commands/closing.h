// The closing's records (indices into MfdCommand::raw, raw[1] the opcode): the internal start of
// closing (177), the payment (178) and the end of the document (34). The closing's steps
// (steps_closing.cpp), its logging (database/log_closing.cpp) and the virtual printer read the
// same names; 177 and 178 are packed by the .mfd section coder (mfd/section_format.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "emulator/money96.h"
#include "mfd/section_format.h"

namespace tv::closing {

// 177: the surcharge, the discount and their percentages (zero when given as values), Money96.
inline constexpr size_t kSurcharge = section::kClosingAmounts;
inline constexpr size_t kDiscount = kSurcharge + Money96::kBytes;
inline constexpr size_t kSurchargePercent = kDiscount + Money96::kBytes;
inline constexpr size_t kDiscountPercent = kSurchargePercent + Money96::kBytes;

// 178: the method, the amount (Money96), the instalments and the text to the end of the record.
inline constexpr size_t kPaymentMethod = section::kPaymentMethod;
inline constexpr size_t kPaymentAmount = section::kPaymentAmount;
inline constexpr size_t kPaymentInstalments = section::kPaymentInstalments;
inline constexpr size_t kPaymentText = section::kPaymentText;

// 34: the supplementary text from raw[2], up to a zero byte or 255; none when raw[2] is zero.
inline constexpr uint16_t kEndMaxLength = 494;
inline constexpr size_t kEndText = 2;

}  // namespace tv::closing
