#include "sintegra/sintegra_r60.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "fiscal_db_builder.h"
#include "scripted_messages.h"
#include "sintegra_lines.h"
#include "tapevault.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tvtest::Cents;
using tvtest::CouponValues;
using tvtest::FiscalDbBuilder;
using tvtest::ItemValues;
using tvtest::L;
using tvtest::Pad;
using tvtest::ReductionValues;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}


std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> out;
  for (size_t p = 0; p < file.size(); p += 128) out.push_back(file.substr(p, 128));
  return out;
}

// The lines of one register type ("60M", "60A", ... or "10", "11", "75", "90").
std::vector<std::string> Of(const std::string& file, const std::string& type) {
  std::vector<std::string> out;
  for (const auto& l : Lines(file)) {
    if (l.compare(0, type.size(), type) == 0) out.push_back(l);
  }
  return out;
}

constexpr char kSerial[] = "QV000123";

class SintegraTest : public ::testing::Test {
 protected:
  std::string mdb() const { return dir_.File("dados.mdb"); }
  std::string out() const { return dir_.File("sintegra.txt"); }

  int Gera(int month = 1, int options = 0x3F, int year = 2004) {
    return GeraRelatorioSintegra(mdb().c_str(), out().c_str(), "MERCADO EXEMPLO LTDA", "RUA DAS FLORES",
                                 123, "LOJA 2", "CENTRO", "01311-000", "SAO PAULO", "11 3333-4444",
                                 "(11) 3333-4444", "JOSE", year, month, options);
  }

  // The rates of a test database: 18 % and 7 % ICMS, 5 % ISSQN.
  struct Rates {
    int64_t icms18, icms7, iss5;
  };
  static Rates AddRates(FiscalDbBuilder& b) {
    return {b.Rate('T', "18,00%", 0), b.Rate('T', "07,00%", 1), b.Rate('S', "05,00%", 2)};
  }

  tvtest::TempDir dir_;
  tvtest::ScriptedMessages messages_;
};

// January 2004: one day of sales with a subtotal discount, an ISSQN item, a substitution item, a
// cancelled item and a coupon stamped at midnight; a reduction for it, and a reduction the next
// morning for a day without documents.
void BuildJanuary(const std::string& path) {
  FiscalDbBuilder b(path);
  b.taxpayer = b.Taxpayer("12.345.678/0001-95", "111.222.333.444", "SP");
  const int64_t t18 = b.Rate('T', "18,00%", 0), t7 = b.Rate('T', "07,00%", 1), s5 = b.Rate('S', "05,00%", 2);
  const int64_t arroz = b.Product("7891000", "ARROZ 5KG", "UN");
  const int64_t feijao = b.Product("AB 12", "FEIJÃO CARIOCA");
  const int64_t servico = b.Product("SERV'1", "SERVIÇO");
  const int64_t cerveja = b.Product("CERV", "CERVEJA", "LT");

  // Outside the month on both sides.
  b.Coupon(5, "2003-12-31 23:59:59", {Cents(1000)});
  b.Item(5, "2003-12-31 23:59:59", {1, arroz, 1, Cents(1000), t18, Cents(1000)});
  b.Coupon(40, "2004-02-01 00:00:00", {Cents(1000)});
  b.Item(40, "2004-02-01 00:00:00", {1, arroz, 1, Cents(1000), t18, Cents(1000)});

  // At midnight: counts on the 5th. Subtotal 100.00, discount 10.00 over 60.00 and 40.00 at 18 %.
  const std::string c10 = "2004-01-05 00:00:00";
  b.Coupon(10, c10, {Cents(10000), Cents(1000)});
  b.Item(10, c10, {1, arroz, 2, Cents(3000), t18, Cents(6000)});
  b.Item(10, c10, {2, feijao, 4, Cents(1000), t18, Cents(4000)});

  const std::string c11 = "2004-01-05 10:00:00";
  b.Coupon(11, c11, {Cents(5600)});
  b.Item(11, c11, {1, servico, 1, Cents(5000), s5, Cents(5000)});
  b.Item(11, c11, {2, cerveja, 1.5, Cents(400), FiscalDbBuilder::kRateF, Cents(600)});
  b.Item(11, c11, {3, arroz, 1, Cents(3000), t18, Cents(3000), 0, 0, true});

  const std::string z12 = "2004-01-05 22:00:00";
  ReductionValues z{7, 2, Cents(18600), Cents(1234567)};
  z.substituicao = Cents(600);
  z.cancIcms = Cents(3000);
  z.descIcms = Cents(1000);
  z.issqn = Cents(5000);
  b.Reduction(12, z12, "2004-01-05", z);
  b.ReductionRate(12, z12, t18, Cents(9000));
  b.ReductionRate(12, z12, t7, 0);
  b.ReductionRate(12, z12, s5, Cents(5000));

  // The 6th had no documents; its reduction was made on the morning of the 7th, without rates.
  ReductionValues z2{8, 2, Cents(1200), Cents(1235767)};
  z2.substituicao = Cents(1200);
  b.Reduction(20, "2004-01-07 08:00:00", "2004-01-06", z2);
}

