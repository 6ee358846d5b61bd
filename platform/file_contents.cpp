#include "platform/file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/files.h"

namespace platform {

bool FileHolds(const std::string& path, std::string_view bytes) {
  const int fd = OpenCloexec(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == bytes.size();
  if (same && !bytes.empty()) {
    // One byte more than expected tells a file that grew since the fstat.
    std::vector<char> read(bytes.size() + 1);
    const long long n = ReadFull(fd, read.data(), read.size());
    same = n == static_cast<long long>(bytes.size()) && std::memcmp(read.data(), bytes.data(), bytes.size()) == 0;
  }
  close(fd);
  return same;
}

bool ReadRegularFile(const std::string& path, std::string& out, size_t maxBytes) {
  out.clear();
  const int fd = OpenCloexec(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  // Reads the descriptor only once it is known to be a regular file, which
  // ReadWholeFile checks too.
  const bool ok = ReadWholeFile(fd, out, maxBytes);
  close(fd);
  return ok;
}

}  // namespace platform
