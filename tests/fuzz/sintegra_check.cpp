// The Sintegra check over arbitrary bytes: it answers, the same answer every time, with every
// violation on a line of the file (or on the file as a whole).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sintegra/sintegra_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tv::sintegra::CheckResult r = tv::sintegra::CheckSintegraFile(bytes);
  for (const auto& v : r.violations) {
    if (v.line > r.lines || v.rule.empty()) std::abort();
  }
  if (tv::sintegra::CheckSintegraFile(bytes).violations.size() != r.violations.size()) std::abort();
  return 0;
}
