/*
 * Gives a non-blocking TCP socket Winsock-style events on top of poll. PollRequest turns the phase
 * and the armed flags into a poll entry, Collect turns the poll's answer into FD_ events, and
 * Dispatch passes them to the virtual handlers, the window and the callback. An event is reported
 * once and then disarmed until Recv, Send or Accept arms it again. The polling is done by the
 * socket's own thread, by a host socket's thread (ServeAlso) or by an owner calling ServeEvents.
 * Descriptors are closed through ReleaseDescriptor, which waits for calls still using them.
 */
#include "net/event_socket.h"

#include <cctype>
#include <cstring>

#include "foundation/event_log.h"
#include "platform/socket.h"
#include "platform/ticks.h"

namespace {

// Where the socket is in its life, as far as polling is concerned.
enum : int { kPhaseIdle = 0, kPhaseConnecting, kPhaseConnected, kPhaseListening, kPhaseDead };

// ConnectTo keeps at most this many characters of the host's name in remoteHost_.
constexpr size_t kMaxHostText = 259;

}  // namespace

CEventSocket::CEventSocket() {
  // Events are served as they come; the base's pause between steps would add latency to
  // every reply of a dialogue.
  stepWaitMs_ = 0;
  StartWinsock(0x0202);
}

CEventSocket::~CEventSocket() {
  // Derived classes have stopped the thread already; nothing may call their
  // notifications any more, so the close is immediate.
  Close(true, 0);
  Stop();
  startup_ = -1;
}

bool CEventSocket::StartWinsock(uint16_t) {
  // POSIX sockets need no start-up.
  startup_ = 0;
  return true;
}

// Drops an earlier descriptor first. The new one is stored before EventSelect, since a thread
// started there reads fd_ at once; the phase is still idle, so nothing is polled until Connect or
// Listen changes it.
bool CEventSocket::Create(int family, int type, int) {
  if (startup_ != 0) return false;
  if (family != 2 || type != 1) return false;  // AF_INET, SOCK_STREAM only
  Close(true, 0);
  const int fd = platform::TcpSocket();
  if (fd >= 0) {
    fd_.store(fd);
    state_.store(kSocketOpen);
    if (m_eventMask.load() != 0) EventSelect(m_eventMask.load(), !m_ownerServed.load());
  }
  return fd_.load() >= 0;
}

// A poll already asleep knows nothing of flags changed since it was set up, so other threads have
// to interrupt it. On the event thread the next step builds its poll from the new flags anyway. A
// companion is polled by its host, so the host's event is the one to set.
void CEventSocket::Wake() {
  if (OnEventThread()) return;
  (host_ ? host_->wakeEvent_ : wakeEvent_).Set();
}

// Must come before this socket's thread starts: served_ and servedCount_ are read there without a
// lock. Neither socket may be a companion already. m_ownerServed keeps the companion's Create from
// starting a thread.
bool CEventSocket::ServeAlso(CEventSocket* other) {
  if (!other || other == this || other->host_ || host_ || servedCount_ >= kMaxServed || IsRunning()) return false;
  other->host_ = this;
  other->m_ownerServed = true;
  served_[servedCount_++] = other;
  return true;
}

// The caller has already taken the descriptor out of fd_ and must not hold fdUse_ itself, or it
// would wait for its own lock. Once the exclusive lock has been had, earlier users are done and
// later ones read -1. Without this wait the system could give the number to a new connection while
// an old Send still writes to it.
bool CEventSocket::ReleaseDescriptor(int fd) {
  // fd_ no longer holds it: wait for the calls that took it before.
  { std::unique_lock<std::shared_mutex> users(fdUse_); }
  if (host_ && !OnEventThread()) return host_->CloseWhenServed(fd);
  return platform::SocketClose(fd);
}

bool CEventSocket::CloseWhenServed(int fd) {
  {
    // Testing the flag and queueing happen under one lock, so EndServing cannot empty the list
    // between them and leave a descriptor unclosed.
    std::lock_guard<std::mutex> lock(servedMutex_);
    if (servingCompanions_) {
      closeLater_.push_back(fd);
      wakeEvent_.Set();
      // The result says only that the close is queued; EndServing carries it out once the step no
      // longer polls the number.
      return true;
    }
  }
  return platform::SocketClose(fd);
}

void CEventSocket::BeginServing() {
  std::lock_guard<std::mutex> lock(servedMutex_);
  servingCompanions_ = true;
}

