#include "webserver/connection_pool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <iterator>

#include "foundation/event_log.h"
#include "platform/files.h"
#include "platform/port_probe.h"
#include "platform/process_setup.h"
#include "platform/ticks.h"
#include "webserver/http_request.h"

namespace {

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// One queued piece of a reply: bytes, or a range of an open file.
struct ReplyChunk {
  std::string bytes;
  size_t sent = 0;
  int fd = -1;
  off_t offset = 0;
  uint64_t left = 0;
};

class CConnectionPool::SlotWriter : public IReplyWriter {
 public:
  static constexpr size_t kChunkBytes = 65536;

  SlotWriter(int fd, size_t maxQueued) : fd_(fd), maxQueued_(maxQueued) {}
  ~SlotWriter() override {
    for (auto& c : queue_) CloseFd(c.fd);
  }

  bool Write(const void* data, size_t size) override {
    if (failed_) return false;
    if (queued_ + size > maxQueued_) {
      failed_ = true;
      return false;
    }
    written_ += size;
    const char* p = static_cast<const char*>(data);
    // The status line, the headers and a small body leave in one segment.
    if (!queue_.empty() && queue_.back().fd < 0 && queue_.back().bytes.size() < kChunkBytes) {
      queue_.back().bytes.append(p, size);
    } else {
      ReplyChunk c;
      c.bytes.assign(p, size);
      queue_.push_back(std::move(c));
    }
    queued_ += size;
    if (queued_ >= kChunkBytes) Flush();
    return !failed_;
  }

  bool WriteFile(int fd, uint64_t offset, uint64_t size) override {
    if (failed_) {
      close(fd);
      return false;
    }
    written_ += size;
    ReplyChunk c;
    c.fd = fd;
    c.offset = static_cast<off_t>(offset);
    c.left = size;
    queue_.push_back(std::move(c));
    return !failed_;
  }

  uint64_t Written() const override { return written_; }

  bool Defer(uint32_t ms) override {
    if (written_ > 0 || failed_) return false;
    deferMs_ = ms;
    deferred_ = true;
    return true;
  }
  // Whether the handler held its request, and for how long.
  bool Deferred(uint32_t& ms) const {
    ms = deferMs_;
    return deferred_;
  }

  void Flush() override { Send(); }

