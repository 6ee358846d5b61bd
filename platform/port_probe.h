#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Whether a TCP listener could bind `port` on every IPv4 address now (the socket is closed
// again at once); the system's reason when not.
bool CanListenOn(uint32_t port, std::string* reason);

}  // namespace platform
