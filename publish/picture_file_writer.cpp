#include "publish/picture_file_writer.h"

#include <cerrno>
#include <chrono>

#include "foundation/event_log.h"
#include "platform/files.h"

CPictureFileWriter::CPictureFileWriter() { stepWaitMs_ = 0; }

CPictureFileWriter::~CPictureFileWriter() { Stop(); }

bool CPictureFileWriter::Queue(const std::string& nativePath, std::shared_ptr<const std::vector<uint8_t>> data,
                               const std::string& logTitle, WrittenFn written) {
  if (!data) return false;
  if (!IsRunning() && !StartThread(nullptr, true)) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bool merged = false;
    for (Job& job : queue_) {
      if (job.path == nativePath) {
        job.data = std::move(data);
        job.title = logTitle;
        if (written) job.written.push_back(std::move(written));
        merged = true;
        break;
      }
    }
    if (!merged) {
      Job job{nativePath, std::move(data), logTitle, {}};
      if (written) job.written.push_back(std::move(written));
      queue_.push_back(std::move(job));
    }
  }
  queued_.Set();
  return true;
}

bool CPictureFileWriter::Flush(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return queue_.empty() && !writing_; });
}

bool CPictureFileWriter::DoThread(void*) {
  if (platform::WaitAny({&StopEvent(), &queued_}, platform::kInfinite) != 1) return false;
  queued_.Reset();
  WriteQueued();
  return true;
}

bool CPictureFileWriter::EndThread(void*) {
  WriteQueued();
  return true;
}

void CPictureFileWriter::WriteQueued() {
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) {
        writing_ = false;
        idle_.notify_all();
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
      writing_ = true;
    }
    const bool ok = platform::AtomicReplaceFile(job.path, job.data->data(), job.data->size());
    if (!ok) {
      LogMessage(job.title.c_str(), ("Cannot create file " + job.path + ": " + platform::ErrnoText(errno)).c_str(),
                 nullptr, kLogError);
    }
    for (WrittenFn& written : job.written) written(ok);
  }
}
