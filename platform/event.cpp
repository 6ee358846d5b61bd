/*
 * Builds a manual-reset event on an eventfd counter: Set makes the descriptor readable, Reset
 * drains it, and the waits poll without reading, so one Set satisfies every waiter until Reset.
 * Successful waits finish with Acquire, which pairs with the count Set raises before its write.
 */
#include "platform/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/ticks.h"

namespace platform {
namespace {

// poll() with a deadline that survives EINTR.
int PollFor(pollfd* fds, nfds_t count, uint32_t timeoutMs) {
  const uint64_t deadline = TickCount() + timeoutMs;
  for (;;) {
    int wait = -1;
    if (timeoutMs != kInfinite) {
      const uint64_t now = TickCount();
      // Worked out anew each round: a 500 ms wait interrupted after 200 polls for 300 more.
      wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
    }
    const int rc = poll(fds, count, wait);
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

}  // namespace

Event::Event() { fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

Event::~Event() {
  if (fd_ >= 0) close(fd_);
}

void Event::Set() {
  if (fd_ < 0) return;
  sets_.fetch_add(1, std::memory_order_release);
  const uint64_t one = 1;
  // The counter only has to be non-zero; a full counter (EAGAIN) is still set.
  ssize_t rc;
  do {
    rc = write(fd_, &one, sizeof one);
  } while (rc < 0 && errno == EINTR);
}

void Event::Reset() {
  if (fd_ < 0) return;
  uint64_t value = 0;
  ssize_t rc;
  do {
    // One read zeroes the counter however many Sets came before; when unset, the non-blocking
    // descriptor returns EAGAIN.
    rc = read(fd_, &value, sizeof value);
  } while (rc < 0 && errno == EINTR);
}

bool Event::IsSet() const { return Wait(0); }

bool Event::Wait(uint32_t timeoutMs) const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (PollFor(&p, 1, timeoutMs) <= 0 || (p.revents & POLLIN) == 0) return false;
  Acquire();
  return true;
}

int WaitAny(std::initializer_list<const Event*> events, uint32_t timeoutMs) {
  std::vector<pollfd> fds;
  fds.reserve(events.size());
  // poll ignores a negative descriptor, so a null event keeps its index but never fires.
  for (const Event* e : events) fds.push_back(pollfd{e ? e->Fd() : -1, POLLIN, 0});
  if (PollFor(fds.data(), fds.size(), timeoutMs) <= 0) return -1;
  size_t i = 0;
  for (const Event* e : events) {
    if (fds[i].revents & POLLIN) {
      if (e) e->Acquire();
      return static_cast<int>(i);
    }
    ++i;
  }
  return -1;
}

int WaitFdOrEvent(int fd, short pollEvents, const Event& event, uint32_t timeoutMs) {
  pollfd fds[2] = {{fd, pollEvents, 0}, {event.Fd(), POLLIN, 0}};
  const int rc = PollFor(fds, 2, timeoutMs);
  if (rc < 0) return -1;
  if (rc == 0) return 0;
  // The event wins when both are ready, so a busy descriptor cannot hide a stop.
  if (fds[1].revents & POLLIN) {
    event.Acquire();
    return 2;
  }
  return 1;
}

}  // namespace platform
