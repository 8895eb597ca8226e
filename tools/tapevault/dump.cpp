// tapevault dump FILE.mfd: every section header, snapshot and decoded command of a .mfd file as
// JSON Lines, in file order, for people and for comparison with independent tools.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/civil_time.h"
#include "common/codepage.h"
#include "emulator/ecf_state.h"
#include "mfd/mfd_file.h"
#include "mfd/section_decoder.h"
#include "tools/tapevault/commands.h"

namespace {

using namespace tv;

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: tapevault dump FILE.mfd [--from-coo N --to-coo N --series B]\n"
               "                               [--from-date DDMMAAAA --to-date DDMMAAAA]\n\n"
               "Writes what the file holds as JSON Lines on standard output, in file order:\n"
               "  {\"type\":\"section\",\"sector\":S,\"cooStart\":N,\"timeStart\":T,\"series\":B}\n"
               "  {\"type\":\"snapshot\",\"intact\":true|false,\"coo\":N,\"ccf\":N,\"gnf\":N,\"crz\":N,\"cro\":N,\n"
               "   \"grandTotal\":\"<digits, four implied decimals>\",\"serialNumber\":\"..\"}\n"
               "  {\"type\":\"command\",\"opcode\":O,\"length\":L,\"startTime\":T1,\"endTime\":T2,\"raw\":\"<hex>\"}\n"
               "  {\"type\":\"status\",\"code\":C,\"sector\":S}   every decoder status other than 0 and 12\n\n"
               "Sections are walked as the replay walks them: the first one is found as the replay\n"
               "finds it (by COO with --from-coo/--series, by date with --from-date, else the first\n"
               "section); a section whose snapshot is damaged or not intact, and one whose commands\n"
               "cannot be decoded, is left for the next section. With a COO range the walk stops at\n"
               "the first section whose header lies past --to-coo (or a higher series). With dates\n"
               "only commands from the first one started within the days (at or after 00:00:00 of\n"
               "--from-date, at or before 23:59:59 of --to-date) are shown, section by section, and\n"
               "the walk stops at the first command started after the range. Times are MFD times\n"
               "(seconds since 1970-01-01 of the printer's clock).\n");
}

