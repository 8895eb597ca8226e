#include "link/block_expand.h"

#include <vector>

#include "mfd/rle.h"

namespace tv {

bool ExpandBlockData(const uint8_t* code, size_t size, const ChunkSink& sink) {
  if (size == 0) return true;
  std::vector<uint8_t> chunk(2 * size);
  RleDecoder decoder(code, size, chunk.data(), chunk.size());
  // Each call fills at most one chunk; a run longer than a chunk goes on in the next call.
  while (decoder.Decode(true)) {
    if (decoder.OutputLength() == 0) break;
    if (!sink(chunk.data(), decoder.OutputLength())) return false;
  }
  return true;
}

}  // namespace tv
