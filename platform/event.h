#pragma once
#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A manual-reset event. It is backed by an eventfd, so a worker can wait on it
// together with sockets and pipes in one poll() and every blocking wait also
// wakes on the thread's stop event.
class Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool Valid() const { return fd_ >= 0; }
  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event is (or becomes) signalled within timeoutMs.
  bool Wait(uint32_t timeoutMs) const;
  // The descriptor to poll for POLLIN; readable while the event is set.
  int Fd() const { return fd_; }
  // Called after a poll of Fd() found the event set: what the setting thread wrote before
  // Set is then visible here. IsSet, Wait, WaitAny and WaitFdOrEvent do it themselves.
  void Acquire() const { (void)sets_.load(std::memory_order_acquire); }

 private:
  int fd_ = -1;
  // Bumped by every Set before the descriptor is signalled. A poll orders no memory in the
  // language's model, so a waiter that sees the event set reads this to pair with the Set.
  std::atomic<uint64_t> sets_{0};
};

// Waits until one of the events is set; returns its index, or -1 on time-out.
int WaitAny(std::initializer_list<const Event*> events, uint32_t timeoutMs);

// Waits for a descriptor to become ready for `pollEvents` or the event to be set.
// Returns 1 when the descriptor is ready, 2 when the event was set, 0 on time-out, -1 on error.
int WaitFdOrEvent(int fd, short pollEvents, const Event& event, uint32_t timeoutMs);

}  // namespace platform
