#pragma once
// A server address as users type it: "host" or "host:port".
#include <cstdint>
#include <string>

// Splits the address at its last ':' when digits follow it. host gets the address without
// the port part; port the port named, 0 when none is. False when a port part is there but
// names no port (not digits, 0, above 65535): host and port are then left alone.
bool SplitHostPort(const std::string& address, std::string* host, uint32_t* port);
