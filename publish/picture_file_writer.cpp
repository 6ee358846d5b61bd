#include "publish/picture_file_writer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "foundation/event_log.h"
#include "foundation/worker_thread.h"
#include "platform/event.h"
#include "platform/files.h"

struct CPictureFileWriter::State {
  struct Job {
    std::string path;
    std::shared_ptr<const std::vector<uint8_t>> data;
    std::string title, context;
    WrittenFn written;
  };

  std::mutex mutex;
  std::condition_variable idle;
  std::list<Job> queue;
  std::unordered_map<std::string, std::list<Job>::iterator> waiting;  // queued, by path
  std::unordered_set<std::string> writing;                            // taken by a writer
  platform::Event queued;  // set while the queue may hold a file a writer can take

  // With the lock held: a queued file whose path no writer holds.
  bool Takeable() const {
    return std::any_of(queue.begin(), queue.end(), [&](const Job& job) { return !writing.count(job.path); });
  }

  // A writer's turn: takes the waiting files whose paths no other writer holds, up to a
  // batch, writes them, and again until none is left.
  void WriteWaiting() {
    for (;;) {
      std::vector<Job> batch;
      {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = queue.begin(); it != queue.end() && batch.size() < kMaxBatch;) {
          if (writing.count(it->path)) {
            ++it;
            continue;
          }
          writing.insert(it->path);
          waiting.erase(it->path);
          batch.push_back(std::move(*it));
          it = queue.erase(it);
        }
        // Another writer takes what is left while this one waits on the disk.
        if (batch.empty() || !Takeable()) queued.Reset();
        if (batch.empty()) return;
      }
      std::vector<platform::FileReplacement> files(batch.size());
      for (size_t i = 0; i < batch.size(); ++i) {
        files[i].path = batch[i].path;
        files[i].data = batch[i].data->data();
        files[i].size = batch[i].data->size();
      }
      platform::AtomicReplaceFiles(files);
      for (size_t i = 0; i < batch.size(); ++i) {
        const Job& job = batch[i];
        if (files[i].error != 0) {
          LogMessage(job.title.c_str(),
                     ("Cannot create file " + job.path + ": " + platform::ErrnoText(files[i].error) + job.context).c_str(),
                     nullptr, kLogError);
        }
        if (job.written) job.written(files[i].error == 0 ? Outcome::kWritten : Outcome::kFailed);
      }
      // A path is held until its callback has run, so a newer file for it lands after.
      std::lock_guard<std::mutex> lock(mutex);
      for (const Job& job : batch) writing.erase(job.path);
      if (Takeable()) queued.Set();
      if (queue.empty() && writing.empty()) idle.notify_all();
    }
  }
};

class CPictureFileWriter::Writer : public CWorkerThread {
 public:
  explicit Writer(std::shared_ptr<State> state) : state_(std::move(state)) { stepWaitMs_ = 0; }
  ~Writer() override { Stop(); }

 protected:
  bool DoThread(void*) override {
    if (platform::WaitAny({&StopEvent(), &state_->queued}, platform::kInfinite) != 1) return false;
    state_->WriteWaiting();
    return true;
  }
  bool EndThread(void*) override {
    state_->WriteWaiting();
    return true;
  }

 private:
  const std::shared_ptr<State> state_;
};

CPictureFileWriter::CPictureFileWriter() : state_(std::make_shared<State>()) {}

CPictureFileWriter::~CPictureFileWriter() {
  // Every writer is told first, so they write what is still queued together.
  for (auto& writer : writers_) writer->SignalStop();
  writers_.clear();
}

bool CPictureFileWriter::StartWriters() {
  size_t running = 0;
  for (auto& writer : writers_) running += writer->IsRunning() ? 1 : 0;
  if (running > 0) return true;
  writers_.clear();
  for (int i = 0; i < kWriters; ++i) {
    auto writer = std::make_unique<Writer>(state_);
    if (writer->Start()) writers_.push_back(std::move(writer));
  }
  return !writers_.empty();
}

bool CPictureFileWriter::Queue(const std::string& nativePath, std::shared_ptr<const std::vector<uint8_t>> data,
                               const std::string& logTitle, WrittenFn written, const std::string& logContext) {
  if (!data) return false;
  if (!StartWriters()) return false;
  State::Job skipped;
  bool skipping = false;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State::Job job{nativePath, std::move(data), logTitle, logContext, std::move(written)};
    const auto found = state_->waiting.find(nativePath);
    if (found != state_->waiting.end()) {
      // The newer file takes the older one's place in the queue.
      skipped = std::move(*found->second);
      skipping = true;
      *found->second = std::move(job);
    } else {
      state_->queue.push_back(std::move(job));
      state_->waiting.emplace(nativePath, std::prev(state_->queue.end()));
    }
    state_->queued.Set();
  }
  if (skipping) {
    LogMessage(skipped.title.c_str(),
               ("Skipped " + skipped.path + ": a newer picture for it came before the disk took this one" +
                skipped.context).c_str(),
               nullptr, kLogWarning);
    if (skipped.written) skipped.written(Outcome::kSkipped);
  }
  return true;
}

bool CPictureFileWriter::Flush(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return state_->queue.empty() && state_->writing.empty(); });
}
