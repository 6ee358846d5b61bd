/*
 * Collects log lines in memory and has one thread append them to a size-capped file. Append fills
 * pending_; Run wakes on a timer or a large enough buffer and calls Flush, which swaps the buffer
 * out and passes it to WriteOut, and that turns to Trim when the cap would be passed. Close ends
 * the thread first, then writes the remainder itself.
 */
#include "webserver/server_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/files.h"

CServerLogFile::~CServerLogFile() { Close(); }

bool CServerLogFile::Open(const std::string& path) {
  const std::string native = platform::NativePath(path);
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (fd_ >= 0 && native == path_) return true;
  }
  // No lock may be held here: Close takes fileMutex_ itself and joins a thread that may need it.
  Close();
  const int fd = platform::OpenCloexec(native, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return false;
  struct stat st {};
  if (!platform::MakeOwnerOnly(fd) || fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  std::lock_guard<std::mutex> lock(fileMutex_);
  path_ = native;
  fd_ = fd;
  // Bytes left by earlier runs count towards the cap.
  size_ = static_cast<uint64_t>(st.st_size);
  {
    std::lock_guard<std::mutex> queue(queueMutex_);
    accepting_ = true;
    // A previous Close leaves stop_ set; unless it is cleared before the thread starts, Run
    // returns at once.
    stop_ = false;
  }
  writer_ = std::thread([this] { Run(); });
  return true;
}

void CServerLogFile::Close() {
  std::thread writer;
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    writer = std::move(writer_);
  }
  {
    std::lock_guard<std::mutex> queue(queueMutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // Joined without fileMutex_, since the thread may be in Flush waiting for it. Lines added
  // meanwhile are still accepted and go out below.
  if (writer.joinable()) writer.join();
  std::lock_guard<std::mutex> lock(fileMutex_);
  std::string rest;
  {
    std::lock_guard<std::mutex> queue(queueMutex_);
    accepting_ = false;
    rest.swap(pending_);
  }
  if (fd_ < 0) return;
  WriteOut(rest);
  close(fd_);
  fd_ = -1;
}

void CServerLogFile::Append(std::string_view line) {
  bool full = false;
  {
    std::lock_guard<std::mutex> queue(queueMutex_);
    if (!accepting_) return;
    pending_.append(line);
    pending_ += "\r\n";
    full = pending_.size() >= kFlushBytes;
  }
  if (full) wake_.notify_one();
}

bool CServerLogFile::Flush() {
  // Held from the swap through the write, so two flushes cannot put their batches into the file
  // out of order.
  std::lock_guard<std::mutex> lock(fileMutex_);
  std::string text;
  {
    std::lock_guard<std::mutex> queue(queueMutex_);
    text.swap(pending_);
  }
  return WriteOut(text);
}

bool CServerLogFile::WriteOut(std::string& text) {
  if (fd_ < 0 || text.empty()) return true;
  if (size_ + text.size() > cap_) return Trim(text);
  const bool ok = platform::WriteAll(fd_, text.data(), text.size());
  if (ok) size_ += text.size();
  return ok;
}

// Replaces the file with its newest lines and `text`, together no more than half the cap,
// so that a full file is rewritten once per half a cap of lines, not at every flush.
bool CServerLogFile::Trim(std::string& text) {
  const size_t keep = cap_ / 2;
  // The file's last `keep` bytes, whatever its size (an older version's file had no cap).
  std::string all;
  if (text.size() < keep) {
    const int in = platform::OpenCloexec(path_, O_RDONLY);
    if (in < 0) return false;
    struct stat st {};
    const bool sized = fstat(in, &st) == 0;
    const uint64_t size = sized ? static_cast<uint64_t>(st.st_size) : 0;
    // With a 32 MiB cap, keep is 16 MiB, so 64 KiB of waiting text leaves room for the file's last
    // 16320 KiB. The subtraction cannot wrap, as the text is shorter than keep here.
    const uint64_t want = std::min<uint64_t>(size, keep - text.size());
    all.resize(want);
    const long long got = sized && lseek(in, static_cast<off_t>(size - want), SEEK_SET) >= 0
                              ? platform::ReadFull(in, all.data(), all.size())
                              : -1;
    close(in);
    if (got < 0) return false;
    all.resize(static_cast<size_t>(got));
    if (want < size) {
      // Whole lines only: the line cut at the front goes.
      const size_t end = all.find("\r\n");
      all.erase(0, end == std::string::npos ? all.size() : end + 2);
    }
  }
  all += text;
  if (all.size() > keep) {
    // The waiting lines alone pass it: the newest whole lines of them.
    const size_t end = all.find("\r\n", all.size() - keep - 1);
    all.erase(0, end == std::string::npos ? all.size() : end + 2);
  }
  if (!platform::AtomicReplaceFile(path_, all, platform::FileAccess::kPrivate)) return false;
  const int fd = platform::OpenCloexec(path_, O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  // The old descriptor goes only once the new one is open, so a failed open never leaves fd_
  // closed.
  close(fd_);
  fd_ = fd;
  size_ = all.size();
  return true;
}

void CServerLogFile::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> queue(queueMutex_);
      wake_.wait_for(queue, std::chrono::milliseconds(kFlushMs),
                     [this] { return stop_ || pending_.size() >= kFlushBytes; });
      if (stop_) return;  // Close writes the rest
    }
    // Runs after the queue's lock is released, because Flush takes that lock again.
    Flush();
  }
}
