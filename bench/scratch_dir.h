#pragma once
// A fresh folder for one benchmark's files, made from mkdtemp's pattern (ending in XXXXXX)
// and removed with its contents when the object goes.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace bench {

class ScratchDir {
 public:
  ScratchDir() = default;
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // False, the path left empty, when the folder cannot be made.
  bool Make(std::string pattern) {
    if (!mkdtemp(pattern.data())) return false;
    path_ = std::move(pattern);
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace bench
