// The item dictionary driven by arbitrary operations: lookups of any index, additions of any
// length; what was added reads back, and every held entry is found again without a new entry.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "mfd/item_dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tv::CItemDictionary dictionary;
  size_t pos = 0;
  while (pos + 2 <= size) {
    const uint16_t op = static_cast<uint16_t>(data[pos] | data[pos + 1] << 8);
    pos += 2;
    if (op & 0x8000) {
      std::span<const uint8_t> bytes;
      if (dictionary.Lookup(op & 0x3FFF, &bytes) && bytes.size() > tv::CItemDictionary::kMaxLength) std::abort();
      continue;
    }
    // Lengths up to 16,383: short strings come from the input, long ones are filled.
    const size_t length = op & 0x3FFF;
    std::vector<uint8_t> text(length, static_cast<uint8_t>(op));
    const size_t take = length < size - pos ? length : size - pos;
    if (take) std::memcpy(text.data(), data + pos, take);
    pos += take;
    const int index = dictionary.FindOrAdd(text.data(), text.size());
    if (length > tv::CItemDictionary::kMaxLength) {
      if (index != -1) std::abort();
      continue;
    }
    std::span<const uint8_t> bytes;
    if (index < 0 || !dictionary.Lookup(static_cast<size_t>(index), &bytes)) std::abort();
    if (bytes.size() != length || (length && std::memcmp(bytes.data(), text.data(), length) != 0)) std::abort();
  }
  for (size_t i = 0; i < tv::CItemDictionary::kEntryCount; ++i) {
    std::span<const uint8_t> bytes;
    if (!dictionary.Lookup(i, &bytes)) continue;
    const std::vector<uint8_t> held(bytes.begin(), bytes.end());
    const int next = dictionary.NextIndex();
    if (dictionary.FindOrAdd(held.data(), held.size()) != static_cast<int>(i) || dictionary.NextIndex() != next) std::abort();
  }
  return 0;
}