void CEventSocket::EndServing() {
  std::lock_guard<std::mutex> lock(servedMutex_);
  servingCompanions_ = false;
  for (const int fd : closeLater_) platform::SocketClose(fd);
  closeLater_.clear();
}

// Returns the polling state to that of a socket never selected. The events are reset too, because
// a close request left over from the last thread would end the next one at its first step.
void CEventSocket::ReleaseSelection() {
  selected_ = false;
  phase_ = kPhaseIdle;
  readArmed_ = writeArmed_ = acceptArmed_ = false;
  closeReported_ = eofWaiting_ = false;
  deadline_ = 0;
  closeEvent_.Reset();
  wakeEvent_.Reset();
}

bool CEventSocket::EventSelect(uint32_t mask, bool startThread) {
  m_eventMask = mask;
  if (OnEventThread() && !host_) {
    // The thread cannot restart itself; the new mask applies from its next poll.
    return true;
  }
  StopThread(true, kDefaultStopTimeoutMs);
  // ReleaseSelection sets the phase to idle, so it is saved and put back: a new mask must not make
  // a connecting or listening socket forget what it waits for.
  const int phase = phase_.load();
  ReleaseSelection();
  phase_ = phase;
  if (state_.load() == kSocketConnected && phase == kPhaseIdle) phase_ = kPhaseConnected;
  // As a fresh selection does: data waiting and room to write are reported once.
  readArmed_ = writeArmed_ = acceptArmed_ = true;
  // Set after the flags, because PollRequest asks for nothing while it is false; a host thread
  // polling this companion therefore does not act on half-prepared state.
  selected_ = true;
  if (startThread) StartThread(nullptr, true);
  return true;
}

// Closes at once or gracefully. The graceful way needs a connection, a selection and a thread that
// serves it; force with a timeout of 0 rules it out, while force with another timeout does not.
bool CEventSocket::Close(bool force, uint32_t timeoutMs) {
  (void)timeoutMs;  // a graceful close waits the stop time-out, as every thread stop does
  const uint32_t previous = state_.exchange(kSocketClosing);
  // A companion closes gracefully only on its host's thread, which serves its notices.
  const bool running = host_ ? OnEventThread() : IsRunning();
  if ((force && timeoutMs == 0) || previous != kSocketConnected || !running || !selected_.load()) {
    // The event thread cannot wait for its own end, so there the stop is only signalled.
    if (OnEventThread()) {
      SignalStop();
    } else {
      // The descriptor is closed only after the thread polling it has ended.
      StopThread(true, kDefaultStopTimeoutMs);
    }
    // The exchange gives the descriptor to a single caller; a second close finds -1 and does not
    // close a number that may be in use again.
    const int fd = fd_.exchange(-1);
    bool result = true;
    if (fd >= 0) {
      platform::SocketShutdown(fd, 2);
      result = ReleaseDescriptor(fd);
      state_ = kSocketNone;
    }
    ReleaseSelection();
    return result;
  }
  if (OnEventThread()) {
    GracefulClose();
  } else {
    // The close request is set before the stop, and ServeOnce tests it first, so the thread
    // normally does the graceful close itself.
    closeEvent_.Set();
    StopThread(true, kDefaultStopTimeoutMs);
    // The thread saw the stop before the close request: finish the close here.
    if (fd_.load() >= 0) GracefulClose();
  }
  ReleaseSelection();
  return true;
}

// Ends sending, tells the owner, then closes. The dead phase comes first so that the socket is not
// polled again, and the notices go out before CloseSocket, while the descriptor is still there for
// OnClose. The derived class and the window are told here; m_callback is not.
void CEventSocket::GracefulClose() {
  phase_ = kPhaseDead;
  const int fd = fd_.load();
  const bool ok = fd >= 0 && platform::SocketShutdown(fd, 1);
  closeErrors_.fill(0);
  OnClose(0);
  if (m_notifyWindow && m_notifyWindow->IsWindow()) {
    m_notifyWindow->PostSocketMessage(m_notifyMessage, FD_CLOSE, closeErrors_, ok);
  }
  CloseSocket();
  SignalStop();
}

// Closes without any notice. From another thread the event thread is stopped first, as it may be
// polling the descriptor; a handler on the event thread may call this directly, and the thread
// then goes on running.
bool CEventSocket::CloseSocket() {
  if (!OnEventThread() && IsRunning()) StopThread(true, kDefaultStopTimeoutMs);
  const int fd = fd_.exchange(-1);
  bool ok = true;
  if (fd >= 0) ok = ReleaseDescriptor(fd);
  state_ = kSocketNone;
  phase_ = kPhaseIdle;
  return ok;
}

