#include "publish/ftp_uploaders.h"

#include "foundation/event_log.h"
#include "net/ftp_thread.h"
#include "net/internet_transfer.h"

CFtpThreadUploader::CFtpThreadUploader() : thread_(std::make_unique<CFtpThread>()) {}

// The thread goes before the block it may still be reading.
CFtpThreadUploader::~CFtpThreadUploader() { thread_.reset(); }

bool CFtpThreadUploader::IsBusy() { return thread_->m_connecting || thread_->m_connected; }

FtpStart CFtpThreadUploader::StartUpload(const FtpServerInfo& server, const std::string& remotePath,
                                         std::shared_ptr<const std::vector<uint8_t>> data,
                                         const std::string& logContext, BeforeStoreFn beforeStore) {
  if (!data || data->empty() || data->size() > UINT32_MAX) return FtpStart::kUploadRefused;
  thread_->Reset();
  // Every value is checked before the connection starts: a value refused once logged in
  // would leave the thread connected, and busy, for nothing.
  CFtpClient& client = thread_->Client();
  client.m_logContext = logContext;
  if (!client.SetUser(server.username) || !client.SetPassword(server.password)) return FtpStart::kConnectRefused;
  if (CFtpClient::HasLineBreak(std::string_view(remotePath))) {
    LogMessage("FTP", "Refused a name or login value holding a line break", nullptr, kLogError);
    return FtpStart::kUploadRefused;
  }
  data_ = std::move(data);
  thread_->SetBeforeStore(std::move(beforeStore));
  client.m_passive = server.passive != 0;
  if (!thread_->Connect(server.address.c_str(), static_cast<int>(server.port))) return FtpStart::kConnectRefused;
  thread_->m_closeAfterTransfer = true;
  if (!thread_->UploadBuffer(data_->data(), static_cast<uint32_t>(data_->size()), remotePath.c_str())) {
    // Nothing is left connecting or connected: the next firing starts afresh.
    thread_->Reset();
    return FtpStart::kUploadRefused;
  }
  return FtpStart::kStarted;
}

CUrlUploader::CUrlUploader(const std::string& userAgent)
    : transfer_(std::make_unique<CInternetTransfer>(userAgent.c_str())) {}

// An upload still running here is cut short, not ended: its completion is not told.
CUrlUploader::~CUrlUploader() { Cancel(); }

bool CUrlUploader::IsBusy() {
  const uint32_t status = transfer_->GetStatus();
  return transfer_->IsRunning() && status != 0 && !(status & (kTransferDone | kTransferFailed));
}

void CUrlUploader::Cancel() {
  if (cutShort_) *cutShort_ = true;
  transfer_->Cancel();
}

bool CUrlUploader::StartUpload(const std::string& url, const std::string& username, const std::string& password,
                               bool passive, std::shared_ptr<const std::vector<uint8_t>> data, DoneFn done,
                               BeforeStoreFn beforeStore) {
  if (!data || data->empty() || data->size() > UINT32_MAX) return false;
  Cancel();
  if (!transfer_->SetLogin(username, password)) return false;
  // A transfer that Cancel stops has not ended: what it stored under its name is unfinished.
  cutShort_ = std::make_shared<std::atomic<bool>>(false);
  transfer_->SetNotify([done, beforeStore, cutShort = cutShort_](uint32_t status, CInternetTransfer* transfer) {
    // Told even for a transfer being cut short: its STOR may still go.
    if (status == kTransferStoring) {
      if (beforeStore) beforeStore();
      return;
    }
    if (!done || *cutShort) return;
    if (status == kTransferDone) done(kPubTransferDone, {}, {});
    if (status == kTransferFailed) done(kPubTransferFailed, transfer->GetServerReply(), transfer->GetErrorText());
  });
  // The transfer keeps its own copy of the block.
  return transfer_->UploadData(url.c_str(), data->data(), static_cast<uint32_t>(data->size()), passive);
}
