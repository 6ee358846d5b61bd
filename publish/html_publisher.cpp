/*
 * Puts a finished folder of pages where it is to be served, either by a local copy or over one FTP
 * connection. For an upload, BeginFolder first fills the file list and keeps the server's
 * settings; Run then connects, sends the list one file at a time and counts what arrived. The FTP
 * thread does the network work while Run's thread sleeps in WaitUntil until a notice, a cancel or
 * a time limit ends the wait. The mutex and condition variable serve that wake-up alone; the
 * outcome is read from the FTP thread's own flags.
 */
#include "publish/html_publisher.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "net/event_socket.h"
#include "net/ftp_client.h"
#include "net/ftp_thread.h"
#include "platform/dir_walk.h"
#include "platform/files.h"
#include "platform/ticks.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTitle = "HTML Publisher";
// Each FTP step is bounded by the client's own reply time-out; this bounds one file.
constexpr uint32_t kFileTimeoutMs = 4 * CFtpClient::kDefaultReplyTimeoutMs;
// CollectFiles starts at depth 0, so folders 32 levels down are still listed and the 33rd is not,
// which keeps the recursion finite.
constexpr int kMaxDepth = 32;

// Links are resolved in the part of the path that exists and the rest is only normalised, so a
// target not created yet can be compared too. An error gives "", which PublishFolderCopy refuses
// for source and target.
std::string Canonical(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(platform::NativePath(path), error);
  if (error) return {};
  return fs::weakly_canonical(absolute, error).string();
}

bool IsUnderOrSame(const std::string& path, const std::string& root) {
  if (path.empty() || root.empty()) return false;
  if (root == "/") return true;
  // The '/' after the prefix matters: "/srv/site2" begins with "/srv/site" but does not lie in it.
  return path == root || (path.compare(0, root.size(), root) == 0 && path.size() > root.size() && path[root.size()] == '/');
}

void CollectFiles(const std::string& folder, const std::string& relative, int depth,
                  std::vector<std::pair<std::string, std::string>>& out) {
  std::vector<platform::DirEntry> entries;
  if (depth > kMaxDepth || !platform::ListFolder(folder, entries)) return;
  // Sorting makes the upload order repeatable, and files go before sub-folders. A folder with
  // a.htm and img/b.png gives ("", "a.htm"), then ("img", "img/b.png").
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& entry : entries) {
    if (entry.kind == platform::DirEntry::kFile) out.emplace_back(relative, relative.empty() ? entry.name : relative + "/" + entry.name);
  }
  for (const auto& entry : entries) {
    if (entry.kind == platform::DirEntry::kFolder) {
      CollectFiles(folder + "/" + entry.name, relative.empty() ? entry.name : relative + "/" + entry.name, depth + 1, out);
    }
  }
}

}  // namespace

bool PublishFolderCopy(const std::string& source, const std::string& target) {
  const std::string from = Canonical(source);
  const std::string to = Canonical(target);
  const char* home = std::getenv("HOME");
  // The tests use canonical paths, so a link or ".." cannot hide a refused folder. The program and
  // home folders are refused only as the exact target; a folder below them may be used. A target
  // inside the source would become part of what is being copied.
  if (from.empty() || to.empty() || to == "/" || to == Canonical(GetProgramDirectory()) ||
      (home && *home && to == Canonical(home)) || IsUnderOrSame(to, from)) {
    LogMessage(kLogTitle, ("Refused to publish into " + target).c_str(), nullptr, kLogError);
    return false;
  }
  if (!CreateDirectoryTree(to)) {
    LogMessage(kLogTitle, ("Cannot create the folder " + target).c_str(), nullptr, kLogError);
    return false;
  }
  return CopyDirectoryTree(from, to, true);
}

// The FTP client's notices wake the owner's wait; the owner reads the thread's flags.
struct CFtpFolderUpload::Notifier : IFtpNotifyWindow {
  explicit Notifier(CFtpFolderUpload& owner) : owner_(owner) {}
  void SendFtpMessage(uint32_t, int, int) override {
    // WaitUntil holds this mutex from its test to its sleep, so a notice cannot slip in between
    // the two and be missed.
    std::lock_guard<std::mutex> lock(owner_.mutex_);
    ++owner_.notices_;
    owner_.wake_.notify_all();
  }
  CFtpFolderUpload& owner_;
};

CFtpFolderUpload::CFtpFolderUpload()
    : notifier_(std::make_unique<Notifier>(*this)), thread_(std::make_unique<CFtpThread>()) {}

// The thread goes first: its client may still be calling the notifier.
CFtpFolderUpload::~CFtpFolderUpload() { thread_.reset(); }

