#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/worker_thread.h"
#include "net/smtp_client.h"
#include "platform/event.h"

class CImageWrapper;

// Where the e-mail sender gets the picture of a named image: the image list's composed
// picture, copied at its own size, and the JPEG quality of the main settings.
class IEmailImageSource {
 public:
  virtual ~IEmailImageSource() = default;
  virtual bool CopyImage(const char* imageName, CImageWrapper* into) = 0;
  virtual int JpegQuality() { return 52; }
};

// Sends one e-mail at a time for a publish task: Send hands over the request, the
// sender's thread composes the MIME message (encoding the named image's picture, or
// attaching a file read at Send) and runs the SMTP client's dialogue on the same thread,
// serving its socket. Any number of messages follow one another through one sender.
//
// Threads: Send from the owner's thread; the request is taken by the sender's thread
// under a lock, so the texts are never read half-written.
class CEmailSender : public CWorkerThread {
 public:
  CEmailSender();
  ~CEmailSender() override;

  // port: the server's, 0 keeping the client's m_port; logContext ends every failure line
  // logged for this message (the task and the server).
  bool Send(const char* imageName, const char* attachmentFile, const char* to, const char* from, const char* subject,
            const char* attachmentName, const char* server, const char* user, const char* password, const char* text,
            bool useLogin, bool detect, int method, int port = 0, const char* logContext = nullptr);

  // A request is waiting to be composed or a dialogue is under way, until its end has been
  // logged. Answered from flags, without a system call: owners ask this in their wait loops.
  bool Busy() const { return requested_.load() || client_.Busy() || serving_.load(); }
  // Waits, asleep, until the sender is no longer Busy: true when that comes within
  // timeoutMs. For an owner that waits for each message's end (no poll loop competing with
  // the dialogue for the processor).
  bool WaitIdle(uint32_t timeoutMs);
  CSmtpClient& Client() { return client_; }

  IEmailImageSource* m_imageSource = nullptr;

 protected:
  bool DoThread(void* user) override;
  bool EndThread(void* user) override;

 private:
  struct Request {
    std::string to, from, subject, attachmentName, text, server, user, password, imageName;
    std::string attachment;
    bool hasAttachment = false;
    bool useLogin = false, detect = true;
    int method = 4;
    int port = 0;  // 0: the client's own m_port
    std::string logContext;  // ends every failure line of this message
  };
  bool Compose();
  static int SocketCallback(CEventSocket* socket, uintptr_t user, uint32_t events, const int* codes);

  CSmtpClient client_;
  platform::Event requestEvent_;
  // Set whenever this thread leaves the sender idle (a message's end logged, a request that
  // could not be composed, the thread's end); reset by Send.
  platform::Event idleEvent_;
  std::atomic<bool> requested_{false};  // set with requestEvent_, cleared once composed
  // Set while this thread handles the dialogue's events: the client is no longer busy as soon
  // as a connection fails, before the socket callback has logged why.
  std::atomic<bool> serving_{false};
  std::mutex mutex_;
  Request request_;
};
