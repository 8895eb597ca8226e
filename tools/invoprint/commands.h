// Sub-commands of the invoprint command line. Each lives in a file of its own and registers
// itself with a static Registrar, so adding a command touches no shared list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace invcli {

struct Command {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);  // argv[0] is the command's name
  int order;                          // position in the --help listing
};

// All sub-commands, in --help order.
const std::vector<Command>& Commands();

struct Registrar {
  Registrar(const char* name, const char* summary, int (*run)(int, char**), int order);
};

// Installs a message handler that writes the library's messages to stderr (a carriage return
// inside a message becomes a line break) and counts them.
void PrintMessagesToStderr();
int MessagesShown();

}  // namespace invcli
