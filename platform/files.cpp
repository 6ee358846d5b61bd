#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

std::string NativePath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

int OpenCloexec(const std::string& path, int flags, int mode) {
  int fd;
  do {
    fd = open(NativePath(path).c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

namespace {

std::string FdLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool IsUnderFolder(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Where openat2 is missing (or filtered), or refuses an absolute symlink that stays
// inside: the name is opened as a bare handle, which neither blocks on a pipe nor wakes
// a device, its real path checked, and that very handle reopened for reading.
int OpenBeneathByRealPath(int dirFd, const std::string& relative, int flags) {
  std::string folder, file;
  if (!DescriptorPath(dirFd, folder)) return -1;
  const int handle = openat(dirFd, relative.c_str(), O_PATH | O_CLOEXEC);
  if (handle < 0) return -1;
  int fd = -1;
  if (!DescriptorPath(handle, file)) {
    // errno from the failed lookup
  } else if (!IsUnderFolder(file, folder) && file != folder) {
    errno = EXDEV;
  } else {
    do {
      fd = open(FdLink(handle).c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  }
  const int saved = errno;
  close(handle);
  errno = saved;
  return fd;
}

}  // namespace

int OpenBeneath(int dirFd, const std::string& relative, int flags, bool* throughLinks) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  auto attempt = [&](uint64_t resolve) {
    how.resolve = resolve;
    long fd;
    do {
      fd = syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
  };
  if (throughLinks) {
    // Most names hold no symlink: asked so first, the caller knows the real path.
    *throughLinks = false;
    const int fd = attempt(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
    if (fd >= 0 || (errno != ELOOP && errno != ENOSYS && errno != EPERM && errno != EXDEV)) return fd;
    *throughLinks = true;
  }
  const int fd = attempt(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
  if (fd >= 0) return fd;
  if (errno == ENOSYS || errno == EPERM || errno == EXDEV) return OpenBeneathByRealPath(dirFd, relative, flags);
  return -1;
}

bool DescriptorPath(int fd, std::string& out) {
  char buffer[4096];
  const ssize_t n = readlink(FdLink(fd).c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer || buffer[0] != '/') return false;
  out.assign(buffer, static_cast<size_t>(n));
  // A file removed since it was opened: its name no longer says where it lies.
  constexpr std::string_view kDeleted = " (deleted)";
  return !(out.size() > kDeleted.size() && out.compare(out.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0);
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

long long ReadFull(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long long>(done);
}

namespace {
template <typename Container>
bool ReadWholeOpen(int fd, Container& out, size_t maxBytes) {
  out.clear();
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= maxBytes;
  if (ok) {
    out.resize(static_cast<size_t>(st.st_size));
    const long long n = ReadFull(fd, out.data(), out.size());
    ok = n >= 0;
    if (ok) out.resize(static_cast<size_t>(n));
  }
  if (!ok) out.clear();
  return ok;
}

template <typename Container>
bool ReadWhole(const std::string& path, Container& out, size_t maxBytes) {
  out.clear();
  const int fd = OpenCloexec(path, O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ReadWholeOpen(fd, out, maxBytes);
  close(fd);
  return ok;
}
}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes) {
  return ReadWhole(path, out, maxBytes);
}
bool ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes) {
  return ReadWhole(path, out, maxBytes);
}
bool ReadWholeFile(int fd, std::string& out, size_t maxBytes) {
  if (lseek(fd, 0, SEEK_SET) < 0) {
    out.clear();
    return false;
  }
  return ReadWholeOpen(fd, out, maxBytes);
}

bool ReadFileInBlocks(const std::string& path, size_t blockBytes,
                      const std::function<size_t(const char*, size_t, bool)>& take, size_t maxBytes) {
  UniqueFd fd(OpenCloexec(path, O_RDONLY));
  if (fd.Get() < 0) return false;
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) return false;
  size_t left = static_cast<size_t>(st.st_size);  // as a whole read: the size when opened
  std::vector<char> room(std::max<size_t>(blockBytes, 1));
  size_t held = 0;
  for (;;) {
    if (held == room.size()) room.resize(room.size() * 2);
    const size_t want = std::min(room.size() - held, left);
    const long long got = want ? ReadFull(fd.Get(), room.data() + held, want) : 0;
    if (got < 0) return false;
    held += static_cast<size_t>(got);
    left -= static_cast<size_t>(got);
    const bool atEnd = left == 0 || static_cast<size_t>(got) < want;
    const size_t taken = std::min(take(room.data(), held, atEnd), held);
    if (atEnd) return true;
    std::memmove(room.data(), room.data() + taken, held - taken);
    held -= taken;
  }
}

std::string TempFilePattern(const std::string& target) { return target + ".tmpXXXXXX"; }

bool SyncParentFolder(const std::string& path) {
  const std::string native = NativePath(path);
  const size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  const int fd = OpenCloexec(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

namespace {
bool IsStaleTempName(const char* name) {
  const size_t n = strlen(name);
  constexpr size_t kSuffix = 10;  // ".tmp" and six characters
  if (n <= kSuffix || strncmp(name + n - kSuffix, ".tmp", 4) != 0) return false;
  for (size_t i = n - 6; i < n; ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}
}  // namespace

int RemoveStaleTempFiles(const std::string& folder) {
  const int dirFd = OpenCloexec(folder, O_RDONLY | O_DIRECTORY);
  if (dirFd < 0) return 0;
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return 0;
  }
  int removed = 0;
  while (const dirent* e = readdir(dir)) {
    if (!IsStaleTempName(e->d_name)) continue;
    struct stat st {};
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
      continue;
    if (unlinkat(dirFd, e->d_name, 0) == 0) ++removed;
  }
  closedir(dir);  // closes dirFd
  return removed;
}

unsigned CurrentUmask() {
  // The line comes early in the file; /proc files report no size, so ReadWholeFile won't do.
  char buf[1024];
  const int fd = OpenCloexec("/proc/self/status", O_RDONLY);
  const long long n = fd >= 0 ? ReadFull(fd, buf, sizeof buf - 1) : -1;
  if (fd >= 0) close(fd);
  if (n > 0) {
    buf[n] = '\0';
    if (const char* at = std::strstr(buf, "\nUmask:")) {
      char* end = nullptr;
      const unsigned long mask = std::strtoul(at + 7, &end, 8);
      if (end != at + 7) return static_cast<unsigned>(mask & 0777);
    }
  }
  return 022;  // the usual one, where the kernel does not say
}

bool MakeOwnerOnly(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return (st.st_mode & 07777) == 0600 || fchmod(fd, 0600) == 0;
}

namespace {

// A shared file keeps the permissions of the file it replaces, else what the umask leaves.
mode_t SharedModeFor(const std::string& target) {
  struct stat st {};
  return stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~static_cast<mode_t>(CurrentUmask()));
}

}  // namespace

bool AtomicReplaceFile(const std::string& path, const void* data, size_t size, FileAccess access) {
  std::vector<FileReplacement> one(1);
  one[0].path = path;
  one[0].data = data;
  one[0].size = size;
  AtomicReplaceFiles(one, access);
  errno = one[0].error;
  return one[0].error == 0;
}

void AtomicReplaceFiles(std::vector<FileReplacement>& files, FileAccess access) {
  struct Pending {
    std::string target, temp;
    int fd = -1;
  };
  std::vector<Pending> pending(files.size());
  // The first failure's errno is the one reported: the calls after it would overwrite it
  // (a missing old file makes stat fail), and a full disk must not read "No such file".
  auto fail = [&](size_t i, int err) {
    if (files[i].error == 0) files[i].error = err != 0 ? err : EIO;
  };
  for (size_t i = 0; i < files.size(); ++i) {
    FileReplacement& f = files[i];
    Pending& p = pending[i];
    f.error = 0;
    p.target = NativePath(f.path);
    p.temp = TempFilePattern(p.target);
    p.fd = mkostemp(p.temp.data(), O_CLOEXEC);
    if (p.fd < 0) {
      fail(i, errno);
      continue;
    }
    errno = 0;
    if (!WriteAll(p.fd, f.data, f.size)) fail(i, errno);
    // A private file never keeps a wider mode.
    if (fchmod(p.fd, access == FileAccess::kShared ? SharedModeFor(p.target) : 0600) != 0) fail(i, errno);
    // Starts the write-back, so the flushes below mostly find the data on its way.
    if (f.error == 0) sync_file_range(p.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    Pending& p = pending[i];
    if (p.fd < 0) continue;
    if (files[i].error == 0 && fsync(p.fd) != 0) fail(i, errno);
    if (close(p.fd) != 0) fail(i, errno);
    p.fd = -1;
    // The contents are on the disk before the name points at them.
    if (files[i].error == 0 && rename(p.temp.c_str(), p.target.c_str()) != 0) fail(i, errno);
    if (files[i].error != 0) unlink(p.temp.c_str());
  }
  // The new names themselves must reach the disk, else a power loss can bring the old files
  // back: each folder once, after every rename into it.
  auto folderOf = [](const std::string& target) {
    const size_t slash = target.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : target.substr(0, slash);
  };
  std::vector<std::string> folders;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].error != 0) continue;
    const std::string folder = folderOf(pending[i].target);
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    if (SyncParentFolder(pending[i].target)) continue;
    const int err = errno;
    for (size_t j = i; j < files.size(); ++j) {
      if (files[j].error == 0 && folderOf(pending[j].target) == folder) fail(j, err);
    }
  }
}

bool MoveFileWhole(const std::string& from, const std::string& to) {
  const std::string src = NativePath(from);
  const std::string dst = NativePath(to);
  UniqueFd in(OpenCloexec(src, O_RDONLY));
  if (!in.Valid()) return false;
  // The contents reach the disk before the name points at them.
  if (fsync(in.Get()) != 0) return false;
  if (rename(src.c_str(), dst.c_str()) == 0) return SyncParentFolder(dst);
  struct stat st {};
  if (fstat(in.Get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  std::string temp = TempFilePattern(dst);
  UniqueFd out(mkostemp(temp.data(), O_CLOEXEC));
  if (!out.Valid()) return false;
  int error = 0;
  std::vector<uint8_t> buffer(1u << 20);
  for (;;) {
    const long long n = ReadFull(in.Get(), buffer.data(), buffer.size());
    if (n < 0) {
      error = errno;
      break;
    }
    errno = 0;
    if (n > 0 && !WriteAll(out.Get(), buffer.data(), static_cast<size_t>(n))) {
      error = errno != 0 ? errno : EIO;
      break;
    }
    if (static_cast<size_t>(n) < buffer.size()) break;
  }
  if (error == 0 && fchmod(out.Get(), SharedModeFor(dst)) != 0) error = errno;
  if (error == 0 && fsync(out.Get()) != 0) error = errno;
  if (close(out.Release()) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), dst.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    errno = error;
    return false;
  }
  return SyncParentFolder(dst);
}

std::string ErrnoText(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may not be buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return text ? text : "unknown error";
}

}  // namespace platform
