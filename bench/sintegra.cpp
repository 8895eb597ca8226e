// Sintegra report time and peak memory for a month of 100,000 items over 30 days and 500 products
// (every register). The month's database is generated when the benchmark starts.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "../tests/support/fiscal_db_builder.h"
#include "common/message.h"
#include "tapevault.h"

namespace {

namespace fs = std::filesystem;
using tvtest::Cents;

constexpr int kDays = 30;
constexpr int kItems = 100'000;
constexpr int kProducts = 500;
constexpr int kItemsPerCoupon = 6;

struct Month {
  fs::path dir;
  std::string mdb, out;
};

// June 2004: coupons of six items, every fifth with a subtotal discount and every seventh with a
// surcharge, one item in fifty cancelled, one coupon in a hundred cancelled; a reduction a day.
const Month& GeneratedMonth() {
  static const Month month = [] {
    Month m;
    m.dir = fs::temp_directory_path() / ("bench-sintegra-" + std::to_string(::getpid()));
    fs::create_directories(m.dir);
    m.mdb = (m.dir / "mes.mdb").string();
    m.out = (m.dir / "sintegra.txt").string();
    tvtest::FiscalDbBuilder b(m.mdb);
    b.taxpayer = b.Taxpayer("12.345.678/0001-95", "111.222.333.444", "SP");
    const int64_t rates[] = {b.Rate('T', "18,00%", 0), b.Rate('T', "12,00%", 1), b.Rate('T', "07,00%", 2),
                             b.Rate('S', "05,00%", 3), tvtest::FiscalDbBuilder::kRateF,
                             tvtest::FiscalDbBuilder::kRateI, tvtest::FiscalDbBuilder::kRateN};
    for (int p = 0; p < kProducts; ++p) {
      char code[16];
      std::snprintf(code, sizeof code, "789%07d", p);
      b.Product(code, "PRODUTO " + std::to_string(p), p % 3 == 0 ? "KG" : "UN");
    }
    const int coupons = kItems / kItemsPerCoupon + 1;
    const int perDay = coupons / kDays + 1;
    int64_t coo = 1, gt = 0;
    int items = 0, crz = 0;
    for (int day = 1; day <= kDays && items < kItems; ++day) {
      int64_t dayGross = 0;
      for (int c = 0; c < perDay && items < kItems; ++c) {
        char start[32];
        std::snprintf(start, sizeof start, "2004-06-%02d %02d:%02d:%02d", day, 8 + c / 60 % 12,
                      c % 60, c * 7 % 60);
        tvtest::CouponValues v;
        const int n = std::min(kItemsPerCoupon, kItems - items);
        std::vector<tvtest::ItemValues> list;
        for (int i = 0; i < n; ++i, ++items) {
          tvtest::ItemValues it;
          it.ordem = i + 1;
          it.product = 1 + (items * 37) % kProducts;
          it.quantity = (items % 4 == 0) ? 1.5 : 1 + items % 3;
          it.unitPrice = Cents(99 + (items * 13) % 5000);
          it.rate = rates[it.product % 7];
          it.total = static_cast<int64_t>(it.unitPrice * it.quantity) / 100 * 100;
          it.cancelled = items % 50 == 0;
          if (!it.cancelled) v.subTotal += it.total;
          list.push_back(it);
        }
        if (c % 5 == 0) v.discount = v.subTotal / 10 / 100 * 100;
        if (c % 7 == 0) v.surcharge = Cents(150);
        v.cancelled = c % 100 == 99;
        b.Coupon(coo, start, v);
        for (const auto& it : list) b.Item(coo, start, it);
        dayGross += v.subTotal + v.surcharge;
        ++coo;
      }
      gt += dayGross;
      char z[32], ref[16];
      std::snprintf(z, sizeof z, "2004-06-%02d 23:00:00", day);
      std::snprintf(ref, sizeof ref, "2004-06-%02d", day);
      b.Reduction(coo, z, ref, {++crz, 1, dayGross, gt, Cents(100), Cents(50), 0, 0, 0, 0, 0, 0});
      for (int r = 0; r < 4; ++r) b.ReductionRate(coo, z, rates[r], dayGross / 5);
      ++coo;
    }
    b.Finish();
    return m;
  }();
  return month;
}

using bench::Quietly;

int32_t RunReport(const Month& m) {
  return GeraRelatorioSintegra(m.mdb.c_str(), m.out.c_str(), "MERCADO EXEMPLO LTDA", "RUA DAS FLORES",
                               123, "", "CENTRO", "01311-000", "SAO PAULO", "11 3333-4444", "", "JOSE",
                               2004, 6, 0x3F);
}

// The peak resident memory of one report run, measured in a child process so that the generated
// month in this one does not count.
double PeakMemoryMb(const Month& m) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    TapevaultSetMessageHandler(&Quietly, nullptr);
    ::_exit(RunReport(m) == 0 ? 0 : 1);
  }
  int status = 0;
  struct rusage ru {};
  if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid) return -1;
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_SintegraMonth(benchmark::State& state) {
  const Month& m = GeneratedMonth();
  TapevaultSetMessageHandler(&Quietly, nullptr);
  for (auto _ : state) {
    if (RunReport(m) != 0 || !fs::exists(m.out)) state.SkipWithError("the report did not run");
  }
  state.counters["items"] = kItems;
  state.counters["db_mb"] = static_cast<double>(fs::file_size(m.mdb)) / 1e6;
  state.counters["out_lines"] = static_cast<double>(fs::file_size(m.out)) / 128;
  state.counters["peak_rss_mb"] = PeakMemoryMb(m);
  std::error_code ec;
  fs::remove_all(m.dir, ec);
}

}  // namespace

BENCHMARK(BM_SintegraMonth)->Unit(benchmark::kMillisecond)->Iterations(3);
