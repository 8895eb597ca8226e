// Decode-only speed of the section decoder on a large generated .mfd: commands per second, MB of
// the MFD per second, and the memory the decoding takes, which must not grow with the file.
//
// The files (300,000 and 1,200,000 commands) are written once per run with the printer-side encoder: coupons
// of a shop as packages (opening command with start and end times, items mostly from the
// section's dictionary, closing amounts, one or two payments, end-of-coupon texts, the end mark),
// single-record document and report texts between them, and a new section every 5,000 commands.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "bench_support.h"
#include "emulator/ecf_state.h"
#include "mfd/mfd_device.h"
#include "mfd/mfd_file.h"
#include "mfd/mfd_writer.h"
#include "mfd/section_decoder.h"
#include "mfd/section_encoder.h"

namespace {

using namespace tv;

constexpr size_t kCommandsPerSection = 5'000;
constexpr uint32_t kSectors = 40'000;  // 10 MB of MFD

struct Generated {
  std::string path;
  size_t commands = 0;
  size_t mfdBytes = 0;  // bytes of the MFD written (sectors 0 to the last one used)
  ~Generated() {
    if (!path.empty()) std::filesystem::remove(path);
  }
};

using bench::AnonKilobytes;

// Files by command count, written at first use.
const Generated& File(size_t kCommands) {
  static std::map<size_t, std::unique_ptr<Generated>> files;
  std::unique_ptr<Generated>& slot = files[kCommands];
  if (slot) return *slot;
  slot = std::make_unique<Generated>();
  {
    Generated& out = *slot;
    out.path = (std::filesystem::temp_directory_path() / ("bench-sections-" + std::to_string(::getpid()) + ".mfd")).string();
    auto device = CMfdDevice::Create(out.path, kSectors * mfd::kUnitsPerSector);
    if (!device) std::abort();
    MfdWriter writer(*device);
    writer.WriteIdentification("PDF-417");
    writer.WriteHeaderSectors(nullptr, 0);
    CSectionEncoder enc(writer);
    std::mt19937 random(20031201);
    CEcfState state;
    state.WorkingMemoryReset();
    state.SetText(ecf::kSerialNumber, "QV0102030405", '\0');
    std::vector<ItemSale> catalog(300);
    for (size_t i = 0; i < catalog.size(); ++i) {
      ItemSale& item = catalog[i];
      char code[16];
      std::snprintf(code, sizeof code, "789%010zu", static_cast<size_t>(i * 7919 % 10000000000ULL));
      item.code = code;
      item.text = "PRODUTO " + std::to_string(i) + (i % 3 ? " PACOTE 500G" : " UNIDADE");
      item.taxCode = static_cast<uint8_t>(i % 5);
      item.unitPrice = static_cast<int64_t>(100 + random() % 50000) * 10;
    }
    const std::vector<std::string> endTexts = {"Obrigado pela preferencia", "Volte sempre",
                                               "Troque seus pontos no site"};
    uint32_t time = 1070272800;
    uint32_t coo = 1;
    size_t n = 0;
    size_t inSection = 0;
    MfdCommand c;
    auto check = [](bool ok) {
      if (!ok) std::abort();
    };
    while (n < kCommands) {
      if (n == 0 || inSection >= kCommandsPerSection) {
        if (n > 0) check(enc.EndSection());
        inSection = 0;
        state.Set(ecf::kCoo, coo);
        state.Set(ecf::kClockFloor, time);
        state.Seal();
        check(enc.BeginSection(coo, time, 1, state));
      }
      if (random() % 10 == 0) {
        // A management report line or a non-fiscal line, as a single record.
        check(enc.Text(random() % 2 ? TextKind::kReport : TextKind::kDocument,
                       "Linha " + std::to_string(random() % 40) + " do relatorio gerencial",
                       std::nullopt, TextMode::kAuto, &c));
        ++n;
        ++inSection;
        continue;
      }
      check(enc.BeginPackage());
      const uint8_t open[] = {0, ' '};
      time += 20 + random() % 300;
      check(enc.Command(open, sizeof open, time, time + 2, &c));
      const int items = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < items; ++i) {
        ItemSale item = catalog[random() % 60 < 50 ? random() % 40 : random() % catalog.size()];
        if (random() % 4 == 0) item.quantity = static_cast<int64_t>(1 + random() % 5000) * 10;
        check(enc.Item(item, ItemMode::kAuto, &c));
      }
      check(enc.Closing({std::optional<int64_t>(static_cast<int64_t>(random() % 100000) * 100), std::nullopt,
                         std::nullopt, std::nullopt},
                        &c));
      const int payments = 1 + static_cast<int>(random() % 2);
      for (int p = 0; p < payments; ++p) {
        check(enc.Payment(static_cast<uint8_t>(random() % 4), static_cast<int64_t>(random() % 100000) * 100, 1,
                          random() % 3 == 0 ? std::optional<std::string>("cartao " + std::to_string(random() % 9999))
                                            : std::nullopt,
                          &c));
      }
      check(enc.Text(TextKind::kEnd, endTexts[random() % endTexts.size()], time + 5, TextMode::kAuto, &c));
      check(enc.EndMark(time + 6, &c));
      check(enc.EndPackage());
      time += 6;
      ++coo;
      n += static_cast<size_t>(items) + payments + 4;
      inSection += static_cast<size_t>(items) + payments + 4;
    }
    check(writer.Finish());
    out.commands = n;
    out.mfdBytes = size_t{writer.sector() + 1} * mfd::kSectorSize;
  }
  return *slot;
}

