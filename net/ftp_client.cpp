#include "net/ftp_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "foundation/event_log.h"
#include "net/ftp_log.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/ticks.h"

namespace {

// The piece of the data handed to the socket at a time: large, so that a picture goes in
// a few system calls and the kernel's send buffer stays full.
constexpr size_t kChunk = 64 * 1024;
constexpr const char* kTitle = "FTP";

}  // namespace

CFtpClient::CFtpClient() {
  // The data connections are served by the control connection's event thread: no
  // thread is started per file, and the data goes from the thread that reads the replies.
  ServeAlso(&dataListen_);
  ServeAlso(&dataSocket_);
}

CFtpClient::~CFtpClient() {
  Reset();
  dataSocket_.Close(true, 0);
  dataListen_.Close(true, 0);
  Stop();
}

bool CFtpClient::HasLineBreak(const char* text) {
  return text && strpbrk(text, "\r\n") != nullptr;
}

bool CFtpClient::HasLineBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string CFtpClient::LastFailure() const {
  std::lock_guard<std::mutex> lock(failureMutex_);
  return lastFailure_;
}

void CFtpClient::LogFailure(std::string text, uint32_t kind) const {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (kind == kLogError) {
    std::lock_guard<std::mutex> lock(failureMutex_);
    lastFailure_ = text;
  }
  // The owner's context names the task and the server; without one, the server's address.
  if (!m_logContext.empty()) {
    LogMessage(kTitle, (text + m_logContext).c_str(), nullptr, kind);
  } else {
    LogMessage(kTitle, text.c_str(), RemoteHost().c_str(), kind);
  }
}

static void LogLineBreak() {
  LogMessage(kTitle, "Refused a name or login value holding a line break", nullptr, kLogError);
}

// A refused value is dropped, not kept from before: the flag stops the next connection.
static bool SetLoginValue(std::string_view value, std::string& into, std::atomic<bool>& refused) {
  if (CFtpClient::HasLineBreak(value)) {
    LogLineBreak();
    into.clear();
    refused = true;
    return false;
  }
  into.assign(value);
  refused = false;
  return true;
}

bool CFtpClient::SetUser(const char* user) {
  return SetLoginValue(user ? std::string_view(user) : std::string_view(), user_,
                       userRefused_);
}

bool CFtpClient::SetPassword(const char* password) {
  return SetLoginValue(password ? std::string_view(password) : std::string_view(),
                       password_, passwordRefused_);
}

bool CFtpClient::SetUser(const std::string& user) { return SetLoginValue(user, user_, userRefused_); }

bool CFtpClient::SetPassword(const std::string& password) {
  return SetLoginValue(password, password_, passwordRefused_);
}

void CFtpClient::Reset() {
  resetting_ = true;
  // The control connection first: its event thread serves the data sockets too, so once
  // it has ended no other thread touches them.
  Close(false, 3000);
  CloseData(true);
  DisarmTimeout();
  uploadState_ = kIdle;
  loginState_ = 0;
  createFolder_ = true;
  folderEntered_ = false;
  enteredFolder_.clear();
  binarySet_ = false;
  reader_.Clear();
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (fileFd_ >= 0) close(fileFd_);
    fileFd_ = -1;
  }
  resetting_ = false;
}

bool CFtpClient::FtpConnect(const char* host, int port, ISocketNotifyWindow* window, uint32_t message) {
  Reset();
  if (userRefused_.load() || passwordRefused_.load()) {
    LogMessage(kTitle, "Not connecting: the user name or password was refused", host, kLogError);
    return false;
  }
  m_notifyWindow = window;
  m_notifyMessage = message;
  loginState_ = 0;
  m_eventMask = kClientEventMask;
  if (!host || !ConnectTo(host, port)) {
    LogFailure(std::string("Cannot connect to FTP server ") + (host ? host : ""), kLogError);
    return false;
  }
  ArmTimeout(m_replyTimeoutMs);
  return true;
}

bool CFtpClient::UploadFile(const char* localPath, const char* remotePath) {
  if (loginState_.load() != 3 || uploadState_.load() != kIdle || !localPath || !remotePath) return false;
  if (HasLineBreak(remotePath)) {
    LogLineBreak();
    return false;
  }
  const int fd = platform::OpenCloexec(localPath, O_RDONLY);
  if (fd < 0) return false;
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (fileFd_ >= 0) close(fileFd_);
    fileFd_ = fd;
    uploadData_ = nullptr;
    uploadSize_ = 0;
  }
  localPath_.assign(localPath);
  return StartUpload(remotePath);
}

