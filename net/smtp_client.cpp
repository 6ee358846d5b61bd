/*
 * Drives one SMTP dialogue as a state machine: SendMail prepares the body and connects, and from
 * then on each reply that OnRead cuts from the stream goes to ProcessReply, which looks at state_,
 * sends the next command and sets the state its answer will find. The body is the exception, since
 * SendBody may stop when the socket is full and OnWrite picks it up at bodySent_. Failures after
 * the connection is up meet in Fail, success ends in Finish, and both close the connection. busy_
 * is the gate for the socket callbacks: once it is false they leave the dialogue alone.
 */
#include "net/smtp_client.h"

#include <strings.h>

#include <cstring>

#include "foundation/base64.h"
#include "foundation/event_log.h"
#include "foundation/md5.h"
#include "platform/socket.h"
#include "platform/ticks.h"

namespace {

// Also keeps the length within int, which Send takes.
constexpr size_t kMaxSend = 1u << 20;
constexpr const char* kSmtpTitle = "SMTP (E-mail)";
// The leading CR LF ends a last line that has no line end of its own, so that the dot stands alone
// on its line.
constexpr const char* kTerminator = "\r\n.\r\n";

// Base64 on one line: the encoder breaks its output every 76 characters.
std::string Base64Line(std::string_view data) {
  std::string line;
  for (char c : Base64EncodeToString(data)) {
    // A break left in would end the command early, and the server would read the rest as another
    // one.
    if (c != '\r' && c != '\n') line += c;
  }
  return line;
}

}  // namespace

CSmtpClient::CSmtpClient() = default;

CSmtpClient::~CSmtpClient() {
  // Cleared before Close, so that OnClose does not report the shutdown as a failed message.
  busy_ = false;
  Close(true, 0);
  Stop();
}

// A null becomes an empty string. An empty user means no login at all: SendMail then sets login_
// to false and the dialogue starts with HELO.
void CSmtpClient::SetLogin(const char* user, const char* password) {
  user_ = user ? user : "";
  password_ = password ? password : "";
}

std::string CSmtpClient::MakeBody(const std::string& rendered) {
  std::string out;
  out.reserve(rendered.size() + rendered.size() / 64 + 8);
  const char* p = rendered.data();
  const char* const end = p + rendered.size();
  // The start of the text counts as a line start, so a '.' as the very first byte is doubled too.
  // For example "a\n.b" becomes "a\r\n..b".
  bool lineStart = true;
  while (p < end) {
    // A run of plain characters goes in one append; only the bytes that need a decision
    // are looked at one by one (the body of every message passes here).
    const char* run = p;
    // A '.' at a line start leaves the run empty, and the single-byte code below handles it. Any
    // other '.' is an ordinary character of the run.
    if (!(lineStart && *p == '.')) {
      while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\0' || c == '\r' || c == '\n' || c >= 0x80) break;
        ++p;
      }
    }
    if (p > run) {
      out.append(run, static_cast<size_t>(p - run));
      lineStart = false;
      continue;
    }
    const char c = *p++;
    // A NUL ends the message: what follows it is not sent.
    if (c == '\0') break;
    // lineStart stays as it was, so a '.' that moves to the front of its line because the bytes
    // before it were dropped is still doubled.
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    if (c == '\r' || c == '\n') {
      // Every line end becomes CR LF: a bare one could end the data early at servers
      // that take it for a line end.
      if (c == '\r' && p < end && *p == '\n') ++p;
      out += "\r\n";
      lineStart = true;
      continue;
    }
    // A '.' at the start of a line.
    out += "..";
    lineStart = false;
  }
  return out;
}

