/*
 * Runs one transfer at a time on a worker thread. Download and UploadData cancel what came before,
 * check the URL and prepare the target or source, then start the thread. There InitThread hands
 * the fetch a receive or a send function, DoThread steps it until it ends or fails, and EndThread
 * settles the final status before the last notification. A local file takes a shorter path:
 * Download reads or copies it on the caller's thread and sends no notification. data_ is the sink
 * of a memory download and also the source of an upload.
 */
#include "net/internet_transfer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "foundation/event_log.h"
#include "platform/files.h"

namespace {

constexpr const char* kDefaultAgent = "Marrowfield Software (Marrowfield_Software)";
constexpr uint32_t kNoMemory = 8;
constexpr uint32_t kStepPollMs = 50;
constexpr uint32_t kInvalidParameter = 87;

// CR or LF would end a command line early at an FTP server; NUL would cut the value.
bool HoldsControlBreak(const std::string& s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos; }

}  // namespace

// A marker compared by address, not a string: it must not be dereferenced, and callers have to
// pass this very constant. Download tests for it before it treats the destination as a path.
const char* const CInternetTransfer::kTempFile = reinterpret_cast<const char*>(uintptr_t{1});

CInternetTransfer::CInternetTransfer(const char* userAgent) {
  userAgent_ = userAgent && *userAgent ? userAgent : kDefaultAgent;
  if (userAgent_.size() > 255) userAgent_.resize(255);
}

// The worker runs this class's overrides and uses its members, so it has to end while they still
// exist.
CInternetTransfer::~CInternetTransfer() {
  Cancel();
  Stop();
}

void CInternetTransfer::Cancel() {
  // The thread goes first, because the worker uses file_, data_ and fetch_ without a lock.
  StopThread(true, kDefaultStopTimeoutMs);
  Reset();
}

// Clears the results and state of one transfer. The login, time-outs, size cap, notifier and
// callback stay for the next one.
void CInternetTransfer::Reset() {
  file_.Close();
  std::string().swap(data_);
  fetch_.End();
  url_.clear();
  destination_.clear();
  memory_ = false;
  upload_ = false;
  status_ = 0;
  errorCode_ = 0;
  errorText_.clear();
  responseCode_ = 0;
  serverReply_.clear();
  bytes_ = 0;
  uploadPosition_ = 0;
  writeFailed_ = false;
}

std::string CInternetTransfer::TakeData() {
  std::string out;
  out.swap(data_);
  bytes_ = 0;
  return out;
}

bool CInternetTransfer::SetLogin(const std::string& user, const std::string& password) {
  if (HoldsControlBreak(user) || HoldsControlBreak(password)) {
    LogMessage("URL transfer", "Refused a user name or password holding a line break or a NUL byte", nullptr, kLogError);
    username_.clear();
    password_.clear();
    // Outlasts Reset: PrepareUrl keeps failing until a later SetLogin brings acceptable values.
    loginRefused_ = true;
    return false;
  }
  username_ = user;
  password_ = password;
  loginRefused_ = false;
  return true;
}

void CInternetTransfer::SetTimeouts(uint32_t connectMs, uint32_t totalMs) {
  connectTimeoutMs_ = connectMs;
  totalTimeoutMs_ = totalMs;
}

// Runs on the calling thread, the notifier before the callback. It leaves status_ alone, so
// callers set that themselves.
void CInternetTransfer::Notify(uint32_t status) {
  if (notifier_) notifier_(status, this);
  if (callback_) callback_(callbackUser_, status, this);
}

void CInternetTransfer::Fail(uint32_t error, const std::string& text) {
  status_ = kTransferFailed;
  // Zero means no error to readers of the code, so a failure without one is stored as 1.
  errorCode_ = error ? error : 1;
  errorText_ = text;
}

bool CInternetTransfer::PrepareUrl(const char* url) {
  if (loginRefused_) {
    Fail(kInvalidParameter, "the user name or password was refused");
    return false;
  }
  // A control byte in the URL is no address; a line break would end an FTP command early.
  for (const char* p = url; *p; ++p) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
    // count as control characters.
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) {
      Fail(kInvalidParameter, "the URL holds a control character");
      return false;
    }
  }
  std::string canonical;
  // The limit below applies to the canonical form, which may be longer than what was typed: 1023
  // bytes pass, 1024 do not.
  if (!platform::CanonicalizeUrl(url, canonical)) canonical = url;
  // A URL that does not fit is refused rather than cut into another address.
  if (canonical.size() > kMaxUrl) return false;
  url_ = canonical;
  return true;
}

