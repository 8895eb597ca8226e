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

TEST(DigitMaskTest, AFillingMaskTakesShorterValuesFromTheLeft) {
  const char* kKeyPattern = "00.00.00.00.00.000.000/0000-00-000.000.000-000-000.000.000-00";
  // The 44-digit key in the 45 positions: the last position, and nothing after it, printed.
  EXPECT_EQ(FillDigitMask("35240612345678000190550010000123451000123458", kKeyPattern),
            "35.24.06.12.34.567.800/0190-55-001.000.012-345-100.012.345-8");
  EXPECT_EQ(FillDigitMask("0131100", "00000-000"), "01311-00");
  EXPECT_EQ(FillDigitMask("01311000", "00000-000"), "01311-000");
  for (const char* unchanged : {"", "013110001", "0131A"}) {
    EXPECT_EQ(FillDigitMask(unchanged, "00000-000"), unchanged);
  }
}

TEST(DisplayFormatTest, NumbersInTheBrazilianForm) {
  struct Case {
    const char* text;
    int min, max;
    const char* expected;
  };
  const Case cases[] = {
      {"224078.00", 2, 2, "224.078,00"},
      {"224078", 2, 2, "224.078,00"},
      {"0", 2, 2, "0,00"},
      {"-1234567.5", 2, 2, "-1.234.567,50"},
      {" 15.5 ", 2, 2, "15,50"},
      {"100,5", 2, 2, "100,50"},        // the loader's sums write a comma
      {"999.995", 2, 2, "1.000,00"},    // rounded half away from zero, carried
      {"-0.001", 2, 2, "0,00"},         // no negative zero
      {".5", 2, 2, "0,50"},
      // As written, between the bounds: quantities and unit values.
      {"18.9000000000", 0, 4, "18,9000"},
      {"18.90005", 2, 4, "18,9001"},
      {"3", 0, 4, "3"},
      {"1015.5", 2, 4, "1.015,50"},
      {"12.345", 0, 4, "12,345"},
      // Not a number: as it is.
      {"", 2, 2, ""},
      {"ISENTO", 2, 2, "ISENTO"},
      {"1.2.3", 2, 2, "1.2.3"},
      {"1e5", 2, 2, "1e5"},
      {"-", 2, 2, "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumber(c.text, c.min, c.max), c.expected) << c.text;
  }
  EXPECT_EQ(FormatNumber("1234567.891", 3, 3, false), "1234567,891");
}

TEST(DisplayFormatTest, DatesAndTimesAsWrittenWithoutATimeZoneShift) {
  struct Case {
    const char* text;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {"2025-06-11", "11/06/2025", ""},
      {"2024-12-10T14:00:00-03:00", "10/12/2024", "14:00:00"},
      {"2024-12-10T23:30:00+05:00", "10/12/2024", "23:30:00"},
      {"2024-12-10T14:00:00-", "10/12/2024", "14:00:00"},  // cut by the table's size
      {"2015-03-27T09:40", "27/03/2015", "09:40:00"},
      {"16/09/2011", "16/09/2011", ""},
      {"27/03/2015 09:40:00", "27/03/2015", "09:40:00"},
      {"17:32:38", "17:32:38", "17:32:38"},  // a time alone (hSaiEnt) is no date
      {"", "", ""},
      {"amanhã", "amanhã", "amanhã"},
      {"2024-12-10T25:00:00", "10/12/2024", "2024-12-10T25:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDate(c.text), c.date) << c.text;
    EXPECT_EQ(FormatTime(c.text), c.time) << c.text;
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
