#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/event_socket.h"
#include "net/reply_reader.h"

// Receives the FTP client's notices (code, value): (1, 3) logged in, (2, 0) an upload ended,
// (3, 0) an upload's STOR goes now (told before it is sent).
class IFtpNotifyWindow {
 public:
  virtual ~IFtpNotifyWindow() = default;
  virtual bool IsWindow() const { return true; }
  virtual void SendFtpMessage(uint32_t message, int code, int value) = 0;
};

// Uploads one file or memory block to an FTP server over its control connection:
// logs in, optionally makes and enters the folder, stores under "tmp_" + name and
// renames over the final name. The dialogue runs on the control socket's event thread,
// one step per complete reply; that thread serves the data connection (and the
// listener of active mode) as well, so an upload starts no thread.
//
// A transfer that fails (an error reply to it, a data connection that breaks, a file
// that cannot be read) never replaces the old file: the temporary file is deleted.
// Every step waits at most the reply time-out. Names and login values holding CR, LF
// or NUL are refused, so nothing can add commands to the dialogue.
//
// Threads: FtpConnect, UploadFile, UploadBuffer and Reset from the owner's thread (one
// upload at a time); notices arrive on the control socket's event thread.
class CFtpClient : public CEventSocket {
 public:
  using FtpCallback = void (*)(CFtpClient* client, uintptr_t user, int code, int value);

  static constexpr uint32_t kDefaultReplyTimeoutMs = 60000;

  CFtpClient();
  ~CFtpClient() override;

  // A value holding CR, LF or NUL is refused and logged; the connection then refuses
  // to start until a good value is set, so a refused login never falls back to the
  // previous or an empty one.
  bool SetUser(const char* user);
  bool SetPassword(const char* password);
  bool SetUser(const std::string& user);
  bool SetPassword(const std::string& password);
  void Reset();
  // window and message become the control socket's notify window and message.
  bool FtpConnect(const char* host, int port, ISocketNotifyWindow* window, uint32_t message);
  bool UploadFile(const char* localPath, const char* remotePath);
  // The block is not copied; it must stay until the upload has ended.
  bool UploadBuffer(const void* data, uint32_t size, const char* remotePath);

  int LoginState() const { return loginState_.load(); }
  int UploadState() const { return uploadState_.load(); }
  // Whether the last upload that ended stored the file under its final name.
  bool LastUploadSucceeded() const { return lastSucceeded_.load(); }
  // The last failure logged as an error (a server's reply as it came, "451 Failure writing
  // to local file."), without the owner's context; empty when none. Any thread.
  std::string LastFailure() const;

  // The PORT command for an address (network byte order) and port.
  static std::string FormatPortCommand(uint32_t address, int port);
  // The port of a "227" reply: the first six numbers after '(' (or, without one, the
  // first six in the text); the address numbers are returned but not used for the
  // connection, which goes to the control connection's peer.
  static bool ParsePassiveReply(const std::string& text, uint32_t* address, int* port);
  // The CWD argument that goes from one folder to another (both as uploads name them,
  // relative to the login folder or absolute), and the MKD arguments that make each
  // level of the way down.
  static std::string FolderChange(const std::string& from, const std::string& to, std::vector<std::string>* make);
  // True when the text holds CR or LF (it would end a command line early).
  static bool HasLineBreak(const char* text);
  // The same for a value that may hold NUL, which would cut it short.
  static bool HasLineBreak(std::string_view text);

  FtpCallback m_ftpCallback = nullptr;
  uintptr_t m_ftpUser = 0;
  std::atomic<bool> m_passive{true};
  // Appended to every failure line this client logs (the task and the server it serves);
  // set by the owner while no connection runs.
  std::string m_logContext;
  int m_dataPort = 1150;
  uint32_t m_replyTimeoutMs = kDefaultReplyTimeoutMs;
  IFtpNotifyWindow* m_ftpWindow = nullptr;
  uint32_t m_ftpMessage = 0;

 protected:
  bool Send(const char* data, int length, int* sent, int flags = 0) override;
  bool Recv(char* buffer, int size, int* received, int flags = 0) override;
  int OnRead(int error) override;
  int OnClose(int error) override;
  int OnConnect(int error) override;
  void OnTimeout() override;

 private:
  void LogFailure(std::string text, uint32_t kind) const;
  enum : int {
    kIdle = 0,
    kMakeFolder = 1,
    kChangeFolder = 2,
    kBinaryType = 3,
    kDataRequest = 4,
    kRemoveTemporary = 5,
    kStore = 6,
    kTransfer = 7,
    kRemoveOld = 8,
    kRenameFrom = 9,
    kRenameTo = 10,
    kRemoveFailed = 11,  // deleting the temporary file of a failed transfer
  };

  bool StartUpload(const char* remotePath);
  void ProcessReply(const ServerReply& reply);
  void LoginStep(const ServerReply& reply);
  void UploadStep(const ServerReply& reply);
  void LoginFailed(int code);
  void EndUpload(bool succeeded);
  void FailUpload(const std::string& why, bool removeTemporary);
  bool SendCommand(const std::string& line);
  bool OpenPassiveData(const ServerReply& reply);
  bool OpenActiveListener(std::string* portCommand);
  void CloseData(bool abort);
  void Notify(int code, int value);

  static int DataCallback(CEventSocket* socket, uintptr_t user, uint32_t events, const int* codes);
  static int AcceptCallback(CEventSocket* socket, uintptr_t user, uint32_t events, const int* codes);
  void SendData();
  void DataBroken();

  std::atomic<int> loginState_{0};
  std::atomic<int> uploadState_{kIdle};
  std::atomic<bool> lastSucceeded_{false};
  std::atomic<bool> resetting_{false};
  bool createFolder_ = true;
  // The folder the connection is in once a CWD succeeded; an upload into another one
  // changes there on the same connection.
  bool folderEntered_ = false;
  std::string enteredFolder_;
  std::vector<std::string> makeFolders_;
  std::string changeTo_;
  bool binarySet_ = false;      // TYPE I was accepted on this connection
  bool renameRetried_ = false;  // RNTO failed once and the old file was deleted
  std::string user_, password_;
  std::atomic<bool> userRefused_{false}, passwordRefused_{false};
  std::string localPath_, remotePath_, remoteName_, tempName_, folder_;
  CReplyReader reader_;

  // The data being sent; guarded by dataMutex_ (the control thread sends it, the owner's
  // thread sets up the source and Reset closes the file).
  std::mutex dataMutex_;
  const uint8_t* uploadData_ = nullptr;
  uint32_t uploadSize_ = 0;
  uint64_t position_ = 0;
  int fileFd_ = -1;
  std::vector<char> stash_;  // kChunk bytes, made by the first send
  size_t stashFill_ = 0, stashSent_ = 0;
  bool dataFinished_ = false;
  std::atomic<bool> dataFailed_{false};
  uint64_t lastProgressTick_ = 0;

  CEventSocket dataListen_;
  CEventSocket dataSocket_;
  SocketErrorCodes loginErrors_{};
  mutable std::mutex failureMutex_;
  mutable std::string lastFailure_;
};
