#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/worker_thread.h"
#include "net/ftp_client.h"
#include "platform/event.h"

// An FTP client on a worker thread of its own: owners ask for a connection and then
// for uploads without blocking, and poll the connecting and connected flags.
//
// The login is bounded by the login time-out (30000 ms); a refused connection or
// login ends the wait at once. One upload at a time: an upload request is pending
// while TransferPending() holds; LastUploadSucceeded() then tells how it ended. An
// upload asked for while logged in starts on the owner's thread (it opens the file and
// sends one command); one asked for while connecting starts on the worker after the login.
//
// Threads: Connect, UploadFile, UploadBuffer and Reset from one owner thread; the
// client's notices arrive on its control socket's thread and only touch flags and events.
class CFtpThread : public CWorkerThread {
 public:
  static constexpr uint32_t kLoginTimeoutMs = 30000;

  CFtpThread();
  ~CFtpThread() override;

  void Reset();
  bool Connect(const char* host, int port);
  bool UploadFile(const char* localPath, const char* remotePath);
  // The block is not copied; it must stay until the upload has ended.
  bool UploadBuffer(const void* data, uint32_t size, const char* remotePath);

  // Why the last connection did not log in: the socket error code (10061 refused, 86 a
  // wrong password, 87 a refused user, 10060 no reply in time, 10054 closed by the
  // server) or kCannotConnect; 0 while none failed.
  static constexpr int kCannotConnect = -1;
  int LastConnectError() const { return connectError_.load(); }

  bool TransferPending() const { return transferEvent_.IsSet(); }
  bool LastUploadSucceeded() const { return lastSucceeded_.load(); }
  int Port() const { return port_; }

  // Owners set the user name, password and passive flag here before they connect.
  CFtpClient& Client() { return client_; }
  // Called on the client's thread just before an upload's STOR goes (from then on the
  // server may hold part of the file); set before the upload is asked for.
  void SetBeforeStore(std::function<void()> call);

  std::atomic<bool> m_connecting{false};
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_closeAfterTransfer{false};
  uint32_t m_loginTimeoutMs = kLoginTimeoutMs;

 protected:
  bool DoThread(void* user) override;
  bool EndThread(void* user) override;

 private:
  static void FtpCallback(CFtpClient* client, uintptr_t user, int code, int value);
  static int SocketCallback(CEventSocket* socket, uintptr_t user, uint32_t events, const int* codes);
  void HandleConnect();
  void HandleTransfer();
  // Marks the request pending and starts it, here or on the worker.
  void Request();

  CFtpClient client_;
  platform::Event doneEvent_;
  platform::Event transferEvent_;  // set while a request is pending
  platform::Event requestEvent_;   // a request waits for the worker to start it
  platform::Event connectEvent_;
  std::atomic<int> requestType_{0};
  std::atomic<bool> connectFailed_{false};
  std::atomic<int> connectError_{0};
  std::atomic<bool> lastSucceeded_{false};
  int port_ = 21;
  std::mutex requestMutex_;
  std::string host_, localPath_, remotePath_;
  const void* uploadData_ = nullptr;
  uint32_t uploadSize_ = 0;
  std::function<void()> beforeStore_;  // guarded by requestMutex_
};