  // Sends what the socket takes now. True when the queue is empty.
  bool Send() {
    while (!queue_.empty() && !failed_) {
      ReplyChunk& c = queue_.front();
      if (c.fd < 0) {
        // Headers followed by a file go out with the file's first bytes.
        const int more = queue_.size() > 1 && queue_[1].fd >= 0 ? MSG_MORE : 0;
        const ssize_t n =
            send(fd_, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT | more);
        if (n > 0) {
          c.sent += static_cast<size_t>(n);
          queued_ -= static_cast<size_t>(n);
          progressed_ = true;
          if (c.sent == c.bytes.size()) queue_.pop_front();
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        failed_ = true;
        break;
      }
      if (c.left == 0) {
        CloseFd(c.fd);
        queue_.pop_front();
        continue;
      }
      const size_t want = c.left > (1u << 20) ? (1u << 20) : static_cast<size_t>(c.left);
      const ssize_t n = sendfile(fd_, c.fd, &c.offset, want);
      if (n > 0) {
        c.left -= static_cast<uint64_t>(n);
        progressed_ = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      // The file shrank under us (n == 0) or the socket failed: the reply cannot be completed.
      failed_ = true;
    }
    if (failed_) {
      for (auto& c : queue_) CloseFd(c.fd);
      queue_.clear();
      queued_ = 0;
    }
    return queue_.empty();
  }

  bool Failed() const { return failed_; }
  bool Pending() const { return !queue_.empty(); }
  // Whether any byte went out since the last call.
  bool TakeProgress() {
    const bool p = progressed_;
    progressed_ = false;
    return p;
  }

 private:
  int fd_;
  size_t maxQueued_;
  std::deque<ReplyChunk> queue_;
  size_t queued_ = 0;
  uint64_t written_ = 0;
  bool failed_ = false;
  bool progressed_ = false;
  bool deferred_ = false;
  uint32_t deferMs_ = 0;
};

struct CConnectionPool::Slot {
  // kHeld: the handler holds the request (Defer) until the deadline.
  enum class State { kReading, kHeld, kWriting, kDraining, kDone };

  int fd = -1;
  PEERADDRESS peer;
  IHttpConnection* connection = nullptr;
  State state = State::kReading;
  uint32_t watched = 0;  // the poll events the socket is watched for; 0: not in the poller
  uint64_t deadline = 0;
  std::list<std::unique_ptr<Slot>>::iterator self;
  std::unique_ptr<SlotWriter> writer;
  size_t count = 0;
  char buffer[kRequestBufferSize];
};

namespace {

// Tags of the control events and the listening socket in the poller; slots are tagged
// with their address.
char g_stopTag, g_acceptedTag, g_listenTag;

// Whether nothing more is to come from the client after the request read so far: a
// GET or HEAD whose head ends the bytes received. Its connection can be closed as soon
// as the reply is handed to the kernel, with no unread byte that would reset it.
bool NothingMoreToRead(const char* buffer, size_t count) {
  const std::string_view text(buffer, count);
  if (text.substr(0, 4) != "GET " && text.substr(0, 5) != "HEAD ") return false;
  if (text.size() >= 4 && text.substr(text.size() - 4) == "\r\n\r\n") return text.find("\r\n\r\n") == text.size() - 4;
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\n\n") return text.find("\n\n") == text.size() - 2;
  return false;
}

}  // namespace

CConnectionPool::CConnectionPool() { stepWaitMs_ = 0; }

CConnectionPool::~CConnectionPool() {
  Stop();
  for (auto& slot : slots_) DeleteSlot(*slot);
  slots_.clear();
  done_.clear();
  std::lock_guard<std::mutex> lock(pendingMutex_);
  for (auto& p : pending_) close(p.first);
  pending_.clear();
}

void CConnectionPool::Install(Factory factory, Deleter deleter) {
  factory_ = std::move(factory);
  deleter_ = std::move(deleter);
}

void CConnectionPool::RetryHeld() {
  retryHeld_ = true;
  accepted_.Set();
}

void CConnectionPool::AddAccepted(int fd, const PEERADDRESS& peer) {
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    // While the thread is busy with one long request, clients wait here, as many as
    // there are slots; the thread decides who is admitted when it takes them.
    if (pending_.size() >= capacity_.load()) {
      close(fd);
      return;
    }
    pending_.emplace_back(fd, peer);
  }
  accepted_.Set();
}

bool CConnectionPool::InitThread(void*) {
  const uint64_t files = platform::OpenFileLimit();
  const uint64_t budget = files > 2ull * kReservedDescriptors ? (files - kReservedDescriptors) / 2 : 1;
  capacity_ = static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(limits_.maxConnections, budget)));
  nextDeadline_ = UINT64_MAX;
  std::lock_guard<std::mutex> lock(listenMutex_);
  poller_ = std::make_unique<platform::Poller>();
  listenWatched_ = false;
  if (!accepted_.Valid() || !poller_->Valid() || !poller_->Add(StopEvent().Fd(), platform::kPollRead, &g_stopTag) ||
      !poller_->Add(accepted_.Fd(), platform::kPollRead, &g_acceptedTag) ||
      (listenFd_ >= 0 && !poller_->Add(listenFd_, platform::kPollRead, &g_listenTag))) {
    LogMessage("Web Server", ("The connection thread cannot watch its clients: " + platform::ErrnoText(errno)).c_str(),
               nullptr, kLogError);
    poller_.reset();
    return false;
  }
  listenWatched_ = listenFd_ >= 0;
  return true;
}

bool CConnectionPool::WatchListener(int fd) {
  std::lock_guard<std::mutex> lock(listenMutex_);
  if (listenWatched_) poller_->Remove(listenFd_);
  listenFd_ = fd;
  // The kernel's set may be changed from any thread; the thread's next wait sees it.
  listenWatched_ = poller_ && poller_->Add(fd, platform::kPollRead, &g_listenTag);
  return !poller_ || listenWatched_;
}

void CConnectionPool::ForgetListener() {
  std::lock_guard<std::mutex> lock(listenMutex_);
  if (listenWatched_) poller_->Remove(listenFd_);
  listenWatched_ = false;
  listenFd_ = -1;
}

void CConnectionPool::RestListener(uint64_t now) {
  std::lock_guard<std::mutex> lock(listenMutex_);
  if (listenWatched_) poller_->Remove(listenFd_);
  listenWatched_ = false;
  listenRestEnd_ = now + kListenRestMs;
}

