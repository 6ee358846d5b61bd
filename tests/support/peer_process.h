#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/patience.h"

// A peer program started by a test on 127.0.0.1: spawned with an argument vector,
// its first line of output read for the port it bound, killed and reaped at the end.
class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts the program with its stdout piped to us (stderr to /dev/null when quiet).
  bool Start(const std::vector<std::string>& argv, bool quietStderr = false);
  // The next stdout line within the time-out; false on time-out or end of output.
  bool ReadLine(std::string& line, int timeoutMs);
  // Starts the program and waits (bounded) for its first output line, which must be a
  // port number. False when it did not start or said nothing in time.
  bool StartWithPortLine(const std::vector<std::string>& argv, int timeoutMs = kPatienceMs);
  // Starts the program and waits until a TCP connection to the port succeeds.
  bool StartAndWaitForPort(const std::vector<std::string>& argv, int port, int timeoutMs = kPatienceMs);
  void Kill();
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  int port_ = 0;
};

// A free TCP port on 127.0.0.1 (bound to 0 and released; for peers that cannot bind 0).
int FreeLoopbackPort();
// Whether a TCP connection to 127.0.0.1:port can be made now.
bool CanConnect(int port);
// Path of a peer script in tests/net/peers/.
std::string PeerScript(const std::string& name);
// Debian's Python, which sees python3-pyftpdlib and python3-aiosmtpd.
inline const char* kPython = "/usr/bin/python3";

// Starts argv (a path, or a name looked up in PATH) as a child in a process group of its own
// that the kernel kills when the starting thread ends, so that a peer never outlives a test
// that ctest kills on its time-out. stdoutFd/stderrFd replace the child's output (-1 keeps
// ours; stderrFd -2 is /dev/null). The child's pid, or -1.
pid_t SpawnTied(const std::vector<std::string>& argv, int stdoutFd = -1, int stderrFd = -1);

// Whether an executable of that name is in one of PATH's folders.
bool OnPath(const std::string& tool);

// Runs a program to its end (bounded) and returns what it wrote to its standard output.
bool RunCapture(const std::vector<std::string>& argv, std::string* out, int timeoutMs = kPatienceMs);

// The key=value lines that the e-mail reader script prints for a stored message.
std::map<std::string, std::string> ReadMail(const std::string& path);
