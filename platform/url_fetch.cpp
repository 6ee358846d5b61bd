/*
 * Runs HTTP, HTTPS and FTP transfers through libcurl's multi interface, one at a time per
 * UrlFetch, and adds small helpers for URLs and local files. Begin checks its input and builds an
 * Impl with both curl handles; the caller then repeats Step while it returns 1, until 0 (done) or
 * -1 (failed). During Step, libcurl calls the static functions of Impl, which pass the data on to
 * the caller's receive and send functions. End, the next Begin or the destructor frees the
 * handles, while the error, response code and server reply stay in the UrlFetch object.
 */
#include "platform/url_fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/late_library.h"

namespace platform {
namespace {

// libcurl, loaded at the first transfer rather than with the program: it and the 25 libraries
// it needs would otherwise be mapped and bound before the first window shows.
struct CurlLibrary : LateTable {
  // The pointers are filled by symbol name in Curl(), where nothing compares types, so each
  // declaration must match libcurl's own.
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  // The value is variadic and gets no conversion to what the option expects: callers must pass
  // exactly a long, a curl_off_t or a pointer, hence the 1L literals and the casts in Begin.
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
  void (*url_cleanup)(CURLU*);
  void (*free)(void*);
};

// Loaded once for the process and never unloaded.
const CurlLibrary& Curl() {
  static const CurlLibrary library = [] {
    CurlLibrary c = LoadLateTable<CurlLibrary>("libcurl.so.4", [](LateLibrary& lib, CurlLibrary& t) {
      lib.Find("curl_global_init", t.global_init)
          .Find("curl_easy_init", t.easy_init)
          .Find("curl_easy_setopt", t.easy_setopt)
          .Find("curl_easy_cleanup", t.easy_cleanup)
          .Find("curl_easy_getinfo", t.easy_getinfo)
          .Find("curl_easy_strerror", t.easy_strerror)
          .Find("curl_multi_init", t.multi_init)
          .Find("curl_multi_cleanup", t.multi_cleanup)
          .Find("curl_multi_add_handle", t.multi_add_handle)
          .Find("curl_multi_remove_handle", t.multi_remove_handle)
          .Find("curl_multi_perform", t.multi_perform)
          .Find("curl_multi_info_read", t.multi_info_read)
          .Find("curl_multi_poll", t.multi_poll)
          .Find("curl_slist_append", t.slist_append)
          .Find("curl_slist_free_all", t.slist_free_all)
          .Find("curl_url", t.url)
          .Find("curl_url_set", t.url_set)
          .Find("curl_url_get", t.url_get)
          .Find("curl_url_cleanup", t.url_cleanup)
          .Find("curl_free", t.free);
    });
    // Runs inside the initializer of the static, so once per process and before any caller
    // receives the table, even when several threads make the first call together.
    if (c.usable) c.global_init(CURL_GLOBAL_DEFAULT);
    return c;
  }();
  return library;
}

// Loads libcurl at the first call; false (with the reason) when it cannot be had.
bool GlobalInit(std::string* why = nullptr) { return Curl().Ready(why); }

// Sockets close on exec like every other descriptor of the program.
curl_socket_t OpenSocket(void*, curlsocktype, curl_sockaddr* address) {
  // Setting the flag in the socket call itself leaves no moment in which another thread's fork and
  // exec could inherit the descriptor.
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

// State of one transfer. libcurl holds this object's address as the user pointer of its callbacks,
// so it must stay in place until the easy handle is gone.
struct UrlFetch::Impl {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  // Set once multi_add_handle has succeeded; Release detaches the easy handle only then.
  bool attached = false;
  ReceiveFn receive;
  SendFn send;
  uint64_t received = 0;
  // Zero means no limit.
  uint64_t maxBytes = 0;
  // Lets Step tell a stop at the size limit from other write failures, which libcurl reports with
  // the same code.
  bool tooLarge = false;
  // libcurl writes here for as long as the easy handle lives, so the buffer belongs to the Impl
  // and not to Begin's stack.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string userAgent, username, password;
  std::string replyLine;  // the FTP server's reply being read
  std::string lastReply;  // its last complete reply line

  // Keeps the FTP server's last reply line (libcurl hands them over as headers in), so
  // that a failure can say what the server answered.
  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type != CURLINFO_HEADER_IN) return 0;
    auto* self = static_cast<Impl*>(user);
    // A line may arrive in pieces, so it is gathered in replyLine across calls: "22" followed by
    // "6 Done" and CR LF leaves "226 Done" in lastReply. Empty lines do not replace the last
    // reply, and text beyond 512 characters is dropped.
    for (size_t i = 0; i < size; ++i) {
      const char c = data[i];
      if (c == '\n') {
        if (!self->replyLine.empty() && self->replyLine.back() == '\r') self->replyLine.pop_back();
        if (!self->replyLine.empty()) self->lastReply = self->replyLine;
        self->replyLine.clear();
      } else if (self->replyLine.size() < 512) {
        // A reply shown in the log: control bytes are dropped.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) self->replyLine += c;
      }
    }
    return 0;
  }
  // libcurl does not copy this list, so it has to outlive the easy handle.
  curl_slist* commands = nullptr;
  std::function<void()> beforeRequest;

