#pragma once
// Starting the loopback peers (pyftpdlib, aiosmtpd) and curl for the network benchmarks.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
