/*
 * Lists, matches, deletes and copies folder trees. The tree calls clean the path and open the top
 * folder; DeleteInside and CopyInside then recurse, each level listing its descriptor with ListAt
 * and opening children relative to it, so that a parent renamed midway cannot redirect the reading
 * side. The lookups without case work on paths instead, one component at a time, through
 * ListFolder.
 */
#include "platform/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/program_folder.h"

namespace platform {

namespace {

// Deeper trees than this are not walked; it bounds descriptors and guards against a
// tree copied into itself.
constexpr int kMaxDepth = 128;

// Trailing slashes go but a lone "/" stays: "a\b\" becomes "a/b", and "//" becomes "/", which
// DeleteTree then recognises.
std::string Clean(const std::string& path) {
  std::string native = NativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

DirEntry::Kind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return DirEntry::kFile;
  if (S_ISDIR(mode)) return DirEntry::kFolder;
  if (S_ISLNK(mode)) return DirEntry::kSymlink;
  return DirEntry::kOther;
}

// Lists an open folder descriptor (which stays open and owned by the caller).
bool ListAt(int dirFd, std::vector<DirEntry>& out) {
  out.clear();
  // closedir closes the descriptor given to fdopendir, so it gets a duplicate.
  const int copy = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return false;
  }
  // The duplicate shares its read position with the original; without this, a folder listed before
  // would seem empty.
  rewinddir(dir);
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirEntry entry;
    entry.name = e->d_name;
    struct stat st {};
    // An entry that vanished since readdir, or cannot be examined, is still listed, as kOther with
    // size 0.
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.kind = KindOf(st.st_mode);
      entry.size = static_cast<uint64_t>(st.st_size);
      entry.modified = st.st_mtim.tv_sec;
    }
    out.push_back(std::move(entry));
  }
  closedir(dir);
  return true;
}

