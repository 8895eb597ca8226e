// libFuzzer target: the sector walk and section-header reading of the .mfd reader. The input is
// the MFD area; it follows a fixed fiscal-memory image (a file shorter than that image is refused
// before any sector is looked at), so that small inputs reach the sector code. The input is used
// in place: a read past its end is a read past the mapping.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/message.h"
#include "mfd/mfd_file.h"

namespace {

using namespace tv;
using namespace tv::mfd;

int32_t Silent(const char*, const char*, uint32_t style, void*) { return DefaultAnswer(style); }

const std::vector<uint8_t>& FiscalMemoryImage() {
  static const std::vector<uint8_t> image(kMfAreaSize, kErasedByte);
  return image;
}

uint32_t Word(const uint8_t* data, size_t size, size_t at) {
  uint32_t w = 0;
  for (size_t i = 0; i < 4; ++i) w = (w << 8) | (at + i < size ? data[at + i] : 0);
  return w;
}

void ReadSection(CMfdCursor& c, bool follow) {
  const SectionHeaderRead h = c.ReadSectionHeader();
  if (h.status != kStreamOk || !follow) return;
  uint8_t length[kSnapshotLengthBytes];
  if (c.ReadBytes(length, sizeof length).status != kStreamOk) return;
  std::vector<uint8_t> snapshot(length[0] | length[1] << 8);
  c.ReadBytes(snapshot.data(), snapshot.size());
  c.EndOfRecord();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetMessageHandler(&Silent, nullptr);
  CMfdFile file;
  const int status = file.Attach(CMfdDevice::OverMemory(FiscalMemoryImage().data(), data, size));
  if (status == kFileUnusable) return 0;
  file.IdentificationText();
  file.FreeUnits();
  CMfdCursor& c = file.reader();
  const uint32_t sectors = file.device()->sectorCount();
  for (uint32_t s = 0; s < sectors; ++s) c.StatusOf(s);

  // Forwards, section by section, reading each header and snapshot.
  if (c.LoadSector(0)) {
    while (c.NextSection() == kStreamNewSection) ReadSection(c, true);
  }
  // Backwards from the end of the MFD.
  if (sectors > 0 && c.LoadSector(sectors - 1)) {
    while (c.PreviousSection() == kStreamNewSection) {
      const uint32_t at = c.sector();
      ReadSection(c, false);
      if (!c.LoadSector(at)) break;
    }
  }
  // The searches that place a replay, with parameters taken from the input.
  file.FindSectionByCoo(Word(data, size, 8), static_cast<uint8_t>(Word(data, size, 12)));
  file.FindSectionByCoo(0, 0);
  file.FindSectionByTime(Word(data, size, 16));
  if (file.FindSectionByTime(0)) ReadSection(c, true);
  return 0;
}
