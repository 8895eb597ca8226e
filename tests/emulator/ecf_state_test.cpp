#include "emulator/ecf_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/crc32.h"

namespace tv {
namespace {

using namespace ecf;

// A record whose every byte is nonzero and differs from its neighbours, so a reset that clears
// or keeps the wrong byte shows.
CEcfState Patterned() {
  CEcfState s;
  auto bytes = s.MutableBytes();
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1) | 1;
  return s;
}

TEST(Crc32, StandardCheckValueAndContinuation) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32(check, sizeof check), 0xCBF43926u);
  EXPECT_EQ(Crc32(check + 4, 5, Crc32(check, 4)), 0xCBF43926u);
  EXPECT_EQ(Crc32(check, 0), 0u);
}

TEST(CEcfState, FieldsLandAtTheirOffsetsLittleEndian) {
  CEcfState s;
  s.Set(kCoo, 0x04030201u);
  s.Set(kCrz, uint16_t{0x0605});
  s.Set(kGrandTotal, Money96::FromWords(0x0C0B0A09u, 0x100F0E0Du, 0x14131211u));
  s.Set(kTotals, 107, Money96(-2));
  s.Set(kRateIsIss, 15, uint8_t{1});
  s.Set(kPaymentMethodTef, 19, uint8_t{1});
  s.Set(kCer, 29, uint16_t{0xBBAA});
  s.SetText(kSerialNumber, "SN123", '\0');
  s.SetText(kNonFiscalNames, 27, "SANGRIA EXTRA", ' ');
  const auto b = s.Bytes();
  EXPECT_EQ(b[220], 0x01);
  EXPECT_EQ(b[223], 0x04);
  EXPECT_EQ(b[218], 0x05);
  EXPECT_EQ(b[219], 0x06);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(b[204 + i], 0x09 + i);
  const size_t cell107 = 9524 + 107 * 12;
  EXPECT_EQ(b[cell107], 0xFE);
  EXPECT_EQ(b[cell107 + 11], 0xFF);
  EXPECT_EQ(cell107 + 12, 10820u);
  EXPECT_EQ(b[1347], 1);  // isIss of rate 16: 1300 + 15 * 3 + 2
  EXPECT_EQ(b[1687], 1);  // TEF of method 20: 1348 + 19 * 17 + 16
  EXPECT_EQ(b[2065], 0xAA);
  EXPECT_EQ(b[2066], 0xBB);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[101]), 6), std::string("SN123\0", 6));
  EXPECT_EQ(s.Text(kNonFiscalNames, 27), "SANGRIA EXTRA      ");
  EXPECT_EQ(b[1280], 'S');  // 767 + 27 * 19
  // Out-of-range indices neither read nor write outside their table.
  s.Set(kCer, 30, uint16_t{0xFFFF});
  EXPECT_EQ(b[2067], 0);
  EXPECT_EQ(s.Get(kCer, 30), 0);
}

TEST(CEcfState, CountersWrapOneShortOfTheirPrintedWidth) {
  struct Case {
    uint32_t before, after;
  };
  const Case six[] = {{0, 1}, {999'997, 999'998}, {999'998, 0}, {999'999, 0}, {0xFFFFFFFFu, 0}};
  for (const Case& c : six) {
    CEcfState s;
    s.Set(kCoo, c.before);
    s.Advance(kCoo);
    EXPECT_EQ(s.Get(kCoo), c.after) << c.before;
  }
  const Case four[] = {{0, 1}, {9'997, 9'998}, {9'998, 0}, {9'999, 0}};
  for (const Case& c : four) {
    CEcfState s;
    s.Set(kCrz, static_cast<uint16_t>(c.before));
    s.Advance(kCrz);
    EXPECT_EQ(s.Get(kCrz), c.after) << c.before;
    s.Set(kCon, 27, static_cast<uint16_t>(c.before));
    s.Advance(kCon, 27);
    EXPECT_EQ(s.Get(kCon, 27), c.after) << c.before;
  }
  CEcfState s;
  s.Set(kItemCount, 999);
  s.Advance(kItemCount);
  EXPECT_EQ(s.Get(kItemCount), 0);
}