bool CEventSocket::Bind(int port, uint32_t address) {
  // Held across the system call so that ReleaseDescriptor cannot close fd, and the system reuse
  // its number, in the middle of it. The other calls on the descriptor do the same.
  std::shared_lock<std::shared_mutex> use(fdUse_);
  const int fd = fd_.load();
  if (fd < 0) return false;
  return platform::SocketBind(fd, address, static_cast<uint16_t>(port), true);
}

bool CEventSocket::Listen(int backlog) {
  std::shared_lock<std::shared_mutex> use(fdUse_);
  const int fd = fd_.load();
  if (fd < 0 || backlog == 0) return false;
  if (!platform::SocketListen(fd, backlog)) return false;
  state_ = kSocketListening;
  // Armed before the phase changes, so a poller that sees a listening socket also finds it ready
  // to accept; the wake makes a sleeping poll take it in.
  acceptArmed_ = true;
  phase_ = kPhaseListening;
  Wake();
  return true;
}

// Takes one waiting connection into another socket, which first drops what it held. Accepting is
// armed again even when it fails, or no further FD_ACCEPT would come. This socket's phase_ stays
// kPhaseListening, and polling goes by that.
bool CEventSocket::Accept(CEventSocket* into) {
  std::shared_lock<std::shared_mutex> use(fdUse_);
  const int fd = fd_.load();
  if (!into || fd < 0) return false;
  const int s = platform::SocketAccept(fd);
  acceptArmed_ = true;
  Wake();
  into->Disconnect();
  into->fd_ = s;
  if (s < 0) return false;
  // The new connection is not selected here. EventSelect keeps the connected phase set below and
  // starts reporting its events.
  into->readArmed_ = into->writeArmed_ = true;
  into->phase_ = kPhaseConnected;
  into->state_ = kSocketConnected;
  state_ = kSocketConnected;
  return true;
}

// Starts a connection; true means under way, not established. A null address and a negative port
// stand for the values ConnectTo stored. A descriptor is created when there is none.
bool CEventSocket::Connect(const uint32_t* address, int port) {
  if (fd_.load() < 0) {
    if (startup_ != 0 || !Create(2, 1, 0)) {
      Disconnect();
      return false;
    }
  }
  const uint32_t addr = address ? *address : remoteAddress_;
  const uint16_t p = port >= 0 ? static_cast<uint16_t>(port) : remotePortNet_;
  bool now;
  {
    std::shared_lock<std::shared_mutex> use(fdUse_);
    now = platform::SocketConnect(fd_.load(), addr, p);
  }
  if (now) {
    state_ = kSocketConnected;
  } else {
    state_ = kSocketConnecting;
    if (platform::LastSocketError() != platform::kWsaEwouldblock) return false;
  }
  // Either way the outcome is reported by FD_CONNECT from the event thread.
  phase_ = kPhaseConnecting;
  // A poll already asleep has no entry for this descriptor yet and would miss the outcome.
  Wake();
  return true;
}

// A port given here wins over one in the text: text ending in ":8080" with port 21 uses 21, with
// port 0 it uses 8080. Port text is read only after a dotted address.
bool CEventSocket::ConnectTo(const char* host, int port) {
  int textPort = 0;
  if (!Resolve(host, &textPort, nullptr)) return false;
  remoteHost_.assign(host, strnlen(host, kMaxHostText));
  remotePort_ = port != 0 ? port : textPort;
  remoteAddress_ = hostAddress_;
  remotePortNet_ = static_cast<uint16_t>(remotePort_);
  return Connect(nullptr, -1);
}

