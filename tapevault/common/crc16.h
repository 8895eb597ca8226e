// CRC-16 of the printer's storage and line: reflected polynomial 0x8408, initial value 0, no
// final XOR (the KERMIT parameters; "123456789" gives 0x2189). Checks MFD sectors, fiscal-memory
// records and download blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv {

uint16_t Crc16(const uint8_t* data, size_t size, uint16_t crc = 0);

}  // namespace tv
