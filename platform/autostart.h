#pragma once
// "Start with the session": an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/com.marrowfield.peltrane.desktop (~/.config when the variable is
// unset or not absolute), whose Exec starts the program's path through env with the program
// folder as PELTRANE_HOME, each quoted by the Desktop Entry rules, and whose TryExec names
// the program, so that the session skips the entry once the program is gone.
#include <string>
#include <vector>

namespace platform {

std::string AutostartFile();

// What an entry starts: the program and the program folder it names (PELTRANE_HOME given
// through env in Exec; empty for an entry without one).
struct AutostartEntry {
  std::string program;
  std::string folder;
};
// The entry's program and folder (quotes and escapes undone), from an older version's
// "peltrane.desktop" when there is no other; an empty program without an entry, with an entry the session skips (Hidden, disabled), or one that cannot be read.
AutostartEntry ReadAutostart();
// Writes the entry that starts `program` on the program folder `folder` (replacing the file
// whole), so that a login opens the folder it was written from; false with the reason.
bool WriteAutostart(const std::string& program, const std::string& folder, std::string* error);
// Removes the entry (under either name); a missing entry is no error.
bool RemoveAutostart(std::string* error);

// Exec's quoting of one argument, and the reading of an Exec line into its arguments (after
// the string value's own escapes have been undone); empty when a quote is not closed.
std::string QuoteExecArgument(const std::string& argument);
std::vector<std::string> ExecArguments(const std::string& exec);

}  // namespace platform
