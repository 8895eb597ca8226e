/*
 * Supplies the process-wide link state as a function-local static built on first use, plus a
 * monotonic millisecond clock and a wait that sleeps until that clock's value changes.
 */
#include "link/link_settings.h"

#include <time.h>

namespace tv {

LinkState& Link() {
  static LinkState state;
  return state;
}

int64_t TickMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void WaitForNextTick() {
  const int64_t start = TickMs();
  while (TickMs() == start) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Sleep to the next millisecond boundary.
    timespec rest{0, 1000000 - now.tv_nsec % 1000000};
    ::nanosleep(&rest, nullptr);
  }
}

}  // namespace tv