  // Called when the connection is ready and before the request goes out; with redirects it can run
  // more than once.
  static int OnPreRequest(void* user, char*, char*, int, int) {
    auto* self = static_cast<Impl*>(user);
    if (self->beforeRequest) self->beforeRequest();
    return CURL_PREREQFUNC_OK;
  }

  // Any return value other than n makes libcurl abort the transfer, which is how both the size
  // limit and a false from the receiver stop it.
  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t n = size * count;
    // With a limit of 1000 and 900 bytes received, a piece of 200 is refused whole, so the
    // receiver never gets part of it. This also covers servers that announce no size.
    if (self->maxBytes && self->received + n > self->maxBytes) {
      self->tooLarge = true;
      return 0;
    }
    self->received += n;
    if (self->receive && !self->receive(reinterpret_cast<const uint8_t*>(data), n)) return 0;
    return n;
  }

  // The sender's return value goes straight to libcurl: the number of bytes placed in the buffer,
  // with 0 as the end of the upload.
  static size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (!self->send) return 0;
    return self->send(reinterpret_cast<uint8_t*>(buffer), size * count);
  }

  // The order matters: detach the easy handle, clean it up, then the multi handle, and free the
  // command list last since the easy handle refers to it. The pointers are cleared so that a
  // second call does nothing.
  void Release() {
    if (multi && easy && attached) Curl().multi_remove_handle(multi, easy);
    attached = false;
    if (easy) Curl().easy_cleanup(easy);
    if (multi) Curl().multi_cleanup(multi);
    if (commands) Curl().slist_free_all(commands);
    easy = nullptr;
    multi = nullptr;
    commands = nullptr;
  }
  ~Impl() { Release(); }
};

UrlFetch::UrlFetch() = default;
UrlFetch::~UrlFetch() { End(); }

