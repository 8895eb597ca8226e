// The MFD as a device: the units after the fiscal-memory image of a .mfd file, mapped into memory.
// Storage behaves like the printer's flash: erased bytes read 0xFF, a unit is written once (only
// onto erased storage), and only an erase makes it writable again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/reporter.h"
#include "mfd/mfd_format.h"

namespace tv {

class CMfdDevice {
 public:
  ~CMfdDevice();
  CMfdDevice(const CMfdDevice&) = delete;
  CMfdDevice& operator=(const CMfdDevice&) = delete;

  // Maps an existing .mfd file, for reading only (a replay: the mapping is PROT_READ and every
  // write or erase is refused) or for reading and writing (the data is kept, so that a writer
  // can go on after the last written unit). On failure reports the reason to `reporter` and
  // returns null: the file cannot be opened or is no regular file ("Erro ao abrir arquivo"),
  // has size zero, is shorter than the fiscal-memory image, or cannot be mapped. The path is
  // handed to the system unchanged.
  static std::unique_ptr<CMfdDevice> Open(const std::string& path, bool readOnly,
                                          Reporter& reporter = MessageBoxReporter());

  // Creates (or truncates) a .mfd file with room for unitCount units, the MFD erased and the
  // fiscal-memory area filled from mfImage (kMfAreaSize bytes; erased when null), and maps it
  // for writing. Reports why to `reporter` and returns null on failure.
  static std::unique_ptr<CMfdDevice> Create(const std::string& path, uint32_t unitCount,
                                            const uint8_t* mfImage = nullptr,
                                            Reporter& reporter = MessageBoxReporter());

  // A read-only device over bytes in memory, which must outlive it: the fiscal-memory image and,
  // apart from it, the MFD area of mfdSize bytes. Never fails (a short area has fewer units).
  static std::unique_ptr<CMfdDevice> OverMemory(const uint8_t* mfImage, const uint8_t* mfd,
                                                size_t mfdSize);
  // A writable device in memory of its own, erased.
  static std::unique_ptr<CMfdDevice> InMemory(uint32_t unitCount);

  bool readOnly() const { return readOnly_; }
  uint32_t unitCount() const { return unitCount_; }
  uint32_t sectorCount() const { return unitCount_ / mfd::kUnitsPerSector; }

  // The fiscal-memory image, kMfAreaSize bytes.
  const uint8_t* mfImage() const { return mf_; }
  // Bytes of one unit; unit < unitCount().
  const uint8_t* Unit(uint32_t unit) const { return mfd_ + size_t{unit} * mfd::kUnitSize; }
  const uint8_t* Sector(uint32_t sector) const { return Unit(sector * mfd::kUnitsPerSector); }
  bool IsErased(uint32_t unit) const { return (Unit(unit)[0] & mfd::kErasedFlag) != 0; }

  // Copies n units from unit first; false (nothing copied) when they do not all exist.
  bool ReadUnits(uint32_t first, uint32_t n, uint8_t* out) const;

  // Writes one unit: accepted only on a writable device, for an existing unit whose 8 bytes are
  // all erased. Byte 0 is stored with its top bit cleared (the unit is then "written").
  bool WriteUnit(uint32_t unit, const uint8_t* bytes);
  // Writes n units in order and stops at the first refused one; returns how many were written.
  uint32_t WriteUnits(uint32_t first, uint32_t n, const uint8_t* bytes);
  // Erases units first .. first+n-1 (fills them with 0xFF); false on a read-only device or a
  // range that does not exist.
  bool Erase(uint32_t first, uint32_t n);

  // Replaces the fiscal-memory area (kMfAreaSize bytes) of a writable device: the printer's
  // fiscal memory takes the records its commands append beside the MFD. False when read-only.
  bool WriteMfImage(const uint8_t* image);

  // Overwrites one byte of the MFD area without the flash rule. Only for damaging storage on
  // purpose (tests, fault injection); false on a read-only device or outside the area.
  bool PatchByte(size_t offset, uint8_t value);

 private:
  CMfdDevice() = default;

  uint8_t* writable() { return const_cast<uint8_t*>(mfd_); }

  const uint8_t* mf_ = nullptr;
  const uint8_t* mfd_ = nullptr;
  uint32_t unitCount_ = 0;
  bool readOnly_ = true;
  // File mapping (when mapped).
  void* map_ = nullptr;
  size_t mapSize_ = 0;
  // Memory of its own (InMemory).
  std::vector<uint8_t> own_;
};

}  // namespace tv
