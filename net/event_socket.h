#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/worker_thread.h"
#include "platform/event.h"

// Network event bits and their positions in the ten error codes, with Winsock's values.
enum : uint32_t {
  FD_READ = 0x01,
  FD_WRITE = 0x02,
  FD_OOB = 0x04,
  FD_ACCEPT = 0x08,
  FD_CONNECT = 0x10,
  FD_CLOSE = 0x20,
  FD_QOS = 0x40,
  FD_GROUP_QOS = 0x80,
  FD_ROUTING_INTERFACE_CHANGE = 0x100,
  FD_ADDRESS_LIST_CHANGE = 0x200,
};
enum : int {
  FD_READ_BIT = 0,
  FD_WRITE_BIT,
  FD_OOB_BIT,
  FD_ACCEPT_BIT,
  FD_CONNECT_BIT,
  FD_CLOSE_BIT,
  FD_QOS_BIT,
  FD_GROUP_QOS_BIT,
  FD_ROUTING_INTERFACE_CHANGE_BIT,
  FD_ADDRESS_LIST_CHANGE_BIT,
  FD_MAX_EVENTS,
};
// The event mask of the FTP and SMTP clients and their data sockets.
constexpr uint32_t kClientEventMask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

// Socket states.
enum : uint32_t {
  kSocketNone = 0,
  kSocketOpen = 1,  // open and not connected, or closed by the peer
  kSocketConnecting = 2,
  kSocketConnected = 3,
  kSocketListening = 4,
  kSocketClosing = 5,
  kSocketFailed = 6,  // the connection failed
};

using SocketErrorCodes = std::array<int, FD_MAX_EVENTS>;

// The window that a socket tells of its events. A sent notice runs on the event
// thread and the socket waits for it; a posted one (the graceful close) carries its
// codes by value, so the receiver never reads a socket that may be gone.
class ISocketNotifyWindow {
 public:
  virtual ~ISocketNotifyWindow() = default;
  virtual bool IsWindow() const { return true; }
  virtual void SendSocketMessage(uint32_t message, uint32_t events, const int* errorCodes) = 0;
  // withCodes is false when the close could not be done cleanly (no codes then).
  virtual void PostSocketMessage(uint32_t message, uint32_t events, const SocketErrorCodes& errorCodes,
                                 bool withCodes) = 0;
};

class CEventSocket;
// Result ignored.
using SocketCallback = int (*)(CEventSocket* socket, uintptr_t user, uint32_t events, const int* errorCodes);
// For a callback that watches its connection end: true for a failed connect (its error in
// `code`) or a close (its code, 0 when orderly); false for any other event.
bool ConnectionEnded(uint32_t events, const int* errorCodes, int* code);
// A socket error as an error entry of the event log under `title`: its FormatSocketError text
// on one line, "Unknown Error" when it has none.
void LogSocketError(const char* title, int code);

// One IPv4 stream socket whose network events are served on its own worker thread
// (or, without a thread, by an owner's poll loop through PollRequest/OnNetworkEvents).
//
// The event thread polls the socket, the stop event, the close event and a wake event,
// and reports events as Winsock's event selection does: FD_CONNECT once with its error;
// FD_WRITE once after a connect or accept and then only after a send would have blocked;
// FD_READ once until the owner reads again; FD_ACCEPT once until the next Accept;
// FD_CLOSE once, after the data waiting before it has been offered.
//
// A socket may also be served by another socket's event thread (ServeAlso): the
// other's poll loop polls both descriptors, so a short-lived companion connection (an
// FTP data connection) starts no thread of its own.
//
// Threads: the notifications, the notify window and the callback run on the event
// thread. Send, Recv, Connect and Close may be called from the owner's thread; the
// descriptor is closed only once the event thread has ended (or by the event thread
// itself), so its number is never reused under a running poll. A served companion that
// is closed from another thread while its host's thread polls it is shut down at once
// and its descriptor is closed by the host's thread once its poll has returned.
class CEventSocket : public CWorkerThread {
 public:
  CEventSocket();
  ~CEventSocket() override;

  bool StartWinsock(uint16_t version = 0x0202);

  virtual bool Send(const char* data, int length, int* sent, int flags = 0);
  virtual bool Recv(char* buffer, int size, int* received, int flags = 0);
  // Null address: the remote address field (as set by ConnectTo).
  virtual bool Connect(const uint32_t* address = nullptr, int port = -1);
  virtual bool Close(bool force, uint32_t timeoutMs);
  virtual bool Create(int family = 2, int type = 1, int protocol = 0);
  virtual bool Accept(CEventSocket* into);

  virtual int OnRead(int error);
  virtual int OnWrite(int error);
  virtual int OnOOB(int error);
  virtual int OnAccept(int error);
  virtual int OnConnect(int error);
  virtual int OnClose(int error);
  virtual int OnQOS(int error);
  virtual int OnGroupQOS(int error);
  virtual int OnRoutingInterfaceChange(int error);
  // A step time-out set with ArmTimeout passed without being disarmed (event thread).
  virtual void OnTimeout();

  bool Disconnect() { return Close(false, 0); }
  bool CloseSocket();
  // On every local address unless one is given (network byte order).
  bool Bind(int port, uint32_t address = 0);
  bool Listen(int backlog);
  bool ConnectTo(const char* host, int port);
  // Dotted addresses are parsed here; other names are looked up. port receives a
  // ":port" written after a dotted address.
  bool Resolve(const char* name, int* port, uint32_t* address = nullptr);
  // The dotted-address test of Resolve: four groups of one to three digits and three
  // dots, up to the end, a ':' or 260 characters; a ":port" after it goes to port.
  static bool ParseDottedAddress(const char* name, uint32_t* address, int* port);
  enum : long { kFionread = 0x4004667F };
  int IoControl(long command, unsigned long* argument);
  bool EventSelect(uint32_t mask, bool startThread);
  // The socket's own local address; a loopback address stays loopback.
  bool GetLocalAddress(uint32_t* address, std::string* text);
  bool GetPeerAddress(uint32_t* address, int* port);

