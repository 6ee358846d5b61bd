#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/event.h"

namespace platform {

// Limits and login of one URL transfer. Only http, https and ftp are fetched; a
// redirect may lead to http or https only. TLS peers are verified.
struct UrlFetchOptions {
  std::string userAgent;
  std::string username;  // empty: none (or what the URL carries)
  std::string password;
  bool upload = false;
  uint64_t uploadSize = 0;  // bytes the send function will give, when known
  bool passive = true;      // FTP data connection mode
  uint32_t connectTimeoutMs = 15000;
  uint32_t totalTimeoutMs = 120000;
  uint64_t maxBytes = 32ull << 20;  // downloads larger than this fail
  // FTP commands sent after the login ("DELE folder/name"); a refused one fails the
  // transfer. Without an upload nothing else is transferred.
  std::vector<std::string> ftpCommands;
  // Called inside Step once the connection is up and logged in, just before the request
  // itself goes (for an FTP upload: before its folder commands and its STOR), so that a
  // caller can note what the server may hold from then on.
  std::function<void()> beforeRequest;
};

// One transfer through libcurl, stepped by its caller's thread. Received bytes go to the
// receive function (false aborts), bytes to upload come from the send function (0 ends
// the upload). Both run inside Step on the calling thread.
class UrlFetch {
 public:
  using ReceiveFn = std::function<bool(const uint8_t* data, size_t size)>;
  using SendFn = std::function<size_t(uint8_t* buffer, size_t capacity)>;

  UrlFetch();
  ~UrlFetch();
  UrlFetch(const UrlFetch&) = delete;
  UrlFetch& operator=(const UrlFetch&) = delete;

  bool Begin(const std::string& url, const UrlFetchOptions& options, ReceiveFn receive, SendFn send);
  // Runs the transfer for up to waitMs, returning early when cancel is set.
  // 1 still running, 0 finished, -1 failed (see ErrorCode / ErrorText).
  int Step(const Event& cancel, uint32_t waitMs);
  void End();

  // The libcurl code of a failure (non-zero), 0 otherwise.
  int ErrorCode() const { return error_; }
  const std::string& ErrorText() const { return errorText_; }
  // The last HTTP status or FTP reply code.
  long ResponseCode() const { return responseCode_; }
  // The last reply line the server sent before the transfer ended (FTP), or empty.
  const std::string& ServerReply() const { return serverReply_; }
  // The transfer failed because the server refused one of the FTP commands.
  bool CommandRefused() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int error_ = 0;
  std::string errorText_;
  long responseCode_ = 0;
  std::string serverReply_;
};

// The URL with unsafe characters escaped, as libcurl parses it; false when it cannot.
bool CanonicalizeUrl(const std::string& url, std::string& out);
// A regular file exists at the path (separators mapped).
bool IsExistingLocalFile(const std::string& path);
// Creates a new empty file "~KV......" in the temporary folder (mode 0600) and gives its path.
bool MakeTempTransferFile(std::string& path);

}  // namespace platform