bool CFtpClient::UploadBuffer(const void* data, uint32_t size, const char* remotePath) {
  if (loginState_.load() != 3 || uploadState_.load() != kIdle || !remotePath || (!data && size)) return false;
  if (HasLineBreak(remotePath)) {
    LogLineBreak();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (fileFd_ >= 0) close(fileFd_);
    fileFd_ = -1;
    uploadData_ = static_cast<const uint8_t*>(data);
    uploadSize_ = size;
  }
  localPath_.clear();
  return StartUpload(remotePath);
}

namespace {

std::vector<std::string> FolderParts(const std::string& folder) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= folder.size()) {
    size_t end = folder.find_first_of("/\\", start);
    if (end == std::string::npos) end = folder.size();
    if (end > start && folder.compare(start, end - start, ".") != 0) parts.push_back(folder.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string CFtpClient::FolderChange(const std::string& from, const std::string& to, std::vector<std::string>* make) {
  make->clear();
  const bool fromAbsolute = !from.empty() && from[0] == '/', toAbsolute = !to.empty() && to[0] == '/';
  if (fromAbsolute != toAbsolute) {
    make->push_back(to);
    return to;
  }
  const std::vector<std::string> a = FolderParts(from), b = FolderParts(to);
  size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  std::string path;
  for (size_t i = common; i < a.size(); ++i) path += path.empty() ? ".." : "/..";
  for (size_t i = common; i < b.size(); ++i) {
    path += (path.empty() ? "" : "/") + b[i];
    make->push_back(path);  // each new level, so a folder without files of its own is made too
  }
  return path.empty() ? std::string(".") : path;
}

bool CFtpClient::StartUpload(const char* remotePath) {
  remotePath_.assign(remotePath);
  const size_t slash = remotePath_.find_last_of("/\\");
  remoteName_ = slash == std::string::npos ? remotePath_ : remotePath_.substr(slash + 1);
  folder_ = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : remotePath_.substr(0, slash);
  if (remoteName_.empty()) return false;
  tempName_ = "tmp_" + remoteName_;
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    position_ = 0;
    stashFill_ = stashSent_ = 0;
    dataFinished_ = false;
  }
  dataFailed_ = false;
  lastSucceeded_ = false;
  if (folder_.empty()) createFolder_ = false;
  makeFolders_.clear();
  changeTo_.clear();
  if (createFolder_) {
    changeTo_ = folder_;
    // Each level in turn: "MKD cam/live" fails while "cam" does not exist.
    if (folder_.size() >= 2) {
      std::string path = folder_[0] == '/' ? "/" : "";
      for (const std::string& part : FolderParts(folder_)) {
        path += (path.empty() || path == "/" ? "" : "/") + part;
        makeFolders_.push_back(path);
      }
    }
  } else if (!folder_.empty() && folderEntered_ && folder_ != enteredFolder_) {
    // Another folder on the same connection: reached from the one entered.
    changeTo_ = FolderChange(enteredFolder_, folder_, &makeFolders_);
  }
  createFolder_ = false;
  std::string command;
  if (!makeFolders_.empty()) {
    uploadState_ = kMakeFolder;
    command = "MKD " + makeFolders_.front() + "\r\n";
    makeFolders_.erase(makeFolders_.begin());
  } else if (!changeTo_.empty()) {
    uploadState_ = kChangeFolder;
    command = "CWD " + changeTo_ + "\r\n";
  } else {
    uploadState_ = kRemoveTemporary;
    command = "DELE " + tempName_ + "\r\n";
  }
  if (!SendCommand(command)) {
    uploadState_ = kIdle;
    return false;
  }
  return true;
}

bool CFtpClient::Send(const char* data, int length, int* sent, int flags) {
  if (IFtpLog* log = GetFtpLog()) {
    const size_t n = length == 0 ? strlen(data) : static_cast<size_t>(length);
    if (n >= 5 && strncasecmp(data, "PASS ", 5) == 0) {
      log->WriteFtpLog(false, RemoteHost().c_str(), "PASS ********\r\n", 0);
    } else {
      log->WriteFtpLog(false, RemoteHost().c_str(), data, n);
    }
  }
  return CEventSocket::Send(data, length, sent, flags);
}

bool CFtpClient::Recv(char* buffer, int size, int* received, int flags) {
  const bool ok = CEventSocket::Recv(buffer, size, received, flags);
  if (ok && received && *received > 0) {
    if (IFtpLog* log = GetFtpLog()) log->WriteFtpLog(true, RemoteHost().c_str(), buffer, static_cast<size_t>(*received));
  }
  return ok;
}

bool CFtpClient::SendCommand(const std::string& line) {
  if (State() != kSocketConnected) return false;
  ArmTimeout(m_replyTimeoutMs);
  int sent = 0;
  if (Send(line.data(), static_cast<int>(line.size()), &sent) && sent == static_cast<int>(line.size())) return true;
  // A command line that did not go at once: finish it within a short bound.
  size_t done = sent > 0 ? static_cast<size_t>(sent) : 0;
  const uint64_t deadline = platform::TickCount() + 2000;
  while (done < line.size() && Handle() >= 0 && platform::TickCount() < deadline) {
    int n = 0;
    if (CEventSocket::Send(line.data() + done, static_cast<int>(line.size() - done), &n) && n > 0) {
      done += static_cast<size_t>(n);
    } else if (platform::LastSocketError() == platform::kWsaEwouldblock) {
      platform::SleepMs(2);
    } else {
      break;
    }
  }
  return done == line.size();
}

void CFtpClient::Notify(int code, int value) {
  if (m_ftpCallback) m_ftpCallback(this, m_ftpUser, code, value);
  if (m_ftpWindow && m_ftpWindow->IsWindow()) m_ftpWindow->SendFtpMessage(m_ftpMessage, code, value);
}

int CFtpClient::OnRead(int) {
  reader_.AppendFrom(*this);
  ServerReply reply;
  while (Handle() >= 0 && reader_.Next(&reply)) ProcessReply(reply);
  if (reader_.Overflowed() && Handle() >= 0) {
    reader_.Clear();
    if (loginState_.load() < 3) {
      LoginFailed(platform::kWsaEmsgsize);
    } else {
      LogFailure("The server sent a reply that never ends", kLogError);
      const bool uploading = uploadState_.load() != kIdle;
      Reset();
      if (uploading) EndUpload(false);
    }
  }
  return 0;
}

void CFtpClient::ProcessReply(const ServerReply& reply) {
  const int code = reply.code;
  if (code >= 400) {
    switch (uploadState_.load()) {
      case kMakeFolder:
      case kRemoveTemporary:
      case kRemoveOld:
      case kRemoveFailed:
        break;  // the folder exists or the file is missing: expected
      case kRenameTo:
        if (!renameRetried_) {
          // The server does not rename over an existing file: remove it and rename again.
          renameRetried_ = true;
          uploadState_ = kRemoveOld;
          SendCommand("DELE " + remoteName_ + "\r\n");
          return;
        }
        [[fallthrough]];
      case kChangeFolder:
      case kDataRequest:
      case kStore:
      case kRenameFrom:
        LogFailure(reply.text, kLogError);
        Reset();
        EndUpload(false);
        return;
      case kTransfer:
        // The transfer failed (disk full, aborted): the temporary file must not be
        // renamed over the good one.
        FailUpload(reply.text, true);
        return;
      default:
        LogFailure(reply.text, kLogWarning);
        break;
    }
  }
  if (loginState_.load() < 3) {
    LoginStep(reply);
  } else if (uploadState_.load() != kIdle) {
    UploadStep(reply);
  }
}

void CFtpClient::LoginStep(const ServerReply& reply) {
  const int code = reply.code;
  // A preliminary reply ("120 ready in a minute") is followed by the real one.
  if (reply.Preliminary()) return;
  switch (loginState_.load()) {
    case 0:
      if (code >= 300) return LoginFailed(platform::kWsaEconnrefused);
      loginState_ = 1;
      SendCommand("USER " + user_ + "\r\n");
      break;
    case 1:
      if (code >= 400) return LoginFailed(87);
      if (code == 230) {
        // Logged in without a password.
        DisarmTimeout();
        loginState_ = 3;
        Notify(1, 3);
        break;
      }
      loginState_ = 2;
      SendCommand("PASS " + password_ + "\r\n");
      break;
    case 2:
      if (code >= 300) return LoginFailed(86);
      DisarmTimeout();
      loginState_ = 3;
      Notify(1, 3);
      break;
    default:
      break;
  }
}

void CFtpClient::LoginFailed(int code) {
  loginErrors_.fill(0);
  loginErrors_[FD_CLOSE_BIT] = code;
  const SocketErrorCodes codes = loginErrors_;
  if (!StopRequested()) {
    if (m_notifyWindow && m_notifyWindow->IsWindow()) m_notifyWindow->SendSocketMessage(m_notifyMessage, FD_CLOSE, codes.data());
    if (m_callback) m_callback(this, m_callbackUser, FD_CLOSE, codes.data());
  }
  Reset();
}

void CFtpClient::UploadStep(const ServerReply& reply) {
  switch (uploadState_.load()) {
    case kMakeFolder:
      if (!makeFolders_.empty()) {
        SendCommand("MKD " + makeFolders_.front() + "\r\n");
        makeFolders_.erase(makeFolders_.begin());
        break;
      }
      uploadState_ = kChangeFolder;
      SendCommand("CWD " + (changeTo_.empty() ? std::string("/") : changeTo_) + "\r\n");
      break;
    case kChangeFolder:
      enteredFolder_ = folder_;
      folderEntered_ = true;
      uploadState_ = kRemoveTemporary;
      SendCommand("DELE " + tempName_ + "\r\n");
      break;
    case kRemoveTemporary:
      if (!binarySet_) {
        uploadState_ = kBinaryType;
        SendCommand("TYPE I\r\n");
        break;
      }
      // The type stays binary for the rest of the connection.
      [[fallthrough]];
    case kBinaryType:
      binarySet_ = true;
      if (m_passive.load()) {
        uploadState_ = kDataRequest;
        SendCommand("PASV\r\n");
      } else {
        std::string port;
        if (!OpenActiveListener(&port)) {
          LogFailure("Cannot open the data connection for active mode", kLogError);
          Reset();
          EndUpload(false);
          return;
        }
        uploadState_ = kDataRequest;
        SendCommand(port);
      }
      break;
    case kDataRequest:
      // The data is sent only while the store is under way, so the state moves first:
      // a data socket that is writable at once must find it.
      uploadState_ = kStore;
      if (m_passive.load() && !OpenPassiveData(reply)) {
        LogFailure(reply.text, kLogError);
        Reset();
        EndUpload(false);
        return;
      }
      // Told before the command goes: from the STOR on, the server may hold part of the file.
      Notify(3, 0);
      SendCommand("STOR " + tempName_ + "\r\n");
      break;
    case kStore:
      if (reply.Preliminary()) {
        // The data goes once the server has said it is ready for it (as curl does):
        // some servers lose data that arrives before they have taken the store.
        // The data socket's one FD_WRITE may have come already, so start it here.
        uploadState_ = kTransfer;
        if (dataSocket_.State() == kSocketConnected) SendData();
        break;
      }
      [[fallthrough]];  // a server that answers the store at once with its result
    case kTransfer: {
      if (reply.Preliminary()) break;
      bool complete;
      {
        std::lock_guard<std::mutex> lock(dataMutex_);
        complete = dataFinished_;
      }
      if (!complete || dataFailed_.load()) {
        FailUpload("The data connection broke before all data was sent", true);
        return;
      }
      // Renamed over the old file at once where the server allows it, so that the
      // file is never missing; the old file is deleted first only when it does not.
      renameRetried_ = false;
      uploadState_ = kRenameFrom;
      SendCommand("RNFR " + tempName_ + "\r\n");
      CloseData(false);
      break;
    }
    case kRemoveOld:
      uploadState_ = kRenameFrom;
      SendCommand("RNFR " + tempName_ + "\r\n");
      break;
    case kRenameFrom:
      uploadState_ = kRenameTo;
      SendCommand("RNTO " + remoteName_ + "\r\n");
      break;
    case kRenameTo:
      EndUpload(true);
      break;
    case kRemoveFailed:
      EndUpload(false);
      break;
    default:
      break;
  }
}

void CFtpClient::EndUpload(bool succeeded) {
  DisarmTimeout();
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (fileFd_ >= 0) close(fileFd_);
    fileFd_ = -1;
    uploadData_ = nullptr;
  }
  lastSucceeded_ = succeeded;
  uploadState_ = kIdle;
  Notify(2, 0);
}

