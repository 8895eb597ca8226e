// What the coupon's and the receipt's closings share: the four forms of the start of closing
// (32 and 79), and the lines a closing prints (the subtotal, its surcharge and discount, by
// percentage when one is given, else by value, and the total).
#pragma once

#include <cstdint>

#include "emulator/money96.h"

namespace tv {

class DocumentText;
struct MfdCommand;

// The surcharge and discount a start of closing gives: length 7 'A' or 'D' and a percentage,
// 11 both percentages, 17 'a' or 'd' and a value, 31 both values (two decimals).
struct ClosingForm {
  Money96 surcharge, discount;                 // values given
  Money96 surchargePercent, discountPercent;  // percentages given (hundredths of a percent)
};

// Reads the form; answers 0, 3 for another length, 98 for a non-digit, or `wrongLetter` for a
// letter the form does not take.
int32_t ReadClosingForm(const MfdCommand& command, int32_t wrongLetter, ClosingForm& form);

void SurchargeLine(DocumentText& t, const Money96& percent, const Money96& amount);  // ends with "G\n"
void DiscountLine(DocumentText& t, const Money96& percent, const Money96& amount);
void SubtotalLine(DocumentText& t, const Money96& net);
void TotalLine(DocumentText& t, const Money96& net);

}  // namespace tv
