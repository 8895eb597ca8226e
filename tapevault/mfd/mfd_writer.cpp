/*
 * Builds stored MFD sectors from identification, header and section data. WriteSector assembles a
 * whole fixed sector in a local array and writes it in one call. The section stream instead fills
 * buffer_ through WriteBits and writes each unit as soon as its data bits are full. The CRC goes
 * out with unit 31 and is computed over all of buffer_, so buffer_ must hold every unit of sector_
 * already written. Record bytes are refused until BeginSection has opened a section.
 */
#include "mfd/mfd_writer.h"

#include <algorithm>
#include <cstring>

#include "common/crc16.h"

namespace tv {

using namespace mfd;

namespace {

// 249 bytes use 1,992 of the 1,993 data bits, so WriteSector never runs past unit 31.
constexpr size_t kMaxSectorDataBytes = kDataBitsPerSector / 8;  // 249

// ORs the low `take` bits of `bits` into a unit's data bits from dataBit on.
void PlaceBits(uint8_t* sector, uint32_t unit, unsigned dataBit, uint64_t bits, unsigned take) {
  uint8_t* p = sector + unit * kUnitSize;
  uint64_t word = 0;
  for (size_t i = 0; i < kUnitSize; ++i) word = (word << 8) | p[i];
  // The unit is handled as one big-endian word so bits can cross byte boundaries. Example: unit 1,
  // dataBit 0, take 8 gives a shift of 55, filling bits 6..0 of byte 0 and bit 7 of byte 1. Bits
  // are ORed, so their target bits must still be zero.
  word |= bits << (64 - UnitBitPosition(unit, dataBit) - take);
  for (size_t i = kUnitSize; i-- > 0;) {
    p[i] = static_cast<uint8_t>(word);
    word >>= 8;
  }
}

uint64_t LowBits(uint64_t value, unsigned count) {
  // A shift by 64 is undefined, so a count of 64 returns the value unmasked.
  return count >= 64 ? value : value & ((uint64_t{1} << count) - 1);
}

void StoreCrc(uint8_t* sector) {
  const uint16_t crc = Crc16(sector, kCrcOffset);
  sector[kCrcOffset] = static_cast<uint8_t>(crc);
  sector[kCrcOffset + 1] = static_cast<uint8_t>(crc >> 8);
}

}  // namespace

MfdWriter::MfdWriter(CMfdDevice& device) : device_(device) {
  buffer_.fill(0);
  buffer_[0] = kKindSectionStart;
}

MfdWriter::MfdWriter(CMfdDevice& device, uint32_t resumeUnit) : MfdWriter(device) {
  if (resumeUnit <= kFirstSectionUnit) return;
  sector_ = resumeUnit / kUnitsPerSector;
  // Example: resumeUnit 200 gives sector 6 with units 0..7 copied; CloseSector later writes units
  // 8..31 as zero, and the CRC covers all of them.
  const uint32_t written = resumeUnit % kUnitsPerSector;
  buffer_.fill(0);
  if (sector_ < device_.sectorCount()) {
    // The units already written stay as stored; the rest of the sector is still to be written.
    std::memcpy(buffer_.data(), device_.Sector(sector_), written * kUnitSize);
  }
  unit_ = written;
  sectorTouched_ = written > 0;
  if (!sectorTouched_) buffer_[0] = kKindSectionStart;
}

MfdWriter::~MfdWriter() { EndRecord(); }

bool MfdWriter::WriteSector(uint32_t s, uint8_t kind, const uint8_t* data, size_t size) {
  if (size > kMaxSectorDataBytes || s >= device_.sectorCount()) return false;
  std::array<uint8_t, kSectorSize> sector{};
  sector[0] = static_cast<uint8_t>(kind & kKindMask);
  uint32_t unit = 0;
  unsigned bit = 0;
  for (size_t i = 0; i < size; ++i) {
    unsigned left = 8;
    while (left > 0) {
      // Bytes may straddle units: unit 0 ends after exactly 7 bytes, but unit 1's 63 bits end
      // after 7 bits of data[14], whose last bit opens unit 2.
      if (bit == DataBits(unit)) {
        ++unit;
        bit = 0;
      }
      const unsigned take = std::min(left, DataBits(unit) - bit);
      PlaceBits(sector.data(), unit, bit, LowBits(data[i] >> (left - take), take), take);
      bit += take;
      left -= take;
    }
  }
  StoreCrc(sector.data());
  return device_.WriteUnits(s * kUnitsPerSector, kUnitsPerSector, sector.data()) == kUnitsPerSector;
}

bool MfdWriter::WriteIdentification(std::string_view text, const uint8_t* extra, size_t extraSize) {
  if (text.size() > kIdentificationTextSize || extraSize > kMaxSectorDataBytes - kIdentificationTextSize) {
    return false;
  }
  uint8_t data[kMaxSectorDataBytes] = {};
  std::memcpy(data, text.data(), text.size());
  if (extraSize > 0) std::memcpy(data + kIdentificationTextSize, extra, extraSize);
  bool ok = true;
  for (uint32_t s : kIdentificationSectors) {
    // WriteSector comes first in the expression, so every copy is attempted even after one fails.
    ok = WriteSector(s, kKindIdentification, data, kIdentificationTextSize + extraSize) && ok;
  }
  return ok;
}

bool MfdWriter::WriteHeaderSectors(const uint8_t* data, size_t size) {
  bool ok = true;
  for (uint32_t s : kHeaderSectors) ok = WriteSector(s, kKindHeader, data, size) && ok;
  return ok;
}

bool MfdWriter::StartSector(uint32_t s, uint8_t kind) {
  if (s >= device_.sectorCount()) return false;
  buffer_.fill(0);
  buffer_[0] = kind;
  sector_ = s;
  unit_ = 0;
  bit_ = 0;
  unitFlushed_ = false;
  sectorTouched_ = false;
  return true;
}

bool MfdWriter::NextUnit() {
  if (unit_ < kLastUnit) {
    ++unit_;
    bit_ = 0;
    unitFlushed_ = false;
    return true;
  }
  return StartSector(sector_ + 1, kKindContinuation);
}

bool MfdWriter::FlushUnit() {
  if (unit_ == kLastUnit) StoreCrc(buffer_.data());
  if (!device_.WriteUnit(sector_ * kUnitsPerSector + unit_, buffer_.data() + unit_ * kUnitSize)) {
    return false;
  }
  unitFlushed_ = true;
  sectorTouched_ = true;
  return true;
}

bool MfdWriter::WriteBits(uint64_t value, unsigned count) {
  if (failed_ || !inSection_ || count > 64) return Fail();
  while (count > 0) {
    // The move to the next unit happens before writing, so a full unit 31 opens the next sector
    // only when more bits arrive.
    if (bit_ == DataBits(unit_) && !NextUnit()) return Fail();
    const unsigned take = std::min(count, DataBits(unit_) - bit_);
    PlaceBits(buffer_.data(), unit_, bit_, LowBits(value >> (count - take), take), take);
    bit_ += take;
    count -= take;
    if (bit_ == DataBits(unit_) && !FlushUnit()) return Fail();
  }
  return true;
}

bool MfdWriter::WriteRecordBytes(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (!WriteBits(data[i], 8)) return false;
  }
  return !failed_;
}

