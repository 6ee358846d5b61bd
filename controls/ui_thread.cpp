/*
 * Carries closures from any thread to the interface thread through one mutex-guarded queue.
 * Posting and sending both wrap the closure in a shared Call and enqueue it; a queued Qt event or
 * the caller pump then drains the queue on the owner thread. Running and abandoning a Call both
 * start with a compare-exchange from pending, so only one of them can win. Until InitUiThread
 * opens the queue, posts and sends are refused.
 */
#include "controls/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/caller_pump.h"
#include "platform/event.h"

namespace ui {
namespace {

// A sent call: the sender may give up only while nobody has started it, so fn, which
// refers to the sender's stack, never runs after the sender returned.
struct Call {
  enum State { kPending, kRunning, kDone, kAbandoned };
  std::function<void()> fn;
  std::atomic<int> state{kPending};
  std::mutex mutex;
  std::condition_variable finished;
};

struct Queue {
  std::mutex mutex;
  std::deque<std::shared_ptr<Call>> calls;
  std::thread::id owner;
  bool open = false;
  std::condition_variable closed;  // wakes senders when the interface shuts down
  QPointer<QObject> dispatcher;
};

Queue& TheQueue() {
  static Queue* queue = new Queue;  // never freed: workers may post during process exit
  return *queue;
}

void Run(Call& call) {
  int expected = Call::kPending;
  if (!call.state.compare_exchange_strong(expected, Call::kRunning)) return;  // abandoned
  call.fn();
  {
    // Storing kDone under the mutex means a sender that has just read an older state is already
    // waiting when the notify comes, so the wake-up is not lost.
    std::lock_guard lock(call.mutex);
    call.state = Call::kDone;
  }
  call.finished.notify_all();
}

bool Enqueue(std::shared_ptr<Call> call) {
  Queue& q = TheQueue();
  QPointer<QObject> dispatcher;
  {
    std::lock_guard lock(q.mutex);
    if (!q.open) return false;
    q.calls.push_back(std::move(call));
    dispatcher = q.dispatcher;
  }
  // Posted after the lock is released. Without a dispatcher the call stays queued until the caller
  // pump drains it, and Enqueue still reports success.
  if (dispatcher)
    QMetaObject::invokeMethod(dispatcher.data(), [] { RunPendingUiCalls(); }, Qt::QueuedConnection);
  return true;
}

}  // namespace

void InitUiThread() {
  Queue& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    q.owner = std::this_thread::get_id();
    q.open = true;
    if (!q.dispatcher) {
      q.dispatcher = new QObject;
      if (QCoreApplication::instance())
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed, q.dispatcher.data(),
                         &QObject::deleteLater);
    }
  }
  platform::SetCallerPump([] { RunPendingUiCalls(); });
}

void ShutdownUiThread() {
  Queue& q = TheQueue();
  std::deque<std::shared_ptr<Call>> dropped;
  {
    std::lock_guard lock(q.mutex);
    q.open = false;
    // Swapped out so that the dropped closures are destroyed after the queue mutex is released.
    dropped.swap(q.calls);
  }
  for (auto& call : dropped) {
    int expected = Call::kPending;
    if (call->state.compare_exchange_strong(expected, Call::kAbandoned)) {
      std::lock_guard lock(call->mutex);
      call->finished.notify_all();
    }
  }
  platform::SetCallerPump(nullptr);
}

bool IsUiThread() {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  return q.open && q.owner == std::this_thread::get_id();
}

bool PostToUi(std::function<void()> fn) {
  auto call = std::make_shared<Call>();
  call->fn = std::move(fn);
  return Enqueue(std::move(call));
}

bool SendToUi(const std::function<void()>& fn, const platform::Event* stop) {
  if (IsUiThread()) {
    fn();
    return true;
  }
  auto call = std::make_shared<Call>();
  call->fn = fn;
  if (!Enqueue(call)) return false;
  std::unique_lock lock(call->mutex);
  for (;;) {
    int state = call->state.load();
    if (state == Call::kDone) return true;
    if (state == Call::kAbandoned) return false;
    bool give_up = (stop && stop->IsSet());
    if (!give_up) {
      // The lock order is call mutex, then queue mutex; no function here takes a call mutex while
      // holding the queue's.
      std::lock_guard qlock(TheQueue().mutex);
      give_up = !TheQueue().open;
    }
    if (give_up) {
      int expected = Call::kPending;
      if (call->state.compare_exchange_strong(expected, Call::kAbandoned)) return false;
      // Already running on the interface thread: it finishes soon, wait for it.
    }
    // The stop event does not signal this condition, so the short timeout is what gets it noticed.
    call->finished.wait_for(lock, std::chrono::milliseconds(15));
  }
}

void RunPendingUiCalls() {
  Queue& q = TheQueue();
  size_t count;
  {
    std::lock_guard lock(q.mutex);
    if (q.owner != std::this_thread::get_id()) return;
    // Counting first bounds the pass: with three calls queued, one that posts another still ends
    // the pass after three.
    count = q.calls.size();
  }
  // One at a time, so a call that opens a nested event loop leaves the rest in order.
  while (count-- > 0) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard lock(q.mutex);
      // A nested event loop inside an earlier call may have drained the queue already.
      if (q.calls.empty()) return;
      call = std::move(q.calls.front());
      q.calls.pop_front();
    }
    Run(*call);
  }
}

size_t PendingUiCalls() {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  return q.calls.size();
}

}  // namespace ui
