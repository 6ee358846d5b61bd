#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// A child started with pipes for its standard output and error.
struct SpawnedChild {
  pid_t pid = -1;     // the keeper of the program (see SpawnWithPipes)
  int stdoutFd = -1;  // read ends, close-on-exec, owned by the caller
  int stderrFd = -1;
};

// Starts argv[0] with the argument vector as it stands (no shell, no splitting),
// in `workDir` (when not empty), with exactly `env` as its environment. The program
// runs under a keeper process of its own (child.pid), which is the subreaper of all
// the program starts: when the program ends, or at EndChildTree, the keeper ends every
// descendant that is left, also those that started sessions of their own, and then
// ends with the program's status. Where the system has user namespaces, the program
// runs in a PID namespace of its own (its own /proc, its user and group mapped to
// themselves), from which no process can signal the keeper and none outlives the run. The child's standard input is empty (/dev/null, closed to the
// server); its output and error are pipes; it inherits no other descriptor but
// `passFd`, when given, as its descriptor 3 (kPassedFd).
// Returns 0, or the errno that made the start fail.
constexpr int kPassedFd = 3;
int SpawnWithPipes(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& workDir, SpawnedChild& child, int passFd = -1);

// Ends the child's program and everything it started; reap the child afterwards.
void EndChildTree(pid_t pid);

// Collects an ended child without blocking: true once it has ended (status set).
bool TryReap(pid_t pid, int& status);
// Waits for the child to end (after a kill); true with its status.
bool Reap(pid_t pid, int& status);

// Splits an argument text on blanks; double quotes group blanks into one argument
// and are removed. Nothing else is interpreted.
std::vector<std::string> SplitArguments(const std::string& text);

}  // namespace platform
