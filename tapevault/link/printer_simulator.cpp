/*
 * Plays the printer's side of the download protocol over a pseudo-terminal so a host can be tested
 * without hardware. A background thread waits for a request frame and answers it with a NAK, or
 * with an ACK and status bytes. It then sends the payload as numbered blocks and waits for each
 * acknowledgement. The payload is cut from a memory image: the fiscal memory first, the MFD after
 * it, with date and COO selections resolved against the MFD's sections. Faults parsed from text
 * corrupt, drop, repeat or silence chosen blocks, and spent_ counts each fault's uses. Pump feeds
 * input_ from the master side for every wait, and stop_ with the wake pipe interrupts any poll.
 */
#include "link/printer_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/civil_time.h"
#include "link/block_packer.h"
#include "link/link_settings.h"
#include "mfd/mfd_device.h"
#include "mfd/mfd_file.h"
#include "mfd/mfd_format.h"

namespace tv {
namespace {

constexpr size_t kSectorSize = mfd::kSectorSize;
// Copied at the head of every range selection so the host keeps these sectors; fewer are copied
// when the MFD part of the image holds fewer whole sectors.
constexpr size_t kLeadingSectors = mfd::kFirstSectionSector;  // identification 0-2, header 3-5
// Appended as 0xFF bytes after each range selection in PayloadFor, behind the selected sections.
constexpr size_t kTrailingErased = 4;  // erased sectors after a selection

struct KindName {
  const char* name;
  FaultKind kind;
};
// The names ParseFault accepts, matched exactly once the suffixes are cut; FaultKindsText lists
// them separately, so both must change together.
constexpr KindName kKinds[] = {
    {"bad-crc", FaultKind::kBadCrc},          {"bad-seq", FaultKind::kBadSequence},
    {"lost", FaultKind::kLost},               {"repeat", FaultKind::kRepeat},
    {"noise", FaultKind::kNoise},             {"noise-after", FaultKind::kNoiseAfter},
    {"silence", FaultKind::kSilence},         {"truncate-last", FaultKind::kTruncateLast},
    {"wrong-size", FaultKind::kWrongSize},    {"long-length", FaultKind::kLongLength},
    {"mute", FaultKind::kMute},               {"nak", FaultKind::kNakAnswer},
    {"not-executed", FaultKind::kNotExecuted}, {"skip-seq", FaultKind::kSkipSequence},
    {"babble", FaultKind::kBabble},
};

// Accepts 1 to 10 decimal digits with no sign, so the value stays far inside int64_t: "0042" gives
// 42, while "", "-3" and "4a" fail and leave out untouched.
bool ParseNumber(const std::string& s, int64_t* out) {
  if (s.empty() || s.size() > 10) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// Nanoseconds on the same monotonic clock as TickMs, fine enough for the per-byte pacing in
// WriteLine.
int64_t NowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntilNs(int64_t ns) {
  // An absolute deadline lets a sleep cut short by a signal be resumed without lengthening the
  // total wait; clock_nanosleep returns its error number directly rather than through errno.
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// --- Sections of the served MFD, for the range selections --------------------------------------

struct Section {
  uint32_t firstSector;
  uint32_t endSector;  // one past its last sector
  uint32_t coo;
  // The section header's start time, compared with values from MfdTimeFromCivil in
  // SelectedSections.
  uint32_t time;
  uint8_t series;
};

// The sections of the served MFD, read with the .mfd reader: a section runs from its start
// sector over its continuation (and damaged) sectors; the written data ends at the first erased
// sector.
std::vector<Section> SectionsOf(const CMfdDevice& device) {
  // Each sector from the first section sector on either opens a section, when it is a start sector
  // whose header reads back, or widens the last section to include it. Sectors met before any
  // section opens belong to none. Example: start, continuation, continuation, start, erased at
  // sectors k to k+4 give sections [k, k+3) and [k+3, k+4).
  std::vector<Section> sections;
  CMfdCursor cursor(&device);
  for (uint32_t s = mfd::kFirstSectionSector; s < device.sectorCount(); ++s) {
    const int status = cursor.StatusOf(s);
    if (status == mfd::kSectorErased) break;
    // A start sector that fails to load or whose header does not read back is counted like a
    // continuation of the section before it.
    if (status == mfd::kSectorSectionStart && cursor.LoadSector(s)) {
      const SectionHeaderRead h = cursor.ReadSectionHeader();
      if (h.status == mfd::kStreamOk || h.status == mfd::kStreamNewSection) {
        sections.push_back({s, s + 1, h.header.cooStart, h.header.timeStart, h.header.seriesByte});
        continue;
      }
    }
    if (!sections.empty()) sections.back().endSector = s + 1;
  }
  return sections;
}

struct Selection {
  bool byCoo = false;
  uint32_t from = 0, to = 0;  // COOs, or MFD times
  uint8_t series = 0;
};

// Two forms are accepted. The first is "D" and six two-digit fields, day, month and year of each
// end: "D010124310124" spans 2024-01-01 00:00:00 to 2024-01-31 23:59:59. The second is "C", six
// digits from, six digits to and a three-digit series of at most 255: "C000100000200001" gives
// COOs 100 to 200 in series 1. Any other length or first letter gives nothing.
std::optional<Selection> ParseSelection(const std::string& p) {
  auto digits = [&](size_t pos, size_t len, int64_t* v) { return ParseNumber(p.substr(pos, len), v); };
  Selection sel;
  int64_t v[6];
  if (p.size() == 13 && p[0] == 'D') {
    for (int i = 0; i < 6; ++i) {
      if (!digits(1 + 2 * i, 2, &v[i])) return std::nullopt;
    }
    // The printer's two-digit years are those of this century.
    const CivilTime from{2000 + static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[0]), 0, 0, 0};
    // The end of the range is the last second of its day, so sections started that day are
    // included.
    const CivilTime to{2000 + static_cast<int>(v[5]), static_cast<int>(v[4]), static_cast<int>(v[3]), 23, 59, 59};
    sel.from = MfdTimeFromCivil(from);
    sel.to = MfdTimeFromCivil(to);
    return sel;
  }
  if (p.size() == 16 && p[0] == 'C') {
    if (!digits(1, 6, &v[0]) || !digits(7, 6, &v[1]) || !digits(13, 3, &v[2]) || v[2] > 255) {
      return std::nullopt;
    }
    sel.byCoo = true;
    sel.from = static_cast<uint32_t>(v[0]);
    sel.to = static_cast<uint32_t>(v[1]);
    sel.series = static_cast<uint8_t>(v[2]);
    return sel;
  }
  return std::nullopt;
}

// The sections a range selection takes: from the one the range starts in to the last one that
// starts inside it.
std::pair<size_t, size_t> SelectedSections(const std::vector<Section>& sections, const Selection& sel) {
  // The start is the last section keyed at or before from; when none is, the first matching
  // section. The end is the last section keyed at or before to. Example, COOs 10, 20 and 30 in one
  // series with from 25 and to 30: the first section sets first to 0, the second moves it to 1,
  // and last ends at 2, so sections 1 to 2 go, the first of them holding COO 25. When no section
  // matches, both stay SIZE_MAX.
  size_t first = SIZE_MAX, last = SIZE_MAX;
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    if (sel.byCoo && s.series != sel.series) continue;
    const uint32_t key = sel.byCoo ? s.coo : s.time;
    if (first == SIZE_MAX || key <= sel.from) first = i;
    if (key <= sel.to) last = i;
  }
  return {first, last};
}

}  // namespace

// --- Faults -------------------------------------------------------------------------------------

const char* FaultKindsText() {
  // Must list the same names as kKinds.
  return "bad-crc, bad-seq, lost, repeat, noise, noise-after, silence, truncate-last, wrong-size, "
         "long-length, mute, nak, not-executed, skip-seq, babble";
}

// The text is "[a:|b:]kind[@block][xtimes][=value]". The suffixes are cut from the right in the
// order value, times, block, so they must be written in that order. Example: "a:noise@2x3=10"
// gives letter a, kind noise, block 2, times 3 and value 10. Limits are UINT32_MAX for the value,
// 1,000,000 for times and 10,000,000 for the block. A tail after "=" or "@" that is not a number
// rejects the whole text.
std::optional<Fault> ParseFault(const std::string& text) {
  Fault fault;
  std::string s = text;
  // The prefix counts only when something follows it, so "a:" alone falls through to the kind
  // match and fails.
  if (s.size() > 2 && (s[0] == 'a' || s[0] == 'b') && s[1] == ':') {
    fault.letter = s[0];
    s = s.substr(2);
  }
  // Suffixes are cut from the right; a mark counts only when numbers follow it ("not-executed"
  // holds an x of its own).
  auto cut = [&](char mark, int64_t limit, int64_t* out) -> int {
    const size_t at = s.rfind(mark);
    if (at == std::string::npos) return 0;
    std::string tail = s.substr(at + 1);
    int64_t v = 0;
    // "@-1" is the only negative accepted; AnswerAndServe looks up kNoise at block -1 for noise
    // sent before the answer.
    if (mark == '@' && tail == "-1") {
      v = -1;
    } else if (!ParseNumber(tail, &v)) {
      // An x followed by no number is left in place as part of the name, which is how
      // "not-executed" survives; for "=" and "@" the whole text is rejected.
      return mark == 'x' ? 0 : -1;
    }
    if (v > limit) return -1;
    *out = v;
    s.resize(at);
    return 1;
  };
  int64_t n = 0;
  int got = cut('=', UINT32_MAX, &n);
  if (got < 0) return std::nullopt;
  if (got > 0) fault.value = static_cast<uint32_t>(n);
  got = cut('x', 1000000, &n);
  if (got < 0) return std::nullopt;
  if (got > 0) fault.times = static_cast<int>(n);
  got = cut('@', 10000000, &n);
  if (got < 0) return std::nullopt;
  if (got > 0) fault.block = static_cast<int>(n);
  for (const KindName& k : kKinds) {
    if (s == k.name) {
      fault.kind = k.kind;
      return fault;
    }
  }
  return std::nullopt;
}

// --- The simulator ------------------------------------------------------------------------------

PrinterSimulator::PrinterSimulator(std::vector<uint8_t> image, SimulatorOptions options)
    : image_(std::move(image)), options_(std::move(options)), spent_(options_.faults.size(), 0) {}

std::unique_ptr<PrinterSimulator> PrinterSimulator::Create(std::vector<uint8_t> image,
                                                           SimulatorOptions options, std::string* error) {
  // Builds the simulator, then opens its terminal; on any failure error holds the failing step and
  // the system's text, and nothing is returned.
  std::unique_ptr<PrinterSimulator> sim(new PrinterSimulator(std::move(image), std::move(options)));
  if (!sim->OpenTerminal(error)) return nullptr;
  return sim;
}

// The master side is non-blocking and in packet mode, so each read starts with a status byte; Pump
// uses that byte to see the host's purges. devicePath_ is the terminal side the host opens. error
// must be non-null, since each failing step writes it.
bool PrinterSimulator::OpenTerminal(std::string* error) {
  auto fail = [&](const char* step) {
    *error = std::string(step) + ": " + std::error_code(errno, std::generic_category()).message();
    return false;
  };
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return fail("posix_openpt");
  // The terminal side cannot be opened until the master is granted and unlocked.
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return fail("unlockpt");
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) return fail("ptsname");
  devicePath_ = name;
  const int flags = ::fcntl(master_, F_GETFL);
  if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");
  int on = 1;
  if (::ioctl(master_, TIOCPKT, &on) != 0) return fail("TIOCPKT");
  // The terminal side starts raw, so that nothing is ever echoed or cooked before the host sets
  // it up (and what the host restores at close is raw too).
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return fail("open terminal side");
  termios t{};
  if (::tcgetattr(slave_, &t) != 0) return fail("tcgetattr");
  ::cfmakeraw(&t);
  if (::tcsetattr(slave_, TCSANOW, &t) != 0) return fail("tcsetattr");
  // Unless holdSlave keeps it open, the terminal side is closed again, and master reads fail with
  // EIO until the host opens it; Pump waits those out.
  if (!options_.holdSlave) {
    ::close(slave_);
    slave_ = -1;
  }
  // RequestStop writes to this pipe so a poll in Pump or WriteLine returns at once.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe");
  return true;
}