int OpenFolder(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenSubfolder(int dirFd, const std::string& name) {
  // O_NOFOLLOW: a link put in place of the folder is never entered.
  return openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Failures are not returned: whatever stays behind makes the removal of its parent fail, up to the
// rmdir in DeleteTree.
void DeleteInside(int dirFd, bool keepFiles, bool recursive, int depth) {
  std::vector<DirEntry> entries;
  if (!ListAt(dirFd, entries)) return;
  for (const DirEntry& e : entries) {
    if (e.kind == DirEntry::kFolder) {
      if (!recursive || depth >= kMaxDepth) continue;
      const int sub = OpenSubfolder(dirFd, e.name);
      if (sub < 0) continue;
      DeleteInside(sub, keepFiles, recursive, depth + 1);
      close(sub);
      unlinkat(dirFd, e.name.c_str(), AT_REMOVEDIR);  // fails while something is left
    } else if (!keepFiles) {
      unlinkat(dirFd, e.name.c_str(), 0);  // a link goes itself; its target stays
    }
  }
}

// Writes a temporary file beside the target and renames it over, so readers see the old file or
// the whole new one. It must share the target's folder, since rename cannot cross file systems.
bool CopyFromFd(int in, const std::string& target, mode_t mode) {
  const size_t slash = target.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string(".") : target.substr(0, slash)) + "/.copyXXXXXX";
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) return false;
  bool ok = true;
  char buf[65536];
  for (;;) {
    // ReadFull returns short only at the end of the file, so 0 means everything was copied.
    const long long n = ReadFull(in, buf, sizeof buf);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buf, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  // mkostemp creates the file with mode 0600, so the source's permissions are set here; the mask
  // drops the set-ID and sticky bits (04755 becomes 0755). Standing left of the &&, this and the
  // close run even after a failed copy.
  ok = fchmod(out, mode & 0777) == 0 && ok;
  ok = close(out) == 0 && ok;
  if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// One failed entry does not stop the others; it only makes the result false. The source is listed
// before the target folder is made, so an unreadable source leaves no empty folder behind.
bool CopyInside(int fromFd, const std::string& to, bool recursive, int depth) {
  std::vector<DirEntry> entries;
  if (!ListAt(fromFd, entries)) return false;
  if (!MakeFolders(to, 0755)) return false;
  bool ok = true;
  for (const DirEntry& e : entries) {
    const std::string target = to + "/" + e.name;
    if (e.kind == DirEntry::kFile) {
      // The entry may have become a link since the listing; O_NOFOLLOW then makes the open fail.
      const int in = openat(fromFd, e.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      struct stat st {};
      if (in < 0 || fstat(in, &st) != 0 || !CopyFromFd(in, target, st.st_mode)) ok = false;
      if (in >= 0) close(in);
    } else if (e.kind == DirEntry::kFolder && recursive) {
      if (depth >= kMaxDepth) {
        // A tree cut short is a failed copy, whereas DeleteInside just passes over such a folder.
        ok = false;
        continue;
      }
      const int sub = OpenSubfolder(fromFd, e.name);
      if (sub < 0 || !CopyInside(sub, target, recursive, depth + 1)) ok = false;
      if (sub >= 0) close(sub);
    }
  }
  return ok;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ListFolder(const std::string& folder, std::vector<DirEntry>& out) {
  out.clear();
  const int fd = OpenFolder(Clean(folder));
  if (fd < 0) return false;
  const bool ok = ListAt(fd, out);
  close(fd);
  return ok;
}

bool MatchFilePattern(std::string_view name, std::string_view pattern) {
  // Taken literally, "*.*" would demand a dot and reject "README".
  if (pattern == "*.*" || pattern == "*") return true;
  // Iterative wildcard match with one backtrack point for the last '*'.
  size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one more character and retries. "*.txt" on "a.b.txt": the star
      // takes "a", the dot fits but "b" is not "t", so it grows to "a." and then "a.b", after
      // which ".txt" fits.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars may match nothing, other leftovers may not: "ab*" matches "ab", "ab?" does not.
  return p == pattern.size();
}

std::string FindNameNoCase(const std::string& folder, std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  const std::string base = Clean(folder);
  struct stat st {};
  // The exact name wins over other spellings and spares the listing. Links are not followed, so a
  // dangling one still counts as found.
  if (fstatat(AT_FDCWD, (base + "/" + std::string(name)).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::string(name);
  }
  std::vector<DirEntry> entries;
  if (!ListFolder(base, entries)) return {};
  for (const DirEntry& e : entries) {
    // The sizes must agree first, as strncasecmp compares only the given length and would let "ab"
    // match "abc".
    if (e.name.size() == name.size() && strncasecmp(e.name.c_str(), name.data(), name.size()) == 0) return e.name;
  }
  return {};
}

std::string ResolvePathNoCase(const std::string& base, std::string_view relative) {
  std::string path = Clean(base);
  const std::string rel = NativePath(relative);
  size_t at = 0;
  // The last component moves at to one past the size, which ends the loop. An empty relative path
  // yields the base itself.
  while (at <= rel.size()) {
    size_t end = rel.find('/', at);
    if (end == std::string::npos) end = rel.size();
    const std::string part = rel.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    // Refused, so that the names cannot climb above base.
    if (part == "..") return {};
    const std::string found = FindNameNoCase(path, part);
    if (found.empty()) return {};
    path += (path == "/" ? "" : "/") + found;
  }
  return path;
}

bool DeleteTree(const std::string& folder, bool keepFiles, bool recursive, bool keepFolder) {
  const std::string native = Clean(folder);
  std::string home;
  if (const char* h = std::getenv("HOME")) home = Clean(h);
  // HOME is cleaned like the argument, so a trailing slash in either does not defeat the
  // comparison.
  if (native.empty() || native == "/" || native == home) {
    errno = EPERM;
    return false;
  }
  // The folder named by the caller may itself be a link to a folder; nothing inside it is
  // ever followed.
  const int fd = OpenFolder(native);
  const bool listed = fd >= 0;
  if (listed) {
    DeleteInside(fd, keepFiles, recursive, 0);
    close(fd);
  }
  if (listed && keepFolder) return true;
  // Tried even when the folder could not be opened: an empty one without read permission can still
  // be removed.
  return rmdir(native.c_str()) == 0;
}

bool CopyTree(const std::string& from, const std::string& to, bool recursive) {
  const int fd = OpenFolder(Clean(from));
  if (fd < 0) return false;
  const bool ok = CopyInside(fd, Clean(to), recursive, 0);
  close(fd);
  return ok;
}

bool CopyOneFile(const std::string& from, const std::string& to) {
  const int in = OpenCloexec(from, O_RDONLY);
  if (in < 0) return false;
  struct stat st {};
  // The type is checked on the open descriptor, so what is tested is what gets copied.
  const bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode) && CopyFromFd(in, Clean(to), st.st_mode);
  close(in);
  return ok;
}

}  // namespace platform
