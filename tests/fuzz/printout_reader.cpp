// libFuzzer target: the reader of the printer's stream over arbitrary bytes, fed whole and in
// fragments cut where the input's first byte says. Every line stays within the paper's 48
// columns, every document holds a printed character and no more than the reader's line limit, and
// the two feedings give the same documents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/printout.h"
#include "text/views.h"

namespace {

using tv::printout::Document;

std::vector<std::string> Read(std::string_view bytes, size_t fragment) {
  std::vector<std::string> docs;
  tv::printout::Reader reader([&](const Document& d) {
    if (d.lines.empty() || d.lines.size() > tv::printout::Reader::kMaxLines) std::abort();
    std::string shown = d.Anchor() + "\n";
    for (const auto& line : d.lines) {
      if (line.Columns() > tv::printout::kColumns) std::abort();
      for (const auto& run : line.runs) {
        shown += (run.bold ? "*" : "") + std::string(run.wide ? "<" : "") + run.text + "|";
      }
      shown += "\n";
    }
    // The views take whatever the reader gives.
    tv::printout::HtmlPage page;
    (void)page.Strip(d);
    (void)tv::printout::TerminalText(d, true);
    docs.push_back(shown);
  });
  for (size_t at = 0; at < bytes.size(); at += fragment) reader.Feed(bytes.substr(at, fragment));
  reader.Finish();
  return docs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t fragment = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (Read(bytes, bytes.size() + 1) != Read(bytes, fragment)) std::abort();
  return 0;
}
