#pragma once
#include "publish/publish_seams.h"

class CConfigFile;

// The engine's settings read from the application's stores: the main settings
// ("Default.mfp"), "Ftp.cfg" and "Smtp.cfg". Each read takes the store's own mutex,
// since the settings dialogs write the stores on the interface thread.
class CConfigPublishSettings : public IPublishSettings {
 public:
  CConfigPublishSettings(CConfigFile& main, CConfigFile& ftp, CConfigFile& smtp);

  bool PublishingEnabled() override;
  uint32_t JpegQuality() override;
  bool FindFtpServer(const std::string& name, FtpServerInfo& out) override;
  bool FindSmtpServer(const std::string& name, SmtpServerInfo& out) override;

 private:
  CConfigFile& main_;
  CConfigFile& ftp_;
  CConfigFile& smtp_;
};
