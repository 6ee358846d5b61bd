#pragma once
// Which version of a file lies at a path, told without reading it: a file written again or
// replaced (renamed over, even by one of the same size) has another version.
#include <cstdint>
#include <string>

namespace platform {

struct FileVersion {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;  // -1: no file there
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  bool operator==(const FileVersion&) const = default;
};

// The version of the file at path (native form); the default value when there is none.
FileVersion FileVersionOf(const std::string& path);

}  // namespace platform
