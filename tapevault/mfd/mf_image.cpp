/*
 * Reads a memory image divided into identification, main, MFD, printing and version areas, where
 * bytes are stored inverted so that erased memory reads as logical zero. Each record is copied
 * through CopyLogical, classed by ReadRecord as empty, valid (its CRC matches) or bad, and decoded
 * by the MfRecord accessors or the Read* methods. Scan finds how far each area is filled and where
 * the last records of interest lie, and caches counts that Status, Identity and the Append*
 * methods rely on; Attach clears that cache. Write only shows a refusal message and answers false.
 */
#include "mfd/mf_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/crc16.h"
#include "common/message.h"
#include "mfd/mf_image_writer.h"

namespace tv {
namespace {

// Multi-byte fields are little-endian.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

template <size_t N>
MfText<N> GetText(const uint8_t* p) {
  MfText<N> t{};
  std::memcpy(t.data(), p, N);
  return t;
}

MfRecordHeader GetHeader(const uint8_t* b) {
  MfRecordHeader h;
  h.crc = Get16(b + kMfCrcOffset);
  h.crz = Get16(b + kMfCrzOffset);
  h.kind = b[kMfKindOffset];
  h.time = Get32(b + kMfTimeOffset);
  return h;
}

bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// Takes fields least significant bit first from a fixed buffer; reads past its end give zeros.
class BitUnpacker {
 public:
  explicit BitUnpacker(std::span<const uint8_t> in) : in_(in) {}