// Accepts exactly four groups of one to three digits, each at most 255, with an optional port
// after a colon. The first group lands in the lowest byte: groups 1, 2, 3 and 4 give 0x04030201,
// which a little-endian processor stores in network order.
bool CEventSocket::ParseDottedAddress(const char* name, uint32_t* address, int* port) {
  if (!name) return false;
  uint32_t groups[4] = {0, 0, 0, 0};
  int group = 0, digits = 0, dots = 0;
  size_t i = 0;
  for (; i < 260 && name[i] && name[i] != ':'; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '.') {
      // Catches a leading dot and two dots in a row; a trailing dot is caught after the loop by
      // digits == 0.
      if (digits == 0) return false;
      if (++dots > 3) return false;
      ++group;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
      groups[group] = groups[group] * 10 + (c - '0');
    } else {
      return false;
    }
  }
  if (dots != 3 || digits == 0) return false;
  for (uint32_t g : groups) {
    if (g > 255) return false;
  }
  *address = groups[0] | (groups[1] << 8) | (groups[2] << 16) | (groups[3] << 24);
  if (name[i] == ':' && port) {
    long value = 0;
    // Stopping at 65536 keeps value from overflowing on long digit strings. For 70000 the loop
    // ends at that value, the range test fails, and *port stays as it was while the address still
    // counts.
    for (size_t j = i + 1; name[j] >= '0' && name[j] <= '9' && value < 65536; ++j) value = value * 10 + (name[j] - '0');
    if (value > 0 && value < 65536) *port = static_cast<int>(value);
  }
  return true;
}

// Numeric text is tried first and needs no name lookup. ConnectTo passes no address and picks the
// result up from hostAddress_.
bool CEventSocket::Resolve(const char* name, int* port, uint32_t* address) {
  if (!name || !*name) return false;
  uint32_t addr = 0;
  if (ParseDottedAddress(name, &addr, port)) {
    hostAddress_ = addr;
    return true;
  }
  int error = 0;
  if (!platform::ResolveIpv4(name, &addr, &error)) return false;
  if (address) {
    *address = addr;
  } else {
    hostAddress_ = addr;
  }
  return true;
}

// A length of 0 means zero-terminated text. True may come with fewer bytes taken than asked, so
// callers have to look at *sent and offer the rest again; a short send does not arm FD_WRITE.
bool CEventSocket::Send(const char* data, int length, int* sent, int) {
  std::shared_lock<std::shared_mutex> use(fdUse_);
  const int fd = fd_.load();
  if (fd < 0 || !data) return false;
  const size_t size = length == 0 ? strlen(data) : static_cast<size_t>(length);
  const long n = platform::SocketSend(fd, data, size);
  if (n >= 0) {
    if (sent) *sent = static_cast<int>(n);
    return true;
  }
  // The send buffer is full: FD_WRITE is armed to tell when there is room. *sent is left untouched
  // here, while other errors set it to 0.
  if (platform::LastSocketError() == platform::kWsaEwouldblock) {
    writeArmed_ = true;
    Wake();
    return false;
  }
  if (sent) *sent = 0;
  return false;
}

// True with *received 0 means nothing has arrived yet; false means the peer has closed, an error,
// or bad arguments. Data left over after a short read brings another FD_READ, since the call arms
// it again.
bool CEventSocket::Recv(char* buffer, int size, int* received, int) {
  if (received) *received = 0;
  std::shared_lock<std::shared_mutex> use(fdUse_);
  const int fd = fd_.load();
  if (fd < 0 || !buffer || size <= 0) return false;
  const long n = platform::SocketRecv(fd, buffer, static_cast<size_t>(size));
  // Reading re-enables FD_READ, as Winsock does.
  readArmed_ = true;
  Wake();
  if (n > 0) {
    if (received) *received = static_cast<int>(n);
    return true;
  }
  if (n == 0) return false;
  return platform::LastSocketError() == platform::kWsaEwouldblock;
}

// Gives -1 without a socket, 0 for another command, a null argument or a failed query, and 1 when
// *argument holds the number of bytes waiting.
int CEventSocket::IoControl(long command, unsigned long* argument) {
  std::shared_lock<std::shared_mutex> use(fdUse_);
  const int fd = fd_.load();
  if (fd < 0) return -1;
  if (command != kFionread || !argument) return 0;
  const long n = platform::SocketPending(fd);
  if (n < 0) return 0;
  *argument = static_cast<unsigned long>(n);
  return 1;
}

bool CEventSocket::GetLocalAddress(uint32_t* address, std::string* text) {
  std::shared_lock<std::shared_mutex> use(fdUse_);
  const int fd = fd_.load();
  uint32_t addr = 0;
  if (fd < 0 || !platform::SocketLocalAddress(fd, &addr, nullptr)) return false;
  if (address) *address = addr;
  if (text) *text = platform::Ipv4Text(addr);
  return true;
}

bool CEventSocket::GetPeerAddress(uint32_t* address, int* port) {
  std::shared_lock<std::shared_mutex> use(fdUse_);
  const int fd = fd_.load();
  uint32_t addr = 0;
  uint16_t p = 0;
  if (fd < 0 || !platform::SocketPeerAddress(fd, &addr, &p)) return false;
  if (address) *address = addr;
  if (port) *port = p;
  return true;
}

