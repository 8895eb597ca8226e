#include "tools/vprinter/shop_month.h"

#include <cstdio>

namespace tv::vprinter {

std::string ShopMonthScript(const ShopMonth& m) {
  std::string s = "mode printer\nkeep counts\nmfd sectors=" + std::to_string(m.sectors) + " identification=\"SHOP\"\n";
  s += "printer serial=\"" + m.serial + "\" mfd-serial=\"MFD" + m.serial + "\"\n";
  s += "user cnpj=\"" + m.cnpj + "\" ie=\"" + m.ie +
       "\" uf=\"SP\" gt-code=\"ABCDEFGHIJ\" brand=\"QUORVALI\" model=\"QV-1\" kind=\"ECF-IF\"\n"
       "rate 18.00\nrate 12.00\nrate 5.00 iss\npayment-method 2 \"Cartão\" tef\n"
       "clock 2004-12-01T08:00:00\nsection\n";
  const char* const taxes[] = {"01", "02", "03", "F ", "I ", "N "};
  char line[200];
  unsigned seed = m.seed;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int day = 1; day <= m.days; ++day) {
    std::snprintf(line, sizeof line, "clock 2004-12-%02dT08:00:00\n", day);
    s += line;
    for (int c = 0; c < m.couponsPerDay; ++c) {
      s += "command 0\n";
      const int items = 1 + static_cast<int>(next() % static_cast<unsigned>(m.maxItems));
      for (int i = 0; i < items; ++i) {
        const int product = m.firstProduct + static_cast<int>(next() % static_cast<unsigned>(m.products));
        std::snprintf(line, sizeof line, "command 9 a13=\"%d\" a29=\"PRODUTO %04d\" a2=\"%s\" n4=%d n8=%d n4=0\n",
                      7891000 + product, product, taxes[product % 6], 1 + product % 3, 150 + product * 7 % 5000);
        s += line;
      }
      s += c % 3 == 0 ? "command 32 text=\"D\" n4=250\n" : "command 32 text=\"D\" n4=0\n";
      const bool card = c % 5 == 0;
      if (card) s += "command 72 n2=2 n14=1\n";
      s += "command 72 n2=1 n14=9999999\ncommand 34\n";
      if (card) s += "command 66 a16=\"Cartão\"\ncommand 21\n";
    }
    s += "command 83 n2=1\ncommand 67 text=\"FECHAMENTO DO CAIXA\\n\"\ncommand 21\n";
    if (day == 31) {
      s += "clock 2005-01-01T07:00:00\ncommand 5\n";
    } else {
      std::snprintf(line, sizeof line, "clock 2004-12-%02dT07:00:00\ncommand 5\n", day + 1);
      s += line;
    }
    if (day == m.readingDay && day < 31) {
      std::snprintf(line, sizeof line, "command 8 n6=011204 n6=%02d1204 text=\"I\"\n", day);
      s += line;
    }
  }
  return s;
}

}  // namespace tv::vprinter
