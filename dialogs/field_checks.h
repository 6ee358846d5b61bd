#pragma once
// Checks of what a user types into the fields that reach a server or a socket: a TCP port,
// and the user names and passwords that travel inside protocol lines. Each answers the
// message the page shows, empty when the text can be used.
#include <cstdint>
#include <string>

// A port typed as text: digits only (blanks around them allowed), 1 to 65535.
std::string PortProblem(const std::string& text, uint32_t* port = nullptr);

// A folder to save pictures in, as typed: a full path (a relative one would depend on the
// folder the program was started from) to a folder, or to nothing yet. The message, empty
// when it can be used; then *folder is the path with its separators, "." and ".." parts
// and trailing '/' made plain.
std::string FolderProblem(const std::string& typed, std::string* folder);

// A user name or password (`field` is the caption the user sees): it must hold no carriage
// return, line feed or NUL, which would end or split the protocol line that carries it.
std::string CredentialProblem(const std::string& text, const char* field);

// The administration page's name: one the web server can be asked for by a browser.
std::string PageNameProblem(const std::string& text);
