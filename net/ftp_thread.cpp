#include "net/ftp_thread.h"

#include <cstring>
#include <utility>

#include "foundation/event_log.h"
#include "platform/socket.h"

CFtpThread::CFtpThread() {
  // Requests are taken as they come; the wait below also wakes on stop.
  stepWaitMs_ = 0;
}

CFtpThread::~CFtpThread() {
  Reset();
  Stop();
}

void CFtpThread::Reset() {
  m_connecting = false;
  m_connected = false;
  // The thread first: it resets the client itself as it ends (EndThread), and two resets
  // of one client at once would race on its dialogue state.
  StopThread(true, kDefaultStopTimeoutMs);
  client_.Reset();
  transferEvent_.Reset();
  requestEvent_.Reset();
  doneEvent_.Reset();
  connectEvent_.Reset();
  requestType_ = 0;
}

bool CFtpThread::Connect(const char* host, int port) {
  StopThread(true, kDefaultStopTimeoutMs);
  if (!host) return false;
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    host_.assign(host);
    if (port != 0) port_ = port;
  }
  m_connecting = true;
  connectEvent_.Set();
  return StartThread(nullptr, true);
}

void CFtpThread::SetBeforeStore(std::function<void()> call) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  beforeStore_ = std::move(call);
}

// Names that would end a command line early are refused before they reach the client.
static bool RefuseName(const char* remotePath) {
  if (!CFtpClient::HasLineBreak(remotePath)) return false;
  LogMessage("FTP", "Refused a name or login value holding a line break", nullptr, kLogError);
  return true;
}

bool CFtpThread::UploadFile(const char* localPath, const char* remotePath) {
  if (!localPath || !remotePath || transferEvent_.IsSet() || RefuseName(remotePath)) return false;
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    uploadData_ = nullptr;
    uploadSize_ = 0;
    localPath_.assign(localPath);
    remotePath_.assign(remotePath);
  }
  Request();
  return true;
}

bool CFtpThread::UploadBuffer(const void* data, uint32_t size, const char* remotePath) {
  if (!data || !remotePath || transferEvent_.IsSet() || RefuseName(remotePath)) return false;
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    uploadData_ = data;
    uploadSize_ = size;
    localPath_.clear();
    remotePath_.assign(remotePath);
  }
  Request();
  return true;
}

void CFtpThread::Request() {
  lastSucceeded_ = false;
  requestType_ = 2;
  transferEvent_.Set();
  if (m_connected.load() && !m_connecting.load() && IsRunning()) {
    // Logged in and the worker idle: the upload starts here, without a hop to the worker
    // (it opens the file and sends one command, which does not block).
    HandleTransfer();
  } else {
    // Connecting: the worker starts it once the login has ended.
    requestEvent_.Set();
  }
}

bool CFtpThread::DoThread(void*) {
  const int which = platform::WaitAny({&StopEvent(), &connectEvent_, &requestEvent_}, platform::kInfinite);
  if (which == 0) return false;
  if (which == 1) {
    HandleConnect();
  } else if (which == 2) {
    requestEvent_.Reset();
    if (requestType_.load() == 2) {
      HandleTransfer();
    } else {
      transferEvent_.Reset();
    }
  }
  return true;
}

void CFtpThread::HandleConnect() {
  client_.Reset();
  client_.m_ftpCallback = &CFtpThread::FtpCallback;
  client_.m_ftpUser = reinterpret_cast<uintptr_t>(this);
  client_.m_callback = &CFtpThread::SocketCallback;
  client_.m_callbackUser = reinterpret_cast<uintptr_t>(this);
  doneEvent_.Reset();
  connectFailed_ = false;
  connectError_ = 0;
  std::string host;
  int port;
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    host = host_;
    port = port_;
  }
  if (!client_.FtpConnect(host.c_str(), port, nullptr, 0)) {
    client_.Reset();
    m_connected = false;
    connectError_ = kCannotConnect;
  } else {
    const int which = platform::WaitAny({&StopEvent(), &doneEvent_}, m_loginTimeoutMs);
    if (which == 1 && !connectFailed_.load() && client_.LoginState() == 3) {
      m_connected = true;
    } else {
      client_.Reset();
      m_connected = false;
      if (which < 0) {
        LogMessage("FTP", ("Timeout waiting for connection" + client_.m_logContext).c_str(), host.c_str(), kLogWarning);
        connectError_ = platform::kWsaEtimedout;
      } else if (connectError_.load() == 0) {
        connectError_ = which == 0 ? kCannotConnect : platform::kWsaEconnreset;
      }
    }
  }
  m_connecting = false;
  connectEvent_.Reset();
}

void CFtpThread::HandleTransfer() {
  std::string local, remote;
  const void* data;
  uint32_t size;
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    local = localPath_;
    remote = remotePath_;
    data = uploadData_;
    size = uploadSize_;
  }
  const bool started = data ? client_.UploadBuffer(data, size, remote.c_str())
                            : client_.UploadFile(local.c_str(), remote.c_str());
  if (!started) {
    // Refused (not logged in, local file missing): the request ends at once.
    requestType_ = 0;
    transferEvent_.Reset();
    if (client_.LoginState() != 3) m_connected = false;
  }
  // The client bounds every step of the upload with its reply time-out, so its end
  // always comes; nothing waits for it here.
}

bool CFtpThread::EndThread(void*) {
  m_connected = false;
  client_.Reset();
  return true;
}

void CFtpThread::FtpCallback(CFtpClient* client, uintptr_t user, int code, int value) {
  auto* self = reinterpret_cast<CFtpThread*>(user);
  if (code == 3) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(self->requestMutex_);
      call = self->beforeStore_;
    }
    if (call) call();
    return;
  }
  if (self->m_connecting.load()) {
    if (code == 1 && value == 3) self->doneEvent_.Set();
    return;
  }
  if (code == 2 && self->requestType_.load() == 2) {
    // A failure that ended the login as well means the next upload needs a new connection.
    if (client->LoginState() != 3) self->m_connected = false;
    self->lastSucceeded_ = client->LastUploadSucceeded();
    const bool close = self->m_closeAfterTransfer.load();
    // Before the request ends: an owner that sees it ended must not start the next
    // upload on this connection.
    if (close) self->m_connected = false;
    self->requestType_ = 0;
    self->transferEvent_.Reset();
    if (close) {
      self->m_connecting = false;
      client->CloseSocket();
      self->SignalStop();
    }
  }
}

int CFtpThread::SocketCallback(CEventSocket* socket, uintptr_t user, uint32_t events, const int* codes) {
  auto* self = reinterpret_cast<CFtpThread*>(user);
  int code = 0;
  if (!ConnectionEnded(events, codes, &code)) return 0;
  const bool connecting = self->m_connecting.load();
  const std::string& context = self->client_.m_logContext;
  const std::string where = context.empty() ? self->client_.RemoteHost() : std::string();
  if (code != 0) {
    std::string text;
    FormatSocketError(&text, code, false);
    LogMessage("FTP", ("Connection to the FTP server failed: " + text + context).c_str(), where.c_str(), kLogError);
  } else if (connecting) {
    LogMessage("FTP", ("The server closed the connection before the login finished" + context).c_str(), where.c_str(),
               kLogError);
  }
  socket->CloseSocket();
  self->m_connected = false;
  if (connecting) {
    // A refused connection or login: no reason to wait out the login time-out.
    self->connectError_ = code != 0 ? code : platform::kWsaEconnreset;
    self->connectFailed_ = true;
    self->doneEvent_.Set();
  }
  return 0;
}
