#include "webserver/path_map.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <vector>

#include "platform/files.h"
#include "platform/secret_box.h"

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

// Whether `path` is `folder` itself or lies inside it (both real paths).
bool IsUnder(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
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
             std::string& filePath, const std::vector<std::string>& logFiles) {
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
  struct stat st {};
  if (stat(candidate.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    candidate = JoinPath(candidate, "index.htm");
    if (stat(candidate.c_str(), &st) != 0) return false;
  }
  if (!S_ISREG(st.st_mode)) return false;

  std::string realFile;
  if (!RealPath(candidate, realFile)) return false;
  const std::string* realFolder = CachedRealPath(nativeFolder);
  if (!realFolder || !IsUnder(realFile, *realFolder)) return false;
  if (IsSettingsFileName(FileNamePart(realFile))) return false;
  const std::string keyPath = platform::SecretKeyPath();
  std::string realKey;
  if (FileNamePart(realFile) == FileNamePart(keyPath) && RealPath(keyPath, realKey) && realKey == realFile) {
    return false;
  }
  if (!programFolder.empty()) {
    const std::string* realProgram = CachedRealPath(platform::NativePath(programFolder));
    if (realProgram && FolderOf(realFile) == *realProgram) return false;
  }
  for (const std::string& log : logFiles) {
    std::string realLog;
    if (FileNamePart(realFile) == FileNamePart(log) && RealPath(platform::NativePath(log), realLog) && realLog == realFile)
      return false;
  }
  filePath = candidate;
  return true;
}
