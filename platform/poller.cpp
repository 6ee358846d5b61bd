/*
 * Wraps an epoll descriptor and translates between its event bits and the kPoll ones. The caller's
 * tag travels in the kernel's event data, so Wait hands it back without a lookup of its own.
 * Modify replaces the tag along with the events, so it must be given again.
 */
#include "platform/poller.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/event.h"

namespace platform {
namespace {

uint32_t ToEpoll(uint32_t events) {
  uint32_t out = 0;
  if (events & kPollRead) out |= EPOLLIN;
  if (events & kPollWrite) out |= EPOLLOUT;
  if (events & kPollPeerClosed) out |= EPOLLRDHUP;
  return out;
}

// Errors and hang-ups are translated only in this direction, since epoll reports them unasked.
uint32_t FromEpoll(uint32_t events) {
  uint32_t out = 0;
  if (events & EPOLLIN) out |= kPollRead;
  if (events & EPOLLOUT) out |= kPollWrite;
  if (events & EPOLLRDHUP) out |= kPollPeerClosed;
  if (events & EPOLLERR) out |= kPollError;
  if (events & EPOLLHUP) out |= kPollHangup;
  return out;
}

}  // namespace

Poller::Poller() { fd_ = epoll_create1(EPOLL_CLOEXEC); }

Poller::~Poller() {
  if (fd_ >= 0) close(fd_);
}

bool Poller::Add(int fd, uint32_t events, void* tag) {
  epoll_event ev{};
  ev.events = ToEpoll(events);
  ev.data.ptr = tag;
  return epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool Poller::Modify(int fd, uint32_t events, void* tag) {
  epoll_event ev{};
  ev.events = ToEpoll(events);
  ev.data.ptr = tag;
  return epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void Poller::Remove(int fd) { epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr); }

int Poller::Wait(Ready* ready, size_t capacity, uint32_t timeoutMs) {
  constexpr size_t kBatch = 256;
  epoll_event events[kBatch];
  const int max = static_cast<int>(capacity < kBatch ? capacity : kBatch);
  // A larger value would turn negative in the cast, which epoll_wait takes as no limit; it is held
  // to 2147483647 ms, about 24.8 days.
  const int wait = timeoutMs == kInfinite ? -1 : static_cast<int>(timeoutMs > INT_MAX ? INT_MAX : timeoutMs);
  const int n = epoll_wait(fd_, events, max, wait);
  if (n < 0) return errno == EINTR ? 0 : -1;
  for (int i = 0; i < n; ++i) {
    ready[i].tag = events[i].data.ptr;
    ready[i].events = FromEpoll(events[i].events);
  }
  return n;
}

}  // namespace platform
