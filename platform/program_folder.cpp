/*
 * Works out where the program's files live: its data folder, its plugins and its shipped
 * resources. The path of the running executable is read from /proc/self/exe and, with the
 * environment, feeds each of these lookups. ProgramFolder gathers the inputs and leaves the
 * decision to ChooseProgramFolder, which takes them as arguments and creates the folder when it is
 * not the executable's own. ResourceFolders builds an ordered list that FindResourceFile walks
 * until a regular file turns up. Nothing is cached, so a changed environment counts at the next
 * call.
 */
#include "platform/program_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dir_walk.h"
#include "platform/files.h"

namespace platform {

namespace {

// Stops at one character, so "/" stays "/" while "/data//" becomes "/data".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "/usr/bin" gives "/usr", "/usr" gives "/", and a name without a slash gives an empty string.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// An unset or empty HOME falls back to the password entry of the effective user.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  char buf[4096];
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ExecutablePath() {
  char buf[4096];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableFolder() {
  const std::string exe = ExecutablePath();
  return exe.empty() ? std::string() : ParentOf(exe);
}

std::string PluginFile(const char* fileName) {
  const std::string exeFolder = ExecutableFolder();
  if (exeFolder.empty()) return {};
  std::vector<std::string> candidates = {exeFolder + "/" + fileName};
  // For "/opt/x/bin" the second candidate lies in "/opt/x/lib/peltrane/plugins/"; the file beside
  // the executable is tried first and wins.
  const size_t slash = exeFolder.find_last_of('/');
  if (slash != std::string::npos) candidates.push_back(exeFolder.substr(0, slash) + "/lib/peltrane/plugins/" + fileName);
  for (const std::string& file : candidates) {
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return file;
  }
  return {};
}

bool MakeFolders(const std::string& path, int mode) {
  const std::string native = WithoutTrailingSlashes(NativePath(path));
  if (native.empty()) {
    errno = ENOENT;
    return false;
  }
  size_t at = 0;
  while (at != std::string::npos) {
    // Searching from at + 1 skips the leading slash: "/a/b" gives "/a", then "/a/b" once find
    // returns npos, which also ends the loop.
    at = native.find('/', at + 1);
    const std::string part = native.substr(0, at);
    if (part.empty() || part == "/") continue;
    if (mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0) {
      // An existing component is accepted, also one that another process made a moment ago.
      // IsFolder follows symbolic links, so a link to a folder passes too.
      if (errno != EEXIST) return false;
      if (!IsFolder(part)) {
        errno = ENOTDIR;
        return false;
      }
    }
  }
  return true;
}

namespace {

// The installed resource folder for an executable in <prefix>/bin, the installed layout;
// empty for any other folder.
std::string InstalledShareFolder(const std::string& exeFolder) {
  // "/usr/bin" has its last slash at 4 and "bin" after it, so the result starts with
  // "/usr/share/".
  const size_t slash = exeFolder.rfind('/');
  if (slash == std::string::npos || exeFolder.compare(slash + 1, std::string::npos, "bin") != 0) return {};
  return exeFolder.substr(0, slash) + "/share/" + kResourceFolderName;
}

}  // namespace

bool IsPortableProgramFolder(const std::string& exeFolder) {
  if (exeFolder.empty() || access(exeFolder.c_str(), W_OK) != 0) return false;
  struct stat st {};
  if (stat((exeFolder + "/Default.mfp").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string share = InstalledShareFolder(exeFolder);
  // A folder named bin still counts as portable while no share folder stands beside its parent.
  return share.empty() || !IsFolder(share);
}

std::string ChooseProgramFolder(const char* override, const std::string& exeFolder, bool exePortable,
                                const char* xdgDataHome, const std::string& home) {
  if (override && *override) {
    const std::string folder = WithoutTrailingSlashes(NativePath(override));
    MakeFolders(folder, 0700);
    return folder;
  }
  if (!exeFolder.empty() && exePortable) return exeFolder;
  std::string data;
  // The XDG rule: a relative XDG_DATA_HOME is invalid and ignored.
  if (xdgDataHome && xdgDataHome[0] == '/') {
    data = xdgDataHome;
  } else {
    if (home.empty()) return {};
    data = home + "/.local/share";
  }
  const std::string folder = WithoutTrailingSlashes(data) + "/peltrane";
  if (!MakeFolders(folder, 0700)) return {};
  return folder;
}

std::string ProgramFolder() {
  const char* override = std::getenv("PELTRANE_HOME");
  // The override settles the choice alone, so the executable and home lookups are skipped.
  if (override && *override) return ChooseProgramFolder(override, {}, false, nullptr, {});
  const std::string exeFolder = ExecutableFolder();
  return ChooseProgramFolder(nullptr, exeFolder, IsPortableProgramFolder(exeFolder), std::getenv("XDG_DATA_HOME"),
                             HomeFolder());
}

std::vector<std::string> ResourceFolders() {
  std::vector<std::string> out;
  if (const char* res = std::getenv("PELTRANE_RESOURCES"); res && *res) {
    out.push_back(WithoutTrailingSlashes(NativePath(res)));
  }
  const std::string exeFolder = ExecutableFolder();
  if (!exeFolder.empty()) {
    out.push_back(exeFolder);
    const std::string prefix = ParentOf(exeFolder);
    // A prefix of "/" is replaced by nothing, so that "/bin" leads to "/share/" and not to
    // "//share/".
    if (!prefix.empty()) out.push_back((prefix == "/" ? std::string() : prefix) + "/share/" + kResourceFolderName);
  }
  return out;
}

std::string FindResourceFile(std::string_view name) {
  const std::string relative = NativePath(name);
  for (const std::string& folder : ResourceFolders()) {
    const std::string found = ResolvePathNoCase(folder, relative);
    struct stat st {};
    // A folder or other non-regular entry of that name does not end the search; the next resource
    // folder is tried.
    if (!found.empty() && stat(found.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return found;
  }
  return {};
}

}  // namespace platform
