#pragma once
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "foundation/event_log.h"

// Looks through the process's event log.
class LogWatch {
 public:
  bool Has(const std::string& title, const std::string& part) const {
    const auto entries = GetMsgList().Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].title == title && entries[i].message.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

// Makes every write past `bytes` fail with EFBIG for the life of the object, as a full
// disk would part-way through a save.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};
