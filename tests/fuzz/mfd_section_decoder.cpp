// libFuzzer target: the section decoder over whole .mfd images. The image is built around the
// input: a fixed fiscal-memory image, fixed identification and header sectors (0..5), and the
// input's bytes after its first one as sectors 6 onwards. When bit 0 of the first byte is set,
// every written sector of the input gets a matching CRC, so that the fuzzer reaches the snapshot
// and the command grammar instead of stopping at the sector checks. The walk is the replay's:
// snapshot, commands, the next section after 12 or 6, NextSection() after a damaged status.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/crc16.h"
#include "common/message.h"
#include "emulator/ecf_state.h"
#include "mfd/mfd_file.h"
#include "mfd/mfd_writer.h"
#include "mfd/section_decoder.h"

namespace {

using namespace tv;
using namespace tv::mfd;

int32_t Silent(const char*, const char*, uint32_t style, void*) { return DefaultAnswer(style); }

const std::vector<uint8_t>& FiscalMemoryImage() {
  static const std::vector<uint8_t> image(kMfAreaSize, kErasedByte);
  return image;
}

// Sectors 0..5 as the printer writes them.
const std::vector<uint8_t>& FixedSectors() {
  static const std::vector<uint8_t> bytes = [] {
    auto device = CMfdDevice::InMemory(kFirstSectionUnit);
    {
      MfdWriter w(*device);
      w.WriteIdentification("PDF-417");
      w.WriteHeaderSectors(nullptr, 0);
    }
    return std::vector<uint8_t>(device->Unit(0), device->Unit(0) + kFirstSectionUnit * kUnitSize);
  }();
  return bytes;
}

void Walk(CMfdFile& file) {
  CMfdCursor& c = file.reader();
  if (!file.FindSectionByCoo(0, 0)) return;
  c.LoadSector(c.sector());
  SectionHeaderRead h = c.ReadSectionHeader();
  CEcfState state;
  MfdCommand record;
  auto moveOn = [&] {
    if (c.NextSection() != kStreamNewSection) return false;
    h = c.ReadSectionHeader();
    return h.status == 0;
  };
  while (h.status == 0) {
    CSectionDecoder decoder(c, state);
    const int s = decoder.ReadSnapshot(state);
    if (s != 0) {
      if (s == kSectionDamaged && moveOn()) continue;
      return;
    }
    state.IsIntact();
    int n = 0;
    while ((n = decoder.NextCommand(record)) == kSectionCommand) {
    }
    if (n == kSectionCommandThenNewSection) {
      h = c.ReadSectionHeader();
      continue;
    }
    if (n == kSectionEnd || !moveOn()) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetMessageHandler(&Silent, nullptr);
  if (size == 0) return 0;
  std::vector<uint8_t> mfd = FixedSectors();
  mfd.insert(mfd.end(), data + 1, data + size);
  if (data[0] & 1) {
    for (size_t at = kFirstSectionUnit * kUnitSize; at + kSectorSize <= mfd.size(); at += kSectorSize) {
      uint8_t* sector = mfd.data() + at;
      if (sector[0] & kErasedFlag) continue;
      const uint16_t crc = Crc16(sector, kCrcOffset);
      sector[kCrcOffset] = static_cast<uint8_t>(crc);
      sector[kCrcOffset + 1] = static_cast<uint8_t>(crc >> 8);
    }
  }
  // The buffer is used in place: a read past its end is a read past the mapping.
  CMfdFile file;
  if (file.Attach(CMfdDevice::OverMemory(FiscalMemoryImage().data(), mfd.data(), mfd.size())) == kFileUnusable) {
    return 0;
  }
  Walk(file);
  return 0;
}
