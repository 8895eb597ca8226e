// LZW expansion of arbitrary bits: never past the expected length, a failure is 0; and the input
// round-trips through the encoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mfd/lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t expected = data[0] | (data[1] & 0x1F) << 8;
  const size_t bits = (size - 2) * 8 - data[2] % 8;
  std::vector<uint8_t> out(expected + 1, 0xA5);
  tv::CLzwCoder lzw;
  const size_t n = lzw.Expand(data + 2, bits, out.data(), expected);
  if (n > expected || out[expected] != 0xA5) std::abort();

  tv::CFieldWriter writer;
  const size_t written = lzw.Compress(data, size, &writer);
  std::vector<uint8_t> back(size);
  if (lzw.Expand(writer.Bytes().data(), written, back.data(), back.size()) != size) std::abort();
  if (std::memcmp(back.data(), data, size) != 0) std::abort();
  return 0;
}
