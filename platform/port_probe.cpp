#include "platform/port_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace platform {

bool CanListenOn(uint32_t port, std::string* reason) {
  if (port == 0 || port > 65535) {
    if (reason) *reason = "ports run from 1 to 65535";
    return false;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (reason) *reason = ErrnoText(errno);
    return false;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  const int err = errno;
  close(fd);
  if (!ok && reason) {
    *reason = ErrnoText(err);
    if (err == EACCES && port < 1024) *reason += " (ports below 1024 need privilege here; 8080 is a common choice)";
  }
  return ok;
}

}  // namespace platform