// Refused while a dialogue runs, because the event thread reads the fields reset here. Everything
// left from the last message is cleared before the checks, so a false return leaves no old
// recipients or body behind.
bool CSmtpClient::PrepareMessage(CMimeMessage* message, const char* greetingName) {
  if (busy_.load()) return false;
  Disconnect();
  state_ = 0;
  lastError_.clear();
  recipients_.clear();
  senders_.clear();
  body_.clear();
  bodySent_ = 0;
  terminated_ = false;
  if (!message || !message->Root()) return false;
  const VARNODE* to = message->Root()->headers.Find("To");
  const VARNODE* from = message->Root()->headers.Find("From");
  if (!to || !from) return false;
  recipients_ = to->data;
  senders_ = from->data;
  body_ = MakeBody(message->Render());
  if (greetingName && *greetingName) {
    greeting_ = greetingName;
  } else {
    std::string domain;
    // Without a given name the server is greeted with the domain of the sender's address, or with
    // an empty name when no address is found.
    greeting_ = FindAddress(senders_.c_str(), nullptr, nullptr, &domain, nullptr) ? domain : "";
  }
  // Checked before the terminator is added, since after that body_ could not be empty.
  if (body_.empty()) {
    recipients_.clear();
    senders_.clear();
    return false;
  }
  body_ += kTerminator;
  return true;
}

bool CSmtpClient::SmtpConnect(const char* server, int port, ISmtpNotifyWindow* window, uint32_t message) {
  state_ = 0;
  window_ = window;
  message_ = message;
  m_eventMask = kClientEventMask;
  reader_.Clear();
  succeeded_ = false;
  // Set before ConnectTo, because OnRead passes no reply on while busy_ is false, and the greeting
  // may arrive as soon as the connection is up.
  busy_ = true;
  server_ = server ? server : "";
  if (!server || !ConnectTo(server, port)) {
    busy_ = false;
    return false;
  }
  ArmTimeout(m_replyTimeoutMs);
  return true;
}

std::string CSmtpClient::Where() const {
  if (!m_logContext.empty()) return m_logContext;
  return " (server " + server_ + ":" + std::to_string(m_port) + ")";
}

bool CSmtpClient::SendMail(CMimeMessage* message, const char* greetingName, const char* server,
                           ISmtpNotifyWindow* window, uint32_t msg) {
  const char* title = server ? server : "";
  if (busy_.load()) return false;
  if (!PrepareMessage(message, greetingName)) {
    server_ = title;
    LogMessage(title, ("Cannot create email message. Missing address or subject" + Where()).c_str(), nullptr,
               kLogError);
    return false;
  }
  login_ = !user_.empty();
  authSeen_ = false;
  // Until a reply to EHLO has been examined, every method counts as offered. A server that refuses
  // EHLO itself is therefore tried with methods 4, 2 and 1 in turn and then greeted with HELO,
  // without login.
  for (bool& o : offered_) o = true;
  detect_ = m_detect;
  method_ = detect_ ? 4 : m_method;
  if (!SmtpConnect(server, m_port, window, msg)) {
    recipients_.clear();
    senders_.clear();
    body_.clear();
    LogMessage(title, ("Cannot connect to server." + Where()).c_str(), nullptr, kLogError);
    return false;
  }
  Notify(1);
  return true;
}

void CSmtpClient::Notify(int code) {
  if (window_) window_->SendSmtpMessage(message_, code, this);
}

// Sends the whole line, waiting in short sleeps while the socket is full, for at most about 2000
// ticks. The time-out armed first also covers the wait for the server's answer.
bool CSmtpClient::SendCommand(const std::string& line) {
  ArmTimeout(m_replyTimeoutMs);
  size_t done = 0;
  const uint64_t deadline = platform::TickCount() + 2000;
  while (done < line.size() && Handle() >= 0) {
    int n = 0;
    if (Send(line.data() + done, static_cast<int>(line.size() - done), &n) && n > 0) {
      done += static_cast<size_t>(n);
    } else if (platform::LastSocketError() == platform::kWsaEwouldblock && platform::TickCount() < deadline) {
      platform::SleepMs(2);
    } else {
      break;
    }
  }
  return done == line.size();
}

// The result is stored before busy_ falls, so whoever sees Busy() turn false reads the final
// LastSucceeded(). busy_ in turn falls before Close, so that OnClose cannot turn a finished
// message into a failed one.
void CSmtpClient::Finish(bool succeeded) {
  DisarmTimeout();
  succeeded_ = succeeded;
  busy_ = false;
  // The dialogue is over: close now, so that nothing is left "connected" and the next
  // message can start at once.
  Close(true, 0);
}

