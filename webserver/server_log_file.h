#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// The file behind the web server log ("Weblog.txt"): access lines are appended as they
// come, so a kill loses at most the last second's lines, never the run's, and a run's
// lines follow what earlier runs left. Lines wait in a buffer that a thread of this
// object writes out every kFlushMs (sooner when kFlushBytes are waiting). The file stays
// within its byte cap: past it, the oldest lines go and the newest `cap` / 2 bytes stay.
// The file is readable by its owner only (visitors' addresses and requests).
//
// Thread-safe: Append is called by the log's writers, Open and Close by its owner. Append
// takes only the queue's lock and never waits on the disk; writes hold the file's lock.
class CServerLogFile {
 public:
  static constexpr uint64_t kFlushMs = 1000;
  static constexpr size_t kFlushBytes = size_t{64} << 10;

  explicit CServerLogFile(size_t capBytes) : cap_(capBytes) {}
  ~CServerLogFile();
  CServerLogFile(const CServerLogFile&) = delete;
  CServerLogFile& operator=(const CServerLogFile&) = delete;

  // Opens the file for appending (made when missing) and starts writing. An open file of
  // another name is closed first. False (errno set) when it cannot be opened.
  bool Open(const std::string& path);
  // Writes what waits and closes the file; the thread ends.
  void Close();

  // Queues one line; "\r\n" is added. Dropped while the file is closed.
  void Append(std::string_view line);
  // Writes what waits now. False when a write failed (those lines are dropped).
  bool Flush();

 private:
  bool WriteOut(std::string& text);  // with the file's lock held
  bool Trim(std::string& text);       // with the file's lock held
  void Run();

  const size_t cap_;
  std::mutex fileMutex_;  // taken before queueMutex_ where both are held
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;  // bytes in the file
  std::thread writer_;

  std::mutex queueMutex_;
  std::condition_variable wake_;
  std::string pending_;
  bool accepting_ = false;
  bool stop_ = false;
};
