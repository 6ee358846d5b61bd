#pragma once
#include <cstddef>
#include <functional>

namespace platform {
class Event;
}

namespace ui {

// The interface thread is the one that called InitUiThread (the thread running the
// QApplication). Calls queued for it run one at a time in posting order, from Qt's event
// loop, or from the caller pump while the interface thread waits for a worker to stop, so a
// worker blocked in SendToUi still sees its stop request answered.
void InitUiThread();
// Refuses every later post and send and wakes the senders that wait; queued calls that have
// not run are dropped. Called once the main window is gone.
void ShutdownUiThread();
bool IsUiThread();

// Queues fn for the interface thread; safe from any thread. On the interface thread the call
// also runs later, never inside the caller. False when no interface thread takes calls.
bool PostToUi(std::function<void()> fn);

// Runs fn on the interface thread and waits for it: a blocking call that gives up. On the
// interface thread fn is called directly. A worker waits in short slices and gives up when
// `stop` (its own stop event, may be null) is set or the interface has shut down; fn has then
// not run and never will. Returns whether fn ran.
bool SendToUi(const std::function<void()>& fn, const platform::Event* stop);

// The same for a result; `refused` is returned when the call gave up.
template <class T, class F>
T SendToUi(F&& fn, T refused, const platform::Event* stop) {
  T result = refused;
  if (!SendToUi([&] { result = fn(); }, stop)) return refused;
  return result;
}

// Runs the calls queued so far (interface thread only; elsewhere it does nothing).
void RunPendingUiCalls();
// Calls queued and not yet run: lets a test or a benchmark see that the queue does not grow.
size_t PendingUiCalls();

}  // namespace ui
