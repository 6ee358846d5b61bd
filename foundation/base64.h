#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Base64 with the RFC 2045 alphabet, as mail bodies carry it: a CR LF after every 76
// characters of output.

// Encodes `length` bytes into `out`, writing at most `capacity` bytes. A CR LF follows
// every 76 characters (also after the last one when it completes a line), but only when
// at least one byte of room remains after the pair; otherwise it is tried again after the
// next character. Then '=' padding as far as room remains and a terminator when there is
// room. Returns the characters and line ends written, terminator not counted.
// Base64EncodedSize gives a capacity that always holds everything and the terminator.
uint32_t Base64Encode(char* out, uint32_t capacity, const void* data, uint32_t length);
size_t Base64EncodedSize(size_t length);
// The whole encoding (line breaks included) as a string.
std::string Base64EncodeToString(const void* data, size_t length);
inline std::string Base64EncodeToString(std::string_view data) {
  return Base64EncodeToString(data.data(), data.size());
}

// Decodes `*textLength` characters of `text` into `out`, which has room for `outCapacity`
// bytes. Every byte outside the alphabet (blanks, line ends, bytes of 128 and above) is
// skipped; '=' ends the decoding. After each complete group of four characters
// `*textLength` becomes the position after the group and `*outLength` the bytes produced;
// at '=' `*textLength` becomes the position after it, `*outLength` counts the bytes of a
// partial group too, and `*endSeen` (optional) is set to true. When the text runs out
// without '=' the outputs stay where the last complete group left them, so a caller can
// append text and continue from `*textLength`.
// Returns false only when `out` is too small for what the text holds; the outputs then
// describe the groups that did fit.
bool Base64Decode(const char* text, uint32_t* textLength, uint8_t* out, uint32_t outCapacity, uint32_t* outLength,
                  bool* endSeen = nullptr);
// Decodes a whole text (including a trailing partial group).
std::string Base64DecodeToString(std::string_view text);
