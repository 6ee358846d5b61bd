#pragma once
// "Start with the session": an XDG autostart entry per program folder, in
// $XDG_CONFIG_HOME/autostart/ (~/.config when the variable is unset or not absolute), whose
// Exec starts the program's path through env with the program folder as PELTRANE_HOME, each
// quoted by the Desktop Entry rules, and whose TryExec names the program, so that the session
// skips the entry once the program is gone. Each folder has an entry of its own, so that
// ticking or clearing the box in one folder leaves the other folders' entries alone.
#include <string>
#include <vector>

namespace platform {

// The entry file of a program folder: "com.marrowfield.peltrane-<the folder's name>-<a hash
// of its whole path>.desktop".
std::string AutostartFile(const std::string& folder);

// What an entry starts: the program and the program folder it names (PELTRANE_HOME given
// through env in Exec; empty for an entry without one).
struct AutostartEntry {
  std::string program;
  std::string folder;
};
// The program and folder an entry file starts (quotes and escapes undone); an empty program
// without the file, for an entry the session skips (Hidden, disabled), or one that cannot be read.
AutostartEntry ReadAutostartFile(const std::string& file);
// The entry of the program folder `folder`: its own file, else an entry shared by every
// folder that older versions wrote ("com.marrowfield.peltrane.desktop", "peltrane.desktop")
// when it starts this folder.
AutostartEntry ReadAutostart(const std::string& folder);
// Writes the entry that starts `program` on the program folder `folder` (replacing the file
// whole), so that a login opens the folder it was written from, and removes a shared entry of
// older versions that started this folder; false with the reason.
bool WriteAutostart(const std::string& program, const std::string& folder, std::string* error);
// Removes the folder's entry, and a shared entry of older versions that started this folder;
// other folders' entries stay. A missing entry is no error.
bool RemoveAutostart(const std::string& folder, std::string* error);

// Exec's quoting of one argument, and the reading of an Exec line into its arguments (after
// the string value's own escapes have been undone); empty when a quote is not closed.
std::string QuoteExecArgument(const std::string& argument);
std::vector<std::string> ExecArguments(const std::string& exec);

}  // namespace platform
