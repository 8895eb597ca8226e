// The database logger's handler per opcode (raw[1], with no special treatment of the extended
// opcode 62): the logging operation that writes what a command means, after its AppTableA row.
// One line per opcode with a handler in logger_handlers.cpp; every other opcode logs nothing more
// than the common row and succeeds.
#pragma once

#include <array>
#include <cstddef>

namespace tv {

class CDBLogger;
class CEcfState;
struct MfdCommand;

// The command arrives as its check step left it (items, closings and payments rewritten into the
// internal commands 176, 177 and 178) and the state as its apply step left it.
using LoggerHandler = bool (CDBLogger::*)(const MfdCommand& command, const CEcfState& state);

inline constexpr size_t kLoggerHandlerCount = 256;

// nullptr for an opcode without a handler of its own.
extern const std::array<LoggerHandler, kLoggerHandlerCount> kLoggerHandlers;

}  // namespace tv