// Keeps an absolute tick, so wake-ups in between do not lengthen the wait; 0 disarms it. The wake
// makes a sleeping poll work out its time-out afresh.
void CEventSocket::ArmTimeout(uint32_t ms) {
  deadline_ = ms == 0 ? 0 : platform::TickCount() + ms;
  Wake();
}

// Tells the poller what to wait for now. A descriptor of -1 is an entry that poll skips.
// Conditions already reported are left out, because poll repeats them for as long as they last and
// the thread would spin.
void CEventSocket::PollRequest(int* fd, uint32_t* events) {
  int f = fd_.load();
  uint32_t ev = 0;
  const uint32_t mask = m_eventMask.load();
  switch (phase_.load()) {
    // A non-blocking connect shows its end, good or bad, by the descriptor becoming writable.
    case kPhaseConnecting:
      ev = platform::kPollWrite;
      break;
    case kPhaseListening:
      if (acceptArmed_) ev = platform::kPollRead;
      else f = -1;
      break;
    case kPhaseConnected:
      if (closeReported_) {
        f = -1;
        break;
      }
      if (eofWaiting_ && !readArmed_) {
        // The peer is gone and the owner has not read what it left; nothing to wait for
        // until it does (a poll would report the hang-up for ever).
        f = -1;
        break;
      }
      if (readArmed_ && (mask & FD_READ)) ev |= platform::kPollRead;
      // Asked for even while reading is disarmed, so that a peer's close is noticed before the
      // owner has read everything.
      if (mask & (FD_CLOSE | FD_READ)) ev |= platform::kPollPeerClosed;
      if (writeArmed_ && (mask & FD_WRITE)) ev |= platform::kPollWrite;
      break;
    default:
      f = -1;
  }
  if (!selected_.load()) f = -1;
  *fd = f;
  *events = ev;
}

// Turns what the poll saw into FD_ events and moves the phase on. Each reported read, write or
// accept is disarmed here.
uint32_t CEventSocket::Collect(uint32_t r, SocketErrorCodes& codes) {
  const int fd = fd_.load();
  if (fd < 0 || r == 0) return 0;
  const uint32_t mask = m_eventMask.load();
  uint32_t ev = 0;
  switch (phase_.load()) {
    case kPhaseConnecting: {
      if (!(r & (platform::kPollWrite | platform::kPollError | platform::kPollHangup))) return 0;
      // Writable alone does not mean connected; the pending error decides. A hang-up without an
      // error is reported as a refused connection.
      int err = platform::SocketPendingError(fd);
      if (err == 0 && (r & platform::kPollHangup)) err = platform::kWsaEconnrefused;
      if (mask & FD_CONNECT) {
        ev |= FD_CONNECT;
        codes[FD_CONNECT_BIT] = err;
      }
      if (err == 0) {
        phase_ = kPhaseConnected;
        // A new connection has room to write, so FD_WRITE comes with FD_CONNECT. It is then
        // disarmed until a Send finds the buffer full.
        if (mask & FD_WRITE) {
          ev |= FD_WRITE;
          writeArmed_ = false;
        }
      } else {
        phase_ = kPhaseDead;
      }
      return ev;
    }
    case kPhaseListening:
      if ((r & platform::kPollRead) && acceptArmed_ && (mask & FD_ACCEPT)) {
        acceptArmed_ = false;
        ev |= FD_ACCEPT;
      }
      return ev;
    case kPhaseConnected:
      break;
    default:
      return 0;
  }
  if ((r & platform::kPollWrite) && writeArmed_ && (mask & FD_WRITE)) {
    writeArmed_ = false;
    ev |= FD_WRITE;
  }
  const bool peerGone = (r & (platform::kPollPeerClosed | platform::kPollHangup | platform::kPollError)) != 0;
  if (r & (platform::kPollRead | platform::kPollPeerClosed | platform::kPollHangup | platform::kPollError)) {
    const int err = (r & platform::kPollError) ? platform::SocketPendingError(fd) : 0;
    const long pending = platform::SocketPending(fd);
    // If the peer sends 100 bytes and closes, this first pass finds 100 pending and reports
    // FD_READ. PollRequest then waits for nothing until Recv arms reading again, and the next
    // poll, with 0 pending, reports FD_CLOSE. With a socket error the close is reported at once,
    // even if data is unread.
    if (pending > 0 && err == 0) {
      if (readArmed_ && (mask & FD_READ)) {
        readArmed_ = false;
        ev |= FD_READ;
      }
      // The close is reported once the data before it has been read.
      if (peerGone) eofWaiting_ = true;
    } else if (peerGone || (r & platform::kPollRead)) {
      // Readable with nothing to read: the peer has closed (or reset) the connection.
      if (!closeReported_) {
        // Marked even when the mask has no FD_CLOSE, since PollRequest must stop polling a
        // connection that is gone.
        closeReported_ = true;
        if (mask & FD_CLOSE) {
          ev |= FD_CLOSE;
          codes[FD_CLOSE_BIT] = err;
        }
      }
    }
  }
  return ev;
}

