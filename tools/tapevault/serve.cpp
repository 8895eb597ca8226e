// tapevault serve: a printer simulator on a pseudo-terminal, serving one .mfd file, so that a
// download can be tried without a printer.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "link/printer_simulator.h"
#include "tools/tapevault/commands.h"

namespace {

const char kUsage[] =
    "usage: tapevault serve FILE.mfd [--fault SPEC]... [--throttle] [--ack-timeout MS] [--link PATH]\n\n"
    "Serves FILE.mfd as a printer would on a pseudo-terminal and prints the device to give to\n"
    "`tapevault download --port`. Runs until Ctrl-C.\n"
    "  --fault SPEC     inject a line fault: [a:|b:]KIND[@BLOCK][xTIMES][=VALUE]; a: (default) hits\n"
    "                   the MFD exchange, b: the fiscal memory; BLOCK counts from 0 (the size\n"
    "                   block); xTIMES spoils that many sends (x0: every one). KIND is one of\n"
    "                   %s.\n"
    "  --throttle       pace the line like a real one (9,600 and 115,200 baud)\n"
    "  --ack-timeout MS resend a block not acknowledged in MS milliseconds (default 1000)\n"
    "  --link PATH      also make PATH a symbolic link to the device, for a --port that stays\n"
    "                   the same from run to run (removed when serving ends)\n";

tv::PrinterSimulator* g_sim = nullptr;

void OnSignal(int) {
  if (g_sim != nullptr) g_sim->RequestStop();
}

int Run(int argc, char** argv) {
  std::string file;
  std::string link;
  tv::SimulatorOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf(kUsage, tv::FaultKindsText());
      return 0;
    } else if (a == "--fault" && i + 1 < argc) {
      const auto fault = tv::ParseFault(argv[++i]);
      if (!fault) {
        std::fprintf(stderr, "tapevault serve: bad fault '%s'\n", argv[i]);
        return 2;
      }
      options.faults.push_back(*fault);
    } else if (a == "--throttle") {
      options.throttle = true;
    } else if (a == "--link" && i + 1 < argc) {
      link = argv[++i];
    } else if (a == "--ack-timeout" && i + 1 < argc) {
      options.ackTimeoutMs = std::atoi(argv[++i]);
    } else if (!a.empty() && a[0] != '-' && file.empty()) {
      file = a;
    } else {
      std::fprintf(stderr, "tapevault serve: unexpected argument '%s'\n\n", a.c_str());
      std::fprintf(stderr, kUsage, tv::FaultKindsText());
      return 2;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, kUsage, tv::FaultKindsText());
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tapevault serve: cannot read %s\n", file.c_str());
    return 1;
  }
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  auto sim = tv::PrinterSimulator::Create(std::move(image), options, &error);
  if (!sim) {
    std::fprintf(stderr, "tapevault serve: %s\n", error.c_str());
    return 1;
  }
  // The link is made before the device is announced: whoever reads the announcement can use it.
  if (!link.empty() && ::symlink(sim->devicePath().c_str(), link.c_str()) != 0) {
    std::fprintf(stderr, "tapevault serve: cannot make the link %s (%s)\n", link.c_str(),
                 std::strerror(errno));
    return 1;
  }
  g_sim = sim.get();
  struct sigaction sa = {};
  sa.sa_handler = &OnSignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  std::printf("Serving %s on %s\n", file.c_str(), sim->devicePath().c_str());
  std::printf("Try: tapevault download --port %s out.mfd\n", sim->devicePath().c_str());
  std::fflush(stdout);
  sim->Serve();
  g_sim = nullptr;
  if (!link.empty()) ::unlink(link.c_str());
  const tv::SimulatorStats s = sim->stats();
  std::printf("\n%zu requests, %d exchanges done, %d blocks sent, %d NAKs, %d ACK time-outs\n",
              s.requests.size(), s.exchangesDone, s.blocksSent, s.naks, s.ackTimeouts);
  return 0;
}

const tvcli::Registrar kRegistrar("serve", "serve a .mfd file as a printer on a pseudo-terminal", &Run, 11);

}  // namespace
