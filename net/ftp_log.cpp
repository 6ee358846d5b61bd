#include "net/ftp_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/files.h"

namespace {
std::atomic<IFtpLog*> g_ftpLog{nullptr};
}

void SetFtpLog(IFtpLog* log) { g_ftpLog = log; }
IFtpLog* GetFtpLog() { return g_ftpLog.load(); }

std::string FormatDialogueLines(bool received, const char* label, const char* text, size_t length) {
  std::string out;
  if (!text) return out;
  if (length == 0) length = strlen(text);
  const char* head = received ? "\r\nRx: " : "\r\nTx: ";
  size_t i = 0;
  while (i < length && text[i] != '\0') {
    size_t j = i;
    while (j < length && text[j] != '\r' && text[j] != '\n' && text[j] != '\0') ++j;
    out += head;
    if (label && *label) {
      out += label;
      out += ": ";
    }
    out.append(text + i, j - i);
    if (j >= length || text[j] == '\0') break;
    // One line end: CR, LF or CR LF.
    if (text[j] == '\r' && j + 1 < length && text[j + 1] == '\n') ++j;
    i = j + 1;
  }
  return out;
}

CFtpLogFile::~CFtpLogFile() {
  if (fd_ >= 0) close(fd_);
}

void CFtpLogFile::Configure(bool enabled, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  source_ = nullptr;
  enabled_ = enabled;
  if (path != path_) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    path_ = path;
  }
}

void CFtpLogFile::SetSource(std::function<Target()> source) {
  std::lock_guard<std::mutex> lock(mutex_);
  source_ = std::move(source);
}

void CFtpLogFile::WriteFtpLog(bool received, const char* label, const char* text, size_t length) {
  std::function<Target()> source;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    source = source_;
  }
  // Read without this file's lock: the source takes the settings' own.
  const Target target = source ? source() : Target{};
  std::lock_guard<std::mutex> lock(mutex_);
  if (source) {
    enabled_ = target.enabled;
    if (fd_ < 0) path_ = target.path;  // the name counts until the file is made
  }
  if (!enabled_ || path_.empty()) return;
  if (fd_ < 0) {
    fd_ = platform::OpenCloexec(path_, O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (fd_ < 0) return;  // the log is only a diagnostic: this text is dropped
    platform::MakeOwnerOnly(fd_);  // emptied in place, it kept an older file's mode
    size_ = 0;
  }
  std::string lines = FormatDialogueLines(received, label, text, length);
  if (lines.size() > maxBytes_ / 2) lines.resize(maxBytes_ / 2);
  if (size_ + lines.size() > maxBytes_) MakeRoom(lines.size());
  if (platform::WriteAll(fd_, lines.data(), lines.size())) size_ += lines.size();
}

void CFtpLogFile::MakeRoom(size_t adding) {
  // The newest half is kept, from the start of a line.
  const size_t keep = std::min(size_, maxBytes_ / 2 > adding ? maxBytes_ / 2 : size_t{0});
  std::string tail(keep, '\0');
  ssize_t got = keep ? pread(fd_, tail.data(), keep, static_cast<off_t>(size_ - keep)) : 0;
  tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
  const size_t line = tail.find("\r\n");
  tail.erase(0, line == std::string::npos ? tail.size() : line);
  size_ = 0;
  if (ftruncate(fd_, 0) != 0) return;
  if (platform::WriteAll(fd_, tail.data(), tail.size())) size_ = tail.size();
}
