// DANFE time per document: prepare + draw to a PDF in memory, and the whole job to a file on disk
// (template read and parsed, prepared, drawn, written), for 1, 20, 40 and 250 item rows, with the
// library's template (nacional:0) and the national-layout one (nacional:1).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "../tests/report/danfe_fixture.h"
#include "report/danfe.h"
#include "report/renderer.h"

namespace {

using namespace inv::report;

std::string TemplateOf(const benchmark::State& state) {
  return BuiltinTemplatePath(state.range(1) != 0 ? kNationalTemplateFile : kTemplateFile);
}

void BM_DanfePdfInMemory(benchmark::State& state) {
  invtest::DanfeTables tables(static_cast<int>(state.range(0)), 3);
  const auto t = LoadTemplate(TemplateOf(state), nullptr);
  std::string pdf;
  size_t pages = 0;
  for (auto _ : state) {
    const PreparedReport r = PrepareDanfe(*t, tables.data, 1);
    pages = r.pages.size();
    std::string error;
    if (!RenderPdf(r, &pdf, &error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["pdf_bytes"] = static_cast<double>(pdf.size());
  state.counters["pages"] = static_cast<double>(pages);
}

void BM_DanfePdfToDisk(benchmark::State& state) {
  invtest::DanfeTables tables(static_cast<int>(state.range(0)), 3);
  const std::string path = std::filesystem::temp_directory_path() /
                           ("bench-danfe-" + std::to_string(::getpid()) + ".pdf");
  for (auto _ : state) {
    std::string error;
    if (!WriteDanfePdf(tables.data, TemplateOf(state), path, 1, &error)) {
      state.SkipWithError(error.c_str());
    }
  }
  state.counters["pdf_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::remove(path.c_str());
}

void BM_DanfePrepareOnly(benchmark::State& state) {
  invtest::DanfeTables tables(static_cast<int>(state.range(0)), 3);
  const auto t = LoadTemplate(TemplateOf(state), nullptr);
  for (auto _ : state) {
    const PreparedReport r = PrepareDanfe(*t, tables.data, 1);
    benchmark::DoNotOptimize(r.pages.data());
  }
}

}  // namespace

BENCHMARK(BM_DanfePdfInMemory)
    ->ArgsProduct({{1, 20, 40, 250}, {0, 1}})
    ->ArgNames({"items", "nacional"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DanfePdfToDisk)
    ->ArgsProduct({{1, 20, 40, 250}, {0, 1}})
    ->ArgNames({"items", "nacional"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DanfePrepareOnly)
    ->ArgsProduct({{1, 40, 250}, {0, 1}})
    ->ArgNames({"items", "nacional"})
    ->Unit(benchmark::kMillisecond);