TEST_F(SintegraTest, AMonthWithEveryRegisterIsWrittenByteForByte) {
  BuildJanuary(mdb());
  const std::string source = ReadAll(mdb());
  ASSERT_EQ(Gera(), 0);
  EXPECT_TRUE(messages_.messages().empty()) << messages_.messages()[0].text;

  const std::string s = Pad(kSerial, 20);
  const std::string expected =
      L({"10", "12345678000195", Pad("111222333444", 14), Pad("MERCADO EXEMPLO LTDA", 35),
         Pad("SAO PAULO", 30), "SP", "1133334444", "20040101", "20040131", "2", "2", "1"}) +
      L({"11", Pad("RUA DAS FLORES", 34), "00123", Pad("LOJA 2", 22), Pad("CENTRO", 15), "01311000",
         Pad("JOSE", 28), "001133334444"}) +
      // 60M: the 5th from its documents (COO 10 at midnight to the reduction, COO 12); the 6th,
      // which has none, from its reduction's own document.
      L({"60", "M", "20040105", s, "001", "2D", "000010", "000012", "000007", "002",
         "0000000000018600", "0000000001234567", Pad("", 37)}) +
      L({"60", "M", "20040106", s, "001", "2D", "000020", "000020", "000008", "002",
         "0000000000001200", "0000000001235767", Pad("", 37)}) +
      // 60A: the 7 % rate sold nothing; the 6th has no rates but its substitution total.
      L({"60", "A", "20040105", s, "1800", "000000009000", Pad("", 79)}) +
      L({"60", "A", "20040105", s, "F   ", "000000000600", Pad("", 79)}) +
      L({"60", "A", "20040105", s, "CANC", "000000003000", Pad("", 79)}) +
      L({"60", "A", "20040105", s, "DESC", "000000001000", Pad("", 79)}) +
      L({"60", "A", "20040105", s, "ISS ", "000000005000", Pad("", 79)}) +
      L({"60", "A", "20040106", s, "F   ", "000000001200", Pad("", 79)}) +
      // 60D: bases 54.00 and 36.00 after the discount, ICMS 9.72 and 6.48; the cancelled item
      // is left out; the ISSQN item keeps its rate code.
      L({"60", "D", "20040105", s, Pad("7891000", 14), "0000000002000", "0000000000006000",
         "0000000000005400", "1800", "0000000000972", Pad("", 19)}) +
      L({"60", "D", "20040105", s, Pad("AB12", 14), "0000000004000", "0000000000004000",
         "0000000000003600", "1800", "0000000000648", Pad("", 19)}) +
      L({"60", "D", "20040105", s, Pad("CERV", 14), "0000000001500", "0000000000000600",
         "0000000000000600", "F   ", "0000000000000", Pad("", 19)}) +
      L({"60", "D", "20040105", s, Pad("SERV'1", 14), "0000000001000", "0000000000005000",
         "0000000000005000", "0500", "0000000000250", Pad("", 19)}) +
      // 60I: every item, the cancelled one with its values as stored.
      L({"60", "I", "20040105", s, "2D", "000010", "001", Pad("7891000", 14), "0000000002000",
         "0000000030000", "000000005400", "1800", "000000000972", Pad("", 16)}) +
      L({"60", "I", "20040105", s, "2D", "000010", "002", Pad("AB12", 14), "0000000004000",
         "0000000010000", "000000003600", "1800", "000000000648", Pad("", 16)}) +
      L({"60", "I", "20040105", s, "2D", "000011", "001", Pad("SERV'1", 14), "0000000001000",
         "0000000050000", "000000005000", "ISS ", "000000000000", Pad("", 16)}) +
      L({"60", "I", "20040105", s, "2D", "000011", "002", Pad("CERV", 14), "0000000001500",
         "0000000004000", "000000000600", "F   ", "000000000000", Pad("", 16)}) +
      L({"60", "I", "20040105", s, "2D", "000011", "003", Pad("7891000", 14), "0000000001000",
         "0000000030000", "000000003000", "1800", "000000000540", Pad("", 16)}) +
      L({"60", "R", "012004", Pad("7891000", 14), "0000000002000", "0000000000006000",
         "0000000000005400", "1800", Pad("", 54)}) +
      L({"60", "R", "012004", Pad("AB12", 14), "0000000004000", "0000000000004000",
         "0000000000003600", "1800", Pad("", 54)}) +
      L({"60", "R", "012004", Pad("CERV", 14), "0000000001500", "0000000000000600",
         "0000000000000600", "F   ", Pad("", 54)}) +
      L({"60", "R", "012004", Pad("SERV'1", 14), "0000000001000", "0000000000005000",
         "0000000000005000", "ISS ", Pad("", 54)}) +
      // 75: codes unchanged; a missing unit is "UN"; the substitution item's ST base is its price.
      L({"75", "20040101", "20040131", Pad("7891000", 14), Pad("", 8), Pad("ARROZ 5KG", 53),
         Pad("UN", 6), "000", "0000", "1800", "0000", "000000000000"}) +
      L({"75", "20040101", "20040131", Pad("AB 12", 14), Pad("", 8), Pad("FEIJ\xC3O CARIOCA", 53),
         Pad("UN", 6), "000", "0000", "1800", "0000", "000000000000"}) +
      L({"75", "20040101", "20040131", Pad("CERV", 14), Pad("", 8), Pad("CERVEJA", 53),
         Pad("LT", 6), "060", "0000", "0000", "0000", "000000000400"}) +
      L({"75", "20040101", "20040131", Pad("SERV'1", 14), Pad("", 8), Pad("SERVI\xC7O", 53),
         Pad("UN", 6), "000", "0000", "0500", "0000", "000000000000"}) +
      L({"90", "12345678000195", Pad("111222333444", 14), "60", "00000021", Pad("", 85), "3"}) +
      L({"90", "12345678000195", Pad("111222333444", 14), "75", "00000004", Pad("", 85), "3"}) +
      L({"90", "12345678000195", Pad("111222333444", 14), "99", "00000030", Pad("", 85), "3"});
  const std::string got = ReadAll(out());
  const auto want = Lines(expected), have = Lines(got);
  for (size_t i = 0; i < std::max(want.size(), have.size()); ++i) {
    EXPECT_EQ(i < have.size() ? have[i] : "", i < want.size() ? want[i] : "") << "line " << i + 1;
  }

  // The database itself was only read, and the working copy is gone.
  EXPECT_EQ(ReadAll(mdb()), source);
  EXPECT_FALSE(fs::exists(mdb() + "A"));
}

