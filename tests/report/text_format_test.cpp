#include <gtest/gtest.h>

#include "report/code128.h"
#include "report/report_texts.h"
#include "report/text_format.h"

namespace inv::report {
namespace {

TEST(DigitMaskTest, FormatsOnlyAllDigitValuesOfTheMasksLength) {
  struct Case {
    const char* value;
    const char* mask;
    const char* expected;
  };
  const Case cases[] = {
      {"12345678000190", texts::kMaskCnpj, "12.345.678/0001-90"},
      {"12345678909", texts::kMaskCpf, "123.456.789.09"},
      {"123456789012", texts::kMaskIeLong, "123.456.789.012"},
      {"1234567890", texts::kMaskIeShort, "12.345.678-90"},
      {"01311000", texts::kMaskCep, "01311-000"},
      {"1133334444", texts::kMaskPhone, "(11) 3333-4444"},
      {"35240612345678000190550010000123451000123458", texts::kMaskKey,
       "35240612345678000190550010000123451000123458"},
      // Not all digits, or not the mask's length: printed as the table holds it.
      {"ISENTO", texts::kMaskIeShort, "ISENTO"},
      {"12345678901", texts::kMaskIeShort, "12345678901"},
      {"1311000", texts::kMaskCep, "1311000"},
      {"0131100A", texts::kMaskCep, "0131100A"},
      {"", texts::kMaskCep, ""},
      {"EX-4471", texts::kMaskCpf, "EX-4471"},
      {"11987654321", texts::kMaskPhone, "11987654321"},
      // 44 digits in a pattern of 45 positions: unchanged rather than wrongly grouped.
      {"35240612345678000190550010000123451000123458",
       "00.00.00.00.00.000.000/0000-00-000.000.000-000-000.000.000-00",
       "35240612345678000190550010000123451000123458"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyDigitMask(c.value, c.mask), c.expected) << c.value << " / " << c.mask;
  }
}

TEST(Cp1252Test, ConvertsAccentsAndTheHighControlRange) {
  EXPECT_EQ(Cp1252ToUtf8("S\xc3O JO\xc3O"), "SÃO JOÃO");
  EXPECT_EQ(Cp1252ToUtf8("\x80 \x93x\x94 \xba"), "€ “x” º");
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xEF\xBF\xBD");  // unassigned byte
}

TEST(Code128Test, SubsetCSymbolsCarryTheModulo103Check) {
  // 105 + 12·1 + 34·2 = 185 → 185 mod 103 = 82.
  EXPECT_EQ(Code128CSymbols("1234"), (std::vector<int>{105, 12, 34, 82, 106}));
  // The 44-digit key: 22 pairs, start, check and stop.
  EXPECT_EQ(Code128CSymbols("35240612345678000190550010000123451000123458").size(), 25u);
}

TEST(Code128Test, EveryPatternHasElevenModulesAndTheStopThirteen) {
  Code128 c;
  ASSERT_TRUE(EncodeCode128C("00", &c));
  // start(11) + "00"(11) + check(11) + stop(13)
  EXPECT_EQ(c.modules, 46);
  EXPECT_EQ(c.runs.size(), 6u * 3 + 7);
  for (int v = 0; v < 100; ++v) {
    const std::string pair = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    ASSERT_TRUE(EncodeCode128C(pair, &c));
    EXPECT_EQ(c.modules, 46) << pair;
  }
}

TEST(Code128Test, RefusesWhatSubsetCCannotCarry) {
  Code128 c;
  for (const char* bad : {"", "123", "12a4", "12 4"}) {
    EXPECT_FALSE(EncodeCode128C(bad, &c)) << bad;
    EXPECT_TRUE(Code128CSymbols(bad).empty()) << bad;
  }
}

}  // namespace
}  // namespace inv::report
