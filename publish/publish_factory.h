#pragma once
#include "publish/publish_seams.h"

class IEmailImageSource;

// Makes a task's real senders: the FTP upload thread, the URL transfer thread, the AVI
// clip writer and the e-mail sender thread (which takes its pictures from imageSource).
// The server lists name no SMTP port, so mail goes to port 25 unless the owner (a test
// peer on an ephemeral port) says otherwise.
class CPublishObjectFactory : public IPubObjectFactory {
 public:
  explicit CPublishObjectFactory(IEmailImageSource* imageSource, int smtpPort = 25)
      : imageSource_(imageSource), smtpPort_(smtpPort) {}
  std::unique_ptr<IFtpUploader> NewFtpUploader() override;
  std::unique_ptr<IUrlUploader> NewUrlUploader(const std::string& userAgent) override;
  std::unique_ptr<IClipWriter> NewClipWriter() override;
  std::unique_ptr<IMailSender> NewMailSender() override;

 private:
  IEmailImageSource* imageSource_;
  int smtpPort_;
};
