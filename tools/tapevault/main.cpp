// tapevault: the command line for people. Each sub-command lives in its own file and registers
// itself in the table below.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <sqlite3.h>

#include "common/output_file.h"
#include "tapevault.h"
#include "tools/common/standard_output.h"
#include "tools/common/stopping_signals.h"
#include "tools/tapevault/commands.h"

namespace {

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: tapevault <command> [options]\n\n"
               "Fiscal-printer memory files (.mfd): download, inspection, fiscal database,\n"
               "Sintegra report.\n\ncommands:\n");
  for (const auto& c : tvcli::Commands()) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\n'tapevault <command> --help' describes one command; 'tapevault --version' shows\n"
               "the versions of the library and of the SQLite it runs on.\n");
}

void PrintVersion() {
  std::printf("tapevault %s\nlibrary  libtapevault %s\nSQLite   %s\n", TapevaultVersion(),
              TapevaultVersion(), sqlite3_libversion());
}

}  // namespace

int main(int argc, char** argv) {
  // Under a file-size limit a write past it then fails with EFBIG, which the job reports and
  // cleans up after, instead of the process being killed with a partial file behind it.
  std::signal(SIGXFSZ, SIG_IGN);
  const cli::StandardStreams streams;
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    PrintVersion();
    return streams.Finish("tapevault", 0);
  }
  for (const auto& c : tvcli::Commands()) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    cli::HandleStoppingSignals({&tv::RemoveFilesLeftBehind, "tapevault", c.name, "the files it was writing were removed"});
    return streams.Finish(("tapevault " + std::string(c.name)).c_str(), c.run(argc - 1, argv + 1));
  }
  std::fprintf(stderr, "tapevault: unknown command '%s'\n\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