// Runs the handlers in a fixed order with the state set before each, then tells the window and the
// callback. Reading comes before closing, so the last data is handled first. The FD_WRITE that
// comes with a new connection reaches OnWrite before OnConnect.
void CEventSocket::Dispatch(uint32_t events, const SocketErrorCodes& codes) {
  lastEvents_ = events;
  lastErrors_ = codes;
  // An earlier handler in the same round may have closed the socket; its closed state must not be
  // overwritten.
  auto setState = [this](uint32_t s) {
    if (fd_.load() >= 0) state_ = s;
  };
  if (events & FD_READ) {
    setState(kSocketConnected);
    OnRead(codes[FD_READ_BIT]);
  }
  if (events & FD_WRITE) {
    setState(kSocketConnected);
    OnWrite(codes[FD_WRITE_BIT]);
  }
  if (events & FD_OOB) {
    setState(kSocketConnected);
    OnOOB(codes[FD_OOB_BIT]);
  }
  if (events & FD_ACCEPT) {
    setState(kSocketConnected);
    OnAccept(codes[FD_ACCEPT_BIT]);
  }
  if (events & FD_CONNECT) {
    setState(codes[FD_CONNECT_BIT] != 0 ? kSocketFailed : kSocketConnected);
    OnConnect(codes[FD_CONNECT_BIT]);
  }
  if (events & FD_CLOSE) {
    // The peer has closed but the descriptor remains until the owner closes it. As the state is no
    // longer connected, Close then takes the immediate way.
    setState(kSocketOpen);
    OnClose(codes[FD_CLOSE_BIT]);
  }
  // Once the event thread is asked to stop, its notices end (the owner is going away).
  const CEventSocket& served = host_ ? *host_ : *this;
  if ((served.OnEventThread() || served.IsRunning()) && served.StopRequested()) return;
  if (m_notifyWindow && m_notifyWindow->IsWindow()) {
    m_notifyWindow->SendSocketMessage(m_notifyMessage, events, lastErrors_.data());
  }
  if (m_callback) m_callback(this, m_callbackUser, events, lastErrors_.data());
}

bool CEventSocket::OnNetworkEvents(uint32_t pollResult) {
  SocketErrorCodes codes{};
  const uint32_t events = Collect(pollResult, codes);
  if (events) Dispatch(events, codes);
  return true;
}

bool CEventSocket::DoThread(void*) {
  if (servedCount_ == 0) return ServeOnce();
  // The companions' descriptors are polled and handled in this step; one that another
  // thread closes meanwhile is closed when the step ends.
  BeginServing();
  const bool more = ServeOnce();
  EndServing();
  return more;
}

