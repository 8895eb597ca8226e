#include "common/codepage.h"

#include <array>

namespace tv {
namespace {

// Code page 850, bytes 0x80..0xFF, as Unicode code points.
constexpr uint16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Windows-1252, bytes 0x80..0x9F (the undefined ones keep their own value).
constexpr uint16_t kCp1252C1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// The look-alike in Windows-1252 of a code page 850 character that the code page lacks.
constexpr char BestFit(uint32_t cp) {
  switch (cp) {
    case 0x2500: return '-';                        // light horizontal
    case 0x2502: return '|';                        // light vertical
    case 0x2550: return '=';                        // double horizontal
    case 0x2551: return '|';                        // double vertical
    case 0x2591: case 0x2592: case 0x2593:          // shades
    case 0x2588: case 0x25A0: return '#';           // full block, black square
    case 0x2584: return '_';                        // lower half block
    case 0x2580: return static_cast<char>(0xAF);    // upper half block: macron
    case 0x0131: return 'i';                        // dotless i
    case 0x2017: return '_';                        // double low line
    default: break;
  }
  if (cp >= 0x2500 && cp <= 0x257F) return '+';     // corners, tees, crossings
  return '?';
}

// Unicode → Windows-1252 byte, or -1 when the code page has no such character.
constexpr int Cp1252Byte(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252C1[i] == cp) return 0x80 + i;
  }
  return -1;
}

// The whole 850 → 1252 table, built once from the two code pages and the look-alikes.
constexpr std::array<uint8_t, 256> MakeOemToAnsi() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const uint32_t cp = b < 0x80 ? static_cast<uint32_t>(b) : kCp850High[b - 0x80];
    const int out = Cp1252Byte(cp);
    t[b] = static_cast<uint8_t>(out >= 0 ? out : static_cast<unsigned char>(BestFit(cp)));
  }
  return t;
}

constexpr std::array<uint8_t, 256> kOemToAnsi = MakeOemToAnsi();

}  // namespace

uint32_t Cp850CodePoint(uint8_t b) { return b < 0x80 ? b : kCp850High[b - 0x80]; }

uint32_t Cp1252CodePoint(uint8_t b) {
  return (b >= 0x80 && b < 0xA0) ? kCp1252C1[b - 0x80] : b;
}

char Cp850ToCp1252(char cp850) {
  return static_cast<char>(kOemToAnsi[static_cast<uint8_t>(cp850)]);
}

std::string Cp850ToCp1252(std::string_view cp850) {
  std::string out(cp850.size(), '\0');
  for (size_t i = 0; i < cp850.size(); ++i) out[i] = Cp850ToCp1252(cp850[i]);
  return out;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size() + cp1252.size() / 4);
  for (const char c : cp1252) AppendUtf8(out, Cp1252CodePoint(static_cast<uint8_t>(c)));
  return out;
}

std::string Cp850ToUtf8(std::string_view cp850) {
  std::string out;
  out.reserve(cp850.size() + cp850.size() / 4);
  for (const char c : cp850) AppendUtf8(out, Cp850CodePoint(static_cast<uint8_t>(c)));
  return out;
}

bool NextUtf8(std::string_view s, size_t& pos, uint32_t& codePoint) {
  const auto b0 = static_cast<uint8_t>(s[pos]);
  if (b0 < 0x80) {
    codePoint = b0;
    ++pos;
    return true;
  }
  size_t len = 0;
  uint32_t cp = 0;
  uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return false;
  }
  if (len > s.size() - pos) {
    ++pos;
    return false;
  }
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[pos + k]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return false;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return false;
  }
  codePoint = cp;
  pos += len;
  return true;
}

std::string Utf8ToCp1252(std::string_view utf8, char replacement) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    uint32_t cp = 0;
    if (!NextUtf8(utf8, pos, cp)) {
      out += replacement;
      continue;
    }
    const int b = Cp1252Byte(cp);
    out += b >= 0 ? static_cast<char>(b) : replacement;
  }
  return out;
}

}  // namespace tv
