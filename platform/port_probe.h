#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Whether a TCP listener could bind `port` on every IPv4 address now (the socket is closed
// again at once); the system's reason when not.
bool CanListenOn(uint32_t port, std::string* reason);

// A TCP socket (close-on-exec, and non-blocking when asked) with SO_REUSEADDR bound to `port`
// on every IPv4 address; -1 when it cannot be made (*atSocket true) or bound, a port outside
// 0..65535 failing as EINVAL, with errno's value in *error.
int BindAnyAddress(int port, bool nonBlocking, int* error, bool* atSocket);
// What a refused bind of a privileged port adds to its message:
// " (ports below 1024 need privilege here; 8080 is a common choice)"; empty otherwise.
std::string PrivilegedPortHint(int error, int port);

}  // namespace platform
