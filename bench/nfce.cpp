// The DANFE NFC-e per sale, for a 10-item and a 300-item receipt: in process (the XML read into
// the receipt, laid out and drawn as a PDF in memory, or as ESC/POS bytes), and per process (the
// command line writing the PDF, as a shop's script would run it once per sale).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/nfce/nfce_support.h"
#include "escpos.h"
#include "nfce.h"
#include "report/danfe.h"
#include "report/nfce_report.h"
#include "report/renderer.h"

extern char** environ;

namespace {

using namespace inv::report;

std::string NoteXml(const benchmark::State& state) {
  nfcetest::Note n;
  n.items = static_cast<int>(state.range(0));
  return nfcetest::Xml(n);
}

void BM_NfcePdfInProcess(benchmark::State& state) {
  const std::string xml = NoteXml(state);
  const auto t = LoadTemplate(BuiltinTemplatePath(kNfceTemplateFile), nullptr);
  std::string pdf;
  for (auto _ : state) {
    const inv::nfce::Receipt r = inv::nfce::ParseReceipt(xml, "bench.xml");
    const PreparedReport report = PrepareNfce(*t, r, NfcePaper::k80);
    std::string error;
    if (!RenderPdf(report, &pdf, &error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["pdf_bytes"] = static_cast<double>(pdf.size());
}

void BM_NfceEscPosInProcess(benchmark::State& state) {
  const std::string xml = NoteXml(state);
  std::string bytes;
  for (auto _ : state) {
    const inv::nfce::Receipt r = inv::nfce::ParseReceipt(xml, "bench.xml");
    bytes = inv::escpos::RenderReceipt(r, {80, inv::escpos::CodePage::k860});
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["escpos_bytes"] = static_cast<double>(bytes.size());
}

// invoprint beside this program (both are in the build's bin folder).
std::string Cli() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "invoprint";
  self[n] = '\0';
  return (std::filesystem::path(self).parent_path() / "invoprint").string();
}

void BM_NfceCommandPerProcess(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("bench-nfce-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string xml = (dir / "nfce.xml").string(), pdf = (dir / "nfce.pdf").string();
  std::ofstream(xml, std::ios::binary) << NoteXml(state);
  const std::string cli = Cli();
  const std::string mode = state.range(1) != 0 ? "--escpos" : "-o";
  const char* argv[] = {cli.c_str(), "danfe", xml.c_str(), mode.c_str(), pdf.c_str(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, cli.c_str(), &quiet, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("cannot start invoprint");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("invoprint failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_NfcePdfInProcess)->Arg(10)->Arg(300)->ArgName("items")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NfceEscPosInProcess)->Arg(10)->Arg(300)->ArgName("items")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NfceCommandPerProcess)
    ->ArgsProduct({{10, 300}, {0, 1}})
    ->ArgNames({"items", "escpos"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
