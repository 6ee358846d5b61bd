/*
 * Tests whether a port is free by binding it for real and closing the socket again. CanListenOn
 * shares BindAnyAddress with callers that keep the socket, and builds its message from the error
 * and the step that failed.
 */
#include "platform/port_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace platform {

bool CanListenOn(uint32_t port, std::string* reason) {
  // Port 0 is refused here because a bind to it succeeds on a port the kernel picks, which would
  // say nothing about the one asked for.
  if (port == 0 || port > 65535) {
    if (reason) *reason = "ports run from 1 to 65535";
    return false;
  }
  int err = 0;
  bool atSocket = false;
  const int fd = BindAnyAddress(static_cast<int>(port), false, &err, &atSocket);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  if (reason) *reason = ErrnoText(err) + (atSocket ? std::string() : PrivilegedPortHint(err, static_cast<int>(port)));
  return false;
}

int BindAnyAddress(int port, bool nonBlocking, int* error, bool* atSocket) {
  *atSocket = false;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) {
    *error = errno;
    *atSocket = true;
    return -1;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // The range is tested before bind because the cast above wraps: 65616 would become port 80.
  if (port < 0 || port > 65535 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = port < 0 || port > 65535 ? EINVAL : errno;
    close(fd);
    return -1;
  }
  return fd;
}

std::string PrivilegedPortHint(int error, int port) {
  return error == EACCES && port < 1024 ? " (ports below 1024 need privilege here; 8080 is a common choice)" : "";
}

}  // namespace platform
