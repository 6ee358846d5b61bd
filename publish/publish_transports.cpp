#include "publish/publish_transports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "platform/files.h"
#include "publish/pub_names.h"

namespace {

void LogError(const std::string& title, const std::string& message) {
  LogMessage(title.c_str(), message.c_str(), nullptr, kLogError);
}

// What ends every failure line of a firing: the task as the task list shows it (its
// image and where it publishes to) and, for a server, its address.
std::string ServerContext(const std::string& image, const char* kind, const std::string& name,
                          const std::string& host, uint32_t port) {
  return " (task \"" + image + "\" to " + kind + " \"" + name + "\" at " + host + ":" + std::to_string(port) + ")";
}

std::string FtpContext(const std::string& image, const std::string& serverName, const FtpServerInfo& server) {
  return ServerContext(image, "FTP server", serverName, server.address, server.port);
}

std::string TaskContext(const PUBINFO& task) {
  if (task.type == kPubDisk) return " (task \"" + task.image + "\" to folder \"" + task.path + "\")";
  return " (task \"" + task.image + "\" to \"" + task.str + "\")";
}

// CR or LF would end an FTP command line early and start another command; a NUL would
// cut the value short. Such a value is refused (and logged) before anything reaches a
// server, so the attempt fails cleanly and nothing stays connected.
bool RefuseUnsafeFtpValues(const FtpServerInfo& server, const std::string& remoteName,
                           const std::string& context = {}) {
  const struct {
    const std::string& value;
    const char* what;
  } fields[] = {{server.address, "server address"}, {server.username, "user name"}, {server.password, "password"},
                {server.folder, "folder"},          {remoteName, "file name"}};
  for (const auto& f : fields) {
    if (f.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      LogError("FTP", std::string("Refused the ") + f.what + ": it holds a line break or a NUL byte" + context);
      return true;
    }
  }
  return false;
}

// The URL of a file in a server's folder, where the upload thread would store it: a folder
// relative to the login folder stays relative, an absolute one keeps its root ("%2F" first,
// which the transfer sends as "CWD /"). Separators are '/' or '\\'; empty and "." levels
// go, as the upload thread drops them.
std::string FtpFileUrl(const std::string& host, const std::string& folder, const std::string& name) {
  std::string url = host + "/";
  if (!folder.empty() && (folder[0] == '/' || folder[0] == '\\')) url += "%2F/";
  for (size_t start = 0; start < folder.size();) {
    size_t end = folder.find_first_of("/\\", start);
    if (end == std::string::npos) end = folder.size();
    const std::string_view part(folder.data() + start, end - start);
    if (!part.empty() && part != ".") url += UrlEncodeSegment(part) + "/";
    start = end + 1;
  }
  return url + UrlEncodeSegment(name);
}

}  // namespace

CPublishTransports::CPublishTransports(IPublishSettings& settings, IPublishImages& images, IPublishHost& host,
                                       IPubObjectFactory& factory)
    : settings_(settings), images_(images), host_(host), factory_(factory) {}

struct CPublishTransports::PendingWrites {
  std::mutex mutex;
  int left = 0;  // writes queued and not yet ended
  bool failed = false;
  OutcomeFn ended;

  // Called once per queued write, on the writer's thread (a skipped one's in the Queue
  // that skipped it). A picture skipped for a newer one was not delivered either.
  void WriteEnded(CPictureFileWriter::Outcome outcome) {
    OutcomeFn call;
    bool delivered;
    {
      std::lock_guard<std::mutex> lock(mutex);
      failed |= outcome != CPictureFileWriter::Outcome::kWritten;
      if (--left > 0 || !ended) return;
      call = std::move(ended);
      ended = nullptr;
      delivered = !failed;
    }
    call(delivered);
  }
};

bool CPublishTransports::TakePendingOutcome(OutcomeFn ended) {
  const std::shared_ptr<PendingWrites> pending = std::move(pending_);
  pending_.reset();
  if (!pending || !ended) return false;
  bool delivered;
  {
    std::lock_guard<std::mutex> lock(pending->mutex);
    if (pending->left > 0) {
      pending->ended = std::move(ended);
      return true;
    }
    delivered = !pending->failed;
  }
  ended(delivered);
  return true;
}

