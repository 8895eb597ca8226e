// The fiscal-memory reading's command (8), indices into MfdCommand::raw (raw[1] the opcode): two
// dates DDMMAA, or "00" and two CRZ numbers of four digits each after two more digits, then the
// kind. Its steps (steps_mfreading.cpp), the range it asks for (mf_reading.cpp) and its logging
// (database/log_mfreading.cpp) read the same names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::mfreading {

inline constexpr uint16_t kCommandLength = 15;
inline constexpr size_t kFirstDate = 2;  // DDMMAA; "00" here asks for a CRZ range
inline constexpr size_t kLastDate = 8;   // DDMMAA
inline constexpr size_t kFirstCrz = 4;   // four digits
inline constexpr size_t kLastCrz = 10;   // four digits
inline constexpr size_t kDigitsEnd = 14;  // every byte from kFirstDate to here is a digit
inline constexpr size_t kKindOffset = 14;

// The kinds of reading.
inline constexpr uint8_t kComplete = 'I';
inline constexpr uint8_t kSimplified = 'i';
inline constexpr uint8_t kSerialComplete = 'R';    // requested through the serial port
inline constexpr uint8_t kSerialSimplified = 'r';

}  // namespace tv::mfreading
