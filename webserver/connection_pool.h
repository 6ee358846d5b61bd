#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/worker_thread.h"
#include "platform/event.h"
#include "platform/poller.h"

// Where a request handler writes its reply. Bytes are queued and sent when the
// handler returns (or flushes), as far as the client takes them; the connection
// thread sends the rest while it serves the other clients.
class IReplyWriter {
 public:
  virtual ~IReplyWriter() = default;
  // False once the client is gone or the queue would grow past its limit.
  virtual bool Write(const void* data, size_t size) = 0;
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Queues `size` bytes of an open file from `offset`; takes the descriptor.
  virtual bool WriteFile(int fd, uint64_t offset, uint64_t size) = 0;
  // Sends what is queued as far as the client takes it now (a streamed reply calls
  // this after each piece; everything else goes out when the handler returns).
  virtual void Flush() = 0;
  // Bytes handed over so far.
  virtual uint64_t Written() const = 0;
  // In place of an answer now: the request is handed to the handler again after `ms`,
  // while the other clients are served. Only before anything is written; false when
  // the request cannot be held.
  virtual bool Defer(uint32_t ms) {
    (void)ms;
    return false;
  }
};

struct PEERADDRESS {
  uint32_t address = 0;  // IPv4, network byte order
  uint16_t port = 0;     // host byte order
};

// One accepted client as the connection thread sees it: it gets the request text
// once, on the connection thread, and answers it through the writer.
class IHttpConnection {
 public:
  virtual ~IHttpConnection() = default;
  // `stop` is the connection thread's stop event: every wait inside also wakes on it.
  virtual void HandleRequest(const char* text, size_t count, const PEERADDRESS& peer, IReplyWriter& out,
                             const platform::Event& stop) = 0;
};

// The connection thread: one worker serving every client, one request per
// connection. It watches every client socket (and its control events) in one poller, runs
// the handler on its own thread when a whole request has arrived, sends replies
// without blocking on any one client, and deletes connections that have finished.
// Connections are made by the installed factory and freed by the deleter, both on
// this thread. A request head that is not whole by its deadline (however its bytes
// trickle in) is answered from what came, a reply that the client does not read is
// dropped after its deadline, and when every slot is taken the unfinished request
// that has waited longest makes room for the new client, so slow clients cannot
// shut the others out. A handler may hold a request for a while (Defer) without
// holding up the thread; the request is handed to it again when its time comes.
//
// The thread accepts the clients of the listening socket it is given itself, so that
// no other thread has to wake it for each one; any thread may also hand over sockets
// it accepted. Install and the limits are set before Start by the owner.
class CConnectionPool : public CWorkerThread {
 public:
  // The most connections open at once; the thread also keeps within the descriptor
  // limit it finds at start (two descriptors a client: its socket and a file).
  static constexpr uint32_t kMaxConnections = 4096;
  // Descriptors left to the rest of the program.
  static constexpr uint32_t kReservedDescriptors = 128;

  using Factory = std::function<IHttpConnection*()>;
  using Deleter = std::function<void(IHttpConnection*)>;

  struct Limits {
    uint32_t readTimeoutMs = 10000;   // from accept to the whole request head
    uint32_t writeStallMs = 10000;    // a reply that makes no progress for this long is dropped
    uint32_t drainMs = 1000;          // reading what the client still sends after the reply
    size_t maxQueuedBytes = 64u << 20;  // reply bytes waiting for a slow client
    uint32_t maxConnections = kMaxConnections;
  };

  CConnectionPool();
  ~CConnectionPool() override;

  void Install(Factory factory, Deleter deleter);
  void SetLimits(const Limits& limits) { limits_ = limits; }
  const Limits& GetLimits() const { return limits_; }

  // Hands over an accepted socket (non-blocking, close-on-exec); the pool owns it
  // from now on, and closes it when no connection can be made or every slot holds a
  // reply in progress.
  void AddAccepted(int fd, const PEERADDRESS& peer);

  // Accepts the clients of a listening socket (non-blocking) from now on, in place of
  // any given before; the caller keeps it, and after ForgetListener returns the thread
  // no longer touches it. Any thread. False when it cannot be watched (errno set).
  bool WatchListener(int fd);
  void ForgetListener();

