// QR codes through libqrencode: the symbol of a text at the error-correction level M (about 15% of
// the symbol may be lost and still read), as a square matrix of modules.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace inv::report {

struct QrMatrix {
  int size = 0;                // modules per side, without the quiet zone
  std::vector<uint8_t> dark;   // size * size, row by row: 1 for a dark module
  bool Dark(int x, int y) const { return dark[static_cast<size_t>(y) * size + x] != 0; }
};

// Encodes the bytes of `text` unchanged (the smallest version that holds them). False, with
// nothing encoded, for an empty text or one too long for a QR code.
bool EncodeQr(std::string_view text, QrMatrix* out);

}  // namespace inv::report
