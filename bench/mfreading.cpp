// The fiscal-memory reading of a full fiscal memory: one user and 2,046 Reductions Z, one a day
// over five and a half years (some 67 months), each with 16 rates drawn so that the summaries
// reach their 80 distinct rates, every amount non-zero; 1,000 detail-tape printings and 44
// software versions. Measured: the complete reading's text through the render step, and its
// logging (the Documentos and LeiturasMemoriaFiscal rows, 2,046 reduction rows, the monthly and
// general summaries and every partial totalizer) through CDBLogger::EmitCommand into a new
// database file.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench_support.h"
#include "common/civil_time.h"
#include "common/message.h"
#include "database/db_logger.h"
#include "database/db_logger_doc.h"
#include "database/sqlite_util.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "mfd/mf_image.h"
#include "mfd/mf_image_writer.h"
#include "mfd/mfd_command.h"

namespace {

using bench::Quietly;
using Scratch = bench::ScratchDir;

constexpr uint32_t kFirstDay = 946728000u;  // 2000-01-01 12:00:00
constexpr uint32_t kDay = 86400;
constexpr int kReductions = 2046;

struct FullMemory {
  tv::MfImageWriter writer;
  tv::CMfImage image;
  tv::CEcfState state;
  tv::MfdCommand command;

  FullMemory() {
    tv::MfIdentification id;
    id.serial = tv::MakeMfText<tv::kMfSerialSize>("QV0101SN000000012345");
    writer.SetIdentification(id);
    writer.AddMfd(tv::MfMfdRecord{0, kFirstDay, ' ', tv::MakeMfText<tv::kMfSerialSize>("MFD0000001")});
    tv::MfUser user;
    user.time = kFirstDay - 3600;
    user.cnpj = tv::MakeMfText<tv::kMfUserTextSize>("12345678000190");
    user.gtCode = tv::MakeMfText<tv::kMfGtCodeSize>("ABCDEFGHIJ");
    writer.AddUser(user);
    uint64_t grandTotal = 0;
    for (int z = 0; z < kReductions; ++z) {
      tv::MfReduction r;
      r.crz = static_cast<uint16_t>(z + 1);
      r.time = kFirstDay + static_cast<uint32_t>(z) * kDay;
      r.coo = static_cast<uint32_t>(100 * (z + 1));
      r.cro = 1;
      uint64_t day = 0;
      for (size_t i = 0; i < 28; ++i) {
        r.amounts[i] = 1000 + static_cast<uint64_t>((z * 31 + static_cast<int>(i) * 7) % 5000);
        if (i < 22) day += r.amounts[i];
      }
      r.amounts[tv::kMfAmountNonFiscal] = 500;
      grandTotal += day;
      r.amounts[tv::kMfAmountGrandTotal] = grandTotal;
      for (size_t k = 0; k < tv::kMfRateCount; ++k) {
        r.rates[k] = tv::MfRate{static_cast<uint16_t>(100 + ((z * 16 + static_cast<int>(k)) % 90) * 25), k >= 12};
      }
      writer.AddReduction(r);
    }
    for (int p = 0; p < 1000; ++p) {
      writer.AddPrinting(tv::MfPrinting{1, kFirstDay + static_cast<uint32_t>(p) * kDay, ' ',
                                        static_cast<uint32_t>(p * 10 + 1), static_cast<uint32_t>(p * 10 + 10)});
    }
    for (int v = 0; v < 44; ++v) {
      writer.AddVersion(tv::MfVersion{1, kFirstDay + static_cast<uint32_t>(v) * kDay, ' ',
                                      {1, 0, static_cast<uint8_t>(v)}});
    }
    image.Attach(writer.image());

    state.SetText(tv::ecf::kSerialNumber, "QV0101SN000000012345", '\0');
    state.ApplyDefaults();
    state.Set(tv::ecf::kReplayMode, uint16_t{2});
    state.Set(tv::ecf::kMfMainLimit, uint16_t{kReductions});
    state.Set(tv::ecf::kMfLastUser, uint16_t{0});
    state.Set(tv::ecf::kMfReductions, uint16_t{kReductions});
    state.Set(tv::ecf::kMfLastPrinting, uint16_t{999});
    state.Set(tv::ecf::kMfPrintings, uint16_t{1000});
    state.Set(tv::ecf::kMfLastVersion, uint16_t{43});
    state.Set(tv::ecf::kCrz, uint16_t{kReductions});
    state.Set(tv::ecf::kCoo, 300000u);
    state.Set(tv::ecf::kGrandTotal, tv::Money96::FromInt64(static_cast<int64_t>(grandTotal) * 100));

    // The complete reading over every CRZ.
    command.Clear();
    command.raw[1] = 8;
    std::memcpy(command.raw.data() + 2, "000001009999I", 13);
    command.length = 15;
    command.startTime = kFirstDay + kReductions * kDay;
    command.endTime = command.startTime + 600;
  }
};

void BM_ReadingText(benchmark::State& state) {
  tv::SetMessageHandler(&Quietly, nullptr);
  FullMemory memory;
  std::string text;
  tv::CEcfEmulator emulator;
  emulator.AttachFiles(nullptr, &memory.image);
  emulator.SetTextSink([](std::string_view b, void* t) { static_cast<std::string*>(t)->append(b); }, &text);
  emulator.SetClock([](void*) { return uint32_t{1070272800}; }, nullptr);
  for (auto _ : state) {
    text.clear();
    tv::MfdCommand c = memory.command;
    if (!emulator.EmitCommand(c, memory.state)) state.SkipWithError("the reading was not rendered");
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["text_KB"] = static_cast<double>(text.size()) / 1024.0;
  tv::SetMessageHandler(nullptr, nullptr);
}

void BM_ReadingLogged(benchmark::State& state) {
  tv::SetMessageHandler(&Quietly, nullptr);
  FullMemory memory;
  double rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Scratch scratch;
    const std::string path = scratch.File("reading.mdb");
    auto doc = tv::CDBLoggerDoc::Create(path);
    auto logger = std::make_unique<tv::CDBLogger>(*doc);
    doc->SetLogger(logger.get());
    logger->AttachFiles(nullptr, &memory.image);
    if (!logger->WriteInitialConfiguration(memory.state)) state.SkipWithError("no initial configuration");
    state.ResumeTiming();

    tv::MfdCommand c = memory.command;
    if (!logger->EmitCommand(c, memory.state)) state.SkipWithError("the reading was not logged");
    logger.reset();
    doc->Shutdown();

    state.PauseTiming();
    doc.reset();
    tv::db::Database db = tv::db::Database::Open(path, SQLITE_OPEN_READONLY);
    tv::db::Statement count(db,
                            "SELECT (SELECT COUNT(*) FROM ReducoesPorLeitMF) + (SELECT COUNT(*) FROM ResumoMensalRedZ) + "
                            "(SELECT COUNT(*) FROM ResumoGeralRedZ) + (SELECT COUNT(*) FROM TotalizacaoAliquotas) + "
                            "(SELECT COUNT(*) FROM ImpressaoMFDPorLeitMF) + (SELECT COUNT(*) FROM VersoesSBPorLeitMF)");
    if (count.Step()) rows = static_cast<double>(count.Int(0));
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
  state.counters["rows/s"] = benchmark::Counter(rows * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  tv::SetMessageHandler(nullptr, nullptr);
}

BENCHMARK(BM_ReadingText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadingLogged)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