TEST_F(SintegraTest, WithoutOptionsOnlyTheHeadersAndTotalsAreWritten) {
  {
    FiscalDbBuilder b(mdb());  // no documents, no taxpayer
  }
  ASSERT_EQ(Gera(2, 0), 0);  // February 2004: a leap year
  const std::string blank14 = Pad("", 14);
  const std::string expected =
      L({"10", blank14, blank14, Pad("MERCADO EXEMPLO LTDA", 35), Pad("SAO PAULO", 30), "  ",
         "1133334444", "20040201", "20040229", "2", "2", "1"}) +
      L({"11", Pad("RUA DAS FLORES", 34), "00123", Pad("LOJA 2", 22), Pad("CENTRO", 15), "01311000",
         Pad("JOSE", 28), "001133334444"}) +
      L({"90", blank14, blank14, "60", "00000000", Pad("", 85), "3"}) +
      L({"90", blank14, blank14, "75", "00000000", Pad("", 85), "3"}) +
      L({"90", blank14, blank14, "99", "00000005", Pad("", 85), "3"});
  EXPECT_EQ(ReadAll(out()), expected);
  // Every register asked for, on an empty month: still only headers and totals.
  ASSERT_EQ(Gera(4, 0x3F), 0);
  const std::string april = ReadAll(out());
  EXPECT_EQ(april.size(), 5u * 128);
  EXPECT_EQ(april.substr(107, 16), "2004040120040430");
}

