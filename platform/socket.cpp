/*
 * Wraps non-blocking IPv4 TCP sockets, name lookup and poll behind calls that report errors as
 * Winsock codes. Most failures pass through Fail, which translates errno and stores the code for
 * the calling thread, where LastSocketError finds it. A client goes from TcpSocket to
 * SocketConnect, waits in PollItems and then asks SocketPendingError how the connect ended; a
 * server binds, listens and accepts. Addresses stay in network byte order throughout, while ports
 * are passed in host order.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/event.h"
#include "platform/ticks.h"

namespace platform {
namespace {

// Kept per thread, like errno. A successful call does not reset it, so it means something only
// right after a failure.
thread_local int t_lastError = 0;

// Returns -1 so that a caller can pass it straight on; callers returning bool write Fail(errno) ==
// 0, which is false every time.
int Fail(int err) {
  t_lastError = SocketErrorFromErrno(err);
  return -1;
}

sockaddr_in MakeAddress(uint32_t addr, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = addr;
  return sa;
}

}  // namespace

int SocketErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return kWsaEintr;
    case EACCES: case EPERM: return kWsaEacces;
    case EFAULT: return kWsaEfault;
    case EINVAL: return kWsaEinval;
    case EMFILE: case ENFILE: return kWsaEmfile;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a case of its own would not compile.
    case EAGAIN: return kWsaEwouldblock;
    case EINPROGRESS: return kWsaEwouldblock;  // a pending connect, as Winsock reports it
    case EALREADY: return kWsaEalready;
    case ENOTSOCK: case EBADF: return kWsaEnotsock;
    case EDESTADDRREQ: return kWsaEdestaddrreq;
    case EMSGSIZE: return kWsaEmsgsize;
    case EPROTOTYPE: return kWsaEprototype;
    case ENOPROTOOPT: return kWsaEnoprotoopt;
    case EPROTONOSUPPORT: return kWsaEprotonosupport;
    case EOPNOTSUPP: return kWsaEopnotsupp;
    case EAFNOSUPPORT: return kWsaEafnosupport;
    case EADDRINUSE: return kWsaEaddrinuse;
    case EADDRNOTAVAIL: return kWsaEaddrnotavail;
    case ENETDOWN: return kWsaEnetdown;
    case ENETUNREACH: return kWsaEnetunreach;
    case ENETRESET: return kWsaEnetreset;
    case ECONNABORTED: return kWsaEconnaborted;
    case ECONNRESET: return kWsaEconnreset;
    case ENOBUFS: case ENOMEM: return kWsaEnobufs;
    case EISCONN: return kWsaEisconn;
    case ENOTCONN: return kWsaEnotconn;
    case EPIPE: case ESHUTDOWN: return kWsaEshutdown;
    case ETIMEDOUT: return kWsaEtimedout;
    case ECONNREFUSED: return kWsaEconnrefused;
    case EHOSTDOWN: return kWsaEhostdown;
    case EHOSTUNREACH: return kWsaEhostunreach;
    // An errno without a counterpart here is reported as an invalid argument, never as success.
    default: return kWsaEinval;
  }
}

int LastSocketError() { return t_lastError; }
void SetLastSocketError(int code) { t_lastError = code; }

int TcpSocket() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(errno);
  const int one = 1;
  // Commands and replies are small and lock-step; do not let Nagle hold them back.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool SocketClose(int fd) {
  // A negative descriptor counts as closed already, so closing a socket that was never opened
  // succeeds.
  if (fd < 0) return true;
  // Linux closes the descriptor even when close() reports EINTR; never retry.
  if (close(fd) != 0 && errno != EINTR) return Fail(errno) == 0;
  return true;
}

bool SocketShutdown(int fd, int how) {
  // 0 ends receiving, 1 ends sending, and any other value ends both.
  const int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  if (shutdown(fd, h) != 0) return Fail(errno) == 0;
  return true;
}

bool SocketConnect(int fd, uint32_t addr, uint16_t port) {
  const sockaddr_in sa = MakeAddress(addr, port);
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  // On a non-blocking socket a connect under way also lands here: EINPROGRESS becomes
  // kWsaEwouldblock, and false then means "not yet". The caller waits for kPollWrite and reads the
  // outcome with SocketPendingError.
  Fail(errno);
  return false;
}

bool SocketBind(int fd, uint32_t addr, uint16_t port, bool reuseAddress) {
  if (reuseAddress) {
    const int one = 1;
    // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  const sockaddr_in sa = MakeAddress(addr, port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return Fail(errno) == 0;
  return true;
}

bool SocketListen(int fd, int backlog) {
  if (listen(fd, backlog) != 0) return Fail(errno) == 0;
  return true;
}

int SocketAccept(int fd) {
  int s;
  do {
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so both flags
    // are asked for again.
    s = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  if (s < 0) return Fail(errno);
  const int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

long SocketSend(int fd, const void* data, size_t size) {
  ssize_t n;
  do {
    // With MSG_NOSIGNAL a vanished peer gives EPIPE, reported as kWsaEshutdown, instead of a
    // signal. The count returned may be smaller than size; the caller sends the rest.
    n = send(fd, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(errno);
  return static_cast<long>(n);
}

long SocketRecv(int fd, void* data, size_t size, bool peek) {
  ssize_t n;
  do {
    // 0 means that the peer has finished sending, provided size is not 0. With peek the bytes stay
    // queued for the next call.
    n = recv(fd, data, size, peek ? MSG_PEEK : 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(errno);
  return static_cast<long>(n);
}

long SocketPending(int fd) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0) return Fail(errno);
  return n;
}

int SocketPendingError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so a second call reports 0 unless a new error came up. The
  // code is the return value; the thread's last error is left alone.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return SocketErrorFromErrno(errno);
  return SocketErrorFromErrno(err);
}

bool SocketLocalAddress(int fd, uint32_t* addr, uint16_t* port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
    return Fail(errno) == 0;
  }
  if (addr) *addr = sa.sin_addr.s_addr;
  if (port) *port = ntohs(sa.sin_port);
  return true;
}

bool SocketPeerAddress(int fd, uint32_t* addr, uint16_t* port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
    return Fail(errno) == 0;
  }
  if (addr) *addr = sa.sin_addr.s_addr;
  if (port) *port = ntohs(sa.sin_port);
  return true;
}

bool SocketAbortOnClose(int fd) {
  // Lingering switched on with a time of 0 makes the later close drop unsent data and reset the
  // connection.
  linger l{1, 0};
  return setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

bool ResolveIpv4(const char* name, uint32_t* addr, int* error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing each address once per type; only the
  // first result is used.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(name, nullptr, &hints, &res);
  if (rc != 0 || !res) {
    int code = kWsaHostNotFound;
    if (rc == EAI_AGAIN) code = kWsaTryAgain;
    else if (rc == EAI_FAIL) code = kWsaNoRecovery;
#ifdef EAI_NODATA
    else if (rc == EAI_NODATA) code = kWsaNoData;
#endif
    if (error) *error = code;
    t_lastError = code;
    if (res) freeaddrinfo(res);
    return false;
  }
  *addr = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(res);
  return true;
}

std::string Ipv4Text(uint32_t addr) {
  // The value is taken in network byte order, as SocketLocalAddress and ResolveIpv4 deliver it.
  in_addr a{};
  a.s_addr = addr;
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

int PollItems(PollItem* items, size_t count, uint32_t timeoutMs) {
  std::vector<pollfd> fds(count);
  for (size_t i = 0; i < count; ++i) {
    short ev = 0;
    if (items[i].events & kPollRead) ev |= POLLIN;
    if (items[i].events & kPollWrite) ev |= POLLOUT;
    if (items[i].events & kPollPeerClosed) ev |= POLLRDHUP;
    fds[i] = pollfd{items[i].fd, ev, 0};
    items[i].revents = 0;
  }
  // The deadline is fixed before the loop, so signals do not stretch the wait: with 500 ms asked
  // and an interruption after 200, the next poll gets 300.
  const uint64_t deadline = TickCount() + timeoutMs;
  int rc;
  for (;;) {
    int wait = -1;
    if (timeoutMs != kInfinite) {
      const uint64_t now = TickCount();
      wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
    }
    rc = poll(fds.data(), fds.size(), wait);
    if (rc >= 0 || errno != EINTR) break;
  }
  // On a timeout (0) or a failure (-1) the items keep the revents of 0 set above.
  if (rc <= 0) return rc;
  for (size_t i = 0; i < count; ++i) {
    const short r = fds[i].revents;
    uint32_t out = 0;
    if (r & POLLIN) out |= kPollRead;
    if (r & POLLOUT) out |= kPollWrite;
    if (r & POLLRDHUP) out |= kPollPeerClosed;
    // poll reports errors and hang-ups without being asked, so these bits can appear on an item
    // whose events are 0.
    if (r & (POLLERR | POLLNVAL)) out |= kPollError;
    if (r & POLLHUP) out |= kPollHangup;
    items[i].revents = out;
  }
  return rc;
}

}  // namespace platform
