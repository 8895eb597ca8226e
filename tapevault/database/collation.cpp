#include "database/collation.h"

#include <cstdint>

#include "common/codepage.h"

namespace tv::db {
namespace {

// Invalid bytes are given code points above Unicode so they sort after every character and
// apart from each other.
constexpr uint32_t kInvalidBase = 0x110000;

uint32_t Next(std::string_view s, size_t& pos) {
  const auto b = static_cast<uint8_t>(s[pos]);
  uint32_t cp = 0;
  return NextUtf8(s, pos, cp) ? cp : kInvalidBase + b;
}

// Upper case of a letter of Windows-1252; every other code point unchanged.
uint32_t FoldCase(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;  // à..þ except ÷
  switch (cp) {
    case 0x00FF: return 0x0178;  // ÿ → Ÿ
    case 0x0161: return 0x0160;  // š → Š
    case 0x017E: return 0x017D;  // ž → Ž
    case 0x0153: return 0x0152;  // œ → Œ
    default: return cp;
  }
}

// The base letter of an upper-case letter of Windows-1252 (accents dropped); else unchanged.
uint32_t BaseLetter(uint32_t cp) {
  if (cp >= 0xC0 && cp <= 0xC6) return 'A';  // À..Æ
  if (cp == 0xC7) return 'C';
  if (cp >= 0xC8 && cp <= 0xCB) return 'E';
  if (cp >= 0xCC && cp <= 0xCF) return 'I';
  if (cp == 0xD0) return 'D';
  if (cp == 0xD1) return 'N';
  if ((cp >= 0xD2 && cp <= 0xD6) || cp == 0xD8 || cp == 0x0152) return 'O';
  if (cp >= 0xD9 && cp <= 0xDC) return 'U';
  if (cp == 0xDD || cp == 0x0178) return 'Y';
  if (cp == 0x0160) return 'S';
  if (cp == 0x017D) return 'Z';
  return cp;
}

// Compares the two texts character by character through key(); 0 when every key is equal.
template <typename Key>
int ComparePass(std::string_view a, std::string_view b, Key key) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const uint32_t ka = key(Next(a, i));
    const uint32_t kb = key(Next(b, j));
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

int CompareGeneral(std::string_view a, std::string_view b) {
  // First by base letters (so accented letters sort beside their base), then by the case-folded
  // letters themselves (so accents still tell texts apart). Equal exactly when the case-folded
  // texts are equal.
  if (const int c = ComparePass(a, b, [](uint32_t cp) { return BaseLetter(FoldCase(cp)); });
      c != 0) {
    return c;
  }
  return ComparePass(a, b, FoldCase);
}

int CollateGeneral(void*, int na, const void* pa, int nb, const void* pb) {
  const std::string_view a(static_cast<const char*>(pa), static_cast<size_t>(na));
  const std::string_view b(static_cast<const char*>(pb), static_cast<size_t>(nb));
  return CompareGeneral(a, b);
}

}  // namespace tv::db