// JSON string body: quotes, backslashes and control characters escaped; text is UTF-8.
std::string JsonText(const std::string& utf8) {
  std::string out;
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct Options {
  std::string path;
  std::optional<uint32_t> fromCoo, toCoo, series;
  std::optional<uint32_t> fromDate, toDate;
};

bool ParseNumber(const char* text, uint32_t max, uint32_t* out) {
  if (text == nullptr || *text == '\0') return false;
  uint64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (v > max) return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ParseDate(const char* text, bool endOfDay, uint32_t* out) {
  if (text == nullptr || std::strlen(text) != 8) return false;
  const auto date = ParseDateArgument(text);
  if (!date) return false;
  *out = endOfDay ? MfdDayEnd(*date) : MfdDayStart(*date);
  return true;
}

class Dumper {
 public:
  explicit Dumper(const Options& o) : o_(o) {}
  int Run();

 private:
  bool ReadHeaderHere(SectionHeader* h);
  bool MoveOn(SectionHeader* h);  // NextSection and its header
  void Status(int code) { std::printf("{\"type\":\"status\",\"code\":%d,\"sector\":%u}\n", code, file_.reader().sector()); }
  void Snapshot(const CEcfState& s);
  void Command(const MfdCommand& c);
  bool PastCoo(const SectionHeader& h) const {
    const uint32_t series = *o_.series;
    return h.seriesByte > series || (h.seriesByte == series && o_.toCoo && h.cooStart > *o_.toCoo);
  }

  const Options& o_;
  CMfdFile file_;
};

// A header that cannot be read ends the listing; its status record says why.
bool Dumper::ReadHeaderHere(SectionHeader* h) {
  const SectionHeaderRead r = file_.reader().ReadSectionHeader();
  if (r.status != mfd::kStreamOk) {
    Status(r.status);
    return false;
  }
  *h = r.header;
  return true;
}

bool Dumper::MoveOn(SectionHeader* h) {
  return file_.reader().NextSection() == mfd::kStreamNewSection && ReadHeaderHere(h);
}

void Dumper::Snapshot(const CEcfState& s) {
  std::string_view serial = s.Text(ecf::kSerialNumber);
  while (!serial.empty() && (serial.back() == ' ' || serial.back() == '\0')) serial.remove_suffix(1);
  std::printf(
      "{\"type\":\"snapshot\",\"intact\":%s,\"coo\":%u,\"ccf\":%u,\"gnf\":%u,\"crz\":%u,\"cro\":%u,"
      "\"grandTotal\":\"%s\",\"serialNumber\":\"%s\"}\n",
      s.IsIntact() ? "true" : "false", s.Get(ecf::kCoo), s.Get(ecf::kCcf), s.Get(ecf::kGnf), unsigned{s.Get(ecf::kCrz)},
      unsigned{s.Get(ecf::kCro)}, s.Get(ecf::kGrandTotal).ToDigits().c_str(), JsonText(Cp850ToUtf8(serial)).c_str());
}

void Dumper::Command(const MfdCommand& c) {
  static const char kHex[] = "0123456789abcdef";
  std::string raw;
  raw.reserve(2 * c.length);
  const size_t n = c.length < c.raw.size() ? c.length : c.raw.size();
  for (size_t i = 0; i < n; ++i) {
    raw += kHex[c.raw[i] >> 4];
    raw += kHex[c.raw[i] & 15];
  }
  std::printf("{\"type\":\"command\",\"opcode\":%u,\"length\":%u,\"startTime\":%u,\"endTime\":%u,\"raw\":\"%s\"}\n",
              unsigned{c.raw[1]}, unsigned{c.length}, c.startTime, c.endTime, raw.c_str());
}

int Dumper::Run() {
  const int status = file_.Open(o_.path, true);
  if (status < mfd::kFileUsable) {
    std::fprintf(stderr, "tapevault dump: %s: no usable MFD (file status %d, %s)\n", o_.path.c_str(), status,
                 mfd::FileStatusName(status));
    return 1;
  }
  const bool byCoo = o_.series.has_value();
  const bool byDate = o_.fromDate.has_value();
  bool found = false;
  if (byCoo) {
    found = file_.FindSectionByCoo(o_.fromCoo.value_or(0), static_cast<uint8_t>(*o_.series));
  } else if (byDate) {
    found = file_.FindSectionByTime(*o_.fromDate);
  } else {
    found = file_.FindSectionByCoo(0, 0);
  }
  if (!found) return 0;
  CMfdCursor& cursor = file_.reader();
  SectionHeader h;
  {
    // The search leaves the cursor after the header; read it again for its fields.
    const uint32_t first = cursor.sector();
    if (!cursor.LoadSector(first) || !ReadHeaderHere(&h)) return 0;
  }
  CEcfState state;
  MfdCommand c;
  for (;;) {
    if (byCoo && PastCoo(h)) return 0;
    std::printf("{\"type\":\"section\",\"sector\":%u,\"cooStart\":%u,\"timeStart\":%u,\"series\":%u}\n",
                cursor.sector(), h.cooStart, h.timeStart, unsigned{h.seriesByte});
    CSectionDecoder decoder(cursor, state);
    const int s = decoder.ReadSnapshot(state);
    if (s != kSectionCommand) {
      Status(s);
      if (s == kSectionDamaged && MoveOn(&h)) continue;
      return 0;
    }
    Snapshot(state);
    if (!state.IsIntact()) {
      if (MoveOn(&h)) continue;
      return 0;
    }
    bool inside = false;
    for (;;) {
      const int n = decoder.NextCommand(c);
      if (n == kSectionCommand || n == kSectionCommandThenNewSection) {
        bool show = true;
        if (byDate) {
          const bool inRange = c.startTime != 0 && c.startTime >= *o_.fromDate && c.startTime <= *o_.toDate;
          if (c.startTime > *o_.toDate) return 0;
          inside = inside || inRange;
          show = inside;
        }
        if (show) Command(c);
        if (n == kSectionCommand) continue;
        if (!ReadHeaderHere(&h)) return 0;
        break;
      }
      Status(n);
      if (n == kSectionEnd || n == kSectionSnapshotThenNewSection) return 0;
      if (!MoveOn(&h)) return 0;
      break;
    }
  }
}

int Run(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    uint32_t n = 0;
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      Usage(stdout);
      return 0;
    } else if (std::strcmp(a, "--from-coo") == 0 && ParseNumber(v, 0xFFFFFFFFu, &n)) {
      o.fromCoo = n;
      ++i;
    } else if (std::strcmp(a, "--to-coo") == 0 && ParseNumber(v, 0xFFFFFFFFu, &n)) {
      o.toCoo = n;
      ++i;
    } else if (std::strcmp(a, "--series") == 0 && ParseNumber(v, 255, &n)) {
      o.series = n;
      ++i;
    } else if (std::strcmp(a, "--from-date") == 0 && ParseDate(v, false, &n)) {
      o.fromDate = n;
      ++i;
    } else if (std::strcmp(a, "--to-date") == 0 && ParseDate(v, true, &n)) {
      o.toDate = n;
      ++i;
    } else if (a[0] != '-' && o.path.empty()) {
      o.path = a;
    } else {
      std::fprintf(stderr, "tapevault dump: bad argument '%s'\n\n", a);
      Usage(stderr);
      return 2;
    }
  }
  const bool coo = o.fromCoo || o.toCoo || o.series;
  const bool dates = o.fromDate || o.toDate;
  if (o.path.empty() || (coo && dates) || (coo && !o.series) || (dates && !(o.fromDate && o.toDate))) {
    if (coo && !o.series) std::fprintf(stderr, "tapevault dump: a COO range needs --series\n\n");
    if (dates && !(o.fromDate && o.toDate)) std::fprintf(stderr, "tapevault dump: give both --from-date and --to-date\n\n");
    Usage(stderr);
    return 2;
  }
  return Dumper(o).Run();
}

const tvcli::Registrar kDump("dump", "show the sections and decoded commands of a .mfd file as JSON Lines", Run, 55);

}  // namespace
