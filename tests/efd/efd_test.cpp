// The EFD block C records from small fiscal databases: the records of each profile written out in
// full, the cases the items of a Reduction Z must survive, and the guide's rules that the check
// enforces, one broken file per rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "efd/efd_check.h"
#include "efd/efd_format.h"
#include "efd/efd_writer.h"
#include "fiscal_db_builder.h"
#include "temp_dir.h"

namespace {

using tvtest::Cents;
using tvtest::FiscalDbBuilder;
using tvtest::ReductionValues;

std::string Lines(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

// 5 January 2004: a coupon with a 10.00 subtotal discount over 18 %, 7 % and a substitution item,
// with a cancelled item; a cancelled coupon; the Reduction Z of the day.
void BuildDay(const std::string& path) {
  FiscalDbBuilder b(path);
  b.taxpayer = b.Taxpayer("12.345.678/0001-95", "111.222.333.444", "SP");
  const int64_t t18 = b.Rate('T', "18,00%", 0), t7 = b.Rate('T', "07,00%", 1);
  const int64_t arroz = b.Product("ARROZ", "ARROZ 5KG", "UN");
  const int64_t feijao = b.Product("FEIJAO", "FEIJÃO");
  const int64_t cerveja = b.Product("CERV", "CERVEJA", "LT");
  const std::string c10 = "2004-01-05 10:00:00";
  b.Coupon(10, c10, {Cents(10500 - 500), Cents(1000)});
  b.Item(10, c10, {1, arroz, 1, Cents(6000), t18, Cents(6000)});
  b.Item(10, c10, {2, feijao, 1, Cents(3000), t7, Cents(3000)});
  b.Item(10, c10, {3, cerveja, 1, Cents(1000), FiscalDbBuilder::kRateF, Cents(1000)});
  b.Item(10, c10, {4, arroz, 1, Cents(500), t18, Cents(500), 0, 0, true});
  const std::string c11 = "2004-01-05 11:00:00";
  b.Coupon(11, c11, {Cents(2000), 0, 0, true});
  b.Item(11, c11, {1, arroz, 2, Cents(1000), t18, Cents(2000)});
  const std::string z12 = "2004-01-05 22:00:00";
  ReductionValues z{7, 2, Cents(12500), Cents(1234567)};
  z.substituicao = Cents(900);
  z.descIcms = Cents(1000);
  z.cancIcms = Cents(2500);
  b.Reduction(12, z12, "2004-01-05", z);
  b.ReductionRate(12, z12, t18, Cents(5400));
  b.ReductionRate(12, z12, t7, Cents(2700));
}

tv::efd::EfdRequest Request(const std::string& db, char profile) {
  tv::efd::EfdRequest r;
  r.databases = {db};
  r.year = 2004;
  r.month = 1;
  r.profile = profile;
  r.company = {{"nome", "MERCADO EXEMPLO LTDA"}, {"cod_mun", "3550308"}};
  return r;
}

class EfdTest : public ::testing::Test {
 protected:
  std::string mdb() const { return dir_.File("dados.mdb"); }
  tvtest::TempDir dir_;
};

TEST_F(EfdTest, ProfileBWritesTheZItsTotalizersAndTheItemsApportionedToTheCent) {
  BuildDay(mdb());
  const tv::efd::EfdResult r = tv::efd::BuildEfd(Request(mdb(), 'B'));
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_TRUE(r.notices.empty()) << r.notices[0];
  EXPECT_EQ(r.text, Lines({
      "|0000|002|0|01012004|31012004|MERCADO EXEMPLO LTDA|12345678000195||SP|111222333444|3550308|||B|1|",
      "|C001|0|",
      "|C400|2D|ECF|QV000123|1|",
      "|C405|05012004|2|7|12|12345,67|125,00|",
      "|C420|01T1800|54,00|1||",
      "|C425|ARROZ|1,000|UN|54,00|||",
      "|C420|02T0700|27,00|2||",
      "|C425|FEIJAO|1,000|UN|27,00|||",
      "|C420|F1|9,00|||",
      "|C425|CERV|1,000|LT|9,00|||",
      "|C420|DT|10,00|||",
      "|C420|Can-T|25,00|||",
      "|C490|000|5102|18,00|54,00|54,00|9,72||",
      "|C490|000|5102|7,00|27,00|27,00|1,89||",
      "|C490|060|5405|0,00|9,00|0,00|0,00||",
      "|C990|15|"}));
  const tv::efd::CheckReport check = tv::efd::CheckEfd(r.text);
  EXPECT_TRUE(check.errors.empty()) << check.errors[0];
}

TEST_F(EfdTest, ProfileAWritesEachCouponAndItsItemsAndTheAnalyticsFromThem) {
  BuildDay(mdb());
  tv::efd::EfdRequest req = Request(mdb(), 'A');
  req.fragment = true;
  const tv::efd::EfdResult r = tv::efd::BuildEfd(req);
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(r.text, Lines({
      "|C400|2D|ECF|QV000123|1|",
      "|C405|05012004|2|7|12|12345,67|125,00|",
      "|C420|01T1800|54,00|1||",
      "|C420|02T0700|27,00|2||",
      "|C420|F1|9,00|||",
      "|C420|DT|10,00|||",
      "|C420|Can-T|25,00|||",
      "|C460|2D|00|10|05012004|90,00|||||",
      "|C470|ARROZ|1,000||UN|54,00|000|5102|18,00|||",
      "|C470|FEIJAO|1,000||UN|27,00|000|5102|7,00|||",
      "|C470|CERV|1,000||LT|9,00|060|5405|0,00|||",
      "|C460|2D|02|11|||||||",
      "|C490|000|5102|18,00|54,00|54,00|9,72||",
      "|C490|000|5102|7,00|27,00|27,00|1,89||",
      "|C490|060|5405|0,00|9,00|0,00|0,00||"}));
  const tv::efd::CheckReport check = tv::efd::CheckEfd(r.text);
  EXPECT_TRUE(check.errors.empty()) << check.errors[0];
}

// The Z's own cases, each a database of one or two Zs and what the records must show.
struct ZCase {
  const char* name;
  std::function<void(FiscalDbBuilder&)> build;
  char profile;
  std::vector<std::string> expectedLines;  // lines the fragment must hold, in order
  std::string notice;                      // part of the one notice expected, or empty
};

TEST_F(EfdTest, TheCasesOfAReductionZ) {
  const std::vector<ZCase> cases = {
      {"a Z without sales is written alone",
       [](FiscalDbBuilder& b) { b.Reduction(20, "2004-01-07 08:00:00", "2004-01-06", {8, 2, 0, Cents(500)}); },
       'B', {"|C405|06012004|2|8|20|5,00|0,00|"}, ""},
      {"two Zs of one day after an intervention, and a Z after midnight on the 1st of the next month",
       [](FiscalDbBuilder& b) {
         ReductionValues z{8, 2, Cents(100), Cents(600)};
         z.isencao = Cents(100);
         b.Reduction(20, "2004-01-06 12:00:00", "2004-01-06", z);
         z.crz = 9, z.cro = 3, z.gt = Cents(700);
         b.Reduction(21, "2004-01-06 20:00:00", "2004-01-06", z);
         z.crz = 10, z.gt = Cents(800);
         b.Reduction(22, "2004-02-01 01:30:00", "2004-01-31", z);
         z.crz = 11, z.gt = Cents(900);
         b.Reduction(23, "2004-02-02 01:30:00", "2004-02-01", z);
       },
       'C',
       {"|C405|06012004|2|8|20|6,00|1,00|", "|C420|I1|1,00|||", "|C490|040|5102|0,00|1,00|0,00|0,00||",
        "|C405|06012004|3|9|21|7,00|1,00|", "|C420|I1|1,00|||", "|C490|040|5102|0,00|1,00|0,00|0,00||",
        "|C405|31012004|3|10|22|8,00|1,00|", "|C420|I1|1,00|||", "|C490|040|5102|0,00|1,00|0,00|0,00||"},
       ""},
      {"same-rate twins are told apart by their number and share one analytic line",
       [](FiscalDbBuilder& b) {
         const int64_t a = b.Rate('T', "18,00%", 0), c = b.Rate('T', "18,00%", 1);
         ReductionValues z{8, 2, Cents(300), Cents(600)};
         b.Reduction(20, "2004-01-06 20:00:00", "2004-01-06", z);
         b.ReductionRate(20, "2004-01-06 20:00:00", a, Cents(100));
         b.ReductionRate(20, "2004-01-06 20:00:00", c, Cents(200));
       },
       'C',
       {"|C420|01T1800|1,00|1||", "|C420|02T1800|2,00|2||", "|C490|000|5102|18,00|3,00|3,00|0,54||"}, ""},
      {"an ISSQN rate is a totalizer of its own with an analytic line outside ICMS",
       [](FiscalDbBuilder& b) {
         const int64_t s5 = b.Rate('S', "05,00%", 0);
         const int64_t serv = b.Product("SERV", "SERVIÇO");
         b.Coupon(19, "2004-01-06 10:00:00", {Cents(5000)});
         b.Item(19, "2004-01-06 10:00:00", {1, serv, 1, Cents(5000), s5, Cents(5000)});
         ReductionValues z{8, 2, Cents(5000), Cents(600)};
         z.issqn = Cents(5000);
         b.Reduction(20, "2004-01-06 20:00:00", "2004-01-06", z);
         b.ReductionRate(20, "2004-01-06 20:00:00", s5, Cents(5000));
       },
       'B', {"|C420|01S0500|50,00|1||", "|C490|041|5933|0,00|50,00|0,00|0,00||"}, ""},
      {"a Z whose first coupons are missing is written without items, and said so",
       [](FiscalDbBuilder& b) {
         const int64_t t18 = b.Rate('T', "18,00%", 0);
         const int64_t p = b.Product("P", "P");
         b.Coupon(19, "2004-01-06 10:00:00", {Cents(100)});
         b.Item(19, "2004-01-06 10:00:00", {1, p, 1, Cents(100), t18, Cents(100)});
         ReductionValues z{8, 2, Cents(300), Cents(600)};
         b.Reduction(20, "2004-01-06 20:00:00", "2004-01-06", z);
         b.ReductionRate(20, "2004-01-06 20:00:00", t18, Cents(300));
       },
       'A', {"|C420|01T1800|3,00|1||", "|C490|000|5102|18,00|3,00|3,00|0,54||"},
       "written without items (profile C form): its items at 01T1800 add up to 1,00, the Z holds 3,00"},
      {"a Z without a movement date takes the date of its start, and says so",
       [](FiscalDbBuilder& b) {
         b.Reduction(20, "2004-01-07 08:00:00", "2004-01-06", {8, 2, 0, Cents(500)});
         b.db().Exec("UPDATE LeiturasX_ReducoesZ SET DataReferencia = NULL");
       },
       'C', {"|C405|07012004|2|8|20|5,00|0,00|"}, "has no movement date; the date of its start is written"},
      {"an item whose rate is unknown keeps its Z without items",
       [](FiscalDbBuilder& b) {
         const int64_t t18 = b.Rate('T', "18,00%", 0);
         const int64_t p = b.Product("P", "P");
         b.Coupon(19, "2004-01-06 10:00:00", {Cents(100)});
         b.Item(19, "2004-01-06 10:00:00", {1, p, 1, Cents(100), 0, Cents(100)});
         b.Reduction(20, "2004-01-06 20:00:00", "2004-01-06", {8, 2, Cents(100), Cents(600)});
         b.ReductionRate(20, "2004-01-06 20:00:00", t18, Cents(100));
       },
       'B', {"|C420|01T1800|1,00|1||", "|C490|000|5102|18,00|1,00|1,00|0,18||"},
       "written without items (profile C form): an item of COO 19 has no tax rate"},
  };
  for (const ZCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File(std::string("z") + std::to_string(&c - cases.data()) + ".mdb");
    {
      FiscalDbBuilder b(path);
      b.taxpayer = b.Taxpayer("12345678000195", "111222333444", "SP");
      c.build(b);
    }
    tv::efd::EfdRequest req = Request(path, c.profile);
    req.fragment = true;
    const tv::efd::EfdResult r = tv::efd::BuildEfd(req);
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    size_t at = 0;
    for (const std::string& line : c.expectedLines) {
      const size_t found = r.text.find(line + "\r\n", at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << r.text;
      at = found + line.size();
    }
    if (c.notice.empty()) {
      EXPECT_TRUE(r.notices.empty()) << r.notices[0];
    } else {
      ASSERT_EQ(r.notices.size(), 1u);
      EXPECT_NE(r.notices[0].find(c.notice), std::string::npos) << r.notices[0];
    }
    EXPECT_EQ(r.text.find("|C405|01022004"), std::string::npos);
    const tv::efd::CheckReport check = tv::efd::CheckEfd(r.text);
    EXPECT_TRUE(check.errors.empty()) << check.errors[0] << "\n" << r.text;
  }
}

TEST_F(EfdTest, EachDatabaseIsOnePrinterWithItsReductions) {
  const std::string second = dir_.File("caixa2.mdb");
  BuildDay(mdb());
  {
    FiscalDbBuilder b(second);
    b.serial = "QV 000999";
    b.Reduction(30, "2004-01-09 20:00:00", "2004-01-09", {4, 1, 0, Cents(900)});
  }
  tv::efd::EfdRequest req = Request(mdb(), 'C');
  req.databases.push_back(second);
  req.fragment = true;
  const tv::efd::EfdResult r = tv::efd::BuildEfd(req);
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  const size_t first = r.text.find("|C400|2D|ECF|QV000123|1|"), other = r.text.find("|C400|2D|ECF|QV000999|1|");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(other, std::string::npos);
  EXPECT_LT(first, r.text.find("|C405|05012004|"));
  EXPECT_LT(other, r.text.find("|C405|09012004|1|4|30|9,00|0,00|"));
  ASSERT_EQ(r.notices.size(), 1u);
  EXPECT_NE(r.notices[0].find("has the cash-register number 1 of the printer QV000123"), std::string::npos);
  EXPECT_EQ(r.reductions, 2);
}

TEST_F(EfdTest, AZWhoseGrossSaleIsNotItsPartialsIsRefused) {
  {
    FiscalDbBuilder b(mdb());
    b.taxpayer = b.Taxpayer("12345678000195", "111222333444", "SP");
    b.Reduction(20, "2004-01-06 20:00:00", "2004-01-06", {8, 2, Cents(300), Cents(600)});
  }
  const tv::efd::EfdResult r = tv::efd::BuildEfd(Request(mdb(), 'C'));
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("gross sale 3,00 is not the sum of its partial totalizers 0,00"), std::string::npos)
      << r.errors[0];
}

TEST_F(EfdTest, TheCompanyFileMustNameTheCompanyAndItsCity) {
  BuildDay(mdb());
  tv::efd::EfdRequest req = Request(mdb(), 'C');
  req.company = {{"cod_mun", "355030"}};
  const tv::efd::EfdResult r = tv::efd::BuildEfd(req);
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0], "the company file has no nome");
  EXPECT_EQ(r.errors[1], "the company file has no cod_mun of 7 digits (IBGE code)");
}

