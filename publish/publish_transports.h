#pragma once
// The three publish transports: an FTP upload, an e-mail, or a copy into a folder.
// They run on the publishing thread and only start the network work, which the
// task's own FTP thread, URL uploader or e-mail sender carries out.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "publish/publish_thread.h"

class CPublishTransports : public IPublishTransports {
 public:
  CPublishTransports(IPublishSettings& settings, IPublishImages& images, IPublishHost& host,
                     IPubObjectFactory& factory);

  bool PublishFtp(PUBINFO& task) override;
  bool PublishEmail(PUBINFO& task) override;
  bool PublishDisk(PUBINFO& task) override;

  // Sends one block to an FTP server through a task's FTP thread (temporary name,
  // then rename) or straight through a URL uploader.
  bool FtpUpload(const std::string& serverName, IFtpUploader* thread,
                 const std::shared_ptr<const std::vector<uint8_t>>& data, const std::string& remoteName);
  bool UrlUpload(const std::string& serverName, IUrlUploader* uploader,
                 const std::shared_ptr<const std::vector<uint8_t>>& data, const std::string& remoteName);

 private:
  // Sends one file (0 main, 1 thumbnail) by the server's Rename setting. `busy` is set
  // when the task's FTP thread is still at work on the previous upload.
  bool SendFtp(PUBINFO& task, int which, const FtpServerInfo& server, std::shared_ptr<std::vector<uint8_t>> data,
               const std::string& remoteName, bool& busy);
  // Moves a clip into place, copying it when the move fails.
  static bool MoveOrCopy(const std::string& from, const std::string& to);

  IPublishSettings& settings_;
  IPublishImages& images_;
  IPublishHost& host_;
  IPubObjectFactory& factory_;
};
