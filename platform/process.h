#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Child processes started without a shell: the program path and every argument are
// passed as they are, so nothing in them is ever interpreted. A child inherits no
// descriptor beyond 0, 1 and 2, whatever the rest of the process left open, and starts
// with default signal handling and an empty signal mask.

// Starts `path` with `argv` (argv[0] included) in a session of its own and does not wait
// for it; the child keeps this process's standard descriptors and current folder.
// Returns the child's pid, or -1 (and `error`) when it could not be started.
int SpawnDetached(const std::string& path, const std::vector<std::string>& argv, std::string* error = nullptr);

// Runs `path` with `argv` to its end: stdin from /dev/null, stdout and stderr captured
// into `output` (at most 64 KiB kept). A child still running after timeoutMs is killed
// with its process group. True when it exited with status 0; `exitStatus` gets the exit
// status (-1 when it did not exit normally or could not start).
bool RunProgram(const std::string& path, const std::vector<std::string>& argv, uint32_t timeoutMs,
                std::string* output = nullptr, int* exitStatus = nullptr);

// Starts this program's executable (RelaunchTarget) again, with its argv[0] and no
// parameters, detached. False (and `error`) when it could not be started.
bool RelaunchSelf(std::string* error = nullptr);
// The file a relaunch runs: the executable by its own path, so that the new process keeps
// the program's name (one started through /proc/self/exe is named "exe"); /proc/self/exe
// when that file is gone (replaced by an update while the program ran).
std::string RelaunchTarget();

// Asks the service manager to restart the machine: `systemctl reboot` with a fixed
// argument vector and no password prompt. Without the privilege it fails and `reason`
// holds what systemctl said.
bool RequestReboot(std::string* reason = nullptr);

}  // namespace platform
