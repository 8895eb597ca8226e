// Text conversions between the printer's code page 850, Windows-1252 (the code page of the export
// arguments and of the database's texts) and UTF-8 (SQLite's text encoding, terminals).
//
// Every function takes bytes and gives bytes; a zero byte is a character like any other (callers
// cut at the terminator when the text is zero-terminated). None depends on the process's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv {

// Code page 850 to Windows-1252, byte for byte (the OEM-to-ANSI conversion of printer text).
// Letters and signs that Windows-1252 also has keep their identity; the rest take the closest
// look-alike: single lines '-' and '|', double lines '=' and '|', corners, tees and crossings '+',
// shades and full blocks '#', lower half block '_', upper half block 0xAF (macron), dotless i 'i',
// double low line '_', black square '#'. Bytes 0x00..0x7F are unchanged.
std::string Cp850ToCp1252(std::string_view cp850);
char Cp850ToCp1252(char cp850);

// Windows-1252 to UTF-8. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) become the C1 controls of the same value, so no byte is lost.
std::string Cp1252ToUtf8(std::string_view cp1252);

// Code page 850 to UTF-8, every character exactly (box drawing included): for terminals.
std::string Cp850ToUtf8(std::string_view cp850);

// UTF-8 to Windows-1252 (for files written in that code page from database texts). A character
// the code page cannot hold, and every byte that is not part of valid UTF-8, becomes replacement.
std::string Utf8ToCp1252(std::string_view utf8, char replacement = '?');

// The Unicode code point of a Windows-1252 byte / of a code page 850 byte.
uint32_t Cp1252CodePoint(uint8_t b);
uint32_t Cp850CodePoint(uint8_t b);

// Decodes one UTF-8 sequence at text[pos]. On success stores the code point, advances pos and
// returns true; on a malformed or cut sequence advances pos by one byte and returns false.
bool NextUtf8(std::string_view text, size_t& pos, uint32_t& codePoint);

void AppendUtf8(std::string& out, uint32_t codePoint);

}  // namespace tv
