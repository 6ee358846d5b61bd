/*
 * Builds pages from template files by replacing "<!--&&name parameters-->" markers with chat lines
 * or gallery images, and stores the chat messages that visitors post. ServeTemplate scans the file
 * and hands each known marker to ChatTag or GalleryTag, which append to the same output under one
 * size limit. PostChat formats a message into finished HTML before storing it, so ChatTag can
 * insert stored lines as they are. The reply is built whole before its headers go out, because
 * they state its length.
 */
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "platform/files.h"
#include "webserver/http_connection.h"
#include "webserver/http_time.h"
#include "webserver/path_map.h"
#include "webserver/web_host.h"

namespace {

constexpr size_t kMaxTemplateBytes = 64u << 20;
constexpr size_t kMaxGalleryCells = 64;

// Cuts to at most maxBytes without splitting a UTF-8 sequence.
std::string CutText(std::string text, size_t maxBytes) {
  // The limit counts bytes, not characters.
  if (text.size() <= maxBytes) return text;
  // The byte at n is the first one dropped; while it continues a character, the cut moves back.
  // "a" followed by a two-byte letter, cut to 2 bytes, leaves just "a".
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

// The whole text must be a number: "12x" fails, yet the output then already holds 12, so callers
// must look at the result first.
bool ParseNumber(const std::string& text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = strtoll(text.c_str(), &end, 10);
  return end && *end == '\0';
}

// Returns the position of the first match at or after `from`, ignoring case, or npos; an empty
// search text is never found.
size_t FindNoCase(std::string_view text, std::string_view what, size_t from) {
  if (what.empty() || text.size() < what.size()) return std::string_view::npos;
  for (size_t i = from; i + what.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, what.size()), what)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

void CHttpConnection::PostChat(const HTTPREQUEST& request) {
  IWebHost& host = *ctx_.host;
  // The message first: most requests carry none, and the setting is a look-up in the store.
  std::string message = request.params.Get("chatmsg");
  // Without a message, or with chat switched off, nothing is stored.
  if (message.empty() || !host.GetSettingDword("EnableChat", 1)) return;
  const bool allowHtml = host.GetSettingDword("ChatAllowHtml", 0) != 0;
  uint32_t maxLength = host.GetSettingDword("ChatMaxMsgLen", 80);
  if (maxLength > 1000) maxLength = 1000;
  // Cut before the conversion to HTML, so the limit applies to what was typed and cannot split an
  // escaped character.
  message = CutText(CutText(message, 1023), maxLength);
  if (!allowHtml) {
    std::string html;
    HtmlFromText(html, 4096, message, true);
    message = html;
  }
  const bool showName = host.GetSettingDword("ChatShowUsername", 1) != 0;
  const bool showAddr = host.GetSettingDword("ChatShowAddr", 1) != 0;
  std::string name;
  if (showName) {
    // The name keeps at most 13 bytes, also cut before it is converted.
    name = CutText(CutText(request.params.Get("chatname"), 255), 13);
    if (!allowHtml) {
      std::string html;
      HtmlFromText(html, 4096, name, false);
      name = html;
    }
  }
  char address[32] = "";
  if (showAddr) {
    // The address is taken byte by byte as it lies in memory, so the first byte becomes the first
    // number whatever the machine's byte order.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&request.clientAddress);
    snprintf(address, sizeof address, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  }
  std::string line;
  // The name, the address, both or neither lead the line, as the two settings say. With the name
  // alone, "Ann" and "hi" give "<b>Ann:</b> hi <br>".
  if (showName && showAddr) {
    line = "<b>" + name + "</b> <font size=\"2\">(" + address + ")</font><b>:</b> " + message + " <br>\r\n";
  } else if (showName || showAddr) {
    line = "<b>" + (showName ? name : std::string(address)) + ":</b> " + message + " <br>\r\n";
  } else {
    line = message + " <br>\r\n";
  }
  const std::string group = CutText(request.params.Get("chatgroup"), 255);
  uint32_t maxLines = host.GetSettingDword("ChatMaxLines", 8);
  if (maxLines > 100000) maxLines = 100000;

  // Two posts in the same second each keep their line: the second gets a suffix.
  const std::string base = ChatTimeName(time(nullptr));
  std::string valueName = base;
  std::vector<ChatValue> existing;
  if (host.ChatValues(group, existing)) {
    // When the base name is taken, base.2 is tried, then base.3 and so on. The existing names are
    // finite, so a free one is found.
    for (int n = 2;; ++n) {
      bool taken = false;
      for (const auto& v : existing) taken = taken || v.first == valueName;
      if (!taken) break;
      valueName = base + "." + std::to_string(n);
    }
  }
  host.ChatAdd(group, maxLines, valueName, line);
}

// Inserts the messages of the group named in the marker, in the order the host returns them and
// without further escaping.
void CHttpConnection::ChatTag(std::string& output, size_t capacity, const RequestVariables& parameters) {
  std::vector<ChatValue> values;
  if (!ctx_.host->ChatValues(parameters.Get("chatgroup"), values)) {
    InsertText(output, capacity, "No Messages<br>\r\n");
    return;
  }
  for (const auto& v : values) InsertText(output, capacity, v.second);
}

// With an "index" parameter this inserts a single image name, for use inside the template's own
// markup; without one it inserts table rows of images. If no task fits, the marker is replaced by
// nothing.
void CHttpConnection::GalleryTag(std::string& output, size_t capacity, const RequestVariables& parameters) {
  IWebHost& host = *ctx_.host;
  const RequestVariables::Variable* image = parameters.Find("image");
  GALLERYTASK task;
  bool found = false;
  for (const GALLERYTASK& t : host.GalleryTasks()) {
    // A task needs type 3 and at least one of the flags 0x04 and 0x80, and must have neither 0x40
    // nor 0x100: 0x84 passes, 0x44 does not. The first fitting task is used, narrowed by image
    // name if one is given.
    if (t.type != 3 || !(t.flags & (0x04 | 0x80)) || (t.flags & (0x40 | 0x100))) continue;
    if (image && !EqualsNoCase(image->value, t.imageName)) continue;
    task = t;
    found = true;
    break;
  }
  if (!found) return;
  // Thumbnails need the parameter as well as both flags of the task; otherwise the full images are
  // named.
  const bool thumbnails = parameters.Has("thumbnail") && (task.flags & 0x01) && (task.flags & 0x80);
  long long width = 0;
  // A missing, malformed or non-positive width gets the default, which also keeps the division
  // below from meeting zero.
  if (!ParseNumber(parameters.Get("width"), width) || width <= 0) width = thumbnails ? 4 : 2;
  // Numbers form a ring walked backwards: with start 1, stop 5 and current 2, the steps go 1, 5,
  // 4, 3, 2.
  auto previous = [&](int64_t i) { return i > task.start ? i - 1 : task.stop; };
  auto nameOf = [&](int64_t i) { return HtmlEscape(host.GalleryName(task, i, thumbnails)); };

  if (const RequestVariables::Variable* index = parameters.Find("index")) {
    long long n = 0;
    // A bad index inserts nothing. The bound of 1023 also limits the walk below.
    if (!ParseNumber(index->value, n) || n < 0 || n > 1023 || n >= task.stop - task.start) return;
    int64_t i = task.current;
    // 0 and 1 both mean one step back from the current number. In the ring above, index 2 gives 5.
    const long long steps = n <= 1 ? 1 : n;
    for (long long s = 0; s < steps; ++s) i = previous(i);
    InsertText(output, capacity, nameOf(i));
    return;
  }
  InsertText(output, capacity, "\r\n<tr>\r\n");
  int64_t i = task.current;
  // The walk normally ends once it comes back to the current number, whose cell is the last. The
  // cap ends it for longer rings, and also when the current number lies outside start and stop and
  // would never be met.
  for (size_t cells = 1; cells <= kMaxGalleryCells; ++cells) {
    i = previous(i);
    InsertText(output, capacity, "<td><img src=\"" + nameOf(i) + "\"></td>\r\n");
    // With a width of 2, a new row begins after cells 2, 4 and so on.
    if (cells % static_cast<size_t>(width) == 0) InsertText(output, capacity, "</tr><tr>\r\n");
    if (i == task.current) break;
  }
  InsertText(output, capacity, "</tr>\r\n");
}

// Takes over the opened file and answers in full, with the page or with an error.
void CHttpConnection::ServeTemplate(HTTPREQUEST& request, MappedFile file) {
  const struct stat& st = file.st;
  if (!file.fd.Valid() || !S_ISREG(st.st_mode)) {
    SendStatus(404);
    LogRequest(404, request);
    SendErrorPage("Error 404: Document not found.");
    return;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxTemplateBytes) {
    SendStatus(500);
    LogRequest(500, request);
    SendErrorPage("Error 500: Out Of Memory.");
    return;
  }
  std::string page;
  // Read through the open descriptor rather than by name, so the content comes from the file that
  // was opened.
  if (!platform::ReadWholeFile(file.fd.Get(), page, kMaxTemplateBytes)) {
    SendStatus(500);
    LogRequest(500, request);
    SendErrorPage("Error 500: Error reading file.");
    return;
  }
  // Leaves room for what the markers add: a page of 1000 bytes may grow to 258000.
  const size_t capacity = page.size() * 2 + 256000;
  std::string output;
  output.reserve(page.size() + 1024);
  bool anyMarker = false;
  size_t pos = 0;
  while (pos < page.size()) {
    const size_t marker = FindNoCase(page, "<!--&&", pos);
    if (marker == std::string::npos) {
      InsertText(output, capacity, std::string_view(page).substr(pos));
      break;
    }
    anyMarker = true;
    InsertText(output, capacity, std::string_view(page).substr(pos, marker - pos));
    // Steps over the six characters of the opening; blanks before the name are allowed.
    size_t p = marker + 6;
    while (p < page.size() && static_cast<unsigned char>(page[p]) <= 32) ++p;
    const size_t close = page.find("-->", p);
    // An unclosed marker extends to the end of the page, so nothing after it is copied.
    const size_t end = close == std::string::npos ? page.size() : close;
    size_t nameEnd = p;
    while (nameEnd < end && static_cast<unsigned char>(page[nameEnd]) > 32) ++nameEnd;
    // The name ends at the first blank or at the close; what follows is parsed as form pairs. In
    // "<!--&&gallery width=3-->" the name is "gallery".
    const std::string name = page.substr(p, nameEnd - p);
    std::string paramText = page.substr(nameEnd, end - nameEnd);
    RequestVariables parameters;
    ParseFormPairs(paramText, parameters);
    // A marker with another name is removed. Inserted text is not scanned again, so a marker typed
    // into a chat message stays plain text.
    if (EqualsNoCase(name, "chat")) ChatTag(output, capacity, parameters);
    else if (EqualsNoCase(name, "gallery")) GalleryTag(output, capacity, parameters);
    pos = close == std::string::npos ? page.size() : close + 3;
  }
  // Set before the request is logged, so the log call sees the final size.
  request.bytesSent = output.size();
  SendStatus(200);
  LogRequest(200, request);
  SendCommonHeaders();
  // A page with a marker can differ at each request and is dated now; one without keeps the file's
  // own time.
  Send("Last-modified: " + ProgramDateUtc(anyMarker ? time(nullptr) : st.st_mtime) + "\r\n");
  Send("Content-length: " + std::to_string(output.size()) + "\r\n");
  SendContentType(request.filePath);
  Send("\r\n");
  // A HEAD request gets the same headers, including the length, but no body.
  if (request.method != kHttpHead) Send(output);
}
