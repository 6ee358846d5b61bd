#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/socket.h"

namespace platform {

// A set of descriptors watched at once (epoll), for a thread that serves thousands of
// them: the cost of a wait does not grow with the number watched. Level-triggered,
// with the event bits of socket.h (kPollRead, kPollWrite; errors and hang-ups are
// always reported). One thread uses it at a time.
class Poller {
 public:
  struct Ready {
    void* tag = nullptr;
    uint32_t events = 0;
  };

  Poller();
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  bool Valid() const { return fd_ >= 0; }
  // `tag` comes back with each event of the descriptor. Remove it before closing it:
  // while another copy of it exists (a child between its start and its exec), a closed
  // descriptor stays in the set.
  bool Add(int fd, uint32_t events, void* tag);
  bool Modify(int fd, uint32_t events, void* tag);
  void Remove(int fd);
  // Waits up to timeoutMs (kInfinite: for ever) and fills at most `capacity` entries;
  // returns how many, 0 on time-out, -1 on failure (errno set; EINTR is returned as 0).
  int Wait(Ready* ready, size_t capacity, uint32_t timeoutMs);

 private:
  int fd_ = -1;
};

}  // namespace platform
