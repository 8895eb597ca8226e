// Layout of a .mfd file, shared by the reader (CMfdDevice, CMfdCursor, CMfdFile) and the writer
// (MfdWriter). Everything both sides must agree on lives here and only here.
//
// A .mfd file holds two printer memories one after the other: the fiscal memory (MF, a fixed
// 524,288-byte image) and the detail-tape memory (MFD), a flash-like storage of 8-byte units
// grouped in 256-byte sectors. Bit 7 of a unit's byte 0 is its erased flag (1 = never written).
//
// Sector (32 units):
//   byte 0        bit 7 erased flag of unit 0, bits 6..0 sector kind
//   bytes 1..253  data bits (see the bit stream below)
//   bytes 254,255 CRC-16 of bytes 0..253, little-endian
//
// The data of the MFD is one continuous stream of bits, most significant bit of each byte first,
// taken from the units of the sectors in order: unit 0 gives bytes 1..7 (56 bits); units 1..30
// give bits 6..0 of byte 0 and bytes 1..7 (63 bits); unit 31 gives bits 6..0 of byte 0 and bytes
// 1..5 (47 bits), its bytes 6 and 7 being the CRC. 1,993 data bits per sector.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::mfd {

// File layout.
inline constexpr size_t kMfAreaSize = 524288;  // the fiscal-memory image before the MFD
inline constexpr size_t kUnitSize = 8;
inline constexpr uint32_t kUnitsPerSector = 32;
inline constexpr size_t kSectorSize = kUnitSize * kUnitsPerSector;  // 256
inline constexpr uint32_t kLastUnit = kUnitsPerSector - 1;
inline constexpr size_t kCrcOffset = 254;  // CRC-16 of bytes 0..253, little-endian

inline constexpr uint8_t kErasedByte = 0xFF;  // erased storage reads 0xFF
inline constexpr uint8_t kErasedFlag = 0x80;  // bit 7 of a unit's byte 0
inline constexpr uint8_t kKindMask = 0x7F;

// Data bits per unit and per sector.
inline constexpr unsigned kDataBitsUnit0 = 56;
inline constexpr unsigned kDataBitsMiddle = 63;
inline constexpr unsigned kDataBitsLast = 47;
inline constexpr unsigned kDataBitsPerSector = kDataBitsUnit0 + 30 * kDataBitsMiddle + kDataBitsLast;
static_assert(kDataBitsPerSector == 1993);

constexpr unsigned DataBits(uint32_t unit) {
  return unit == 0 ? kDataBitsUnit0 : unit == kLastUnit ? kDataBitsLast : kDataBitsMiddle;
}
// Position, counted from the most significant bit of byte 0, of a unit's data bit: unit 0 skips
// its whole byte 0 (erased flag and kind), the other units only the erased flag.
constexpr unsigned UnitBitPosition(uint32_t unit, unsigned dataBit) {
  return dataBit + (unit == 0 ? 8u : 1u);
}

// Sector kinds (bits 6..0 of byte 0).
enum SectorKind : uint8_t {
  kKindIdentification = 0,  // sectors 0, 1 and 2 are three copies
  kKindHeader = 1,          // sectors 3, 4 and 5 are three copies
  kKindForeign = 2,         // not written by this system; the searches treat it like 0 and 1
  kKindSectionStart = 3,    // first sector of a section
  kKindContinuation = 4,    // continuation sector of a section
  kKindContinuationAlt = 127,  // read as kind 4
};

// Sector status: the kind (0..4) of a sound sector, or one of these.
enum SectorStatus : int {
  kSectorIdentification = 0,
  kSectorHeader = 1,
  kSectorForeign = 2,
  kSectorSectionStart = 3,
  kSectorContinuation = 4,
  kSectorErased = 5,
  kSectorDamaged = 6,  // CRC error, or a sector that does not exist
};
const char* SectorStatusName(int status);

// Fixed sectors.
inline constexpr uint32_t kIdentificationSectors[3] = {0, 1, 2};
inline constexpr uint32_t kHeaderSectors[3] = {3, 4, 5};
inline constexpr uint32_t kFirstSectionSector = 6;
inline constexpr uint32_t kFirstSectionUnit = kFirstSectionSector * kUnitsPerSector;  // 192
inline constexpr size_t kIdentificationTextSize = 20;

// Statuses of a read from the bit stream (ReadBytes, EndOfRecord, the section searches).
enum StreamStatus : int {
  kStreamOk = 0,
  kStreamEnd = 2,         // the written data ends (erased unit or sector, or no more sectors)
  kStreamDamaged = 3,     // the following sector has a CRC error
  kStreamNewSection = 4,  // the following sector starts a new section
};

// Section layout. A section starts at unit 0, bit 0 of a kind-3 sector and holds records; each
// record starts at the beginning of a unit (the rest of the unit where a record ends is skipped).
// First record, the header:
inline constexpr size_t kHeaderCooBytes = 4;     // cooStart, little-endian
inline constexpr size_t kHeaderTimeBytes = 4;    // timeStart (MFD time), little-endian
inline constexpr size_t kHeaderSeriesBytes = 1;  // seriesByte, low byte of the COO series
inline constexpr size_t kHeaderBytes = kHeaderCooBytes + kHeaderTimeBytes + kHeaderSeriesBytes;
// Second record, the snapshot: a 16-bit little-endian length, then that many compressed bytes.
inline constexpr size_t kSnapshotLengthBytes = 2;
// Navigation: a search for the next section gives up after more than this many erased sectors
// in a row.
inline constexpr int kMaxErasedRun = 5;

// File status answered when a .mfd file is opened.
enum FileStatus : int {
  kFileUnusable = 0,          // could not be mapped, or holds no MFD (the reader said why)
  kFileNoIdentification = 1,  // no readable identification sector among sectors 0..2
  kFileNoHeader = 2,          // no readable header sector among sectors 3..5
  kFileUsable = 3,
  kFileFilling = 4,     // free units below 1/33 of the MFD
  kFileNearlyFull = 5,  // 4,096 to 8,191 free units
  kFileFull = 6,        // fewer than 4,096 free units
};
inline constexpr uint32_t kFreeUnitsFull = 4096;
inline constexpr uint32_t kFreeUnitsNearlyFull = 8191;
inline constexpr uint32_t kFreeUnitsDivisor = 33;
const char* FileStatusName(int status);

// The status of a sound sector of a stored kind: 0..4 as they are, 127 as 4. Any other kind is
// nothing the printer writes, so such a sector counts as damaged.
constexpr int KindStatus(uint8_t kind) {
  if (kind <= kKindContinuation) return kind;
  return kind == kKindContinuationAlt ? kSectorContinuation : kSectorDamaged;
}

}  // namespace tv::mfd