TEST_F(SintegraTest, DocumentsOfAnotherTaxpayerMonthAreTheFallback) {
  {
    FiscalDbBuilder b(mdb());
    b.taxpayer = b.Taxpayer("11.111.111/0001-11", "ISENTO", "RJ");
    b.Document(1, "2003-11-03 09:00:00");
  }
  ASSERT_EQ(Gera(1, 0), 0);
  const std::string file = ReadAll(out());
  const std::string header = Of(file, "10").at(0);
  EXPECT_EQ(header.substr(0, 30), "10" "11111111000111" "ISENTO        ");
  EXPECT_EQ(header.substr(95, 2), "RJ");
  const auto totals = Of(file, "90");
  ASSERT_EQ(totals.size(), 3u);  // always the three totals lines, with the true counts
  EXPECT_EQ(totals[2].substr(0, 40), "90" "11111111000111" "ISENTO        " "99" "00000005");
}

// The fields of a 60I line that the apportionment decides: COO, item, code, base, rate, ICMS.
std::string ItemFields(const std::string& line) {
  return line.substr(33, 6) + " " + line.substr(39, 3) + " " + line.substr(42, 14) + " " +
         line.substr(82, 12) + " " + line.substr(94, 4) + " " + line.substr(98, 12);
}

std::vector<std::string> ItemFieldsOf(const std::string& file) {
  std::vector<std::string> out;
  for (const auto& l : Of(file, "60I")) out.push_back(ItemFields(l));
  return out;
}