TEST(EfdTaxMap, PositionsOverrideTheKindAndBadLinesAreRefused) {
  tv::efd::TaxMap m = tv::efd::TaxMap::Defaults();
  EXPECT_EQ(m.Set("T02", "020 5102 18% reduzida"), "");
  EXPECT_EQ(m.Set("F1", "060   5405"), "");
  EXPECT_EQ(m.Of('T', 2).cst, "020");
  EXPECT_EQ(m.Of('T', 2).description, "18% reduzida");
  EXPECT_EQ(m.Of('T', 3).cst, "000");
  EXPECT_EQ(m.Of('S', 1).cfop, "5933");
  EXPECT_EQ(m.Of("N1").cst, "041");
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"X", "000 5102"}, {"T", "00 5102"}, {"T", "000 6102"}, {"T17", "000 5102"}, {"T", ""}}) {
    EXPECT_NE(m.Set(key, value), "") << key << "=" << value;
  }
  EXPECT_EQ(m.Of('T', 1).cfop, "5102");
}

TEST(EfdFormat, FieldsFollowTheFileConventions) {
  EXPECT_EQ(tv::efd::Amount2(123456), "12,35");
  EXPECT_EQ(tv::efd::Amount2(0), "0,00");
  EXPECT_EQ(tv::efd::Quantity3(1.5), "1,500");
  EXPECT_EQ(tv::efd::TextField("  ÁGUA | “MINERAL”\t 500ml  "), "\xC1GUA  \"MINERAL\" 500ml");
  EXPECT_EQ(tv::efd::TextField("abcdef", 3), "abc");
  int64_t v = 0;
  EXPECT_TRUE(tv::efd::ParseNumber("12,3", 2, &v));
  EXPECT_EQ(v, 1230);
  for (const char* bad : {"", "-1", "1.000,00", "1,234", "1,2,3", "a"}) {
    EXPECT_FALSE(tv::efd::ParseNumber(bad, 2, &v)) << bad;
  }
}

