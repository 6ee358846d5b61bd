#pragma once
// Downloads into memory on URL transfer threads, for the internet-image fetcher; kept
// apart so that the fetcher's side never sees the transfer thread's declarations.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CUrlDownloads {
 public:
  // Called once on the transfer's thread when it ends.
  using Done = std::function<void(bool ok, std::vector<uint8_t> data)>;

  explicit CUrlDownloads(size_t maxRunning);
  ~CUrlDownloads();
  CUrlDownloads(const CUrlDownloads&) = delete;
  CUrlDownloads& operator=(const CUrlDownloads&) = delete;

  // Starts a download; false when too many run or it could not be started (done is
  // then never called).
  bool Start(const std::string& url, const std::string& userAgent, Done done);
  // Stops every transfer and refuses new ones.
  void StopAll();
  size_t Running();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
