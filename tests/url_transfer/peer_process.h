#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// A peer program started by a test: its stdout is read for a first line (servers print
// their port there), and it is killed and reaped when the object goes.
class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool Start(const std::vector<std::string>& argv);
  // The next stdout line within the time-out; false on time-out or end of output.
  bool ReadLine(std::string& line, int timeoutMs);
  void Kill();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// A python http.server on 127.0.0.1 serving `folder`; port() is 0 when it did not start.
class HttpPeer {
 public:
  explicit HttpPeer(const std::string& folder);
  int port() const { return port_; }
  std::string Url(const std::string& path) const;

 private:
  PeerProcess process_;
  int port_ = 0;
};

// A pyftpdlib server on 127.0.0.1: user "u" with password "p" and anonymous, both
// allowed to write into `folder`.
class FtpPeer {
 public:
  explicit FtpPeer(const std::string& folder);
  int port() const { return port_; }

 private:
  PeerProcess process_;
  int port_ = 0;
};

// A TCP listener on 127.0.0.1 that takes connections and never answers.
class StallingPeer {
 public:
  StallingPeer();
  ~StallingPeer();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();
