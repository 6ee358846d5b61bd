#pragma once
// The network senders of a task's FTP uploads: the FTP upload thread (temporary name,
// then rename) and the URL transfer thread (straight to the final name).
#include <atomic>
#include <memory>

#include "publish/publish_seams.h"

class CFtpThread;
class CInternetTransfer;

class CFtpThreadUploader : public IFtpUploader {
 public:
  CFtpThreadUploader();
  ~CFtpThreadUploader() override;
  bool IsBusy() override;
  FtpStart StartUpload(const FtpServerInfo& server, const std::string& remotePath,
                       std::shared_ptr<const std::vector<uint8_t>> data, const std::string& logContext,
                       BeforeStoreFn beforeStore) override;

 private:
  std::unique_ptr<CFtpThread> thread_;
  // The block being uploaded: the thread reads it in place until the upload ends.
  std::shared_ptr<const std::vector<uint8_t>> data_;
};

class CUrlUploader : public IUrlUploader {
 public:
  explicit CUrlUploader(const std::string& userAgent);
  ~CUrlUploader() override;
  bool IsBusy() override;
  void Cancel() override;
  bool StartUpload(const std::string& url, const std::string& username, const std::string& password, bool passive,
                   std::shared_ptr<const std::vector<uint8_t>> data, DoneFn done, BeforeStoreFn beforeStore) override;

 private:
  std::unique_ptr<CInternetTransfer> transfer_;
  // Set when Cancel stops the current transfer: its completion is then not told.
  std::shared_ptr<std::atomic<bool>> cutShort_;
};
