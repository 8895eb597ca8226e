// The replay of a shop's working days, written in plain commands by the virtual printer in the
// printer's own mode: coupons of 1 to 30 items (half of them with discounts, some items cancelled
// or adjusted afterwards), closed and paid in cash or by card.
//  - decode and dispatch: the replay through the command table, the sink accepting without output;
//  - the printed text: the same with every document rendered (into a sink that drops it);
//  - GeraMdbTotal: the whole database job;
//  - the ceiling: every row the job wrote, bulk-inserted again into a fresh database of the same
//    schema in one transaction, which no job can beat.
// Counters: commands per second, and the anonymous memory the run added (flat in the file's size).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/message.h"
#include "database/db_logger_doc.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_file.h"
#include "tapevault.h"
#include "tools/vprinter/vprinter.h"

namespace {

using namespace tv;
namespace fs = std::filesystem;
using bench::AnonKilobytes;
using bench::Quietly;

constexpr int kCouponsPerSection = 200;

struct Generated {
  bench::ScratchDir dir;
  std::string path;
  size_t commands = 0;
  size_t mfdBytes = 0;
};

// The script of at least `count` commands.
std::string ShopScript(size_t count, size_t* commands) {
  std::string s =
      "mode printer\n"
      "mfd sectors=200000 identification=\"BENCH\"\n"
      "printer serial=\"QV0000000001\" mfd-serial=\"MFD0000001\"\n"
      "user cnpj=\"12345678000190\" ie=\"123456789012\" uf=\"SP\" gt-code=\"ABCDEFGHIJ\"\n"
      "rate 18.00\nrate 12.00\nrate 7.00\nrate 5.00 iss\n"
      "payment-method 2 \"Cartão\"\n"
      "clock 2003-12-01T08:00:00\n";
  std::mt19937 random(20031201);
  const char* taxes[] = {"01", "02", "03", "04", "F ", "I ", "N "};
  size_t n = 0;
  int coupons = 0;
  char line[256];
  while (n < count) {
    if (coupons % kCouponsPerSection == 0) s += "section\n";
    ++coupons;
    s += "command 0\n";
    ++n;
    const int items = 1 + static_cast<int>(random() % 30);
    const bool discounts = random() % 2 == 0;
    std::vector<bool> adjustable(static_cast<size_t>(items) + 1, false);  // by item number
    for (int i = 1; i <= items; ++i) {
      const unsigned product = random() % 5000;
      const std::string code = std::to_string(7891000000000ull + product);
      const std::string text = "PRODUTO " + std::to_string(product);
      const unsigned qty = 1 + random() % 5;
      const unsigned price = 100 + random() % 9900;
      const unsigned percent = discounts && random() % 3 == 0 ? 500 : 0;
      std::snprintf(line, sizeof line, "command 9 a13=\"%s\" a29=\"%s\" a2=\"%s\" n4=%u n8=%u n4=%u\n", code.c_str(),
                    text.c_str(), taxes[random() % std::size(taxes)], qty, price, percent);
      s += line;
      ++n;
      adjustable[static_cast<size_t>(i)] = percent == 0;
      // A discount afterwards, on an earlier item that has none and was not cancelled.
      if (discounts && i > 1 && random() % 10 == 0 && adjustable[static_cast<size_t>(i - 1)]) {
        std::snprintf(line, sizeof line, "command 93 text=\"D\" n3=%d n8=10\n", i - 1);
        s += line;
        ++n;
        adjustable[static_cast<size_t>(i - 1)] = false;
      }
      if (i > 1 && random() % 25 == 0) {  // the first item stays, so the coupon is paid
        s += "command 13\n";
        ++n;
        adjustable[static_cast<size_t>(i)] = false;
      }
    }
    s += "command 32 text=\"D\" n4=0\n";
    s += random() % 3 == 0 ? "command 72 n2=02 n14=99999999\n" : "command 72 n2=01 n14=99999999\n";
    s += "command 34\n";
    n += 3;
  }
  *commands = n;
  return s;
}

const Generated& File(size_t count) {
  static std::map<size_t, std::unique_ptr<Generated>> files;
  std::unique_ptr<Generated>& slot = files[count];
  if (slot) return *slot;
  slot = std::make_unique<Generated>();
  Generated& g = *slot;
  g.path = g.dir.File("shop.mfd");
  size_t commands = 0;
  const std::string script = ShopScript(count, &commands);
  vprinter::SimulateOptions options;
  options.keepCommands = false;
  options.keepText = false;
  const vprinter::SimulateResult r = vprinter::Simulate(script, g.path, options);
  if (!r.ok) {
    std::fprintf(stderr, "virtual printer: %s\n", r.error.c_str());
    std::abort();
  }
  g.commands = r.commandCount;
  g.mfdBytes = fs::file_size(g.path);
  return g;
}

// Accepts every command without printing: the replay's own work.
class CountingSink : public CEcfEmulator {
 public:
  bool EmitCommand(MfdCommand&, CEcfState&) override { return true; }
};

template <class Emulator>
uint64_t Replay(const Generated& g, Emulator& emulator) {
  CMfdFile file;
  file.Open(g.path, true);
  CMfImage image;
  emulator.AttachMfd(file, image);
  emulator.SetMissingTimePrompt(false);
  emulator.ReplayAll();
  return emulator.Stats().emitted;
}

void Report(benchmark::State& st, const Generated& g, uint64_t emitted, long before) {
  if (emitted != g.commands) st.SkipWithError("not every command was emitted");
  st.counters["commands"] = static_cast<double>(g.commands);
  st.counters["commands_per_s"] =
      benchmark::Counter(static_cast<double>(g.commands), benchmark::Counter::kIsIterationInvariantRate);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * g.mfdBytes));
  st.counters["anon_growth_kB"] = static_cast<double>(AnonKilobytes() - before);
}

