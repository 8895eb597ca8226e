// The printer's side of the block code: cuts a memory into the data of blocks 1, 2, …, each a
// run-length code of its own (no escape sequence split between blocks) of exactly 4,096 bytes,
// except the last, which is shorter: empty when the code ends on a block boundary.
//
// A full block must end on its 4,096th byte, so near the end of a block the packer chooses among
// the code's equivalent forms (a byte alone, FE n b, FE 00 lo hi b) to fill it exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv {

std::vector<std::vector<uint8_t>> PackBlocks(const uint8_t* data, size_t size);

}  // namespace tv