TEST(CEcfState, DerivedTotalsFollowTheRateKinds) {
  CEcfState s;
  s.Set(kRateCount, 3);
  s.Set(kRateIsIss, 1, 1);  // rate 2 is ISSQN
  s.SetCell(0, 100);
  s.SetCell(1, 20);
  s.SetCell(2, 3);
  for (int cell = 16; cell <= 21; ++cell) s.SetCell(cell, 1'000 * (cell - 15));
  EXPECT_EQ(s.TotalIss(), Money96(20 + 4'000 + 5'000 + 6'000));
  EXPECT_EQ(s.NetIcmsSale(), Money96(100 + 3 + 1'000 + 2'000 + 3'000));

  const bool iss[22] = {false, true, false, false, false, false, false, false, false, false, false,
                        false, false, false, false, false, false, false, false, true,  true,  true};
  for (int cell = 0; cell < 22; ++cell) EXPECT_EQ(s.IsIssCell(cell), iss[cell]) << cell;
  EXPECT_FALSE(s.IsIssCell(23));
  EXPECT_FALSE(s.IsIssCell(-1));

  s.Set(kDocSubtotal, Money96(10'000));
  const int taken[] = {kCellDiscountIcms, kCellDiscountIss, kCellCancelIcms, kCellCancelIss};
  for (int cell : taken) s.Set(kDocFiscal, static_cast<size_t>(cell), Money96(cell));
  s.Set(kDocFiscal, kCellSurchargeIcms, Money96(500));  // surcharges are already in the subtotal
  EXPECT_EQ(s.NetSubtotal(), Money96(10'000 - 22 - 23 - 26 - 27));
}

TEST(CEcfState, SanityLimitsAllowTheLimitAndRefuseOneMore) {
  struct Case {
    const char* what;
    void (*set)(CEcfState&, const Money96&);
    Money96 limit;
  };
  const Case cases[] = {
      {"grand total", [](CEcfState& s, const Money96& v) { s.Set(kGrandTotal, v); }, kGrandTotalLimit},
      {"daily gross", [](CEcfState& s, const Money96& v) { s.Set(kDailyGross, v); }, kDailyGrossLimit},
      {"cell 0", [](CEcfState& s, const Money96& v) { s.SetCell(0, v); }, kTotalizerLimit},
      {"cell 55", [](CEcfState& s, const Money96& v) { s.SetCell(55, v); }, kTotalizerLimit},
      {"cell 60", [](CEcfState& s, const Money96& v) { s.SetCell(60, v); }, kTotalizerLimit},
      {"cell 83", [](CEcfState& s, const Money96& v) { s.SetCell(83, v); }, kTotalizerLimit},
  };
  for (const Case& c : cases) {
    CEcfState s;
    c.set(s, c.limit);
    EXPECT_TRUE(s.IsSane()) << c.what;
    c.set(s, c.limit + Money96(1));
    EXPECT_FALSE(s.IsSane()) << c.what;
  }
  CEcfState s;
  s.SetCell(kCellReserved61, kGrandTotalLimit);
  s.SetCell(kCellReserved84, kGrandTotalLimit);
  s.SetCell(kCellDocAmountDue, kGrandTotalLimit);
  EXPECT_TRUE(s.IsSane());
  // Negative totals are within every limit however large; a positive one past 64 bits is not.
  s.SetCell(kCellChange, Money96::FromWords(0, 0, 0x80000000u));
  s.Set(kDailyGross, -kGrandTotalLimit);
  EXPECT_TRUE(s.IsSane());
  s.SetCell(kCellChange, Money96::FromWords(0, 0, 1));
  EXPECT_FALSE(s.IsSane());
}

TEST(CEcfState, ItemRingKeepsTheLast300Items) {
  CEcfState s;
  for (int k = 1; k <= 302; ++k) {
    s.AppendItem({static_cast<uint8_t>(k % 22), Money96(k * 100), Money96(-k), Money96(k)});
  }
  EXPECT_EQ(s.Get(kItemNext), 2);
  EXPECT_EQ(s.Get(kItemFilled), 300);
  struct Case {
    unsigned number;
    bool found;
  };
  const Case cases[] = {{302, true}, {301, true}, {3, true}, {2, false}, {303, false}, {1, false}};
  for (const Case& c : cases) {
    const auto slot = s.ItemSlot(c.number, 302);
    ASSERT_EQ(slot.has_value(), c.found) << c.number;
    if (!slot) continue;
    const ItemEntry e = s.Item(*slot);
    EXPECT_EQ(e.net, Money96(static_cast<int32_t>(c.number) * 100)) << c.number;
    EXPECT_EQ(e.discount, Money96(-static_cast<int32_t>(c.number))) << c.number;  // sign kept in 7 bytes
    EXPECT_EQ(e.surcharge, Money96(static_cast<int32_t>(c.number)));
  }
  CEcfState fresh;
  fresh.AppendItem({5, Money96(1), Money96(), Money96()});
  EXPECT_EQ(fresh.ItemSlot(1, 1), 0u);
  EXPECT_FALSE(fresh.ItemSlot(1, 2).has_value());  // never written
}

TEST(CEcfState, LinksRingKeepsTheLast99Payments) {
  CEcfState s;
  for (uint32_t coo = 1; coo <= 150; ++coo) {
    s.AppendLink({1, 2, coo, Money96(static_cast<int32_t>(coo)), Money96(-7), 3});
  }
  const std::vector<size_t> order = s.LinkOrder();
  ASSERT_EQ(order.size(), 99u);
  EXPECT_EQ(s.Link(order.front()).coo, 52u);
  const PaymentLink last = s.Link(order.back());
  EXPECT_EQ(last.coo, 150u);
  EXPECT_EQ(last.paid, Money96(150));
  EXPECT_EQ(last.due, Money96(-7));
  EXPECT_EQ(last.toIssue, 1);
  EXPECT_EQ(last.method, 2);
  EXPECT_EQ(last.announced, 3);

  // A damaged ring index holds nothing and restarts at 0 on the next payment.
  s.Set(kLinkFirst, 200);
  EXPECT_TRUE(s.LinkOrder().empty());
  s.AppendLink({1, 0, 999, Money96(), Money96(), 1});
  EXPECT_EQ(s.LinkOrder(), std::vector<size_t>{0});
  EXPECT_EQ(s.Link(0).coo, 999u);
}

TEST(CEcfState, SealedSnapshotLoadsIntactAndOneFlippedByteIsCaught) {
  CEcfState built;
  built.SetText(kSerialNumber, "QV0123456789", '\0');
  built.Set(kCoo, 4'321u);
  built.Set(kGrandTotal, Money96::FromInt64(123'456'789'000));
  built.SetCell(kCellPaymentFirst, Money96(50'000));
  built.Seal();
  const std::vector<uint8_t> image(built.Bytes().begin(), built.Bytes().end());
  ASSERT_EQ(image.size(), 19'483u);
  EXPECT_EQ(built.Get(kCrc), Crc32(image.data() + 196, 19'287));

  CEcfState loaded;
  EXPECT_FALSE(loaded.Load(image.data(), image.size() - 1));
  ASSERT_TRUE(loaded.Load(image.data(), image.size()));
  EXPECT_TRUE(loaded.IsIntact());
  EXPECT_EQ(loaded.Get(kCoo), 4'321u);

  struct Case {
    size_t offset;
    bool intact;
  };
  const Case flips[] = {{0, false}, {3, false}, {196, false}, {10'000, false}, {19'482, false},
                        {4, true},  {101, true}, {195, true}};  // the identity block is not covered
  for (const Case& c : flips) {
    std::vector<uint8_t> damaged = image;
    damaged[c.offset] ^= 0x01;
    CEcfState s;
    ASSERT_TRUE(s.Load(damaged.data(), damaged.size()));
    EXPECT_EQ(s.IsIntact(), c.intact) << c.offset;
  }
}

TEST(CEcfState, DailyResetClearsTheDayAndKeepsTheRest) {
  for (uint8_t dayClosed : {0, 1}) {
    CEcfState s = Patterned();
    s.Set(kDayClosed, dayClosed);
    const CEcfState before = s;
    s.DailyReset(1'100'000'000u);

    struct Cleared {
      size_t first, last;
    };
    const Cleared cleared[] = {{1943, 2072},   {2073, 9033},   {9034, 9511}, {9512, 10819},
                               {10820, 10827}, {11055, 14158}, {18255, 19465}, {248, 251}};
    auto isCleared = [&](size_t i) {
      for (const Cleared& c : cleared) {
        if (i >= c.first && i <= c.last) return true;
      }
      return false;
    };
    for (size_t i = 4; i < CEcfState::kSize; ++i) {
      if (i >= 11034 && i < 11038) continue;  // lastServiceTime, checked below
      if (isCleared(i)) {
        ASSERT_EQ(s.Bytes()[i], 0) << i;
      } else {
        ASSERT_EQ(s.Bytes()[i], before.Bytes()[i]) << i;
      }
    }
    EXPECT_EQ(s.Get(kLastServiceTime), dayClosed ? 0u : 1'100'000'000u);
    EXPECT_EQ(s.Get(kCoo), before.Get(kCoo));
    EXPECT_EQ(s.Get(kGrandTotal), before.Get(kGrandTotal));
    EXPECT_EQ(s.Text(kPendingItemText), before.Text(kPendingItemText));
    EXPECT_TRUE(s.IsIntact());
  }
}

TEST(CEcfState, WorkingMemoryResetKeepsIdentityAndRestartCounters) {
  CEcfState s = Patterned();
  const CEcfState before = s;
  s.WorkingMemoryReset();

  for (size_t i = kIdentity.offset; i < kIdentity.end(); ++i) ASSERT_EQ(s.Bytes()[i], before.Bytes()[i]) << i;
  EXPECT_EQ(s.Text(kSerialNumber), before.Text(kSerialNumber));
  EXPECT_EQ(s.Get(kCro), before.Get(kCro));
  EXPECT_EQ(s.Get(kCrz), before.Get(kCrz));
  EXPECT_EQ(s.Get(kCfd), before.Get(kCfd));
  EXPECT_EQ(s.Get(kClockFloor), before.Get(kClockFloor));
  EXPECT_EQ(s.Get(kInterventionMode), before.Get(kInterventionMode));
  EXPECT_EQ(s.Get(kCoo), 0u);
  EXPECT_EQ(s.Get(kCcf), 0u);
  EXPECT_EQ(s.Get(kGnf), 0u);
  EXPECT_EQ(s.Get(kGrg), 0u);
  EXPECT_TRUE(s.Get(kGrandTotal).IsZero());

  const std::string cliche = "CLICH\xD2 linha 1\nCLICH\xD2 linha 2\nCLICH\xD2 linha 3\n";
  EXPECT_EQ(s.Text(kCliche), cliche + std::string(186 - cliche.size(), '\0'));
  EXPECT_EQ(s.Text(kPaymentMethodName, 0), "Dinheiro        ");
  EXPECT_EQ(s.Text(kReportNames, 0), "Relat\xA2rio Geral  ");
  EXPECT_EQ(s.Text(kSoftwareVersion), "010000");
  EXPECT_EQ(s.Text(kCurrencySymbol), " R");
  EXPECT_EQ(s.Get(kEcfNumber), 1);
  EXPECT_EQ(s.Get(kStoreNumber), 1);
  EXPECT_EQ(s.Get(kReplayMode), 0);
  EXPECT_TRUE(s.IsIntact());

  // Nothing else survives: outside the kept and default fields every byte is zero.
  const Range kept[] = {{kCrc.offset, 4},         {kIdentity.offset, kIdentity.size},
                        {kCro.offset, 4},         {kCfd.offset, 4},
                        {kClockFloor.offset, 4},  {kInterventionMode.offset, 1},
                        {kCliche.offset, 45},     {kPaymentMethodName.offset, 16},
                        {kReportNames.offset, 17}, {kSoftwareVersion.offset, 6},
                        {kCurrencySymbol.offset, 2}, {kEcfNumber.offset, 1},
                        {kStoreNumber.offset, 1}};
  for (size_t i = 0; i < CEcfState::kSize; ++i) {
    bool inKept = false;
    for (const Range& r : kept) inKept = inKept || (i >= r.offset && i < r.end());
    if (!inKept) {
      ASSERT_EQ(s.Bytes()[i], 0) << i;
    }
  }
}

TEST(CEcfState, DefaultsMendTheCurrencySymbolAndKeepProgrammedNumbers) {
  struct Case {
    char first, second;
    const char* expected;
  };
  const Case cases[] = {
      {'\0', '\0', " R"}, {'\0', 'X', " R"}, {'U', '\x05', "U "}, {'U', 'S', "US"}, {' ', 'R', " R"},
  };
  for (const Case& c : cases) {
    CEcfState s;
    const char symbol[2] = {c.first, c.second};
    s.SetText(kCurrencySymbol, std::string_view(symbol, 2), '\0');
    s.ApplyDefaults();
    EXPECT_EQ(s.Text(kCurrencySymbol), c.expected) << int(c.first) << "," << int(c.second);
  }
  CEcfState s;
  s.Set(kEcfNumber, 7);
  s.Set(kReplayMode, 2);
  s.SetText(kPaymentMethodName, 0, "Cheque", ' ');
  s.Set(kPaymentMethodTef, 0, 1);
  s.ApplyDefaults();
  EXPECT_EQ(s.Get(kEcfNumber), 7);
  EXPECT_EQ(s.Get(kStoreNumber), 1);
  EXPECT_EQ(s.Get(kReplayMode), 0);
  EXPECT_EQ(s.Text(kPaymentMethodName, 0), "Dinheiro        ");
  EXPECT_EQ(s.Get(kPaymentMethodTef, 0), 1);  // only the name is a default
}

}  // namespace
}  // namespace tv
