/*
 * Starts helper programs as children tied to the test's life, reads what they print, and probes
 * loopback ports and PATH. SpawnTied does the fork; Spawn adds a pipe for the child's stdout,
 * which PeerProcess reads line by line and RunCapture reads to its end. Whoever receives the pid
 * must reap it and whoever receives the read end must close it, which Kill does for PeerProcess.
 */
#include "support/peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace {

bool Spawn(const std::vector<std::string>& argv, pid_t* pid, int* out, bool quietStderr = false) {
  int pipefd[2];
  // Close-on-exec keeps the pipe out of other programs started meanwhile; the child's stdout is a
  // dup2 copy, which does not carry the flag.
  if (pipe2(pipefd, O_CLOEXEC) != 0) return false;
  *pid = SpawnTied(argv, pipefd[1], quietStderr ? -2 : -1);
  // While the parent held a write end, reading would never come to an end of file.
  close(pipefd[1]);
  if (*pid < 0) {
    close(pipefd[0]);
    return false;
  }
  *out = pipefd[0];
  return true;
}

}  // namespace

PeerProcess::~PeerProcess() { Kill(); }

bool PeerProcess::Start(const std::vector<std::string>& argv, bool quietStderr) {
  buffer_.clear();
  return Spawn(argv, &pid_, &out_, quietStderr);
}

// Serves a buffered line first, even with no time left, and keeps what follows the newline for the
// next call. A last line without a newline is not returned.
bool PeerProcess::ReadLine(std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    // Worked out anew each round, so output arriving in small pieces does not stretch the timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[512];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

bool PeerProcess::StartWithPortLine(const std::vector<std::string>& argv, int timeoutMs) {
  std::string line;
  if (Start(argv) && ReadLine(line, timeoutMs)) {
    // atoi gives 0 for a line that is no number, which ends in Kill like a missing line.
    port_ = atoi(line.c_str());
    if (port_ > 0) return true;
  }
  Kill();
  return false;
}

bool PeerProcess::StartAndWaitForPort(const std::vector<std::string>& argv, int port, int timeoutMs) {
  if (!Start(argv)) return false;
  port_ = port;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (CanConnect(port)) return true;
    int status;
    // A child that exits early ends the wait at once. This call has reaped it, so the pid is
    // forgotten lest Kill signal a number the system has given to another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Kill();
  return false;
}

void PeerProcess::Kill() {
  if (pid_ > 0) {
    // The group goes first, with whatever the child started. The second kill covers a child that
    // has not reached its setpgid yet, when no such group exists.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (out_ >= 0) close(out_);
  out_ = -1;
}

// For either descriptor -1 leaves the child the test's own stream; -2 for stderr means /dev/null.
// A program that cannot be run still yields a pid, and shows only as exit status 127.
pid_t SpawnTied(const std::vector<std::string>& argv, int stdoutFd, int stderrFd) {
  if (argv.empty()) return -1;
  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int devNull = stderrFd == -2 ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // A group of its own, so that killing it also ends what it started.
    setpgid(0, 0);
    // Linux sends this signal when the thread that forked ends, so start a child from a thread
    // that outlasts its use.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the test ended before the line above
    if (stdoutFd >= 0 && dup2(stdoutFd, 1) < 0) _exit(127);
    const int err = stderrFd == -2 ? devNull : stderrFd;
    if (err >= 0 && dup2(err, 2) < 0) _exit(127);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the test, which exit would run
    // and flush a second time.
    _exit(127);
  }
  if (devNull >= 0) close(devNull);
  return pid;
}

// Binding to port 0 lets the kernel pick. Nothing holds the port once the socket is closed, so use
// it soon.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  close(fd);
  return ntohs(sa.sin_port);
}

bool CanConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

std::string PeerScript(const std::string& name) { return std::string(PELTRANE_SOURCE_DIR) + "/tests/net/peers/" + name; }

// True only if the output ended in time and the exit status was 0; what was read until then stays
// in `out` either way.
bool RunCapture(const std::vector<std::string>& argv, std::string* out, int timeoutMs) {
  pid_t pid;
  int fd;
  if (!Spawn(argv, &pid, &fd)) return false;
  out->clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool eof = false;
  while (!eof && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Short waits let the loop look at the deadline even when the child prints nothing.
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) eof = true;
    else out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (!eof) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return eof && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::map<std::string, std::string> ReadMail(const std::string& path) {
  std::string out;
  std::map<std::string, std::string> m;
  if (!RunCapture({kPython, PeerScript("read_mail.py"), path}, &out)) return m;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    // Splits at the first '=', so a value may contain more: "a=b=c" stores "b=c" under "a".
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return m;
}

bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}
