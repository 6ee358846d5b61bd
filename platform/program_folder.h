#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The running executable's path and folder (from /proc/self/exe); empty when unknown.
std::string ExecutablePath();
std::string ExecutableFolder();

// The folder that holds the program's settings, logs and caches:
// $PELTRANE_HOME when set; else the executable's folder when it is a portable program
// folder (IsPortableProgramFolder); else $XDG_DATA_HOME/peltrane (default
// ~/.local/share/peltrane), created with mode 0700. An installed program therefore never
// writes beside its executable. Never ends in '/' (except the root itself). Empty when
// none can be found or made.
std::string ProgramFolder();

// The folder of <prefix>/share that holds what the program ships. Not "peltrane": that is the
// user's data folder under ~/.local/share, and a program installed there would ship its
// files into the user's live settings.
inline constexpr const char* kResourceFolderName = "com.marrowfield.peltrane";

// True when the executable's folder is set up as a portable program folder: it is
// writable, already holds a "Default.mfp", and is not the bin folder of an installed
// layout (<prefix>/bin beside <prefix>/share/com.marrowfield.peltrane), such as /usr/bin
// or ~/.local/bin.
bool IsPortableProgramFolder(const std::string& exeFolder);

// The choice ProgramFolder makes, from its inputs: `override` ($PELTRANE_HOME) when not
// empty, else `exeFolder` when `exePortable`, else <xdgDataHome or home/.local/share>/peltrane,
// created with mode 0700 (with any missing parents).
std::string ChooseProgramFolder(const char* override, const std::string& exeFolder, bool exePortable,
                                const char* xdgDataHome, const std::string& home);

// The folders searched for files that ship with the program (help, templates, sounds,
// web pages), in order: $PELTRANE_RESOURCES when set, the executable's folder, and the
// installed share folder beside it (<prefix>/share/com.marrowfield.peltrane). Never a
// folder of the machine the program was built on.
std::vector<std::string> ResourceFolders();
// The first existing file of that relative name ('\' allowed) in ResourceFolders, looked
// up without regard to case when the exact name is missing; empty when none.
std::string FindResourceFile(std::string_view name);

// A library of the program's own that it loads when a feature is first used: `fileName`
// beside the executable (a build, a portable folder), else in the installed
// <prefix>/lib/peltrane/plugins (a private folder, which ldconfig need not know); empty when
// neither holds it.
std::string PluginFile(const char* fileName);

// Creates a folder and every missing parent with the given mode; an existing folder is
// accepted. False (errno set) when a component exists but is no folder or cannot be made.
bool MakeFolders(const std::string& path, int mode);

}  // namespace platform
