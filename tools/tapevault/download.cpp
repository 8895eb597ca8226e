// tapevault download: fetch a printer's memories over a serial port into a .mfd file, through the
// library's own download exports.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "common/message.h"
#include "link/link_settings.h"
#include "tapevault.h"
#include "tools/tapevault/commands.h"

namespace {

const char kUsage[] =
    "usage: tapevault download --port DEV OUT.mfd [--dates DDMMAAAA DDMMAAAA | --coo SERIES FROM TO]\n"
    "                          [--yes | --no] [--quiet]\n\n"
    "Downloads the fiscal memory and the detail-tape memory (MFD) of the printer on DEV into\n"
    "OUT.mfd: everything, the days of a date range, or a COO range of one series.\n"
    "DEV is a device path (/dev/ttyUSB0, or the path `tapevault serve` prints); COM1..COMn stand\n"
    "for /dev/ttyS0..\n"
    "When a port cannot be opened or closed the question \"Retry?\" is asked on a terminal;\n"
    "otherwise --yes retries and --no (the default) gives up. Ctrl-C cancels the download.\n"
    "The exit status is the library's result code (0 done, 5 port, 7 time-out, 8 refused, ...).\n";

int g_unattendedAnswer = tv::kIdCancel;

int32_t AnswerOnTerminal(const char* text, const char* title, uint32_t style, void*) {
  std::fprintf(stderr, "\n%s: %s\n", title, text);
  if ((style & 0x0F) != tv::kMbRetryCancel) return tv::kIdOk;
  if (!::isatty(STDIN_FILENO)) return g_unattendedAnswer;
  std::fprintf(stderr, "Retry? [y/N] ");
  char line[16] = {};
  if (std::fgets(line, sizeof line, stdin) == nullptr) return tv::kIdCancel;
  return (line[0] == 'y' || line[0] == 'Y') ? tv::kIdRetry : tv::kIdCancel;
}

// A one-line progress bar on a terminal.
class ProgressBar : public tv::DownloadObserver {
 public:
  void OnProgress(const tv::DownloadProgress& p) override {
    const char* what = p.letter == 'b' ? "fiscal memory" : "MFD          ";
    const uint64_t percent = p.total == 0 ? 0 : std::min<uint64_t>(p.bytesWritten * 100 / p.total, 100);
    const int filled = static_cast<int>(percent * 30 / 100);
    std::fprintf(stderr, "\r%s [%.*s%*s] %s   ", what, filled, "##############################",
                 30 - filled, "", p.text.c_str());
    if (p.letter == 'b' && p.bytesWritten == p.total && p.total != 0) std::fprintf(stderr, "\n");
  }
  void OnDone(const std::string&) override { std::fprintf(stderr, "\n"); }
};

void OnInterrupt(int) { tv::Link().cancel.Set(); }

int Run(int argc, char** argv) {
  std::string port;
  std::string out;
  std::string dateFrom, dateTo;
  long coo[3] = {0, 0, 0};
  enum { kAll, kDates, kCoo } mode = kAll;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--port" && i + 1 < argc) {
      port = argv[++i];
    } else if (a == "--dates" && i + 2 < argc) {
      mode = kDates;
      dateFrom = argv[++i];
      dateTo = argv[++i];
    } else if (a == "--coo" && i + 3 < argc) {
      mode = kCoo;
      for (long& v : coo) {
        // A value the export's 32-bit argument cannot carry is refused here: cut to 32 bits it
        // would select another range without a word.
        char* end = nullptr;
        errno = 0;
        v = std::strtol(argv[++i], &end, 10);
        if (end == argv[i] || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
          std::fprintf(stderr, "tapevault download: not a 32-bit number: %s\n", argv[i]);
          return 2;
        }
      }
    } else if (a == "--yes") {
      g_unattendedAnswer = tv::kIdRetry;
    } else if (a == "--no") {
      g_unattendedAnswer = tv::kIdCancel;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (!a.empty() && a[0] != '-' && out.empty()) {
      out = a;
    } else {
      std::fprintf(stderr, "tapevault download: unexpected argument '%s'\n\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (port.empty() || out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  TapevaultSetMessageHandler(&AnswerOnTerminal, nullptr);
  ProgressBar bar;
  if (!quiet && ::isatty(STDERR_FILENO)) tv::Link().observer = &bar;
  struct sigaction sa = {};
  sa.sa_handler = &OnInterrupt;
  ::sigaction(SIGINT, &sa, nullptr);

  int32_t result = 0;
  switch (mode) {
    case kAll:
      result = DownloadMfdTotal(out.c_str(), port.c_str());
      break;
    case kDates:
      result = DownloadMfdPorData(out.c_str(), port.c_str(), dateFrom.c_str(), dateTo.c_str());
      break;
    case kCoo:
      result = DownloadMfdPorCOO(out.c_str(), port.c_str(), static_cast<int32_t>(coo[0]),
                                 static_cast<int32_t>(coo[1]), static_cast<int32_t>(coo[2]));
      break;
  }
  tv::Link().observer = nullptr;
  if (result != 0) {
    std::fprintf(stderr, "tapevault download: failed with result %d\n", result);
    return result;
  }
  // What the file holds, as `tapevault inspect` shows it.
  for (const auto& c : tvcli::Commands()) {
    if (std::strcmp(c.name, "inspect") != 0) continue;
    std::fflush(stdout);
    char name[] = "inspect";
    char* args[] = {name, out.data(), nullptr};
    c.run(2, args);
    return 0;
  }
  struct stat st {};
  ::stat(out.c_str(), &st);
  std::printf("%s: %lld bytes\n", out.c_str(), static_cast<long long>(st.st_size));
  return 0;
}

const tvcli::Registrar kRegistrar("download", "download a printer's memories over a serial port", &Run, 10);

}  // namespace