bool CFtpFolderUpload::BeginFolder(const std::string& path, const FtpServerInfo& server) {
  // Cleared first, so a refused call leaves no files of an earlier folder for Run to send.
  files_.clear();
  if (path.empty() || server.address.empty()) return false;
  server_ = server;
  const std::string native = platform::NativePath(path);
  if (IsFile(native)) {
    sourceFolder_ = GetDirectoryPart(native);
    files_.emplace_back(std::string(), GetFileNamePart(native));
  } else {
    sourceFolder_ = native;
    CollectFiles(native, {}, 0, files_);
  }
  for (const auto& file : files_) {
    // In an FTP command a line break ends the command, and the rest of the name would be read as
    // another one. One such name refuses the whole folder before anything is sent.
    if (CFtpClient::HasLineBreak(file.second.c_str())) {
      LogMessage(kLogTitle, "Refused a file name holding a line break", nullptr, kLogError);
      files_.clear();
      return false;
    }
  }
  return !files_.empty();
}

void CFtpFolderUpload::Cancel() {
  // The flag is set before the notice, so the woken thread sees it. Nothing clears it again: a
  // Cancel that comes before Run still counts.
  cancelled_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  wake_.notify_all();
}

// The condition is tested before cancel and time limit, so work that ended at the last moment
// counts as done. `done` runs with mutex_ held and must not lock it or call Cancel.
bool CFtpFolderUpload::WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  const uint64_t end = platform::TickCount() + timeoutMs;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done()) {
    if (cancelled_ || platform::TickCount() >= end) return false;
    // Notices wake the wait at once; the short period catches a refused login, which
    // sends none.
    wake_.wait_for(lock, std::chrono::milliseconds(20));
  }
  return true;
}

bool CFtpFolderUpload::ConnectAndWait(const ProgressFn& progress) {
  thread_->Reset();
  CFtpClient& client = thread_->Client();
  client.m_passive = server_.passive != 0;
  client.m_dataPort = 0;  // active mode: any free port, never one that another upload holds
  client.SetUser(server_.username.c_str());
  client.SetPassword(server_.password.c_str());
  client.m_ftpWindow = notifier_.get();
  if (progress) progress({"Connecting ...", {}, uploaded_, FileCount()});
  // Port 0 stands for 21. The wait lasts 5 seconds longer than the login limit, so the thread can
  // give up by itself first and leave its error code.
  if (thread_->Connect(server_.address.c_str(), static_cast<int>(server_.port ? server_.port : 21)))
    WaitUntil([this] { return !thread_->m_connecting.load(); }, CFtpThread::kLoginTimeoutMs + 5000);
  if (thread_->m_connected.load()) return true;
  if (cancelled_) return false;
  // Codes without a useful text become a plain sentence with the server's address. Otherwise the
  // lead is cut: "Error Code: 5  -  Refused" becomes "Refused".
  const int code = thread_->LastConnectError();
  std::string why;
  if (code == CFtpThread::kCannotConnect || code == 0 || !FormatSocketError(&why, code, false) || why.empty())
    why = "cannot connect to " + server_.address;
  // The reason in words: the code the text is looked up by means nothing to the user.
  if (const size_t words = why.find("  -  "); why.rfind("Error Code: ", 0) == 0 && words != std::string::npos)
    why.erase(0, words + 5);
  failure_ = "No connection to the FTP server: " + why;
  return false;
}

bool CFtpFolderUpload::Run(const ProgressFn& progress) {
  uploaded_ = succeeded_ = 0;
  failure_.clear();
  fileFailure_.clear();
  // One connection serves every file; the client changes folders on it. A connection
  // that cannot log in, or that is lost, ends the upload: every later file would fail
  // the same way.
  if (!ConnectAndWait(progress)) {
    if (!failure_.empty()) LogMessage(kLogTitle, failure_.c_str(), server_.address.c_str(), kLogError);
    thread_->Reset();
    return false;
  }
  for (const auto& [subFolder, relative] : files_) {
    if (cancelled_) break;
    if (!thread_->m_connected.load()) {
      failure_ = "The FTP server closed the connection";
      break;
    }
    // Counted before the transfer, so the progress shows 1 at the first file; a file that cannot
    // be started is counted here but not in succeeded_.
    ++uploaded_;
    if (progress) progress({"Uploading...", relative, uploaded_, FileCount()});
    const std::string remote = server_.folder.empty() ? relative : BuildUrlPath(server_.folder, relative);
    const std::string local = sourceFolder_ + "/" + relative;
    if (!thread_->UploadFile(local.c_str(), remote.c_str())) continue;
    // A time-out ends the whole run, since the thread still holds the unfinished transfer and
    // files go one at a time.
    if (!WaitUntil([this] { return !thread_->TransferPending(); }, kFileTimeoutMs)) {
      if (!cancelled_) failure_ = "The upload of " + relative + " did not end";
      break;
    }
    if (thread_->LastUploadSucceeded()) {
      ++succeeded_;
    } else if (std::string why = thread_->Client().LastFailure(); !why.empty()) {
      fileFailure_ = relative + ": " + why;
    }
  }
  if (!failure_.empty()) LogMessage(kLogTitle, failure_.c_str(), server_.address.c_str(), kLogError);
  thread_->Reset();
  return !cancelled_ && succeeded_ == FileCount();
}