void CFtpClient::FailUpload(const std::string& why, bool removeTemporary) {
  LogFailure(why, kLogError);
  CloseData(true);
  if (removeTemporary && State() == kSocketConnected) {
    uploadState_ = kRemoveFailed;
    if (SendCommand("DELE " + tempName_ + "\r\n")) return;
  }
  Reset();
  EndUpload(false);
}

int CFtpClient::OnClose(int error) {
  if (resetting_.load()) return 0;
  DisarmTimeout();
  const bool uploading = uploadState_.load() != kIdle;
  const bool loggedIn = loginState_.load() == 3;
  loginState_ = 0;
  if (uploading) {
    std::string text = "The server closed the connection before the upload finished";
    if (error) {
      std::string code;
      FormatSocketError(&code, error, false);
      text += " (" + code + ")";
    }
    LogFailure(text, kLogError);
    CloseData(true);
    EndUpload(false);
  } else if (!loggedIn) {
    // Ends the login: reported to the owner through the close event itself.
  }
  return 0;
}

int CFtpClient::OnConnect(int error) {
  if (error) DisarmTimeout();
  return 0;
}

void CFtpClient::OnTimeout() {
  if (Handle() < 0) return;
  if (loginState_.load() < 3) {
    LoginFailed(platform::kWsaEtimedout);
    return;
  }
  if (uploadState_.load() == kIdle) return;
  LogFailure("Timeout waiting for a reply from the FTP server", kLogError);
  Reset();
  EndUpload(false);
}