void CSmtpClient::Abort() {
  if (busy_.load()) Fail("The message to " + server_ + " was not sent: its sender stopped");
}

// lastError_ is set before the notice, so the window can read it while handling code 5. Finish
// comes last, so the client still counts as busy during that call.
void CSmtpClient::Fail(const std::string& text) {
  lastError_ = text.substr(0, 1023);
  Notify(5);
  LogMessage(kSmtpTitle, (text + Where()).c_str(), nullptr, kLogError);
  Finish(false);
}

// One read may bring several replies, and any of them may end the dialogue, hence the test of
// busy_ before each. Replies left over then stay in reader_ until SmtpConnect clears it. Overflow
// is looked at only after the complete replies have been taken.
int CSmtpClient::OnRead(int) {
  reader_.AppendFrom(*this);
  ServerReply reply;
  while (busy_.load() && Handle() >= 0 && reader_.Next(&reply)) ProcessReply(reply);
  if (busy_.load() && reader_.Overflowed()) Fail("The server sent a reply that never ends");
  return 0;
}

int CSmtpClient::OnWrite(int) {
  // Room in the socket matters only in state 11; commands do their own waiting in SendCommand.
  if (busy_.load() && state_ == 11) SendBody();
  return 0;
}

int CSmtpClient::OnConnect(int error) {
  if (error) {
    // Logged by the owner's socket callback.
    DisarmTimeout();
    succeeded_ = false;
    busy_ = false;
  }
  // Nothing is sent on success: in SMTP the server speaks first, and its greeting reaches
  // ProcessReply in state 0.
  return 0;
}

int CSmtpClient::OnClose(int error) {
  if (!busy_.load()) return 0;
  std::string text = "The server closed the connection before the message was sent";
  if (error) {
    std::string code;
    FormatSocketError(&code, error, false);
    text += " (" + code + ")";
  }
  Fail(text);
  return 0;
}

void CSmtpClient::OnTimeout() {
  if (busy_.load()) Fail("Timeout waiting for a reply from the SMTP server " + server_);
}

// Fills offered_ from the AUTH lines of the EHLO reply and, when detecting, picks the method.
// "250-AUTH LOGIN PLAIN" sets offered_[2] and offered_[1], so method_ becomes 2.
void CSmtpClient::Detect(const ServerReply& reply) {
  for (bool& o : offered_) o = false;
  const std::string& t = reply.text;
  size_t pos = 0;
  while (pos < t.size()) {
    size_t end = t.find('\n', pos);
    if (end == std::string::npos) end = t.size();
    std::string line = t.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the tokens of the AUTH line count: "250-AUTH LOGIN PLAIN" or "250 AUTH=LOGIN".
    size_t i = 0;
    while (i < line.size() && isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i < line.size() && (line[i] == '-' || line[i] == ' ')) ++i;
    if (line.size() < i + 4 || strncasecmp(line.c_str() + i, "AUTH", 4) != 0) continue;
    // A longer word that merely begins with AUTH is not the keyword.
    if (line.size() > i + 4 && line[i + 4] != ' ' && line[i + 4] != '=') continue;
    authSeen_ = true;
    size_t k = i + 4;
    while (k < line.size()) {
      while (k < line.size() && (line[k] == ' ' || line[k] == '=')) ++k;
      size_t e = k;
      while (e < line.size() && line[e] != ' ' && line[e] != '=') ++e;
      const std::string token = line.substr(k, e - k);
      for (int m = 1; m <= 4; ++m) {
        if (strcasecmp(token.c_str(), kMethodNames[m]) == 0) offered_[m] = true;
      }
      k = e;
    }
  }
  if (detect_) {
    // When nothing usable was offered, CRAM-MD5 is tried all the same; if it is refused,
    // ProcessReply finds no weaker method and goes on without login.
    method_ = offered_[4] ? 4 : offered_[2] ? 2 : offered_[1] ? 1 : 4;
  }
  // No answer for DIGEST-MD5 is implemented here, so CRAM-MD5 takes its place.
  if (method_ == 3) method_ = 4;
}

