#include "mfd/mfd_file.h"

#include <algorithm>
#include <cstring>

#include "common/crc16.h"
#include "common/message.h"
#include "mfd/mfd_messages.h"

namespace tv {

using namespace mfd;

const char* mfd::SectorStatusName(int status) {
  switch (status) {
    case kSectorIdentification: return "identification";
    case kSectorHeader: return "header";
    case kSectorForeign: return "foreign";
    case kSectorSectionStart: return "section start";
    case kSectorContinuation: return "continuation";
    case kSectorErased: return "erased";
    case kSectorDamaged: return "damaged (CRC error)";
    default: return "unknown";
  }
}

const char* mfd::FileStatusName(int status) {
  switch (status) {
    case kFileUnusable: return "unusable";
    case kFileNoIdentification: return "no readable identification sector";
    case kFileNoHeader: return "no readable header sector";
    case kFileUsable: return "usable";
    case kFileFilling: return "usable, less than 1/33 of the MFD free";
    // The printer's thresholds are counts of units, whatever the size of the MFD: the texts say
    // how the printer counts the file, so that a small file with most units free reads right.
    case kFileNearlyFull:
      return "usable, 4,096 to 8,191 units free: the printer warns that the MFD is nearly full";
    case kFileFull:
      return "usable, fewer than 4,096 units free: the printer counts the MFD as full";
    default: return "unknown";
  }
}

namespace {

bool SectorCrcMatches(const uint8_t* sector) {
  const uint16_t stored = static_cast<uint16_t>(sector[kCrcOffset] | (sector[kCrcOffset + 1] << 8));
  return Crc16(sector, kCrcOffset) == stored;
}

uint64_t LoadBigEndian(const uint8_t* p) {
  uint64_t w = 0;
  for (size_t i = 0; i < kUnitSize; ++i) w = (w << 8) | p[i];
  return w;
}

}  // namespace

int SectorStatusOf(const CMfdDevice& device, uint32_t s) {
  if (s >= device.sectorCount()) return kSectorDamaged;
  const uint8_t* sector = device.Sector(s);
  if ((sector[0] & kErasedFlag) != 0) return kSectorErased;
  const int kind = KindStatus(sector[0] & kKindMask);
  if (SectorCrcMatches(sector)) return kind;
  // The sector the printer was writing when the data ends has no CRC yet.
  const bool lastWritten = s + 1 >= device.sectorCount() || (device.Sector(s + 1)[0] & kErasedFlag) != 0;
  return lastWritten ? kind : kSectorDamaged;
}

// ---------------------------------------------------------------------------------------------
// CMfdCursor

void CMfdCursor::Reset(const CMfdDevice* device) { *this = CMfdCursor(device); }

bool CMfdCursor::LoadSector(uint32_t s) {
  if (device_ == nullptr || s >= device_->sectorCount()) return false;
  std::memcpy(bytes_.data(), device_->Sector(s), kSectorSize);
  sector_ = s;
  firstUnit_ = s * kUnitsPerSector;
  written_ = 0;
  while (written_ < kUnitsPerSector && (bytes_[written_ * kUnitSize] & kErasedFlag) == 0) ++written_;
  loaded_ = true;
  status_ = -1;
  PlaceAtUnit(0);
  return true;
}

void CMfdCursor::PlaceAtUnit(uint32_t u) {
  unit_ = u;
  bit_ = 0;
  partlyRead_ = false;
}

int CMfdCursor::SectorStatus() {
  if (!loaded_) return kSectorDamaged;
  if (status_ < 0) status_ = SectorStatusOf(*device_, sector_);
  return status_;
}

int CMfdCursor::StatusOf(uint32_t s) const {
  return device_ == nullptr ? kSectorDamaged : SectorStatusOf(*device_, s);
}

int CMfdCursor::AdvanceUnit() {
  if (unit_ < kLastUnit) {
    PlaceAtUnit(unit_ + 1);
    return kStreamOk;
  }
  const uint32_t next = sector_ + 1;
  switch (StatusOf(next)) {
    case kSectorErased:
      return kStreamEnd;
    case kSectorDamaged:
      // Also the end of the MFD: no following sector.
      return next >= device_->sectorCount() ? kStreamEnd : kStreamDamaged;
    case kSectorSectionStart:
      // The cursor stays in the sector before, so that NextSection() finds the new section.
      return kStreamNewSection;
    default:
      LoadSector(next);
      return kStreamOk;
  }
}

StreamRead CMfdCursor::ReadBytes(uint8_t* buffer, size_t n) {
  if (n > 0) std::memset(buffer, 0, n);
  if (!loaded_) return {kStreamEnd, 0};
  for (size_t i = 0; i < n; ++i) {
    unsigned need = 8;
    unsigned value = 0;
    while (need > 0) {
      if (unit_ >= kUnitsPerSector || bit_ == DataBits(unit_)) {
        const int status = AdvanceUnit();
        if (status != kStreamOk) return {status, i};
      }
      if (unit_ >= written_) return {kStreamEnd, i};
      const unsigned take = std::min(need, DataBits(unit_) - bit_);
      const unsigned position = UnitBitPosition(unit_, bit_);
      const uint64_t word = LoadBigEndian(bytes_.data() + unit_ * kUnitSize);
      const unsigned bits = static_cast<unsigned>((word >> (64 - position - take)) & ((1u << take) - 1));
      value = (value << take) | bits;
      bit_ += take;
      need -= take;
      partlyRead_ = true;
    }
    buffer[i] = static_cast<uint8_t>(value);
  }
  return {kStreamOk, n};
}

int CMfdCursor::EndOfRecord() {
  if (!loaded_) return kStreamEnd;
  if (partlyRead_) {
    if (unit_ < kLastUnit) {
      PlaceAtUnit(unit_ + 1);
    } else if (!LoadSector(sector_ + 1)) {
      return kStreamEnd;
    }
  }
  switch (SectorStatus()) {
    case kSectorSectionStart:
      return unit_ == 0 ? kStreamNewSection : kStreamOk;
    case kSectorErased:
      return kStreamEnd;
    case kSectorDamaged:
      return kStreamDamaged;
    default:
      return kStreamOk;
  }
}

int CMfdCursor::NextSection() {
  skippedDamaged_ = false;
  if (device_ == nullptr) return kStreamEnd;
  int erasedRun = 0;
  for (uint32_t s = loaded_ ? sector_ + 1 : 0; s < device_->sectorCount(); ++s) {
    switch (StatusOf(s)) {
      case kSectorErased:
        if (++erasedRun > kMaxErasedRun) return kStreamEnd;
        break;
      case kSectorDamaged:
        skippedDamaged_ = true;
        break;
      case kSectorSectionStart:
        LoadSector(s);
        return kStreamNewSection;
      default:
        erasedRun = 0;
        break;
    }
  }
  return kStreamEnd;
}

int CMfdCursor::PreviousSection() {
  skippedDamaged_ = false;
  if (!loaded_) return kStreamEnd;
  return SearchBackFrom(sector_);
}

int CMfdCursor::SearchBackFrom(uint32_t start) {
  int erasedRun = 0;
  for (uint32_t s = start; s-- > 0;) {
    switch (StatusOf(s)) {
      case kSectorErased:
        if (++erasedRun > kMaxErasedRun) return kStreamEnd;
        break;
      case kSectorDamaged:
        skippedDamaged_ = true;
        break;
      case kSectorSectionStart:
        LoadSector(s);
        return kStreamNewSection;
      case kSectorContinuation:
        erasedRun = 0;
        break;
      default:  // identification, header or foreign: no section before this
        return kStreamEnd;
    }
  }
  return kStreamEnd;
}

int CMfdCursor::SeekSection(uint32_t s) {
  skippedDamaged_ = false;
  if (device_ == nullptr) return kStreamEnd;
  if (StatusOf(s) == kSectorSectionStart) {
    LoadSector(s);
    return kStreamNewSection;
  }
  return SearchBackFrom(std::min(s, device_->sectorCount()));
}

SectionHeaderRead CMfdCursor::ReadSectionHeader() {
  SectionHeaderRead result;
  const int sectorStatus = SectorStatus();
  if (sectorStatus != kSectorSectionStart) {
    result.status = sectorStatus == kSectorErased ? kStreamEnd : kStreamDamaged;
    return result;
  }
  uint8_t coo[kHeaderCooBytes];
  StreamRead r = ReadBytes(coo, sizeof coo);
  if (r.status == kStreamEnd) {
    result.status = kStreamEnd;
    return result;
  }
  if (r.status != kStreamOk || r.count < sizeof coo) {
    result.status = kStreamDamaged;
    return result;
  }
  uint8_t time[kHeaderTimeBytes];
  if (ReadBytes(time, sizeof time).count < sizeof time) {
    result.status = kStreamDamaged;
    return result;
  }
  uint8_t series = 0;
  if (ReadBytes(&series, 1).count < 1) {
    result.status = kStreamDamaged;
    return result;
  }
  result.header.cooStart = static_cast<uint32_t>(coo[0] | coo[1] << 8 | coo[2] << 16) | uint32_t{coo[3]} << 24;
  result.header.timeStart =
      static_cast<uint32_t>(time[0] | time[1] << 8 | time[2] << 16) | uint32_t{time[3]} << 24;
  result.header.seriesByte = series;
  result.status = EndOfRecord();
  return result;
}

// ---------------------------------------------------------------------------------------------
// CMfdFile

int CMfdFile::Open(const std::string& path, bool readOnly) {
  Close();
  auto device = CMfdDevice::Open(path, readOnly, *reporter_);
  if (!device) return status_ = kFileUnusable;
  return AttachNamed(std::move(device), &path);
}

int CMfdFile::Attach(std::unique_ptr<CMfdDevice> device) {
  Close();
  if (!device) return status_ = kFileUnusable;
  return AttachNamed(std::move(device), nullptr);
}

int CMfdFile::AttachNamed(std::unique_ptr<CMfdDevice> device, const std::string* path) {
  device_ = std::move(device);
  read_.Reset(device_.get());
  status_ = ComputeStatus(path);
  return status_;
}

void CMfdFile::Close() {
  read_.Reset(nullptr);
  device_.reset();
  writeUnit_ = 0;
  startTime_ = 0;
  status_ = kFileUnusable;
}

bool CMfdFile::SectorYieldsBytes(uint32_t s, uint8_t* buffer, size_t n) {
  CMfdCursor cursor(device_.get());
  if (!cursor.LoadSector(s)) return false;
  const StreamRead r = cursor.ReadBytes(buffer, n);
  return r.status == kStreamOk && r.count == n;
}

int CMfdFile::ComputeStatus(const std::string* path) {
  if (device_->unitCount() == 0) {
    std::string message = text::kNoMfdData;
    if (path != nullptr) message += "\n" + PathForMessage(*path);
    reporter_->Report(message, text::kTitleMfdError, kMbOk | kMbIconError);
    return kFileUnusable;
  }
  // The read cursor goes to the first sound sector, the write cursor after the written data.
  for (uint32_t s = 0; s < device_->sectorCount(); ++s) {
    if (SectorStatusOf(*device_, s) != kSectorDamaged) {
      read_.LoadSector(s);
      break;
    }
  }
  if (!read_.loaded()) read_.LoadSector(0);
  PlaceWriteCursor();

  uint8_t byte = 0;
  bool identification = false;
  for (uint32_t s : kIdentificationSectors) {
    if (SectorStatusOf(*device_, s) == kSectorIdentification && SectorYieldsBytes(s, &byte, 1)) {
      identification = true;
      break;
    }
  }
  if (!identification) return kFileNoIdentification;
  bool header = false;
  for (uint32_t s : kHeaderSectors) {
    if (SectorStatusOf(*device_, s) == kSectorHeader && SectorYieldsBytes(s, &byte, 1)) {
      header = true;
      break;
    }
  }
  if (!header) return kFileNoHeader;

  const uint32_t free = FreeUnits();
  if (free < kFreeUnitsFull) return kFileFull;
  if (free <= kFreeUnitsNearlyFull) return kFileNearlyFull;
  if (free < device_->unitCount() / kFreeUnitsDivisor) return kFileFilling;
  return kFileUsable;
}

uint32_t CMfdFile::FreeUnits() const {
  if (!device_) return 0;
  const uint32_t end = device_->sectorCount() * kUnitsPerSector;
  return writeUnit_ < end ? end - writeUnit_ : 0;
}

// The write cursor goes on the first erased unit after the last written one. The written data
// grows from sector 6 on, so a binary search finds it: a unit qualifies when it is erased and
// the four sectors after the sector of the unit before it are erased too (sectors past the end
// of the MFD count as erased, so a nearly full file still finds its end).
void CMfdFile::PlaceWriteCursor() {
  if (!device_) return;
  const CMfdDevice& d = *device_;
  const uint32_t end = d.sectorCount() * kUnitsPerSector;
  if (end <= kFirstSectionUnit) {
    writeUnit_ = end;
    return;
  }
  auto qualifies = [&](uint32_t u) {
    if (u >= end) return true;
    if (!d.IsErased(u)) return false;
    const uint32_t sector = (u - 1) / kUnitsPerSector;
    for (uint32_t k = 1; k <= 4; ++k) {
      const uint32_t s = sector + k;
      if (s < d.sectorCount() && SectorStatusOf(d, s) != kSectorErased) return false;
    }
    return true;
  };
  // Keep a cursor that already stands right after the written data.
  const uint32_t w = writeUnit_;
  if (w > kFirstSectionUnit && w < end && !d.IsErased(w - 1) && d.IsErased(w)) return;
  uint32_t lo = kFirstSectionUnit;
  uint32_t hi = end;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (qualifies(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  writeUnit_ = lo;
}

std::optional<std::array<char, kIdentificationTextSize>> CMfdFile::IdentificationText() {
  if (!device_) return std::nullopt;
  uint8_t bytes[kIdentificationTextSize];
  for (uint32_t s : kIdentificationSectors) {
    if (SectorStatusOf(*device_, s) != kSectorIdentification) continue;
    if (!SectorYieldsBytes(s, bytes, sizeof bytes)) continue;
    std::array<char, kIdentificationTextSize> text{};
    std::memcpy(text.data(), bytes, sizeof bytes);
    return text;
  }
  return std::nullopt;
}

std::string CMfdFile::IdentificationString() {
  const auto text = IdentificationText();
  if (!text) return {};
  return std::string(text->data(), strnlen(text->data(), text->size()));
}

bool CMfdFile::SeekAndReadHeader(uint32_t sector, SectionHeader* header) {
  if (read_.SeekSection(sector) != kStreamNewSection) return false;
  const SectionHeaderRead r = read_.ReadSectionHeader();
  if (r.status != kStreamOk) return false;
  *header = r.header;
  startTime_ = r.header.timeStart;
  return true;
}

bool CMfdFile::FindSectionByCoo(uint32_t cooFrom, uint8_t cooSeries) {
  if (!device_) return false;
  SectionHeader h;
  if (cooFrom == 0 && cooSeries == 0) return SeekAndReadHeader(kFirstSectionSector, &h);
  uint32_t lo = kFirstSectionSector;
  uint32_t hi = WriteSector();
  uint32_t mid = (hi + kFirstSectionSector) / 2;
  uint32_t prev = 0;
  for (;;) {
    if (!SeekAndReadHeader(mid, &h)) return false;
    if ((h.cooStart >= cooFrom && h.seriesByte == cooSeries) || cooSeries < h.seriesByte) {
      hi = mid;
    } else {
      lo = mid;
    }
    if (mid == prev) break;
    prev = mid;
    mid = (lo + hi) / 2;
  }
  if (lo != hi) {
    if (!SeekAndReadHeader(lo, &h)) return false;
    if (cooFrom < h.cooStart || h.seriesByte != cooSeries) return SeekAndReadHeader(hi, &h);
  }
  return true;
}

bool CMfdFile::FindSectionByTime(uint32_t from) {
  if (!device_) return false;
  SectionHeader h;
  uint32_t lo = kFirstSectionSector;
  uint32_t hi = WriteSector();
  uint32_t mid = (hi + kFirstSectionSector) / 2;
  uint32_t prev = 0;
  for (;;) {
    if (!SeekAndReadHeader(mid, &h)) return false;
    if (from < h.timeStart) {
      hi = mid;
    } else {
      lo = mid;
    }
    if (mid == prev) break;
    prev = mid;
    mid = (lo + hi) / 2;
  }
  if (lo != hi) {
    if (!SeekAndReadHeader(hi, &h)) return false;
    if (from < h.timeStart) return SeekAndReadHeader(lo, &h);
  }
  return true;
}

}  // namespace tv
