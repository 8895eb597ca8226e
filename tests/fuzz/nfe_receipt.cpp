// Fuzz target: any bytes as an NFC-e, into the receipt and its ESC/POS stream on both papers.
// Nothing may crash, leak or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "escpos.h"
#include "nfce.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  try {
    const inv::nfce::Receipt r = inv::nfce::ParseReceipt(xml, "fuzz");
    for (const int paper : {80, 58}) inv::escpos::RenderReceipt(r, {paper, inv::escpos::CodePage::k850});
  } catch (const inv::Error&) {
  }
  return 0;
}
