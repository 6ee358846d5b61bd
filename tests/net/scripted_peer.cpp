/*
 * Runs a small TCP server on the loopback address that plays a test's script to its clients. One
 * thread accepts connections and gives each a worker thread, which runs the script on a Connection
 * and then closes it. Lines read by the workers are collected in one list under a mutex, where the
 * test can look them up. Waits last at most 50 ms at a time, so that a stop request is noticed
 * soon.
 */
#include "net/scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

int ScriptedPeer::OpenListener(int* fd) {
  *fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which lets the system pick a free one; getsockname then tells which. A
  // return value of 0 means failure.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(*fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(*fd, 8) != 0) return 0;
  socklen_t len = sizeof sa;
  getsockname(*fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

int ScriptedPeer::AcceptOne(int listenFd, int timeoutMs) {
  pollfd p{listenFd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return -1;
  return accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

ScriptedPeer::ScriptedPeer(Script script) : script_(std::move(script)) {
  // Listening starts before the thread does, so clients can connect as soon as the constructor
  // returns.
  port_ = OpenListener(&listen_);
  thread_ = std::thread(&ScriptedPeer::Run, this);
}

ScriptedPeer::~ScriptedPeer() {
  stop_ = true;
  // The accepting thread must end first, because it adds to workers_ while it runs.
  thread_.join();
  for (auto& w : workers_) w.join();
  close(listen_);
}

void ScriptedPeer::Run() {
  while (!stop_) {
    const int fd = AcceptOne(listen_, 50);
    if (fd < 0) continue;
    ++connections_;
    workers_.emplace_back([this, fd] {
      Connection c(fd, this);
      script_(c);
      c.Close();
    });
  }
}

std::vector<std::string> ScriptedPeer::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool ScriptedPeer::SawLine(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines_) {
    if (l.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

bool ScriptedPeer::Connection::Send(std::string_view text) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error instead of a signal that would end the process.
    const ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ScriptedPeer::Connection::SendByteByByte(std::string_view text) {
  for (char c : text) {
    if (!Send(std::string_view(&c, 1))) return false;
    usleep(1000);
  }
  return true;
}

bool ScriptedPeer::Connection::ReadLine(std::string* line, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    // The buffer is searched before the deadline is checked, so a line already received is
    // returned even with a timeout of 0.
    const size_t nl = buf_.find('\n');
    if (nl != std::string::npos) {
      *line = buf_.substr(0, nl);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      buf_.erase(0, nl + 1);
      std::lock_guard<std::mutex> lock(peer_->mutex_);
      peer_->lines_.push_back(*line);
      return true;
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0 || fd_ < 0 || peer_->stop_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left < 50 ? left : 50)) <= 0) continue;
    char chunk[1024];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(n));
  }
}

bool ScriptedPeer::Connection::ReadToEnd(std::string* data, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  // Bytes that ReadLine received beyond its last line come first. Only an orderly close by the
  // client gives true; after a timeout or error, data still holds what arrived.
  data->swap(buf_);
  buf_.clear();
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (left <= 0 || fd_ < 0 || (peer_ && peer_->stop_)) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left < 50 ? left : 50)) <= 0) continue;
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n == 0) return true;
    if (n < 0) return false;
    data->append(chunk, static_cast<size_t>(n));
  }
}

void ScriptedPeer::Connection::Close() {
  if (fd_ >= 0) close(fd_);
  // Makes a second Close do nothing. The worker closes after the script, and by then the old
  // number could belong to another connection.
  fd_ = -1;
}
