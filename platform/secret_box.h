#pragma once
#include <string>
#include <string_view>

namespace platform {

// Secrets sealed with libsodium's crypto_secretbox under a random per-user key.
//
// The key is 32 random bytes in a file readable only by its owner (mode 0600, in a 0700
// folder), created on first use: $XDG_CONFIG_HOME/peltrane/secret.key (default
// ~/.config/peltrane), whatever the program folder, so that a copy or a backup of that
// folder does not carry the key along with the ciphertexts. A key file that others can
// read, or that is not the owner's, is refused.
// Like the Windows data protection it stands in for, this protects against another user
// or machine reading the settings, not against the same user. Thread-safe.

// The key file's path.
std::string SecretKeyPath();
// The folder of the key file and of the earlier keys kept beside it; servers must never
// serve a file from it, whatever its name. Empty when there is none (HOME not set).
std::string SecretKeyFolder();

// Moves the key file that an older version made inside the program folder
// ("<programFolder>/secret.key") to the configuration folder. Where the user has a key of
// their own already, the folder's key is kept beside it as an earlier key, with which
// OpenSecret still opens what was sealed under it. 1 moved, 0 nothing to move, -1 failed
// (the old file then stays); `message` says what was done or why not.
int AdoptOldSecretKey(const std::string& programFolder, std::string* message);

// Seals `plain` with a fresh random nonce: base64 (no line breaks) of nonce || box.
// False (and `error` says why, never with the secret) when the key cannot be had.
bool SealSecret(std::string_view plain, std::string& sealed, std::string* error = nullptr);
// Opens what SealSecret made. False when the text is malformed, was sealed under another
// key, or the key cannot be had; `error` then says which, to follow "cannot be read: ".
bool OpenSecret(std::string_view sealed, std::string& plain, std::string* error = nullptr);

// Compares two secrets in time that does not depend on where they differ.
bool SecretsEqual(std::string_view a, std::string_view b);
// Overwrites a string's bytes before it is released.
void WipeSecret(std::string& secret);

}  // namespace platform
