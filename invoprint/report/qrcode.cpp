#include "report/qrcode.h"

#include <string>

#include <qrencode.h>

namespace inv::report {

bool EncodeQr(std::string_view text, QrMatrix* out) {
  *out = QrMatrix{};
  if (text.empty()) return false;
  // Text without NUL bytes goes through the mode optimiser (the digits of an access key take
  // less room in numeric mode); the decoded bytes are the same either way.
  QRcode* code = nullptr;
  if (text.find('\0') == std::string_view::npos) {
    const std::string s(text);
    code = QRcode_encodeString(s.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  } else {
    code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                             QR_ECLEVEL_M);
  }
  if (code == nullptr) return false;
  out->size = code->width;
  out->dark.resize(static_cast<size_t>(code->width) * code->width);
  for (size_t i = 0; i < out->dark.size(); ++i) out->dark[i] = code->data[i] & 1;
  QRcode_free(code);
  return true;
}

}  // namespace inv::report
