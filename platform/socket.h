#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Thin IPv4 TCP layer over POSIX sockets. Every descriptor is non-blocking and
// close-on-exec; sends never raise SIGPIPE. Errors are reported with the Winsock
// numbers that the rest of the system logs and tests read (10061 refused and so on).
namespace platform {

enum : int {
  kWsaEintr = 10004,
  kWsaEacces = 10013,
  kWsaEfault = 10014,
  kWsaEinval = 10022,
  kWsaEmfile = 10024,
  kWsaEwouldblock = 10035,
  kWsaEinprogress = 10036,
  kWsaEalready = 10037,
  kWsaEnotsock = 10038,
  kWsaEdestaddrreq = 10039,
  kWsaEmsgsize = 10040,
  kWsaEprototype = 10041,
  kWsaEnoprotoopt = 10042,
  kWsaEprotonosupport = 10043,
  kWsaEopnotsupp = 10045,
  kWsaEafnosupport = 10047,
  kWsaEaddrinuse = 10048,
  kWsaEaddrnotavail = 10049,
  kWsaEnetdown = 10050,
  kWsaEnetunreach = 10051,
  kWsaEnetreset = 10052,
  kWsaEconnaborted = 10053,
  kWsaEconnreset = 10054,
  kWsaEnobufs = 10055,
  kWsaEisconn = 10056,
  kWsaEnotconn = 10057,
  kWsaEshutdown = 10058,
  kWsaEtimedout = 10060,
  kWsaEconnrefused = 10061,
  kWsaEhostdown = 10064,
  kWsaEhostunreach = 10065,
  kWsaHostNotFound = 11001,
  kWsaTryAgain = 11002,
  kWsaNoRecovery = 11003,
  kWsaNoData = 11004,
};

// The Winsock number for an errno value; values without a counterpart give 10022.
int SocketErrorFromErrno(int err);

// The calling thread's last socket error (the role of WSAGetLastError).
int LastSocketError();
void SetLastSocketError(int code);

// Each returns -1 / false on failure with LastSocketError() set.
int TcpSocket();
bool SocketClose(int fd);
// how: 0 receive, 1 send, 2 both.
bool SocketShutdown(int fd, int how);
// addr in network byte order, port in host order. True when connected at once;
// false with LastSocketError() == kWsaEwouldblock when the connection is pending.
bool SocketConnect(int fd, uint32_t addr, uint16_t port);
bool SocketBind(int fd, uint32_t addr, uint16_t port, bool reuseAddress);
bool SocketListen(int fd, int backlog);
int SocketAccept(int fd);
// One send or receive; -1 on error (kWsaEwouldblock when nothing can move now).
// SocketRecv returns 0 when the peer has closed its side.
long SocketSend(int fd, const void* data, size_t size);
long SocketRecv(int fd, void* data, size_t size, bool peek = false);
// Bytes waiting to be read (FIONREAD), -1 on failure.
long SocketPending(int fd);
// The pending error of the socket (SO_ERROR) as a Winsock number, 0 for none.
int SocketPendingError(int fd);
bool SocketLocalAddress(int fd, uint32_t* addr, uint16_t* port);
bool SocketPeerAddress(int fd, uint32_t* addr, uint16_t* port);
// Makes a socket reset its connection on close (SO_LINGER 0), so the peer sees an
// abort rather than a clean end of data.
bool SocketAbortOnClose(int fd);

// Name lookup for IPv4 (getaddrinfo, thread-safe). False with the Winsock
// host-error number in *error.
bool ResolveIpv4(const char* name, uint32_t* addr, int* error);
// The dotted text of an address in network byte order.
std::string Ipv4Text(uint32_t addr);

// poll() over sockets and events, with bits of our own.
enum : uint32_t {
  kPollRead = 1,
  kPollWrite = 2,
  kPollPeerClosed = 4,  // the peer shut down its sending side
  kPollError = 8,
  kPollHangup = 16,
};
struct PollItem {
  int fd = -1;  // negative: ignored
  uint32_t events = 0;
  uint32_t revents = 0;
};
// Returns the number of ready items, 0 on time-out, -1 on failure. kInfinite waits for ever.
int PollItems(PollItem* items, size_t count, uint32_t timeoutMs);

}  // namespace platform

namespace platform {
// The first IPv4 address of this computer's interfaces that is not a loopback one, as
// dotted text; empty when there is none. (The host name's address is 127.0.1.1 on
// Debian, which no other computer can reach.)
std::string FirstNonLoopbackIpv4();
}  // namespace platform