// ---------------------------------------------------------------------------------------
// Data connection

std::string CFtpClient::FormatPortCommand(uint32_t address, int port) {
  uint8_t b[4];
  memcpy(b, &address, 4);
  char text[64];
  snprintf(text, sizeof text, "PORT %u,%u,%u,%u,%u,%u\r\n", b[0], b[1], b[2], b[3], (port >> 8) & 0xFF, port & 0xFF);
  return text;
}

bool CFtpClient::ParsePassiveReply(const std::string& text, uint32_t* address, int* port) {
  size_t i = text.find('(');
  if (i == std::string::npos) {
    i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;  // the reply code
  }
  unsigned values[6];
  int count = 0;
  while (i < text.size() && count < 6) {
    if (text[i] >= '0' && text[i] <= '9') {
      unsigned v = 0;
      int digits = 0;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
        if (++digits > 3) return false;
        ++i;
      }
      if (v > 255) return false;
      values[count++] = v;
    } else {
      ++i;
    }
  }
  if (count < 6) return false;
  if (address) {
    const uint8_t b[4] = {static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]),
                          static_cast<uint8_t>(values[2]), static_cast<uint8_t>(values[3])};
    memcpy(address, b, 4);
  }
  const int p = static_cast<int>(values[4] * 256 + values[5]);
  if (p == 0) return false;
  if (port) *port = p;
  return true;
}

