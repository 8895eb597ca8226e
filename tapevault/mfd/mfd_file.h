// Reading a .mfd file: the cursor over the MFD's sectors and bit stream (CMfdCursor) and the open
// file with its two cursors (CMfdFile).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mfd/byte_source.h"
#include "mfd/mfd_device.h"
#include "mfd/mfd_format.h"

namespace tv {

// The status of sector s of a device (0..6, see mfd::SectorStatus); 6 when s does not exist.
// A sector whose CRC does not match still counts as sound when no written sector follows it: it
// is the last one the printer wrote, whose CRC it had not yet written.
int SectorStatusOf(const CMfdDevice& device, uint32_t s);

struct SectionHeader {
  uint32_t cooStart = 0;
  uint32_t timeStart = 0;
  uint8_t seriesByte = 0;
};

struct SectionHeaderRead {
  int status = 0;  // 0 read; 2 the data ends; 3 damaged or not a section start; else EndOfRecord's
  SectionHeader header;
};

// A position in the MFD: the loaded sector and a place in its bit stream. The cursor reads the
// device it was given, which must outlive it.
class CMfdCursor : public MfdByteSource {
 public:
  explicit CMfdCursor(const CMfdDevice* device = nullptr) : device_(device) {}

  void Reset(const CMfdDevice* device);

  // Loads sector s and places the cursor at its unit 0, bit 0; false if s does not exist.
  bool LoadSector(uint32_t s);
  // Status of the loaded sector (0..6).
  int SectorStatus();
  // Status of sector s, the cursor unmoved.
  int StatusOf(uint32_t s) const;

  // Reads n bytes (8 n bits) from the bit stream into buffer (zeroed first), crossing unit and
  // sector boundaries. Status kStreamOk when all were read; kStreamEnd at an erased unit, an
  // erased following sector or the end of the MFD; kStreamDamaged when the following sector has
  // a CRC error; kStreamNewSection when the following sector starts a section (the cursor stays
  // in the sector before it). count = whole bytes delivered.
  StreamRead ReadBytes(uint8_t* buffer, size_t n) override;

  // After the last field of a record: skips the rest of the unit the record ended in (a unit
  // read to its last bit still counts: the move is made here, not by the read), then tests the
  // loaded sector: a section start at unit 0 → kStreamNewSection, erased → kStreamEnd,
  // damaged → kStreamDamaged, else kStreamOk. kStreamEnd also when no sector follows.
  int EndOfRecord();

  // Moves to the start of the next (previous) section: kStreamNewSection, or kStreamEnd when the
  // MFD ends, more than five erased sectors follow one another or (backwards) an identification,
  // header or foreign sector is met. Damaged sectors are passed over and noted (skippedDamaged).
  int NextSection();
  int PreviousSection();
  // kStreamNewSection with the cursor at sector s when s starts a section, else the previous
  // section from s.
  int SeekSection(uint32_t s);

  // Reads the header at the cursor, which must stand at the start of a section-start sector;
  // leaves the cursor at the next record (the snapshot).
  SectionHeaderRead ReadSectionHeader();

  uint32_t sector() const { return sector_; }
  uint32_t unit() const { return unit_; }
  unsigned bit() const { return bit_; }
  uint32_t writtenUnits() const { return written_; }
  // The unit index (in the device) of the cursor's unit.
  uint32_t unitIndex() const { return sector_ * mfd::kUnitsPerSector + unit_; }
  bool skippedDamaged() const { return skippedDamaged_; }
  bool loaded() const { return loaded_; }
  // Places the cursor at unit u of the loaded sector, bit 0 (u <= 32; 32 is "sector used up").
  void PlaceAtUnit(uint32_t u);

 private:
  // Moves past a used-up unit: the next unit, or the next sector's unit 0.
  int AdvanceUnit();
  int SearchBackFrom(uint32_t start);

  const CMfdDevice* device_ = nullptr;
  std::array<uint8_t, mfd::kSectorSize> bytes_{};
  uint32_t sector_ = 0;
  uint32_t firstUnit_ = 0;
  uint32_t written_ = 0;  // units written in the loaded sector, counted from unit 0
  uint32_t unit_ = 0;
  unsigned bit_ = 0;
  bool loaded_ = false;
  bool partlyRead_ = false;
  bool skippedDamaged_ = false;
  int status_ = -1;  // cached status of the loaded sector (-1 = not computed)
};

// An open .mfd file: the device, the read cursor (where the replay reads) and the write cursor
// (after the last written unit).
class CMfdFile {
 public:
  CMfdFile() = default;
  CMfdFile(const CMfdFile&) = delete;
  CMfdFile& operator=(const CMfdFile&) = delete;

  // Maps the file (read-only for a replay) and answers the file status (mfd::FileStatus):
  // 0 the file cannot be used (a message said why), 1 no readable identification sector among
  // sectors 0..2, 2 no readable header sector among 3..5, 3..6 usable (6 = nearly no free
  // space). Places the read cursor on the first sound sector and the write cursor after the last
  // written unit.
  int Open(const std::string& path, bool readOnly);
  // Where Open and Attach report a file that cannot be used; the message boxes unless set.
  void SetReporter(Reporter& reporter) { reporter_ = &reporter; }
  // The same over a device opened by the caller (a memory image, a file being written).
  int Attach(std::unique_ptr<CMfdDevice> device);
  void Close();

  int status() const { return status_; }
  CMfdDevice* device() { return device_.get(); }
  const CMfdDevice* device() const { return device_.get(); }
  CMfdCursor& reader() { return read_; }

  // The write cursor: the first unit after the last written one (unit index in the device).
  uint32_t WriteUnit() const { return writeUnit_; }
  uint32_t WriteSector() const { return writeUnit_ / mfd::kUnitsPerSector; }
  // Units after the write cursor.
  uint32_t FreeUnits() const;
  // Places the write cursor after the last written unit (see the .cpp for the search).
  void PlaceWriteCursor();

  // The 20 bytes of identification text from the first sound identification sector that holds
  // them all; nothing when there is none.
  std::optional<std::array<char, mfd::kIdentificationTextSize>> IdentificationText();
  // The same up to its first zero byte ("" when there is none).
  std::string IdentificationString();

  // Find the section where a replay begins and leave the read cursor after its header, at its
  // snapshot; false when a seek or a header read fails. The kept section's timeStart becomes
  // startTime().
  bool FindSectionByCoo(uint32_t cooFrom, uint8_t cooSeries);
  bool FindSectionByTime(uint32_t from);
  uint32_t startTime() const { return startTime_; }

  // The section decoder of the replay and the snapshot reading plug in here: they read through
  // reader(), which stands after the header of the section to replay.

 private:
  int AttachNamed(std::unique_ptr<CMfdDevice> device, const std::string* path);
  int ComputeStatus(const std::string* path);
  bool SeekAndReadHeader(uint32_t sector, SectionHeader* header);
  bool SectorYieldsBytes(uint32_t s, uint8_t* buffer, size_t n);

  Reporter* reporter_ = &MessageBoxReporter();
  std::unique_ptr<CMfdDevice> device_;
  CMfdCursor read_;
  uint32_t writeUnit_ = 0;
  uint32_t startTime_ = 0;
  int status_ = mfd::kFileUnusable;
};

}  // namespace tv
