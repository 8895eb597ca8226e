// Adaptive Huffman expansion of arbitrary bytes, several descriptions through one model: never
// past the capacity, a failure is -1; and the input itself round-trips through a fresh pair.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mfd/adaptive_huffman.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t capacity = data[0] % 2 ? 29224 : data[1];
  tv::CAdaptiveHuffman model;
  std::vector<uint8_t> out(capacity + 1, 0xA5);
  size_t pos = 2;
  while (pos < size) {
    const size_t chunk = 1 + data[pos - 1] % 64 < size - pos ? 1 + data[pos - 1] % 64 : size - pos;
    const int n = model.Expand(data + pos, chunk, out.data(), capacity);
    if (n < -1 || n > static_cast<int>(capacity) || out[capacity] != 0xA5) std::abort();
    if (n < 0) model.Reset();
    pos += chunk;
  }

  tv::CAdaptiveHuffman enc, dec;
  std::vector<uint8_t> coded;
  enc.Compress(data, size, &coded);
  std::vector<uint8_t> back(size);
  if (dec.Expand(coded.data(), coded.size(), back.data(), back.size()) != static_cast<int>(size)) std::abort();
  if (std::memcmp(back.data(), data, size) != 0) std::abort();
  return 0;
}