// Works in two steps: an error reply either fails the message or, during a detected login, resets
// the state; then the switch sends whatever the resulting state calls for.
void CSmtpClient::ProcessReply(const ServerReply& reply) {
  const int code = reply.code;
  if (code >= 400) {
    lastError_ = reply.text.substr(0, 1023);
    if (state_ >= 2 && state_ <= 6 && login_ && detect_) {
      // Try the next weaker method the server offered; none left: go on without login.
      int next = 0;
      // With PLAIN and LOGIN offered and LOGIN refused, the search starts at 1 and finds PLAIN. If
      // that is refused too, next stays 0 and login_ is turned off.
      for (int m = method_ - 1; m >= 1; --m) {
        if (m != 3 && offered_[m]) {
          next = m;
          break;
        }
      }
      method_ = next;
      if (next == 0) login_ = false;
      // The switch below then greets again at once on the same connection, with EHLO for the next
      // method or with HELO when none is left.
      state_ = 0;
    } else {
      std::string text = reply.text;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      Fail(text);
      return;
    }
  } else if (!authSeen_ && (state_ == 2 || state_ == 3)) {
    // Skipped once an AUTH line has been seen, so that the EHLO after a refused login does not
    // raise method_ back to the one that just failed.
    Detect(reply);
    if (authSeen_ && state_ == 2) state_ = 3;
  }
  switch (state_) {
    case 0:
      // Also reached after each refused login, so the window may get this notice more than once
      // for a message.
      Notify(2);
      if (login_ && method_ != 0) {
        state_ = 2;
        SendCommand("EHLO " + greeting_ + "\r\n");
      } else {
        state_ = 1;
        SendCommand("HELO " + greeting_ + "\r\n");
      }
      break;
    case 2:
    case 3:
      state_ = 4;
      SendCommand(std::string("AUTH ") + kMethodNames[method_] + "\r\n");
      break;
    case 4:
      // PLAIN answers in one piece, NUL user NUL password, and so skips state 5: "bob" with "pw"
      // makes 7 bytes, 12 characters in base64. LOGIN sends the user here and the password in
      // state 5.
      if (method_ == 1) {
        std::string plain;
        plain += '\0';
        plain += user_;
        plain += '\0';
        plain += password_;
        state_ = 6;
        SendCommand(Base64Line(plain) + "\r\n");
      } else if (method_ == 2) {
        state_ = 5;
        SendCommand(Base64Line(user_) + "\r\n");
      } else {
        state_ = 6;
        SendCommand(CramMd5Response(user_, password_, reply.text) + "\r\n");
      }
      break;
    case 5:
      state_ = 6;
      SendCommand(Base64Line(password_) + "\r\n");
      break;
    case 1:
    case 6: {
      std::string sender;
      // The empty path is SMTP's way to name no sender.
      if (!ExtractAddress(senders_.c_str(), 0, "<", ">", &sender)) sender = "<>";
      recipientPos_ = 0;
      state_ = 7;
      SendCommand("MAIL FROM:" + sender + "\r\n");
      break;
    }
    // The state stays 7 while recipients remain: the reply to MAIL FROM sends the first RCPT TO,
    // and each accepted one sends the next. With two recipients the third reply brings DATA. One
    // refused recipient fails the whole message.
    case 7: {
      std::string rcpt;
      const size_t next = ExtractAddress(recipients_.c_str(), recipientPos_, "<", ">", &rcpt);
      if (next) {
        recipientPos_ = next;
        SendCommand("RCPT TO:" + rcpt + "\r\n");
      } else {
        state_ = 10;
        SendCommand("DATA\r\n");
      }
      break;
    }
    case 10:
      Notify(3);
      state_ = 11;
      bodySent_ = 0;
      terminated_ = false;
      ArmTimeout(m_replyTimeoutMs);
      SendBody();
      break;
    case 11:
      // This reply answers the terminator, so the server has taken the message.
      state_ = 12;
      SendCommand("QUIT\r\n");
      break;
    case 12:
      state_ = 0;
      // Sent before Finish, so at this moment Busy() is still true and LastSucceeded() still
      // false.
      Notify(4);
      Finish(true);
      break;
    default:
      break;
  }
}

