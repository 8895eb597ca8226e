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
#include "tools/tapevault/cli_support.h"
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

bool g_retryUnattended = false;

int32_t AnswerOnTerminal(const char* text, const char* title, uint32_t style, void*) {
  std::fputc('\n', stderr);  // below the progress bar
  return tvcli::AnswerOnTerminal(text, title, style, g_retryUnattended);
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
  tvcli::Selection selection;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const tvcli::Parsed parsed = tvcli::ParseSelection("download", argc, argv, &i, &selection);
    if (parsed == tvcli::Parsed::kError) return 2;
    if (parsed == tvcli::Parsed::kTaken) continue;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--port" && i + 1 < argc) {
      port = argv[++i];
    } else if (a == "--yes") {
      g_retryUnattended = true;
    } else if (a == "--no") {
      g_retryUnattended = false;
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
  const tvcli::Selection& s = selection;
  switch (s.mode) {
    case tvcli::Selection::kAll:
      result = DownloadMfdTotal(out.c_str(), port.c_str());
      break;
    case tvcli::Selection::kDates:
      result = DownloadMfdPorData(out.c_str(), port.c_str(), s.dateFrom.c_str(), s.dateTo.c_str());
      break;
    case tvcli::Selection::kCoo:
      result = DownloadMfdPorCOO(out.c_str(), port.c_str(), static_cast<int32_t>(s.cooSeries),
                                 static_cast<int32_t>(s.cooFrom), static_cast<int32_t>(s.cooTo));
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