// Ends any earlier transfer first. On each failure it returns false with error_ and errorText_ set
// and no Impl left, so a following Step returns -1.
bool UrlFetch::Begin(const std::string& url, const UrlFetchOptions& o, ReceiveFn receive, SendFn send) {
  End();
  error_ = 0;
  errorText_.clear();
  if (std::string why; !GlobalInit(&why)) {
    error_ = CURLE_FAILED_INIT;
    errorText_ = why;
    return false;
  }
  responseCode_ = 0;
  serverReply_.clear();
  // libcurl sends the login as it is: CR or LF in it would add FTP commands.
  constexpr std::string_view kBreaks("\r\n\0", 3);
  // The explicit length of 3 keeps the NUL in the set. A NUL matters because the texts reach
  // libcurl through c_str(), which would cut them short there.
  bool commandBreak = false;
  for (const std::string& c : o.ftpCommands) commandBreak |= c.find_first_of(kBreaks) != std::string::npos;
  if (url.find_first_of(kBreaks) != std::string::npos || o.username.find_first_of(kBreaks) != std::string::npos ||
      o.password.find_first_of(kBreaks) != std::string::npos || commandBreak) {
    error_ = CURLE_BAD_FUNCTION_ARGUMENT;
    errorText_ = "the URL, user name, password or a command holds a line break or a NUL byte";
    return false;
  }
  impl_ = std::make_unique<Impl>();
  Impl& d = *impl_;
  d.easy = Curl().easy_init();
  d.multi = Curl().multi_init();
  if (!d.easy || !d.multi) {
    error_ = CURLE_OUT_OF_MEMORY;
    errorText_ = "out of memory";
    impl_.reset();
    return false;
  }
  d.receive = std::move(receive);
  d.send = std::move(send);
  d.maxBytes = o.maxBytes;
  d.userAgent = o.userAgent;
  d.username = o.username;
  d.password = o.password;
  d.beforeRequest = o.beforeRequest;
  CURL* e = d.easy;
  Curl().easy_setopt(e, CURLOPT_ERRORBUFFER, d.errorBuffer);
  // Keeps libcurl from using signals for its time-outs, which a program with several threads
  // needs.
  Curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  // Other schemes, such as file, are refused, and a redirect cannot lead from the web to an FTP
  // server.
  Curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  Curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  Curl().easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // An error page is a failed transfer, not the file that was asked for.
  Curl().easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  // To libcurl, a zero total time means no limit, while a zero connect time selects its built-in
  // default.
  Curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeoutMs));
  Curl().easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(o.totalTimeoutMs));
  // Refuses a file up front when the server announces its size; OnWrite enforces the limit on the
  // bytes that actually arrive.
  if (o.maxBytes) Curl().easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.maxBytes));
  if (!d.userAgent.empty()) Curl().easy_setopt(e, CURLOPT_USERAGENT, d.userAgent.c_str());
  if (!d.username.empty()) {
    Curl().easy_setopt(e, CURLOPT_USERNAME, d.username.c_str());
    Curl().easy_setopt(e, CURLOPT_PASSWORD, d.password.c_str());
  }
  Curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
  Curl().easy_setopt(e, CURLOPT_WRITEDATA, &d);
  Curl().easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Impl::OnDebug);
  Curl().easy_setopt(e, CURLOPT_DEBUGDATA, &d);
  Curl().easy_setopt(e, CURLOPT_VERBOSE, 1L);  // only to reach the debug function; nothing is printed
  if (d.beforeRequest) {
    Curl().easy_setopt(e, CURLOPT_PREREQFUNCTION, &Impl::OnPreRequest);
    Curl().easy_setopt(e, CURLOPT_PREREQDATA, &d);
  }
  if (o.upload) {
    // An upload makes the folders it goes to that do not exist yet, one level at a time.
    Curl().easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
    // After a failed change of folder libcurl tries to create it and then changes again, even if
    // the creation failed, since another session may have made it meanwhile.
    Curl().easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
  } else {
    // Names the file by its full path in the FTP command, without changing folders first.
    Curl().easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  }
  // Active mode announces the control connection's own address.
  if (!o.passive) Curl().easy_setopt(e, CURLOPT_FTPPORT, "-");
  if (o.upload) {
    Curl().easy_setopt(e, CURLOPT_UPLOAD, 1L);
    Curl().easy_setopt(e, CURLOPT_READFUNCTION, &Impl::OnRead);
    Curl().easy_setopt(e, CURLOPT_READDATA, &d);
    // A size of 0 is not passed on, so libcurl then treats the length as unknown.
    if (o.uploadSize) Curl().easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(o.uploadSize));
  }
  for (const std::string& c : o.ftpCommands) {
    // A failed append returns null and leaves the old list intact; the separate variable keeps
    // that list reachable for Release to free.
    curl_slist* more = Curl().slist_append(d.commands, c.c_str());
    if (!more) {
      error_ = CURLE_OUT_OF_MEMORY;
      errorText_ = "out of memory";
      impl_.reset();
      return false;
    }
    d.commands = more;
  }
  if (d.commands) {
    Curl().easy_setopt(e, CURLOPT_QUOTE, d.commands);
    // Without an upload the commands are the whole job, so no file or listing is fetched after
    // them.
    if (!o.upload) Curl().easy_setopt(e, CURLOPT_NOBODY, 1L);
  }
  if (Curl().easy_setopt(e, CURLOPT_URL, url.c_str()) != CURLE_OK) {
    error_ = CURLE_URL_MALFORMAT;
    errorText_ = "malformed URL";
    impl_.reset();
    return false;
  }
  // This only registers the transfer; connecting starts with the first multi_perform in Step.
  if (Curl().multi_add_handle(d.multi, e) != CURLM_OK) {
    error_ = CURLE_FAILED_INIT;
    errorText_ = "cannot start the transfer";
    impl_.reset();
    return false;
  }
  d.attached = true;
  return true;
}

