/*
 * Serves the administration page and the guest password form, both kept as files that ExtractPage
 * creates from built-in text when they are missing. ServeAdminPage first acts on a posted password
 * (restart, reboot, new settings) and then fills the page's markers, so the page shows the values
 * just stored. CheckGuest decides whether a visitor's request may go on, remembering in the host
 * each address that gave the right password. Both report the outcome of a comparison through
 * GuessChecked, after AdmitGuess has let the attempt through.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "foundation/event_log.h"
#include "foundation/protected_password.h"
#include "platform/files.h"
#include "webserver/guess_throttle.h"
#include "webserver/http_connection.h"
#include "webserver/path_map.h"
#include "webserver/web_host.h"

namespace {

// Lets a request path be compared with a bare name: "/login.act" becomes "login.act". A path of
// separators alone becomes empty.
std::string StripSeparators(std::string_view path) {
  while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
  return std::string(path);
}

// A setting given as a decimal number within 1..65535; anything else keeps the old value.
bool ParsePortLike(const std::string& text, uint32_t& out) {
  // Five digits give at most 99999, so the sum below cannot overflow 32 bits.
  if (text.empty() || text.size() > 5) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  // "0" and "70000" fail here, while "00080" passes as 80. The output is written only after this
  // test, so a caller's old value survives a failure.
  if (v == 0 || v > 65535) return false;
  out = v;
  return true;
}

// Fills "<!--$$$name-->" markers from the table; markers of other names are dropped.
std::string FillMarkers(const std::string& page, const std::vector<std::pair<std::string, std::string>>& values,
                        size_t capacity) {
  // The scan runs over the page and writes to a separate string, so a marker inside an inserted
  // value is not expanded in turn.
  static constexpr std::string_view kOpen = "<!--$$$";
  std::string out;
  size_t pos = 0;
  while (pos < page.size()) {
    const size_t m = page.find(kOpen, pos);
    if (m == std::string::npos) {
      InsertText(out, capacity, std::string_view(page).substr(pos));
      break;
    }
    InsertText(out, capacity, std::string_view(page).substr(pos, m - pos));
    const size_t close = page.find("-->", m + kOpen.size());
    // A marker that is never closed takes the rest of the page as its name, and the scan ends with
    // it.
    const size_t end = close == std::string::npos ? page.size() : close;
    std::string_view name = std::string_view(page).substr(m + kOpen.size(), end - m - kOpen.size());
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= 32) name.remove_suffix(1);
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= 32) name.remove_prefix(1);
    // Names match whatever their case, and the first match wins. With no match nothing is
    // inserted, which is how an unknown marker disappears.
    for (const auto& [n, v] : values) {
      if (EqualsNoCase(n, name)) {
        InsertText(out, capacity, v);
        break;
      }
    }
    pos = close == std::string::npos ? page.size() : close + 3;
  }
  return out;
}

}  // namespace

// Returns an empty string when the name is acceptable, otherwise the reason as a phrase to follow
// the name. An empty name is acceptable too.
std::string AdminPageNameProblem(std::string_view name) {
  if (name.empty()) return {};
  if (name.front() == '/' || name.front() == '\\') return "it must not begin with \"/\" or \"\\\"";
  if (name.back() == ' ') return "it must not end with a blank";
  // Read as unsigned, the bytes of a UTF-8 letter are 0x80 or more and pass; as signed characters
  // they could be negative and fail the test against 0x20.
  for (const unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "it must not hold a control character";
    if (c == '\\' || c == '?' || c == '#' || c == '%') {
      return std::string("it must not hold \"") + static_cast<char>(c) + "\"";
    }
  }
  size_t start = 0;
  for (;;) {
    // The last part has no slash after it, so find's "not found" is brought down to the name's
    // length. "a/../b" is tested as "a", then "..", where it is refused; "a..b" is one part and
    // passes.
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part == "." || part == "..") return "it must not hold a \".\" or \"..\" part";
    if (end == name.size()) return {};
    start = end + 1;
  }
}

// Makes sure a page file exists at the path and returns whether it can be served. A file already
// there is left alone unless it is recognised as an earlier built-in page, so an edited page keeps
// its changes.
bool CHttpConnection::ExtractPage(int resourceId, const std::string& path) {
  struct stat st {};
  const std::string native = platform::NativePath(path);
  const std::string_view page = BuiltinPage(resourceId);
  if (stat(native.c_str(), &st) == 0) {
    // A directory or other special file under this name can be neither served nor replaced.
    if (!S_ISREG(st.st_mode)) return false;
    std::string text;
    // The size is tested first so that a large page of the user's own is not read just to be
    // compared.
    if (st.st_size <= 4096 && platform::ReadWholeFile(native, text, 4096) && IsFormerBuiltinPage(resourceId, text)) {
      platform::AtomicReplaceFile(native, page);  // when it cannot be replaced, the old one still serves
    }
    return true;  // otherwise the user's page, used as it stands
  }
  // An unknown resource number has no built-in text, and no file is created for it.
  if (page.empty()) return false;
  std::error_code ec;
  // Folders that already exist are no error here.
  std::filesystem::create_directories(std::filesystem::path(native).parent_path(), ec);
  if (ec) return false;
  return platform::AtomicReplaceFile(native, page);
}

void CHttpConnection::ServeAdminPage(HTTPREQUEST& request) {
  IWebHost& host = *ctx_.host;
  std::string password;
  // With a readable but empty password neither branch below runs: posted fields change nothing and
  // the page is only shown.
  const bool readable = ReadPasswordSetting(host, "WebServerRemotePassword", password);
  if (!readable) {
    // Set, but it cannot be opened: until it is typed again no value is right, and the
    // page only shows the current values (what to do is said at start and in Settings).
    if (request.params.Has("restart") || request.params.Has("reboot") || request.params.Has("password")) {
      SendStatus(500);
      SendErrorPage("Incorrect Password");
      return;
    }
  } else if (!password.empty()) {
    const RequestVariables::Variable* restart = request.params.Find("restart");
    const RequestVariables::Variable* reboot = request.params.Find("reboot");
    const RequestVariables::Variable* given = request.params.Find("password");
    if (restart || reboot || given) {
      // One admission covers the whole request, even when it carries all three fields.
      if (!AdmitGuess(request, CGuessThrottle::kAdministration)) return;
      // Every field holding a password counts, so no field is a free oracle.
      const bool right = (!restart || PasswordsEqual(restart->value, password)) &&
                         (!reboot || PasswordsEqual(reboot->value, password)) &&
                         (!given || PasswordsEqual(given->value, password));
      // Reported before any action, so the attempt is counted even when a branch below returns
      // early.
      GuessChecked(request, CGuessThrottle::kAdministration, right);
    }
    // Each field permits only its own action. A restart is just requested here, and the page is
    // still served afterwards.
    if (restart && PasswordsEqual(restart->value, password)) {
      LogMessage("Web Server", "A restart of the program was requested from the administration page");
      host.RequestRestart();
    }
    if (reboot && PasswordsEqual(reboot->value, password)) {
      std::string reason;
      // Only a refusal ends the request, with the host's reason escaped for the page; after an
      // accepted reboot the handler carries on.
      if (!host.RebootSystem(reason)) {
        LogMessage("Web Server", ("A remote reboot was refused: " + reason).c_str(), nullptr, kLogWarning);
        SendStatus(500);
        LogRequest(500, request);
        SendErrorPage("Error 500: The computer cannot be rebooted: " + HtmlEscape(reason));
        return;
      }
    }
    if (given) {
      // This test stands before all the settings, so a wrong password changes none of them.
      if (!PasswordsEqual(given->value, password)) {
        SendStatus(500);
        SendErrorPage("Incorrect Password");
        return;
      }
      // A field that is not posted (an unticked box) leaves its setting as it was.
      if (request.params.Has("guest_access")) {
        // Only "on", in any case, stores 1; any other posted value stores 0.
        host.SetSettingDword("WebServerHttpEnable", EqualsNoCase(request.params.Get("guest_access"), "on") ? 1 : 0);
      }
      if (request.params.Has("require_password")) {
        host.SetSettingDword("WebServerHttp", EqualsNoCase(request.params.Get("require_password"), "on") ? 1 : 0);
      }
      uint32_t value = 0;
      // An empty or invalid number is skipped without a message, and the other settings are still
      // stored.
      if (ParsePortLike(request.params.Get("tcp_port"), value)) host.SetSettingDword("WebServerPort", value);
      if (ParsePortLike(request.params.Get("max_users"), value)) host.SetSettingDword("WebServerMaxUsers", value);
    }
  }

  const std::string pagePath = host.ProgramFolder() + "\\web\\admin.htm";
  if (!ExtractPage(194, pagePath)) {
    SendStatus(404);
    LogRequest(404, request);
    SendErrorPage("Error 404: Error extracting administration page.");
    return;
  }
  std::string page;
  if (!platform::ReadWholeFile(pagePath, page, 16u << 20)) {
    SendStatus(404);
    LogRequest(404, request);
    SendErrorPage("Error 404: Administration page not found.");
    return;
  }
  // Built after the settings are stored, so a new port appears at once. The page name and the
  // numbers land inside attributes of the form, hence the escaping of the name.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"formaction", HtmlEscape(PageName())},
      {"guest_access_state", host.GetSettingDword("WebServerHttpEnable", 0) ? "checked" : ""},
      {"require_password_state", host.GetSettingDword("WebServerHttp", 0) ? "checked" : ""},
      {"users_online", std::to_string(host.UsersOnline())},
      {"total_hits", std::to_string(host.TotalHits())},
      {"tcp_port", std::to_string(host.GetSettingDword("WebServerPort", 80))},
      {"max_users", std::to_string(host.GetSettingDword("WebServerMaxUsers", 80))},
  };
  // The limit leaves room for the values: a page of 1500 bytes may grow to 4024.
  const std::string filled = FillMarkers(page, values, page.size() * 2 + 1024);
  SendBuffer("admin.htm", filled.data(), filled.size());
}

// Returns true when the request may go on; on false the caller has nothing more to serve.
bool CHttpConnection::CheckGuest(HTTPREQUEST& request) {
  IWebHost& host = *ctx_.host;
  if (host.GuestKnown(request.clientAddress)) return true;
  const std::string pagePath = host.ProgramFolder() + "\\web\\pwd.htm";
  if (!ExtractPage(195, pagePath)) {
    SendStatus(404);
    LogRequest(404, request);
    SendErrorPage("Error 404: Error extracting administration page.");
    return false;
  }
  const RequestVariables::Variable* given = request.params.Find("password");
  // A password field counts only when posted to login.act; on any other path the form is shown.
  if (EqualsNoCase(StripSeparators(request.path), "login.act") && given) {
    std::string password;
    // A password that cannot be opened lets nobody in; the form comes back as for a
    // wrong one (what to do is said at start and in Settings).
    const bool readable = ReadPasswordSetting(host, "WebServerHttpPassword", password);
    // A password that cannot be opened cannot be guessed either, so such attempts are neither
    // admitted nor counted.
    if (readable && !AdmitGuess(request, CGuessThrottle::kGuest)) return false;
    const bool right = readable && PasswordsEqual(given->value, password);
    if (readable) GuessChecked(request, CGuessThrottle::kGuest, right);
    if (right) {
      host.GuestAdd(request.clientAddress);
      // The login address has done its work, so the request goes on as one for the root.
      request.path = "/";
      return true;
    }
  }
  // The built-in form has no markers to fill, so the file's path is passed without a buffer.
  SendBuffer(platform::NativePath(pagePath), nullptr, 0);
  return false;
}
