/*
 * Answers one HTTP/1.0 request: HandleRequest parses it and has the host admit it, and Dispatch
 * picks the administration page, a live image, a CGI program, a template, a plain file or an
 * error. Replies go through out_, which is set only while HandleRequest runs, in the order status
 * line, headers, blank line, body. A request that must wait for its password turn is deferred and
 * comes through HandleRequest again on the same object, where again_ keeps it from being admitted
 * and counted twice.
 */
#include "webserver/http_connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/path_utils.h"
#include "foundation/protected_password.h"
#include "net/mime_message.h"
#include "platform/files.h"
#include "webserver/guess_throttle.h"
#include "webserver/http_time.h"
#include "webserver/path_map.h"
#include "webserver/server_log.h"
#include "webserver/web_host.h"

namespace {

constexpr char kServerHeader[] = "Server: Marrowfield Corvello 2.0 Beta 0013\r\n";

// Image types the image object encodes, by extension.
bool IsImageTypeName(std::string_view ext) {
  static const char* const kTypes[] = {"jpg", "jpeg", "bmp", "dib", "png", "wmf", "emf", "gif", "ico"};
  for (const char* t : kTypes) {
    if (EqualsNoCase(ext, t)) return true;
  }
  return false;
}

// Escapes at most `maxLength` bytes of the text into at most `maxOutput` bytes; an
// escape that would not fit is left out whole, so a cut text is still well formed.
std::string EscapeLogText(std::string_view text, size_t maxLength, size_t maxOutput = SIZE_MAX) {
  if (text.size() > maxLength) text = text.substr(0, maxLength);
  std::string out;
  out.reserve(std::min(text.size(), maxOutput));
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      // An escape takes four bytes, a quote becoming \x22, so with three bytes left the text ends
      // here and not inside the escape.
      if (out.size() + 4 > maxOutput) break;
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      if (out.size() + 1 > maxOutput) break;
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string StripLeadingSeparators(std::string_view path) {
  while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
  return std::string(path);
}

}  // namespace

std::string ContentTypeFor(std::string_view name) {
  std::string type;
  // The view need not end in a null byte, so a temporary string supplies one; it lives until the
  // call returns.
  if (!GetMimeType(std::string(name).c_str(), &type)) type = "text/plain";
  return type;
}

bool ReadPasswordSetting(IWebHost& host, const char* name, std::string& plain) {
  return UnprotectPassword(host.GetSettingString(name, ""), plain);
}

std::string FormatAccessLine(uint32_t code, const HTTPREQUEST& request, time_t when) {
  const uint32_t a = request.clientAddress;  // network order: first byte first in memory
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&a);
  std::string referer = request.headers.Get("Referer");
  const size_t query = referer.find('?');
  if (query != std::string::npos) referer.resize(query);
  const std::string agentText = request.headers.Get("User-Agent");
  char head[128];
  snprintf(head, sizeof head, "%u.%u.%u.%u - - [%s] ", b[0], b[1], b[2], b[3], LogTime(when).c_str());
  char mid[64];
  snprintf(mid, sizeof mid, " %u %llu ", code, static_cast<unsigned long long>(request.bytesSent));

  // The whole line has to fit into a log line, so its form survives a long request:
  // the request field gives way first, the referrer and the agent only when they
  // alone would leave the request less than a quarter of the room.
  const size_t fixed = strlen(head) + strlen(mid) + 7;  // three pairs of quotes and a blank
  // Both sizes are unsigned, so a plain subtraction would wrap to a huge room if the fixed parts
  // were longer than a line.
  const size_t room = CServerLog::kMaxLine > fixed ? CServerLog::kMaxLine - fixed : 0;
  std::string path = EscapeLogText(request.path, HTTPREQUEST::kMaxPath);
  std::string ref = EscapeLogText(referer, 1023);
  std::string agent = EscapeLogText(agentText, 1023);
  if (path.size() + ref.size() + agent.size() > room) {
    // With a room of 900, a path of 2000, a referrer of 500 and an agent of 600, the path is
    // promised 225 and 675 are left. Both others exceed half of that, so each gets 337 and the
    // path ends up with 226. With a referrer of only 100, that one stays whole and the agent gets
    // 575.
    const size_t pathShare = std::min(path.size(), room / 4);
    size_t refRoom = ref.size(), agentRoom = agent.size();
    if (ref.size() + agent.size() + pathShare > room) {
      const size_t left = room - pathShare;
      if (ref.size() <= left / 2) agentRoom = left - ref.size();
      else if (agent.size() <= left / 2) refRoom = left - agent.size();
      else refRoom = agentRoom = left / 2;
      // Escaped again from the raw text, since cutting the escaped text could split an escape in
      // the middle.
      ref = EscapeLogText(referer, 1023, refRoom);
      agent = EscapeLogText(agentText, 1023, agentRoom);
    }
    path = EscapeLogText(request.path, HTTPREQUEST::kMaxPath, room - ref.size() - agent.size());
  }
  std::string line = head;
  line += '"';
  line += path;
  line += '"';
  line += mid;
  line += '"';
  line += ref;
  line += "\" \"";
  line += agent;
  line += '"';
  return line;
}

