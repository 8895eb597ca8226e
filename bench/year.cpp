// A year of a busy shop, written by the virtual printer in printer mode (every command through the
// printer's own checks, a Reduction Z every morning that starts a new section), then:
//  - the replay with the base emulator as the sink (decode, check, apply);
//  - GeraMdbTotal, the whole database job;
//  - the ceiling of the job: the same rows copied table by table into a fresh database of the same
//    schema in one transaction (INSERT ... SELECT, no binding at all);
//  - GeraRelatorioSintegra for one month of that database, every register.
// Counters: commands per second, sizes, and the anonymous memory a run added, which must stay flat
// in the file's size (the mapped .mfd is the page cache's).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <vector>
#include <filesystem>
#include <random>
#include <string>

#include "bench_support.h"
#include "common/message.h"
#include "database/db_logger_doc.h"
#include "emulator/ecf_emulator.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_file.h"
#include "tapevault.h"
#include "tools/vprinter/vprinter.h"

namespace {

using namespace tv;
namespace fs = std::filesystem;
using bench::AnonKilobytes;
using bench::Quietly;

constexpr int kCouponsPerDay = 140;
constexpr int kProducts = 500;

struct Year {
  bench::ScratchDir dir;
  std::string mfd, mdb;
  size_t commands = 0;
  size_t sections = 0;
  double simulateSeconds = 0;
};

// 2004, every day: coupons of 1 to 30 items (half with a 5 % discount on the subtotal), paid in
// cash, every tenth partly by card with its credit/debit receipt; a management report, a Reading X,
// and the Z the next morning.
std::string YearScript() {
  std::string s =
      "mode printer\n"
      "keep counts\n"
      "mfd sectors=400000 identification=\"BENCH\"\n"
      "printer serial=\"QV0000000001\" mfd-serial=\"MFD0000001\"\n"
      "user cnpj=\"12345678000190\" ie=\"123456789012\" uf=\"SP\" gt-code=\"ABCDEFGHIJ\" brand=\"QUORVALI\" "
      "model=\"QV-1\" kind=\"ECF-IF\"\n"
      "rate 18.00\nrate 12.00\nrate 5.00 iss\n"
      "payment-method 2 \"Cartão\" tef\n"
      "clock 2004-01-01T08:00:00\n"
      "section\n";
  std::mt19937 random(20040101);
  const char* const taxes[] = {"01", "02", "03", "F "};
  char line[160];
  const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month) {
    for (int day = 1; day <= monthDays[month - 1]; ++day) {
      std::snprintf(line, sizeof line, "clock 2004-%02d-%02dT08:00:00\n", month, day);
      s += line;
      for (int c = 0; c < kCouponsPerDay; ++c) {
        s += "command 0\n";
        const int items = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < items; ++i) {
          const int product = static_cast<int>(random() % kProducts);
          std::snprintf(line, sizeof line,
                        "command 9 a13=\"%d\" a29=\"PRODUTO %03d\" a2=\"%s\" n4=1 n8=%d n4=0\n", 7890000 + product,
                        product, taxes[product % 4], 50 + product * 3);
          s += line;
        }
        s += c % 2 == 0 ? "command 32 text=\"D\" n4=500\n" : "command 32 text=\"D\" n4=0\n";
        const bool card = c % 10 == 0;
        if (card) s += "command 72 n2=2 n14=1\n";  // one cent by card: every coupon owes more
        s += "command 72 n2=1 n14=100000\ncommand 34\n";
        if (card) s += "command 66 a16=\"Cartão\"\ncommand 21\n";
      }
      s += "command 83 n2=1\ncommand 67 text=\"FECHAMENTO DO CAIXA\\n\"\ncommand 21\ncommand 6\n";
      // The Z of the day, the next morning before the shop opens.
      const bool lastOfMonth = day == monthDays[month - 1];
      const int zMonth = lastOfMonth ? month % 12 + 1 : month;
      const int zYear = lastOfMonth && month == 12 ? 2005 : 2004;
      std::snprintf(line, sizeof line, "clock %04d-%02d-%02dT07:00:00\ncommand 5\n", zYear, zMonth,
                    lastOfMonth ? 1 : day + 1);
      s += line;
    }
  }
  return s;
}

const Year& TheYear() {
  static Year y;  // its folder goes when the program ends
  static const bool built = [] {
    y.mfd = y.dir.File("year.mfd");
    y.mdb = y.dir.File("year.mdb");
    const std::string script = YearScript();
    const auto start = std::chrono::steady_clock::now();
    const vprinter::SimulateResult r = vprinter::Simulate(script, y.mfd);
    y.simulateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.ok) {
      std::fprintf(stderr, "virtual printer: %s\n", r.error.c_str());
      std::abort();
    }
    y.commands = r.commandCount;
    y.sections = r.sections.size();
    return true;
  }();
  (void)built;
  return y;
}

