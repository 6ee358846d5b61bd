#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "net/event_socket.h"
#include "net/mime_message.h"
#include "net/reply_reader.h"

// Receives the SMTP client's notices: 1 started, 2 greeted, 3 body under way, 4 done, 5 failed.
class ISmtpNotifyWindow {
 public:
  virtual ~ISmtpNotifyWindow() = default;
  virtual void SendSmtpMessage(uint32_t message, int code, const void* client) = 0;
};

// Sends one rendered MIME message to one SMTP server: EHLO or HELO, AUTH PLAIN, LOGIN or
// CRAM-MD5 (the strongest that the server's AUTH line offers, stepping down to weaker
// offered ones when a login fails), MAIL FROM, one RCPT TO per recipient, DATA with the
// dot-stuffed message, QUIT. The dialogue runs on the socket's event thread, one state
// per complete reply, each step bounded by the reply time-out. When the dialogue ends
// (done or failed) the connection is closed, so the next message can follow at once.
//
// Threads: SendMail and the setters from the owner's thread while no dialogue runs.
class CSmtpClient : public CEventSocket {
 public:
  static constexpr uint32_t kDefaultReplyTimeoutMs = 60000;
  static constexpr const char* kMethodNames[5] = {"NONE", "PLAIN", "LOGIN", "DIGEST-MD5", "CRAM-MD5"};

  CSmtpClient();
  ~CSmtpClient() override;

  void SetLogin(const char* user, const char* password);
  bool PrepareMessage(CMimeMessage* message, const char* greetingName);
  bool SmtpConnect(const char* server, int port, ISmtpNotifyWindow* window, uint32_t message);
  bool SendMail(CMimeMessage* mime, const char* greetingName, const char* server, ISmtpNotifyWindow* window,
                uint32_t message);

  // Ends a dialogue under way as failed (logged) and closes the connection.
  void Abort();
  // A dialogue is under way (from SendMail until it is done or has failed).
  bool Busy() const { return busy_.load(); }
  // How the last dialogue ended.
  bool LastSucceeded() const { return succeeded_.load(); }
  const std::string& LastError() const { return lastError_; }
  // The message as it goes after DATA, its terminator included.
  const std::string& Body() const { return body_; }
  int Method() const { return method_; }

  // The CRAM-MD5 answer (base64) to a "334" reply's text.
  static std::string CramMd5Response(const std::string& user, const std::string& password, const std::string& reply);
  // HMAC-MD5 of RFC 2104.
  static void HmacMd5(const std::string& key, const std::string& text, uint8_t out[16]);
  // The message as it goes after DATA: bytes of 0x80 and above left out, every line
  // end made CR LF, and a '.' at the start of a line doubled.
  static std::string MakeBody(const std::string& rendered);

  int m_port = 25;
  // Ends every failure line this client logs (the task and the server it serves); set by
  // the owner while no dialogue runs. Without it the lines name the server and port.
  std::string m_logContext;
  std::string Where() const;
  int m_method = 4;       // 1 PLAIN, 2 LOGIN, 4 CRAM-MD5 (used when not detecting)
  bool m_detect = true;
  uint32_t m_replyTimeoutMs = kDefaultReplyTimeoutMs;

 protected:
  int OnRead(int error) override;
  int OnWrite(int error) override;
  int OnConnect(int error) override;
  int OnClose(int error) override;
  void OnTimeout() override;

 private:
  void ProcessReply(const ServerReply& reply);
  void Detect(const ServerReply& reply);
  bool SendCommand(const std::string& line);
  void SendBody();
  void Finish(bool succeeded);
  void Fail(const std::string& text);
  void Notify(int code);

  ISmtpNotifyWindow* window_ = nullptr;
  uint32_t message_ = 0;
  int state_ = 0;
  std::string recipients_, senders_;
  size_t recipientPos_ = 0;
  std::string body_;
  size_t bodySent_ = 0;
  bool terminated_ = false;
  std::string greeting_;
  std::string lastError_;
  std::string server_;
  bool login_ = false;
  int method_ = 4;
  bool detect_ = true;
  bool authSeen_ = false;
  bool offered_[5] = {};
  std::string user_, password_;
  CReplyReader reader_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> succeeded_{false};
  uint64_t lastProgressTick_ = 0;
};
