#include "common/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/collation.h"

namespace tv {
namespace {

// The system's converter, as an independent account of the two code pages.
std::string Iconv(const char* from, const std::string& in) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(no converter)";
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return "(invalid)";
  out.resize(out.size() - dstLeft);
  return out;
}

TEST(CodePage, Cp850AndCp1252TablesAgreeWithTheSystemConverter) {
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Cp850ToUtf8(one), Iconv("IBM850", one)) << std::hex << b;
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;  // undefined
    EXPECT_EQ(Cp1252ToUtf8(one), Iconv("CP1252", one)) << std::hex << b;
  }
}

TEST(CodePage, Cp850ToCp1252KeepsEveryCharacterWindows1252HasAndBestFitsTheRest) {
  // Every code page 850 character that Windows-1252 holds arrives as itself; only these lack one
  // (box drawing, blocks, the dotless i, the double low line, the black square).
  const std::string lacking =
      "\xB0\xB1\xB2\xB3\xB4\xB9\xBA\xBB\xBC\xBF\xC0\xC1\xC2\xC3\xC4\xC5\xC8\xC9\xCA\xCB\xCC"
      "\xCD\xCE\xD5\xD9\xDA\xDB\xDC\xDF\xF2\xFE";
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const bool lacks = lacking.find(static_cast<char>(b)) != std::string::npos;
    const std::string viaUnicode = Utf8ToCp1252(Cp850ToUtf8(one), '?');
    EXPECT_EQ(viaUnicode == "?" && b != '?', lacks) << std::hex << b;
    if (!lacks) {
      EXPECT_EQ(Cp850ToCp1252(one), viaUnicode) << std::hex << b;
    }
  }

  struct Case {
    std::string cp850;
    std::string cp1252;
  };
  const Case cases[] = {
      {"CLICH\xD2 linha 1", "CLICH\xCA linha 1"},           // Ê
      {"Relat\xA2rio Geral", "Relat\xF3rio Geral"},          // ó
      {"A\x80\xE9" "CAR \xC6\xE4", "A\xC7\xDA" "CAR \xE3\xF5"},  // ÇÚ ãõ
      {"\xDA\xC4\xBF\xB3\xC0\xD9", "+-+|++"},               // a single-line box
      {"\xC9\xCD\xBB\xBA", "+=+|"},                          // a double-line box
      {"\xB0\xB1\xB2\xDB\xDC\xDF\xFE", "####_\xAF#"},
      {"\xD5\xF2", "i_"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},       // zero bytes pass through
  };
  for (const Case& c : cases) EXPECT_EQ(Cp850ToCp1252(c.cp850), c.cp1252) << c.cp850;
}

TEST(CodePage, Cp1252SurvivesTheTripThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
  EXPECT_EQ(Cp1252ToUtf8("A\xC7\xDA" "CAR \x80"), "AÇÚCAR €");
}

TEST(CodePage, Utf8ToCp1252ReplacesWhatItCannotHoldAndMalformedBytes) {
  struct Case {
    std::string utf8;
    std::string cp1252;
  };
  const Case cases[] = {
      {"ação", "a\xE7\xE3o"},
      {"Ω€", "?\x80"},
      {"\xC3", "?"},                  // cut sequence
      {"\xC0\x80x", "??x"},           // over-long form
      {"\xED\xA0\x80", "???"},        // a surrogate
      {"\xF4\x90\x80\x80", "????"},   // beyond Unicode
      {"\xE2\x82", "??"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
}

TEST(GeneralCollation, FoldsCaseOfEveryLetterAndSortsAccentsBesideTheirBase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"AÇÚCAR", "açúcar", 0},
      {"ÀÉÎÕÜÝ", "àéîõüý", 0},
      {"ŠŽŒŸ", "šžœÿ", 0},
      {"Straße", "STRASSE", 1},   // ß has no capital and is no pair of letters
      {"acucar", "açúcar", -1},   // accents still tell apart
      {"ábaco", "abacate", 1},    // by base letters first
      {"Ábaco", "abacate", 1},
      {"ação", "acao", 1},
      {"b", "á", 1},
      {"abc", "ABCD", -1},
      {"", "", 0},
      {"x\xFF", "X\xFF", 0},      // bytes that are not UTF-8 still compare
      {"x\xFE", "x\xFF", -1},
      {"÷", "×", 1},              // signs are not letters
  };
  for (const Case& c : cases) {
    const int got = db::CompareGeneral(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    const int back = db::CompareGeneral(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

TEST(GeneralCollation, IsATotalOrderOnArbitraryBytes) {
  // An index stays sound only if the collation is a consistent order: antisymmetric, transitive,
  // equal exactly when the case-folded texts are equal. Random short texts over letters, accented
  // letters in both cases and bytes that are not UTF-8.
  const std::vector<std::string> atoms = {"a", "A", "á", "Á", "c", "ç", "Ç", "z", "ÿ", "Ÿ", "\xC3", "\xFF", " "};
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) {
    std::string t;
    for (uint32_t n = next() % 4; n > 0; --n) t += atoms[(next() >> 8) % atoms.size()];
    texts.push_back(t);
  }
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      const int ab = sign(db::CompareGeneral(a, b));
      ASSERT_EQ(ab, -sign(db::CompareGeneral(b, a))) << a << " | " << b;
      if (ab != 0) continue;
      for (const auto& c : texts) {  // equal texts compare alike with everything
        ASSERT_EQ(sign(db::CompareGeneral(a, c)), sign(db::CompareGeneral(b, c)));
      }
    }
  }
  std::vector<std::string> sorted = texts;
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string& x, const std::string& y) { return db::CompareGeneral(x, y) < 0; });
  for (size_t i = 0; i + 1 < sorted.size(); ++i) {
    for (size_t j = i + 1; j < sorted.size(); ++j) {
      ASSERT_LE(db::CompareGeneral(sorted[i], sorted[j]), 0) << sorted[i] << " | " << sorted[j];
    }
  }
}

}  // namespace
}  // namespace tv