void BM_YearReplay(benchmark::State& st) {
  SetMessageHandler(&Quietly, nullptr);
  const Year& y = TheYear();
  const long before = AnonKilobytes();
  uint64_t emitted = 0;
  for (auto _ : st) {
    CMfdFile file;
    file.Open(y.mfd, true);
    CMfImage image;
    CEcfEmulator emulator;
    emulator.SetTextSink([](std::string_view, void*) {}, nullptr);
    emulator.AttachMfd(file, image);
    emulator.ReplayAll();
    emitted = emulator.Stats().emitted;
  }
  if (emitted != y.commands) st.SkipWithError("not every command was emitted");
  st.counters["commands"] = static_cast<double>(emitted);
  st.counters["sections"] = static_cast<double>(y.sections);
  st.counters["simulate_s"] = y.simulateSeconds;
  st.counters["commands_per_s"] =
      benchmark::Counter(static_cast<double>(emitted), benchmark::Counter::kIsIterationInvariantRate);
  st.counters["mfd_MB"] = static_cast<double>(fs::file_size(y.mfd)) / 1e6;
  st.counters["anon_growth_kB"] = static_cast<double>(AnonKilobytes() - before);
  SetMessageHandler(nullptr, nullptr);
}
BENCHMARK(BM_YearReplay)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_YearGeraMdbTotal(benchmark::State& st) {
  TapevaultSetMessageHandler(&Quietly, nullptr);
  const Year& y = TheYear();
  const long before = AnonKilobytes();
  for (auto _ : st) {
    if (GeraMdbTotal(y.mfd.c_str(), y.mdb.c_str()) != 0) st.SkipWithError("the job failed");
  }
  st.counters["commands_per_s"] =
      benchmark::Counter(static_cast<double>(y.commands), benchmark::Counter::kIsIterationInvariantRate);
  st.counters["mdb_MB"] = static_cast<double>(fs::file_size(y.mdb)) / 1e6;
  st.counters["anon_growth_kB"] = static_cast<double>(AnonKilobytes() - before);
  TapevaultSetMessageHandler(nullptr, nullptr);
}
BENCHMARK(BM_YearGeraMdbTotal)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every row of the job's database copied into a fresh database of the same schema, table by table,
// in one transaction: what no job writing these rows can beat.
void BM_YearBulkInsertCeiling(benchmark::State& st) {
  TapevaultSetMessageHandler(&Quietly, nullptr);
  const Year& y = TheYear();
  if (!fs::exists(y.mdb) && GeraMdbTotal(y.mfd.c_str(), y.mdb.c_str()) != 0) st.SkipWithError("the job failed");
  int64_t rows = 0;
  for (auto _ : st) {
    st.PauseTiming();
    bench::JobRowCopy copy(y.mdb, y.dir.File("ceiling.mdb"));
    if (!copy.ok()) {
      st.SkipWithError("no database");
      return;
    }
    st.ResumeTiming();
    rows = copy.Copy();
  }
  st.counters["rows"] = static_cast<double>(rows);
  st.counters["commands_per_s"] =
      benchmark::Counter(static_cast<double>(y.commands), benchmark::Counter::kIsIterationInvariantRate);
  TapevaultSetMessageHandler(nullptr, nullptr);
}
BENCHMARK(BM_YearBulkInsertCeiling)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_YearSintegraMonth(benchmark::State& st) {
  TapevaultSetMessageHandler(&Quietly, nullptr);
  const Year& y = TheYear();
  if (!fs::exists(y.mdb) && GeraMdbTotal(y.mfd.c_str(), y.mdb.c_str()) != 0) st.SkipWithError("the job failed");
  const std::string out = y.dir.File("sintegra.txt");
  for (auto _ : st) {
    if (GeraRelatorioSintegra(y.mdb.c_str(), out.c_str(), "MERCADO EXEMPLO LTDA", "RUA DAS FLORES", 123, "",
                              "CENTRO", "01311-000", "SAO PAULO", "11 3333-4444", "", "JOSE", 2004, 6, 0x3F) != 0) {
      st.SkipWithError("the report failed");
    }
  }
  st.counters["out_kB"] = static_cast<double>(fs::file_size(out)) / 1e3;
  TapevaultSetMessageHandler(nullptr, nullptr);
}
BENCHMARK(BM_YearSintegraMonth)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
