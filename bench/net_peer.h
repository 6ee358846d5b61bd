#pragma once
// Starting the loopback peers (pyftpdlib, aiosmtpd, nginx) and curl for the network
// benchmarks, and finding and awaiting their loopback ports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace netbench {

// The repository root, from this file's own path.
inline std::string SourceRoot() {
  std::string f = __FILE__;
  f = f.substr(0, f.rfind('/'));
  return f.substr(0, f.rfind('/'));
}

// A loopback port that was free a moment ago.
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// True once something accepts on the loopback port (at most about 3 s).
inline bool WaitForPort(int port) {
  for (int i = 0; i < 300; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct Process {
  pid_t pid = -1;
  int out = -1;
  int port = 0;
  ~Process() { Kill(); }
  void Kill() {
    if (pid > 0) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      int st;
      waitpid(pid, &st, 0);
    }
    pid = -1;
    if (out >= 0) close(out);
    out = -1;
  }
};

inline bool Spawn(const std::vector<std::string>& argv, Process* p, bool captureOut) {
  int fds[2] = {-1, -1};
  if (captureOut && pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (captureOut) posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(&p->pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (captureOut) {
    close(fds[1]);
    p->out = fds[0];
  }
  return rc == 0;
}

// nginx with one worker serving `root` on the loopback port, its scratch files in `dir`.
// `events` and `http` are the benchmark's own lines for those blocks, `listen` the
// listen directive's extra parameters.
inline bool StartNginx(const std::string& dir, int port, const std::string& root, const std::string& events,
                       const std::string& http, const std::string& listen, Process* p) {
  if (access("/usr/sbin/nginx", X_OK) != 0) return false;
  std::ofstream(dir + "/nginx.conf") << "daemon off; master_process off; worker_processes 1;\n"
                                     << "error_log " << dir << "/error.log crit; pid " << dir << "/nginx.pid;\n"
                                     << "events { " << events << " }\n"
                                     << "http { access_log off; " << http << "\n"
                                     << "  client_body_temp_path " << dir << "/tmp; proxy_temp_path " << dir
                                     << "/tmp;\n"
                                     << "  fastcgi_temp_path " << dir << "/tmp; uwsgi_temp_path " << dir
                                     << "/tmp; scgi_temp_path " << dir << "/tmp;\n"
                                     << "  server { listen 127.0.0.1:" << port << listen << "; root " << root
                                     << "; } }\n";
  return Spawn({"/usr/sbin/nginx", "-p", dir, "-c", dir + "/nginx.conf"}, p, false) && WaitForPort(port);
}

// A peer script that prints its port on its first line.
inline bool StartPeer(const std::vector<std::string>& argv, Process* p) {
  if (!Spawn(argv, p, true)) return false;
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < end) {
    pollfd pf{p->out, POLLIN, 0};
    if (poll(&pf, 1, 100) <= 0) continue;
    char c;
    if (read(p->out, &c, 1) <= 0) return false;
    if (c == '\n') {
      p->port = atoi(line.c_str());
      return p->port > 0;
    }
    line += c;
  }
  return false;
}

// Runs a program to its end; true when it exited with 0.
inline bool Run(const std::vector<std::string>& argv) {
  Process p;
  if (!Spawn(argv, &p, false)) return false;
  int st = 0;
  waitpid(p.pid, &st, 0);
  p.pid = -1;
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

}  // namespace netbench