// One poll and its handling; false ends the thread's work. Entry 0 is this socket, 1 to 3 are the
// stop, close and wake events, and companions follow from 4.
bool CEventSocket::ServeOnce() {
  constexpr size_t kOwnItems = 4;
  platform::PollItem items[kOwnItems + kMaxServed];
  PollRequest(&items[0].fd, &items[0].events);
  items[1] = {StopEvent().Fd(), platform::kPollRead, 0};
  items[2] = {closeEvent_.Fd(), platform::kPollRead, 0};
  items[3] = {wakeEvent_.Fd(), platform::kPollRead, 0};
  const size_t count = kOwnItems + servedCount_;
  for (size_t i = kOwnItems; i < count; ++i) served_[i - kOwnItems]->PollRequest(&items[i].fd, &items[i].events);
  uint32_t timeout = platform::kInfinite;
  const uint64_t deadline = deadline_.load();
  if (deadline) {
    const uint64_t now = platform::TickCount();
    // A deadline already passed gives 0: the poll returns at once and OnTimeout still has its turn
    // below.
    timeout = deadline > now ? static_cast<uint32_t>(deadline - now) : 0;
  }
  const int n = platform::PollItems(items, count, timeout);
  if (n < 0) {
    // The pause keeps a poll that goes on failing from taking a whole processor.
    platform::SleepMs(15);
    return true;
  }
  // Tested before the stop, since Close sets both events and the graceful close would otherwise be
  // skipped.
  if (items[2].revents) {
    closeEvent_.Reset();
    GracefulClose();
    return false;
  }
  if (items[1].revents) return false;
  // Reset before any handling, so that a Wake arriving meanwhile stays set for the next poll.
  if (items[3].revents) wakeEvent_.Reset();
  // The companions first: this socket's own handling may close or replace them, and what
  // the poll saw belongs to the descriptors it polled.
  for (size_t i = kOwnItems; i < count; ++i) {
    CEventSocket* other = served_[i - kOwnItems];
    if (items[i].revents && other->Handle() == items[i].fd) other->OnNetworkEvents(items[i].revents);
  }
  if (items[0].revents) OnNetworkEvents(items[0].revents);
  uint64_t due = deadline_.load();
  // Read again after the handlers, which may have moved the deadline. The exchange clears it only
  // if it is still the value tested, so a time-out armed in between survives, and each one fires
  // once.
  if (due && platform::TickCount() >= due && deadline_.compare_exchange_strong(due, 0)) OnTimeout();
  return true;
}

// One step of polling on the caller's thread, for sockets without a thread of their own. It gives
// the position of the first signalled event in the list, or -1. The socket's events are handled
// even when a caller's event is signalled too.
int CEventSocket::ServeEvents(std::initializer_list<const platform::Event*> events, uint32_t maxWaitMs) {
  constexpr size_t kMaxItems = 8;
  platform::PollItem items[kMaxItems];
  PollRequest(&items[0].fd, &items[0].events);
  items[1] = {wakeEvent_.Fd(), platform::kPollRead, 0};
  size_t count = 2;
  for (const platform::Event* e : events) {
    // Two of the eight entries are taken, which leaves six for the caller's events; further ones
    // are not watched. A null event keeps its place with -1, so positions in the result still
    // match the list.
    if (count < kMaxItems) items[count++] = {e ? e->Fd() : -1, platform::kPollRead, 0};
  }
  uint32_t timeout = maxWaitMs;
  const uint64_t deadline = deadline_.load();
  if (deadline) {
    const uint64_t now = platform::TickCount();
    const uint64_t left = deadline > now ? deadline - now : 0;
    if (left < timeout) timeout = static_cast<uint32_t>(left);
  }
  const int n = platform::PollItems(items, count, timeout);
  if (n < 0) {
    platform::SleepMs(15);
    return -1;
  }
  int which = -1;
  for (size_t i = 2; i < count; ++i) {
    if (items[i].revents) {
      // The caller's events begin at entry 2, so a signal on entry 3 gives 1, the second event.
      which = static_cast<int>(i - 2);
      break;
    }
  }
  // While it handles the socket's events, the calling thread is its event thread.
  servingThread_ = std::this_thread::get_id();
  if (items[1].revents) wakeEvent_.Reset();
  if (items[0].revents) OnNetworkEvents(items[0].revents);
  uint64_t due = deadline_.load();
  if (due && platform::TickCount() >= due && deadline_.compare_exchange_strong(due, 0)) OnTimeout();
  // Cleared once the handlers are done, so that later calls from this thread, such as Close, are
  // treated as coming from outside.
  servingThread_ = std::thread::id{};
  return which;
}

// Defaults for derived classes to override; Dispatch does not look at the values returned.
int CEventSocket::OnRead(int) { return 0; }
int CEventSocket::OnWrite(int) { return 0; }
int CEventSocket::OnOOB(int) { return 0; }
int CEventSocket::OnAccept(int) { return 0; }
int CEventSocket::OnConnect(int) { return 0; }
int CEventSocket::OnClose(int) { return 0; }
int CEventSocket::OnQOS(int) { return 0; }
int CEventSocket::OnGroupQOS(int) { return 0; }
int CEventSocket::OnRoutingInterfaceChange(int) { return 0; }
void CEventSocket::OnTimeout() {}

// ---------------------------------------------------------------------------------------
// Error texts

