#pragma once
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/event.h"

// Base of every background thread. A derived class puts its set-up, its repeated
// step and its clean-up into InitThread, DoThread and EndThread; the base owns the
// thread, the stop and done events, the stepping loop and the stop protocol.
//
// Start, stop and the state queries may be called from any thread, also at once: one
// caller collects (joins) the thread and the others wait until it has, so a thread is
// never joined twice. The worker itself cannot restart or wait for itself; its own stop
// only signals. A thread that does not end within the stop time-out is logged and
// abandoned (there is no safe forced termination): its events stay alive with it, and
// once its current step returns it ends without touching the object again, so it gets
// no EndThread. A derived class whose step can overrun the time-out keeps what that
// step uses in shared ownership.
// Every derived class must call Stop() in its own destructor, before its members go.
class CWorkerThread {
 public:
  static constexpr uint32_t kDefaultStopTimeoutMs = 3000;

  CWorkerThread();
  virtual ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  virtual bool Start() { return StartThread(nullptr, true); }
  virtual bool Stop() { return StopThread(true, kDefaultStopTimeoutMs); }

  // With stopFirst a running thread is stopped first; without it, a running thread
  // makes the call fail and is left alone.
  virtual bool StartThread(void* user, bool stopFirst);
  // False when there is no thread. Called on the worker itself it only signals stop.
  virtual bool StopThread(bool wait, uint32_t timeoutMs);

  // Asks the thread to end after its current step; does not wait.
  void SignalStop();
  // A thread exists and has not finished.
  bool IsRunning() const;
  // True when called on this object's worker thread while its run lasts; a thread
  // that ended is no worker any more, whatever id a later thread gets.
  bool IsWorkerThread() const;

 protected:
  virtual bool InitThread(void* user);
  virtual bool DoThread(void* user);
  virtual bool EndThread(void* user);

  // The current run's stop event: every blocking wait of a worker also waits on it.
  const platform::Event& StopEvent() const { return Current().stop; }
  bool StopRequested() const { return Current().stop.IsSet(); }
  void* UserData() const { return user_; }

  uint32_t stepWaitMs_ = 15;

 private:
  struct Control {
    platform::Event stop;
    platform::Event done;
    std::atomic<bool> abandoned{false};
  };

  static void Run(CWorkerThread* self, std::shared_ptr<Control> control, void* user, uint32_t stepWaitMs);
  // The calling worker's own control block, or the object's current one.
  const Control& Current() const;
  // With the lock held: waits until no other caller is collecting the thread; false
  // when the calling thread is the collector itself (a nested call).
  bool WaitForCollector(std::unique_lock<std::mutex>& lock) const;

  // Guards control_, thread_, collecting_ and user_; never held while waiting for the thread.
  mutable std::mutex mutex_;
  mutable std::condition_variable collected_;
  std::shared_ptr<Control> control_;
  std::thread thread_;
  bool collecting_ = false;  // a caller has taken thread_ out and waits for it to end
  std::thread::id collector_;
  void* user_ = nullptr;
};
