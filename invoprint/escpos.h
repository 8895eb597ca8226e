// The DANFE NFC-e as an ESC/POS byte stream for thermal receipt printers: the same divisions as
// the receipt's PDF, in the printer's own text (code page 860 or 850), the QR code drawn by the
// printer's QR command (GS ( k, model 2, level M), and a cut at the end of every copy. The stream
// can be written straight to the printer (cat receipt.bin > /dev/usb/lp0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nfce.h"

namespace inv::escpos {

enum class CodePage { k860, k850 };

struct Options {
  int paperMm = 80;  // 80 (48 columns) or 58 (32 columns)
  CodePage codePage = CodePage::k860;
};

// The whole receipt, from printer initialisation to the last cut.
std::string RenderReceipt(const nfce::Receipt& receipt, const Options& options);

// Columns of text on a paper in the printer's standard font.
int Columns(int paperMm);

// The code page's byte for a Unicode character, or '?' when the page lacks it (ASCII as is).
char EncodeChar(char32_t c, CodePage page);
// The character of a byte of the code page (ASCII as is).
char32_t DecodeChar(unsigned char byte, CodePage page);
// UTF-8 text in the code page.
std::string Encode(std::string_view utf8, CodePage page);

// ESC t: the printer's number of each code page.
constexpr uint8_t CodePageNumber(CodePage page) { return page == CodePage::k860 ? 3 : 2; }

}  // namespace inv::escpos
