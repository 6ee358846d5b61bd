/*
 * Runs downloads into memory, each in a slot holding its own transfer, and refuses a start once
 * the cap on unfinished ones is reached. Start clears finished slots, adds a new one and launches
 * it; the transfer's end notice hands over the bytes and marks the slot finished. The mutex guards
 * the list and the stopped flag, while each slot's flags are atomic because the notice sets them
 * without locking.
 */
#include "app/url_downloads.h"

#include <atomic>
#include <mutex>

#include "net/internet_transfer.h"

struct CUrlDownloads::Impl {
  struct Slot {
    std::unique_ptr<CInternetTransfer> transfer;
    std::atomic<bool> delivered{false};
    std::atomic<bool> finished{false};
  };
  size_t maxRunning = 0;
  std::mutex mutex;
  bool stopped = false;
  std::vector<std::unique_ptr<Slot>> slots;

  // Takes the finished slots out of the list; the caller frees them outside the lock.
  std::vector<std::unique_ptr<Slot>> TakeFinished() {
    std::vector<std::unique_ptr<Slot>> done;
    for (auto it = slots.begin(); it != slots.end();) {
      if ((*it)->finished.load()) {
        done.push_back(std::move(*it));
        it = slots.erase(it);
      } else {
        ++it;
      }
    }
    return done;
  }
};

CUrlDownloads::CUrlDownloads(size_t maxRunning) : impl_(std::make_unique<Impl>()) { impl_->maxRunning = maxRunning; }

CUrlDownloads::~CUrlDownloads() { StopAll(); }

bool CUrlDownloads::Start(const std::string& url, const std::string& userAgent, Done done) {
  std::vector<std::unique_ptr<Impl::Slot>> finished;
  Impl::Slot* slot = nullptr;
  {
    std::lock_guard lock(impl_->mutex);
    finished = impl_->TakeFinished();
    // With a cap of 2, two unfinished slots refuse the start; had one finished, it was taken out
    // above and 1 >= 2 lets it through.
    if (impl_->stopped || impl_->slots.size() >= impl_->maxRunning) return false;
    auto s = std::make_unique<Impl::Slot>();
    s->transfer = std::make_unique<CInternetTransfer>(userAgent.c_str());
    slot = s.get();
    impl_->slots.push_back(std::move(s));
    auto deliver = [slot, done](uint32_t status, CInternetTransfer* t) {
      if (status != kTransferDone && status != kTransferFailed) return;
      // The exchange returns the old value, so a second end notice leaves here and done runs once.
      if (slot->delivered.exchange(true)) return;
      // The transfer's own buffer goes now: a finished slot stays until the next start.
      std::vector<uint8_t> data;
      {
        const std::string bytes = t->TakeData();
        if (status == kTransferDone) data.assign(bytes.begin(), bytes.end());
      }
      done(status == kTransferDone, std::move(data));
      // Set last: once this reads true, another Start may free the slot.
      slot->finished.store(true);
    };
    slot->transfer->SetNotify(deliver);
    if (!slot->transfer->Download(url.c_str(), nullptr, true)) {
      // Still the slot pushed above, as the mutex has been held since.
      impl_->slots.pop_back();
      return false;
    }
    // A local file is read at once, without a thread and without a notice.
    if (!slot->transfer->IsRunning()) deliver(slot->transfer->GetStatus(), slot->transfer.get());
  }
  return true;  // `finished` is freed here, outside the lock
}

void CUrlDownloads::StopAll() {
  std::vector<std::unique_ptr<Impl::Slot>> all;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
    all.swap(impl_->slots);
  }
  // Cancelled with the mutex free, so a done that calls Running meanwhile can still lock it.
  for (auto& s : all) s->transfer->Cancel();
}

size_t CUrlDownloads::Running() {
  std::lock_guard lock(impl_->mutex);
  size_t n = 0;
  for (auto& s : impl_->slots) n += s->finished.load() ? 0 : 1;
  return n;
}