  // Serving the socket from another thread's poll loop (after EventSelect(mask, false)):
  // the descriptor and platform poll bits to wait for (fd -1: nothing to wait for),
  // and the handling of one poll result.
  void PollRequest(int* fd, uint32_t* events);
  bool OnNetworkEvents(uint32_t pollResult);

  // For a socket served by its owner (m_ownerServed): waits for the socket's events, a
  // step time-out or one of the given events, at most maxWaitMs, and handles what came
  // on the calling thread. Returns the index of a given event that is set, or -1.
  int ServeEvents(std::initializer_list<const platform::Event*> events, uint32_t maxWaitMs);

  // Serves `other` on this socket's event thread from now on: its events are polled and
  // handled by this thread's loop, and it starts no thread of its own. Called before
  // either socket is created; at most kMaxServed companions. A companion's own step
  // time-out is not served. Both must stay until this socket's thread has ended.
  static constexpr size_t kMaxServed = 2;
  bool ServeAlso(CEventSocket* other);

  // A step time-out: OnTimeout runs on the event thread when it passes. 0 disarms.
  void ArmTimeout(uint32_t ms);
  void DisarmTimeout() { ArmTimeout(0); }

  uint32_t State() const { return state_.load(); }
  int Handle() const { return fd_.load(); }
  const std::string& RemoteHost() const { return remoteHost_; }
  int RemotePort() const { return remotePort_; }
  uint32_t RemoteAddress() const { return remoteAddress_; }
  uint32_t LastEvents() const { return lastEvents_; }
  const int* LastErrorCodes() const { return lastErrors_.data(); }

  // Filled by the owner before Create / ConnectTo; there are no setters.
  ISocketNotifyWindow* m_notifyWindow = nullptr;
  uint32_t m_notifyMessage = 0;
  SocketCallback m_callback = nullptr;
  uintptr_t m_callbackUser = 0;
  std::atomic<uint32_t> m_eventMask{0};
  // Set before Create or ConnectTo: no event thread; the owner's thread serves the
  // socket through ServeEvents (one thread less per connection).
  std::atomic<bool> m_ownerServed{false};

 protected:
  bool DoThread(void* user) override;
  void SetState(uint32_t s) { state_.store(s); }
  // Whether the calling thread may touch the socket without waking the event thread.
  bool OnEventThread() const {
    if (host_) return host_->OnEventThread();
    return IsWorkerThread() || servingThread_.load() == std::this_thread::get_id();
  }

 private:
  void ReleaseSelection();
  void GracefulClose();
  void Wake();
  uint32_t Collect(uint32_t pollResult, SocketErrorCodes& codes);
  void Dispatch(uint32_t events, const SocketErrorCodes& codes);
  // One step of the event thread: one poll and the handling of what it found.
  bool ServeOnce();
  // Closes a descriptor of this socket, or has the host's thread close it when that
  // thread may be polling it.
  bool ReleaseDescriptor(int fd);
  // The host's side: the companions' descriptors are in use from the start of a poll
  // until their events have been handled; a descriptor released meanwhile waits.
  void BeginServing();
  void EndServing();
  bool CloseWhenServed(int fd);

  int startup_ = -1;
  std::atomic<int> fd_{-1};
  std::atomic<uint32_t> state_{kSocketNone};
  platform::Event closeEvent_;
  platform::Event wakeEvent_;
  std::atomic<bool> selected_{false};
  std::atomic<int> phase_{0};  // idle, connecting, connected, listening, dead (nothing to poll)
  std::atomic<bool> readArmed_{false};
  std::atomic<bool> writeArmed_{false};
  std::atomic<bool> acceptArmed_{false};
  std::atomic<bool> closeReported_{false};
  std::atomic<bool> eofWaiting_{false};  // the peer closed while unread data waits
  std::atomic<uint64_t> deadline_{0};
  // The owner's thread while it is inside ServeEvents; none otherwise.
  std::atomic<std::thread::id> servingThread_{};
  // The socket whose event thread serves this one, and the companions this one serves.
  CEventSocket* host_ = nullptr;
  std::array<CEventSocket*, kMaxServed> served_{};
  size_t servedCount_ = 0;
  std::mutex servedMutex_;  // guards servingCompanions_ and closeLater_
  // Held shared by a call while it uses the descriptor, and exclusively for a moment before
  // the descriptor is closed: a close on the event thread waits for a send on the owner's,
  // so the send can never reach a number the system has given to another file.
  std::shared_mutex fdUse_;
  bool servingCompanions_ = false;
  std::vector<int> closeLater_;

  uint32_t lastEvents_ = 0;
  SocketErrorCodes lastErrors_{};
  SocketErrorCodes closeErrors_{};

  std::string remoteHost_;
  int remotePort_ = 0;
  uint32_t hostAddress_ = 0;  // the address in use from the last Resolve
  uint32_t remoteAddress_ = 0;
  uint16_t remotePortNet_ = 0;
};

// "Error Code: <code>" and the error's text, on one line ("  -  ") or two.
// A code of 0 stands for the calling thread's last socket error.
bool FormatSocketError(std::string* text, int code, bool twoLines);
// The built-in text of a Winsock code; false with "Unknown Winsock error".
bool GetWinsockErrorText(std::string* text, int code);
// The host part of an address: a leading "www.", "ftp.", "http://" and the like cut
// off, then everything from the first '/' or '\'. True when the host is not empty.
bool GetUrlHost(std::string_view address, std::string* host);