  // Connections open now (for tests and the status strip).
  uint32_t OpenConnections() const { return open_.load(); }
  // The connection cap in force: the limit, bounded by the descriptors there are.
  uint32_t Capacity() const { return capacity_.load(); }
  // Unfinished requests dropped so far to admit a new client.
  uint64_t Evicted() const { return evicted_.load(); }
  // Calls to accept a client so far (for tests).
  uint64_t AcceptCalls() const { return acceptCalls_.load(); }
  // Hands every held request (IReplyWriter::Defer) to its handler again at once, as
  // though its time had come; for handlers that go by a clock of their own (tests).
  void RetryHeld();

 protected:
  bool InitThread(void* user) override;
  bool DoThread(void* user) override;
  bool EndThread(void* user) override;

 private:
  struct Slot;
  class SlotWriter;

  // One wait for events and what they ask; false when the thread is to stop.
  bool Step();
  void TakeAccepted();
  // Accepts waiting clients of the listening socket and reads what they sent.
  void AcceptClients(uint64_t now);
  // Gives an accepted socket a slot (not yet watched), or closes it; null when closed.
  Slot* Admit(int fd, const PEERADDRESS& peer, uint64_t now);
  // Drops the oldest slot still reading its request or holding it; false when there is none.
  bool EvictOldestReader();
  void Handle(Slot& slot, uint32_t events, uint64_t& now);
  void ReadFrom(Slot& slot);
  void Serve(Slot& slot);
  void Flush(Slot& slot, uint64_t now);
  void BeginClose(Slot& slot, uint64_t now);
  void SetDeadline(Slot& slot, uint64_t when);
  void ExpireDeadlines(uint64_t now);
  // Watches the slot's socket for what its state waits for.
  void Watch(Slot& slot);
  void MarkDone(Slot& slot);
  void Purge();
  void DeleteSlot(Slot& slot);

  Limits limits_;
  Factory factory_;
  Deleter deleter_;
  platform::Event accepted_;
  std::mutex pendingMutex_;
  std::vector<std::pair<int, PEERADDRESS>> pending_;
  // In the order of arrival; a slot is freed only by Purge, at the end of a step, so
  // the events of one wait never name a freed slot.
  std::list<std::unique_ptr<Slot>> slots_;
  std::vector<Slot*> done_;  // finished since the last purge
  std::unique_ptr<platform::Poller> poller_;
  uint64_t nextDeadline_ = UINT64_MAX;  // no slot's deadline is earlier
  std::atomic<uint32_t> open_{0};
  std::atomic<uint32_t> capacity_{kMaxConnections};
  std::atomic<uint64_t> evicted_{0};
  std::atomic<bool> retryHeld_{false};
  uint64_t lastFullLog_ = 0;
  uint64_t lastFdLog_ = 0;
  std::atomic<uint64_t> acceptCalls_{0};
  static constexpr int kAcceptsPerStep = 1;
  // Out of descriptors, the listening socket stays readable while its clients wait: it
  // rests out of the poller this long, instead of waking every wait.
  static constexpr uint64_t kListenRestMs = 50;
  uint64_t listenRestEnd_ = 0;  // 0: not resting
  void RestListener(uint64_t now);
  void WakeListener();
  // The listening socket; guards it, whether it is in the poller and the poller's life
  // against the thread that gives or takes the socket.
  std::mutex listenMutex_;
  int listenFd_ = -1;
  bool listenWatched_ = false;
};

// The listening socket of the web server, whose clients the connection thread
// accepts. Listen and Disconnect are called by the owner's thread.
class CHttpListener {
 public:
  explicit CHttpListener(CConnectionPool* pool);
  ~CHttpListener();
  CHttpListener(const CHttpListener&) = delete;
  CHttpListener& operator=(const CHttpListener&) = delete;

  // Listens on every IPv4 address at `port` (0 picks a free one); false after
  // logging why (and which setting to change) when the port cannot be had.
  bool Listen(int port, int backlog);
  void Disconnect();
  bool IsListening() const { return fd_ >= 0; }
  // The port actually bound, or 0.
  int Port() const { return port_; }

 private:
  CConnectionPool* pool_;
  int fd_ = -1;
  int port_ = 0;
};
