#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/disk_file.h"
#include "foundation/worker_thread.h"
#include "foundation/transfer_status.h"
#include "platform/url_fetch.h"

// Downloads a URL (or copies a local file) into memory or a file, or uploads a memory
// block to a URL, on its own worker thread, through libcurl (http, https and ftp, with
// connect and total time-outs and a size cap). Progress goes as status codes to an
// optional notifier (the owner's queued call to its own thread) and an optional
// callback, which runs on the transfer thread.
//
// Threads: the owner starts, cancels and resets it; it reads the results only after the
// final notification (done or failed).
class CInternetTransfer : public CWorkerThread {
 public:
  using Callback = void (*)(uint32_t user, uint32_t status, CInternetTransfer* transfer);
  using Notifier = std::function<void(uint32_t status, CInternetTransfer* transfer)>;

  static constexpr uint32_t kChunkSize = 4096;
  static constexpr size_t kMaxUrl = 1023;
  // Download destination meaning "a new temporary file".
  static const char* const kTempFile;

  explicit CInternetTransfer(const char* userAgent = nullptr);
  ~CInternetTransfer() override;

  // Stops the transfer (waiting up to 3000 ms) and resets everything.
  void Cancel();
  void Reset();

  // destination null: into memory; kTempFile: a new temporary file; else a path.
  // With closeAtEnd false a downloaded file stays open, rewound, for the caller.
  bool Download(const char* url, const char* destination, bool closeAtEnd);
  bool UploadData(const char* url, const void* data, uint32_t length, bool passive);

  // A user name or password holding CR, LF or NUL is refused (logged, and the next
  // transfer fails) rather than handed to a server, where it would add commands.
  bool SetLogin(const std::string& user, const std::string& password);
  void SetNotify(Notifier notifier) { notifier_ = std::move(notifier); }
  void SetCallback(Callback callback, uint32_t user) {
    callback_ = callback;
    callbackUser_ = user;
  }
  void SetTimeouts(uint32_t connectMs, uint32_t totalMs);
  void SetMaxBytes(uint64_t bytes) { maxBytes_ = bytes; }

  uint32_t GetStatus() const { return status_.load(); }
  // The libcurl code (or errno, or 8 for memory) of a failure; 0 when none.
  uint32_t GetErrorCode() const { return errorCode_.load(); }
  const std::string& GetErrorText() const { return errorText_; }
  long GetResponseCode() const { return responseCode_; }
  // The server's last reply line before the end (FTP), or empty.
  const std::string& GetServerReply() const { return serverReply_; }
  // The downloaded bytes (NUL-terminated) in memory mode. A failed download keeps none.
  const char* GetData() const { return data_.c_str(); }
  // Moves the downloaded bytes out, so the transfer no longer holds them (after the final
  // notification, or within it).
  std::string TakeData();
  uint32_t GetBytes() const { return bytes_.load(); }
  CDiskFile& GetFile() { return file_; }
  const std::string& GetUrl() const { return url_; }

 protected:
  bool InitThread(void* user) override;
  bool DoThread(void* user) override;
  bool EndThread(void* user) override;

 private:
  void Notify(uint32_t status);
  void Fail(uint32_t error, const std::string& text);
  bool PrepareUrl(const char* url);

  bool closeAtEnd_ = true;
  CDiskFile file_;
  std::string data_;
  bool memory_ = false;
  bool upload_ = false;
  bool passive_ = true;
  std::atomic<uint32_t> bytes_{0};
  uint32_t uploadPosition_ = 0;
  platform::UrlFetch fetch_;
  std::string url_;
  std::string destination_;
  std::atomic<uint32_t> status_{0};
  std::atomic<uint32_t> errorCode_{0};
  std::string errorText_;
  long responseCode_ = 0;
  std::string serverReply_;
  std::string userAgent_;
  std::string username_;
  std::string password_;
  bool loginRefused_ = false;
  uint32_t connectTimeoutMs_ = 15000;
  uint32_t totalTimeoutMs_ = 120000;
  uint64_t maxBytes_ = 32ull << 20;
  bool writeFailed_ = false;
  Notifier notifier_;
  Callback callback_ = nullptr;
  uint32_t callbackUser_ = 0;
};