IHttpConnection* CreateHttpConnection(WebServerContext& context) { return new CHttpConnection(context); }
void DeleteHttpConnection(IHttpConnection* connection) { delete connection; }

// Gives false when there is no writer. The reply methods here ignore the result, so after a failed
// write they still run to their end.
bool CHttpConnection::Send(std::string_view bytes) { return out_ && out_->Write(bytes); }

std::string CHttpConnection::PageName() {
  std::string name = ctx_.host->GetSettingString("WebServerRemotePage", "admin");
  // An empty name would equal the stripped path of "/", and the administration page would then
  // take the place of the start page.
  return name.empty() ? std::string("admin") : name;
}

void CHttpConnection::HandleRequest(const char* text, size_t count, const PEERADDRESS& peer, IReplyWriter& out,
                                    const platform::Event& stop) {
  out_ = &out;
  stop_ = &stop;
  HTTPREQUEST request;
  // This check of the host covers the methods called from here, which use ctx_.host without
  // testing it.
  if (ParseRequest(text, count, request) && ctx_.host) {
    request.clientAddress = peer.address;
    request.clientPort = peer.port;
    if (!again_ && !ctx_.host->AdmitRequest(request)) {
      SendStatus(403);
      LogRequest(403, request);
      SendErrorPage("Error 403: Access Denied.");
    } else {
      Dispatch(request);
    }
  }
  // Both point to objects that belong to the caller and may be gone after the return.
  out_ = nullptr;
  stop_ = nullptr;
}

// After false the caller must write nothing more: the request is either deferred or already
// answered with an error. The kind has to be a CGuessThrottle::Kind value.
bool CHttpConnection::AdmitGuess(HTTPREQUEST& request, uint32_t kind) {
  CGuessThrottle* guesses = ctx_.guesses;
  if (!guesses) return true;
  const uint64_t wait = guesses->TryWaitMs(request.clientAddress, static_cast<CGuessThrottle::Kind>(kind));
  if (wait == 0) return true;
  // Held no longer than the longest delay in all: a client that sends tries faster than
  // its turns come has the ones left over refused unchecked.
  const uint64_t now = guesses->Now();
  if (!again_) heldSince_ = now;
  // A request first held at 0 s that comes again at 40 s and is told to wait 30 s more would reach
  // 70 s, over the limit of 60, and is refused. The limit is tested before Defer, so the wait
  // surely fits into 32 bits.
  if (now - heldSince_ + wait <= CGuessThrottle::kMaxDelayMs && out_ && out_->Defer(static_cast<uint32_t>(wait))) {
    again_ = true;
    return false;
  }
  guesses->Refused(request.clientAddress, static_cast<CGuessThrottle::Kind>(kind));
  SendStatus(500);
  LogRequest(500, request);
  SendErrorPage("Error 500: Too many wrong passwords. Try again later.");
  return false;
}

// Belongs after each password check that AdmitGuess let through: the throttle learns only from
// here whether to lengthen the delay or clear the count.
void CHttpConnection::GuessChecked(const HTTPREQUEST& request, uint32_t kind, bool right) {
  if (!ctx_.guesses) return;
  if (right) ctx_.guesses->Succeeded(request.clientAddress, static_cast<CGuessThrottle::Kind>(kind));
  else ctx_.guesses->Failed(request.clientAddress, static_cast<CGuessThrottle::Kind>(kind));
}

// Has to come before any header. A code without a case of its own goes out as 500, while the host
// is told the code as passed.
void CHttpConnection::SendStatus(uint32_t code) {
  switch (code) {
    case 200: Send("HTTP/1.0 200 OK\r\n"); break;
    case 403: Send("HTTP/1.0 403 Forbidden\r\n"); break;
    case 404: Send("HTTP/1.0 404 Document Not Found\r\n"); break;
    default: Send("HTTP/1.0 500 Server Error\r\n"); break;
  }
  ctx_.host->OnStatus(code);
}

