/*
 * Turns the raw bytes of an HTTP request into an HTTPREQUEST and tells when enough bytes have
 * arrived to do so. RequestComplete and ParseRequest each start from the raw text and share
 * HeaderEnd and ParseHeaderLines, so both find the headers in the same place. ParseRequest cuts
 * out the target, sends its query to ParseFormPairs and the rest to DecodeTarget, then reads the
 * version, the headers and a POST body. Names and values land in RequestVariables through Set,
 * where a later value replaces an earlier one of the same name. Nothing is kept between calls
 * except in the caller's objects.
 */
#include "webserver/http_request.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for negative values, which a plain char holds
    // for bytes above 127 where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Gives -1 for anything but a hex digit, so callers must test for a negative result before
// combining two digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where the header block ends (the offset after its blank line), or npos.
size_t HeaderEnd(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    // The offset is that of the first body byte: 3 for "a\n\nb", and 5 for "a\r\n\r\nb" through
    // the next line.
    if (i + 1 < text.size() && text[i + 1] == '\n') return i + 2;
    if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

// Form decoding of one name or value.
std::string DecodeFormPart(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < part.size() && HexValue(part[i + 1]) >= 0 && HexValue(part[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(part[i + 1]) * 16 + HexValue(part[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void ParseHeaderLines(std::string_view text, RequestVariables& headers) {
  size_t pos = 0;
  std::string name, value;
  bool have = false;
  // A header is held back until the next header line or the end of the block, because folded lines
  // may still extend its value. Headers whose value is empty after trimming are dropped, so Find
  // reports them as missing.
  auto flush = [&] {
    if (!have) return;
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= 32) value.pop_back();
    if (!name.empty() && !value.empty()) headers.Set(name, value);
    have = false;
  };
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    const size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
    std::string_view line = text.substr(pos, next - pos);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    pos = next;
    if (line.empty()) break;  // the blank line ends the block
    if (line[0] == ' ' || line[0] == '\t') {
      if (have) value.append(line);  // a folded continuation
      continue;
    }
    // Flushing before the new line is checked also clears `have`, so continuation lines after a
    // rejected line are skipped instead of being joined to the previous header.
    flush();
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string_view n = line.substr(0, colon);
    // Blanks, control characters and non-ASCII bytes make a name invalid, so "Name : x" is dropped
    // because of the blank before the colon.
    if (!std::all_of(n.begin(), n.end(), [](char c) { return c > 32 && c < 127; })) continue;
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    name.assign(n);
    value.assign(v);
    have = true;
  }
  flush();
}

}  // namespace

void RequestVariables::Set(std::string_view name, std::string_view value) {
  // Find cuts names the same way, so an overlong name is still found; names that agree in their
  // first 255 bytes share one variable.
  if (name.size() > kMaxName) name = name.substr(0, kMaxName);
  for (auto& v : vars_) {
    if (EqualNoCase(v.name, name)) {
      v.value.assign(value);
      return;
    }
  }
  vars_.push_back({std::string(name), std::string(value)});
}

// The pointer refers into the vector, so it must not be used after a Set that adds a variable or
// after Clear.
const RequestVariables::Variable* RequestVariables::Find(std::string_view name) const {
  if (name.size() > kMaxName) name = name.substr(0, kMaxName);
  for (const auto& v : vars_) {
    if (EqualNoCase(v.name, name)) return &v;
  }
  return nullptr;
}

std::string RequestVariables::Get(std::string_view name) const {
  const Variable* v = Find(name);
  return v ? v->value : std::string();
}

bool DecodeTarget(std::string_view text, std::string& out) {
  out.clear();
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted || c != '%') {
      out += c;
      continue;
    }
    // The pair is consumed as a unit, so what follows is not decoded again: "%%41" becomes "%41",
    // not "A".
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int hi = HexValue(text[i + 1]);
    const int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    const char b = static_cast<char>(hi * 16 + lo);
    if (b == '\0') return false;
    out += b;
    i += 2;
  }
  return true;
}

void ParseFormPairs(std::string_view text, RequestVariables& vars) {
  size_t pos = 0;
  // After the last piece `pos` becomes text.size() + 1, which ends the loop; an empty text passes
  // once and adds nothing.
  while (pos <= text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) amp = text.size();
    std::string_view piece = text.substr(pos, amp - pos);
    // Line ends and blanks around a body are not part of any pair.
    while (!piece.empty() && static_cast<unsigned char>(piece.back()) <= 32) piece.remove_suffix(1);
    while (!piece.empty() && static_cast<unsigned char>(piece.front()) <= 32) piece.remove_prefix(1);
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      // Without '=', `eq` is npos and the whole piece is the name, with an empty value: "a&b=1=2"
      // gives a = "" and b = "1=2". Trimming came before decoding, so encoded blanks survive.
      const std::string name = DecodeFormPart(piece.substr(0, eq));
      const std::string value = eq == std::string_view::npos ? std::string() : DecodeFormPart(piece.substr(eq + 1));
      if (!name.empty()) vars.Set(name, value);
    }
    pos = amp + 1;
  }
}

