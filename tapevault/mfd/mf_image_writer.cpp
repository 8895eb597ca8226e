/*
 * Builds a fiscal-memory image in memory. Each Encode function turns a record struct into its
 * logical bytes: the header, the fields of its kind, then the CRC from SealMfRecord. MfImageWriter
 * stores those bytes inverted into a 524,288-byte buffer that starts as erased memory. The Add
 * methods put each record in the next free slot of its area, tracked by one count per area.
 * SkipRecords moves a count on without writing, so the skipped slots stay erased.
 */
#include "mfd/mf_image_writer.h"

#include <algorithm>
#include <cstring>

#include "common/crc16.h"

namespace tv {
namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

template <size_t N>
void PutText(uint8_t* p, const MfText<N>& t) {
  std::memcpy(p, t.data(), N);
}

// Every byte not set here stays logical 0, including the CRC until SealMfRecord runs, so once
// inverted it is stored as 0xFF like erased memory.
template <size_t Size>
std::array<uint8_t, Size> WithHeader(uint16_t crz, uint8_t kind, uint32_t time) {
  std::array<uint8_t, Size> r{};
  Put16(&r[kMfCrzOffset], crz);
  r[kMfKindOffset] = kind;
  Put32(&r[kMfTimeOffset], time);
  return r;
}

// Packs fields least significant bit first: a field's bit 0 goes to the next free bit, counting
// from bit 0 of each byte.
class BitPacker {
 public:
  explicit BitPacker(std::span<uint8_t> out) : out_(out) {}

  // False when the value does not fit in `bits` bits.
  bool Put(uint64_t value, unsigned bits) {
    // A 64-bit field takes any value, and the bits < 64 test avoids an undefined 64-bit shift.
    // Example: Put(5, 2) fails because 5 >> 2 is 1.
    if (bits < 64 && (value >> bits) != 0) return false;
    for (unsigned done = 0; done < bits;) {
      // A field may cross a byte border. With pos_ 6 and bits 5, bits 0..1 of the value go to bits
      // 6..7 of one byte, then bits 2..4 go to bits 0..2 of the next. The OR needs a zeroed
      // buffer, which WithHeader provides.
      const unsigned shift = pos_ % 8;
      const unsigned take = std::min(8 - shift, bits - done);
      const unsigned chunk = static_cast<unsigned>(value >> done) & ((1u << take) - 1);
      out_[pos_ / 8] = static_cast<uint8_t>(out_[pos_ / 8] | (chunk << shift));
      done += take;
      pos_ += take;
    }
    return true;
  }

 private:
  std::span<uint8_t> out_;
  size_t pos_ = 0;
};

}  // namespace

void SealMfRecord(std::span<uint8_t> record) {
  // Sealing must come after every field is set, because the CRC covers bytes 2 to the end. The CRC
  // is stored as a logical value and gets inverted by PutLogical like every other byte.
  const uint16_t crc = Crc16(record.data() + kMfCrcCovered, record.size() - kMfCrcCovered);
  Put16(record.data() + kMfCrcOffset, crc);
}

std::array<uint8_t, kMfLargeRecordSize> EncodeMfIdentification(const MfIdentification& r) {
  auto b = WithHeader<kMfLargeRecordSize>(r.crz, kMfKindIdentification, r.time);
  PutText(&b[kMfIdentSerial], r.serial);
  std::copy(r.further.begin(), r.further.end(), &b[kMfIdentFurther]);
  SealMfRecord(b);
  return b;
}

std::array<uint8_t, kMfLargeRecordSize> EncodeMfRestart(const MfRestart& r) {
  auto b = WithHeader<kMfLargeRecordSize>(r.crz, kMfKindRestart, r.time);
  b[kMfRestartDst] = r.dst;
  Put16(&b[kMfRestartCro], r.cro);
  b[kMfRestartMemoryError] = r.memoryError;
  SealMfRecord(b);
  return b;
}

std::array<uint8_t, kMfLargeRecordSize> EncodeMfUser(const MfUser& r) {
  auto b = WithHeader<kMfLargeRecordSize>(r.crz, kMfKindUser, r.time);
  b[kMfUserDst] = r.dst;
  Put16(&b[kMfUserCro], r.cro);
  PutText(&b[kMfUserCnpj], r.cnpj);
  PutText(&b[kMfUserIe], r.ie);
  PutText(&b[kMfUserIm], r.im);
  PutText(&b[kMfUserGtCode], r.gtCode);
  b[kMfUserType] = static_cast<uint8_t>(r.typeLetter);
  PutText(&b[kMfUserUf], r.uf);
  std::copy(r.reserved.begin(), r.reserved.end(), &b[kMfUserReserved]);
  SealMfRecord(b);
  return b;
}

