// The printed documents read back for people: the printout reader over a shop's printed text
// (a coupon of the virtual printer, repeated to some 50 MB), alone and with the terminal text
// and the HTML page built for every document. Counters: MB of printer text per second, documents
// per second, and the anonymous memory the run added (flat: one document is held at a time).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "text/printout.h"
#include "text/views.h"
#include "tools/vprinter/vprinter.h"

namespace {

using tv::printout::Document;

// A coupon of the shop's day, as the printer prints it: header, three items, a discount, cash
// with change, a closing message and the footer.
constexpr char kCouponDay[] =
    "mode printer\n"
    "printer serial=\"QV0102030405\" mfd-serial=\"MFD0000001\"\n"
    "user cnpj=\"12345678000190\" ie=\"123456789012\" uf=\"SP\" gt-code=\"ABCDEFGHIJ\" brand=\"QUORVALI\" "
    "model=\"QV-1\" kind=\"ECF-IF\"\n"
    "rate 18.00\nrate 12.00\nclock 2003-12-01T09:12:00\nsection\n"
    "command 0\n"
    "command 9 a13=\"7891000100103\" a29=\"CAFE TORRADO E MOIDO 500G\" a2=\"01\" n4=2 n8=899 n4=0\n"
    "command 9 a13=\"7896005800018\" a29=\"ACUCAR CRISTAL 1KG\" a2=\"02\" n4=2 n8=349 n4=0\n"
    "command 56 a13=\"2000000000015\" a29=\"PAO FRANCES KG\" a2=\"F \" n7=350 n8=12900 n4=0\n"
    "command 32 text=\"D\" n4=1000\n"
    "command 72 n2=01 n14=3000\n"
    "command 34 text=\"Obrigado pela preferencia!\"\n";

// The coupon's printed text, repeated to at least `bytes`.
const std::string& PrintedText(size_t bytes) {
  static std::string text;
  if (!text.empty()) return text;
  bench::ScratchDir dir;
  const tv::vprinter::SimulateResult day = tv::vprinter::Simulate(kCouponDay, dir.File("day.mfd"));
  if (!day.ok || day.text.empty()) std::abort();
  while (text.size() < bytes) text += day.text;
  return text;
}

enum View { kNone, kTerminal, kHtml };

void Read(benchmark::State& st, View view) {
  const std::string& text = PrintedText(50'000'000);
  const long before = bench::AnonKilobytes();
  size_t documents = 0, shown = 0;
  for (auto _ : st) {
    tv::printout::HtmlPage page;
    tv::printout::Reader reader([&](const Document& d) {
      ++documents;
      if (view == kTerminal) shown += tv::printout::TerminalText(d, true).size();
      if (view == kHtml) shown += page.Strip(d).size();
    });
    // In the emulator's fragments: a few dozen bytes at a time.
    for (size_t at = 0; at < text.size(); at += 64) reader.Feed(std::string_view(text).substr(at, 64));
    reader.Finish();
  }
  benchmark::DoNotOptimize(shown);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
  st.counters["documents_per_s"] = benchmark::Counter(static_cast<double>(documents), benchmark::Counter::kIsRate);
  st.counters["anon_growth_kB"] = static_cast<double>(bench::AnonKilobytes() - before);
}

void BM_PrintoutReader(benchmark::State& st) { Read(st, kNone); }
void BM_PrintoutTerminalText(benchmark::State& st) { Read(st, kTerminal); }
void BM_PrintoutHtmlPage(benchmark::State& st) { Read(st, kHtml); }

BENCHMARK(BM_PrintoutReader)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PrintoutTerminalText)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PrintoutHtmlPage)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
