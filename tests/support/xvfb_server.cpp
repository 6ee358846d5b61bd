#include "support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/spawn.h"
#include "platform/ticks.h"
#include "support/peer_process.h"
#include "support/wait_until.h"

XvfbServer::XvfbServer(const char* screen) {
  if (!OnPath("Xvfb")) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);  // the write end stays open in the server: it writes its number there
  pid_ = SpawnTied({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                    "-noreset"});
  close(fds[1]);
  std::string number;
  const uint64_t until = platform::TickCount() + kPatienceMs;
  pollfd p{fds[0], POLLIN, 0};
  while (pid_ > 0 && platform::TickCount() < until && poll(&p, 1, 200) >= 0) {
    if (!(p.revents & (POLLIN | POLLHUP))) continue;
    char c;
    if (read(fds[0], &c, 1) <= 0 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  if (pid_ <= 0) return;
  // A server that does not end on the request (one wedged by a client) is killed: a test
  // never waits without bound, here neither.
  kill(pid_, SIGTERM);
  int status = 0;
  if (!WaitUntil([&] { return platform::TryReap(pid_, status); }, 10000)) {
    kill(pid_, SIGKILL);
    platform::Reap(pid_, status);
  }
}

ScopedDisplay::ScopedDisplay(const std::string& name) {
  if (const char* old = std::getenv("DISPLAY")) had_ = true, old_ = old;
  if (name.empty()) unsetenv("DISPLAY");
  else setenv("DISPLAY", name.c_str(), 1);
}

ScopedDisplay::~ScopedDisplay() {
  if (had_) setenv("DISPLAY", old_.c_str(), 1);
  else unsetenv("DISPLAY");
}