TEST_F(SintegraTest, DiscountsAreSpreadOverTheNetValuesOfEveryUncancelledItem) {
  {
    FiscalDbBuilder b(mdb());
    const Rates r = AddRates(b);
    const int64_t p1 = b.Product("P1", "UM"), p2 = b.Product("P2", "DOIS"), p3 = b.Product("P3", "TRES");
    const int64_t f = FiscalDbBuilder::kRateF;
    // Item discount: the partial is the net 45.00, not the gross 50.00.
    const std::string c1 = "2004-01-02 09:00:00";
    b.Coupon(1, c1, {Cents(10000), Cents(1000)});
    b.Item(1, c1, {1, p1, 1, Cents(5000), r.icms18, Cents(4500), 0, Cents(500)});
    b.Item(1, c1, {2, p2, 1, Cents(5500), r.icms18, Cents(5500)});
    // A substitution item takes its share of the discount.
    const std::string c2 = "2004-01-02 10:00:00";
    b.Coupon(2, c2, {Cents(10000), Cents(1000)});
    b.Item(2, c2, {1, p1, 1, Cents(6000), r.icms18, Cents(6000)});
    b.Item(2, c2, {2, p3, 1, Cents(4000), f, Cents(4000)});
    // A cancelled item takes no part: its base stays as stored.
    const std::string c3 = "2004-01-02 11:00:00";
    b.Coupon(3, c3, {Cents(6000), Cents(600)});
    b.Item(3, c3, {1, p1, 1, Cents(6000), r.icms18, Cents(6000)});
    b.Item(3, c3, {2, p2, 1, Cents(3000), r.icms18, Cents(3000), 0, 0, true});
    // Remainders: 1.00 over 20.00 at 18 % and 10.01 at 7 %. First pass 9.66, 9.66, 9.67; the
    // rates come to 19.33 and 9.68, so each rate's first row takes the cent it is short.
    const std::string c4 = "2004-01-02 12:00:00";
    b.Coupon(4, c4, {Cents(3001), Cents(100)});
    b.Item(4, c4, {1, p1, 1, Cents(1000), r.icms18, Cents(1000)});
    b.Item(4, c4, {2, p2, 1, Cents(1000), r.icms18, Cents(1000)});
    b.Item(4, c4, {3, p3, 1, Cents(1001), r.icms7, Cents(1001)});
    // ISSQN shielded from the discount: 18 % comes to 50.00 against bases of 54.00, so the excess
    // is taken off row by row (0.45 empties the first row, 3.55 comes off the second); the
    // ISSQN item's base goes back to 40.00.
    const std::string c5 = "2004-01-02 13:00:00";
    CouponValues v5{Cents(10000), Cents(1000)};
    v5.issDiscountForbidden = true;
    b.Coupon(5, c5, v5);
    b.Item(5, c5, {1, p2, 1, Cents(50), r.icms18, Cents(50)});
    b.Item(5, c5, {2, p1, 1, Cents(5950), r.icms18, Cents(5950)});
    b.Item(5, c5, {3, p3, 1, Cents(4000), r.iss5, Cents(4000)});
    // A surcharge of 1.00 over 3.00: the share 0.99 and the remainder 0.01 give 4.00, the first
    // pass's base.
    const std::string c6 = "2004-01-02 14:00:00";
    CouponValues v6{Cents(300)};
    v6.surcharge = Cents(100);
    b.Coupon(6, c6, v6);
    b.Item(6, c6, {1, p1, 3, Cents(100), r.icms18, Cents(300)});
    // Exact decimals: 0.60 × 0.95 is 0.57 (binary floating point gives 0.5699..., cut to 0.56,
    // and the cent would then go to the rate's first row).
    const std::string c7 = "2004-01-03 09:00:00";
    b.Coupon(7, c7, {Cents(2000), Cents(100)});
    b.Item(7, c7, {1, p1, 1, Cents(1000), r.icms18, Cents(1000)});
    b.Item(7, c7, {2, p2, 1, Cents(60), r.icms18, Cents(60)});
    b.Item(7, c7, {3, p3, 1, Cents(940), r.icms7, Cents(940)});
  }
  ASSERT_EQ(Gera(1, 0x0C), 0);
  EXPECT_TRUE(messages_.messages().empty());
  const std::string file = ReadAll(out());
  const std::vector<std::string> expected = {
      "000001 001 P1             000000004050 1800 000000000729",
      "000001 002 P2             000000004950 1800 000000000891",
      "000002 001 P1             000000005400 1800 000000000972",
      "000002 002 P3             000000003600 F    000000000000",
      "000003 001 P1             000000005400 1800 000000000972",
      "000003 002 P2             000000003000 1800 000000000540",
      "000004 001 P1             000000000967 1800 000000000174",
      "000004 002 P2             000000000966 1800 000000000173",
      "000004 003 P3             000000000968 0700 000000000067",
      "000005 001 P2             000000000000 1800 000000000000",
      "000005 002 P1             000000005000 1800 000000000900",
      "000005 003 P3             000000004000 ISS  000000000000",
      "000006 001 P1             000000000400 1800 000000000072",
      "000007 001 P1             000000000950 1800 000000000171",
      "000007 002 P2             000000000057 1800 000000000010",
      "000007 003 P3             000000000893 0700 000000000062",
  };
  EXPECT_EQ(ItemFieldsOf(file), expected);
  // 60D: the gross value is price × quantity (+ the item's surcharge), whatever the discounts;
  // a product whose base sum is below 0.01 gets no line.
  std::vector<std::string> d;
  for (const auto& l : Of(file, "60D")) d.push_back(l.substr(31, 76));
  const std::vector<std::string> expectedD = {
      // P1: quantity 8; gross 50.00 + 60.00 + 60.00 + 10.00 + 59.50 + 3.00; bases 40.50 + 54.00 +
      // 54.00 + 9.67 + 50.00 + 4.00; ICMS 38.1906.
      "P1            " "0000000008000" "0000000000024250" "0000000000021217" "1800" "0000000003819",
      // P2: the cancelled item is left out; the emptied row still counts in the sums.
      "P2            " "0000000003000" "0000000000006550" "0000000000005916" "1800" "0000000001064",
      "P3            " "0000000001000" "0000000000004000" "0000000000004000" "0500" "0000000000200",
      "P3            " "0000000001000" "0000000000001001" "0000000000000968" "0700" "0000000000067",
      "P3            " "0000000001000" "0000000000004000" "0000000000003600" "F   " "0000000000000",
      // The 3rd.
      "P1            " "0000000001000" "0000000000001000" "0000000000000950" "1800" "0000000000171",
      "P2            " "0000000001000" "0000000000000060" "0000000000000057" "1800" "0000000000010",
      "P3            " "0000000001000" "0000000000000940" "0000000000000893" "0700" "0000000000062",
  };
  EXPECT_EQ(d, expectedD);
}

