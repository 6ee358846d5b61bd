#pragma once
#include <cstdint>
#include <functional>

#include "platform/ticks.h"
#include "support/patience.h"

// Polls until the condition holds or the time is up; every wait in a test is bounded.
inline bool WaitUntil(const std::function<bool()>& cond, uint64_t timeoutMs = kPatienceMs) {
  const uint64_t end = platform::TickCount() + timeoutMs;
  while (!cond()) {
    if (platform::TickCount() > end) return false;
    platform::SleepMs(2);
  }
  return true;
}
