#pragma once
#include <cstdint>

namespace platform {

// Milliseconds from a monotonic clock; 64 bits, so nothing wraps while the program runs.
uint64_t TickCount();

// Sleeps the calling thread.
void SleepMs(uint32_t ms);

}  // namespace platform
