/*
 * Puts the concrete network and clip classes behind the interfaces the publishing engine works
 * with. Each factory call makes a new object that the caller owns, so tasks do not share senders
 * through it. Mail needs an adapter, which spreads a MailRequest over the arguments of
 * CEmailSender::Send.
 */
#include "publish/publish_factory.h"

#include "net/email_sender.h"
#include "publish/avi_clip_writer.h"
#include "publish/ftp_uploaders.h"

namespace {

class CEmailMailSender : public IMailSender {
 public:
  explicit CEmailMailSender(IEmailImageSource* source) { sender_.m_imageSource = source; }
  bool Send(const MailRequest& r) override {
    const SmtpServerInfo& s = r.server;
    // Exactly one of the first two arguments is non-null: an attachment file takes precedence, and
    // imageName is then ignored.
    return sender_.Send(r.attachmentFile.empty() ? r.imageName.c_str() : nullptr,
                        r.attachmentFile.empty() ? nullptr : r.attachmentFile.c_str(), r.to.c_str(), r.from.c_str(),
                        r.subject.c_str(), r.attachmentName.c_str(), s.address.c_str(), s.username.c_str(),
                        s.password.c_str(), r.body.c_str(), s.login != 0, s.authDetect != 0,
                        static_cast<int>(s.authType), static_cast<int>(s.port), r.logContext.c_str());
  }

 private:
  CEmailSender sender_;
};

}  // namespace

std::unique_ptr<IFtpUploader> CPublishObjectFactory::NewFtpUploader() { return std::make_unique<CFtpThreadUploader>(); }

std::unique_ptr<IUrlUploader> CPublishObjectFactory::NewUrlUploader(const std::string& userAgent) {
  return std::make_unique<CUrlUploader>(userAgent);
}

std::unique_ptr<IClipWriter> CPublishObjectFactory::NewClipWriter() { return std::make_unique<CAviClipWriter>(); }

std::unique_ptr<IMailSender> CPublishObjectFactory::NewMailSender() {
  return std::make_unique<CEmailMailSender>(imageSource_);
}
