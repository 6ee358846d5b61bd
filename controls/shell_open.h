#pragma once
// Opening a file or address with the desktop's handler (help pages, mail drafts, folders).
// Tests replace the opener with a recorder, so nothing is launched.
#include <functional>
#include <string>

namespace ui {

// Opens the path (a local file or folder) or the URL; false when nothing could open it.
bool ShellOpen(const std::string& pathOrUrl);
// Replaces the opener; an empty function goes back to the desktop's. Interface thread only.
void SetShellOpener(std::function<bool(const std::string&)> opener);

}  // namespace ui
