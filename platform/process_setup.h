#pragma once
#include <cstdint>

namespace platform {

// Settings of this process that the engine relies on, made once at start-up; calling
// it again does nothing. Any thread may call it; the program calls it first in main,
// and the web server again before it listens, so an embedding program is covered too.
// - SIGPIPE is ignored: a write to a socket or pipe whose peer has gone fails with
//   EPIPE instead of ending the process (sendfile has no flag to ask for that).
//   Children start with the default disposition again (see spawn.h, process.h).
// - The soft limit of open descriptors is raised to the hard limit, so the web server
//   can hold thousands of clients.
void PrepareProcess();

// Keeps the opened passwords and the key in this process's memory out of crash dumps:
// the process becomes non-dumpable (no core file; a debugger of the same user cannot
// attach, and its /proc files belong to root) and its core size limit 0. Programs it
// starts are dumpable again, but inherit the limit. The program calls it first in main.
// With PELTRANE_CORE_DUMPS=1 in the environment it changes nothing, for a core in a bug
// report. False when the kernel refused.
bool KeepOutOfCoreDumps();

// The soft limit of open descriptors now.
uint64_t OpenFileLimit();

}  // namespace platform
