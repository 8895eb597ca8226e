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
#include "tools/vprinter/shop_month.h"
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

using Printer = tv::vprinter::ShopMonth;

// Days 1 to `days` of the printer's month (tools/vprinter/shop_month.h).
inline std::string MonthScript(Printer p, int days, int couponsPerDay = 6) {
  p.days = days;
  p.couponsPerDay = couponsPerDay;
  if (p.readingDay == 0) p.readingDay = 2;  // the fiscal-memory reading's tables have rows too
  return tv::vprinter::ShopMonthScript(p);
}

// Writes mfd and mdb beside each other from the script; answers the .mdb path.
inline std::string MakeMdb(const std::string& script, const std::string& base) {
  const tv::vprinter::SimulateResult r = tv::vprinter::Simulate(script, base + ".mfd", {false, false, {}});
  EXPECT_TRUE(r.ok) << r.error;
  ScriptedMessages quiet;
  const std::string mdb = base + ".mdb";
  EXPECT_EQ(GeraMdbTotal((base + ".mfd").c_str(), mdb.c_str()), 0);
  return mdb;
}

}  // namespace tvtest
