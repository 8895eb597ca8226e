// The free-text check over arbitrary bytes: it answers only 0, 83 or 84, the same answer every
// time, and a text that ends inside a sequence is never accepted.
#include <cstdint>
#include <cstdlib>

#include "emulator/document_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t answer = tv::CheckFreeText(data, size);
  if (answer != 0 && answer != 83 && answer != 84) std::abort();
  if (tv::CheckFreeText(data, size) != answer) std::abort();
  // The classes of the bytes do not depend on what follows them, so a prefix of an accepted text
  // is accepted or ends inside a sequence (the last 64 prefixes keep a run fast).
  if (answer == 0) {
    for (size_t n = size > 64 ? size - 64 : 0; n < size; ++n) {
      const int32_t prefix = tv::CheckFreeText(data, n);
      if (prefix != 0 && prefix != 84) std::abort();
    }
  }
  return 0;
}
