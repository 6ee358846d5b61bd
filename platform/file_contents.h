#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// True when the regular file at path holds exactly these bytes. A missing or unreadable
// file holds nothing, so a save that asks first still writes it.
// Neither waits on a file that is no regular one: a named pipe or a device put in the
// place of a stored file would otherwise hold the open until something writes to it.
bool FileHolds(const std::string& path, std::string_view bytes);

// The bytes of the regular file at path, at most maxBytes of them; false for anything else.
bool ReadRegularFile(const std::string& path, std::string& out, size_t maxBytes);

}  // namespace platform
