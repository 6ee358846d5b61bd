#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Small text helpers shared by the settings stores.

// strtoul with the 32-bit unsigned long that the stored formats were made with:
// leading blanks, an optional sign, an optional "0x" in base 16, then digits; a value
// past 32 bits gives 0xFFFFFFFF, a '-' negates modulo 2^32, no digits give 0.
// `consumed` receives the number of characters used (0 when there were no digits).
uint32_t ParseUlong32(std::string_view text, int base, size_t* consumed = nullptr);

// ASCII case-insensitive equality over all bytes, as the C runtime compares in the C locale.
bool EqualNoCase(std::string_view a, std::string_view b);
// A hash that agrees with EqualNoCase.
size_t HashNoCase(std::string_view text);

// The value of a hexadecimal digit, or -1.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

#include <string>

// Reads a whole settings file. With a password (not null, not empty) the bytes are
// deciphered through CDiskFile's keystream. False when missing, unreadable or empty.
bool ReadStoreFile(const std::string& path, const char* password, std::string& out);
// Replaces a settings file atomically: the bytes go to a temporary file in the same
// folder, are flushed and renamed over the old file, so a failed save leaves the old
// file as it was. The file is readable by its owner only (0600). With a password the
// bytes are enciphered through CDiskFile. errno tells the reason of a failure.
bool WriteStoreFile(const std::string& path, const char* password, std::string_view bytes);
