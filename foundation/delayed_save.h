#pragma once
// Saves a store a short time after it changes, on a thread of its own: a crash loses at most
// that time of changes, and a burst of changes costs one save.
#include <cstdint>
#include <functional>
#include <mutex>

#include "foundation/worker_thread.h"
#include "platform/event.h"

// Threads: Changed from any thread; Start and Stop from the owner's. `save` runs on the
// saver's thread only, also for a change still waiting when the saver stops; the owner
// keeps what it saves alive until then.
class CDelayedSave : public CWorkerThread {
 public:
  CDelayedSave(std::function<void()> save, uint32_t delayMs);
  ~CDelayedSave() override;

  // The store changed: it is saved delayMs after the first change since the last save.
  void Changed();

 protected:
  bool DoThread(void* user) override;
  bool EndThread(void* user) override;

 private:
  // Saves when a change waits (ends its wait first); false when none did.
  bool SaveWaiting();

  const std::function<void()> save_;
  const uint32_t delayMs_;
  std::mutex mutex_;
  uint64_t dueAt_ = 0;  // ticks; 0 while no change waits
  platform::Event changed_;
};