void CConnectionPool::WakeListener() {
  listenRestEnd_ = 0;
  std::lock_guard<std::mutex> lock(listenMutex_);
  // A socket given or taken meanwhile was watched or forgotten as it came.
  if (listenFd_ >= 0 && !listenWatched_) listenWatched_ = poller_->Add(listenFd_, platform::kPollRead, &g_listenTag);
}

void CConnectionPool::MarkDone(Slot& slot) {
  if (slot.state == Slot::State::kDone) return;
  slot.state = Slot::State::kDone;
  done_.push_back(&slot);
}

void CConnectionPool::SetDeadline(Slot& slot, uint64_t when) {
  slot.deadline = when;
  if (when < nextDeadline_) nextDeadline_ = when;
}

void CConnectionPool::Watch(Slot& slot) {
  if (slot.state == Slot::State::kDone) return;
  const uint32_t events = slot.state == Slot::State::kWriting ? platform::kPollWrite : platform::kPollRead;
  if (events == slot.watched) return;
  const bool ok = slot.watched == 0 ? poller_->Add(slot.fd, events, &slot) : poller_->Modify(slot.fd, events, &slot);
  if (!ok) {
    MarkDone(slot);
    return;
  }
  slot.watched = events;
}

bool CConnectionPool::EvictOldestReader() {
  // slots_ is in the order of arrival, so the first reader found has waited longest.
  for (auto& slot : slots_) {
    if (slot->state != Slot::State::kReading && slot->state != Slot::State::kHeld) continue;
    MarkDone(*slot);
    DeleteSlot(*slot);  // its descriptor is free at once
    ++evicted_;
    return true;
  }
  return false;
}

void CConnectionPool::TakeAccepted() {
  std::vector<std::pair<int, PEERADDRESS>> taken;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    accepted_.Reset();
    taken.swap(pending_);
  }
  const uint64_t now = platform::TickCount();
  for (auto& [fd, peer] : taken) {
    if (Slot* slot = Admit(fd, peer, now)) Watch(*slot);
  }
  open_ = static_cast<uint32_t>(slots_.size() - done_.size());
}

void CConnectionPool::AcceptClients(uint64_t now) {
  // A few at a time: each costs one call, and more are told by the next wait.
  for (int i = 0; i < kAcceptsPerStep; ++i) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd;
    {
      std::lock_guard<std::mutex> lock(listenMutex_);
      if (listenFd_ < 0) return;
      fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
      ++acceptCalls_;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        if (now - lastFdLog_ >= 60000 || lastFdLog_ == 0) {
          lastFdLog_ = now;
          LogMessage("Web Server", "The web server has no descriptors left for new clients", nullptr, kLogWarning);
        }
        RestListener(now);
      }
      return;
    }
    PEERADDRESS p;
    p.address = peer.sin_addr.s_addr;
    p.port = ntohs(peer.sin_port);
    // A client usually sends its request with its connection: it is read at once, not
    // after another wait.
    if (Slot* slot = Admit(fd, p, now)) {
      ReadFrom(*slot);
      Watch(*slot);
      now = platform::TickCount();
    }
  }
}

CConnectionPool::Slot* CConnectionPool::Admit(int fd, const PEERADDRESS& peer, uint64_t now) {
  const uint32_t capacity = capacity_.load();
  if (slots_.size() - done_.size() >= capacity) {
    if (!EvictOldestReader()) {
      close(fd);  // every slot is busy with a reply
      return nullptr;
    }
    if (now - lastFullLog_ >= 60000 || lastFullLog_ == 0) {
      lastFullLog_ = now;
      LogMessage("Web Server",
                 ("The web server holds " + std::to_string(capacity) +
                  " clients at once; the unfinished requests that waited longest are dropped for new clients")
                     .c_str(),
                 nullptr, kLogWarning);
    }
  }
  IHttpConnection* connection = factory_ ? factory_() : nullptr;
  if (!connection) {
    close(fd);
    return nullptr;
  }
  auto slot = std::make_unique<Slot>();
  slot->fd = fd;
  slot->peer = peer;
  slot->connection = connection;
  Slot& added = *slot;
  SetDeadline(added, now + limits_.readTimeoutMs);
  slots_.push_back(std::move(slot));
  added.self = std::prev(slots_.end());
  open_ = static_cast<uint32_t>(slots_.size() - done_.size());
  return &added;
}