PrinterSimulator::~PrinterSimulator() {
  // The serving thread is joined before the descriptors close, so it never touches a closed
  // descriptor.
  Stop();
  for (int fd : {master_, slave_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

// Must not run again while a thread from an earlier Start is unjoined: assigning over a joinable
// std::thread calls std::terminate.
void PrinterSimulator::Start() {
  stop_ = false;
  thread_ = std::thread([this] { Serve(); });
}

void PrinterSimulator::RequestStop() {
  // stop_ is set before the wake byte is written, so a poll woken by the byte already sees it;
  // Pump checks stop_ after every poll for that reason.
  stop_ = true;
  const char c = 1;
  [[maybe_unused]] const ssize_t w = ::write(wake_[1], &c, 1);
}

// Can be called more than once: the thread is joined only while joinable.
void PrinterSimulator::Stop() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

SimulatorStats PrinterSimulator::stats() const {
  // Returns a copy taken under the mutex, since the serving thread updates the counters through
  // Count.
  std::lock_guard lock(statsMutex_);
  return stats_;
}

// One request and its whole exchange per turn; ends once WaitRequest reports a stop.
void PrinterSimulator::Serve() {
  while (!stop_) {
    RequestFrame request;
    if (!WaitRequest(&request)) break;
    AnswerAndServe(request);
  }
}

// Returns false only when stopping; a time-out, a poll error or an empty read still return true,
// so callers loop on their own deadlines. Each call drains everything readable into input_ before
// returning.
bool PrinterSimulator::Pump(int timeoutMs) {
  if (stop_) return false;
  pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  const int ready = ::poll(p, 2, timeoutMs);
  if (stop_) return false;
  if (ready <= 0) return true;
  uint8_t buffer[8192];
  for (;;) {
    const ssize_t r = ::read(master_, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EIO) {
      // Nobody has the terminal side open: no peer yet. Wait a tick instead of spinning.
      ::poll(nullptr, 0, 1);
      return true;
    }
    if (r <= 0) return true;
    // In packet mode a leading TIOCPKT_DATA byte marks the rest of the read as line data; any
    // other leading byte is a control report with no data.
    if (buffer[0] == TIOCPKT_DATA) {
      input_.insert(input_.end(), buffer + 1, buffer + r);
    } else if ((buffer[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) != 0) {
      // The host purged its port: what we had sent and it had not read is gone. What we read
      // before stays: it left the host before the purge (a request among it).
      ++purges_;
      Count([](SimulatorStats& s) { ++s.purgesSeen; });
    }
  }
}

bool PrinterSimulator::WriteLine(const uint8_t* bytes, size_t n, int baud) {
  // Counted before writing, so lineBytes also includes bytes of a write that ends early.
  Count([n](SimulatorStats& s) { s.lineBytes += n; });
  const int64_t start = NowNs();
  const double nsPerByte = options_.throttle ? 11e9 / baud : 0;
  size_t done = 0;
  while (done < n) {
    if (stop_) return false;
    size_t due = n;
    if (options_.throttle) {
      // The bytes the elapsed time allows, plus one so the first byte goes at once. When none is
      // newly due, the sleep lasts until the moment byte done becomes due.
      due = std::min(n, static_cast<size_t>((NowNs() - start) / nsPerByte) + 1);
      if (due <= done) {
        SleepUntilNs(start + static_cast<int64_t>(done * nsPerByte));
        continue;
      }
    }
    const ssize_t w = ::write(master_, bytes + done, due - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return false;  // no peer: the exchange is over
    // On EAGAIN the pseudo-terminal's buffer is full: wait up to 10 ms for room or for the wake
    // byte, then retry.
    pollfd p[2] = {{master_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    ::poll(p, 2, 10);
  }
  return true;
}

// Finds without consuming the first fault in list order with this kind and letter that is not used
// up; times 0 means no limit. Kinds that apply to a whole exchange ignore the block, and their
// callers pass 0.
Fault* PrinterSimulator::FaultAt(FaultKind kind, char letter, int block) {
  for (size_t i = 0; i < options_.faults.size(); ++i) {
    Fault& f = options_.faults[i];
    if (f.kind != kind || f.letter != letter) continue;
    const bool anyBlock = kind == FaultKind::kTruncateLast || kind == FaultKind::kWrongSize ||
                          kind == FaultKind::kMute || kind == FaultKind::kNakAnswer ||
                          kind == FaultKind::kNotExecuted;
    if (!anyBlock && f.block != block) continue;
    if (f.times != 0 && spent_[i] >= f.times) continue;
    return &f;
  }
  return nullptr;
}

// Null gives false, so Spend(FaultAt(...)) tests and consumes a fault in one step. The index is
// the fault's position in options_.faults, which matches spent_.
bool PrinterSimulator::Spend(Fault* fault) {
  if (fault == nullptr) return false;
  ++spent_[static_cast<size_t>(fault - options_.faults.data())];
  return true;
}

std::vector<uint8_t> PrinterSimulator::Noise(size_t n) {
  // Line noise without the bytes that could pass for the start of a frame or an answer.
  std::vector<uint8_t> noise;
  while (noise.size() < n) {
    // A linear congruential step whose bits 16 to 23 become the byte; the sequence continues
    // across calls from noiseSeed_.
    noiseSeed_ = noiseSeed_ * 1103515245u + 12345u;
    const auto b = static_cast<uint8_t>(noiseSeed_ >> 16);
    if (b != kStx && b != kAck && b != kNak) noise.push_back(b);
  }
  return noise;
}

// Returns true with a complete request removed from input_, or false only when stopping. A damaged
// frame is dropped and answered with a single NAK; an incomplete one waits for more bytes in 50 ms
// polls. A request that WaitAck left in input_ is found here.
bool PrinterSimulator::WaitRequest(RequestFrame* request) {
  for (;;) {
    // Anything before a frame's STX is noise.
    const auto stx = std::find(input_.begin(), input_.end(), kStx);
    input_.erase(input_.begin(), stx);
    if (!input_.empty()) {
      size_t used = 0;
      const FrameScan scan = ScanRequestFrame(input_.data(), input_.size(), request, &used);
      if (scan == FrameScan::kComplete) {
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(used));
        Count([&](SimulatorStats& s) { s.requests.push_back(*request); });
        return true;
      }
      if (scan == FrameScan::kDamaged) {
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(used));
        const uint8_t nak = kNak;
        WriteLine(&nak, 1, kCommandBaud);
        continue;
      }
    }
    if (!Pump(50)) return false;
  }
}

std::optional<std::vector<uint8_t>> PrinterSimulator::PayloadFor(const RequestFrame& request) const {
  // An image shorter than 0x80000 bytes gives a shorter fiscal memory and an empty MFD part.
  const size_t fmSize = std::min<size_t>(image_.size(), kFiscalMemorySize);
  if (request.letter == kLetterFiscalMemory) {
    // The fiscal memory takes no parameters; an unknown letter or unparseable parameters also give
    // nothing, which AnswerAndServe answers with a NAK.
    if (!request.parameters.empty()) return std::nullopt;
    return std::vector<uint8_t>(image_.begin(), image_.begin() + static_cast<std::ptrdiff_t>(fmSize));
  }
  if (request.letter != kLetterMfd) return std::nullopt;
  const uint8_t* mfd = image_.data() + fmSize;
  const size_t mfdSize = image_.size() - fmSize;
  if (request.parameters == "F") return std::vector<uint8_t>(mfd, mfd + mfdSize);
  const auto selection = ParseSelection(request.parameters);
  if (!selection) return std::nullopt;
  // Only whole sectors are counted, so a partial sector at the image's end is never part of the
  // leading sectors.
  const size_t sectors = mfdSize / kSectorSize;
  std::vector<uint8_t> out(mfd, mfd + std::min(sectors, kLeadingSectors) * kSectorSize);
  const auto device = CMfdDevice::OverMemory(image_.data(), mfd, mfdSize);
  const std::vector<Section> sections = SectionsOf(*device);
  const auto [first, last] = SelectedSections(sections, *selection);
  // When to lies before the selected start or nothing matches, the result is just the leading
  // sectors and the erased tail. Otherwise sections first to last go as one contiguous sector run:
  // first sector 6 and end sector 9 add sectors 6 to 8.
  if (first != SIZE_MAX && last != SIZE_MAX && first <= last) {
    out.insert(out.end(), mfd + sections[first].firstSector * kSectorSize,
               mfd + sections[last].endSector * kSectorSize);
  }
  out.resize(out.size() + kTrailingErased * kSectorSize, 0xFF);
  return out;
}

void PrinterSimulator::AnswerAndServe(const RequestFrame& request) {
  const char letter = request.letter;
  // A muted request gets no reply at all and is not counted among the answers.
  if (Spend(FaultAt(FaultKind::kMute, letter, 0))) return;
  if (Fault* f = FaultAt(FaultKind::kNoise, letter, -1); Spend(f)) {
    const std::vector<uint8_t> noise = Noise(f->value.value_or(7));
    WriteLine(noise.data(), noise.size(), kCommandBaud);
  }
  const auto payload = PayloadFor(request);
  Count([](SimulatorStats& s) { ++s.answers; });
  // Every request that is not muted is counted here, NAKed ones included.
  if (!payload || Spend(FaultAt(FaultKind::kNakAnswer, letter, 0))) {
    const uint8_t nak = kNak;
    WriteLine(&nak, 1, kCommandBaud);
    return;
  }
  // The blocks are ready before the answer goes out, as a printer's are: the host starts timing
  // the line as soon as it has the answer.
  const std::vector<std::vector<uint8_t>> blocks = BuildBlocks(letter, *payload);
  uint8_t answer[kAnswerSize] = {kAck, options_.status[0], options_.status[1], options_.status[2],
                                 options_.status[3]};
  // Bit 0 of ST2 marks the command as not executed; the simulator then sends the answer and no
  // blocks.
  if (Spend(FaultAt(FaultKind::kNotExecuted, letter, 0))) answer[2] |= 0x01;
  // Taken before the answer is written, so a purge the host makes once it has the answer is seen
  // as new.
  const int purgesBefore = purges_;
  if (!WriteLine(answer, sizeof answer, kCommandBaud) || (answer[2] & 0x01) != 0) return;
  if (!WaitHostReopen(purgesBefore)) return;
  SendExchange(letter, blocks);
}

// Waits until a purge newer than purgesBefore arrives or openGraceMs passes, whichever comes
// first. input_ is cleared either way, so bytes from the request phase are never read as
// acknowledgements. Returns false only when stopping.
bool PrinterSimulator::WaitHostReopen(int purgesBefore) {
  const int64_t deadline = TickMs() + options_.openGraceMs;
  while (purges_ == purgesBefore && TickMs() < deadline) {
    if (!Pump(static_cast<int>(std::max<int64_t>(1, deadline - TickMs())))) return false;
  }
  input_.clear();
  return true;
}

std::vector<std::vector<uint8_t>> PrinterSimulator::BuildBlocks(char letter,
                                                                const std::vector<uint8_t>& payload) {
  std::vector<std::vector<uint8_t>> blocks;
  // Block 0 is always a full 4,096 bytes, zero after the size field, so it is never taken for the
  // last block.
  std::vector<uint8_t> sizeBlock(kBlockMaxData, 0);
  uint32_t announced = static_cast<uint32_t>(payload.size());
  if (Fault* f = FaultAt(FaultKind::kWrongSize, letter, 0); Spend(f)) {
    announced = f->value.value_or(announced + 1);
  }
  // Little-endian, as the host reads it with ReadLe32: a 1,000-byte payload announces E8 03 00 00.
  for (size_t i = 0; i < kSizeFieldBytes; ++i) sizeBlock[i] = static_cast<uint8_t>(announced >> (8 * i));
  blocks.push_back(std::move(sizeBlock));
  for (auto& b : PackBlocks(payload.data(), payload.size())) blocks.push_back(std::move(b));
  return blocks;
}

// Block i carries sequence i modulo 256. Each block is sent until it is ACKed, retried after a NAK
// or a time-out, up to maxSends sends. When a send fails or the host sends a new request, the
// exchange is counted as abandoned. A stop returns at once without counting.
void PrinterSimulator::SendExchange(char letter, const std::vector<std::vector<uint8_t>>& blocks) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto sequence = static_cast<uint8_t>(i);
    const bool last = i + 1 == blocks.size();
    bool repeatDone = false;
    for (int sends = 0;; ++sends) {
      if (sends == options_.maxSends) {
        Count([](SimulatorStats& s) { ++s.exchangesAbandoned; });
        return;
      }
      if (!SendBlock(letter, static_cast<int>(i), sequence, blocks[i], last)) {
        Count([](SimulatorStats& s) { ++s.exchangesAbandoned; });
        return;
      }
      const int purgesAtSend = purges_;
      AckWait got = WaitAck(sequence, options_.ackTimeoutMs);
      // The last block unanswered and the host's port purged meanwhile: the host may have taken
      // the block, its ACK lost to that purge, and be opening the port for its next request.
      // Wait for that request a while longer before sending the block again, so that an old
      // block never lands in the host's next exchange.
      if (got == AckWait::kTimeout && last && purges_ != purgesAtSend) {
        got = WaitAck(sequence, options_.ackTimeoutMs);
      }
      if (got == AckWait::kStopped) return;
      if (got == AckWait::kRequest) {  // the host has moved on to its next request
        Count([](SimulatorStats& s) { ++s.exchangesAbandoned; });
        return;
      }
      if (got != AckWait::kAck) continue;
      // As if the ACK had been lost: the block goes once more, and its ACK is awaited again.
      if (!last && !repeatDone && Spend(FaultAt(FaultKind::kRepeat, letter, static_cast<int>(i)))) {
        repeatDone = true;
        continue;
      }
      break;
    }
  }
  Count([](SimulatorStats& s) { ++s.exchangesDone; });
}

// Returns false to end the exchange: for silence, which sends nothing more, or when a write fails.
// Faults apply in order: lost counts the block as sent but writes nothing, so its ACK wait times
// out. Noise comes before the frame, followed by CRC, sequence and length damage, truncation and
// babble, with noise-after last.
bool PrinterSimulator::SendBlock(char letter, int index, uint8_t sequence,
                                 const std::vector<uint8_t>& data, bool last) {
  if (Spend(FaultAt(FaultKind::kSilence, letter, index))) return false;
  Count([](SimulatorStats& s) { ++s.blocksSent; });
  if (Spend(FaultAt(FaultKind::kLost, letter, index))) return true;
  if (Fault* f = FaultAt(FaultKind::kNoise, letter, index); Spend(f)) {
    const std::vector<uint8_t> noise = Noise(f->value.value_or(7));
    if (!WriteLine(noise.data(), noise.size(), kDataBaud)) return false;
  }
  std::vector<uint8_t> frame = BuildBlockFrame(sequence, data.data(), data.size());
  // Flipping bits of the last CRC byte leaves the block well-formed but failing its CRC.
  if (Spend(FaultAt(FaultKind::kBadCrc, letter, index))) frame[frame.size() - 1] ^= 0x5A;
  // Flips bit 4 of the sequence, so block 3 arrives as 19, while the CRC still covers the original
  // byte and fails.
  if (Spend(FaultAt(FaultKind::kBadSequence, letter, index))) frame[1] ^= 0x10;
  if (Spend(FaultAt(FaultKind::kSkipSequence, letter, index))) {
    // A rebuilt frame has a matching CRC, so only the sequence is wrong: block 3 arrives as 5.
    frame = BuildBlockFrame(static_cast<uint8_t>(sequence + 2), data.data(), data.size());
  }
  if (Spend(FaultAt(FaultKind::kLongLength, letter, index))) {
    // The length field becomes 0x1001, one byte more than a block may carry, while the frame's
    // real length stays the same.
    frame[2] = 0x01;
    frame[3] = 0x10;  // 4,097
  }
  if (last) {
    if (Fault* f = FaultAt(FaultKind::kTruncateLast, letter, index); Spend(f)) {
      // Removes value bytes (3 by default) from the end but always keeps at least the STX.
      frame.resize(frame.size() - std::min<size_t>(frame.size() - 1, f->value.value_or(3)));
    }
  }
  const bool babble = Spend(FaultAt(FaultKind::kBabble, letter, index));
  if (babble) frame[frame.size() - 1] ^= 0x5A;
  if (!WriteLine(frame.data(), frame.size(), kDataBaud)) return false;
  // A line that never falls quiet: noise until the simulator stops (the exchange is over).
  while (babble) {
    const std::vector<uint8_t> noise = Noise(64);
    if (!WriteLine(noise.data(), noise.size(), kDataBaud)) return false;
  }
  if (Fault* f = FaultAt(FaultKind::kNoiseAfter, letter, index); Spend(f)) {
    const std::vector<uint8_t> noise = Noise(f->value.value_or(7));
    if (!WriteLine(noise.data(), noise.size(), kDataBaud)) return false;
  }
  return true;
}

// Reads 5-byte acknowledgement frames. An ACK counts only with the next sequence modulo 256 (block
// 255 is acked with 0); a NAK counts only with this sequence. Any other acknowledgement is dropped
// as stale. A complete request is left in input_ and reported. Stray bytes are dropped one at a
// time from an STX on.
PrinterSimulator::AckWait PrinterSimulator::WaitAck(uint8_t sequence, int timeoutMs) {
  const int64_t deadline = TickMs() + timeoutMs;
  for (;;) {
    while (!input_.empty()) {
      const auto stx = std::find(input_.begin(), input_.end(), kStx);
      input_.erase(input_.begin(), stx);
      // Fewer than five bytes after an STX cannot be judged yet; wait for more.
      if (input_.size() < kAckFrameSize) break;
      if (const auto ack = ParseAckFrame(input_.data())) {
        input_.erase(input_.begin(), input_.begin() + kAckFrameSize);
        if (ack->code == kAck && ack->sequence == static_cast<uint8_t>(sequence + 1)) {
          Count([](SimulatorStats& s) { ++s.acks; });
          return AckWait::kAck;
        }
        if (ack->code == kNak && ack->sequence == sequence) {
          Count([&](SimulatorStats& s) {
            ++s.naks;
            s.nakSequences.push_back(ack->sequence);
          });
          return AckWait::kNak;
        }
        continue;  // a stale acknowledgement of an earlier send
      }
      RequestFrame request;
      size_t used = 0;
      const FrameScan scan = ScanRequestFrame(input_.data(), input_.size(), &request, &used);
      if (scan == FrameScan::kComplete) return AckWait::kRequest;  // left in input_ for WaitRequest
      // A request holds its separator right after the STX and two length bytes, so a partial frame
      // of that shape is kept whole until it completes.
      if (scan == FrameScan::kIncomplete && input_.size() >= 4 && input_[3] == kFieldSeparator) break;
      input_.erase(input_.begin());
    }
    const int64_t left = deadline - TickMs();
    if (left <= 0) {
      Count([](SimulatorStats& s) { ++s.ackTimeouts; });
      return AckWait::kTimeout;
    }
    if (!Pump(static_cast<int>(left))) return AckWait::kStopped;
  }
}

}  // namespace tv