// A change that breaks a valid file, and what the check must say of it.
struct Break {
  const char* from;
  const char* to;
  const char* error;
};

// Whether the check of `text`, with `from` replaced by `to`, names `error`.
::testing::AssertionResult CheckFinds(std::string text, const std::string& from, const std::string& to,
                                      const std::string& error) {
  const size_t at = text.find(from);
  if (at == std::string::npos) return ::testing::AssertionFailure() << "no " << from;
  text.replace(at, from.size(), to);
  const auto errors = tv::efd::CheckEfd(text).errors;
  for (const auto& e : errors) {
    if (e.find(error) != std::string::npos) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << error << ": " << (errors.empty() ? std::string("no error") : errors[0]);
}

// A valid profile B file and, per rule, the change that breaks it and what the check says.
TEST(EfdCheck, EachRuleOfTheGuideFindsItsBreak) {
  const std::string good = Lines({
      "|0000|002|0|01012004|31012004|M|12345678000195||SP|1|3550308|||B|1|",
      "|C001|0|",
      "|C400|2D|ECF|QV1|1|",
      "|C405|05012004|2|7|12|12345,67|125,00|",
      "|C420|01T1800|54,00|1||",
      "|C425|ARROZ|1,000|UN|54,00|||",
      "|C420|F1|9,00|||",
      "|C425|CERV|1,000|LT|9,00|||",
      "|C420|DT|37,00|||",
      "|C420|Can-T|25,00|||",
      "|C420|AT|1,00|||",
      "|C490|000|5102|18,00|54,00|54,00|9,72||",
      "|C490|060|5405|0,00|9,00|0,00|0,00||",
      "|C990|13|"});
  ASSERT_TRUE(tv::efd::CheckEfd(good).errors.empty()) << tv::efd::CheckEfd(good).errors[0];
  const Break breaks[] = {
      {"|125,00|", "|126,00|", "line 4: C405 VL_BRT 126,00 is not the sum of its C420 125,00"},
      {"|000|5102|18,00|54,00|", "|000|5102|18,00|53,00|", "the fiscal C420 add up to 63,00, the C490 VL_OPR to 62,00"},
      {"|C425|ARROZ|1,000|UN|54,00|", "|C425|ARROZ|1,000|UN|50,00|", "C420 01T1800 54,00 is not the sum of its C425 50,00"},
      {"|C420|AT|1,00|||", "|C420|DT|1,00|||", "a second C420 of COD_TOT_PAR DT and NR_TOT "},
      {"|C990|13|", "|C990|12|", "line 14: C990 counts 12 lines, block C has 13"},
      {"|C405|05012004|", "|C405|05022004|", "C405 DT_DOC after DT_FIN of 0000"},
      {"|2|7|12|", "|2|0|12|", "C405 field 4 must be > 0"},
      {"|060|5405|0,00|9,00|0,00|", "|060|5405|0,00|9,00|9,00|", "C490 of CST 060 must have base, rate and ICMS 0"},
      {"|54,00|9,72|", "|54,00|9,00|", "C490 VL_ICMS is not ALIQ_ICMS × VL_BC_ICMS"},
      {"|C490|060|5405|", "|C490|060|6405|", "C490 CFOP must start with 5"},
      {"|18,00|54,00|54,00|", "|17,00|54,00|54,00|", "C420 at rate 1800 add up to 54,00, the C490 of that rate to 0,00"},
      {"|C425|ARROZ|1,000|", "|C425|ARROZ|0,000|", "C425 QTD must be > 0"},
      {"|C400|2D|ECF|QV1|1|", "|C400|2D|ECF|QV1|1|X|", "C400 has 6 fields, the layout 5"},
  };
  for (const Break& b : breaks) EXPECT_TRUE(CheckFinds(good, b.from, b.to, b.error));

  // Profile B without the items of a totalizer: a warning, as for a Z written without items.
  std::string noItems = good;
  noItems.erase(noItems.find("|C425|CERV|"), std::string("|C425|CERV|1,000|LT|9,00|||\r\n").size());
  noItems.replace(noItems.find("|C990|13|"), 9, "|C990|12|");
  const tv::efd::CheckReport r = tv::efd::CheckEfd(noItems);
  EXPECT_TRUE(r.errors.empty());
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "line 4: C420 F1 without C425 in profile B");

  // VL_BRT 0 with children; a second C400 of the same printer.
  EXPECT_TRUE(CheckFinds(good, "|125,00|", "|0,00|", "C405 with VL_BRT 0 has children"));
  EXPECT_TRUE(CheckFinds(good, "|C990|", "|C400|2D|ECF|QV1|2|\r\n|C990|", "a second C400"));
}

