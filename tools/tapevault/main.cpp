// tapevault: the command line for people. Each sub-command lives in its own file and registers
// itself in the table below.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/output_file.h"
#include "tools/common/standard_output.h"
#include "tools/tapevault/commands.h"

namespace {

// The command that runs, for the message of a stopping signal.
const char* g_command = "tapevault";

// SIGINT, SIGTERM, SIGHUP: the temporary files and working copies of the job are removed, the user
// is told, and the process ends by the same signal (so its caller sees how it ended). A command that
// cancels its work gracefully on a signal installs its own handler over this one.
void OnStoppingSignal(int signal) {
  tv::RemoveFilesLeftBehind();
  const char* parts[] = {"tapevault ", g_command, ": interrupted before the end; the files it was writing were removed\n"};
  for (const char* part : parts) {
    const ssize_t ignored = ::write(STDERR_FILENO, part, std::strlen(part));
    (void)ignored;
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void RemoveFilesOnStoppingSignals() {
  struct sigaction sa = {};
  sa.sa_handler = &OnStoppingSignal;
  sigemptyset(&sa.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, s);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: tapevault <command> [options]\n\n"
               "Fiscal-printer memory files (.mfd): download, inspection, fiscal database,\n"
               "Sintegra report.\n\ncommands:\n");
  for (const auto& c : tvcli::Commands()) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
  std::fprintf(out, "\n'tapevault <command> --help' describes one command.\n");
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
  for (const auto& c : tvcli::Commands()) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    g_command = c.name;
    RemoveFilesOnStoppingSignals();
    return streams.Finish(("tapevault " + std::string(c.name)).c_str(), c.run(argc - 1, argv + 1));
  }
  std::fprintf(stderr, "tapevault: unknown command '%s'\n\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
