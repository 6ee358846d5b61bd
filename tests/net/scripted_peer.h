#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/patience.h"

// An in-process loopback server that runs a script for each connection it accepts,
// for the faults that real servers do not produce on demand (split or merged replies,
// no greeting, a close mid-dialogue, a stall). Every wait is bounded.
class ScriptedPeer {
 public:
  class Connection {
   public:
    explicit Connection(int fd, ScriptedPeer* peer) : fd_(fd), peer_(peer) {}
    bool Send(std::string_view text);
    // Sends one byte at a time, with a short pause between bytes.
    bool SendByteByByte(std::string_view text);
    // The next line without its CR LF; false on close, time-out or the peer's end.
    bool ReadLine(std::string* line, int timeoutMs = kPatienceMs);
    // Reads until the other side closes (true), or the time-out passes or the peer ends (false).
    bool ReadToEnd(std::string* data, int timeoutMs = kPatienceMs);
    void Close();
    int fd() const { return fd_; }

   private:
    int fd_;
    ScriptedPeer* peer_;
    std::string buf_;
  };
  using Script = std::function<void(Connection&)>;

  explicit ScriptedPeer(Script script);
  ~ScriptedPeer();
  int port() const { return port_; }
  // Every line the peer has read so far, from all connections.
  std::vector<std::string> Lines();
  bool SawLine(const std::string& prefix);
  int connections() const { return connections_.load(); }

  // A listener for a passive data connection: returns its port.
  static int OpenListener(int* fd);
  static int AcceptOne(int listenFd, int timeoutMs);

 private:
  void Run();
  int listen_ = -1;
  int port_ = 0;
  Script script_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  friend class Connection;
};
