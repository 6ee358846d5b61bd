/*
 * Looks for the HTML schemes among the resource folders and copies them to the templates folder
 * when nothing is there yet; the target is checked first, so an existing one needs no source.
 */
#include "publish/shipped_schemes.h"

#include <sys/stat.h>

#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "platform/dir_walk.h"
#include "platform/files.h"
#include "platform/program_folder.h"

namespace {
bool IsFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

std::string ShippedSchemesFolder() {
  // The order of the resource folders matters: the first one holding "html_templates" wins, and an
  // empty string means none does.
  for (const std::string& folder : platform::ResourceFolders()) {
    const std::string candidate = folder + "/html_templates";
    if (IsFolder(candidate)) return candidate;
  }
  return {};
}

bool InstallShippedSchemes(const std::string& templatesFolder) {
  const std::string target =
      platform::NativePath(templatesFolder.empty() ? BuildPath(GetProgramDirectory(), "HTML Templates") : templatesFolder);
  struct stat st {};
  // Whatever already has this name ends the work before any copying: a folder gives true, a plain
  // file false.
  if (lstat(target.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string source = ShippedSchemesFolder();
  if (source.empty()) {
    LogMessage("HTML Publisher", "The program's own HTML schemes were not found", nullptr, kLogWarning);
    return false;
  }
  if (!platform::CopyTree(source, target, true)) {
    LogMessage("HTML Publisher", ("Cannot copy the HTML schemes to " + target).c_str(), nullptr, kLogError);
    return false;
  }
  return true;
}
