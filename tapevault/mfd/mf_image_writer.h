// Builds a fiscal-memory image in memory, the way the printer fills its fiscal memory: the
// identification in three copies, then records appended to their areas, each with its header
// and CRC, every byte stored inverted. The virtual printer writes the result as the first
// 524,288 bytes of a .mfd file; tests read it back with CMfImage.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mfd/mf_image_format.h"

namespace tv {

// Record encoders: the logical bytes of one record, header and CRC included (not yet inverted).
std::array<uint8_t, kMfLargeRecordSize> EncodeMfIdentification(const MfIdentification& r);
std::array<uint8_t, kMfLargeRecordSize> EncodeMfRestart(const MfRestart& r);
std::array<uint8_t, kMfLargeRecordSize> EncodeMfUser(const MfUser& r);
// No value when a field does not fit its width (COO 20 bits, CRO 14, amount i MfAmountBits(i),
// rates 14): the printer never stores a cut value.
std::optional<std::array<uint8_t, kMfLargeRecordSize>> EncodeMfReduction(const MfReduction& r);
std::array<uint8_t, kMfMfdRecordSize> EncodeMfMfd(const MfMfdRecord& r);
std::array<uint8_t, kMfSmallRecordSize> EncodeMfPrinting(const MfPrinting& r);
std::array<uint8_t, kMfSmallRecordSize> EncodeMfVersion(const MfVersion& r);

// Writes the CRC of bytes 2.. into bytes 0-1 of a record's logical bytes (at least 2 bytes).
void SealMfRecord(std::span<uint8_t> record);

class MfImageWriter {
 public:
  // An erased image: every stored byte 0xFF, every record empty.
  MfImageWriter();

  // Writes the identification into all three copies.
  void SetIdentification(const MfIdentification& r);

  // Append a record after the last one of its area; false (nothing written) when the area is
  // full or, for a reduction, a field does not fit.
  bool AddRestart(const MfRestart& r);
  bool AddUser(const MfUser& r);
  bool AddReduction(const MfReduction& r);
  bool AddMfd(const MfMfdRecord& r);
  bool AddPrinting(const MfPrinting& r);
  bool AddVersion(const MfVersion& r);
  // Leaves the next n records of `area` empty, as a record whose writing never finished looks;
  // false (nothing skipped) when fewer than n records are left. The identification area has no
  // records to skip.
  bool SkipRecords(const MfArea& area, int n);

  // Stores logical bytes at an image offset (inverted); bytes beyond the image are dropped.
  // Lets a caller place or damage a record by hand.
  void PutLogical(uint32_t offset, std::span<const uint8_t> bytes);

  int mfdCount() const { return mfd_; }
  int mainCount() const { return main_; }
  int printingCount() const { return printing_; }
  int versionCount() const { return version_; }

  // The stored bytes (kMfImageSize of them).
  const std::vector<uint8_t>& image() const { return image_; }
  std::vector<uint8_t>& image() { return image_; }

 private:
  bool Append(const MfArea& area, int* count, std::span<const uint8_t> record);

  std::vector<uint8_t> image_;
  int mfd_ = 0;
  int main_ = 0;
  int printing_ = 0;
  int version_ = 0;
};

}  // namespace tv
