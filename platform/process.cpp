/*
 * Starts other programs with posix_spawn, either left to run on their own or waited for with their
 * output captured. SpawnDetached and RunProgram each prepare file actions and attributes, pass
 * them to Spawn and destroy them right after, as only the call needs them. A relaunch goes through
 * SpawnDetached with the path from RelaunchTarget, and a reboot request runs systemctl through
 * RunProgram.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/program_folder.h"
#include "platform/ticks.h"

extern char** environ;

namespace platform {

namespace {

constexpr size_t kMaxOutput = 64 * 1024;

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  // The pointers lead into the caller's strings, so argv must outlive the result and stay
  // unchanged.
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Attributes every child gets: default signal dispositions, an empty mask, and the flags.
bool InitAttributes(posix_spawnattr_t& attr, short extraFlags) {
  if (posix_spawnattr_init(&attr) != 0) return false;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Ignored signals and the blocked mask survive an exec, unlike handlers, so a child would
  // otherwise inherit them. The sets above take effect only with these flags.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags);
  return true;
}

int Spawn(const std::string& path, const std::vector<std::string>& argv, posix_spawn_file_actions_t& actions,
          posix_spawnattr_t& attr, std::string* error) {
  if (argv.empty()) {
    if (error) *error = "No argument vector";
    return -1;
  }
  auto args = ArgvPointers(argv);
  pid_t pid = -1;
  // posix_spawn returns the error number itself rather than setting errno, hence ErrnoText(rc)
  // below.
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, args.data(), environ);
  if (rc != 0) {
    if (error) *error = "Cannot start " + path + ": " + ErrnoText(rc);
    return -1;
  }
  return pid;
}

// Returns the raw wait status, to be decoded with WIFEXITED and WEXITSTATUS, or a negative number
// when there is none.
int WaitFor(pid_t pid, int options) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, options);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return got == 0 ? -2 : -1;  // -2: still running
  return status;
}

// /proc files report a size of 0, so they are read through a descriptor.
std::string CommandLine() {
  const int fd = OpenCloexec("/proc/self/cmdline", O_RDONLY);
  if (fd < 0) return {};
  std::string cmdline(4096, '\0');
  const long long n = ReadFull(fd, cmdline.data(), cmdline.size());
  close(fd);
  cmdline.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return cmdline;
}

}  // namespace

int SpawnDetached(const std::string& path, const std::vector<std::string>& argv, std::string* error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  // A session of its own cuts the child off from this program's terminal and process group, so a
  // Ctrl+C there does not reach it.
  if (!InitAttributes(attr, POSIX_SPAWN_SETSID)) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const int pid = Spawn(path, argv, actions, attr, error);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

bool RunProgram(const std::string& path, const std::vector<std::string>& argv, uint32_t timeoutMs,
                std::string* output, int* exitStatus) {
  if (exitStatus) *exitStatus = -1;
  if (output) output->clear();
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    if (output) *output = "Cannot make a pipe: " + ErrnoText(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  // With group 0 the child leads a new process group numbered like itself, which lets the time-out
  // below kill it together with the helpers it started.
  InitAttributes(attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies at 1 and 2 do not carry the pipe's close-on-exec flag, so they stay open in the new
  // program. They must be made before descriptors from 3 up are closed.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string error;
  const int pid = Spawn(path, argv, actions, attr, &error);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While this process held a write end, the read loop would not see the end of the output.
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    if (output) *output = error;
    return false;
  }

  std::string captured;
  // The limit spans the whole loop, not each wait: with 15000 ms allowed and output arriving after
  // 4000, the next poll gets 11000.
  const uint64_t deadline = TickCount() + timeoutMs;
  bool timedOut = false;
  for (;;) {
    const uint64_t now = TickCount();
    if (now >= deadline) {
      timedOut = true;
      break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(deadline - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    char buf[4096];
    const ssize_t n = read(pipeFds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // every writer has gone
    // Output past the cap is still read and dropped, so the child does not block on a full pipe.
    // With 65000 bytes held and 4096 read, 536 are kept.
    if (captured.size() < kMaxOutput) captured.append(buf, std::min<size_t>(n, kMaxOutput - captured.size()));
  }
  close(pipeFds[0]);
  if (timedOut) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
  int status = WaitFor(pid, 0);
  if (!timedOut && status == -2) status = WaitFor(pid, 0);
  if (output) {
    *output = captured;
    if (timedOut) *output += (output->empty() ? "" : "\n") + std::string("(stopped after the time limit)");
  }
  // A child ended by a signal has no exit code, so exitStatus stays -1. One that exits with 3 also
  // gives false, but stores the 3.
  if (status < 0 || timedOut || !WIFEXITED(status)) return false;
  if (exitStatus) *exitStatus = WEXITSTATUS(status);
  return WEXITSTATUS(status) == 0;
}

bool RelaunchSelf(std::string* error) {
  const std::string cmdline = CommandLine();
  // Zero bytes separate the arguments in cmdline, so this takes the first one; the others are not
  // passed to the new process.
  std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
  if (argv0.empty()) argv0 = "peltrane";
  return SpawnDetached(RelaunchTarget(), {argv0}, error) > 0;
}

std::string RelaunchTarget() {
  // The link follows a moved file; a replaced one reads "<path> (deleted)".
  const std::string exe = ExecutablePath();
  struct stat st {};
  const std::string deleted = " (deleted)";
  // The size is compared first, as the subtraction would wrap for a path shorter than the suffix.
  const bool gone = exe.size() >= deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0;
  // The /proc link still opens the running program's file when its path is gone or now names
  // nothing usable.
  if (exe.empty() || gone || stat(exe.c_str(), &st) != 0 || access(exe.c_str(), X_OK) != 0) return "/proc/self/exe";
  return exe;
}

bool RequestReboot(std::string* reason) {
  const char* systemctl = access("/usr/bin/systemctl", X_OK) == 0 ? "/usr/bin/systemctl"
                          : access("/bin/systemctl", X_OK) == 0 ? "/bin/systemctl"
                                                                  : nullptr;
  if (!systemctl) {
    if (reason) *reason = "systemctl is not installed";
    return false;
  }
  std::string output;
  int status = -1;
  // Without a password prompt a refusal comes back as a failure at once instead of waiting for an
  // answer.
  const bool ok = RunProgram(systemctl, {"systemctl", "reboot", "--no-ask-password"}, 15000, &output, &status);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // The command's own words are preferred; a silent exit with 1 gives "systemctl failed with
  // status 1".
  if (reason) *reason = ok ? std::string() : (output.empty() ? "systemctl failed with status " + std::to_string(status) : output);
  return ok;
}

}  // namespace platform
