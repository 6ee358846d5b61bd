/*
 * Takes one mail request at a time from its owner and carries it out on a worker thread. Send
 * fills a Request, stores it under the mutex and signals requestEvent_; DoThread wakes, Compose
 * builds the message and starts the SMTP client, and later DoThread steps serve the client's
 * socket until the dialogue ends. Busy joins the request, client and serving flags, and Send
 * refuses while it holds. idleEvent_ wakes WaitIdle, which then asks Busy again.
 */
#include "net/email_sender.h"

#include "foundation/event_log.h"
#include "imaging/image_wrapper.h"
#include "platform/files.h"
#include "platform/ticks.h"

namespace {
// 64 * 2^20 = 67,108,864 bytes, the limit handed to ReadWholeFile.
constexpr size_t kMaxAttachment = 64u << 20;
std::string Text(const char* s) { return s ? s : ""; }
}  // namespace

CEmailSender::CEmailSender() {
  stepWaitMs_ = 0;
  // The client's socket gets no event thread of its own; DoThread serves it through ServeEvents.
  client_.m_ownerServed = true;
}

bool CEmailSender::EndThread(void*) {
  // Stopped during a dialogue: nothing serves the connection any more.
  client_.Abort();
  idleEvent_.Set();
  return true;
}

// The thread uses this class's members and overrides, so it has to end before they are destroyed.
CEmailSender::~CEmailSender() { Stop(); }

bool CEmailSender::Send(const char* imageName, const char* attachmentFile, const char* to, const char* from,
                        const char* subject, const char* attachmentName, const char* server, const char* user,
                        const char* password, const char* text, bool useLogin, bool detect, int method, int port,
                        const char* logContext) {
  if (Busy()) return false;
  // Refused here already, so that the firing fails rather than the composing later.
  if (RefuseAddressLineBreak("To", to) || RefuseAddressLineBreak("From", from)) return false;
  Request r;
  r.imageName = Text(imageName);
  r.to = Text(to);
  r.from = Text(from);
  r.subject = Text(subject);
  r.attachmentName = Text(attachmentName);
  r.server = Text(server);
  r.user = Text(user);
  r.password = Text(password);
  r.text = Text(text);
  r.useLogin = useLogin;
  r.detect = detect;
  r.method = method;
  // A port outside 1 to 65535 becomes 0, which makes Compose leave the client's m_port alone.
  r.port = port > 0 && port <= 65535 ? port : 0;
  r.logContext = Text(logContext);
  if (attachmentFile && *attachmentFile) {
    r.hasAttachment = platform::ReadWholeFile(attachmentFile, r.attachment, kMaxAttachment) && !r.attachment.empty();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    request_ = std::move(r);
  }
  if (!server || !from) return false;
  if (!IsRunning() && !StartThread(nullptr, true)) return false;
  idleEvent_.Reset();
  // Set before the event, so that Busy already holds when the thread wakes and a second Send is
  // refused.
  requested_ = true;
  requestEvent_.Set();
  return true;
}

bool CEmailSender::DoThread(void*) {
  if (client_.Busy()) {
    // The dialogue runs on this thread: no event thread to start for each message.
    serving_ = true;
    // ServeEvents gives the index of the signalled event: 0 is the stop event and ends the work,
    // -1 means that only the socket or a deadline was served.
    const bool go = client_.ServeEvents({&StopEvent()}, platform::kInfinite) != 0;
    serving_ = false;
    if (!Busy()) idleEvent_.Set();
    return go;
  }
  const int which = platform::WaitAny({&StopEvent(), &requestEvent_}, platform::kInfinite);
  if (which != 1) return false;
  Compose();
  // The event is reset while requested_ still makes Send refuse. The other way round, a Send
  // between the two lines would have its signal wiped out and its message would wait unseen.
  requestEvent_.Reset();
  requested_ = false;
  if (!Busy()) idleEvent_.Set();
  return true;
}

bool CEmailSender::WaitIdle(uint32_t timeoutMs) {
  const uint64_t until = platform::TickCount() + timeoutMs;
  while (Busy()) {
    // The time left is worked out anew on each round: with 500 ms allowed and a stale wake after
    // 200, the next wait gets 300.
    const uint64_t now = platform::TickCount();
    if (now >= until) return false;
    if (!idleEvent_.Wait(static_cast<uint32_t>(until - now)) || !Busy()) continue;
    if (!IsRunning()) return false;  // the thread ended with a request it never took
    // Set by the thread just before the last Send: it says nothing of this message.
    idleEvent_.Reset();
  }
  return true;
}

bool CEmailSender::Compose() {
  if (client_.Busy()) return false;
  Request r;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    r = request_;
  }
  CMimeMessage message;
  if (!message.Create(r.to.c_str(), r.from.c_str(), r.subject.c_str())) return false;
  message.AddText(r.text.c_str(), 0);
  if (!r.attachmentName.empty()) {
    if (!r.imageName.empty()) {
      CImageWrapper image;
      uint8_t* bytes = nullptr;
      size_t size = 0;
      if (!m_imageSource || !m_imageSource->CopyImage(r.imageName.c_str(), &image) ||
          !image.SetJpegQuality(m_imageSource->JpegQuality()) ||
          !image.Encode(&bytes, &size, r.attachmentName.c_str()) || !bytes ||
          !message.AddAttachment(r.attachmentName.c_str(), bytes, static_cast<uint32_t>(size), kMimeAttachment)) {
        // A picture that cannot be fetched, encoded or attached stops the message before the
        // client is touched.
        LogMessage("E-mail", ("Cannot attach the picture of " + r.imageName + "; nothing was sent").c_str(), nullptr,
                   kLogWarning);
        return false;
      }
    } else if (r.hasAttachment) {
      message.AddAttachment(r.attachmentName.c_str(), r.attachment.data(), static_cast<uint32_t>(r.attachment.size()),
                            kMimeAttachment);
    }
  }
  if (r.useLogin) {
    client_.SetLogin(r.user.c_str(), r.password.c_str());
  } else {
    client_.SetLogin(nullptr, nullptr);
  }
  if (r.port) client_.m_port = r.port;
  client_.m_logContext = r.logContext;
  client_.m_detect = r.detect;
  // With detection on, the request's method is not passed to the client.
  if (!r.detect) client_.m_method = r.method;
  client_.m_callback = &CEmailSender::SocketCallback;
  client_.m_callbackUser = reinterpret_cast<uintptr_t>(this);
  return client_.SendMail(&message, nullptr, r.server.c_str(), nullptr, 0);
}

int CEmailSender::SocketCallback(CEventSocket* socket, uintptr_t user, uint32_t events, const int* codes) {
  int code = 0;
  // Other events need nothing here. An orderly close gives code 0 and is not logged, but the
  // socket is closed all the same.
  if (!ConnectionEnded(events, codes, &code)) return 0;
  if (code != 0) {
    const CSmtpClient& client = reinterpret_cast<CEmailSender*>(user)->client_;
    std::string text;
    FormatSocketError(&text, code, false);
    LogMessage("E-mail", ("Connection to the e-mail server failed: " + text + client.Where()).c_str(), nullptr,
               kLogError);
  }
  socket->CloseSocket();
  return 0;
}
