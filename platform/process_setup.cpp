/*
 * Adjusts this process's signal handling, resource limits and dumpable flag through direct kernel
 * calls, and reads back the open-file limit.
 */
#include "platform/process_setup.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

void PrepareProcess() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
    }
  });
}

bool KeepOutOfCoreDumps() {
  if (const char* keep = std::getenv("PELTRANE_CORE_DUMPS"); keep && std::strcmp(keep, "1") == 0) return true;
  rlimit core{};
  bool ok = getrlimit(RLIMIT_CORE, &core) == 0;
  // Only the soft limit drops to 0; the hard limit is written back as it was read.
  core.rlim_cur = 0;
  ok = ok && setrlimit(RLIMIT_CORE, &core) == 0;
  // prctl stands first in the expression so that it runs even when the limit could not be set.
  return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
}

uint64_t OpenFileLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
  return files.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(files.rlim_cur);
}

}  // namespace platform
