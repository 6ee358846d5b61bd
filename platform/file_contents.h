#pragma once
#include <string>
#include <string_view>

namespace platform {

// True when the regular file at path holds exactly these bytes. A missing or unreadable
// file holds nothing, so a save that asks first still writes it.
bool FileHolds(const std::string& path, std::string_view bytes);

}  // namespace platform
