// tapevault gera-mdb: replay a .mfd file into a new fiscal database, through the library's own
// GeraMdb exports.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/message.h"
#include "database/db_logger.h"
#include "front/application.h"
#include "mfd/mfd_file.h"
#include "tapevault.h"
#include "tools/tapevault/chain_cli.h"
#include "tools/tapevault/cli_support.h"
#include "tools/tapevault/commands.h"

namespace {

const char kUsage[] =
    "usage: tapevault gera-mdb IN.mfd OUT.mdb [--all | --dates DDMMAAAA DDMMAAAA |\n"
    "                          --coo SERIES FROM TO] [--yes | --no] [--quiet]\n"
    "                          [--publish URL [--store LABEL] [--without-source]]\n\n"
    "Replays the commands recorded in IN.mfd through the printer emulator and writes every\n"
    "event into the new database OUT.mdb (an existing file of that name is replaced): all of\n"
    "them (--all, the default), those of a date range, or the documents of a COO range of one\n"
    "COO series. The source file is stored in the database too.\n"
    "Messages go to stderr. A database error asks \"CONTINUA MESMO APÓS O ERRO?\" on a\n"
    "terminal; otherwise --yes continues and --no (the default) undoes the command.\n"
    "A progress line shows the commands logged while stderr is a terminal (not with --quiet).\n"
    "At the end a summary of what the database holds goes to stdout: commands logged, sections\n"
    "in the file and replayed, messages shown.\n"
    "OUT.mdb is refused, and nothing deleted, when it is IN.mfd itself (through any path or\n"
    "link) or no file at all (a folder, a device, a FIFO). The database is built beside it under\n"
    "a temporary name and takes the name OUT.mdb only when it is complete.\n"
    "--publish then copies the new database's rows into a chain's PostgreSQL database, as\n"
    "'tapevault publish OUT.mdb URL' does, and prints what was added and what was already there.\n"
    "Exit status:\n"
    "  0  the selection was replayed and the database written\n"
    "  1  IN.mfd cannot be read\n"
    "  2  usage error\n"
    "  3  no database was written (OUT.mdb refused, or the database could not be created or\n"
    "     completed; the messages say why)\n"
    "  4  a date is not DDMMAAAA\n"
    "  5  IN.mfd holds no usable logs: the database was written without commands\n"
    "  6  the job stopped before its end (a database error, or a printer configuration that\n"
    "     could not be written): the database holds what was stored until then\n"
    "  7  the database was written but could not be published (the message says why)\n";

// The export answers 0 in these cases too; the command line tells them apart.
constexpr int kExitNoDatabase = 3;
constexpr int kExitNoLogs = 5;
constexpr int kExitStopped = 6;
constexpr int kExitNotPublished = 7;

struct Session {
  bool yesUnattended = false;
  unsigned messages = 0;
  bool progressShown = false;
};
Session g_session;

void EndProgressLine() {
  if (!g_session.progressShown) return;
  std::fputc('\n', stderr);
  g_session.progressShown = false;
}

int32_t AnswerOnTerminal(const char* text, const char* title, uint32_t style, void*) {
  ++g_session.messages;
  EndProgressLine();
  return tvcli::AnswerOnTerminal(text, title, style, g_session.yesUnattended);
}

int32_t Silently(const char*, const char*, uint32_t style, void*) { return tv::DefaultAnswer(style); }

// One line on stderr, redrawn at most ten times a second.
class ProgressLine : public tv::LoggerObserver {
 public:
  void OnCommandLogged(uint64_t commandsLogged) override {
    if ((commandsLogged & 0xFF) != 0) return;  // the clock is not read for every command
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    std::fprintf(stderr, "\rcommands logged: %llu   ", static_cast<unsigned long long>(commandsLogged));
    g_session.progressShown = true;
  }

