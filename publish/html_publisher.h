#pragma once
// Publishing a published scheme (the pages of the preview folder) for real: copied into
// a folder (any folder, or one the web server maps), or uploaded to an FTP server.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "publish/publish_seams.h"

class CFtpThread;

// Copies every file of `source` and its sub-folders into `target` (created when
// missing). Refused (and logged) for the root, the program folder, the home folder and
// a target inside the source. False when nothing could be copied.
bool PublishFolderCopy(const std::string& source, const std::string& target);

// Uploads every file of a folder (and of its sub-folders, into same-named remote
// folders) through an FTP upload thread over one connection, one file at a time, with the
// server's port and passive mode. The owner thread calls Run, which returns when every
// file has been tried, the connection failed or was lost (Failure() says why), or the
// upload was cancelled; Cancel may come from any thread.
class CFtpFolderUpload {
 public:
  struct Progress {
    const char* status;    // "Connecting ...", "Uploading..."
    std::string file;      // the file being uploaded, relative to the folder
    uint32_t uploaded;     // files started so far (the progress position)
    uint32_t total;        // the progress range
  };
  using ProgressFn = std::function<void(const Progress&)>;

  CFtpFolderUpload();
  ~CFtpFolderUpload();

  // Collects the files under `path` (a folder, or one file alone); false when there are
  // none, the server has no address, or a name could not go into an FTP command.
  bool BeginFolder(const std::string& path, const FtpServerInfo& server);
  uint32_t FileCount() const { return static_cast<uint32_t>(files_.size()); }

  // True when every file arrived under its final name.
  bool Run(const ProgressFn& progress = {});
  void Cancel();

  uint32_t Uploaded() const { return uploaded_; }
  uint32_t Succeeded() const { return succeeded_; }
  // Why the last Run ended before every file was tried; empty when it did not.
  const std::string& Failure() const { return failure_; }
  // Why the last file that did not arrive failed (its name and the server's reply);
  // empty when every file tried arrived.
  const std::string& FileFailure() const { return fileFailure_; }

 private:
  struct Notifier;
  bool ConnectAndWait(const ProgressFn& progress);
  bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs);

  FtpServerInfo server_;
  std::string sourceFolder_;
  // (remote sub-folder, relative path), grouped by sub-folder, top folder first.
  std::vector<std::pair<std::string, std::string>> files_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<CFtpThread> thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  uint64_t notices_ = 0;
  std::atomic<bool> cancelled_{false};
  uint32_t uploaded_ = 0;
  uint32_t succeeded_ = 0;
  std::string failure_;
  std::string fileFailure_;
};