void CSmtpClient::SendBody() {
  // The body with its terminator is one buffer, handed to the socket in as few sends as
  // it takes: every extra write is an extra segment for the server to wake up for.
  while (bodySent_ < body_.size() && Handle() >= 0) {
    const size_t n = std::min(kMaxSend, body_.size() - bodySent_);
    int sent = 0;
    if (!Send(body_.data() + bodySent_, static_cast<int>(n), &sent)) {
      if (platform::LastSocketError() != platform::kWsaEwouldblock) {
        Fail("Cannot send the message to " + server_);
        return;
      }
      break;  // FD_WRITE comes back when there is room
    }
    bodySent_ += static_cast<size_t>(sent);
  }
  if (bodySent_ >= body_.size()) terminated_ = true;
  const uint64_t now = platform::TickCount();
  // Progress pushes the time-out forward, at most once per 1000 ticks while data flows, and once
  // more at the end so that the server gets the full time to answer.
  if (now - lastProgressTick_ >= 1000 || terminated_) {
    lastProgressTick_ = now;
    ArmTimeout(m_replyTimeoutMs);
  }
  Notify(3);
}

// A key longer than the 64-byte MD5 block is replaced by its digest; the zeros k starts with pad
// whatever is shorter.
void CSmtpClient::HmacMd5(const std::string& key, const std::string& text, uint8_t out[16]) {
  uint8_t k[64] = {};
  if (key.size() > 64) {
    CMd5 md;
    md.Init();
    md.Update(key.data(), key.size());
    md.Final();
    md.StateBytes(k);
  } else {
    memcpy(k, key.data(), key.size());
  }
  uint8_t ipad[64], opad[64];
  for (int i = 0; i < 64; ++i) {
    ipad[i] = k[i] ^ 0x36;
    opad[i] = k[i] ^ 0x5C;
  }
  CMd5 inner;
  inner.Init();
  inner.Update(ipad, 64);
  inner.Update(text.data(), text.size());
  inner.Final();
  uint8_t innerDigest[16];
  inner.StateBytes(innerDigest);
  CMd5 outer;
  outer.Init();
  outer.Update(opad, 64);
  outer.Update(innerDigest, 16);
  outer.Final();
  outer.StateBytes(out);
}

std::string CSmtpClient::CramMd5Response(const std::string& user, const std::string& password,
                                         const std::string& reply) {
  // Skips the code and its separator, so "334 PDEu..." is decoded from the 'P' on.
  size_t i = 0;
  while (i < reply.size() && isdigit(static_cast<unsigned char>(reply[i]))) ++i;
  while (i < reply.size() && (reply[i] == ' ' || reply[i] == '-')) ++i;
  size_t e = reply.find_first_of("\r\n", i);
  if (e == std::string::npos) e = reply.size();
  // 1400 base64 characters decode to at most 1050 bytes, which the next line cuts to 1024.
  std::string decoded = Base64DecodeToString(std::string_view(reply).substr(i, std::min<size_t>(e - i, 1400)));
  if (decoded.size() > 1024) decoded.resize(1024);
  // The usual challenge is "<digits.digits@host>": from its '<' through its '>'. A
  // challenge without one is taken whole, as RFC 2195 has it.
  std::string challenge = decoded;
  const size_t lt = decoded.find('<');
  if (lt != std::string::npos) {
    const size_t gt = decoded.find('>', lt);
    // In "junk<1.2@h>x" lt is 4 and gt is 10, so 7 characters are taken: "<1.2@h>". Without a '>'
    // all from the '<' on is used.
    challenge = decoded.substr(lt, gt == std::string::npos ? std::string::npos : gt - lt + 1);
  }
  uint8_t digest[16];
  HmacMd5(password, challenge, digest);
  // 32 digits and a NUL. Each snprintf writes its own NUL, which the next pair overwrites.
  char hex[33];
  for (int b = 0; b < 16; ++b) snprintf(hex + 2 * b, 3, "%02x", digest[b]);
  return Base64Line(user + " " + hex);
}
