#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

std::vector<char*> CPointers(const std::vector<std::string>& list) {
  std::vector<char*> out;
  out.reserve(list.size() + 1);
  for (const auto& s : list) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

namespace {

// What the keeper and the program need, made before the fork: between fork and exec
// nothing may allocate or take a lock another thread could have held.
struct SpawnPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  const char* workDir;  // null: stay
  int errorFd;          // close-on-exec; an errno written here means the start failed
  int outFd, errFd, passFd;
  int maxFd;            // for closing the rest where close_range is missing
};

// The layout of descriptors in the keeper, from which the program gets its own.
constexpr int kKeeperPass = 3, kKeeperOut = 4, kKeeperErr = 5, kKeeperError = 6;
// The signal set as the kernel takes it (64 signals), not libc's larger sigset_t.
constexpr size_t kKernelSigsetBytes = 8;

[[noreturn]] void FailStart(int errorFd, int err) {
  while (write(errorFd, &err, sizeof err) < 0 && errno == EINTR) {
  }
  _exit(127);
}

void CloseFrom(int first, int maxFd) {
  if (syscall(SYS_close_range, first, ~0u, 0) == 0) return;
  for (int fd = first; fd <= maxFd; ++fd) close(fd);
}

// Sets the keeper's descriptors out as kKeeper*, and closes everything else it got
// from the server (other clients' sockets above all).
void ArrangeKeeperDescriptors(const SpawnPlan& plan) {
  const int high = 64;
  const int pass = plan.passFd >= 0 ? fcntl(plan.passFd, F_DUPFD, high) : -1;
  const int out = fcntl(plan.outFd, F_DUPFD, high);
  const int err = fcntl(plan.errFd, F_DUPFD, high);
  const int error = fcntl(plan.errorFd, F_DUPFD, high);
  if (out < 0 || err < 0 || error < 0 || (plan.passFd >= 0 && pass < 0)) FailStart(plan.errorFd, errno);
  if (pass >= 0) dup2(pass, kKeeperPass);
  dup2(out, kKeeperOut);
  dup2(err, kKeeperErr);
  dup2(error, kKeeperError);
  fcntl(kKeeperError, F_SETFD, FD_CLOEXEC);
  CloseFrom(kKeeperError + 1, plan.maxFd);
  if (pass < 0) close(kKeeperPass);
}

[[noreturn]] void RunProgram(const SpawnPlan& plan) {
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) FailStart(kKeeperError, errno);
  if (dup2(null, 0) < 0 || dup2(kKeeperOut, 1) < 0 || dup2(kKeeperErr, 2) < 0) FailStart(kKeeperError, errno);
  close(kKeeperOut);
  close(kKeeperErr);
  if (plan.passFd >= 0) fcntl(kKeeperPass, F_SETFD, 0);
  if (plan.workDir && chdir(plan.workDir) != 0) FailStart(kKeeperError, errno);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(plan.path, plan.argv, plan.envp);
  FailStart(kKeeperError, errno);
}

// Kills every process the keeper has as a child, until none is left: a descendant
// whose parent dies comes to the keeper (it is their subreaper), so each round reaches
// one generation further down, whatever sessions or groups they made for themselves.
void EndEveryDescendant() {
  for (;;) {
    const int list = open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (list < 0) {
      kill(0, SIGKILL);  // no child list: the group at least, the keeper with it
      _exit(127);
    }
    char buffer[4096];
    long pid = 0;
    bool inNumber = false;
    ssize_t n;
    while ((n = read(list, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] >= '0' && buffer[i] <= '9') {
          pid = pid * 10 + (buffer[i] - '0');
          inNumber = true;
        } else if (inNumber) {
          kill(static_cast<pid_t>(pid), SIGKILL);
          pid = 0;
          inNumber = false;
        }
      }
    }
    if (inNumber) kill(static_cast<pid_t>(pid), SIGKILL);
    close(list);
    int status;
    const pid_t r = waitpid(-1, &status, 0);
    if (r < 0 && errno == ECHILD) return;
  }
}

void WriteProcFile(const char* path, const char* text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t written = write(fd, text, strlen(text));
  static_cast<void>(written);
  close(fd);
}

// Moves the keeper's children into a PID namespace of their own, with the user namespace
// that an unprivileged process needs for it, mapping the keeper's own user and group to
// themselves. False, with nothing changed, where the system allows no such namespace.
bool EnterProcessSpace() {
  const unsigned uid = geteuid(), gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return false;
  // A map that cannot be written only shows the user as "nobody" inside: the program's
  // rights stay the keeper's either way.
  char map[64];
  snprintf(map, sizeof map, "%u %u 1\n", uid, uid);
  WriteProcFile("/proc/self/uid_map", map);
  WriteProcFile("/proc/self/setgroups", "deny");
  snprintf(map, sizeof map, "%u %u 1\n", gid, gid);
  WriteProcFile("/proc/self/gid_map", map);
  return true;
}

