#include "emulator/command_names.h"

namespace tv {

namespace {

struct NamedOpcode {
  uint8_t opcode;
  const char* name;
};

// The names of the list of commands; every other opcode has none.
constexpr NamedOpcode kListed[] = {
#define COMMAND(index, name, check, apply, render, reRecord, flags) {index, name},
#include "emulator/command_list.def"
#undef COMMAND
};

constexpr std::array<CommandName, kCommandNamesSize> BuildNames() {
  std::array<CommandName, kCommandNamesSize> names{};
  for (const NamedOpcode& n : kListed) names[n.opcode] = {n.name};
  return names;
}

}  // namespace

constinit const std::array<CommandName, kCommandNamesSize> kCommandNames = BuildNames();

}  // namespace tv
