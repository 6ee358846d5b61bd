#pragma once

#include <string>
#include <vector>

#include "support/peer_process.h"
#include "support/wait_until.h"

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
inline int ClosedPort() { return FreeLoopbackPort(); }