bool CPublishTransports::PublishFtp(PUBINFO& task) {
  pending_.reset();
  FtpServerInfo server;
  if (!settings_.FindFtpServer(task.str, server)) {
    LogError(task.str, "FTP Server information not found" + TaskContext(task));
    return false;
  }
  const int quality = static_cast<int>(settings_.JpegQuality());

  auto data = std::make_shared<std::vector<uint8_t>>();
  bool havePicture = false;
  if (!task.clipFile.empty()) {
    // An unreadable or empty clip gives no data.
    if (!platform::ReadWholeFile(platform::NativePath(task.clipFile), *data)) data->clear();
    if (data->empty()) {
      LogError(task.image, "Image not found" + TaskContext(task));
      return false;
    }
  } else {
    std::string error;
    const PictureResult r = images_.EncodePicture(task.image, 0, 0, task.expandedName, quality, *data, error);
    if (r == PictureResult::kNoImage) {
      LogError(task.image, "Image not found" + TaskContext(task));
      return false;
    }
    if (r == PictureResult::kFailed) {
      LogError(task.image, error + TaskContext(task));
      return false;
    }
    havePicture = true;
  }

  bool busy = false;
  const bool result = SendFtp(task, 0, server, data, task.expandedName, busy);
  if (!(task.f1 & kPubThumbnail)) return result;

  // The thumbnail is always a still picture.
  uint32_t w = 0, h = 0;
  if (!images_.PictureSize(task.image, w, h)) {
    if (!havePicture) LogError(task.image, "Image not found" + TaskContext(task));
    return false;
  }
  const RECT rect = ThumbnailRect(task, w, h);
  auto thumb = std::make_shared<std::vector<uint8_t>>();
  std::string error;
  if (images_.EncodePicture(task.image, static_cast<uint32_t>(rect.Width()), static_cast<uint32_t>(rect.Height()),
                            task.expandedThumbName, quality, *thumb, error) != PictureResult::kDone) {
    return false;
  }
  SendFtp(task, 1, server, thumb, task.expandedThumbName, busy);
  return result;
}

bool CPublishTransports::SendFtp(PUBINFO& task, int which, const FtpServerInfo& server,
                                 std::shared_ptr<std::vector<uint8_t>> data, const std::string& remoteName,
                                 bool& busy) {
  const std::string context = FtpContext(task.image, task.str, server);
  if (RefuseUnsafeFtpValues(server, remoteName, context)) return false;
  if (server.rename) {
    auto& thread = task.ftpThread[which];
    if (!thread) thread = factory_.NewFtpUploader();
    if (!thread) {
      LogError("Ftp()", "Out of memory" + context);
      return false;
    }
    // A slow server makes later firings fail rather than queue; each such failure is logged.
    busy = thread->IsBusy();
    if (busy) {
      LogMessage(server.address.c_str(), ("Previous upload still running, " + remoteName + " not sent" + context).c_str(),
                 task.str.c_str(), kLogWarning);
      return false;
    }
    task.uploadData[which] = data;
    return FtpUpload(task.str, thread.get(), task.uploadData[which], remoteName, task.image,
                     &task.uploadJournal[which]);
  }
  auto& uploader = task.urlUploader[which];
  if (!uploader) uploader = factory_.NewUrlUploader(CPubList::kUserAgent);
  if (!uploader) {
    LogError("Ftp()", "Out of memory" + context);
    return false;
  }
  if (uploader->IsBusy()) {
    LogMessage(server.address.c_str(), ("Previous upload still running, " + remoteName + " not sent" + context).c_str(),
               task.str.c_str(), kLogWarning);
    return false;
  }
  task.uploadData[which] = data;
  return UrlUpload(task.str, uploader.get(), task.uploadData[which], remoteName, task.image,
                   &task.uploadJournal[which]);
}

// The sender's previous upload has ended (it is no longer busy), so its entry goes; the
// new one is noted, and written down by the sender just before its STOR goes.
uint64_t CPublishTransports::BeginJournal(uint64_t* entry, const FtpServerInfo& server, const std::string& path,
                                          bool publicName, size_t size) {
  if (!journal_ || !entry) return 0;
  journal_->End(*entry);
  UploadLeftover upload;
  upload.serverName = server.name;
  upload.address = server.address;
  upload.port = server.port;
  upload.path = path;
  upload.publicName = publicName;
  upload.size = static_cast<uint32_t>(size);
  *entry = journal_->Begin(upload);
  return *entry;
}

