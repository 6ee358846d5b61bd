#pragma once
// The three publish transports: an FTP upload, an e-mail, or a copy into a folder.
// They run on the publishing thread and only start the network work, which the
// task's own FTP thread, URL uploader or e-mail sender carries out; a picture for a
// folder is encoded here and written and flushed by the transports' file writer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "publish/picture_file_writer.h"
#include "publish/publish_thread.h"
#include "publish/upload_journal.h"

class CPublishTransports : public IPublishTransports {
 public:
  CPublishTransports(IPublishSettings& settings, IPublishImages& images, IPublishHost& host,
                     IPubObjectFactory& factory);

  bool PublishFtp(PUBINFO& task) override;
  bool PublishEmail(PUBINFO& task) override;
  bool PublishDisk(PUBINFO& task) override;
  // A disk firing's pictures still being written decide its outcome.
  bool TakePendingOutcome(OutcomeFn ended) override;

  // Uploads are written down in the journal while they are in flight (none: not at all).
  void SetJournal(std::shared_ptr<CUploadJournal> journal) { journal_ = std::move(journal); }

  // Sends one block to an FTP server through a task's FTP thread (temporary name,
  // then rename) or straight through a URL uploader. Failure lines name the task by
  // its image and the server. `journalEntry` holds the journal entry of the sender's
  // upload in flight.
  bool FtpUpload(const std::string& serverName, IFtpUploader* thread,
                 const std::shared_ptr<const std::vector<uint8_t>>& data, const std::string& remoteName,
                 const std::string& taskImage = {}, uint64_t* journalEntry = nullptr);
  bool UrlUpload(const std::string& serverName, IUrlUploader* uploader,
                 const std::shared_ptr<const std::vector<uint8_t>>& data, const std::string& remoteName,
                 const std::string& taskImage = {}, uint64_t* journalEntry = nullptr);

  // Waits until the pictures handed to the file writer are on the disk; false on time-out.
  bool WaitForDiskWrites(uint32_t timeoutMs);

 private:
  // Sends one file (0 main, 1 thumbnail) by the server's Rename setting. `busy` is set
  // when the task's FTP thread is still at work on the previous upload.
  bool SendFtp(PUBINFO& task, int which, const FtpServerInfo& server, std::shared_ptr<std::vector<uint8_t>> data,
               const std::string& remoteName, bool& busy);
  // The journal entry of a sender's upload: the old one crossed out, the new one noted.
  uint64_t BeginJournal(uint64_t* entry, const FtpServerInfo& server, const std::string& path, bool publicName,
                        size_t size);
  void EndJournal(uint64_t* entry);
  // What the sender calls just before the upload's STOR goes: the entry is written down.
  BeforeStoreFn StoringNote(uint64_t entry) const;
  // Moves a finished clip into place whole, copying it when the move fails; the old clip
  // stays on failure (errno set).
  static bool MoveOrCopy(const std::string& from, const std::string& to);
  // Encodes the image's picture (0 x 0: its own size) for `target` and queues the file.
  bool QueuePicture(const PUBINFO& task, uint32_t width, uint32_t height, const std::string& target);

  // The writes of the last disk firing: its outcome is known once the last one has ended.
  struct PendingWrites;
  std::shared_ptr<PendingWrites> pending_;  // publishing thread only

  IPublishSettings& settings_;
  IPublishImages& images_;
  IPublishHost& host_;
  IPubObjectFactory& factory_;
  std::shared_ptr<CUploadJournal> journal_;
  CPictureFileWriter writer_;  // last: stopped first, writing what is still queued
};
