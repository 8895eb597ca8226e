// LZW code with a variable code width of 9 to 12 bits, codes written least significant bit first.
// Codes 0..255 stand for single bytes; 256 ends the stream, 257 widens the code by one bit, 258
// clears the dictionary (back to width 9). Each coded text is a stream of its own: Expand and
// Compress both start from an empty dictionary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mfd/field_reader.h"

namespace tv {

class CLzwCoder {
 public:
  static constexpr unsigned kEnd = 256;
  static constexpr unsigned kBump = 257;
  static constexpr unsigned kFlush = 258;
  static constexpr unsigned kFirstFree = 259;
  static constexpr unsigned kMinWidth = 9;
  static constexpr unsigned kMaxWidth = 12;
  static constexpr unsigned kCodeLimit = 4096;  // one past the last code
  static constexpr int kHashSlots = 5021;

  CLzwCoder() { Reset(); }

  // Clears the dictionary and the encoder's hash table.
  void Reset();

  // Decodes the codes in the first `bitCount` bits of `bits` up to END into output, which holds
  // `expectedLength` bytes. Answers the bytes written, or 0 when the stream is malformed (the bits
  // end before END, an unknown code, a width past 12) or would write past expectedLength.
  size_t Expand(const uint8_t* bits, size_t bitCount, uint8_t* output, size_t expectedLength);

  // Codes `length` bytes and END into writer. Answers the bits written.
  size_t Compress(const uint8_t* input, size_t length, CFieldWriter* writer);

  // What the last Compress emitted, for tests.
  uint32_t BumpsWritten() const { return bumps_; }
  uint32_t FlushesWritten() const { return flushes_; }

 private:
  struct Slot {
    int16_t code;  // -1 when empty
    uint16_t prefix;
    uint8_t byte;
  };

  void ResetDictionary();
  void ResetHash();
  int FindSlot(unsigned prefix, uint8_t byte) const;

  // The decoder's dictionary: for each code its prefix code, last byte, first byte and length.
  uint16_t prefix_[kCodeLimit];
  uint8_t last_[kCodeLimit];
  uint8_t first_[kCodeLimit];
  uint16_t length_[kCodeLimit];
  Slot slots_[kHashSlots];
  uint32_t bumps_ = 0;
  uint32_t flushes_ = 0;
};

}  // namespace tv