bool RequestComplete(const char* text, size_t count) {
  // No more bytes fit, so waiting longer for a header end or body could never succeed.
  if (count >= kMaxRequestBytes) return true;
  const std::string_view view(text, count);
  const size_t firstLine = view.find('\n');
  if (firstLine == std::string_view::npos) return false;
  // A request line without a version (HTTP/0.9) has no headers to wait for.
  const std::string_view requestLine = view.substr(0, firstLine);
  const size_t blank = requestLine.find(' ');
  if (blank != std::string_view::npos) {
    const size_t afterTarget = requestLine.find(' ', blank + 1);
    if (afterTarget == std::string_view::npos) return true;
  }
  const size_t end = HeaderEnd(view);
  if (end == std::string_view::npos) return false;
  if (!StartsNoCase(view, "POST")) return true;
  RequestVariables headers;
  ParseHeaderLines(view.substr(firstLine + 1, end - firstLine - 1), headers);
  const std::string length = headers.Get("Content-length");
  if (length.empty()) return true;
  char* stop = nullptr;
  const unsigned long long want = strtoull(length.c_str(), &stop, 10);
  // With the body starting at offset 60 and a length of 20, the request is complete from 80 bytes
  // on. Text that is not a number converts to 0 and waits for no body; a number too large
  // saturates, so only the full-buffer test above ends the wait.
  return count - end >= want;
}

bool ParseRequest(const char* text, size_t count, HTTPREQUEST& request) {
  if (!text || count <= 3) return false;
  // Parsing stops at the first NUL, even when `count` reaches further.
  const std::string_view view(text, strnlen(text, count));
  // Resets what an earlier request left behind; clientAddress and clientPort are not touched.
  request.method = 0;
  request.path.clear();
  request.filePath.clear();
  request.http = 0;
  request.version = 0;
  request.bytesSent = 0;
  request.badPath = false;
  request.headers.Clear();
  request.params.Clear();

  if (StartsNoCase(view, "GET")) request.method = kHttpGet;
  else if (StartsNoCase(view, "HEAD")) request.method = kHttpHead;
  else if (StartsNoCase(view, "POST")) request.method = kHttpPost;

  const size_t blank = view.find(' ');
  if (blank == std::string_view::npos) return false;
  size_t pos = blank + 1;
  const size_t targetStart = pos;
  while (pos < view.size() && view[pos] >= '!' && view[pos] <= '~' && pos - targetStart < HTTPREQUEST::kMaxPath) ++pos;
  std::string_view target = view.substr(targetStart, pos - targetStart);

  // The query is split off before anything is decoded, so an encoded '?', '&' or '='
  // stays inside its piece.
  const size_t question = target.find('?');
  if (question != std::string_view::npos) {
    ParseFormPairs(target.substr(question + 1), request.params);
    target = target.substr(0, question);
  }
  if (!DecodeTarget(target, request.path)) {
    // Parsing goes on and still returns true, so callers must look at badPath as well as the
    // result.
    request.badPath = true;
    request.path.clear();
  }
  if (request.path.size() > HTTPREQUEST::kMaxPath) request.path.resize(HTTPREQUEST::kMaxPath);

  // An absolute URL (scheme and host) stands for its path part.
  const size_t scheme = request.path.find("://");
  if (scheme != std::string::npos && scheme > 0 &&
      std::all_of(request.path.begin(), request.path.begin() + static_cast<long>(scheme),
                  [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
    const size_t slash = request.path.find('/', scheme + 3);
    request.path = slash == std::string::npos ? std::string("/") : request.path.substr(slash);
  }

  // "HTTP/major.minor" after the target.
  size_t p = pos;
  while (p < view.size() && view[p] == ' ') ++p;
  if (StartsNoCase(view.substr(p), "HTTP")) {
    request.http = 1;
    const size_t slash = view.find('/', p);
    const size_t eol = view.find('\n', p);
    // The slash must lie on the request line; otherwise one in a later header, such as
    // "text/html", would be taken for the version's.
    if (slash != std::string_view::npos && (eol == std::string_view::npos || slash < eol)) {
      size_t q = slash + 1;
      uint32_t major = 0, minor = 0;
      while (q < view.size() && std::isdigit(static_cast<unsigned char>(view[q]))) major = major * 10 + (view[q++] - '0');
      if (q < view.size() && view[q] == '.') {
        ++q;
        while (q < view.size() && std::isdigit(static_cast<unsigned char>(view[q]))) minor = minor * 10 + (view[q++] - '0');
      }
      // "HTTP/1.1" gives 65537. Masking keeps a large minor number from spilling into the major
      // half.
      request.version = ((major & 0xFFFF) << 16) + (minor & 0xFFFF);
    }
  }

  const size_t firstLineEnd = view.find('\n', pos);
  if (firstLineEnd != std::string_view::npos) {
    const size_t end = HeaderEnd(view);
    const size_t blockEnd = end == std::string_view::npos ? view.size() : end;
    // The first blank may lie beyond the header block, putting firstLineEnd past blockEnd; the
    // test keeps the unsigned subtraction from wrapping around.
    if (firstLineEnd + 1 <= blockEnd) ParseHeaderLines(view.substr(firstLineEnd + 1, blockEnd - firstLineEnd - 1), request.headers);
    if (request.method == kHttpPost && end != std::string_view::npos && end < view.size()) {
      // Body fields come after the query's, so a form field replaces a query field of the same
      // name.
      ParseFormPairs(view.substr(end), request.params);
    }
  }
  // Set last, so it overrides a "Doc" header sent by the client; it is empty when badPath is set.
  request.headers.Set("Doc", request.path);
  return true;
}