// The first process of the program's PID namespace, between the keeper and the program.
// No process inside the namespace can signal it, and when it ends the kernel ends every
// process in the namespace: so whatever the program starts ends with the program, or
// when the keeper ends it at the limit, even when the program made the keeper's pid its
// target or left sessions of its own behind. It dies with the keeper. The program's raw
// status goes to `statusFd`.
[[noreturn]] void RunWarden(const SpawnPlan& plan, int statusFd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The program's /proc shows its own namespace, so that its pids and /proc agree (in a
  // mount namespace of the warden's: the keeper keeps the system's). Where a fresh /proc
  // cannot be mounted the system's stays: the program is held all the same.
  if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
    mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
  }
  const pid_t program = fork();
  if (program < 0) FailStart(kKeeperError, errno);
  if (program == 0) {
    close(statusFd);
    RunProgram(plan);
  }
  close(kKeeperPass);
  close(kKeeperOut);
  close(kKeeperErr);
  close(kKeeperError);
  for (;;) {
    int st;
    const pid_t r = waitpid(-1, &st, 0);
    if (r == program) {
      while (write(statusFd, &st, sizeof st) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    if (r < 0 && errno != EINTR) _exit(127);
  }
}

// The keeper: subreaper of the program it starts, so that everything the program
// starts stays within its reach. It ends every descendant when the program ends or
// when it is told to end (SIGTERM: the time limit, or the server going), and then
// ends as the program did. Where the system allows, the program runs beneath a warden
// in a PID namespace of its own, which it cannot leave and whose processes cannot
// signal the keeper.
[[noreturn]] void RunKeeper(const SpawnPlan& plan, pid_t server) {
  ArrangeKeeperDescriptors(plan);
  setpgid(0, 0);
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) FailStart(kKeeperError, errno);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != server) _exit(127);
  // Every signal is blocked since the fork; the two the keeper waits for are read from a
  // descriptor, with no handler that could run at a bad moment.
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGCHLD);
  const int signals =
      static_cast<int>(syscall(SYS_signalfd4, -1, &watched, kKernelSigsetBytes, SFD_CLOEXEC | SFD_NONBLOCK));
  if (signals < 0) FailStart(kKeeperError, errno);

  int statusPipe[2] = {-1, -1};
  if (pipe2(statusPipe, O_CLOEXEC | O_NONBLOCK) != 0) FailStart(kKeeperError, errno);
  const bool contained = EnterProcessSpace();
  const pid_t program = fork();
  if (program < 0) FailStart(kKeeperError, errno);
  if (program == 0) {
    close(statusPipe[0]);
    if (contained) RunWarden(plan, statusPipe[1]);
    RunProgram(plan);
  }
  close(statusPipe[1]);
  close(kKeeperPass);
  close(kKeeperOut);
  close(kKeeperErr);
  close(kKeeperError);

  int status = 0;
  bool ended = false, told = false;
  while (!ended && !told) {
    int st;
    pid_t r;
    while ((r = waitpid(-1, &st, WNOHANG)) > 0) {
      if (r == program) {
        status = st;
        ended = true;
      }
    }
    if (ended) break;
    pollfd wait{signals, POLLIN, 0};
    if (poll(&wait, 1, -1) < 0 && errno != EINTR) break;
    signalfd_siginfo info[8];
    const ssize_t n = read(signals, info, sizeof info);
    for (ssize_t i = 0; n > 0 && i < n / static_cast<ssize_t>(sizeof info[0]); ++i) {
      if (info[i].ssi_signo == SIGTERM) told = true;
    }
  }
  EndEveryDescendant();
  if (!ended) _exit(128 + SIGKILL);
  // Beneath a warden, the program's own status came through the pipe; none: the warden
  // was killed, and its status stands.
  int programStatus;
  if (contained && read(statusPipe[0], &programStatus, sizeof programStatus) == sizeof programStatus) {
    status = programStatus;
  }
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  const int sig = WTERMSIG(status);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  kill(getpid(), sig);
  _exit(128 + sig);
}

}  // namespace

int SpawnWithPipes(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& workDir, SpawnedChild& child, int passFd) {
  child = SpawnedChild{};
  if (argv.empty()) return EINVAL;
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int error[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {out, err, error}) {
      for (int i = 0; i < 2; ++i) {
        if (p[i] >= 0) close(p[i]);
        p[i] = -1;
      }
    }
  };
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0) {
    const int e = errno;
    closeAll();
    return e;
  }

  std::vector<char*> args = CPointers(argv);
  std::vector<char*> envp = CPointers(env);
  rlimit files{};
  const int maxFd = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536 ? static_cast<int>(files.rlim_cur)
                                                                                      : 65536;
  const SpawnPlan plan{argv[0].c_str(), args.data(), envp.data(), workDir.empty() ? nullptr : workDir.c_str(),
                       error[1], out[1], err[1], passFd, maxFd};
  const pid_t server = getpid();
  // The keeper starts with every signal blocked, so none arrives before it is ready.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = fork();
  if (pid == 0) RunKeeper(plan, server);
  const int forkErr = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(out[1]);
  close(err[1]);
  close(error[1]);
  out[1] = err[1] = error[1] = -1;
  if (pid < 0) {
    closeAll();
    return forkErr;
  }
  // The error pipe ends when the program is running (close-on-exec) or has failed.
  int startErr = 0;
  ssize_t got;
  do {
    got = read(error[0], &startErr, sizeof startErr);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof startErr)) {
    int status;
    Reap(pid, status);
    closeAll();
    return startErr ? startErr : EIO;
  }
  close(error[0]);
  error[0] = -1;
  child.pid = pid;
  child.stdoutFd = out[0];
  child.stderrFd = err[0];
  return 0;
}

void EndChildTree(pid_t pid) {
  if (pid > 0) kill(pid, SIGTERM);
}

bool TryReap(pid_t pid, int& status) {
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return true;  // not our child any more: nothing left to wait for
    return false;
  }
}

bool Reap(pid_t pid, int& status) {
  for (;;) {
    const pid_t r = waitpid(pid, &status, 0);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
}

std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  bool inArg = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) out.push_back(current);
      current.clear();
      inArg = false;
    } else {
      current += c;
      inArg = true;
    }
  }
  if (inArg) out.push_back(current);
  return out;
}

}  // namespace platform
