/*
 * Converts between milliseconds and POSIX timespec values to read the clock and to sleep.
 */
#include "platform/ticks.h"

#include <time.h>

namespace platform {

uint64_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void SleepMs(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A signal ends nanosleep early with the time left in ts, so the loop sleeps just the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace platform
