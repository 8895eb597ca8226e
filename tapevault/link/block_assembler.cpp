#include "link/block_assembler.h"

#include <algorithm>
#include <cstring>

#include "common/crc16.h"

namespace tv {
namespace {

size_t DataLength(const uint8_t* buffer) { return static_cast<size_t>(buffer[2] | (buffer[3] << 8)); }

}  // namespace

size_t BlockAssembler::Append(const uint8_t* bytes, size_t n) {
  const size_t take = std::min(n, Room());
  std::memcpy(buffer_.data() + count_, bytes, take);
  count_ += take;
  return take;
}

BlockState BlockAssembler::State() const {
  if (count_ < kBlockHeaderSize || buffer_[0] != kStx) return BlockState::kNone;
  const size_t length = DataLength(buffer_.data());
  if (length > kBlockMaxData) return BlockState::kRejected;
  // Bytes beyond the block (noise after it) do not keep it from completing.
  return count_ >= length + kBlockHeaderSize + kBlockTrailerSize ? BlockState::kComplete
                                                                 : BlockState::kNone;
}

Block BlockAssembler::Take() {
  Block block;
  if (State() != BlockState::kComplete) {
    // Nothing whole to take: hand back an empty block that fails its check.
    block.computedCrc = 1;
    count_ = 0;
    return block;
  }
  const size_t length = DataLength(buffer_.data());
  block.sequence = buffer_[1];
  block.data.assign(buffer_.begin() + kBlockHeaderSize, buffer_.begin() + kBlockHeaderSize + length);
  const uint8_t* crc = buffer_.data() + kBlockHeaderSize + length;
  block.receivedCrc = static_cast<uint16_t>(crc[0] | (crc[1] << 8));
  block.computedCrc = Crc16(buffer_.data(), kBlockHeaderSize + length);
  count_ = 0;
  return block;
}

}  // namespace tv
