// A month of a shop as a virtual-printer script (printer mode): the fixture of the chain's tests
// and the printers of its benchmark.
#pragma once

#include <string>

namespace tv::vprinter {

struct ShopMonth {
  std::string serial = "QV0000000001";
  std::string cnpj = "12345678000190";
  std::string ie = "123456789012";
  int days = 31;           // days 1 to `days` of December 2004
  int couponsPerDay = 6;
  int maxItems = 9;        // items per coupon: 1 to maxItems
  int firstProduct = 0;    // products firstProduct to firstProduct + products - 1
  int products = 40;
  unsigned seed = 12345;
  int sectors = 20000;     // size of the MFD memory
  int readingDay = 0;      // after this day's Z, a complete fiscal-memory reading of the month so far
};

// Every day: coupons of items of the products at six tax situations (every third with a discount
// on the subtotal, every fifth paid partly by card with its receipt), a management report, and the day's Z the next morning (the 31st's on 1 January
// 2005). The first days of a longer month are the whole of a shorter one with the same values: a
// month of 10 days is an earlier download of the same printer as a month of 31.
std::string ShopMonthScript(const ShopMonth& m);

}  // namespace tv::vprinter
