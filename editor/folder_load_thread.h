#pragma once
// CFolderLoadThread: loads every picture of one folder on a worker thread, one file per step,
// and hands each to its window on the interface thread. The picture is the receiver's to
// keep (shared, never touched by the loader again); each load has a generation number, and a
// picture of a load that was restarted or stopped never reaches the receiver. The loader
// waits while its window takes a picture and gives up when it is asked to stop, so stopping
// it from the interface thread never deadlocks. The Frame page and capture mode fill their
// picture lists with it.
//
// Start and Stop: interface thread. The receiver runs on the interface thread only, and only
// while the window lives; once the window is gone the load ends at its next step. The
// receiver must not stop or restart its own loader (the loader waits for it to return).
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/worker_thread.h"
#include "platform/dir_walk.h"

class CImageWrapper;

class CFolderLoadThread : public CWorkerThread {
 public:
  static constexpr size_t kMaxFolder = 1024;
  // The chosen message (so one receiver can serve two loaders), the load's generation and the
  // picture, whose file name is its GetLastName().
  using Receiver = std::function<void(unsigned message, uint32_t generation, std::shared_ptr<CImageWrapper> picture)>;

  CFolderLoadThread() = default;
  ~CFolderLoadThread() override;

  // 0 without a folder (or one of kMaxFolder characters or more), a window or a receiver;
  // otherwise stops a running load, starts this one and returns 1.
  int Start(const char* folder, QObject* window, unsigned message, Receiver receiver);
  bool Stop() override;
  // The generation of the latest Start (0 before any).
  uint32_t Generation() const { return generation_; }

 protected:
  bool InitThread(void* user) override;
  bool DoThread(void* user) override;
  bool EndThread(void* user) override;

 private:
  // A load needs its folder, window and receiver: the bare start stays out of reach.
  using CWorkerThread::Start;

  // One load's state, shared with its steps and its deliveries, so an abandoned step and a
  // queued delivery never reach into a loader that has moved on.
  struct Run {
    std::string folder;
    QPointer<QObject> window;  // read on the interface thread only
    unsigned message = 0;
    Receiver receiver;
    uint32_t generation = 0;
    bool retired = false;  // interface thread only: a later Start or Stop happened
    QMetaObject::Connection watch;  // the window's destruction ends the load
    std::atomic<bool> windowGone{false};
    std::vector<platform::DirEntry> entries;
    size_t next = 0;
    bool searching = false;
  };
  void Retire();

  std::shared_ptr<Run> run_;
  uint32_t generation_ = 0;
};
