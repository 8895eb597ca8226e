#include "tools/tapevault/commands.h"

#include <algorithm>

namespace tvcli {
namespace {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

}  // namespace

Registrar::Registrar(const char* name, const char* summary, int (*run)(int, char**), int order) {
  auto& r = Registry();
  r.push_back({name, summary, run, order});
  std::stable_sort(r.begin(), r.end(), [](const Command& a, const Command& b) { return a.order < b.order; });
}

const std::vector<Command>& Commands() { return Registry(); }

}  // namespace tvcli
