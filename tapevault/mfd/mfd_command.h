// One printer command read back from the MFD, as every check, apply and render step and the
// database logger receive it.
#pragma once

#include <array>
#include <cstdint>

namespace tv {

inline constexpr uint8_t kEsc = 27;
inline constexpr uint8_t kExtendedOpcode = 62;  // '>': the sub-opcode is raw[2]
inline constexpr size_t kMfdCommandRawSize = 1027;

struct MfdCommand {
  uint16_t length = 0;     // meaningful bytes of raw, the ESC prefix included
  uint32_t startTime = 0;  // MFD time the command began; 0 when not recorded
  uint32_t endTime = 0;    // MFD time the command ended; 0 when not recorded
  std::array<uint8_t, kMfdCommandRawSize> raw{};  // ESC, opcode, parameters
  int32_t result = 0;      // printer error code of the check step; 0 = accepted

  uint8_t opcode() const { return raw[1]; }
  // Zero-fills the record and sets the ESC prefix, as before each command is decoded.
  void Clear() {
    *this = MfdCommand{};
    raw[0] = kEsc;
  }
};

}  // namespace tv
