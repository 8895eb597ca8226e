// The logger's table: for each of the 256 opcodes (raw[1], with no special treatment of the
// extended opcode 62) the command's Portuguese name, or none, and the database logger's handler.
// The names are the printer's own, in UTF-8; they also name the entries of the command table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tv {

class CDBLogger;
class CEcfState;
struct MfdCommand;

// Logs what a command means into the fiscal database, after the common row of the command; the
// command is as its check step left it and the state as its apply step left it. An opcode without
// a handler of its own logs nothing more than the common row and succeeds.
using LoggerHandler = bool (CDBLogger::*)(const MfdCommand& command, const CEcfState& state);

struct CommandName {
  const char* name;       // nullptr when the opcode has no name
  LoggerHandler handler;  // nullptr when the opcode has no handler of its own
};

inline constexpr size_t kCommandNamesSize = 256;

// Filled once from the list in command_names.cpp. The database logger adds its handlers to the
// lines of that list.
extern const std::array<CommandName, kCommandNamesSize> kCommandNames;

// The name of `opcode`, or nullptr.
inline const char* CommandNameOf(uint8_t opcode) { return kCommandNames[opcode].name; }

}  // namespace tv
