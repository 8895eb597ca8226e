// The receive buffer of the data port: collects line bytes until they hold one block. Pure (no
// I/O), so that outside bytes can be thrown at it directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/download_format.h"

namespace tv {

enum class BlockState {
  kNone,      // nothing complete yet
  kComplete,  // begins with STX and holds at least length + 6 bytes
  kRejected,  // begins with STX and announces a length above 4,096: never a block
};

class BlockAssembler {
 public:
  // Room left in the 4,102-byte buffer.
  size_t Room() const { return buffer_.size() - count_; }
  // Appends at most Room() bytes; returns how many were taken.
  size_t Append(const uint8_t* bytes, size_t n);
  BlockState State() const;
  // The first length + 6 bytes as a block (State() must be kComplete); the buffer is emptied.
  Block Take();
  void Clear() { count_ = 0; }
  size_t size() const { return count_; }

 private:
  std::array<uint8_t, kBlockMaxSize> buffer_{};
  size_t count_ = 0;
};

}  // namespace tv