TEST(EfdCheck, CouponsAddUpToTheirItemsAndCancelledOnesStandAlone) {
  const std::string good = Lines({
      "|C400|2D|ECF|QV1|1|",
      "|C405|05012004|2|7|12|100,00|10,00|",
      "|C420|01T1800|10,00|1||",
      "|C460|2D|00|10|05012004|10,00|||||",
      "|C470|ARROZ|1,000||UN|10,00|000|5102|18,00|||",
      "|C460|2D|02|11|||||||",
      "|C490|000|5102|18,00|10,00|10,00|1,80||"});
  ASSERT_TRUE(tv::efd::CheckEfd(good).errors.empty()) << tv::efd::CheckEfd(good).errors[0];
  const Break breaks[] = {
      {"|05012004|10,00|", "|05012004|11,00|", "line 4: C460 VL_DOC 11,00 is not the sum of its C470 10,00"},
      {"|C460|2D|02|11||", "|C460|2D|02|11|05012004|", "a cancelled C460 holds only REG, COD_MOD, COD_SIT and NUM_DOC"},
      {"|C460|2D|02|11|||||||", "|C460|2D|00|10|05012004|10,00|||||", "a second C460 of COD_MOD, NUM_DOC and DT_DOC"},
      {"|000|5102|18,00|||", "|020|5102|18,00|||", "C470 of 020/5102 without C490"},
      {"|C470|ARROZ|1,000||UN|10,00|", "|C470|ARROZ|1,000||UN|9,00|", "C490 000/5102 VL_OPR 10,00 is not the sum of its C470 9,00"},
      {"|C460|2D|02|11|||||||\r\n", "|C460|2D|02|11|||||||\r\n|C470|X|1,000||UN|1,00|000|5102|18,00|||\r\n",
       "C470 under a cancelled C460"},
  };
  for (const Break& b : breaks) EXPECT_TRUE(CheckFinds(good, b.from, b.to, b.error));
}

