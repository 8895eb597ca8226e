// The printer's command names: for each of the 256 opcodes (raw[1], with no special treatment of
// the extended opcode 62) the command's Portuguese name, or none. The names are the printer's own,
// in UTF-8, taken from the list of commands (command_list.def) that the command table is built
// from. The database logger's handler per opcode lives with the logger (database/logger_handlers.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tv {

struct CommandName {
  const char* name;  // nullptr when the opcode has no name
};

inline constexpr size_t kCommandNamesSize = 256;

// Filled once from the list in command_names.cpp.
extern const std::array<CommandName, kCommandNamesSize> kCommandNames;

// The name of `opcode`, or nullptr.
inline const char* CommandNameOf(uint8_t opcode) { return kCommandNames[opcode].name; }

}  // namespace tv
