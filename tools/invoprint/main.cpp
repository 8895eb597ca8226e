// invoprint: the command line for people. Each sub-command lives in its own file and registers
// itself with invcli::Registrar.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <cairo.h>
#include <pango/pango.h>
#include <pugixml.hpp>

#include "invoprint.h"
#include "output_file.h"
#include "tools/common/standard_output.h"
#include "tools/common/stopping_signals.h"
#include "tools/invoprint/commands.h"

namespace {

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: invoprint <command> [options]\n\n"
               "The DANFE of an authorised NF-e: PDF, page images or preview, its data tables, e-mail.\n\ncommands:\n");
  for (const auto& c : invcli::Commands()) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\n'invoprint <command> --help' describes one command; 'invoprint --version' shows\n"
               "the versions of the library and of the cairo, pango and pugixml it runs on.\n");
}

void PrintVersion() {
  std::printf("invoprint %s\nlibrary  libinvoprint %s\ncairo    %s\npango    %s\npugixml  %d.%d\n",
              InvoprintVersion(), InvoprintVersion(), cairo_version_string(), pango_version_string(),
              PUGIXML_VERSION / 1000, PUGIXML_VERSION % 1000 / 10);
}

}  // namespace

int main(int argc, char** argv) {
  // Under a file-size limit a write past it then fails with EFBIG, which the command reports,
  // instead of the process being killed with a partial file behind it.
  std::signal(SIGXFSZ, SIG_IGN);
  const cli::StandardStreams streams;
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    PrintVersion();
    return streams.Finish("invoprint", 0);
  }
  for (const auto& c : invcli::Commands()) {
    if (std::strcmp(argv[1], c.name) == 0) {
      cli::HandleStoppingSignals({&inv::RemoveFileBeingWritten, "invoprint", c.name, "the file it was writing was removed"});
      return streams.Finish(("invoprint " + std::string(c.name)).c_str(), c.run(argc - 1, argv + 1));
    }
  }
  std::fprintf(stderr, "invoprint: unknown command '%s'\n\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
