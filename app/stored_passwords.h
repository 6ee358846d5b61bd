#pragma once
// Server lists written by older versions hold their passwords in the clear; they are sealed
// the next time the list is saved.
class CConfigFile;

// Every plain "Password" of the store's groups in the protected form (under the store's lock);
// true when one changed. A password that cannot be sealed stays as it is.
bool ProtectPlainPasswords(CConfigFile& store);

// The web server's "WebServerRemotePassword" and "WebServerHttpPassword" of the main settings'
// "Settings" group in the protected form when an older file held them plain (under the
// store's lock); true when one changed.
bool ProtectPlainSettingPasswords(CConfigFile& settings);