void CConnectionPool::ReadFrom(Slot& slot) {
  for (;;) {
    const size_t room = kMaxRequestBytes - slot.count;
    if (room == 0) break;
    const ssize_t n = recv(slot.fd, slot.buffer + slot.count, room, MSG_DONTWAIT);
    if (n > 0) {
      slot.count += static_cast<size_t>(n);
      if (RequestComplete(slot.buffer, slot.count)) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The client closed (or failed) before the request was whole: answer what came,
    // or nothing when nothing came.
    if (n == 0 && slot.count > 0) break;
    MarkDone(slot);
    return;
  }
  Serve(slot);
}

void CConnectionPool::Serve(Slot& slot) {
  slot.buffer[slot.count] = '\0';
  slot.writer = std::make_unique<SlotWriter>(slot.fd, limits_.maxQueuedBytes);
  slot.connection->HandleRequest(slot.buffer, slot.count, slot.peer, *slot.writer, StopEvent());
  const uint64_t now = platform::TickCount();
  uint32_t holdMs = 0;
  if (slot.writer->Deferred(holdMs)) {
    // Watched for reading meanwhile, so a client that goes away frees its slot.
    slot.writer.reset();
    slot.state = Slot::State::kHeld;
    SetDeadline(slot, now + holdMs);
    Watch(slot);
    return;
  }
  slot.writer->TakeProgress();
  slot.state = Slot::State::kWriting;
  SetDeadline(slot, now + limits_.writeStallMs);
  Flush(slot, now);
  Watch(slot);
}

void CConnectionPool::Flush(Slot& slot, uint64_t now) {
  const bool empty = slot.writer->Send();
  if (slot.writer->Failed()) {
    MarkDone(slot);
    return;
  }
  if (slot.writer->TakeProgress()) SetDeadline(slot, now + limits_.writeStallMs);
  if (empty) BeginClose(slot, now);
}

void CConnectionPool::BeginClose(Slot& slot, uint64_t now) {
  if (NothingMoreToRead(slot.buffer, slot.count)) {
    MarkDone(slot);  // closed at the end of the step: the reply leaves, then the end of it
    return;
  }
  // Closing with unread bytes would reset the connection and could destroy the reply
  // in flight, so the write side is shut and the rest read until the client closes.
  shutdown(slot.fd, SHUT_WR);
  slot.state = Slot::State::kDraining;
  SetDeadline(slot, now + limits_.drainMs);
}

void CConnectionPool::DeleteSlot(Slot& slot) {
  slot.writer.reset();
  // Taken out of the poller before the close: a child being started elsewhere may still
  // hold a copy of the descriptor, which would keep it watched after this slot is freed.
  if (slot.fd >= 0 && poller_ && slot.watched != 0) poller_->Remove(slot.fd);
  CloseFd(slot.fd);
  if (slot.connection) {
    if (deleter_) deleter_(slot.connection);
    else delete slot.connection;
    slot.connection = nullptr;
  }
}

void CConnectionPool::Purge() {
  for (Slot* slot : done_) {
    DeleteSlot(*slot);
    slots_.erase(slot->self);
  }
  done_.clear();
  open_ = static_cast<uint32_t>(slots_.size());
}

void CConnectionPool::Handle(Slot& slot, uint32_t events, uint64_t& now) {
  switch (slot.state) {
    case Slot::State::kReading:
      ReadFrom(slot);
      now = platform::TickCount();
      break;
    case Slot::State::kWriting:
      if (events & (platform::kPollError | platform::kPollHangup)) {
        MarkDone(slot);
      } else {
        Flush(slot, now);
        Watch(slot);
      }
      break;
    case Slot::State::kHeld:
    case Slot::State::kDraining: {
      char sink[4096];
      ssize_t n;
      do {
        n = recv(slot.fd, sink, sizeof sink, MSG_DONTWAIT);
      } while (n > 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) MarkDone(slot);
      break;
    }
    case Slot::State::kDone:
      break;
  }
}

void CConnectionPool::ExpireDeadlines(uint64_t now) {
  // Deadlines only move later once set, so the earliest one kept is a safe time for the
  // next look; between looks no slot has to be visited.
  uint64_t next = UINT64_MAX;
  nextDeadline_ = UINT64_MAX;
  for (auto& entry : slots_) {
    Slot& slot = *entry;
    if (slot.state == Slot::State::kDone) continue;
    if (now >= slot.deadline) {
      if ((slot.state == Slot::State::kReading && slot.count > 0) || slot.state == Slot::State::kHeld) {
        // The deadline passed inside the request: it is answered from what was read. A
        // held request's time has come.
        Serve(slot);
        now = platform::TickCount();
      } else {
        MarkDone(slot);
      }
    }
    if (slot.state != Slot::State::kDone && slot.deadline < next) next = slot.deadline;
  }
  nextDeadline_ = std::min(next, nextDeadline_);
}

bool CConnectionPool::DoThread(void*) {
  // The stop event is one of the events waited for, so the thread steps here until it
  // is set, without a look at it of its own between steps.
  while (Step()) {
  }
  return false;
}

bool CConnectionPool::Step() {
  uint64_t now = platform::TickCount();
  uint32_t timeout = platform::kInfinite;
  const uint64_t wake = listenRestEnd_ ? std::min(nextDeadline_, listenRestEnd_) : nextDeadline_;
  if (wake != UINT64_MAX) timeout = wake <= now ? 0 : static_cast<uint32_t>(std::min<uint64_t>(wake - now, 60000));
  platform::Poller::Ready ready[256];
  const int count = poller_->Wait(ready, std::size(ready), timeout);
  if (count < 0) {
    LogMessage("Web Server", ("The connection thread cannot wait for its clients: " + platform::ErrnoText(errno)).c_str(),
               nullptr, kLogError);
    platform::SleepMs(15);
    return !StopEvent().IsSet();
  }
  now = platform::TickCount();
  bool accepted = false, listening = false;
  for (int i = 0; i < count; ++i) {
    if (ready[i].tag == &g_stopTag) return false;
    if (ready[i].tag == &g_acceptedTag) {
      accepted = true;
      continue;
    }
    if (ready[i].tag == &g_listenTag) {
      listening = true;
      continue;
    }
    Handle(*static_cast<Slot*>(ready[i].tag), ready[i].events, now);
  }
  if (now >= nextDeadline_) ExpireDeadlines(now);
  if (listenRestEnd_ && now >= listenRestEnd_) WakeListener();
  // New clients last, so that a full server drops an old reader only after its events
  // of this step have been read.
  if (accepted) TakeAccepted();
  if (listening) AcceptClients(now);
  // Looked at after the wake-up event was reset, so a request for it is never lost.
  if (retryHeld_.exchange(false)) {
    for (auto& slot : slots_) {
      if (slot->state == Slot::State::kHeld) Serve(*slot);
    }
  }
  Purge();
  return true;
}

bool CConnectionPool::EndThread(void*) {
  for (auto& slot : slots_) DeleteSlot(*slot);
  slots_.clear();
  done_.clear();
  {
    std::lock_guard<std::mutex> lock(listenMutex_);
    poller_.reset();
    listenWatched_ = false;
  }
  listenRestEnd_ = 0;
  open_ = 0;
  return true;
}

// ---------------------------------------------------------------------------

CHttpListener::CHttpListener(CConnectionPool* pool) : pool_(pool) {}

CHttpListener::~CHttpListener() { Disconnect(); }

bool CHttpListener::Listen(int port, int backlog) {
  Disconnect();
  int err = 0;
  bool atSocket = false;
  const int fd = platform::BindAnyAddress(port, true, &err, &atSocket);
  if (fd < 0 && atSocket) {
    LogMessage("Web Server", ("The web server cannot create its socket: " + platform::ErrnoText(err)).c_str(),
               nullptr, kLogError);
    return false;
  }
  if (fd < 0) {
    const std::string text = "The web server cannot listen on port " + std::to_string(port) + ": " +
                             platform::ErrnoText(err) +
                             ". Change the \"TCP Port\" in the web server settings" +
                             platform::PrivilegedPortHint(err, port) + ".";
    LogMessage("Web Server", text.c_str(), nullptr, kLogError);
    return false;
  }
  if (listen(fd, backlog > 0 ? backlog : SOMAXCONN) != 0) {
    LogMessage("Web Server", ("The web server cannot listen: " + platform::ErrnoText(errno)).c_str(), nullptr,
               kLogError);
    close(fd);
    return false;
  }
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  fd_ = fd;
  port_ = ntohs(addr.sin_port);
  if (pool_ && !pool_->WatchListener(fd_)) {
    LogMessage("Web Server", ("The web server cannot watch its socket: " + platform::ErrnoText(errno)).c_str(),
               nullptr, kLogError);
    Disconnect();
    return false;
  }
  return true;
}

void CHttpListener::Disconnect() {
  if (fd_ >= 0 && pool_) pool_->ForgetListener();
  CloseFd(fd_);
  port_ = 0;
}