BeforeStoreFn CPublishTransports::StoringNote(uint64_t entry) const {
  if (!journal_ || entry == 0) return {};
  return [journal = journal_, entry] { journal->Storing(entry); };
}

void CPublishTransports::EndJournal(uint64_t* entry) {
  if (!journal_ || !entry) return;
  journal_->End(*entry);
  *entry = 0;
}

bool CPublishTransports::FtpUpload(const std::string& serverName, IFtpUploader* thread,
                                   const std::shared_ptr<const std::vector<uint8_t>>& data,
                                   const std::string& remoteName, const std::string& taskImage,
                                   uint64_t* journalEntry) {
  if (!thread || !data || remoteName.empty() || thread->IsBusy()) return false;
  FtpServerInfo server;
  if (!settings_.FindFtpServer(serverName, server)) {
    LogError(serverName, "FTP server information not found (task \"" + taskImage + "\" to \"" + serverName + "\")");
    return false;
  }
  const std::string context = FtpContext(taskImage, serverName, server);
  if (RefuseUnsafeFtpValues(server, remoteName, context)) return false;
  const std::string remotePath = BuildUrlPath(server.folder, remoteName);
  // The client stores under "tmp_" + the name, in the same folder, until the rename.
  const size_t slash = remotePath.find_last_of("/\\");
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const uint64_t entry =
      BeginJournal(journalEntry, server, remotePath.substr(0, nameAt) + "tmp_" + remotePath.substr(nameAt), false,
                   data->size());
  const FtpStart started = thread->StartUpload(server, remotePath, data, context, StoringNote(entry));
  if (started != FtpStart::kStarted) EndJournal(journalEntry);
  switch (started) {
    case FtpStart::kStarted:
      host_.SetStatus("Uploading " + remotePath + " to " + server.address +
                      (server.port != 21 ? ":" + std::to_string(server.port) : std::string()));
      return true;
    case FtpStart::kConnectRefused:
      return false;
    case FtpStart::kUploadRefused:
      break;
  }
  LogError(server.address, "Upload error: " + remotePath + context);
  return false;
}

bool CPublishTransports::UrlUpload(const std::string& serverName, IUrlUploader* uploader,
                                   const std::shared_ptr<const std::vector<uint8_t>>& data,
                                   const std::string& remoteName, const std::string& taskImage,
                                   uint64_t* journalEntry) {
  if (!uploader || !data || remoteName.empty() || uploader->IsBusy()) return false;
  uploader->Cancel();
  FtpServerInfo server;
  if (!settings_.FindFtpServer(serverName, server)) return false;
  const std::string context = FtpContext(taskImage, serverName, server);
  if (RefuseUnsafeFtpValues(server, remoteName, context)) return false;
  // The server's port goes into the URL unless it is FTP's own.
  std::string host = "ftp://" + server.address;
  if (server.port != 21) host += ":" + std::to_string(server.port);
  const std::string url = FtpFileUrl(host, server.folder, remoteName);
  // The status and the log show the names as typed, not their escapes.
  const std::string shown = BuildUrlPath(BuildUrlPath(host, server.folder), remoteName);
  // Stored under its public name: until the upload ends, that file is unfinished.
  const uint64_t entry =
      BeginJournal(journalEntry, server, BuildUrlPath(server.folder, remoteName), true, data->size());
  auto done = [shown, context, journal = journal_, entry](uint32_t status, const std::string& reply,
                                                          const std::string& error) {
    if (journal) journal->End(entry);
    if (status != kPubTransferFailed) return;
    // A server that never answered was not reached; one that did says why it refused.
    if (reply.empty()) LogError(shown, "Cannot connect to FTP server: " + error + context);
    else LogError(shown, "The FTP server refused the upload: " + reply + context);
  };
  if (!uploader->StartUpload(url, server.username, server.password, server.passive != 0, data, done,
                             StoringNote(entry))) {
    EndJournal(journalEntry);
    LogError(shown, "Upload error" + context);
    return false;
  }
  host_.SetStatus("Uploading " + shown);
  return true;
}