TEST_F(SintegraTest, ACooRestartAndACancelledCouponKeepTheirItemsApart) {
  {
    FiscalDbBuilder b(mdb());
    const Rates r = AddRates(b);
    const int64_t p1 = b.Product("P1", "UM"), p2 = b.Product("P2", "DOIS");
    // The same COO twice in the month (the counter restarted): each coupon keeps its own item
    // and only the first one's discount.
    b.Coupon(7, "2004-01-10 09:00:00", {Cents(1000), Cents(100)});
    b.Item(7, "2004-01-10 09:00:00", {1, p1, 1, Cents(1000), r.icms18, Cents(1000)});
    b.Coupon(7, "2004-01-20 09:00:00", {Cents(2000)});
    b.Item(7, "2004-01-20 09:00:00", {1, p2, 1, Cents(2000), r.icms18, Cents(2000)});
    // A cancelled coupon: its item is in 60I, in no 60D or 60R line, and its discount is not
    // spread.
    CouponValues cancelled{Cents(3000), Cents(300)};
    cancelled.cancelled = true;
    b.Coupon(8, "2004-01-20 10:00:00", cancelled);
    b.Item(8, "2004-01-20 10:00:00", {1, p1, 1, Cents(3000), r.icms18, Cents(3000)});
  }
  ASSERT_EQ(Gera(1, 0x1C), 0);
  const std::string file = ReadAll(out());
  const std::vector<std::string> expected = {
      "000007 001 P1             000000000900 1800 000000000162",
      "000007 001 P2             000000002000 1800 000000000360",
      "000008 001 P1             000000003000 1800 000000000540",
  };
  EXPECT_EQ(ItemFieldsOf(file), expected);
  const auto d = Of(file, "60D");
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].substr(3, 8) + d[0].substr(31, 14) + d[0].substr(74, 16),
            "20040110P1            0000000000000900");
  EXPECT_EQ(d[1].substr(3, 8) + d[1].substr(31, 14) + d[1].substr(74, 16),
            "20040120P2            0000000000002000");
  const auto r = Of(file, "60R");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].substr(9, 14) + r[0].substr(52, 16), "P1            0000000000000900");
}

TEST_F(SintegraTest, CodesThatDifferByBlanksOrCaseAreOneGroupButTwoProducts) {
  {
    FiscalDbBuilder b(mdb());
    const Rates r = AddRates(b);
    const int64_t spaced = b.Product("X 1", "COM ESPACO"), plain = b.Product("X1", "SEM ESPACO");
    const int64_t lower = b.Product("ab", "MINUSCULO"), upper = b.Product("AB", "MAIUSCULO");
    const std::string c = "2004-01-15 09:00:00";
    b.Coupon(1, c, {Cents(1000)});
    b.Item(1, c, {1, plain, 1, Cents(100), r.icms18, Cents(100)});
    b.Item(1, c, {2, spaced, 2, Cents(200), r.icms18, Cents(400)});
    b.Item(1, c, {3, upper, 1, Cents(300), r.icms18, Cents(300)});
    b.Item(1, c, {4, lower, 1, Cents(200), r.icms18, Cents(200)});
  }
  ASSERT_EQ(Gera(1, 0x34), 0);
  const std::string file = ReadAll(out());
  std::vector<std::string> d, rr, products;
  for (const auto& l : Of(file, "60D")) d.push_back(l.substr(31, 14) + l.substr(45, 13) + l.substr(74, 16));
  for (const auto& l : Of(file, "60R")) rr.push_back(l.substr(9, 14) + l.substr(52, 16));
  for (const auto& l : Of(file, "75")) products.push_back(l.substr(18, 14));
  // In the item registers "AB" and "ab" are one code (the first row's spelling), and so are "X 1"
  // and "X1" once the blank is gone; register 75 keeps a line per distinct code as written.
  EXPECT_EQ(d, (std::vector<std::string>{"AB            " "0000000002000" "0000000000000500",
                                         "X1            " "0000000003000" "0000000000000500"}));
  EXPECT_EQ(rr, (std::vector<std::string>{"AB            " "0000000000000500",
                                          "X1            " "0000000000000500"}));
  EXPECT_EQ(products, (std::vector<std::string>{"AB            ", "X 1           ",
                                                "X1            "}));
}

