#pragma once
#include <cstdint>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/event.h"

// Base of every background thread. A derived class puts its set-up, its repeated
// step and its clean-up into InitThread, DoThread and EndThread; the base owns the
// thread, the stop and done events, the stepping loop and the stop protocol.
//
// Start and stop are called from one controlling thread. A thread that does not end
// within the stop time-out is logged and abandoned (there is no safe forced
// termination): its events stay alive with it, and once its current step returns it
// ends without touching the object again, so it gets no EndThread. A derived class
// whose step can overrun the time-out keeps what that step uses in shared ownership.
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
  // True when called on this object's worker thread.
  bool IsWorkerThread() const;

 protected:
  virtual bool InitThread(void* user);
  virtual bool DoThread(void* user);
  virtual bool EndThread(void* user);

  // The current run's stop event: every blocking wait of a worker also waits on it.
  const platform::Event& StopEvent() const { return control_->stop; }
  bool StopRequested() const { return control_->stop.IsSet(); }
  void* UserData() const { return user_; }

  uint32_t stepWaitMs_ = 15;

 private:
  struct Control {
    platform::Event stop;
    platform::Event done;
    std::atomic<std::thread::id> id{};
    std::atomic<bool> abandoned{false};
  };

  static void Run(CWorkerThread* self, std::shared_ptr<Control> control, void* user, uint32_t stepWaitMs);
  void ReleaseThread();

  std::shared_ptr<Control> control_;
  std::thread thread_;
  void* user_ = nullptr;
};
