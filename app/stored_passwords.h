#pragma once
// Server lists written by older versions hold their passwords in the clear; they are sealed
// the next time the list is saved.
#include <string>

class CConfigFile;

// Every plain "Password" of the store's groups in the protected form (under the store's lock);
// true when one changed. A password that cannot be sealed stays as it is.
bool ProtectPlainPasswords(CConfigFile& store);

// What the start says when the web server's stored passwords were set but cannot be opened
// (the key file lost or replaced): which they are, that they must be typed again, and that
// nobody logs in until they are. Empty when they open (or are not set).
std::string UnreadableWebPasswordsNote(CConfigFile& settings);

// The web server's "WebServerRemotePassword" and "WebServerHttpPassword" of the main settings'
// "Settings" group in the protected form when an older file held them plain (under the
// store's lock); true when one changed.
bool ProtectPlainSettingPasswords(CConfigFile& settings);
