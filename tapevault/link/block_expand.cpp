#include "link/block_expand.h"

#include <vector>

namespace tv {
namespace {

// TEMPORARY: replaced by the shared RleDecoder as soon as it is available; kept minimal.
class InterimRle {
 public:
  InterimRle(const uint8_t* in, size_t size) : in_(in), size_(size) {}
  // Fills out up to capacity; returns the bytes written (0 when nothing is left).
  size_t Next(uint8_t* out, size_t capacity) {
    size_t n = 0;
    while (n < capacity) {
      if (pending_ > 0) {
        out[n++] = fill_;
        --pending_;
        continue;
      }
      if (pos_ >= size_) break;
      const uint8_t b = in_[pos_];
      if (b != 0xFE) {
        out[n++] = b;
        ++pos_;
        continue;
      }
      if (pos_ + 1 >= size_) { pos_ = size_; break; }
      const uint8_t c = in_[pos_ + 1];
      if (c == 0xFE) { out[n++] = 0xFE; pos_ += 2; continue; }
      if (c != 0) {
        if (pos_ + 2 >= size_) { pos_ = size_; break; }
        fill_ = in_[pos_ + 2];
        pending_ = static_cast<size_t>(c) + 1;
        pos_ += 3;
        continue;
      }
      if (pos_ + 4 >= size_) { pos_ = size_; break; }
      fill_ = in_[pos_ + 4];
      pending_ = static_cast<size_t>(in_[pos_ + 2] | (in_[pos_ + 3] << 8)) + 1;
      pos_ += 5;
    }
    return n;
  }

 private:
  const uint8_t* in_;
  size_t size_;
  size_t pos_ = 0;
  uint8_t fill_ = 0;
  size_t pending_ = 0;
};

}  // namespace

bool ExpandBlockData(const uint8_t* code, size_t size, const ChunkSink& sink) {
  if (size == 0) return true;
  std::vector<uint8_t> chunk(2 * size);
  InterimRle decoder(code, size);
  for (;;) {
    const size_t n = decoder.Next(chunk.data(), chunk.size());
    if (n == 0) return true;
    if (!sink(chunk.data(), n)) return false;
  }
}

}  // namespace tv