void BM_ShopDecodeAndDispatch(benchmark::State& st) {
  SetMessageHandler(&Quietly, nullptr);
  const Generated& g = File(static_cast<size_t>(st.range(0)));
  const long before = AnonKilobytes();
  uint64_t emitted = 0;
  for (auto _ : st) {
    CountingSink emulator;
    emitted = Replay(g, emulator);
  }
  Report(st, g, emitted, before);
  SetMessageHandler(nullptr, nullptr);
}
BENCHMARK(BM_ShopDecodeAndDispatch)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ShopPrintedText(benchmark::State& st) {
  SetMessageHandler(&Quietly, nullptr);
  const Generated& g = File(static_cast<size_t>(st.range(0)));
  const long before = AnonKilobytes();
  uint64_t emitted = 0;
  size_t bytes = 0;
  for (auto _ : st) {
    CEcfEmulator emulator;
    emulator.SetTextSink([](std::string_view b, void* n) { *static_cast<size_t*>(n) += b.size(); }, &bytes);
    emitted = Replay(g, emulator);
  }
  Report(st, g, emitted, before);
  st.counters["text_MB"] = static_cast<double>(bytes) / 1e6 / static_cast<double>(st.iterations());
  SetMessageHandler(nullptr, nullptr);
}
BENCHMARK(BM_ShopPrintedText)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ShopGeraMdbTotal(benchmark::State& st) {
  TapevaultSetMessageHandler(&Quietly, nullptr);
  const Generated& g = File(static_cast<size_t>(st.range(0)));
  const std::string mdb = g.dir.File("shop.mdb");
  const long before = AnonKilobytes();
  for (auto _ : st) {
    if (GeraMdbTotal(g.path.c_str(), mdb.c_str()) != 0) st.SkipWithError("the job failed");
  }
  st.counters["commands_per_s"] =
      benchmark::Counter(static_cast<double>(g.commands), benchmark::Counter::kIsIterationInvariantRate);
  st.counters["mdb_MB"] = static_cast<double>(fs::file_size(mdb)) / 1e6;
  st.counters["mfd_MB"] = static_cast<double>(g.mfdBytes) / 1e6;
  st.counters["anon_growth_kB"] = static_cast<double>(AnonKilobytes() - before);
  TapevaultSetMessageHandler(nullptr, nullptr);
}
BENCHMARK(BM_ShopGeraMdbTotal)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every row the job wrote, copied into a fresh database of the same schema in one transaction.
void BM_ShopBulkInsertCeiling(benchmark::State& st) {
  TapevaultSetMessageHandler(&Quietly, nullptr);
  const Generated& g = File(static_cast<size_t>(st.range(0)));
  const std::string source = g.dir.File("shop.mdb");
  if (!fs::exists(source) && GeraMdbTotal(g.path.c_str(), source.c_str()) != 0) {
    st.SkipWithError("the job failed");
    return;
  }
  int64_t rows = 0;
  for (auto _ : st) {
    st.PauseTiming();
    bench::JobRowCopy copy(source, g.dir.File("ceiling.mdb"));
    if (!copy.ok()) {
      st.SkipWithError("no database");
      return;
    }
    st.ResumeTiming();
    rows = copy.Copy();
  }
  st.counters["rows"] = static_cast<double>(rows);
  st.counters["commands_per_s"] =
      benchmark::Counter(static_cast<double>(g.commands), benchmark::Counter::kIsIterationInvariantRate);
  TapevaultSetMessageHandler(nullptr, nullptr);
}
BENCHMARK(BM_ShopBulkInsertCeiling)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