namespace {

struct ErrorText {
  int code;
  const char* text;
};

// The built-in table; its spellings are part of what the logs show.
constexpr ErrorText kWinsockErrors[] = {
    {6, "Specified event object handle is invalid"},
    {8, "Insufficient memory available"},
    {87, "One or mor parameters are invalid"},
    {995, "Overlapped I/O operation has been aborted"},
    {996, "Overlapped I/O event object not in signaled state"},
    {997, "Overlapped I/O operations will complete later"},
    {10004, "Interrupted function call"},
    {10013, "Access Denied"},
    {10014, "Bad Address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Resource temporarily unavailable (Would block)"},
    {10036, "Operation is now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination addres required"},
    {10040, "Message is too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Cannot assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "Insufficient buffer space is available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Cannot send after socket shutdown"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10064, "Host is down"},
    {10065, "Host is unreachable"},
    {10067, "Too many processes"},
    {10091, "Network subsystem is unavailable"},
    {10092, "WINSOCK.DLL version not supported"},
    {10093, "Successful WSAStartup not yet performed"},
    {10101, "Graceful shutdown in progress"},
    {10107, "System call failure"},
    {10109, "Class type not found"},
    {11001, "Host not found"},
    {11002, "Non-authoritative host not found"},
    {11003, "Non-recoverable error has occured"},
    {11004, "Valid name, no data record of requested type"},
};

// The system's own texts for the codes that are not socket errors but are reported as
// such (the FTP client's refused password).
constexpr ErrorText kSystemTexts[] = {
    {86, "The specified network password is not correct."},
};

}  // namespace

// An unknown code gives false but still fills in a text, which FormatSocketError relies on.
bool GetWinsockErrorText(std::string* text, int code) {
  if (!text) return false;
  for (const auto& e : kWinsockErrors) {
    if (e.code == code) {
      *text = e.text;
      return true;
    }
  }
  *text = "Unknown Winsock error";
  return false;
}

// True for a failed connect or for a close. A connect with code 0 is no end; a close with code 0
// is, and gives 0 for an orderly one. On false *code is left untouched.
bool ConnectionEnded(uint32_t events, const int* errorCodes, int* code) {
  if ((events & FD_CONNECT) && errorCodes[FD_CONNECT_BIT] != 0) {
    *code = errorCodes[FD_CONNECT_BIT];
  } else if (events & FD_CLOSE) {
    *code = errorCodes[FD_CLOSE_BIT];
  } else {
    return false;
  }
  return true;
}

void LogSocketError(const char* title, int code) {
  std::string text;
  if (!FormatSocketError(&text, code, false) || text.empty()) text = "Unknown Error";
  LogMessage(title, text.c_str(), nullptr, kLogError);
}

// Code 0 stands for the last socket error, so it has to be asked for before another socket call
// replaces that. The cast through unsigned shows a code of -1 as 4294967295 also where long has 64
// bits.
bool FormatSocketError(std::string* text, int code, bool twoLines) {
  if (!text) return false;
  if (code == 0) code = platform::LastSocketError();
  char head[64];
  snprintf(head, sizeof head, twoLines ? "Error Code: %lu\r\n\r\n" : "Error Code: %lu  -  ",
           static_cast<unsigned long>(static_cast<unsigned>(code)));
  *text = head;
  for (const auto& e : kSystemTexts) {
    if (e.code == code) {
      *text += e.text;
      return true;
    }
  }
  std::string builtin;
  GetWinsockErrorText(&builtin, code);
  *text += builtin;
  return true;
}

// Takes the prefix and everything from the first slash or backslash off an address. A port stays
// part of the host. An address that is nothing but a prefix is not shortened, as something must
// follow the prefix for it to match.
bool GetUrlHost(std::string_view address, std::string* host) {
  if (!host) return false;
  static constexpr std::string_view kPrefixes[] = {"www.",       "ftp.",       "http://www.", "ftp://ftp.",
                                                   "ftp://www.", "http://ftp.", "http://",     "ftp://"};
  std::string_view rest = address;
  for (std::string_view prefix : kPrefixes) {
    if (address.size() > prefix.size()) {
      bool same = true;
      for (size_t i = 0; i < prefix.size() && same; ++i) {
        // The address alone is lowered for the comparison, so the table's entries must be in lower
        // case.
        same = tolower(static_cast<unsigned char>(address[i])) == prefix[i];
      }
      if (same) {
        rest = address.substr(prefix.size(), 1023);
        break;
      }
    }
  }
  // Without a slash find_first_of gives npos, and substr then takes the whole rest.
  const size_t cut = rest.find_first_of("/\\");
  host->assign(rest.substr(0, cut));
  return !host->empty();
}