// Leaves the header block open: the caller adds its own headers and the blank line that ends them.
void CHttpConnection::SendCommonHeaders() {
  Send(kServerHeader);
  Send("Date: " + HttpDate(time(nullptr)) + "\r\n");
}

void CHttpConnection::SendContentType(std::string_view name) { Send("Content-type: " + ContentTypeFor(name) + "\r\n"); }

// Sends headers and body but no status line, so SendStatus must come first. The message is put
// into the page as HTML, without escaping.
void CHttpConnection::SendErrorPage(std::string_view message) {
  const std::string page = "<HTML> <BODY><p><big><big>" + std::string(message) + "</big></big></p> </BODY></HTML>";
  SendCommonHeaders();
  Send("Last-modified: \r\n");
  Send("Content-length: " + std::to_string(page.size()) + "\r\n");
  SendContentType("htm");
  Send("\r\n");
  Send(page);
}

// The line includes request.bytesSent, so a handler sets that field before it calls this.
void CHttpConnection::LogRequest(uint32_t code, const HTTPREQUEST& request) {
  if (!ctx_.log) return;
  const uint32_t type = code == 403 || code == 404 || code == 500 ? kLogAccessFailed : kLogAccess;
  ctx_.log->AddEntry(type, FormatAccessLine(code, request, time(nullptr)).c_str());
}

void CHttpConnection::SendBuffer(const std::string& name, const char* data, size_t length) {
  std::string fileData;
  if (!data) {
    // The file is read before the status line goes out, because a 200 already sent could not be
    // turned into a 404.
    if (!platform::ReadWholeFile(name, fileData)) {
      SendStatus(404);
      SendErrorPage("Error 404: Document not found.");
      return;
    }
    data = fileData.data();
    length = fileData.size();
  }
  SendStatus(200);
  SendCommonHeaders();
  Send("Last-modified: " + ProgramDateUtc(time(nullptr)) + "\r\n");
  Send("Content-length: " + std::to_string(length) + "\r\n");
  SendContentType(name);
  Send("\r\n");
  Send(std::string_view(data, length));
}

// Works on the file already opened and its stat data; the path is used only to choose the content
// type and is not opened again.
void CHttpConnection::SendFileReply(HTTPREQUEST& request, MappedFile file) {
  const struct stat& st = file.st;
  // Directories, pipes and devices can be opened too but have no fixed content to send, so they
  // are answered like a missing file.
  if (!file.fd.Valid() || !S_ISREG(st.st_mode)) {
    SendStatus(404);
    LogRequest(404, request);
    SendErrorPage("Error 404: Document not found.");
    return;
  }
  request.bytesSent = static_cast<uint64_t>(st.st_size);
  SendStatus(200);
  LogRequest(200, request);
  SendCommonHeaders();
  Send("Last-modified: " + ProgramDateUtc(st.st_mtime) + "\r\n");
  Send("Content-length: " + std::to_string(request.bytesSent) + "\r\n");
  SendContentType(request.filePath);
  Send("\r\n");
  // A HEAD request ends after the headers, which still state the length of the full file.
  if (request.method == kHttpHead || !out_) return;
  // Streamed from the file, so a large file never has to fit into memory.
  out_->WriteFile(file.fd.Release(), 0, request.bytesSent);
}

