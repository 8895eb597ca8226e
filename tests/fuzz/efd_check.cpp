// The EFD check over arbitrary bytes: it never fails, and it answers the same every time.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "efd/efd_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tv::efd::CheckReport a = tv::efd::CheckEfd(text);
  const tv::efd::CheckReport b = tv::efd::CheckEfd(text);
  if (a.errors != b.errors || a.warnings != b.warnings || a.lines != b.lines) std::abort();
  return 0;
}
