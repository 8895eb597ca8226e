/*
 * Reads and writes bit fields least significant bit first. CFieldReader keeps one cursor over
 * either a borrowed fixed buffer or its own direct buffer, which Ensure tops up from an
 * MfdByteSource in whole bytes. Every read calls Ensure first and moves the cursor only after
 * Ensure succeeds. CFieldWriter appends fields byte by byte, filling each byte from bit 0 upward,
 * and TakeBytes hands out the buffer and starts the writer again.
 */
#include "mfd/field_reader.h"

#include <cstring>

#include "mfd/codec_status.h"

namespace tv {

void CFieldReader::OpenDirect(MfdByteSource* source) {
  source_ = source;
  fixed_ = nullptr;
  bitLength_ = 0;
  position_ = 0;
  fetched_ = 0;
}

void CFieldReader::OpenFixed(const uint8_t* data, size_t bitLength) {
  source_ = nullptr;
  fixed_ = data;
  // A null buffer gets length 0, so every later read answers kPastEnd.
  bitLength_ = data ? bitLength : 0;
  position_ = 0;
  fetched_ = 0;
}

// Closing is the same as opening an empty fixed buffer: no source is kept and no bit can be read.
void CFieldReader::Close() { OpenFixed(nullptr, 0); }

// Makes `bits` more bits available at the cursor.
int CFieldReader::Ensure(size_t bits) {
  const size_t end = position_ + bits;
  // Fixed mode, and a reader with neither buffer nor source, is bounded only by the known bit
  // length and never fetches.
  if (fixed_ || !source_) return end <= bitLength_ ? codec_status::kOk : codec_status::kPastEnd;
  // Bits are rounded up to whole bytes: a cursor at bit 13 reading 5 bits needs bits up to 18,
  // which is 3 bytes.
  const size_t needed = (end + 7) / 8;
  if (needed <= fetched_) return codec_status::kOk;
  if (needed > kDirectCapacity) return codec_status::kBadField;
  const StreamRead read = source_->ReadBytes(direct_ + fetched_, needed - fetched_);
  // Counts what the source delivered, capped at what was asked, so fetched_ never passes the bytes
  // requested even if count reports more.
  fetched_ += read.count < needed - fetched_ ? read.count : needed - fetched_;
  if (read.status != 0) return read.status;
  // A source that delivers fewer bytes than asked without a status still cannot be read past.
  return needed <= fetched_ ? codec_status::kOk : codec_status::kPastEnd;
}

int CFieldReader::Read(unsigned bits, uint32_t* value) {
  // Extract handles 1..32 bits, so a width of 0 or more than 32 is treated as a field error rather
  // than a read.
  if (bits < 1 || bits > 32) return codec_status::kBadField;
  if (const int status = Ensure(bits); status != codec_status::kOk) return status;
  *value = BitSpan::Extract(fixed_ ? fixed_ : direct_, position_, bits);
  position_ += bits;
  return codec_status::kOk;
}

int CFieldReader::ReadByte(uint8_t* value) {
  uint32_t v = 0;
  const int status = Read(8, &v);
  if (status == codec_status::kOk) *value = static_cast<uint8_t>(v);
  return status;
}

int CFieldReader::ReadBytes(uint8_t* out, size_t count) {
  if (count == 0) return codec_status::kOk;
  if (const int status = Ensure(count * 8); status != codec_status::kOk) return status;
  const uint8_t* data = fixed_ ? fixed_ : direct_;
  // Each byte is extracted at the bit cursor, so the bytes need not start on a byte boundary.
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(BitSpan::Extract(data, position_ + 8 * i, 8));
  position_ += count * 8;
  return codec_status::kOk;
}

int CFieldReader::ReadWide(unsigned bits, uint32_t* words) {
  if (bits == 0) return codec_status::kBadField;
  if (const int status = Ensure(bits); status != codec_status::kOk) return status;
  const uint8_t* data = fixed_ ? fixed_ : direct_;
  const unsigned wordCount = (bits + 31) / 32;
  for (unsigned w = 0; w < wordCount; ++w) {
    // The last word takes whatever bits remain: a 40-bit field gives word 0 with 32 bits and word
    // 1 with 8 bits.
    const unsigned take = bits - 32 * w < 32 ? bits - 32 * w : 32;
    words[w] = BitSpan::Extract(data, position_ + 32 * w, take);
  }
  position_ += bits;
  return codec_status::kOk;
}

void CFieldWriter::Write(uint32_t value, unsigned bits) {
  // Masking keeps bits above the field out of later fields. A shift by 32 is undefined, so a
  // 32-bit field is left unmasked.
  if (bits < 32) value &= (1u << bits) - 1;
  unsigned done = 0;
  while (done < bits) {
    // shift is the bit position inside the last byte. When it is 0, that byte is full or no byte
    // exists yet, so a zero byte is appended.
    const unsigned shift = bitCount_ & 7;
    if (shift == 0) bytes_.push_back(0);
    // For example, with 3 bits already in the last byte and a 9-bit field, 5 bits go into that
    // byte and 4 bits into a new one.
    const unsigned take = (8 - shift) < (bits - done) ? (8 - shift) : (bits - done);
    const uint32_t chunk = (value >> done) & ((1u << take) - 1);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | (chunk << shift));
    bitCount_ += take;
    done += take;
  }
}

void CFieldWriter::WriteBytes(const uint8_t* data, size_t count) {
  // Data that starts on a byte boundary is appended whole. Otherwise Write splits each byte across
  // two output bytes.
  if ((bitCount_ & 7) == 0) {
    bytes_.insert(bytes_.end(), data, data + count);
    bitCount_ += 8 * count;
    return;
  }
  for (size_t i = 0; i < count; ++i) Write(data[i], 8);
}

void CFieldWriter::WriteWide(const uint32_t* words, unsigned bits) {
  for (unsigned w = 0; 32 * w < bits; ++w) {
    const unsigned take = bits - 32 * w < 32 ? bits - 32 * w : 32;
    Write(words[w], take);
  }
}

void CFieldWriter::Clear() {
  bytes_.clear();
  bitCount_ = 0;
}

std::vector<uint8_t> CFieldWriter::TakeBytes() {
  std::vector<uint8_t> out;
  out.swap(bytes_);
  bitCount_ = 0;
  return out;
}

}  // namespace tv