void CHttpConnection::SendLiveImage(const std::string& imageName, HTTPREQUEST& request) {
  const std::string ext = FileExtension(request.path);
  // A path such as "/" or "/index.htm" names no image type, so the picture is encoded as JPEG. The
  // same name later sets the content type, which keeps the two in step.
  const std::string typeName = IsImageTypeName(ext) ? request.path : std::string("file.jpg");
  std::vector<uint8_t> encoded;
  // Composed before anything is sent, so that each failure can still be answered with a 500.
  switch (ctx_.host->ComposeImage(imageName, typeName, encoded)) {
    case LiveImageResult::kOk:
      break;
    case LiveImageResult::kInvalidImage:
      SendStatus(500);
      LogRequest(500, request);
      SendErrorPage("Error 500: Invalid Image Object.");
      return;
    case LiveImageResult::kComposeFailed:
      SendStatus(500);
      LogRequest(500, request);
      SendErrorPage("Error 500: Unable to create image.");
      return;
    case LiveImageResult::kEncodeFailed:
      SendStatus(500);
      LogRequest(500, request);
      SendErrorPage("Error 500: Error encoding image.");
      return;
  }
  request.bytesSent = encoded.size();
  SendStatus(200);
  LogRequest(200, request);
  SendCommonHeaders();
  Send("Last-modified: \r\n");
  Send("Content-length: " + std::to_string(encoded.size()) + "\r\n");
  SendContentType(typeName);
  Send("\r\n");
  if (request.method != kHttpHead) Send(std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
}

bool CHttpConnection::MapRequestFile(HTTPREQUEST& request, MappedFile& file) {
  if (request.badPath) {
    // Dispatch looks at filePath even after false; when it is empty, a bad path does not pass for
    // an index page.
    request.filePath.clear();
    return false;
  }
  IWebHost& host = *ctx_.host;
  const std::string program = host.ProgramFolder();
  // The FTP log may be kept in a folder the map serves; the program's other logs lie in
  // the program folder itself, which is never served.
  std::string ftpLog = host.GetSettingString("FtpLogFile", "FtpLog.txt");
  if (ftpLog.empty()) ftpLog = "FtpLog.txt";
  const std::vector<std::string> logs = {platform::NativePath(BuildPath(program, ftpLog))};
  return MapFile(request.path, host.FolderMap(), program, request.filePath, logs, &file);
}

// The order of the steps decides what wins when several could answer: the administration page,
// then live images, then files, and a live image again in place of a missing index page.
void CHttpConnection::Dispatch(HTTPREQUEST& request) {
  IWebHost& host = *ctx_.host;
  if (request.method == 0) {
    SendStatus(500);
    LogRequest(500, request);
    SendErrorPage("Error 500: Invalid Request.");
    return;
  }
  // Matched ahead of the guest check, so the administration page does not ask for a guest login
  // first.
  if (host.GetSettingDword("WebServerRemote", 0) && EqualsNoCase(StripLeadingSeparators(request.path), PageName())) {
    if (!again_) host.OnGraphEvent(kGraphWebServed);
    ServeAdminPage(request);
    return;
  }
  // On false CheckGuest has dealt with the request, so nothing further may be sent.
  if (host.GetSettingDword("WebServerHttp", 0) && !CheckGuest(request)) return;

  // Comes after the guest check, so a request turned back there posts nothing, and one that was
  // held posts only when it is let through.
  PostChat(request);

  const std::string name = StripLeadingSeparators(request.path);
  if (!name.empty() && !request.badPath) {
    for (const auto& [publicName, imageName] : host.ImageMap()) {
      // The public name must match in case as well, unlike the page name above. An entry without
      // an image is passed over, and the path may still lead to a file.
      if (publicName == name && !imageName.empty()) {
        host.OnGraphEvent(kGraphWebServed);
        SendLiveImage(imageName, request);
        return;
      }
    }
  }

  MappedFile file;
  if (MapRequestFile(request, file)) {
    const std::string ext = FileExtension(request.filePath);
    // A file without an extension is never given to a CGI handler, not even to one whose own
    // extension is empty.
    if (!ext.empty()) {
      for (const CGIHANDLER& handler : host.CgiHandlers()) {
        if (EqualsNoCase(handler.ext, ext)) {
          host.OnGraphEvent(kGraphWebServed);
          // The open file moves into the call, so file must not be used afterwards; the return
          // sees to that.
          RunCgi(request, handler.exe, handler.params, std::move(file.fd));
          return;
        }
      }
    }
    host.OnGraphEvent(kGraphWebServed);
    // Reached only when no CGI handler claimed the extension, so a handler set up for "htm" takes
    // precedence over the templates.
    if (EqualsNoCase(ext, "htm") || EqualsNoCase(ext, "html")) ServeTemplate(request, std::move(file));
    else SendFileReply(request, std::move(file));
    return;
  }

  const std::string fileName = FileNamePart(request.filePath);
  if (EqualsNoCase(fileName, "index.htm") || EqualsNoCase(fileName, "index.html")) {
    const auto imageMap = host.ImageMap();
    // The first entry of the image map is preferred, and the host's first image is asked for only
    // when the map is empty. If the chosen name is empty, the request ends as a 404.
    const std::string image = imageMap.empty() ? host.FirstImageName() : imageMap.front().second;
    if (!image.empty()) {
      SendLiveImage(image, request);
      return;
    }
  }
  host.OnGraphEvent(kGraphWeb404);
  SendStatus(404);
  LogRequest(404, request);
  SendErrorPage("Error 404: Document not found.");
}