 private:
  std::chrono::steady_clock::time_point last_{};
};

// Section starts in the file, as `tapevault inspect` lists them; 0 when it cannot be read.
unsigned CountSections(const std::string& path) {
  TapevaultSetMessageHandler(&Silently, nullptr);
  unsigned sections = 0;
  tv::CMfdFile file;
  if (file.Open(path, true) >= tv::mfd::kFileUsable) {
    const uint32_t count = file.device()->sectorCount();
    for (uint32_t s = 0; s < count; ++s) {
      if (file.reader().StatusOf(s) == tv::mfd::kSectorSectionStart) ++sections;
    }
  }
  TapevaultSetMessageHandler(&AnswerOnTerminal, nullptr);
  return sections;
}

int Run(int argc, char** argv) {
  std::string in, out, publishUrl;
  tv::chain::PublishOptions publishOptions;
  tvcli::Selection selection;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const tvcli::Parsed parsed = tvcli::ParseSelection("gera-mdb", argc, argv, &i, &selection);
    if (parsed == tvcli::Parsed::kError) return 2;
    if (parsed == tvcli::Parsed::kTaken) continue;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--yes") {
      g_session.yesUnattended = true;
    } else if (a == "--no") {
      g_session.yesUnattended = false;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--publish" && i + 1 < argc) {
      publishUrl = argv[++i];
    } else if (a == "--store" && i + 1 < argc) {
      publishOptions.store = argv[++i];
    } else if (a == "--without-source") {
      publishOptions.withSource = false;
    } else if (!a.empty() && a[0] != '-' && in.empty()) {
      in = a;
    } else if (!a.empty() && a[0] != '-' && out.empty()) {
      out = a;
    } else {
      std::fprintf(stderr, "tapevault gera-mdb: unexpected argument '%s'\n\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (in.empty() || out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  TapevaultSetMessageHandler(&AnswerOnTerminal, nullptr);
  ProgressLine progress;
  if (!quiet && ::isatty(STDERR_FILENO)) tv::App().loggerObserver = &progress;
  int32_t result = 0;
  const tvcli::Selection& s = selection;
  switch (s.mode) {
    case tvcli::Selection::kAll:
      result = GeraMdbTotal(in.c_str(), out.c_str());
      break;
    case tvcli::Selection::kDates:
      result = GeraMdbPorData(in.c_str(), out.c_str(), s.dateFrom.c_str(), s.dateTo.c_str());
      break;
    case tvcli::Selection::kCoo:
      result = GeraMdbPorCOO(in.c_str(), out.c_str(), static_cast<int32_t>(s.cooSeries),
                             static_cast<int32_t>(s.cooFrom), static_cast<int32_t>(s.cooTo));
      break;
  }
  tv::App().loggerObserver = nullptr;
  EndProgressLine();
  if (result != 0) {
    std::fprintf(stderr, "tapevault gera-mdb: failed with result %d\n", result);
    return result;
  }
  if (!tv::App().databaseWritten) {
    // The export answers 0 here too; the messages above said why there is no database.
    std::fprintf(stderr, "tapevault gera-mdb: no database was written to %s\n", out.c_str());
    return kExitNoDatabase;
  }
  const unsigned messages = g_session.messages;
  std::printf("%s\n", out.c_str());
  std::printf("commands logged:      %llu\n",
              static_cast<unsigned long long>(tv::App().commandsLogged));
  std::printf("sections in the file: %u\n", CountSections(in));
  std::printf("sections replayed:    %u (%u left early after damaged data or a refused command)\n",
              tv::App().sectionsReplayed, tv::App().sectionsRecovered);
  std::printf("messages shown:       %u\n", messages);
  switch (tv::App().databaseJobEnd) {
    case tv::Application::DatabaseJobEnd::kNoLogs:
      std::fflush(stdout);
      std::fprintf(stderr, "tapevault gera-mdb: %s holds no usable logs; the database holds no command\n",
                   in.c_str());
      return kExitNoLogs;
    case tv::Application::DatabaseJobEnd::kStopped:
      std::fflush(stdout);
      std::fprintf(stderr, "tapevault gera-mdb: the job stopped before its end; %s holds what "
                           "was stored until then\n", out.c_str());
      return kExitStopped;
    case tv::Application::DatabaseJobEnd::kComplete:
    case tv::Application::DatabaseJobEnd::kNoDatabase:
      break;
  }
  if (!publishUrl.empty()) {
    std::fflush(stdout);
    if (tvcli::PublishDatabase(publishUrl, out, publishOptions, quiet) != 0) return kExitNotPublished;
  }
  return 0;
}

const tvcli::Registrar kRegistrar("gera-mdb", "replay a .mfd file into a new fiscal database", &Run, 20);

}  // namespace
