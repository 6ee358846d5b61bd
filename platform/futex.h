#pragma once
#include <atomic>
#include <cstdint>

namespace platform {

// Sleeps while `word` holds `expected`, for at most timeoutNs nanoseconds: the kernel's
// wait on one 32-bit word of this process. Returns on a wake, a change of the word, the
// time-out or a signal alike; the caller reads the word again to tell which.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, int64_t timeoutNs);
// Wakes one thread sleeping on `word`.
void FutexWakeOne(std::atomic<uint32_t>& word);

}  // namespace platform
