// Download throughput over a pseudo-terminal against the printer simulator.
//
//   BM_TotalDownload/tick:1   a total download of a 4 MiB .mfd as the library does it (each byte
//                             of an ACK waits for the next 1 ms tick); CPU time is the host's
//   BM_TotalDownload/tick:0   the same without the tick between ACK bytes: the pty's own limit
//   BM_Line115200             64 KiB of MFD on a line paced at 115,200 baud (9,600 for the
//                             answer), 11 bits a byte: line_efficiency is the time the bytes need
//                             on such a line over the time the download took
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/message.h"
#include "link/download_format.h"
#include "link/link_settings.h"
#include "link/printer_simulator.h"
#include "tapevault.h"

namespace {

using bench::Quietly;

// A .mfd of total bytes: a fiscal memory that is mostly erased, then MFD sectors of random data
// (the worst case for the run-length code) and a tail of erased sectors.
std::vector<uint8_t> MakeImage(size_t total) {
  std::vector<uint8_t> image(total, 0xFF);
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<uint8_t>(seed >> 24);
  };
  for (size_t i = 0; i < 4096; ++i) image[i] = next();
  const size_t written = total - 64 * 256;
  for (size_t i = tv::kFiscalMemorySize; i < written; ++i) image[i] = next();
  return image;
}

std::string OutPath() { return (std::filesystem::temp_directory_path() / "bench-download.mfd").string(); }

void Run(benchmark::State& state, size_t imageSize, bool tick, bool throttle) {
  TapevaultSetMessageHandler(&Quietly, nullptr);
  const std::vector<uint8_t> image = MakeImage(imageSize);
  tv::SimulatorOptions options;
  options.throttle = throttle;
  std::string error;
  auto sim = tv::PrinterSimulator::Create(image, options, &error);
  if (!sim) {
    state.SkipWithError(error.c_str());
    return;
  }
  sim->Start();
  const tv::LinkTimings saved = tv::Link().timings;
  tv::Link().timings.ackByteTick = tick;
  const std::string out = OutPath();
  uint64_t lineBytesBefore = sim->stats().lineBytes;
  for (auto _ : state) {
    if (DownloadMfdTotal(out.c_str(), sim->devicePath().c_str()) != 0) {
      state.SkipWithError("download failed");
      break;
    }
  }
  tv::Link().timings = saved;
  const uint64_t lineBytes = (sim->stats().lineBytes - lineBytesBefore) / std::max<int64_t>(state.iterations(), 1);
  sim->Stop();
  std::filesystem::remove(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
  state.counters["line_bytes"] = static_cast<double>(lineBytes);
  // On paper: every byte on the line at 115,200 baud, 11 bits a byte (the answer's five bytes at
  // 9,600 are negligible).
  const double paperSeconds = lineBytes * 11.0 / 115200.0;
  state.counters["s_at_115200"] = paperSeconds;
  state.counters["line_efficiency"] =
      benchmark::Counter(paperSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TotalDownload(benchmark::State& state) { Run(state, 4u << 20, state.range(0) != 0, false); }
BENCHMARK(BM_TotalDownload)->ArgName("tick")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Line115200(benchmark::State& state) { Run(state, tv::kFiscalMemorySize + (64u << 10), true, true); }
BENCHMARK(BM_Line115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
