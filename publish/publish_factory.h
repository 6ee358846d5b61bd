#pragma once
#include "publish/publish_seams.h"

class IEmailImageSource;

// Makes a task's real senders: the FTP upload thread, the URL transfer thread, the AVI
// clip writer and the e-mail sender thread (which takes its pictures from imageSource).
class CPublishObjectFactory : public IPubObjectFactory {
 public:
  explicit CPublishObjectFactory(IEmailImageSource* imageSource) : imageSource_(imageSource) {}
  std::unique_ptr<IFtpUploader> NewFtpUploader() override;
  std::unique_ptr<IUrlUploader> NewUrlUploader(const std::string& userAgent) override;
  std::unique_ptr<IClipWriter> NewClipWriter() override;
  std::unique_ptr<IMailSender> NewMailSender() override;

 private:
  IEmailImageSource* imageSource_;
};
