// Logging speed of the database logger: commands of the kinds the replay emits, through
// CDBLogger::EmitCommand (a savepoint per command inside batches committed once a second): coupon
// openings (document and coupon rows) and items (catalogue look-up over a catalogue of kItemKinds
// items, item row) write their own rows, the other kinds their AppTableA row only. The ceiling is a
// bare bulk insert of the AppTableA rows in one transaction through one prepared statement, on the
// same kind of file (WAL, synchronous NORMAL). Counters: commands per second, output size, and the
// resident memory at the start and at the end of the run with the process's peak (it must not
// grow with the number of commands).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/message.h"
#include "database/db_logger.h"
#include "database/db_logger_doc.h"
#include "database/db_schema.h"
#include "emulator/ecf_state.h"
#include "mfd/mfd_command.h"

namespace {

namespace fs = std::filesystem;

using bench::PeakMb;
using bench::ResidentMb;
using bench::Quietly;
using Scratch = bench::ScratchDir;

// Distinct items the shop sells: the catalogue grows to this many rows.
constexpr uint64_t kItemKinds = 5000;
constexpr uint32_t kStartTime = 1070272800u;

// A day of a shop's commands as the replay emits them: item sales (the internal item command with
// its record), payments, document text, coupon openings and closings; times one second apart.
std::vector<tv::MfdCommand> CommandMix() {
  struct Kind {
    uint8_t opcode;
    uint16_t length;
  };
  const Kind kinds[] = {{0x00, 143}, {0xB0, 303}, {0xB0, 303}, {0xB0, 303}, {0xB1, 26},
                        {0xB2, 40},  {0x43, 50},  {0x43, 50},  {0x22, 20}};
  std::vector<tv::MfdCommand> mix;
  uint32_t time = 1070272800u;
  for (const Kind& k : kinds) {
    tv::MfdCommand c;
    c.Clear();
    c.raw[1] = k.opcode;
    for (size_t i = 2; i < k.length; ++i) c.raw[i] = static_cast<uint8_t>('0' + (i * 7 + k.opcode) % 43);
    c.length = k.length;
    c.startTime = time;
    c.endTime = time + 1;
    time += 2;
    mix.push_back(c);
  }
  return mix;
}


void Report(benchmark::State& state, uint64_t commands, const std::string& path, double rssStart) {
  state.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
  std::error_code ec;
  state.counters["output_MB"] = static_cast<double>(fs::file_size(path, ec)) / 1048576.0;
  state.counters["rss_start_MB"] = rssStart;
  state.counters["rss_end_MB"] = ResidentMb();
  state.counters["peak_MB"] = PeakMb();
}

void BM_EmitCommand(benchmark::State& state) {
  tv::SetMessageHandler(&Quietly, nullptr);
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  std::vector<tv::MfdCommand> mix = CommandMix();
  tv::CEcfState ecf;
  ecf.SetText(tv::ecf::kSerialNumber, "QV0101SN000000012345", '\0');
  ecf.ApplyDefaults();
  // The text lines (67) go to a management report: the logger appends them to its row.
  ecf.Set(tv::ecf::kReportOpen, uint8_t{1});
  for (auto _ : state) {
    state.PauseTiming();
    Scratch scratch;
    const std::string path = scratch.File("bench.mdb");
    auto doc = tv::CDBLoggerDoc::Create(path);
    auto logger = std::make_unique<tv::CDBLogger>(*doc);
    doc->SetLogger(logger.get());
    const double rssStart = ResidentMb();
    state.ResumeTiming();

    logger->WriteInitialConfiguration(ecf);
    uint32_t coo = 0;
    uint64_t sold = 0;
    for (uint64_t i = 0; i < count; ++i) {
      // Each command at its own time; a coupon opening advances COO, an item names one of the
      // shop's items (its code and description), as the apply steps and the shop would.
      tv::MfdCommand c = mix[i % mix.size()];
      c.startTime = kStartTime + static_cast<uint32_t>(2 * i);
      c.endTime = c.startTime + 1;
      if (c.raw[1] == 0x00) {
        ecf.Set(tv::ecf::kCoo, ++coo);
        ecf.Set(tv::ecf::kItemCount, 0);
      } else if (c.raw[1] == 0xB0) {
        ecf.Set(tv::ecf::kItemCount, static_cast<uint16_t>(ecf.Get(tv::ecf::kItemCount) + 1));
        const uint64_t kind = (sold++ * 7919) % kItemKinds;
        std::snprintf(reinterpret_cast<char*>(&c.raw[2]), 49, "%013llu",
                      static_cast<unsigned long long>(kind));
        std::snprintf(reinterpret_cast<char*>(&c.raw[51]), 201, "PRODUTO %llu",
                      static_cast<unsigned long long>(kind));
      }
      if (!logger->EmitCommand(c, ecf)) state.SkipWithError("a command failed");
    }
    logger.reset();
    doc->Shutdown();

    state.PauseTiming();
    Report(state, count, path, rssStart);
    doc.reset();
    state.ResumeTiming();
  }
  tv::SetMessageHandler(nullptr, nullptr);
}

// The same rows, inserted in bulk: one transaction, one prepared statement, nothing else.
void BM_BareBulkInsert(benchmark::State& state) {
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  const std::vector<tv::MfdCommand> mix = CommandMix();
  for (auto _ : state) {
    state.PauseTiming();
    Scratch scratch;
    const std::string path = scratch.File("bulk.mdb");
    {
      auto doc = tv::CDBLoggerDoc::Create(path);  // the same schema and file settings
      doc->Shutdown();
    }
    const double rssStart = ResidentMb();
    state.ResumeTiming();

    tv::db::Database db = tv::db::Database::Open(path, SQLITE_OPEN_READWRITE);
    db.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; BEGIN");
    {
      tv::db::Statement insert(
          db, "INSERT INTO \"AppTableA\" (\"id\", \"start\", \"end\", \"data\") VALUES (?1, ?2, ?3, ?4)");
      for (uint64_t i = 0; i < count; ++i) {
        const tv::MfdCommand& c = mix[i % mix.size()];
        insert.Reset();
        insert.BindInt(1, c.raw[1]);
        insert.BindText(2, tv::db::DateText(c.startTime));
        insert.BindText(3, tv::db::DateText(c.endTime));
        insert.BindBlob(4, std::span<const uint8_t>(c.raw.data() + 2, c.length - 2u));
        insert.Run();
      }
    }
    db.Exec("COMMIT; PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE");
    db.Close();

    state.PauseTiming();
    Report(state, count, path, rssStart);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_EmitCommand)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareBulkInsert)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
