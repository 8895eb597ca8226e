// The Reduction Z's command (5), indices into MfdCommand::raw (raw[1] the opcode): without
// parameters, or with a new date and time DDMMAAhhmmss (years from 2000), each form followed by
// the fiscal-memory status block that the printer records after it. Its steps
// (steps_readings.cpp) and its logging (database/log_readings.cpp) read the same names; the
// Reading X (6, 69) has no parameters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emulator/ecf_state_layout.h"

namespace tv::readings {

inline constexpr uint16_t kZPlain = 2;
inline constexpr uint16_t kZWithDate = 14;
inline constexpr size_t kZDate = 2;  // DDMMAAhhmmss
inline constexpr uint16_t kStatusBlock = static_cast<uint16_t>(ecf::kMfStatusBlock.size);
inline constexpr uint16_t kZLongest = kZWithDate + kStatusBlock;  // 36

}  // namespace tv::readings