bool CInternetTransfer::Download(const char* url, const char* destination, bool closeAtEnd) {
  Cancel();
  upload_ = false;
  memory_ = destination == nullptr;
  closeAtEnd_ = closeAtEnd;
  if (!url || !*url) return false;

  if (platform::IsExistingLocalFile(url)) {
    // A local file needs no thread: read or copied at once.
    url_ = url;
    std::string bytes;
    // A cap of 0 means 256 MB here, since the whole file is held in memory even when it is only
    // being copied.
    const bool read = platform::ReadWholeFile(url, bytes, maxBytes_ ? maxBytes_ : (256u << 20));
    if (read && memory_) {
      data_ = std::move(bytes);
      bytes_ = static_cast<uint32_t>(data_.size());
      status_ = kTransferDone;
      return true;
    }
    if (read) {
      std::string path;
      if (destination == kTempFile) {
        if (!platform::MakeTempTransferFile(path)) path.clear();
      } else {
        path = destination;
      }
      if (!path.empty() && file_.OpenNew(path, CDiskFile::GENERIC_READ | CDiskFile::GENERIC_WRITE) &&
          (bytes.empty() || file_.Write(bytes.data(), static_cast<uint32_t>(bytes.size()))) && file_.Seek(0)) {
        bytes_ = static_cast<uint32_t>(bytes.size());
        status_ = kTransferDone;
        return true;
      }
      file_.Close();
    }
    Fail(static_cast<uint32_t>(errno ? errno : EIO), "cannot copy the local file");
    return false;
  }

  if (!PrepareUrl(url)) return false;
  if (!memory_) {
    if (destination == kTempFile) {
      if (!platform::MakeTempTransferFile(destination_)) return false;
    } else {
      destination_ = destination;
    }
    // Opened before the thread starts, so a path that cannot be created shows in the return value.
    if (!file_.OpenNew(destination_, CDiskFile::GENERIC_READ | CDiskFile::GENERIC_WRITE)) return false;
  }
  // Set before the start, or it could overwrite a status the worker has already stored.
  status_ = kTransferOpening;
  if (!StartThread(nullptr, true)) {
    Cancel();
    // After Cancel, whose Reset puts the status back to 0.
    status_ = kTransferFailed;
    return false;
  }
  return true;
}

bool CInternetTransfer::UploadData(const char* url, const void* data, uint32_t length, bool passive) {
  Cancel();
  if (!data || length == 0) return false;
  try {
    // The worker sends from this copy, so the caller's block may go once this returns.
    data_.assign(static_cast<const char*>(data), length);
  } catch (...) {
    return false;
  }
  upload_ = true;
  // No file is open for an upload; InitThread accepts that only in memory mode.
  memory_ = true;
  passive_ = passive;
  uploadPosition_ = 0;
  if (!url || !*url || !PrepareUrl(url)) {
    // The failure's code and text stay for the caller.
    std::string().swap(data_);
    upload_ = memory_ = false;
    return false;
  }
  status_ = kTransferOpening;
  if (!StartThread(nullptr, true)) {
    Cancel();
    status_ = kTransferFailed;
    return false;
  }
  return true;
}

