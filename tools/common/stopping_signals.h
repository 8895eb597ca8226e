// What both command lines do on SIGINT, SIGTERM and SIGHUP: the library removes the files it was
// writing, the user is told "PROGRAM COMMAND: interrupted before the end; WHAT", and the process
// ends by the same signal, so its caller sees how it ended. A command that cancels its work
// gracefully on a signal installs its own handler over this one.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace cli {

struct StoppingSignal {
  void (*removeFiles)() = nullptr;  // async-signal-safe
  const char* program = "";
  const char* command = "";
  const char* what = "";  // what was removed, after "interrupted before the end; "
};

inline StoppingSignal g_stoppingSignal;

inline void OnStoppingSignal(int signal) {
  const StoppingSignal& s = g_stoppingSignal;
  if (s.removeFiles != nullptr) s.removeFiles();
  const char* parts[] = {s.program, " ", s.command, ": interrupted before the end; ", s.what, "\n"};
  for (const char* part : parts) {
    const ssize_t ignored = ::write(STDERR_FILENO, part, std::strlen(part));
    (void)ignored;
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Installs the handler for the three signals, each blocking the others while it runs. The texts
// must outlive the process's run (string literals, or a registered command's name).
inline void HandleStoppingSignals(const StoppingSignal& how) {
  g_stoppingSignal = how;
  struct sigaction sa = {};
  sa.sa_handler = &OnStoppingSignal;
  sigemptyset(&sa.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, s);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

}  // namespace cli
