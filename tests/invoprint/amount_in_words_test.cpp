// The amount in words, its helpers, and the Brazilian number and date texts, under the "C"
// locale (decimal point) on purpose.
#include <clocale>

#include <gtest/gtest.h>

#include "formats.h"
#include "nfe_utils.h"
#include "text.h"
#include "tf_impressao.h"

namespace {

class PointDecimalLocale : public ::testing::Test {
 protected:
  void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

std::string Words(const char* valor) {
  inv::TF_Impressao job;
  return inv::Cp1252ToUtf8(job.ValorExtenso(valor));
}

TEST_F(PointDecimalLocale, SpellsAmounts) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"1.00", "Um real."},
      {"0.01", "Um centavo."},
      {"0.50", "Cinqüenta centavos."},
      {"100.00", "Cem reais."},
      {"101.00", "Cento e um reais."},
      {"115.00", "Cento e quinze reais."},
      {"120.00", "Cento e vinte reais."},
      {"1234.56", "Um mil, duzentos e trinta e quatro reais e cinqüenta e seis centavos."},
      {"2000.00", "Dois mil reais."},
      {"1000000.00", "Um milhão de reais."},
      {"2500000.00", "Dois milhões, quinhentos mil reais."},
      {"1000000000.00", "Um bilhão de reais."},
      {"2000000000.00", "Dois bilhões de reais."},
      {"2147483648.00", "Dois bilhões, cento e quarenta e sete milhões, quatrocentos e oitenta e três mil, seiscentos e quarenta e oito reais."},
      {"1500000000.01", "Um bilhão, quinhentos milhões de reais e um centavo."},
      {"999999999999.99", "Novecentos e noventa e nove bilhões, novecentos e noventa e nove milhões, novecentos e noventa e nove mil, novecentos e noventa e nove reais e noventa e nove centavos."},
      {"0.00", ""},
      {"-5.00", ""},
      {"0.001", ""},
      {"1e-400", ""},
      {" 12.5E1 ", "Cento e vinte e cinco reais."},
  };
  for (const auto& c : cases) EXPECT_EQ(Words(c.in), c.out) << c.in;
}

TEST_F(PointDecimalLocale, RefusesTextsThatAreNotAmountsAndAmountsTooLarge) {
  const struct {
    const char* in;
    const char* message;
  } cases[] = {
      {"", "'' is not a valid floating point value"},
      {"abc", "'abc' is not a valid floating point value"},
      {"1.234.56", "'1,234,56' is not a valid floating point value"},
      {"1000000000000.00", "Valor muito extenso. Contate o responsável pelo sistema."},
      {"999999999999.999", "Valor muito extenso. Contate o responsável pelo sistema."},
      {"1e400", "Valor muito extenso. Contate o responsável pelo sistema."},
  };
  for (const auto& c : cases) {
    try {
      Words(c.in);
      ADD_FAILURE() << c.in << " must fail";
    } catch (const inv::Error& e) {
      EXPECT_STREQ(e.what(), c.message) << c.in;
    }
  }
  EXPECT_THROW(inv::NFeUtils::Extenso({"", "", "x", "y"}, 1.0), inv::Error);
  EXPECT_THROW(inv::NFeUtils::Extenso({"real", "centavo", "reais", "centavos"}, 0.0), inv::Error);
}

TEST(NFeUtils, CentenaExtensoAndTrocaCaractere) {
  EXPECT_EQ(inv::NFeUtils::CentenaExtenso(0), "");
  EXPECT_EQ(inv::NFeUtils::CentenaExtenso(100), "cem");
  EXPECT_EQ(inv::NFeUtils::CentenaExtenso(110), "cento e dez");
  EXPECT_EQ(inv::NFeUtils::CentenaExtenso(999), "novecentos e noventa e nove");
  EXPECT_EQ(inv::NFeUtils::CentenaExtenso(13), "treze");
  EXPECT_EQ(inv::Cp1252ToUtf8(inv::NFeUtils::CentenaExtenso(3)), "três");
  EXPECT_EQ(inv::NFeUtils::TrocaCaractere("1.234.5", ".", ','), "1,234,5");
  EXPECT_EQ(inv::NFeUtils::TrocaCaractere("abab", "ab", 'x'), "xbxb");
  EXPECT_EQ(inv::NFeUtils::TrocaCaractere("aaa", "a", 'a'), "aaa");  // would never end
}

TEST_F(PointDecimalLocale, SumsWithTheDecimalComma) {
  EXPECT_EQ(inv::SumAmounts({"100.50"}), "100,5");
  EXPECT_EQ(inv::SumAmounts({"", "abc", ""}), "0");
  EXPECT_EQ(inv::SumAmounts({"1.25", "2.75", "0.0001"}), "4,0001");
  EXPECT_EQ(inv::SumAmounts({"-3.25"}), "-3,25");
  EXPECT_EQ(inv::SumAmounts({"0.00005"}), "0,0001");  // fixed point with four decimals
  EXPECT_EQ(inv::SumAmounts({"922337203685477.5807", "922337203685477.5807"}), "1844674407370955,1614");
  EXPECT_EQ(inv::SumAmounts({"1e5"}), "0");
  EXPECT_EQ(inv::DecimalPointToComma("10.500"), "10,500");
}

TEST_F(PointDecimalLocale, WritesDateTimesAsBrazilianTexts) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2010-05-03", "03/05/2010"},
      {"2025-05-12T12:34:49-03:00", "12/05/2025 12:34:49"},
      {"2025-05-12T23:59:59+14:00", "12/05/2025 23:59:59"},  // the offset is not applied
      {"2025-05-12T00:00:00-03:00", "12/05/2025"},            // midnight: date only
      {"2024-02-29T08:05:00Z", "29/02/2024 08:05:00"},
      {"2024-02-29T08:05", "29/02/2024 08:05:00"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(inv::DateTimeText(c.in), c.out) << c.in;
  for (const char* bad : {"2023-02-29", "2015-13-01", "27/03/2015", "2015-03-27T25:00:00", "2015-03-27Tx", "2015-03-27T10:00:00-3"}) {
    EXPECT_THROW(inv::DateTimeText(bad), inv::Error) << bad;
  }
}

}  // namespace
