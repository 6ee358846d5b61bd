#pragma once
#include <string>
#include <string_view>

// The pair of operations through which every stored password is written and read: the
// "Password" values of "Ftp.cfg" and "Smtp.cfg" and "WebServerRemotePassword" and
// "WebServerHttpPassword" of "Settings". The stored form is kProtectedPrefix followed by
// a value sealed with this user's key (platform/secret_box.h); a value without the prefix
// is a plain password from an old file, read as it is and written back protected.
// Nothing here logs or returns a password in an error. Thread-safe.

inline constexpr std::string_view kProtectedPrefix = "$sb1$";

// The stored form of a password; an empty password stays empty. False (logged, without
// the value) when the key cannot be had; the caller then stores nothing.
bool ProtectPassword(std::string_view plain, std::string& stored);
// The password from its stored form: a protected value is opened, a plain one is taken
// as it is. False (plain empty, nothing logged) when a protected value cannot be opened,
// e.g. after the key file was lost or a folder came from another user: such a password
// is unknown, never the empty one. Whoever uses it refuses what it guards and says so
// where the user looks; `why` says why it does not open (to follow "cannot be read: ").
bool UnprotectPassword(std::string_view stored, std::string& plain, std::string* why = nullptr);
// Whether a stored value is in the protected form.
bool IsProtectedPassword(std::string_view stored);

// Compares a password given by a user or peer with the right one in constant time.
bool PasswordsEqual(std::string_view given, std::string_view expected);
