#pragma once
// The publishing thread: one pass over the tasks at least every 100 ms, and sooner when a
// timed task falls due sooner (its interval's end, or the next second for tasks on
// multiples of the interval of the UTC day), collecting clip frames and firing the tasks
// that are due (on their interval, on those multiples, or on motion), each firing handed
// to its transport.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/worker_thread.h"
#include "publish/pub_info.h"
#include "publish/publish_seams.h"

// The three ways a picture or clip goes out; each returns true when the delivery was
// started (the network work goes on on the transport's own thread).
class IPublishTransports {
 public:
  using OutcomeFn = std::function<void(bool delivered)>;

  virtual ~IPublishTransports() = default;
  virtual bool PublishFtp(PUBINFO& task) = 0;
  virtual bool PublishEmail(PUBINFO& task) = 0;
  virtual bool PublishDisk(PUBINFO& task) = 0;
  // Asked after a call above returned true: when that delivery is still under way and its
  // own work decides it (a folder picture still being written), takes `ended` and calls it
  // once, from any thread (also at once, when it has ended meanwhile), and returns true.
  // False: the delivery was complete when the call returned.
  virtual bool TakePendingOutcome(OutcomeFn ended) {
    (void)ended;
    return false;
  }
};

// Everything a pass reads or calls; owned by whoever owns the thread, and alive
// until the thread is stopped.
struct PublishContext {
  CPubList* list = nullptr;
  IPublishClock* clock = nullptr;
  IPublishHost* host = nullptr;
  IPublishSettings* settings = nullptr;
  IPublishImages* images = nullptr;
  IMotionStamps* motion = nullptr;
  IPubObjectFactory* factory = nullptr;
  IPublishTransports* transports = nullptr;
  // Where clips are collected: the "Cache" folder of the program folder (native path).
  std::string cacheFolder;
  // The task file ("Publishing.cfg", native path): a numbered task's counter is saved
  // there before the name it gave goes out, so no restart after a crash or power cut
  // gives that number again. Empty: never saved.
  std::string taskFile;
};

// Runs on its own thread; Start and Stop from the owner's thread. RunPass may also be
// called directly (tests, with the thread not started).
class CPublishThread : public CWorkerThread {
 public:
  static constexpr uint32_t kIdleWaitMs = 1000;  // publishing switched off
  static constexpr uint32_t kPassWaitMs = 100;

  explicit CPublishThread(const PublishContext& context);
  ~CPublishThread() override;

  // One pass over all tasks. Returns how long to wait before the next one: until the
  // earliest moment a task falls due, at most kPassWaitMs, 0 when one fell due meanwhile.
  uint32_t RunPass();

  // Whether the task's motion driver has a new detection; consumes the stamp.
  bool MotionTriggered(PUBINFO& task);
  // Adds the image's composed picture to a clip (0 main, 1 thumbnail), opening the
  // clip in the cache folder first.
  bool AddClipFrame(PUBINFO& task, int which);

  struct Stats {
    uint64_t fired = 0;      // firings handed to a transport
    uint64_t succeeded = 0;  // the transport started the delivery (a folder picture: wrote it)
    uint64_t failed = 0;     // the transport refused or failed (also a folder write afterwards, or a
                             // folder picture skipped for its task's newer one)
    uint64_t errors = 0;     // a task's processing threw
  };
  Stats GetStats() const;

 protected:
  bool InitThread(void*) override { return true; }
  bool DoThread(void*) override;
  bool EndThread(void*) override { return true; }

 private:
  // Works on one task; `now` and `sec` as read for it.
  void ProcessTask(PUBINFO& task);
  // Whether a clock-aligned task has reached a multiple of its interval since the
  // second it last looked at.
  static bool ClockMultipleReached(PUBINFO& task, uint32_t sec);
  void Fire(PUBINFO& task, bool composed, bool timed);
  // The end of a firing's delivery: counted, and on success the graph event and sound.
  void Delivered(uint32_t kind, bool ok, bool sound, const std::string& snd);
  void DeleteClipFiles(PUBINFO& task);
  // Moves a numbered task's counter on and saves the task file; the next name's number.
  void AdvanceCounter(PUBINFO& task);
  // Notes the next moment (in ticks) the task falls due, for the pass's wait.
  void NoteNextDue(const PUBINFO& task);

  PublishContext ctx_;
  bool justEnabled_ = true;
  bool counterSaveFailed_ = false;  // said once per run of failures
  uint64_t wakeAt_ = 0;  // the earliest next due moment seen in this pass (0: none)
  std::atomic<uint64_t> fired_{0}, succeeded_{0}, failed_{0}, errors_{0};
  // Outcomes that end after the firing arrive through this; the destructor detaches it,
  // so a write that ends later touches nothing of a thread that is gone.
  struct OutcomeSink {
    std::mutex mutex;
    CPublishThread* owner = nullptr;
  };
  std::shared_ptr<OutcomeSink> sink_;
};
