/*
 * Passes fetched bytes between threads through a single slot guarded by mutex_: MarkStarted opens
 * a transfer, Complete fills the slot, and TakeResult empties it.
 */
#include "capture/element_download.h"

void CElementDownload::Complete(uint32_t status, std::vector<uint8_t> data, const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared before the status test, because a failed transfer must also let StartDownload try
  // again.
  busy_ = false;
  if (cancelled_ || status != kTransferDone) return;
  result_ = std::move(data);
  url_ = url;
  haveResult_ = true;
}

bool CElementDownload::Busy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return busy_;
}

void CElementDownload::MarkStarted(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  busy_ = true;
  url_ = url;
}

bool CElementDownload::HasResult() {
  std::lock_guard<std::mutex> lock(mutex_);
  return haveResult_;
}

bool CElementDownload::TakeResult(std::vector<uint8_t>& data, std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!haveResult_) return false;
  haveResult_ = false;
  data = std::move(result_);
  // A moved-from vector's content is unspecified, so it is emptied explicitly.
  result_.clear();
  url = url_;
  return true;
}

void CElementDownload::Cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Nothing resets this flag, so no later Complete can park bytes.
  cancelled_ = true;
  result_.clear();
  haveResult_ = false;
}

bool CElementDownload::Cancelled() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}
