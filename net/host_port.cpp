#include "net/host_port.h"

bool SplitHostPort(const std::string& address, std::string* host, uint32_t* port) {
  const size_t colon = address.rfind(':');
  // Two colons or more: an IPv6 literal or something else that is not "host:port".
  if (colon == std::string::npos || address.find(':') != colon) {
    if (host) *host = address;
    if (port) *port = 0;
    return true;
  }
  const std::string digits = address.substr(colon + 1);
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    if (value <= 65535) value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (digits.empty() || value == 0 || value > 65535) return false;
  if (host) *host = address.substr(0, colon);
  if (port) *port = value;
  return true;
}
