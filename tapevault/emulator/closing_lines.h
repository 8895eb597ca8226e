// The lines a closing prints, shared by the coupon's and the receipt's closings: the subtotal,
// its surcharge and discount (by percentage when one is given, else by value) and the total.
#pragma once

#include "emulator/money96.h"

namespace tv {

class DocumentText;

void SurchargeLine(DocumentText& t, const Money96& percent, const Money96& amount);  // ends with "G\n"
void DiscountLine(DocumentText& t, const Money96& percent, const Money96& amount);
void SubtotalLine(DocumentText& t, const Money96& net);
void TotalLine(DocumentText& t, const Money96& net);

}  // namespace tv
