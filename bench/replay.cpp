// The replay from end to end on a large generated .mfd of the commands the emulator accepts today:
//  - decode and dispatch through the command table, with the base emulator as the sink;
//  - GeraMdbTotal, the whole database job (configuration, one logged command each, source stored);
//  - the ceiling of the job: a bare bulk insert of the same AppTableA rows in one transaction.
// Counters: commands per second, the output's size, and the anonymous memory the run added, which
// must not grow with the file (the mapped .mfd is the page cache's, not ours).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "bench_support.h"
#include "common/civil_time.h"
#include "common/message.h"
#include "database/db_logger_doc.h"
#include "database/db_schema.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_device.h"
#include "mfd/mfd_file.h"
#include "mfd/mfd_writer.h"
#include "mfd/section_encoder.h"
#include "tapevault.h"

namespace {

using namespace tv;
namespace fs = std::filesystem;

constexpr size_t kCommandsPerSection = 5'000;
constexpr uint32_t kSectors = 60'000;

using bench::AnonKilobytes;
using bench::Quietly;

struct Generated {
  bench::ScratchDir dir;
  std::string path;
  size_t commands = 0;
  size_t mfdBytes = 0;
  std::vector<MfdCommand> sample;  // the first commands, repeated for the ceiling
};

// Accepted today: the drawer (22, 23), the status (19) and the queries (26, 27, 29, 30, 35), as
// single records and as packages, with and without times.
const Generated& File(size_t count) {
  static std::map<size_t, std::unique_ptr<Generated>> files;
  std::unique_ptr<Generated>& slot = files[count];
  if (slot) return *slot;
  slot = std::make_unique<Generated>();
  Generated& out = *slot;
  out.path = out.dir.File("large.mfd");

  // The fiscal memory is the printer's own, so no section is told as foreign.
  auto device = CMfdDevice::Create(out.path, kSectors * mfd::kUnitsPerSector);
  if (!device) std::abort();
  MfdWriter writer(*device);
  writer.WriteIdentification("BENCH");
  writer.WriteHeaderSectors(nullptr, 0);
  CSectionEncoder enc(writer);
  CEcfState state;
  state.WorkingMemoryReset();
  state.SetText(ecf::kSerialNumber, "QV0102030405", '\0');
  std::mt19937 random(20031201);
  const uint8_t kinds[][3] = {{22, 0, 1}, {23, 0, 1}, {19, 0, 1}, {26, 0, 1}, {27, 0, 1},
                              {29, 0, 1}, {30, 0, 1}, {35, 11, 2}};
  auto check = [&enc](bool ok) {
    if (ok) return;
    std::fprintf(stderr, "virtual printer: %s\n", enc.error().c_str());
    std::abort();
  };
  uint32_t time = MfdTimeFromCivil({2003, 12, 1, 8, 0, 0});
  size_t inSection = 0;
  MfdCommand c;
  while (out.commands < count) {
    if (out.commands == 0 || inSection >= kCommandsPerSection) {
      if (out.commands > 0) check(enc.EndSection());
      inSection = 0;
      state.Set(ecf::kClockFloor, time);
      state.Seal();
      check(enc.BeginSection(state.Get(ecf::kCoo), time, 1, state));
    }
    const bool package = random() % 2 == 0;
    const int n = package ? 2 + static_cast<int>(random() % 6) : 1;
    if (package) check(enc.BeginPackage());
    for (int i = 0; i < n; ++i) {
      const auto& k = kinds[random() % std::size(kinds)];
      const uint8_t bytes[] = {k[0], k[1]};
      time += 1 + random() % 30;
      const auto end = random() % 2 ? std::optional<uint32_t>(time + 1 + random() % 3) : std::nullopt;
      check(enc.Command(bytes, k[2], time, end, &c));
      if (end) time = *end;
      if (out.sample.size() < 10'000) out.sample.push_back(c);
    }
    if (package) check(enc.EndPackage());
    out.commands += static_cast<size_t>(n);
    inSection += static_cast<size_t>(n);
  }
  check(writer.Finish());
  out.mfdBytes = size_t{writer.sector() + 1} * mfd::kSectorSize;
  return out;
}

void BM_ReplayDecodeAndDispatch(benchmark::State& st) {
  SetMessageHandler(&Quietly, nullptr);
  const Generated& g = File(static_cast<size_t>(st.range(0)));
  const long before = AnonKilobytes();
  uint64_t emitted = 0;
  for (auto _ : st) {
    CMfdFile file;
    file.Open(g.path, true);
    CMfImage image;
    CEcfEmulator emulator;
    emulator.AttachMfd(file, image);
    emulator.ReplayAll();
    emitted = emulator.Stats().emitted;
  }
  if (emitted != g.commands) st.SkipWithError("not every command was emitted");
  st.counters["commands"] = static_cast<double>(emitted);
  st.counters["commands_per_s"] =
      benchmark::Counter(static_cast<double>(emitted), benchmark::Counter::kIsIterationInvariantRate);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * g.mfdBytes));
  st.counters["anon_growth_kB"] = static_cast<double>(AnonKilobytes() - before);
  SetMessageHandler(nullptr, nullptr);
}
BENCHMARK(BM_ReplayDecodeAndDispatch)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GeraMdbTotal(benchmark::State& st) {
  TapevaultSetMessageHandler(&Quietly, nullptr);
  const Generated& g = File(static_cast<size_t>(st.range(0)));
  const std::string mdb = g.dir.File("out.mdb");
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
BENCHMARK(BM_GeraMdbTotal)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same rows as the job's AppTableA, bound and inserted in one transaction into a fresh
// database of the same schema and journal mode: what no job can beat.
void BM_BulkInsertCeiling(benchmark::State& st) {
  TapevaultSetMessageHandler(&Quietly, nullptr);
  const Generated& g = File(static_cast<size_t>(st.range(0)));
  const std::string mdb = g.dir.File("ceiling.mdb");
  for (auto _ : st) {
    auto doc = CDBLoggerDoc::Create(mdb);
    if (!doc) {
      st.SkipWithError("no database");
      return;
    }
    doc->Shutdown();
    doc.reset();
    sqlite3* db = nullptr;
    sqlite3_open(mdb.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v3(db, "INSERT INTO AppTableA (id, start, \"end\", data) VALUES (?, ?, ?, ?)", -1,
                       SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
    for (size_t i = 0; i < g.commands; ++i) {
      const MfdCommand& c = g.sample[i % g.sample.size()];
      sqlite3_bind_int(insert, 1, c.raw[1]);
      const std::string start = db::DateText(c.startTime);
      const std::string end = db::DateText(c.endTime);
      sqlite3_bind_text(insert, 2, start.c_str(), static_cast<int>(start.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, end.c_str(), static_cast<int>(end.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 4, c.raw.data() + 2, c.length > 2 ? c.length - 2 : 0, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
  }
  st.counters["commands_per_s"] =
      benchmark::Counter(static_cast<double>(g.commands), benchmark::Counter::kIsIterationInvariantRate);
  st.counters["mdb_MB"] = static_cast<double>(fs::file_size(mdb)) / 1e6;
  TapevaultSetMessageHandler(nullptr, nullptr);
}
BENCHMARK(BM_BulkInsertCeiling)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
