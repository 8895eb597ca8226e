// A text history fed arbitrary references and data: results never past the documented sizes,
// failures are -1, and the entries always read back within their limit.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "mfd/text_history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tv::CTextHistory history;
  std::vector<uint8_t> out(tv::CTextHistory::kPlainCapacity + 1, 0xA5);
  size_t pos = 0;
  while (pos + 3 <= size) {
    const int reference = static_cast<int>(data[pos] % 24) - 2;
    const size_t length = (data[pos + 1] | data[pos + 2] << 8) % 1100;
    pos += 3;
    const size_t take = length < size - pos ? length : size - pos;
    int n;
    if (data[pos - 3] >= 240) {
      n = history.Add(data + pos, take);
      if (n >= 0 && static_cast<size_t>(n) >= history.Count()) std::abort();
    } else {
      n = history.Expand(reference, data + pos, take, out.data());
      if (n > static_cast<int>(tv::CTextHistory::kMaxEntry) || out[tv::CTextHistory::kPlainCapacity] != 0xA5) std::abort();
    }
    if (n < -1) std::abort();
    pos += take;
  }
  size_t total = 0;
  for (size_t k = 0; k < history.Count(); ++k) {
    std::span<const uint8_t> text;
    if (!history.Get(k, &text)) std::abort();
    total += text.size() + 2;
  }
  if (total > tv::CTextHistory::kAreaSize) std::abort();
  return 0;
}
