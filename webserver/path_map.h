#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "platform/files.h"

// Virtual folder -> disk folder, in "FolderMap" order; the empty name is the root folder.
using FolderMapList = std::vector<std::pair<std::string, std::string>>;

// Maps a decoded request path onto a disk file through the folder map.
// filePath receives the file (native separators) on success; on failure it keeps
// the request path with "index.htm" joined to a trailing separator, so the caller
// can still see which file name was asked for.
//
// Nothing outside a mapped folder is ever found: a path holding '\' or a ".."
// component is refused, and the file is opened beneath its mapped folder (symlinks
// resolved, none leading out), then checked as opened; `openFile`, when given, receives
// that descriptor, with its status, which is what must be served: a second open by
// name could meet a file swapped in after the checks. Wherever the folders lie, these are never
// found: the files directly in the program folder (its settings, logs, image files, lock
// and e-mail draft; its sub-folders hold pictures and pages, served where mapped), any
// stored settings file ("*.cfg", "*.mfp", "*.bkp"), every file in the folder of the
// password key (the key and the earlier keys kept beside it), and the log files kept
// elsewhere (logFiles).
struct MappedFile {
  platform::UniqueFd fd;
  struct stat st {};
};
bool MapFile(std::string_view path, const FolderMapList& folderMap, const std::string& programFolder,
             std::string& filePath, const std::vector<std::string>& logFiles = {}, MappedFile* openFile = nullptr);

// The text after the last '.' of the file-name part; empty when there is none.
std::string FileExtension(std::string_view path);
// The file-name part (after the last separator).
std::string FileNamePart(std::string_view path);
bool EqualsNoCase(std::string_view a, std::string_view b);
