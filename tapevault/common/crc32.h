// The standard CRC-32 (IEEE 802.3): reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF,
// result complemented; "123456789" gives 0xCBF43926. Checks the printer-state snapshot.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv {

// `crc` is the result of a previous call, so a long run can be checked in pieces:
// Crc32(b, n2, Crc32(a, n1)) == Crc32 of a followed by b.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace tv
