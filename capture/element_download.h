#pragma once
// Downloads of internet image elements. The renderer never talks to the network
// itself: it asks an IElementFetcher (the application wires one to the URL transfer
// thread) and gets the bytes back through the element's CElementDownload.
//
// Ownership: the element owns its CElementDownload through a shared_ptr; a fetcher
// holds only a weak_ptr, so a completion that arrives after the element was deleted
// finds nothing and is dropped. Completion may run on any thread: it only parks the
// bytes under the download's own mutex; the next composition (under the image's lock)
// takes them, so a composition never waits for the network.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/transfer_status.h"

class CElementDownload {
 public:
  // Called by the fetcher when a transfer ends: status kTransferDone with the bytes,
  // anything else for a failure. Any thread.
  void Complete(uint32_t status, std::vector<uint8_t> data, const std::string& url);

  // Composition side: whether a transfer is running.
  bool Busy();
  // Marks a transfer as started for url.
  void MarkStarted(const std::string& url);
  // Whether a finished transfer's bytes wait to be taken.
  bool HasResult();
  // Takes parked bytes of a finished transfer; false when there are none.
  bool TakeResult(std::vector<uint8_t>& data, std::string& url);
  // The element goes: a late completion is dropped.
  void Cancel();
  bool Cancelled();

 private:
  std::mutex mutex_;
  bool busy_ = false;
  bool cancelled_ = false;
  bool haveResult_ = false;
  std::string url_;
  std::vector<uint8_t> result_;
};

class IElementFetcher {
 public:
  virtual ~IElementFetcher() = default;
  // Starts fetching url into memory with the user agent; must return at once. Later,
  // on any thread, the fetcher calls Complete on the download if it still exists.
  // False when the transfer could not be started.
  virtual bool Fetch(const std::string& url, const std::string& userAgent, std::weak_ptr<CElementDownload> download) = 0;
};
