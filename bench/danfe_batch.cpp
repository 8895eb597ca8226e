// A batch of 1,000 DANFEs, each note read from its file, loaded, prepared and drawn to a PDF in
// memory: on one worker (threads:1) against one worker per core (threads:0), wall-clock time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/danfe.h"
#include "report/danfe_batch.h"
#include "report/renderer.h"

namespace {

using namespace inv::report;

constexpr int kNotes = 1000;

// The notes: copies of an NF-e of the test fixtures, in a scratch folder removed at the end.
struct Notes {
  std::filesystem::path dir;
  std::vector<std::string> files;
  Notes() {
    dir = std::filesystem::temp_directory_path() / ("bench-batch-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ifstream in((std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/fixtures/nfe/nfe-4.00-nfeproc.xml").string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    for (int k = 0; k < kNotes; ++k) {
      files.push_back((dir / ("nfe-" + std::to_string(k) + ".xml")).string());
      std::ofstream(files.back(), std::ios::binary) << text.str();
    }
  }
  ~Notes() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_DanfeBatch(benchmark::State& state) {
  static const Notes notes;
  const auto t = LoadTemplate(BuiltinTemplatePath(state.range(1) != 0 ? kNationalTemplateFile : kTemplateFile),
                              nullptr);
  NoteJob job;
  job.portrait = t.get();
  job.protocolGiven = true;  // no warning, no second reading of the file for its protocol
  job.protocol = "135240001234567";
  size_t bytes = 0;
  for (auto _ : state) {
    std::atomic<size_t> total{0};
    const auto draw = [&total](PreparedNote& note) {
      std::string pdf, error;
      if (note.ok && RenderPdf(note.report, &pdf, &error)) total += pdf.size();
      note.report = {};
    };
    const auto done = PrepareNotes(notes.files, job, static_cast<unsigned>(state.range(0)), draw);
    for (const PreparedNote& n : done) {
      if (!n.ok) state.SkipWithError(n.error.c_str());
    }
    bytes = total;
  }
  state.counters["notes_per_s"] = benchmark::Counter(kNotes, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_DanfeBatch)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->ArgNames({"threads", "nacional"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
