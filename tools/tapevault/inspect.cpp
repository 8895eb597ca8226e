// tapevault inspect FILE.mfd: what a .mfd file holds, sector by sector. The first thing to run on
// an unknown file.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/civil_time.h"
#include "mfd/mfd_file.h"
#include "tools/tapevault/commands.h"

namespace {

using namespace tv;
using namespace tv::mfd;

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: tapevault inspect FILE.mfd\n\n"
               "Shows the file status, the identification text, the size of the MFD and its free\n"
               "units, and one line per section (first sector, COO and time at its start, COO\n"
               "series). Damaged and erased sectors are marked. Exits with 1 when the file holds\n"
               "no usable MFD (status 0, 1 or 2).\n");
}

// The identification text in quotes, bytes outside printable ASCII as \xNN.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    if (ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\') {
      out += static_cast<char>(ch);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", ch);
      out += buf;
    }
  }
  return out + "\"";
}

void PrintRange(uint32_t first, uint32_t last, const char* what) {
  if (first == last) {
    std::printf("%7u          %s\n", first, what);
  } else {
    std::printf("%7u-%-8u %s\n", first, last, what);
  }
}

void PrintSectors(CMfdFile& file) {
  const uint32_t count = file.device()->sectorCount();
  CMfdCursor& cursor = file.reader();
  std::printf("\n%7s          %s\n", "sector", "content");
  uint32_t s = 0;
  // Continuation sectors after a damaged sector still belong to the section before it.
  bool inSection = false;
  while (s < count) {
    const int status = cursor.StatusOf(s);
    uint32_t end = s + 1;  // one past the sectors this line covers
    if (status == kSectorSectionStart) {
      while (end < count && cursor.StatusOf(end) == kSectorContinuation) ++end;
      cursor.LoadSector(s);
      const SectionHeaderRead h = cursor.ReadSectionHeader();
      char line[160];
      if (h.status == kStreamOk || h.status == kStreamNewSection) {
        std::snprintf(line, sizeof line, "section  COO %06u  %s  series %u  (%u sector%s)",
                      h.header.cooStart, FormatDateTimeText(h.header.timeStart).c_str(),
                      unsigned{h.header.seriesByte}, end - s, end - s == 1 ? "" : "s");
      } else {
        std::snprintf(line, sizeof line, "section  header unreadable (status %d)  (%u sector%s)",
                      h.status, end - s, end - s == 1 ? "" : "s");
      }
      std::printf("%7u          %s\n", s, line);
      inSection = true;
    } else if (status == kSectorErased || status == kSectorContinuation) {
      while (end < count && cursor.StatusOf(end) == status) ++end;
      const bool tail = status == kSectorErased && end == count;
      std::string what = status == kSectorErased ? "erased"
                         : inSection            ? "continuation of the section before the damaged sector"
                                                : "continuation without a section start";
      if (tail) what += " (free)";
      PrintRange(s, end - 1, what.c_str());
      inSection = status == kSectorContinuation && inSection;
    } else if (status == kSectorDamaged) {
      PrintRange(s, s, "DAMAGED (CRC error)");
    } else {
      PrintRange(s, s, SectorStatusName(status));
      inSection = false;
    }
    s = end;
  }
}

int Run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    Usage(stderr);
    return 2;
  }
  const std::string path = argv[1];
  CMfdFile file;
  const int status = file.Open(path, true);
  std::printf("file            %s\n", path.c_str());
  std::printf("status          %d (%s)\n", status, FileStatusName(status));
  if (status == kFileUnusable) return 1;
  const auto identification = file.IdentificationText();
  if (identification) {
    std::printf("identification  %s\n",
                Quoted(std::string(identification->data(),
                                   strnlen(identification->data(), identification->size())))
                    .c_str());
  } else {
    std::printf("identification  none readable\n");
  }
  const CMfdDevice& d = *file.device();
  std::printf("units           %u in %u sectors\n", d.unitCount(), d.sectorCount());
  std::printf("free units      %u (written data ends at unit %u, sector %u)\n", file.FreeUnits(),
              file.WriteUnit(), file.WriteSector());
  PrintSectors(file);
  return status >= kFileUsable ? 0 : 1;
}

const tvcli::Registrar kInspect("inspect", "show what a .mfd file holds, section by section", Run, 50);

}  // namespace