bool CPublishTransports::PublishEmail(PUBINFO& task) {
  pending_.reset();
  if (!task.email) return false;
  host_.SetStatus("Emailing " + task.expandedName + " to " + task.email->to);
  if (!task.emailSender) task.emailSender = factory_.NewMailSender();
  if (!task.emailSender) {
    LogError(task.str, "Invalid object." + TaskContext(task));
    return false;
  }
  MailRequest request;
  if (!settings_.FindSmtpServer(task.str, request.server)) {
    LogError(task.str, "Email Server information not found." + TaskContext(task));
    return false;
  }
  request.logContext =
      ServerContext(task.image, "e-mail server", task.str, request.server.address, request.server.port);
  if (!task.clipFile.empty()) request.attachmentFile = task.clipFile;
  else request.imageName = task.image;
  request.attachmentName = task.expandedName;
  request.to = task.email->to;
  request.from = task.email->from;
  request.subject = task.email->subject;
  request.body = task.email->body;
  return task.emailSender->Send(request);
}

bool CPublishTransports::MoveOrCopy(const std::string& from, const std::string& to) {
  return platform::MoveFileWhole(platform::NativePath(from), platform::NativePath(to));
}

bool CPublishTransports::QueuePicture(const PUBINFO& task, uint32_t width, uint32_t height,
                                      const std::string& target) {
  const std::string native = platform::NativePath(target);
  // A folder that cannot take the file fails the firing here; only the write and its
  // flush to the disk go to the writer's thread.
  const size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    LogError(task.image, "Cannot create file " + native + ": " + platform::ErrnoText(errno) + TaskContext(task));
    return false;
  }
  auto data = std::make_shared<std::vector<uint8_t>>();
  std::string error;
  // The folder transport keeps the image object's own JPEG quality (-1).
  const PictureResult r = images_.EncodePicture(task.image, width, height, native, -1, *data, error);
  if (r != PictureResult::kDone) {
    LogError(task.image, (r == PictureResult::kNoImage ? std::string("Invalid image.") : error) + TaskContext(task));
    return false;
  }
  if (!pending_) pending_ = std::make_shared<PendingWrites>();
  {
    std::lock_guard<std::mutex> lock(pending_->mutex);
    ++pending_->left;
  }
  if (!writer_.Queue(
          native, data, task.image,
          [pending = pending_](CPictureFileWriter::Outcome outcome) { pending->WriteEnded(outcome); },
          TaskContext(task))) {
    std::lock_guard<std::mutex> lock(pending_->mutex);
    --pending_->left;
    LogError(task.image, "Cannot create file " + native + TaskContext(task));
    return false;
  }
  return true;
}

bool CPublishTransports::WaitForDiskWrites(uint32_t timeoutMs) { return writer_.Flush(timeoutMs); }

bool CPublishTransports::PublishDisk(PUBINFO& task) {
  pending_.reset();
  // A failed save is logged and reported as a failure, not as a delivery.
  bool ok = true;
  const std::string target = BuildPath(task.path, task.expandedName);
  if (!task.clipFile.empty()) {
    if (!MoveOrCopy(task.clipFile, target)) {
      const int err = errno;
      LogError(task.image,
               "Cannot write " + platform::NativePath(target) + ": " + platform::ErrnoText(err) + TaskContext(task));
      ok = false;
    }
  } else {
    uint32_t w = 0, h = 0;
    if (!images_.PictureSize(task.image, w, h)) {
      LogError(task.image, "Invalid image." + TaskContext(task));
      return false;
    }
    host_.SetStatus("Saving " + task.expandedName + " to " + task.path);
    ok = QueuePicture(task, 0, 0, target);
  }
  if (!(task.f1 & kPubThumbnail)) return ok;

  const std::string thumbTarget = BuildPath(task.path, task.expandedThumbName);
  if (!task.thumbClipFile.empty()) {
    if (!MoveOrCopy(task.thumbClipFile, thumbTarget)) {
      const int err = errno;
      LogError(task.image, "Cannot write " + platform::NativePath(thumbTarget) + ": " + platform::ErrnoText(err) +
                               TaskContext(task));
      return false;
    }
    return ok;
  }
  uint32_t w = 0, h = 0;
  if (!images_.PictureSize(task.image, w, h)) {
    LogError(task.image, "Invalid image." + TaskContext(task));
    return false;
  }
  const RECT rect = ThumbnailRect(task, w, h);
  if (!QueuePicture(task, static_cast<uint32_t>(rect.Width()), static_cast<uint32_t>(rect.Height()), thumbTarget)) {
    return false;
  }
  return ok;
}