std::optional<std::array<uint8_t, kMfLargeRecordSize>> EncodeMfReduction(const MfReduction& r) {
  auto b = WithHeader<kMfLargeRecordSize>(r.crz, kMfKindReduction, r.time);
  BitPacker bits(std::span<uint8_t>(&b[kMfReductionPacked], kMfReductionPackedSize));
  // Only 'V' packs as 1; any other character packs as 0. The order of the Put calls fixes the bit
  // layout. The && chain stops at the first value too wide for its field.
  bool ok = bits.Put(r.dst == kMfDstMark ? 1 : 0, kMfReductionDstBits);
  ok = ok && bits.Put(r.coo, kMfReductionCooBits);
  ok = ok && bits.Put(r.cro, kMfReductionCroBits);
  for (size_t i = 0; i < kMfAmountCount; ++i) ok = ok && bits.Put(r.amounts[i], MfAmountBits(i));
  for (const MfRate& rate : r.rates) {
    ok = ok && bits.Put(rate.hundredths, kMfRateBits);
    ok = ok && bits.Put(rate.issqn ? 1 : 0, kMfRateIssqnBits);
  }
  // An oversized field refuses the whole record, so AddReduction appends nothing and main_ is left
  // unchanged.
  if (!ok) return std::nullopt;
  std::copy(r.carried.begin(), r.carried.end(), &b[kMfReductionCarried]);
  SealMfRecord(b);
  return b;
}

std::array<uint8_t, kMfMfdRecordSize> EncodeMfMfd(const MfMfdRecord& r) {
  auto b = WithHeader<kMfMfdRecordSize>(r.crz, kMfKindMfd, r.time);
  b[kMfMfdDst] = r.dst;
  PutText(&b[kMfMfdSerial], r.serial);
  SealMfRecord(b);
  return b;
}

std::array<uint8_t, kMfSmallRecordSize> EncodeMfPrinting(const MfPrinting& r) {
  auto b = WithHeader<kMfSmallRecordSize>(r.crz, kMfKindPrinting, r.time);
  b[kMfPrintingDst] = r.dst;
  Put32(&b[kMfPrintingFirstCoo], r.firstCoo);
  Put32(&b[kMfPrintingLastCoo], r.lastCoo);
  SealMfRecord(b);
  return b;
}

std::array<uint8_t, kMfSmallRecordSize> EncodeMfVersion(const MfVersion& r) {
  auto b = WithHeader<kMfSmallRecordSize>(r.crz, kMfKindVersion, r.time);
  b[kMfVersionDst] = r.dst;
  std::copy(r.numbers.begin(), r.numbers.end(), &b[kMfVersionNumbers]);
  SealMfRecord(b);
  return b;
}

bool MfImageWriter::SkipRecords(const MfArea& area, int n) {
  // The area is recognised by its offset alone. The identification area or any other offset gives
  // null and the call answers false.
  int* count = area.offset == kMfMainArea.offset       ? &main_
               : area.offset == kMfMfdArea.offset      ? &mfd_
               : area.offset == kMfPrintingArea.offset ? &printing_
               : area.offset == kMfVersionArea.offset  ? &version_
                                                       : nullptr;
  // Refuses a negative n or a total past the area's size. Example: main_ 2040 and n 8 give 2048,
  // which is more than 2047, so false.
  if (count == nullptr || n < 0 || *count + n > area.count) return false;
  *count += n;
  return true;
}

MfImageWriter::MfImageWriter() : image_(kMfImageSize, 0xFF) {}

void MfImageWriter::PutLogical(uint32_t offset, std::span<const uint8_t> bytes) {
  // Bytes that would fall past the end of the image are dropped without notice.
  for (size_t i = 0; i < bytes.size() && offset + i < image_.size(); ++i) {
    image_[offset + i] = static_cast<uint8_t>(~bytes[i]);
  }
}

void MfImageWriter::SetIdentification(const MfIdentification& r) {
  const auto b = EncodeMfIdentification(r);
  // The same sealed record goes into all three identification copies.
  for (uint32_t n = 0; n < kMfIdentificationArea.count; ++n) PutLogical(MfRecordOffset(kMfIdentificationArea, n), b);
}

bool MfImageWriter::Append(const MfArea& area, int* count, std::span<const uint8_t> record) {
  // A full area refuses the record and nothing is written.
  if (*count >= area.count) return false;
  PutLogical(MfRecordOffset(area, static_cast<uint32_t>(*count)), record);
  ++*count;
  return true;
}

bool MfImageWriter::AddRestart(const MfRestart& r) { return Append(kMfMainArea, &main_, EncodeMfRestart(r)); }
bool MfImageWriter::AddUser(const MfUser& r) { return Append(kMfMainArea, &main_, EncodeMfUser(r)); }

bool MfImageWriter::AddReduction(const MfReduction& r) {
  const auto b = EncodeMfReduction(r);
  return b && Append(kMfMainArea, &main_, *b);
}

bool MfImageWriter::AddMfd(const MfMfdRecord& r) { return Append(kMfMfdArea, &mfd_, EncodeMfMfd(r)); }
bool MfImageWriter::AddPrinting(const MfPrinting& r) { return Append(kMfPrintingArea, &printing_, EncodeMfPrinting(r)); }
bool MfImageWriter::AddVersion(const MfVersion& r) { return Append(kMfVersionArea, &version_, EncodeMfVersion(r)); }

}  // namespace tv