TEST(EfdCheck, AFullFileCountsItsLinesAndRecordTypes) {
  const std::string good = Lines({"|0000|002|0|01012004|31012004|M|12345678000195||SP|1|3550308|||C|1|",
                                  "|0001|1|", "|0990|3|", "|C001|1|", "|C990|2|", "|9001|0|",
                                  "|9900|0000|1|", "|9900|0001|1|", "|9900|0990|1|", "|9900|C001|1|",
                                  "|9900|C990|1|", "|9900|9001|1|", "|9900|9900|9|", "|9900|9990|1|",
                                  "|9900|9999|1|", "|9990|12|", "|9999|17|"});
  ASSERT_TRUE(tv::efd::CheckEfd(good).errors.empty()) << tv::efd::CheckEfd(good).errors[0];
  const std::pair<const char*, const char*> breaks[][2] = {
      {{"|9999|17|", "|9999|16|"}, {"9999 counts 16 lines, the file has 17", ""}},
      {{"|9900|9900|9|", "|9900|9900|8|"}, {"9900 of 9900 does not say 9", ""}},
      {{"|9990|12|", "|9990|11|"}, {"9990 counts 11 lines, block 9 has 12", ""}},
      {{"|0990|3|", "|0990|2|"}, {"0990 counts 2 lines, block 0 has 3", ""}},
      {{"|C001|1|", "C001|1"}, {"line 4: not a record between pipes", ""}},
  };
  for (const auto& b : breaks) EXPECT_TRUE(CheckFinds(good, b[0].first, b[0].second, b[1].first));
}

}  // namespace
