// A chain of stores on PostgreSQL: a month of a busy shop per printer, written by the virtual
// printer in printer mode and replayed into its fiscal database, then:
//  - publishing 10 and 50 printers' months into a fresh database by 1 and by 2 processes: rows/s
//    and commands/s (raw command rows), and the database's size; without the source .mfd files,
//    and once with them;
//  - the ceiling: the same rows copied with COPY alone into plain tables of the same columns (no
//    key, no conflict check, no remapping), by as many processes;
//  - one establishment's monthly Sintegra file from the chain's database: a store of one printer
//    and a store of five.
// Printers: two months generated from different seeds, each copied to half of the printers with
// the printer's own serial number and its store's CNPJ (store 0 has printer 0 alone; the others
// five printers each). The server is a throwaway cluster with durable settings (fsync on).
// TV_BENCH_CHAIN_COUPONS sets the coupons per day (default 40).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "chain/chain_schema.h"
#include "chain/chain_sintegra.h"
#include "chain/publish.h"
#include "chain/throwaway_cluster.h"
#include "common/message.h"
#include "database/db_schema.h"
#include "database/sqlite_util.h"
#include "tapevault.h"
#include "tools/vprinter/shop_month.h"
#include "tools/vprinter/vprinter.h"

namespace {

using namespace tv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int CouponsPerDay() {
  const char* v = std::getenv("TV_BENCH_CHAIN_COUPONS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 40;
}

// December 2004 of a busy shop: every day coupons of 1 to 30 items of 2,000 products.
std::string MonthScript(unsigned seed) {
  vprinter::ShopMonth m;
  m.couponsPerDay = CouponsPerDay();
  m.maxItems = 30;
  m.products = 2000;
  m.seed = seed;
  m.sectors = 60000;
  return vprinter::ShopMonthScript(m);
}

std::string Serial(size_t i) {
  char text[24];
  std::snprintf(text, sizeof text, "QV%010zu", i + 1);
  return text;
}
size_t StoreOf(size_t i) { return i == 0 ? 0 : 1 + (i - 1) / 5; }
std::string Cnpj(size_t store) {
  char text[24];
  std::snprintf(text, sizeof text, "%08zu000190", 10000000 + store);
  return text;
}

struct Chain {
  bench::ScratchDir dir;
  std::vector<std::string> files;  // one .mdb per printer
  int64_t commandsPerFile[2] = {0, 0};
  int64_t rowsPerFile[2] = {0, 0};
  std::unique_ptr<chain::ThrowawayCluster> cluster;
  std::map<int, std::string> published;  // printers → database published by one process
};

int64_t RowsOf(const std::string& mdb, const char* sql) {
  db::Database db = db::Database::Open(mdb, SQLITE_OPEN_READONLY);
  db::Statement st(db, sql);
  st.Step();
  return st.Int(0);
}

// Ends the run after a failure, stopping the server first (an abort runs no destructor).
[[noreturn]] void Fail(Chain& c, const std::string& why) {
  std::fprintf(stderr, "bench_chain: %s\n", why.c_str());
  c.cluster.reset();
  std::abort();
}

Chain& TheChain() {
  static Chain c;
  static const bool built = [] {
    SetMessageHandler(&bench::Quietly, nullptr);
    c.cluster = std::make_unique<chain::ThrowawayCluster>(chain::ThrowawayCluster::Settings::kDurable);
    std::string bases[2];
    for (int b = 0; b < 2; ++b) {
      const std::string mfd = c.dir.File(("base" + std::to_string(b) + ".mfd").c_str());
      bases[b] = c.dir.File(("base" + std::to_string(b) + ".mdb").c_str());
      const vprinter::SimulateResult r = vprinter::Simulate(MonthScript(20041201u + static_cast<unsigned>(b)), mfd, {false, false, {}});
      if (!r.ok) {
        Fail(c, "virtual printer: " + r.error);
      }
      if (GeraMdbTotal(mfd.c_str(), bases[b].c_str()) != 0) Fail(c, "the database job failed");
      c.commandsPerFile[b] = RowsOf(bases[b], "SELECT count(*) FROM AppTableA");
      int64_t rows = 0;
      for (const db::TableDef& t : db::Schema()) {
        if (std::string_view(t.name) != "AppTableB") rows += RowsOf(bases[b], ("SELECT count(*) FROM \"" + std::string(t.name) + "\"").c_str());
      }
      c.rowsPerFile[b] = rows;
    }
    for (size_t i = 0; i < 50; ++i) {
      const std::string path = c.dir.File(("ecf" + std::to_string(i) + ".mdb").c_str());
      fs::copy_file(bases[i % 2], path);
      db::Database db = db::Database::Open(path, SQLITE_OPEN_READWRITE);
      for (const char* sql : {"UPDATE IdentidadeECF SET IDNumSerie = ?1", "UPDATE Documentos SET NumSerieECF = ?1"}) {
        db::Statement st(db, sql);
        st.BindText(1, Serial(i)).Run();
      }
      db::Statement st(db, "UPDATE Contribuintes SET CNPJ = ?1");
      st.BindText(1, Cnpj(StoreOf(i))).Run();
      c.files.push_back(path);
    }
    return true;
  }();
  (void)built;
  return c;
}

// Runs job(first, count, process) in `processes` processes, the printers split between them.
template <class Job>
double InProcesses(Chain& c, size_t printers, int processes, Job job) {
  const auto start = Clock::now();
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int status = 0;
      try {
        for (size_t i = static_cast<size_t>(p); i < printers; i += static_cast<size_t>(processes)) job(i, p);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  bool ok = true;
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!ok) Fail(c, "a process failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int64_t Rows(size_t printers, const int64_t (&perFile)[2]) {
  int64_t n = 0;
  for (size_t i = 0; i < printers; ++i) n += perFile[i % 2];
  return n;
}

void BM_ChainPublish(benchmark::State& st) {
  Chain& c = TheChain();
  const size_t printers = static_cast<size_t>(st.range(0));
  const int processes = static_cast<int>(st.range(1));
  const bool withSource = st.range(2) != 0;
  static int databases = 0;
  double seconds = 0;
  std::string url;
  for (auto _ : st) {
    url = c.cluster->CreateDatabase("chain" + std::to_string(++databases));
    {
      chain::Connection pg = chain::Connection::Open(url);
      chain::Migrate(pg);
    }
    seconds = InProcesses(c, printers, processes, [&](size_t i, int) {
      chain::Connection pg = chain::Connection::Open(url);
      chain::Publish(pg, c.files[i], {"", withSource});
    });
    st.SetIterationTime(seconds);
  }
  chain::Connection pg = chain::Connection::Open(url);
  const double mb = static_cast<double>(pg.Query("SELECT pg_database_size(current_database())").Int(0, 0)) / 1e6;
  const double rows = static_cast<double>(Rows(printers, c.rowsPerFile));
  st.counters["rows/s"] = rows / seconds;
  st.counters["commands/s"] = static_cast<double>(Rows(printers, c.commandsPerFile)) / seconds;
  st.counters["rows"] = rows;
  st.counters["db_MB"] = mb;
  st.counters["MB/printer"] = mb / static_cast<double>(printers);
  if (processes == 1 && !withSource) c.published[static_cast<int>(printers)] = url;
}
// printers, processes, with the source .mfd files (AppTableB) or without
BENCHMARK(BM_ChainPublish)
    ->Args({10, 1, 0})->Args({10, 2, 0})->Args({10, 1, 1})->Args({50, 1, 0})->Args({50, 2, 0})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The same printers' rows by COPY alone: what no publication of them can beat.
void BM_ChainCopyCeiling(benchmark::State& st) {
  Chain& c = TheChain();
  const size_t printers = static_cast<size_t>(st.range(0));
  const int processes = static_cast<int>(st.range(1));
  const std::string url = c.cluster->CreateDatabase("ceiling" + std::to_string(printers) + "_" +
                                                    std::to_string(processes));
  double seconds = 0;
  for (auto _ : st) {
    seconds = InProcesses(c, printers, processes, [&](size_t i, int p) {
      chain::Connection pg = chain::Connection::Open(url);
      chain::CopyCeiling(pg, c.files[i], "teto" + std::to_string(p), false);
    });
    st.SetIterationTime(seconds);
  }
  st.counters["rows/s"] = static_cast<double>(Rows(printers, c.rowsPerFile)) / seconds;
  st.counters["commands/s"] = static_cast<double>(Rows(printers, c.commandsPerFile)) / seconds;
}
BENCHMARK(BM_ChainCopyCeiling)
    ->Args({10, 1})->Args({10, 2})->Args({50, 1})->Args({50, 2})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// One store's monthly Sintegra file from the chain of `printers`: store 0 (one printer) or
// store 1 (five printers).
void BM_ChainSintegraStore(benchmark::State& st) {
  Chain& c = TheChain();
  const int printers = static_cast<int>(st.range(0));
  const size_t store = static_cast<size_t>(st.range(1));
  if (c.published.count(printers) == 0) {
    st.SkipWithError("publish first (BM_ChainPublish with one process)");
    return;
  }
  SintegraSettings s;
  s.outFile = c.dir.File("sintegra.txt");
  s.companyName = "REDE EXEMPLO";
  s.year = 2004;
  s.month = 12;
  s.options = 0x3F;
  chain::ChainSintegraResult r;
  for (auto _ : st) {
    r = chain::SintegraFromChain(c.published[printers], {Cnpj(store), "123456789012"}, s);
    if (!r.written) {
      st.SkipWithError(r.error.c_str());
      return;
    }
  }
  st.counters["printers"] = static_cast<double>(r.ecfs.size());
  st.counters["lines"] = static_cast<double>(fs::file_size(s.outFile) / 128);
}
BENCHMARK(BM_ChainSintegraStore)
    ->Args({10, 0})->Args({10, 1})->Args({50, 0})->Args({50, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