bool MfdWriter::EndRecord() {
  if (failed_) return false;
  // A bit_ of 0 means nothing of the record is in this unit, and a flushed unit was already full.
  // Setting bit_ to the full count makes the next write start a new unit and makes a second
  // EndRecord a no-op.
  if (bit_ > 0 && !unitFlushed_) {
    if (!FlushUnit()) return Fail();
    bit_ = DataBits(unit_);
  }
  return true;
}

bool MfdWriter::WriteSnapshot(const uint8_t* compressed, uint16_t size) {
  const uint8_t length[kSnapshotLengthBytes] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
  return WriteRecordBytes(length, sizeof length) && WriteRecordBytes(compressed, size) && EndRecord();
}

bool MfdWriter::CloseSector() {
  if (!EndRecord()) return false;
  if (!sectorTouched_) return true;  // nothing of this sector is written yet
  // The zero fill starts after a unit already flushed; for example, unit 5 flushed means units
  // 6..31 are written.
  for (uint32_t u = unitFlushed_ ? unit_ + 1 : unit_; u < kUnitsPerSector; ++u) {
    unit_ = u;
    if (!FlushUnit()) return Fail();
  }
  unit_ = kLastUnit;
  bit_ = DataBits(kLastUnit);
  unitFlushed_ = true;
  return true;
}

bool MfdWriter::Finish() { return CloseSector(); }

bool MfdWriter::BeginSection(uint32_t cooStart, uint32_t timeStart, uint8_t seriesByte) {
  if (!CloseSector()) return false;
  // An untouched sector is reused, so the first section starts at sector 6.
  const uint32_t target = sectorTouched_ ? sector_ + 1 : sector_;
  if (!StartSector(target, kKindSectionStart)) return Fail();
  inSection_ = true;
  const uint8_t header[kHeaderBytes] = {
      static_cast<uint8_t>(cooStart),       static_cast<uint8_t>(cooStart >> 8),
      static_cast<uint8_t>(cooStart >> 16), static_cast<uint8_t>(cooStart >> 24),
      static_cast<uint8_t>(timeStart),      static_cast<uint8_t>(timeStart >> 8),
      static_cast<uint8_t>(timeStart >> 16), static_cast<uint8_t>(timeStart >> 24),
      seriesByte};
  // The 9-byte header fills unit 0 and 16 bits of unit 1; EndRecord writes unit 1, so the snapshot
  // starts at unit 2.
  return WriteRecordBytes(header, sizeof header) && EndRecord();
}

bool MfdWriter::DamageSector(uint32_t s) {
  if (s >= device_.sectorCount()) return false;
  // Byte 7 of unit 0: a data byte of every written sector.
  const size_t offset = size_t{s} * kSectorSize + 7;
  // Example: sector 6 gives offset 1,543, and bit 4 of that byte is flipped.
  return device_.PatchByte(offset, static_cast<uint8_t>(device_.Sector(s)[7] ^ 0x10));
}

bool MfdWriter::EraseSector(uint32_t s) {
  return s < device_.sectorCount() && device_.Erase(s * kUnitsPerSector, kUnitsPerSector);
}

}  // namespace tv
