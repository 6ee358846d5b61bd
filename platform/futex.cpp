/*
 * Hands the address of an atomic word straight to the futex system call, process-private for waits
 * and wakes alike, so that the two pair up between threads of one process.
 */
#include "platform/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the word itself");

void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, int64_t timeoutNs) {
  if (timeoutNs <= 0) return;
  timespec relative{};
  relative.tv_sec = static_cast<time_t>(timeoutNs / 1000000000);
  // The remainder stays below one second, as the kernel demands of tv_nsec: 1500000000 becomes 1 s
  // and 500000000 ns.
  relative.tv_nsec = static_cast<long>(timeoutNs % 1000000000);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, &relative, nullptr, 0);
}

void FutexWakeOne(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace platform
