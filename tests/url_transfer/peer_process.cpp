/*
 * Starts helper servers as child processes and listens to them through a pipe on their stdout.
 * PeerProcess spawns, reads lines against a deadline and kills; HttpPeer and FtpPeer build on it,
 * ask for port 0 so that the system picks a free one, and learn the number from the server's
 * output. A port() of 0 afterwards means that no port was learned. StallingPeer and ClosedPort
 * need no child and use plain sockets.
 */
#include "peer_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

PeerProcess::~PeerProcess() { Kill(); }

bool PeerProcess::Start(const std::vector<std::string>& argv) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the started program; the dup2 below gives it a copy
  // on descriptor 1 without that flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // The servers' request logs would only clutter the test output.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go, or read would never see the end of output after
  // the child exits.
  close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    close(fds[0]);
    return false;
  }
  out_ = fds[0];
  return true;
}

bool PeerProcess::ReadLine(std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // A buffered line is served before the clock is looked at, and the rest stays for the next
    // call: "40123\nab" returns "40123" and keeps "ab".
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[512];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    // At the end of output an unfinished last line stays in the buffer and is not returned.
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

void PeerProcess::Kill() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaps the child, which would otherwise remain as a zombie; with pid_ at -1 a second Kill
    // skips this.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (out_ >= 0) {
    close(out_);
    out_ = -1;
  }
}

HttpPeer::HttpPeer(const std::string& folder) {
  if (!process_.Start({"/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder, "0"}))
    return;
  std::string line;
  // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
  while (process_.ReadLine(line, 10000)) {
    const auto at = line.find(" port ");
    if (at != std::string::npos) {
      // Skips the six characters of " port "; atoi stops at the blank after the number.
      port_ = std::atoi(line.c_str() + at + 6);
      return;
    }
  }
}

std::string HttpPeer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

FtpPeer::FtpPeer(const std::string& folder) {
  static const char* kScript =
      "import sys, logging\n"
      "from pyftpdlib.authorizers import DummyAuthorizer\n"
      "from pyftpdlib.handlers import FTPHandler\n"
      "from pyftpdlib.servers import FTPServer\n"
      "logging.disable(logging.CRITICAL)\n"
      "a = DummyAuthorizer()\n"
      "a.add_user('u', 'p', sys.argv[1], perm='elradfmw')\n"
      "import warnings\n"
      "warnings.simplefilter('ignore')\n"
      "a.add_anonymous(sys.argv[1], perm='elradfmw')\n"
      "h = FTPHandler\n"
      "h.authorizer = a\n"
      "h.auth_failed_timeout = 0.1\n"
      "s = FTPServer(('127.0.0.1', 0), h)\n"
      "print(s.socket.getsockname()[1], flush=True)\n"
      "s.serve_forever()\n";
  if (!process_.Start({"/usr/bin/python3", "-u", "-c", kScript, folder})) return;
  std::string line;
  if (process_.ReadLine(line, 10000)) port_ = std::atoi(line.c_str());
}

StallingPeer::StallingPeer() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // accept is never called: the kernel completes connections into the backlog, so a client
  // connects, sends its request and waits.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0) return;
  socklen_t len = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

StallingPeer::~StallingPeer() {
  if (fd_ >= 0) close(fd_);
}

int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}
