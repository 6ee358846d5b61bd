#pragma once
// "Start with the session": an XDG autostart entry, $XDG_CONFIG_HOME/autostart/peltrane.desktop
// (~/.config when the variable is unset or not absolute), whose Exec holds the program's path
// quoted by the Desktop Entry rules.
#include <string>

namespace platform {

std::string AutostartFile();
// The program that the entry's Exec starts (quotes and escapes undone); empty without an
// entry, with an entry the session skips (Hidden, disabled), or one that cannot be read.
std::string AutostartProgram();
// Writes the entry for `program` (replacing the file whole); false with the reason.
bool WriteAutostart(const std::string& program, std::string* error);
// Removes the entry; a missing entry is no error.
bool RemoveAutostart(std::string* error);

// Exec's quoting of one argument, and the reading of the first argument of an Exec line
// (after the string value's own escapes have been undone).
std::string QuoteExecArgument(const std::string& argument);
std::string FirstExecArgument(const std::string& exec);

}  // namespace platform