bool UrlFetch::CommandRefused() const { return error_ == CURLE_QUOTE_ERROR; }

// Does one round of work and then waits up to waitMs. A signalled cancel event merely ends the
// wait early and still gives 1, so the caller has to check the event and call End itself.
int UrlFetch::Step(const Event& cancel, uint32_t waitMs) {
  if (!impl_) return -1;
  Impl& d = *impl_;
  int running = 0;
  if (Curl().multi_perform(d.multi, &running) != CURLM_OK) {
    error_ = CURLE_FAILED_INIT;
    errorText_ = "transfer engine failed";
    return -1;
  }
  int left = 0;
  // Messages are read before `running` is tested: the call that finishes a transfer reports zero
  // running and queues its result together, so the other order would turn a success into an error.
  while (CURLMsg* m = Curl().multi_info_read(d.multi, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    // Copied out of the Impl so that the code and reply can still be read after End.
    Curl().easy_getinfo(d.easy, CURLINFO_RESPONSE_CODE, &responseCode_);
    serverReply_ = d.lastReply;
    const CURLcode rc = m->data.result;
    if (rc == CURLE_OK) return 0;
    // A piece refused by OnWrite comes back as a general write error, so the flag replaces it with
    // the real cause. Otherwise the detailed text is preferred, with libcurl's standard one when
    // the buffer is empty.
    error_ = d.tooLarge ? CURLE_FILESIZE_EXCEEDED : rc;
    errorText_ = d.tooLarge ? "the download exceeds its size limit"
                            : (d.errorBuffer[0] ? d.errorBuffer : Curl().easy_strerror(rc));
    return -1;
  }
  if (running == 0) {
    // Finished without a message: treat as done only when curl says so above.
    error_ = CURLE_RECV_ERROR;
    errorText_ = "transfer ended without a result";
    return -1;
  }
  curl_waitfd extra{};
  extra.fd = cancel.Fd();
  extra.events = CURL_WAIT_POLLIN;
  // Wakes for libcurl's sockets and timers as well as for the cancel event. An invalid event is
  // left out of the wait.
  Curl().multi_poll(d.multi, cancel.Valid() ? &extra : nullptr, cancel.Valid() ? 1u : 0u, static_cast<int>(waitMs),
                  nullptr);
  return 1;
}

void UrlFetch::End() { impl_.reset(); }

bool CanonicalizeUrl(const std::string& url, std::string& out) {
  if (!GlobalInit()) return false;
  CURLU* h = Curl().url();
  if (!h) return false;
  bool ok = false;
  if (Curl().url_set(h, CURLUPART_URL, url.c_str(), CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* text = nullptr;
    if (Curl().url_get(h, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
      out = text;
      ok = true;
    }
    // The text was allocated by libcurl and must go back through its own free; null, when url_get
    // failed, is accepted.
    Curl().free(text);
  }
  Curl().url_cleanup(h);
  return ok;
}

// stat follows symbolic links, so a link to a regular file counts, while folders, pipes and
// devices do not.
bool IsExistingLocalFile(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  return stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Creates an empty file and leaves it in place to reserve the name; the caller then has to remove
// it. `path` is set only on success.
bool MakeTempTransferFile(std::string& path) {
  const char* dir = getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/~KVXXXXXX";
  // Replaces the six X characters in place, so `pattern` holds the real name afterwards.
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  path = pattern;
  return true;
}

}  // namespace platform
