#include "webserver/path_map.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <vector>

#include "platform/files.h"
#include "platform/secret_box.h"
#include "platform/ticks.h"

namespace {

constexpr size_t kMaxMappedPath = 1023;

bool IsSep(char c) { return c == '/' || c == '\\'; }

bool HasDotDotComponent(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSep(path[end])) ++end;
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string JoinPath(std::string folder, std::string_view rest) {
  while (!folder.empty() && IsSep(folder.back())) folder.pop_back();
  if (rest.empty()) return folder;
  return folder + "/" + std::string(rest);
}

bool RealPath(const std::string& path, std::string& out) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return false;
  out = buffer;
  return true;
}

// A folder's real path, kept per thread: resolving it costs a system call per path
// component, on every request. Null when it cannot be resolved (tried again next time).
const std::string* CachedRealPath(const std::string& folder) {
  thread_local std::vector<std::pair<std::string, std::string>> known;
  for (const auto& [native, real] : known)
    if (native == folder) return &real;
  std::string real;
  if (!RealPath(folder, real)) return nullptr;
  if (known.size() >= 16) known.clear();
  known.emplace_back(folder, std::move(real));
  return &known.back().second;
}

// A mapped folder, open, with its real path, kept per thread for a second: opening it
// would cost two calls on every request, and a folder replaced on disk is seen within
// the second. Null when it cannot be opened.
struct OpenFolder {
  std::string native;
  platform::UniqueFd fd;
  std::string real;
  uint64_t openedAt = 0;
};
const OpenFolder* CachedFolder(const std::string& native) {
  constexpr uint64_t kKeptMs = 1000;
  thread_local std::vector<OpenFolder> known;
  const uint64_t now = platform::TickCount();
  for (auto it = known.begin(); it != known.end(); ++it) {
    if (it->native != native) continue;
    if (now - it->openedAt < kKeptMs) return &*it;
    known.erase(it);
    break;
  }
  OpenFolder folder;
  folder.native = native;
  folder.fd.Reset(platform::OpenCloexec(native, O_PATH | O_DIRECTORY));
  if (!folder.fd.Valid() || !platform::DescriptorPath(folder.fd.Get(), folder.real)) return nullptr;
  folder.openedAt = now;
  if (known.size() >= 16) known.clear();
  known.push_back(std::move(folder));
  return &known.back();
}

// The real path of `relative` in the folder whose real path is `real`, when no symlink
// lies on the way (and no "..", refused before): empty and "." parts left out.
std::string JoinReal(const std::string& real, std::string_view relative) {
  std::string out = real == "/" ? std::string() : real;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out.empty() ? std::string("/") : out;
}

// The folder part of a real path ("/" for a file in the root).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool IsSettingsFileName(std::string_view name) {
  const std::string ext = FileExtension(name);
  return EqualsNoCase(ext, "cfg") || EqualsNoCase(ext, "mfp") || EqualsNoCase(ext, "bkp");
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string FileNamePart(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !IsSep(path[i - 1])) --i;
  return std::string(path.substr(i));
}

std::string FileExtension(std::string_view path) {
  const std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool MapFile(std::string_view path, const FolderMapList& folderMap, const std::string& programFolder,
             std::string& filePath, const std::vector<std::string>& logFiles, MappedFile* openFile) {
  filePath.assign(path);
  if (!filePath.empty() && IsSep(filePath.back())) filePath += "index.htm";
  // '\' is an ordinary file-name byte here and never a separator; NUL ends names.
  if (filePath.find('\\') != std::string::npos || filePath.find('\0') != std::string::npos) return false;
  if (HasDotDotComponent(filePath)) return false;

  std::string_view rel = filePath;
  while (!rel.empty() && IsSep(rel.front())) rel.remove_prefix(1);
  while (!rel.empty() && IsSep(rel.back())) rel.remove_suffix(1);
  if (rel.size() > kMaxMappedPath) return false;  // cutting it could name another file

  std::string folder, rest;
  bool mapped = false;
  for (const auto& [name, disk] : folderMap) {
    if (name.empty()) continue;
    for (size_t sep = rel.find('/'); sep != std::string_view::npos && !mapped; sep = rel.find('/', sep + 1)) {
      const std::string_view lead = rel.substr(0, sep);
      if (name.size() >= lead.size() && EqualsNoCase(std::string_view(name).substr(0, lead.size()), lead)) {
        folder = disk;
        rest.assign(rel.substr(sep + 1));
        mapped = true;
      }
    }
    if (mapped) break;
  }
  if (!mapped) {
    for (const auto& [name, disk] : folderMap) {
      if (name.empty()) {
        folder = disk;
        rest.assign(rel);
        mapped = true;
        break;
      }
    }
  }
  if (!mapped || folder.empty()) return false;

  const std::string nativeFolder = platform::NativePath(folder);
  std::string candidate = JoinPath(nativeFolder, rest);
  // The file is opened beneath its folder, and every check below is made on what was
  // opened: a symlink swapped in between can redirect nothing.
  const OpenFolder* dir = CachedFolder(nativeFolder);
  if (!dir) return false;
  constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
  std::string opened = rest.empty() ? std::string(".") : rest;
  bool throughLinks = true;
  platform::UniqueFd file(platform::OpenBeneath(dir->fd.Get(), opened, kOpenFlags, &throughLinks));
  struct stat st {};
  if (!file.Valid() || fstat(file.Get(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    opened = rest.empty() ? std::string("index.htm") : rest + "/index.htm";
    file.Reset(platform::OpenBeneath(dir->fd.Get(), opened, kOpenFlags, &throughLinks));
    candidate = JoinPath(candidate, "index.htm");
    if (!file.Valid() || fstat(file.Get(), &st) != 0) return false;
  }
  if (!S_ISREG(st.st_mode)) return false;

  std::string realFile;
  if (!throughLinks) realFile = JoinReal(dir->real, opened);
  else if (!platform::DescriptorPath(file.Get(), realFile)) return false;
  const std::string realName = FileNamePart(realFile);
  if (IsSettingsFileName(realName)) return false;
  auto isFile = [&st](const std::string& path) {
    struct stat other {};
    return stat(path.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
  };
  const std::string keyPath = platform::SecretKeyPath();
  if (realName == FileNamePart(keyPath) && isFile(keyPath)) return false;
  // Every file in the key folder is a key (the current one or an earlier one kept beside
  // it), whatever it is named: known by the folder it lies in.
  if (const std::string keyFolder = platform::SecretKeyFolder(); !keyFolder.empty()) {
    struct stat keys {}, folder {};
    if (stat(keyFolder.c_str(), &keys) == 0 && stat(FolderOf(realFile).c_str(), &folder) == 0 &&
        keys.st_dev == folder.st_dev && keys.st_ino == folder.st_ino)
      return false;
  }
  if (!programFolder.empty()) {
    const std::string* realProgram = CachedRealPath(platform::NativePath(programFolder));
    if (realProgram && FolderOf(realFile) == *realProgram) return false;
  }
  for (const std::string& log : logFiles) {
    if (realName == FileNamePart(log) && isFile(platform::NativePath(log))) return false;
  }
  if (openFile) {
    openFile->fd = std::move(file);
    openFile->st = st;
  }
  filePath = candidate;
  return true;
}
