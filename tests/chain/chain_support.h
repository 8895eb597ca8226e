// What the chain's tests share: one throwaway PostgreSQL cluster for the whole program, a fresh
// database with the schema per test, and fiscal databases made by the virtual printer.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "chain/chain_schema.h"
#include "chain/pg.h"
#include "chain/throwaway_cluster.h"
#include "scripted_messages.h"
#include "tapevault.h"
#include "tools/vprinter/vprinter.h"

namespace tvtest {

class ChainEnvironment : public testing::Environment {
 public:
  void SetUp() override { cluster_ = std::make_unique<tv::chain::ThrowawayCluster>(); }
  void TearDown() override { cluster_.reset(); }
  static tv::chain::ThrowawayCluster& Cluster() { return *cluster_; }

 private:
  static inline std::unique_ptr<tv::chain::ThrowawayCluster> cluster_;
};

// A new database of the cluster; with the chain's schema unless bare.
inline std::string FreshDatabase(bool bare = false) {
  static std::atomic<int> n{0};
  const std::string url = ChainEnvironment::Cluster().CreateDatabase("t" + std::to_string(++n));
  if (!bare) {
    tv::chain::Connection pg = tv::chain::Connection::Open(url);
    tv::chain::Migrate(pg);
  }
  return url;
}

struct Printer {
  std::string serial = "QV0000000001";
  std::string cnpj = "12345678000190";
  std::string ie = "123456789012";
  int firstProduct = 0;  // the printer sells products firstProduct to firstProduct + 39
};

// December 2004 of a shop, days 1 to `days`: coupons of 1 to 9 items of 40 products (every third
// with a discount on the subtotal, every seventh cancelled after its end, every fifth paid partly
// by card with its receipt), a management report, and the day's Z the next morning (the 31st's on
// 1 January). The first days of a longer month are the whole of a shorter one: a file of 10 days
// is an earlier download of the same printer as a file of 31.
inline std::string MonthScript(const Printer& p, int days, int couponsPerDay = 6) {
  std::string s = "mode printer\nkeep counts\nmfd sectors=20000 identification=\"TESTE\"\n";
  s += "printer serial=\"" + p.serial + "\" mfd-serial=\"MFD" + p.serial + "\"\n";
  s += "user cnpj=\"" + p.cnpj + "\" ie=\"" + p.ie +
       "\" uf=\"SP\" gt-code=\"ABCDEFGHIJ\" brand=\"QUORVALI\" model=\"QV-1\" kind=\"ECF-IF\"\n"
       "rate 18.00\nrate 12.00\nrate 5.00 iss\npayment-method 2 \"Cartão\" tef\n"
       "clock 2004-12-01T08:00:00\nsection\n";
  const char* const taxes[] = {"01", "02", "03", "F ", "I ", "N "};
  char line[200];
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int day = 1; day <= days; ++day) {
    std::snprintf(line, sizeof line, "clock 2004-12-%02dT08:00:00\n", day);
    s += line;
    for (int c = 0; c < couponsPerDay; ++c) {
      s += "command 0\n";
      const int items = 1 + static_cast<int>(next() % 9);
      for (int i = 0; i < items; ++i) {
        const int product = p.firstProduct + static_cast<int>(next() % 40);
        std::snprintf(line, sizeof line,
                      "command 9 a13=\"%d\" a29=\"PRODUTO %02d\" a2=\"%s\" n4=%d n8=%d n4=0\n", 7891000 + product,
                      product, taxes[product % 6], 1 + product % 3, 150 + product * 7);
        s += line;
      }
      s += c % 3 == 0 ? "command 32 text=\"D\" n4=250\n" : "command 32 text=\"D\" n4=0\n";
      const bool card = c % 5 == 0;
      if (card) s += "command 72 n2=2 n14=1\n";
      s += "command 72 n2=1 n14=100000\ncommand 34\n";
      if (card) s += "command 66 a16=\"Cartão\"\ncommand 21\n";
      if (c % 7 == 6) s += "command 14\n";
    }
    s += "command 83 n2=1\ncommand 67 text=\"FECHAMENTO\\n\"\ncommand 21\n";
    if (day == 31) {
      s += "clock 2005-01-01T07:00:00\ncommand 5\n";
    } else {
      std::snprintf(line, sizeof line, "clock 2004-12-%02dT07:00:00\ncommand 5\n", day + 1);
      s += line;
    }
  }
  return s;
}

// Writes mfd and mdb beside each other from the script; answers the .mdb path.
inline std::string MakeMdb(const std::string& script, const std::string& base) {
  const tv::vprinter::SimulateResult r = tv::vprinter::Simulate(script, base + ".mfd", {false, false});
  EXPECT_TRUE(r.ok) << r.error;
  ScriptedMessages quiet;
  const std::string mdb = base + ".mdb";
  EXPECT_EQ(GeraMdbTotal((base + ".mfd").c_str(), mdb.c_str()), 0);
  return mdb;
}

}  // namespace tvtest
