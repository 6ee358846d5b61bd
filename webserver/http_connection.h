#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/html_escape.h"
#include "platform/files.h"
#include "webserver/connection_pool.h"
#include "webserver/http_request.h"
#include "webserver/path_map.h"

class IWebHost;
class CServerLog;
class CGuessThrottle;

// What every connection of one server shares. The owner keeps it alive while the
// connection thread runs.
struct WebServerContext {
  IWebHost* host = nullptr;
  CServerLog* log = nullptr;
  CGuessThrottle* guesses = nullptr;  // slows password guessing; none: unchecked
  uint32_t cgiTimeoutMs = 30000;
};

// One accepted web client: it answers exactly one HTTP/1.0 request. Made, run and
// deleted on the connection thread.
class CHttpConnection : public IHttpConnection {
 public:
  explicit CHttpConnection(WebServerContext& context) : ctx_(context) {}

  void HandleRequest(const char* text, size_t count, const PEERADDRESS& peer, IReplyWriter& out,
                     const platform::Event& stop) override;

  // Reply building blocks shared by every handler.
  void SendStatus(uint32_t code);
  void SendCommonHeaders();
  void SendContentType(std::string_view name);
  void SendErrorPage(std::string_view message);
  // Serves the mapped file opened as `file` (request.filePath names it).
  void SendFileReply(HTTPREQUEST& request, MappedFile file);
  // A 200 reply for a memory block, or with no data for the file named `name`; not logged.
  void SendBuffer(const std::string& name, const char* data, size_t length);
  void LogRequest(uint32_t code, const HTTPREQUEST& request);

 private:
  void Dispatch(HTTPREQUEST& request);
  bool MapRequestFile(HTTPREQUEST& request, MappedFile& file);
  void SendLiveImage(const std::string& imageName, HTTPREQUEST& request);

  // Administration page, guest login, CGI.
  void ServeAdminPage(HTTPREQUEST& request);
  bool CheckGuest(HTTPREQUEST& request);
  bool RunCgi(HTTPREQUEST& request, const std::string& exe, const std::string& params, platform::UniqueFd file);
  bool ExtractPage(int resourceId, const std::string& path);
  // Whether a password of the request may be checked now. Otherwise the request is held
  // until the client's turn (and false), or refused with an answer when it cannot be.
  bool AdmitGuess(HTTPREQUEST& request, uint32_t kind);
  void GuessChecked(const HTTPREQUEST& request, uint32_t kind, bool right);

  // Templates, chat and gallery.
  void PostChat(const HTTPREQUEST& request);
  void ServeTemplate(HTTPREQUEST& request, MappedFile file);
  void ChatTag(std::string& output, size_t capacity, const RequestVariables& parameters);
  void GalleryTag(std::string& output, size_t capacity, const RequestVariables& parameters);

  bool Send(std::string_view bytes);
  std::string PageName();

  WebServerContext& ctx_;
  IReplyWriter* out_ = nullptr;
  const platform::Event* stop_ = nullptr;
  // The request was held and comes again: it was admitted and counted the first time.
  bool again_ = false;
  uint64_t heldSince_ = 0;  // on the throttle's clock
};

// The factory and the deleter the owner installs in the connection thread.
IHttpConnection* CreateHttpConnection(WebServerContext& context);
void DeleteHttpConnection(IHttpConnection* connection);

// "Content-type" of a file name, by its extension; "text/plain" without a match.
std::string ContentTypeFor(std::string_view name);

// The access log line in the combined log format. Quotes, backslashes and control
// bytes of the request's texts are written as \xHH so no line can be forged, and the
// query of a Referer is left out so no password reaches the log.
std::string FormatAccessLine(uint32_t code, const HTTPREQUEST& request, time_t when);

// Why no browser could ever reach the administration page under this name, or empty when
// one can ("" stands for "admin"). The server matches a request's decoded path without its
// leading separators; browsers resolve "." and ".." segments, turn '\' into '/', end the
// path at '?' or '#', drop blanks at its end and send a '%' as it stands.
std::string AdminPageNameProblem(std::string_view name);

// A stored password setting opened through the protected-password pair. False when it
// was set but cannot be opened: no password, the empty one included, is then right.
bool ReadPasswordSetting(IWebHost& host, const char* name, std::string& plain);

// Copies at most the room left (capacity - output size); returns the new size.
size_t InsertText(std::string& output, size_t capacity, std::string_view text);
// Plain text to HTML, appended to output up to capacity; returns the bytes appended.
size_t HtmlFromText(std::string& output, size_t capacity, std::string_view text, bool withLinks);

// The built-in administration form (194) and password form (195).
std::string_view BuiltinPage(int resourceId);
// Whether a page file still holds a built-in page exactly as an earlier version wrote it
// (one that a user has not edited, and that is replaced by the current one).
bool IsFormerBuiltinPage(int resourceId, std::string_view text);
