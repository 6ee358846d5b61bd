#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One entry of a folder listing, as the entry itself is (symlinks are not followed).
struct DirEntry {
  enum Kind { kFile, kFolder, kSymlink, kOther };
  std::string name;
  Kind kind = kOther;
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970, UTC
};

// The entries of a folder other than "." and "..", in no particular order. False when
// the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<DirEntry>& out);

// Whether a name matches a file pattern the way the Windows shell matched them: '*' and
// '?' wildcards, letters compared without case, and "*.*" matching every name.
bool MatchFilePattern(std::string_view name, std::string_view pattern);

// The name of the entry in `folder` called `name`: the exact name when it exists, else
// the first entry whose name equals it without regard to (ASCII) case; empty when none.
std::string FindNameNoCase(const std::string& folder, std::string_view name);
// The same for a relative path of several components ('/' separated); returns the full
// path of what was found, or empty.
std::string ResolvePathNoCase(const std::string& base, std::string_view relative);

// Deletes inside a folder tree without ever following a symbolic link: a link is removed
// as an entry, never entered. Files are deleted unless keepFiles; sub-folders are handled
// the same way when recursive (each removed when it ends up empty). With keepFolder the
// folder itself stays and the result is whether it could be listed; otherwise the result
// is whether the folder itself was removed. Refuses "", "/" and the home folder.
bool DeleteTree(const std::string& folder, bool keepFiles, bool recursive, bool keepFolder);

// Copies every regular file of `from` into `to` (replacing files of the same name), and
// with recursive every sub-folder the same way; `to` and its parents are created.
// Symbolic links are skipped, so a copy never reaches outside `from` or loops.
// False when `from` cannot be listed, `to` cannot be made, or a copy failed.
bool CopyTree(const std::string& from, const std::string& to, bool recursive);

// Copies one file, replacing the target through a temporary file in its folder.
bool CopyOneFile(const std::string& from, const std::string& to);

}  // namespace platform
