// Sub-commands of the tapevault command line. Each lives in a file of its own and registers
// itself with a static Registrar, so adding a command touches no shared list.
#pragma once

#include <vector>

namespace tvcli {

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

}  // namespace tvcli
