#pragma once
#include <cstddef>
#include <string>

class CEventSocket;

// One reply of an FTP or SMTP server: its code and every line of it, each ending in CRLF.
struct ServerReply {
  int code = 0;
  std::string text;
  // True for a preliminary (1xx) reply.
  bool Preliminary() const { return code >= 100 && code < 200; }
};

// Cuts complete replies out of the byte stream of a control connection, so that
// replies merged into one read or split over many are seen one at a time, whole.
// A reply is one line "ddd text", or a first line "ddd-text" through a line that
// starts with the same code followed by anything but '-'. Lines before a reply that
// carry no code are dropped. Lines end at LF; a CR before it is removed.
class CReplyReader {
 public:
  // A reply that grows past this without ending is a protocol failure.
  static constexpr size_t kMaxReplyBytes = 64 * 1024;

  void Append(const char* data, size_t size);
  // Appends all that the control connection has to read now (until a read would block,
  // fails or finds the end).
  void AppendFrom(CEventSocket& socket);
  // Takes the next complete reply; false when none is complete yet.
  bool Next(ServerReply* reply);
  // The buffered text of an unfinished reply is larger than kMaxReplyBytes.
  bool Overflowed() const { return overflow_; }
  size_t Buffered() const { return buf_.size() - consumed_; }
  void Clear();

 private:
  std::string buf_;
  size_t consumed_ = 0;   // bytes of buf_ already handed out or dropped
  size_t lineStart_ = 0;  // start of the next line not yet examined
  size_t replyStart_ = 0;
  bool inReply_ = false;  // inside a multi-line reply
  int code_ = 0;
  std::string text_;
  bool overflow_ = false;
};

// The decimal number at the start of a text (0 when there is none).
int ReplyCode(const std::string& text);