TEST_F(SintegraTest, BadInputEndsWithAMessageAndNoOutput) {
  const std::string db = mdb();
  struct Case {
    const char* name;
    std::function<void()> build;
    std::string outFile;
    int month;
    std::string title;
    std::string textPart;
  };
  const std::string noFolder = dir_.File("no/such/folder/out.txt");
  const std::vector<Case> cases = {
      {"not a database", [&] { std::ofstream(db) << "plain text, not a database"; }, out(), 1,
       "Erro em DAO", "Arquivo-fonte: SintegraR60"},
      {"a database without the fiscal tables",
       [&] {
         tv::db::Database d = tv::db::Database::Open(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
         d.Exec("CREATE TABLE Documentos (contCOO INTEGER)");
       },
       out(), 1, "Erro em DAO", "Arquivo-fonte: SintegraR60"},
      {"an output folder that does not exist", [&] { FiscalDbBuilder b(db); }, noFolder, 1, "Erro",
       "Arquivo: " + noFolder},
      {"a month out of range", [&] { FiscalDbBuilder b(db); }, out(), 13, "Erro", "13/2004"},
      {"an amount too large for its field",
       [&] {
         FiscalDbBuilder b(db);
         b.Reduction(1, "2004-01-03 20:00:00", "2004-01-03", {1, 1, 0, INT64_MAX});
       },
       out(), 1, "Erro", "60M GT"},
      {"absurd amounts in the items",
       [&] {
         FiscalDbBuilder b(db);
         const int64_t p = b.Product("X", "X");
         CouponValues v{INT64_MAX, INT64_MAX / 3};
         v.surcharge = INT64_MAX;
         b.Coupon(1, "2004-01-03 10:00:00", v);
         b.Item(1, "2004-01-03 10:00:00", {1, p, 1e30, INT64_MAX, b.Rate('T', "99,99%", 0), INT64_MAX});
         b.Item(1, "2004-01-03 10:00:00", {2, p, -1e30, INT64_MIN, FiscalDbBuilder::kRateI, INT64_MIN});
       },
       out(), 1, "Erro", "grande demais"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(db);
    c.build();
    std::ofstream(c.outFile) << "an earlier report";
    const std::string source = ReadAll(db);
    tvtest::ScriptedMessages messages;
    EXPECT_EQ(GeraRelatorioSintegra(db.c_str(), c.outFile.c_str(), "", "", 0, "", "", "", "", "", "",
                                    "", 2004, c.month, 0x3F),
              0);
    bool found = false;
    for (const auto& m : messages.messages()) {
      if (m.title == c.title && m.text.find(c.textPart) != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << (messages.messages().empty() ? std::string("no message")
                                                       : messages.messages()[0].title + ": " +
                                                             messages.messages()[0].text);
    EXPECT_FALSE(fs::exists(c.outFile));
    EXPECT_FALSE(fs::exists(db + "A"));
    EXPECT_EQ(ReadAll(db), source);
  }
}

TEST_F(SintegraTest, AnUnreadableDatabaseReturnsTwoAndLeavesTheOutputAlone) {
  std::ofstream(out()) << "an earlier report";
  EXPECT_EQ(Gera(), 2);
  EXPECT_EQ(ReadAll(out()), "an earlier report");
  EXPECT_TRUE(messages_.messages().empty());
}

}  // namespace
