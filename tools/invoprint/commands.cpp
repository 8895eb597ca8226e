#include "tools/invoprint/commands.h"

#include <algorithm>
#include <cstdio>

#include "invoprint.h"

namespace invcli {
namespace {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

int g_messages = 0;

int32_t ToStderr(const char* text, const char* title, uint32_t style, void*) {
  ++g_messages;
  std::string t(text);
  std::replace(t.begin(), t.end(), '\r', '\n');
  std::fprintf(stderr, "invoprint: [%s] %s\n", title, t.c_str());
  switch (style & 0x0F) {
    case 4: return 7;   // Yes/No: No
    case 5: return 2;   // Retry/Cancel: Cancel
    default: return 1;  // OK
  }
}

}  // namespace

Registrar::Registrar(const char* name, const char* summary, int (*run)(int, char**), int order) {
  auto& r = Registry();
  r.push_back({name, summary, run, order});
  std::stable_sort(r.begin(), r.end(), [](const Command& a, const Command& b) { return a.order < b.order; });
}

const std::vector<Command>& Commands() { return Registry(); }

void PrintMessagesToStderr() { InvoprintSetMessageHandler(&ToStderr, nullptr); }

int MessagesShown() { return g_messages; }

}  // namespace invcli