bool CFtpClient::OpenPassiveData(const ServerReply& reply) {
  int port = 0;
  if (!ParsePassiveReply(reply.text, nullptr, &port)) return false;
  // The data goes to the server we are talking to, whatever address the reply names.
  uint32_t peer = 0;
  if (!GetPeerAddress(&peer, nullptr)) peer = RemoteAddress();
  dataSocket_.Close(true, 0);
  dataSocket_.m_eventMask = kClientEventMask;
  dataSocket_.m_callback = &CFtpClient::DataCallback;
  dataSocket_.m_callbackUser = reinterpret_cast<uintptr_t>(this);
  if (!dataSocket_.Create()) return false;
  return dataSocket_.Connect(&peer, port);
}

bool CFtpClient::OpenActiveListener(std::string* portCommand) {
  uint32_t local = 0;
  if (!GetLocalAddress(&local, nullptr)) return false;
  dataSocket_.Close(true, 0);
  dataSocket_.m_eventMask = kClientEventMask;
  dataSocket_.m_callback = &CFtpClient::DataCallback;
  dataSocket_.m_callbackUser = reinterpret_cast<uintptr_t>(this);
  dataListen_.Close(true, 0);
  dataListen_.m_eventMask = kClientEventMask;
  dataListen_.m_callback = &CFtpClient::AcceptCallback;
  dataListen_.m_callbackUser = reinterpret_cast<uintptr_t>(this);
  if (!dataListen_.Create()) return false;
  // The data port may be taken (another upload in active mode): any free port will do,
  // since the PORT command names the one in use.
  if (!dataListen_.Bind(m_dataPort, local) && !dataListen_.Bind(0, local)) return false;
  if (!dataListen_.Listen(8)) return false;
  uint16_t port = 0;
  if (!platform::SocketLocalAddress(dataListen_.Handle(), nullptr, &port)) return false;
  *portCommand = FormatPortCommand(local, port);
  return true;
}

