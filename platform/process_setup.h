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

// The soft limit of open descriptors now.
uint64_t OpenFileLimit();

}  // namespace platform
