/*
 * Turns a byte stream from a server into whole replies, each a numeric code with one or more
 * lines. Received bytes are appended to a buffer, and Next is then called until it returns false,
 * handing out one reply per call. A line without its LF stays buffered, and the code and text of a
 * half-read multi-line reply are kept between calls, so replies may arrive split at any byte.
 */
#include "net/reply_reader.h"

#include <cstring>

#include "net/event_socket.h"

namespace {

// Digits at the start of a line; 0 when there are none or too many to be a code.
size_t CodeDigits(const char* p, size_t n) {
  // Stopping at nine digits keeps the code within a 32-bit int.
  size_t i = 0;
  while (i < n && i < 9 && p[i] >= '0' && p[i] <= '9') ++i;
  return i;
}

}  // namespace

int ReplyCode(const std::string& text) {
  int code = 0;
  for (size_t i = 0; i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i) {
    code = code * 10 + (text[i] - '0');
  }
  return code;
}

void CReplyReader::Clear() {
  buf_.clear();
  consumed_ = lineStart_ = replyStart_ = 0;
  inReply_ = false;
  code_ = 0;
  text_.clear();
  overflow_ = false;
}

void CReplyReader::Append(const char* data, size_t size) {
  // Space is reclaimed only once everything is consumed; otherwise the offsets must stay valid for
  // the unread bytes.
  if (consumed_ > 0 && consumed_ == buf_.size()) {
    buf_.clear();
    lineStart_ = replyStart_ = consumed_ = 0;
  }
  buf_.append(data, size);
  if (buf_.size() - consumed_ > kMaxReplyBytes) overflow_ = true;
}

bool CReplyReader::Next(ServerReply* reply) {
  for (;;) {
    const char* base = buf_.data();
    const void* nl = memchr(base + lineStart_, '\n', buf_.size() - lineStart_);
    if (!nl) break;
    const size_t end = static_cast<const char*>(nl) - base;  // index of the LF
    size_t len = end - lineStart_;
    if (len > 0 && base[lineStart_ + len - 1] == '\r') --len;
    const char* line = base + lineStart_;
    const size_t next = end + 1;
    const size_t digits = CodeDigits(line, len);
    if (!inReply_) {
      if (digits == 0) {
        // Text outside any reply (no code): skipped.
        consumed_ = lineStart_ = next;
        continue;
      }
      replyStart_ = lineStart_;
      code_ = 0;
      for (size_t i = 0; i < digits; ++i) code_ = code_ * 10 + (line[i] - '0');
      text_.assign(line, len);
      text_ += "\r\n";
      lineStart_ = next;
      // "250-first" opens a multi-line reply, while "250 ok" or a bare "250" is complete.
      if (digits < len && line[digits] == '-') {
        inReply_ = true;
        continue;
      }
    } else {
      text_.append(line, len);
      text_ += "\r\n";
      lineStart_ = next;
      bool final = false;
      if (digits > 0) {
        int code = 0;
        for (size_t i = 0; i < digits; ++i) code = code * 10 + (line[i] - '0');
        // After "250-first", "250 done" ends the reply; "250-more" or "220 x" only adds text.
        final = code == code_ && (digits == len || line[digits] != '-');
      }
      if (!final) continue;
      inReply_ = false;
    }
    // Moves only when a reply is complete, so an unfinished one counts in full towards
    // kMaxReplyBytes.
    consumed_ = lineStart_;
    reply->code = code_;
    reply->text.swap(text_);
    text_.clear();
    if (consumed_ == buf_.size()) {
      buf_.clear();
      consumed_ = lineStart_ = replyStart_ = 0;
    }
    overflow_ = false;
    return true;
  }
  // Returning a reply cleared the flag, so what remains is measured again.
  if (buf_.size() - consumed_ > kMaxReplyBytes) overflow_ = true;
  return false;
}

void CReplyReader::AppendFrom(CEventSocket& socket) {
  char buffer[4096];
  for (;;) {
    int got = 0;
    if (!socket.Recv(buffer, sizeof buffer, &got) || got <= 0) break;
    Append(buffer, static_cast<size_t>(got));
  }
}
