// Line bytes thrown at the host's block handling: the receive buffer, in pieces of any size, the
// block taken from it, and the run-length step of its data.
#include <cstddef>
#include <cstdint>

#include "link/block_assembler.h"
#include "link/block_expand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tv::BlockAssembler assembler;
  size_t pos = 0;
  while (pos < size) {
    // The first byte of each piece says how many bytes the "read" brings.
    const size_t piece = 1 + data[pos] % 64;
    ++pos;
    const size_t n = piece < size - pos ? piece : size - pos;
    pos += assembler.Append(data + pos, n);
    if (assembler.Room() == 0 && assembler.State() == tv::BlockState::kNone) assembler.Clear();
    switch (assembler.State()) {
      case tv::BlockState::kComplete: {
        const tv::Block block = assembler.Take();
        size_t produced = 0;
        tv::ExpandBlockData(block.data.data(), block.data.size(), [&](const uint8_t*, size_t chunk) {
          produced += chunk;
          return produced < (1u << 22);
        });
        break;
      }
      case tv::BlockState::kRejected:
        assembler.Clear();
        break;
      case tv::BlockState::kNone:
        break;
    }
    if (n == 0) break;
  }
  return 0;
}