bool CInternetTransfer::InitThread(void*) {
  if (!file_.IsOpen() && !memory_) return false;
  errorCode_ = 0;
  status_ = kTransferOpening;
  Notify(kTransferOpening);

  platform::UrlFetchOptions o;
  o.userAgent = userAgent_;
  o.username = username_;
  o.password = password_;
  o.upload = upload_;
  o.uploadSize = upload_ ? data_.size() : 0;
  o.passive = passive_;
  o.connectTimeoutMs = connectTimeoutMs_;
  o.totalTimeoutMs = totalTimeoutMs_;
  o.maxBytes = upload_ ? 0 : maxBytes_;
  if (upload_) o.beforeRequest = [this] { Notify(kTransferStoring); };

  auto receive = [this](const uint8_t* p, size_t n) {
    if (memory_) {
      try {
        data_.append(reinterpret_cast<const char*>(p), n);
      } catch (...) {
        // Tells DoThread that storing failed here, so this error code is reported instead of the
        // fetch's own.
        writeFailed_ = true;
        errorCode_ = kNoMemory;
        return false;
      }
    } else if (!file_.Write(p, static_cast<uint32_t>(n))) {
      writeFailed_ = true;
      errorCode_ = static_cast<uint32_t>(file_.LastError() ? file_.LastError() : EIO);
      return false;
    }
    bytes_ += static_cast<uint32_t>(n);
    return true;
  };
  // Hands out the next piece, and 0 at the end. With 10000 bytes and a capacity of 16384 the calls
  // return 4096, 4096, 1808 and 0.
  auto send = [this](uint8_t* buffer, size_t capacity) -> size_t {
    const size_t left = data_.size() - uploadPosition_;
    const size_t n = std::min<size_t>({left, capacity, kChunkSize});
    if (n == 0) return 0;
    // Sent before the piece is counted, so GetBytes still gives the total of the earlier pieces.
    Notify(kTransferSending);
    std::memcpy(buffer, data_.data() + uploadPosition_, n);
    uploadPosition_ += static_cast<uint32_t>(n);
    bytes_ = uploadPosition_;
    return n;
  };
  if (!fetch_.Begin(url_, o, upload_ ? platform::UrlFetch::ReceiveFn{} : platform::UrlFetch::ReceiveFn(receive),
                    upload_ ? platform::UrlFetch::SendFn(send) : platform::UrlFetch::SendFn{})) {
    Fail(static_cast<uint32_t>(fetch_.ErrorCode()), fetch_.ErrorText());
    Notify(kTransferFailed);
    return false;
  }
  status_ = kTransferConnected;
  Notify(kTransferConnected);
  return true;
}

bool CInternetTransfer::DoThread(void*) {
  if (upload_ && data_.empty()) {
    Fail(kNoMemory, "nothing to upload");
    return false;
  }
  if (!upload_) {
    status_ = kTransferReceiving;
    Notify(kTransferReceiving);
  } else {
    status_ = kTransferSending;
  }
  // Above 0 the fetch goes on and DoThread is to run again; 0 is a normal end, and anything below
  // is a failure.
  const int rc = fetch_.Step(StopEvent(), kStepPollMs);
  responseCode_ = fetch_.ResponseCode();
  if (rc > 0) return true;
  serverReply_ = fetch_.ServerReply();
  if (rc == 0 && !writeFailed_) {
    status_ = kTransferDone;
    return false;
  }
  const uint32_t code = writeFailed_ && errorCode_ ? errorCode_.load() : static_cast<uint32_t>(fetch_.ErrorCode());
  Fail(code, writeFailed_ ? "cannot store the downloaded data" : fetch_.ErrorText());
  return false;
}

bool CInternetTransfer::EndThread(void*) {
  fetch_.End();
  if (!upload_ && file_.IsOpen()) {
    if (closeAtEnd_) {
      // Closing can still report a failed write, which turns a finished download into a failed
      // one.
      if (!file_.Close() && status_ == kTransferDone) Fail(static_cast<uint32_t>(EIO), "cannot write the file");
    } else {
      file_.Seek(0);
    }
  }
  // Only a transfer that ran to its end is done; one stopped half way has failed.
  const uint32_t final = (status_ == kTransferDone && errorCode_ == 0) ? kTransferDone : kTransferFailed;
  // A download stopped while receiving has error code 0 at this point; Fail makes it 1 and adds
  // the text.
  if (final == kTransferFailed && status_ != kTransferFailed) Fail(errorCode_, "transfer stopped before its end");
  status_ = final;
  // Nothing of a failed download is used, and an oversize one may hold tens of MB.
  if (upload_ || (memory_ && final == kTransferFailed)) {
    std::string().swap(data_);
    // An upload keeps its count of bytes sent, though its data is released.
    if (!upload_) bytes_ = 0;
  }
  // Comes last, as the owner may read the results or call TakeData from within it.
  Notify(final);
  return true;
}
