// Writing the MFD of a .mfd file the way the printer does: identification and header sectors,
// then sections of records in a continuous bit stream that fills units and closes each sector
// with its kind and CRC. The reader (mfd_file.h) reads back what this writes.
//
// Typical use (a virtual printer):
//   auto device = CMfdDevice::Create(path, units);
//   MfdWriter w(*device);
//   w.WriteIdentification("PDF-417");
//   w.WriteHeaderSectors(nullptr, 0);
//   w.BeginSection(coo, time, series);      // header record
//   w.WriteSnapshot(bytes, size);           // snapshot record
//   w.WriteRecordBytes(slot, n); w.EndRecord();   // one record (slot) after another
//   ... BeginSection(...) for the next section ...
//   w.Finish();                             // or stop after EndRecord(): an unfinished sector
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mfd/mfd_device.h"
#include "mfd/mfd_format.h"

namespace tv {

class MfdWriter {
 public:
  // Writes into a writable device; the stream of sections starts at sector 6.
  explicit MfdWriter(CMfdDevice& device);
  // Goes on after the written data of a device: resumeUnit is the first unwritten unit
  // (CMfdFile::WriteUnit()). The units already written in that sector are kept and count for
  // its CRC; the next thing to write is a new section (BeginSection closes that sector first).
  MfdWriter(CMfdDevice& device, uint32_t resumeUnit);
  // Pending bits of a partly filled unit are written (as EndRecord); the sector is left
  // unfinished, as when the printer stops: call Finish() to close it.
  ~MfdWriter();
  MfdWriter(const MfdWriter&) = delete;
  MfdWriter& operator=(const MfdWriter&) = delete;

  // A complete sector (all 32 units and the CRC) of the given kind whose bit stream holds data
  // (at most 249 bytes, the rest zero). Independent of the stream position.
  bool WriteSector(uint32_t s, uint8_t kind, const uint8_t* data, size_t size);
  // Sectors 0, 1 and 2: the identification text (at most 20 bytes, zero-padded to 20), then
  // extra bytes (at most 229).
  bool WriteIdentification(std::string_view text, const uint8_t* extra = nullptr, size_t extraSize = 0);
  // Sectors 3, 4 and 5 (kind 1) holding data (at most 249 bytes; an empty header sector still
  // yields zero bytes to a reader).
  bool WriteHeaderSectors(const uint8_t* data, size_t size);

  // Starts a section in a new sector (closing the sector in use, if any units of it were
  // written) and writes its header record.
  bool BeginSection(uint32_t cooStart, uint32_t timeStart, uint8_t seriesByte);
  // Appends bytes (8 bits each, most significant first) to the record in progress; the stream
  // goes on in continuation sectors (kind 4) as sectors fill.
  bool WriteRecordBytes(const uint8_t* data, size_t size);
  // Appends the low count bits of value (count <= 64), most significant first.
  bool WriteBits(uint64_t value, unsigned count);
  // Ends the record: the rest of its last unit is left zero and the unit is written, so the next
  // record starts at a unit boundary (what the reader's EndOfRecord skips).
  bool EndRecord();
  // The snapshot record: its 16-bit length, the compressed bytes, EndRecord.
  bool WriteSnapshot(const uint8_t* compressed, uint16_t size);
  // Writes the remaining units of the sector in use as zero data and closes it with its CRC. A
  // reader sees the zero bits as the end of the section (an empty package).
  bool CloseSector();
  // EndRecord and CloseSector: every sector written is complete.
  bool Finish();

  // Damaging storage on purpose (tests): flips one data bit of sector s, so that its CRC no
  // longer matches; or erases it.
  bool DamageSector(uint32_t s);
  bool EraseSector(uint32_t s);

  // Where the stream stands: the sector in use and its unit being filled.
  uint32_t sector() const { return sector_; }
  uint32_t unit() const { return unit_; }
  // False once a write was refused (device full or read-only, storage not erased); every later
  // write then fails too.
  bool ok() const { return !failed_; }

 private:
  bool StartSector(uint32_t s, uint8_t kind);
  bool NextUnit();
  bool FlushUnit();
  bool Fail() {
    failed_ = true;
    return false;
  }

  CMfdDevice& device_;
  std::array<uint8_t, mfd::kSectorSize> buffer_{};  // the sector in use, as it will be stored
  uint32_t sector_ = mfd::kFirstSectionSector;
  uint32_t unit_ = 0;
  unsigned bit_ = 0;             // data bits filled in unit_
  bool unitFlushed_ = false;     // unit_ has been written to the device
  bool sectorTouched_ = false;   // some unit of sector_ has been written
  bool inSection_ = false;
  bool failed_ = false;
};

}  // namespace tv
