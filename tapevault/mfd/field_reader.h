// Bit fields over bytes, least significant bit first: the first bit of a field is bit 0 of the
// current byte, then bit 1 ... bit 7, then bit 0 of the next byte. A field of n bits yields an
// unsigned value whose bit 0 is the first bit read. Every coded structure of the MFD uses this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mfd/byte_source.h"

namespace tv {

// A borrowed run of bits with a cursor; the fast path of the Huffman and LZW decoders.
class BitSpan {
 public:
  BitSpan() = default;
  BitSpan(const uint8_t* data, size_t bitLength) : data_(data), bitLength_(bitLength) {}

  size_t Position() const { return position_; }
  size_t Remaining() const { return bitLength_ - position_; }

  // One bit; false when none is left.
  bool ReadBit(unsigned* bit) {
    if (position_ >= bitLength_) return false;
    *bit = (data_[position_ >> 3] >> (position_ & 7)) & 1u;
    ++position_;
    return true;
  }

  // A field of 1 to 32 bits; false (cursor unchanged) when fewer bits are left.
  bool Read(unsigned bits, uint32_t* value) {
    if (bits > bitLength_ - position_) return false;
    *value = Extract(data_, position_, bits);
    position_ += bits;
    return true;
  }

  // The n bits (1..32) at bit offset `position` of `data`; the caller has checked the bounds.
  static uint32_t Extract(const uint8_t* data, size_t position, unsigned bits) {
    const uint8_t* p = data + (position >> 3);
    const unsigned shift = position & 7;
    const unsigned bytes = (shift + bits + 7) >> 3;
    uint64_t acc = 0;
    for (unsigned i = 0; i < bytes; ++i) acc |= uint64_t{p[i]} << (8 * i);
    acc >>= shift;
    return bits == 32 ? static_cast<uint32_t>(acc) : static_cast<uint32_t>(acc & ((1u << bits) - 1));
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t bitLength_ = 0;
  size_t position_ = 0;
};

// Reads the fields of one record. Two modes:
//  - direct: the reader owns a buffer of kDirectCapacity bytes that it fills on demand from an
//    MfdByteSource, whole bytes, only when a field needs them; a failed fetch answers the
//    source's status;
//  - fixed: over a borrowed buffer of a known bit length (an expanded package); a field that
//    would pass its end answers codec_status::kPastEnd.
// Every Read answers a status (0 = the value is set) and leaves the cursor unchanged on failure.
class CFieldReader {
 public:
  // The direct buffer: more than any single record needs. A record that would need more is
  // malformed and answers codec_status::kBadField instead of running past the buffer.
  static constexpr size_t kDirectCapacity = 1057;

  CFieldReader() = default;
  CFieldReader(const CFieldReader&) = delete;
  CFieldReader& operator=(const CFieldReader&) = delete;

  // A fresh direct buffer (nothing fetched yet). `source` must outlive the use of the reader.
  void OpenDirect(MfdByteSource* source);
  // A fixed buffer of `bitLength` bits; `data` must stay valid while the reader uses it.
  void OpenFixed(const uint8_t* data, size_t bitLength);
  void Close();

  int Read(unsigned bits, uint32_t* value);           // 1..32 bits
  int ReadByte(uint8_t* value);                        // one 8-bit field
  int ReadBytes(uint8_t* out, size_t count);           // count consecutive 8-bit fields
  // A wide field of `bits` bits into words[] (32 bits each, least significant word first); the
  // words not reached are zeroed. `words` holds at least (bits + 31) / 32 words.
  int ReadWide(unsigned bits, uint32_t* words);

  size_t BitsConsumed() const { return position_; }
  // Fixed mode: the buffer's length; direct mode: the bits fetched so far.
  size_t BitLength() const { return fixed_ ? bitLength_ : fetched_ * 8; }
  size_t BytesFetched() const { return fetched_; }
  bool IsDirect() const { return source_ != nullptr; }
  // Fixed mode: every bit consumed.
  bool AtEnd() const { return fixed_ && position_ >= bitLength_; }

 private:
  int Ensure(size_t bits);

  MfdByteSource* source_ = nullptr;
  const uint8_t* fixed_ = nullptr;
  size_t bitLength_ = 0;
  size_t position_ = 0;
  size_t fetched_ = 0;
  uint8_t direct_[kDirectCapacity] = {};
};

// The writer twin: appends fields in the same bit order to a growing byte buffer; the last byte's
// unused high bits are zero.
class CFieldWriter {
 public:
  void Write(uint32_t value, unsigned bits);  // the low `bits` (1..32) bits of value
  void WriteByte(uint8_t value) { Write(value, 8); }
  void WriteBytes(const uint8_t* data, size_t count);
  void WriteWide(const uint32_t* words, unsigned bits);
  void Clear();

  size_t BitCount() const { return bitCount_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> TakeBytes();

 private:
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

}  // namespace tv