  // Builds up to 64 bits from the cursor, taking at most the rest of one byte per step. For
  // example, at bit 5 a 6-bit field takes 3 bits from this byte and 3 from the next. Bytes past
  // the span give zeros, so a short span yields zero fields.
  uint64_t Get(unsigned bits) {
    uint64_t v = 0;
    for (unsigned got = 0; got < bits;) {
      const size_t byte = pos_ / 8;
      const unsigned shift = pos_ % 8;
      const unsigned take = std::min(8 - shift, bits - got);
      const unsigned chunk = byte < in_.size() ? (in_[byte] >> shift) & ((1u << take) - 1) : 0;
      v |= uint64_t{chunk} << got;
      got += take;
      pos_ += take;
    }
    return v;
  }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

}  // namespace

// ---- MfRecord -------------------------------------------------------------------------------

std::array<uint8_t, kMfIdentBytes> MfRecord::IdentificationBytes() const {
  std::array<uint8_t, kMfIdentBytes> out{};
  // The identification bytes are taken from the serial's offset onward, kMfIdentBytes of them.
  std::copy_n(&bytes[kMfIdentSerial], out.size(), out.begin());
  return out;
}

std::array<uint8_t, kMfRestartPayloadSize> MfRecord::RestartPayload() const {
  std::array<uint8_t, kMfRestartPayloadSize> out{};
  std::copy_n(&bytes[kMfHeaderSize], out.size(), out.begin());
  return out;
}

std::array<uint8_t, kMfUserPayloadSize> MfRecord::UserPayload() const {
  std::array<uint8_t, kMfUserPayloadSize> out{};
  std::copy_n(&bytes[kMfHeaderSize], out.size(), out.begin());
  return out;
}

MfIdentification MfRecord::Identification() const {
  MfIdentification r;
  r.crz = header.crz;
  r.time = header.time;
  r.serial = GetText<kMfSerialSize>(&bytes[kMfIdentSerial]);
  std::copy_n(&bytes[kMfIdentFurther], r.further.size(), r.further.begin());
  return r;
}

MfRestart MfRecord::Restart() const {
  MfRestart r;
  r.crz = header.crz;
  r.time = header.time;
  r.dst = bytes[kMfRestartDst];
  r.cro = Get16(&bytes[kMfRestartCro]);
  r.memoryError = bytes[kMfRestartMemoryError];
  return r;
}

MfUser MfRecord::User() const {
  MfUser r;
  r.crz = header.crz;
  r.time = header.time;
  r.dst = bytes[kMfUserDst];
  r.cro = Get16(&bytes[kMfUserCro]);
  r.cnpj = GetText<kMfUserTextSize>(&bytes[kMfUserCnpj]);
  r.ie = GetText<kMfUserTextSize>(&bytes[kMfUserIe]);
  r.im = GetText<kMfUserTextSize>(&bytes[kMfUserIm]);
  r.gtCode = GetText<kMfGtCodeSize>(&bytes[kMfUserGtCode]);
  r.typeLetter = static_cast<char>(bytes[kMfUserType]);
  r.uf = GetText<kMfUfSize>(&bytes[kMfUserUf]);
  std::copy_n(&bytes[kMfUserReserved], r.reserved.size(), r.reserved.begin());
  return r;
}

MfReduction MfRecord::Reduction() const {
  MfReduction r;
  r.crz = header.crz;
  r.time = header.time;
  BitUnpacker bits(std::span<const uint8_t>(&bytes[kMfReductionPacked], kMfReductionPackedSize));
  // A set dst bit becomes the mark character; a clear bit becomes a space.
  r.dst = bits.Get(kMfReductionDstBits) ? static_cast<char>(kMfDstMark) : ' ';
  r.coo = static_cast<uint32_t>(bits.Get(kMfReductionCooBits));
  r.cro = static_cast<uint16_t>(bits.Get(kMfReductionCroBits));
  // Each amount has its own width from MfAmountBits, and the fields are unpacked in this exact
  // order. Reading one with the wrong width or out of order shifts every field after it.
  for (size_t i = 0; i < kMfAmountCount; ++i) r.amounts[i] = bits.Get(MfAmountBits(i));
  for (MfRate& rate : r.rates) {
    rate.hundredths = static_cast<uint16_t>(bits.Get(kMfRateBits));
    rate.issqn = bits.Get(kMfRateIssqnBits) != 0;
  }
  std::copy_n(&bytes[kMfReductionCarried], r.carried.size(), r.carried.begin());
  return r;
}

bool MfIdentity::SameSerial(std::span<const uint8_t, kMfSerialSize> serial) const {
  return std::memcmp(identification.serial.data(), serial.data(), kMfSerialSize) == 0;
}

// ---- Reading --------------------------------------------------------------------------------

void CMfImage::Attach(std::span<const uint8_t> image) {
  image_ = image;
  ResetCounts();
}

void CMfImage::ResetCounts() {
  scanned_ = false;
  mfdCount_ = kMfMfdArea.count;
  mfdLastValid_ = -1;
  mainCount_ = kMfMainArea.count;
  lastRestart_ = -1;
  lastUser_ = -1;
  userCount_ = 0;
  lastReduction_ = -1;
  printingCount_ = kMfPrintingArea.count;
  printingLastValid_ = -1;
  versionCount_ = kMfVersionArea.count;
  versionLastValid_ = -1;
}

void CMfImage::CopyLogical(uint32_t offset, uint8_t* out, size_t n) const {
  // Beyond the end of the view the memory reads as erased (logical 0).
  const size_t available = offset < image_.size() ? std::min(n, image_.size() - offset) : 0;
  for (size_t i = 0; i < available; ++i) out[i] = static_cast<uint8_t>(~image_[offset + i]);
  std::fill(out + available, out + n, uint8_t{0});
}

template <size_t N>
int CMfImage::ReadRecord(const MfArea& area, int n, std::array<uint8_t, N>* bytes) const {
  static_assert(N >= kMfHeaderSize);
  // Also rejects an array whose size does not match the area, so a record is never copied at the
  // wrong size.
  if (n < 0 || n >= area.count || area.recordSize != N) return kMfRecordBad;
  CopyLogical(MfRecordOffset(area, static_cast<uint32_t>(n)), bytes->data(), N);
  if (AllZero(bytes->data(), N)) return kMfRecordEmpty;  // before the CRC: an empty record's CRC matches
  const uint16_t stored = Get16(bytes->data() + kMfCrcOffset);
  // Only a CRC mismatch makes a non-empty record bad; the CRC is taken from kMfCrcCovered to the
  // record's end.
  return Crc16(bytes->data() + kMfCrcCovered, N - kMfCrcCovered) == stored ? kMfRecordValid : kMfRecordBad;
}

std::optional<MfIdentification> CMfImage::ReadIdentification() const {
  // The first valid identification record is used; empty and damaged ones are skipped.
  for (int n = 0; n < kMfIdentificationArea.count; ++n) {
    MfRecord rec;
    if (ReadRecord(kMfIdentificationArea, n, &rec.bytes) != kMfRecordValid) continue;
    rec.header = GetHeader(rec.bytes.data());
    return rec.Identification();
  }
  return std::nullopt;
}

int CMfImage::ReadMain(int n, MfRecord* out) const {
  MfRecord rec;
  const int status = ReadRecord(kMfMainArea, n, &rec.bytes);
  // The header is decoded even for an empty or bad record, and valid tells the caller which case
  // it is. out is left untouched only for an index outside the area.
  if (out && (n >= 0 && n < kMfMainArea.count)) {
    rec.header = GetHeader(rec.bytes.data());
    rec.valid = status == kMfRecordValid;
    *out = rec;
  }
  return status;
}

int CMfImage::ReadMfd(int n, MfMfdRecord* out) const {
  std::array<uint8_t, kMfMfdRecordSize> b{};
  const int status = ReadRecord(kMfMfdArea, n, &b);
  // As with ReadMain, fields are filled for any in-range index whatever the status, so the caller
  // must check the answer.
  if (out && (n >= 0 && n < kMfMfdArea.count)) {
    const MfRecordHeader h = GetHeader(b.data());
    out->crz = h.crz;
    out->time = h.time;
    out->dst = b[kMfMfdDst];
    out->serial = GetText<kMfSerialSize>(&b[kMfMfdSerial]);
  }
  return status;
}

int CMfImage::ReadPrinting(int n, MfPrinting* out) const {
  std::array<uint8_t, kMfSmallRecordSize> b{};
  const int status = ReadRecord(kMfPrintingArea, n, &b);
  if (out && (n >= 0 && n < kMfPrintingArea.count)) {
    const MfRecordHeader h = GetHeader(b.data());
    out->crz = h.crz;
    out->time = h.time;
    out->dst = b[kMfPrintingDst];
    out->firstCoo = Get32(&b[kMfPrintingFirstCoo]);
    out->lastCoo = Get32(&b[kMfPrintingLastCoo]);
  }
  return status;
}

int CMfImage::ReadVersion(int n, MfVersion* out) const {
  std::array<uint8_t, kMfSmallRecordSize> b{};
  const int status = ReadRecord(kMfVersionArea, n, &b);
  if (out && (n >= 0 && n < kMfVersionArea.count)) {
    const MfRecordHeader h = GetHeader(b.data());
    out->crz = h.crz;
    out->time = h.time;
    out->dst = b[kMfVersionDst];
    std::copy_n(&b[kMfVersionNumbers], out->numbers.size(), out->numbers.begin());
  }
  return status;
}

int CMfImage::KindOf(int n, uint8_t* kind) const {
  // Only the header is read and no CRC is checked, so a record with a damaged body still answers
  // valid with its kind.
  if (n < 0 || n >= kMfMainArea.count) return kMfRecordBad;
  uint8_t h[kMfHeaderSize];
  CopyLogical(MfRecordOffset(kMfMainArea, static_cast<uint32_t>(n)), h, sizeof h);
  if (AllZero(h, sizeof h)) return kMfRecordEmpty;
  if (kind) *kind = h[kMfKindOffset];
  return kMfRecordValid;
}

// ---- Scan -----------------------------------------------------------------------------------

bool CMfImage::HeaderEmpty(int n) const { return KindOf(n, nullptr) == kMfRecordEmpty; }

bool CMfImage::RecordEmpty(const MfArea& area, int n) const {
  // The buffer is sized for the largest record, so any area fits in it.
  std::array<uint8_t, kMfLargeRecordSize> b{};
  if (n < 0 || n >= area.count) return false;
  CopyLogical(MfRecordOffset(area, static_cast<uint32_t>(n)), b.data(), area.recordSize);
  return AllZero(b.data(), area.recordSize);
}

// The end of an area that is filled from record 0 on, where a record that was being written
// when the power failed may look empty: the first empty record that follows a used one and is
// followed by ten more empty records (or the area's end). Binary search, as the printer does.
int CMfImage::FindAreaEnd(int count, bool (CMfImage::*empty)(int) const) const {
  // An empty first record means the area holds nothing.
  if ((this->*empty)(0)) return 0;
  auto endsHere = [&](int i) {
    // The record at i and up to ten after it, clipped at the area's end, must all be empty.
    for (int k = i; k <= std::min(i + 10, count - 1); ++k) {
      if (!(this->*empty)(k)) return false;
    }
    return true;
  };
  int lo = 0, hi = count - 1, found = count;
  // Finds the smallest index where endsHere holds, relying on the area being used up to its end
  // and empty after it. found stays count when no such index exists, meaning the area is full.
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;  // 1,023 first for the main area, 499 for the printings
    if (endsHere(mid)) {
      found = mid;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return found;
}

bool CMfImage::PrintingEmpty(int n) const { return RecordEmpty(kMfPrintingArea, n); }

void CMfImage::ScanMfd() {
  mfdCount_ = kMfMfdArea.count;
  mfdLastValid_ = -1;
  for (int n = 0; n < kMfMfdArea.count; ++n) {
    const int status = ReadMfd(n, nullptr);
    if (status == kMfRecordValid) mfdLastValid_ = n;
    // The MFD area ends at the first empty record that is followed by another empty one or by the
    // area's end, so a single empty gap is passed over.
    if (status == kMfRecordEmpty && (n == kMfMfdArea.count - 1 || ReadMfd(n + 1, nullptr) == kMfRecordEmpty)) {
      mfdCount_ = n;
      return;
    }
  }
}

void CMfImage::ScanMain() {
  mainCount_ = FindAreaEnd(kMfMainArea.count, &CMfImage::HeaderEmpty);
  // Cleared first, so a kind that no longer appears leaves -1 behind.
  lastRestart_ = lastUser_ = lastReduction_ = -1;
  userCount_ = 0;
  MfRecord rec;
  for (int n = 0; n < mainCount_; ++n) {
    if (ReadMain(n, &rec) != kMfRecordValid) continue;  // a damaged record is passed over
    // Keeps the index of the last valid restart, user and reduction records and counts the valid
    // user records; other kinds are ignored.
    switch (rec.header.kind) {
      case kMfKindRestart:
        lastRestart_ = n;
        break;
      case kMfKindUser:
        lastUser_ = n;
        ++userCount_;
        break;
      case kMfKindReduction:
        lastReduction_ = n;
        break;
      default:
        break;
    }
  }
}

void CMfImage::ScanPrinting() {
  printingCount_ = FindAreaEnd(kMfPrintingArea.count, &CMfImage::PrintingEmpty);
  printingLastValid_ = -1;
  // Searches back from the end of the used part for the newest valid printing record.
  for (int n = printingCount_ - 1; n >= 0; --n) {
    if (ReadPrinting(n, nullptr) == kMfRecordValid) {
      printingLastValid_ = n;
      return;
    }
  }
}

void CMfImage::ScanVersions() {
  versionLastValid_ = -1;
  int next = 0;
  // The version count is the first empty record after the last valid one, so an empty hole before
  // that record is not taken as the end.
  for (int n = 0; n < kMfVersionArea.count; ++n) {
    if (ReadVersion(n, nullptr) == kMfRecordValid) {
      versionLastValid_ = n;
      next = n + 1;
    }
  }
  versionCount_ = kMfVersionArea.count;
  for (int n = next; n < kMfVersionArea.count; ++n) {
    if (ReadVersion(n, nullptr) == kMfRecordEmpty) {
      versionCount_ = n;
      return;
    }
  }
}

void CMfImage::Scan() {
  ScanMfd();
  ScanMain();
  ScanPrinting();
  ScanVersions();
  scanned_ = true;
}

// Each count must stand between a used record and an empty one (or the area's border).
bool CMfImage::CountsConsistent() const {
  // A count fits when the record at it is empty (or the count equals the capacity) and the record
  // before it is used (or the count is 0). For example, count 5 needs record 5 empty and record 4
  // used.
  auto fits = [](int count, int capacity, auto empty) {
    if (count < 0 || count > capacity) return false;
    return (count == capacity || empty(count)) && (count == 0 || !empty(count - 1));
  };
  return fits(mfdCount_, kMfMfdArea.count, [this](int n) { return RecordEmpty(kMfMfdArea, n); }) &&
         fits(mainCount_, kMfMainArea.count, [this](int n) { return HeaderEmpty(n); }) &&
         fits(printingCount_, kMfPrintingArea.count, [this](int n) { return PrintingEmpty(n); }) &&
         fits(versionCount_, kMfVersionArea.count, [this](int n) { return RecordEmpty(kMfVersionArea, n); });
}

int CMfImage::Status() {
  if (!ReadIdentification()) return kMfNoIdentification;
  // Scans on first use, or rescans when the image no longer matches the cached counts, such as
  // after a record was added past them.
  if (!scanned_ || !CountsConsistent()) Scan();
  // The checks run in a fixed order, so a full main area is reported before a missing MFD or user
  // record.
  if (mainCount_ == kMfMainArea.count) return kMfMainAreaFull;
  if (mfdCount_ == 0) return kMfNoMfdRecord;
  MfRecord user;
  if (lastUser_ < 0 || ReadMain(lastUser_, &user) != kMfRecordValid || user.header.kind != kMfKindUser) {
    return kMfNoValidUser;
  }
  // mfdCount_ can be non-zero while no MFD record is valid; that case also answers kMfNoMfdRecord.
  return mfdLastValid_ >= 0 ? kMfUsable : kMfNoMfdRecord;
}

MfIdentity CMfImage::Identity() {
  MfIdentity id;
  id.status = Status();
  if (id.status == kMfNoIdentification) return id;
  // Status has just found an identification record, so the optional holds a value here.
  id.identification = *ReadIdentification();
  // For kMfNoValidUser the MFD serial is still read before the user check below returns.
  if (id.status != kMfNoMfdRecord) {
    MfMfdRecord mfd;
    if (mfdLastValid_ < 0 || ReadMfd(mfdLastValid_, &mfd) != kMfRecordValid) {
      id.status = kMfNoMfdRecord;
      return id;
    }
    id.hasMfd = true;
    id.mfdSerial = mfd.serial;
  }
  MfRecord user;
  // Re-reads the last user record to decode its fields, repeating the checks Status made.
  if (id.status == kMfNoValidUser || lastUser_ < 0 || ReadMain(lastUser_, &user) != kMfRecordValid ||
      user.header.kind != kMfKindUser) {
    id.status = kMfNoValidUser;
    return id;
  }
  id.hasUser = true;
  id.user = user.User();
  return id;
}

// ---- Write guard ----------------------------------------------------------------------------

bool CMfImage::Write(uint32_t offset, const uint8_t* /*bytes*/, size_t /*n*/) {
  // The buffer is sized for the format text plus 16 characters for the printed offset.
  char body[sizeof text::kMfWriteRefused + 16];
  std::snprintf(body, sizeof body, text::kMfWriteRefused, static_cast<unsigned>(offset));
  // Every call shows the refusal and answers false; no byte of the image is changed.
  ShowMessage(body, text::kMfWriteRefusedTitle, kMbOk | kMbIconError);
  return false;
}

bool CMfImage::AppendUser(const MfUser& user) {
  // The append position comes from the cached count, so the areas are scanned first if they have
  // not been yet.
  if (!scanned_) Scan();
  const auto b = EncodeMfUser(user);
  return Write(MfRecordOffset(kMfMainArea, static_cast<uint32_t>(mainCount_)), b.data(), b.size());
}

bool CMfImage::AppendMfd(const MfMfdRecord& record) {
  if (!scanned_) Scan();
  const auto b = EncodeMfMfd(record);
  return Write(MfRecordOffset(kMfMfdArea, static_cast<uint32_t>(mfdCount_)), b.data(), b.size());
}

bool CMfImage::AppendPrinting(const MfPrinting& record) {
  if (!scanned_) Scan();
  const auto b = EncodeMfPrinting(record);
  return Write(MfRecordOffset(kMfPrintingArea, static_cast<uint32_t>(printingCount_)), b.data(), b.size());
}

bool CMfImage::AppendVersion(const MfVersion& record) {
  if (!scanned_) Scan();
  const auto b = EncodeMfVersion(record);
  return Write(MfRecordOffset(kMfVersionArea, static_cast<uint32_t>(versionCount_)), b.data(), b.size());
}

}  // namespace tv