size_t DecodeAll(CMfdFile& file) {
  CMfdCursor& c = file.reader();
  if (!file.FindSectionByCoo(0, 0)) return 0;
  c.LoadSector(c.sector());
  SectionHeaderRead h = c.ReadSectionHeader();
  CEcfState state;
  auto record = std::make_unique<MfdCommand>();
  size_t commands = 0;
  auto decoder = std::make_unique<std::optional<CSectionDecoder>>();
  while (h.status == 0) {
    decoder->emplace(c, state);
    if ((*decoder)->ReadSnapshot(state) != 0) break;
    int s = 0;
    while ((s = (*decoder)->NextCommand(*record)) == kSectionCommand) ++commands;
    if (s == kSectionCommandThenNewSection) {
      ++commands;
      h = c.ReadSectionHeader();
      continue;
    }
    if (s == kSectionEnd || c.NextSection() != mfd::kStreamNewSection) break;
    h = c.ReadSectionHeader();
  }
  benchmark::DoNotOptimize(record->raw[1]);
  return commands;
}

void BM_DecodeLargeMfd(benchmark::State& st) {
  const Generated& g = File(static_cast<size_t>(st.range(0)));
  CMfdFile file;
  if (file.Open(g.path, true) < mfd::kFileUsable) {
    st.SkipWithError("the generated file does not open");
    return;
  }
  const long anonBefore = AnonKilobytes();
  size_t decoded = 0;
  for (auto _ : st) decoded = DecodeAll(file);
  const long anonAfter = AnonKilobytes();
  if (decoded != g.commands) st.SkipWithError("not every command decoded");
  st.counters["commands"] = static_cast<double>(decoded);
  st.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsIterationInvariantRate);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * g.mfdBytes));
  st.counters["mfd_MB"] = static_cast<double>(g.mfdBytes) / 1e6;
  st.counters["anon_growth_kB"] = static_cast<double>(anonAfter - anonBefore);
  st.counters["decoder_kB"] = static_cast<double>(sizeof(CSectionDecoder)) / 1024.0;
  st.counters["peak_rss_MB"] = bench::PeakMb();
}
// Two sizes: the memory the decoding takes stays the same.
BENCHMARK(BM_DecodeLargeMfd)->Arg(300'000)->Arg(1'200'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
