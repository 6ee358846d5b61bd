#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Callers build paths with '\' as the separator; this is the one place that maps
// every separator to '/'.
std::string NativePath(std::string_view path);

// open(2) with O_CLOEXEC always added; retries on EINTR. Returns -1 on failure (errno set).
int OpenCloexec(const std::string& path, int flags, int mode = 0644);

// Opens `relative` ('/' separators) beneath the folder open as `dirFd`, never outside
// it: not by "..", nor by a symlink that leads out, nor by a /proc magic link; the file
// opened is the one checked, so no swap between a check and the open can redirect it.
// O_CLOEXEC is added to `flags`. Returns -1 on failure (errno set; EXDEV for a way out).
// `throughLinks`, when given, says whether a symlink was followed on the way (or it
// cannot be told): when not, the file's real path is the folder's joined with `relative`.
int OpenBeneath(int dirFd, const std::string& relative, int flags, bool* throughLinks = nullptr);

// The path the kernel has for an open descriptor (its real path); false when there is none.
bool DescriptorPath(int fd, std::string& out);

// Owns one descriptor and closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes every byte or fails; a short write is a failure.
bool WriteAll(int fd, const void* data, size_t size);
// Reads up to size bytes, looping over short reads; returns the count, or -1 on error.
long long ReadFull(int fd, void* data, size_t size);

// Reads a whole regular file of at most maxBytes. False when missing, unreadable or too large.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes = 256u << 20);
bool ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes = 256u << 20);
// The same for a file already open (read from its start).
bool ReadWholeFile(int fd, std::string& out, size_t maxBytes = 256u << 20);
// Reads the bytes ReadWholeFile would, a block of about blockBytes at a time, so that a
// reader of a large file finds what it parses still in the processor's cache. `take` is
// handed the bytes not yet taken and whether they end the file, and returns how many of
// them it took: the rest is handed again with the next block (the room grows while it
// takes none). The bytes handed last are all taken. False when the file is missing,
// unreadable or too large; a read that fails midway may have handed some bytes already.
bool ReadFileInBlocks(const std::string& path, size_t blockBytes,
                      const std::function<size_t(const char* bytes, size_t length, bool atEnd)>& take,
                      size_t maxBytes = 256u << 20);

// Who may read a file the program writes.
enum class FileAccess {
  // Published pictures and pages, which another server may have to read: the mode of the
  // file replaced, else what the user's umask leaves of 0666.
  kShared,
  // Settings, passwords, logs, chat and visitors' data: 0600, also when the file replaced
  // (an older folder's, one made under a umask of 022) could be read by others.
  kPrivate,
};

// Replaces the file with the given bytes: written to a temporary file in the same folder,
// flushed to disk and renamed over the old one, so a crash or a failed write never leaves a
// half-written file and the old contents stay on failure. The folder is flushed after the
// rename; when that alone fails (false, errno set) the new contents are already in place.
bool AtomicReplaceFile(const std::string& path, const void* data, size_t size, FileAccess access = FileAccess::kShared);
inline bool AtomicReplaceFile(const std::string& path, std::string_view data, FileAccess access = FileAccess::kShared) {
  return AtomicReplaceFile(path, data.data(), data.size(), access);
}

// One file of a batch that AtomicReplaceFiles replaces. `error` is its outcome: 0 when the
// new contents are in place and flushed, else the errno of the first failure.
struct FileReplacement {
  std::string path;
  const void* data = nullptr;
  size_t size = 0;
  int error = 0;
};

// Replaces every file of the batch as AtomicReplaceFile replaces one, but waits on the disk
// once for the batch rather than twice per file: every temporary file is written and sent to
// the disk before the first flush is waited for, and each folder is flushed once, after the
// last rename into it. A file's failure is its own; the others go on. No path twice.
void AtomicReplaceFiles(std::vector<FileReplacement>& files, FileAccess access = FileAccess::kShared);

// Puts the finished file `from` in the place of `to` whole: flushed, then renamed over it (the
// folder flushed after). Where the rename fails (another file system) it is copied as
// AtomicReplaceFile writes, and `from` stays for the caller. On failure (errno set) the old
// file at `to` is kept and no temporary file is left.
bool MoveFileWhole(const std::string& from, const std::string& to);

// Takes read and write access to an open file away from everyone but its owner (0600),
// for a private file opened in place rather than replaced. False (errno set) on failure.
bool MakeOwnerOnly(int fd);

// The process's file mode creation mask, read without changing it (umask(2) cannot read it
// without setting it, which races with other threads creating files).
unsigned CurrentUmask();

// The mkostemp pattern of the temporary file that replaces `target`: "<target>.tmpXXXXXX".
std::string TempFilePattern(const std::string& target);

// Flushes the folder holding `path` to disk, so a rename into it survives a power loss.
// Folders that cannot be flushed (EINVAL on some file systems) count as flushed.
bool SyncParentFolder(const std::string& path);

// Removes the temporary files that replaces cut short (a kill or a crash during a save)
// left in the folder: regular files of ours named "<name>.tmpXXXXXX", six letters or
// digits after ".tmp", and nothing else. Call it at start, before anything saves into the
// folder, else a save in progress loses its file. Returns how many were removed.
int RemoveStaleTempFiles(const std::string& folder);

// strerror for the current errno, thread-safe.
std::string ErrnoText(int err);

}  // namespace platform
