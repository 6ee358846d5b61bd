#pragma once
// Writes published pictures into their folders on a thread of its own, so that the
// publishing pass goes on to its next task while a file is flushed to the disk.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/worker_thread.h"
#include "platform/event.h"

// Threads: Queue and Flush from the publishing thread (or any one thread at a time);
// the writes run on the writer's thread, which starts with the first file. Each file
// replaces the old one whole (temporary file, flush, rename); a failed write is logged
// under the title queued with it. Files still queued when the writer stops are written.
// A file's `written` callback runs on the writer's thread once the write has ended,
// before Flush sees the writer idle.
class CPictureFileWriter : public CWorkerThread {
 public:
  CPictureFileWriter();
  ~CPictureFileWriter() override;

  using WrittenFn = std::function<void(bool written)>;

  // Queues a file; one still waiting for the same path takes the newer bytes instead, so
  // a slow disk never gathers a backlog (the replaced file's callback then learns the
  // outcome of the write that took its place). False when the thread cannot be started;
  // `written` is then never called.
  bool Queue(const std::string& nativePath, std::shared_ptr<const std::vector<uint8_t>> data,
             const std::string& logTitle, WrittenFn written = {});
  // Waits until every queued file has been written; false on time-out.
  bool Flush(uint32_t timeoutMs);

 protected:
  bool DoThread(void* user) override;
  bool EndThread(void* user) override;

 private:
  struct Job {
    std::string path;
    std::shared_ptr<const std::vector<uint8_t>> data;
    std::string title;
    std::vector<WrittenFn> written;
  };
  void WriteQueued();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  bool writing_ = false;
  platform::Event queued_;
};