void CFtpClient::CloseData(bool abort) {
  if (abort) {
    bool finished;
    {
      std::lock_guard<std::mutex> lock(dataMutex_);
      finished = dataFinished_;
    }
    // A reset tells the server that the data is incomplete; a plain close would look
    // like the end of the file.
    if (!finished && dataSocket_.Handle() >= 0) platform::SocketAbortOnClose(dataSocket_.Handle());
  }
  // The listener first: once it is closed no accept can hand it a new socket.
  dataListen_.Close(true, 0);
  dataSocket_.Close(true, 0);
}

int CFtpClient::AcceptCallback(CEventSocket*, uintptr_t user, uint32_t events, const int*) {
  auto* self = reinterpret_cast<CFtpClient*>(user);
  if (!(events & FD_ACCEPT)) return 0;
  if (self->dataListen_.Accept(&self->dataSocket_)) {
    // The accepted socket is served by the control thread too, which reports it writable.
    self->dataSocket_.EventSelect(kClientEventMask, false);
  }
  return 0;
}

int CFtpClient::DataCallback(CEventSocket* socket, uintptr_t user, uint32_t events, const int* codes) {
  auto* self = reinterpret_cast<CFtpClient*>(user);
  if ((events & FD_CONNECT) && codes[FD_CONNECT_BIT] != 0) {
    self->DataBroken();
    return 0;
  }
  if (events & FD_READ) {
    char scratch[512];
    int got = 0;
    while (socket->Recv(scratch, sizeof scratch, &got) && got > 0) {
    }
  }
  if ((events & FD_WRITE) && self->uploadState_.load() == kTransfer) self->SendData();
  if (events & FD_CLOSE) {
    bool finished;
    {
      std::lock_guard<std::mutex> lock(self->dataMutex_);
      finished = self->dataFinished_;
    }
    if (!finished) self->DataBroken();
  }
  return 0;
}

void CFtpClient::DataBroken() {
  dataFailed_ = true;
  if (dataSocket_.Handle() >= 0) platform::SocketAbortOnClose(dataSocket_.Handle());
  dataSocket_.CloseSocket();
}

void CFtpClient::SendData() {
  bool finished = false;
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (dataFinished_ || dataFailed_.load()) return;
    if (stash_.size() < kChunk) stash_.resize(kChunk);
    for (;;) {
      if (stashSent_ == stashFill_) {
        stashSent_ = stashFill_ = 0;
        if (uploadData_) {
          const uint64_t left = uploadSize_ - position_;
          stashFill_ = static_cast<size_t>(left < kChunk ? left : kChunk);
          if (stashFill_) memcpy(stash_.data(), uploadData_ + position_, stashFill_);
        } else if (fileFd_ >= 0) {
          const long long n = platform::ReadFull(fileFd_, stash_.data(), kChunk);
          if (n < 0) {
            LogFailure("Cannot read " + localPath_, kLogError);
            dataFailed_ = true;
            break;
          }
          stashFill_ = static_cast<size_t>(n);
        }
        if (stashFill_ == 0) {
          dataFinished_ = finished = true;
          break;
        }
      }
      int sent = 0;
      const int want = static_cast<int>(stashFill_ - stashSent_);
      if (!dataSocket_.Send(stash_.data() + stashSent_, want, &sent)) {
        // Would block: FD_WRITE comes back when there is room again.
        if (platform::LastSocketError() != platform::kWsaEwouldblock) dataFailed_ = true;
        break;
      }
      stashSent_ += static_cast<size_t>(sent);
      position_ += static_cast<uint64_t>(sent);
    }
  }
  if (dataFailed_.load()) {
    DataBroken();
    return;
  }
  const uint64_t now = platform::TickCount();
  if (now - lastProgressTick_ >= 1000) {
    // Data moving is progress: the step time-out counts from the last of it.
    lastProgressTick_ = now;
    ArmTimeout(m_replyTimeoutMs);
  }
  // The end of the data is the end of the data connection.
  if (finished) dataSocket_.Close(false, 0);
}
