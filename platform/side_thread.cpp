/*
 * Runs one function on a new pthread whose affinity mask leaves out the maker's current processor;
 * the thread works on the object itself, which therefore has to stay in place until Join, called
 * at the latest by the destructor.
 */
#include "platform/side_thread.h"

#include <sched.h>

#include <system_error>
#include <utility>

namespace platform {

SideThread::SideThread(std::function<void()> work) : work_(std::move(work)) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int here = sched_getcpu();
  bool placed = false;
  // With processors 0 to 3 allowed and the maker on 2, the mask becomes 0, 1 and 3. With one
  // allowed, default attributes are used.
  if (here >= 0 && sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_ISSET(here, &cpus) && CPU_COUNT(&cpus) > 1) {
    CPU_CLR(here, &cpus);
    placed = pthread_attr_setaffinity_np(&attr, sizeof cpus, &cpus) == 0;
  }
  int error = pthread_create(&thread_, &attr, &SideThread::Run, this);
  pthread_attr_destroy(&attr);
  // The processors allowed may have changed since they were read (a cgroup's set): then
  // anywhere will do.
  if (error != 0 && placed) error = pthread_create(&thread_, nullptr, &SideThread::Run, this);
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");  // as std::thread
  joinable_ = true;
}

SideThread::~SideThread() { Join(); }

void SideThread::Join() {
  if (!joinable_) return;
  pthread_join(thread_, nullptr);
  joinable_ = false;
}

void* SideThread::Run(void* self) {
  static_cast<SideThread*>(self)->work_();
  return nullptr;
}

}  // namespace platform
