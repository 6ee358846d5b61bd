#pragma once
#include <pthread.h>

#include <functional>

namespace platform {

// A thread kept off the processor its maker was on when it made it, when the process may run
// on more than one. A new thread otherwise often begins on its maker's processor and keeps it
// for a whole time slice, the maker waiting beside it, until the balancer moves one of them:
// work handed off to run alongside then runs after. Meant for short work: the thread keeps
// that choice until it ends, and threads it starts inherit it.
class SideThread {
 public:
  explicit SideThread(std::function<void()> work);
  ~SideThread();  // joins
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  // Waits until the work has returned; once is enough, a second call returns at once.
  void Join();

 private:
  static void* Run(void* self);

  std::function<void()> work_;
  pthread_t thread_{};
  bool joinable_ = false;
};

}  // namespace platform
