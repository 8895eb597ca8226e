// Run-length decoding of arbitrary bytes: output never past the capacity, runs resumed across
// calls add up to the one-call result, and encoding then decoding gives the bytes back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mfd/rle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t capacity = 1 + data[0] * 7u;
  const uint8_t* input = data + 1;
  const size_t length = size - 1;

  // Room for 16 KiB of output; a longer result is cut (and then not compared).
  static std::vector<uint8_t> whole(1u << 14);
  const tv::RleResult all = tv::RleDecode(input, length, whole.data(), whole.size());
  if (all.length > whole.size()) std::abort();

  std::vector<uint8_t> pieces;
  pieces.reserve(all.length + capacity);
  std::vector<uint8_t> out(capacity);
  tv::RleDecoder decoder(input, length, out.data(), out.size());
  while (decoder.Decode(true) && pieces.size() <= all.length) {
    if (decoder.OutputLength() > capacity) std::abort();
    pieces.insert(pieces.end(), out.begin(), out.begin() + static_cast<long>(decoder.OutputLength()));
  }
  if (all.complete && (pieces.size() != all.length || std::memcmp(pieces.data(), whole.data(), all.length) != 0)) std::abort();

  const std::vector<uint8_t> coded = tv::RleEncode(input, length);
  std::vector<uint8_t> back(length + 1);
  const tv::RleResult r = tv::RleDecode(coded.data(), coded.size(), back.data(), back.size());
  if (!r.complete || r.length != length || std::memcmp(back.data(), input, length) != 0) std::abort();
  return 0;
}
