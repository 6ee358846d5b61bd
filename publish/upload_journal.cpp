/*
 * Keeps a list of uploads in memory and mirrors part of it to a file, then uses what an earlier
 * run left in that file to delete unfinished files from FTP servers. An upload passes through
 * Begin, Storing and End, and only between the last two is it in the file. Entries read by the
 * constructor have id 0, which marks them as leftovers for the cleaner; those of this run have ids
 * from 1. The cleaner takes a copy of the leftovers and crosses each one out through Forget, while
 * uploads may be changing the same list under the lock.
 */
#include "publish/upload_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "foundation/config_file.h"
#include "foundation/date_time.h"
#include "foundation/event_log.h"
#include "platform/files.h"
#include "platform/url_fetch.h"
#include "publish/publish_seams.h"

namespace {
constexpr const char* kTitle = "FTP";
}

CUploadJournal::CUploadJournal(std::string path) : path_(std::move(path)) {
  if (!platform::IsExistingLocalFile(path_)) return;
  CConfigFile file;
  if (!file.Load(path_.c_str())) return;
  for (const CFGGROUP* g = file.FirstGroup(); g; g = g->next) {
    Entry e;
    file.GetString(g, "ServerName", e.upload.serverName);
    file.GetString(g, "Address", e.upload.address);
    file.GetString(g, "Path", e.upload.path);
    file.GetDword(g, "Port", &e.upload.port);
    uint32_t publicName = 0;
    file.GetDword(g, "PublicName", &publicName);
    e.upload.publicName = publicName != 0;
    file.GetDword(g, "Size", &e.upload.size);
    file.GetString(g, "Since", e.upload.since);
    // Write skips entries that are not stored, so without this the first rewrite for a new upload
    // would drop the leftovers from the file.
    e.stored = true;
    // Without an address or a path there is nothing to connect to or delete, so such a group is
    // not taken over and is gone after the next Write.
    if (e.upload.address.empty() || e.upload.path.empty()) continue;
    entries_.push_back(std::move(e));
  }
}

// The server name is left out because two settings groups may point at one server; size and time
// differ between uploads of the same file.
bool CUploadJournal::SameFile(const UploadLeftover& a, const UploadLeftover& b) {
  return a.address == b.address && a.port == b.port && a.path == b.path;
}

uint64_t CUploadJournal::Begin(const UploadLeftover& upload) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry e;
  e.id = nextId_++;
  e.upload = upload;
  entries_.push_back(e);
  return e.id;
}

void CUploadJournal::Storing(uint64_t id) {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
  // A repeated call changes nothing, so the first start time stays, and an upload that has already
  // ended is not brought back.
  if (entry == entries_.end() || entry->stored) return;
  entry->stored = true;
  entry->upload.since = CDateTime().Format("%Y-%c-%d %g:%m:%s");
  // A copy, because erasing from the vector below shifts its elements and invalidates `entry`.
  const UploadLeftover upload = entry->upload;
  // The new upload covers the same file: what an earlier run left of it is its business now.
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = it->id == 0 && SameFile(it->upload, upload) ? entries_.erase(it) : it + 1;
  }
  Write();
}

void CUploadJournal::End(uint64_t id) {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->id != id) continue;
    const bool stored = it->stored;
    entries_.erase(it);
    // An upload that ended before its STOR was never in the file, so no rewrite is needed.
    if (stored) Write();
    return;
  }
}

std::vector<UploadLeftover> CUploadJournal::Leftovers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<UploadLeftover> out;
  for (const Entry& e : entries_)
    if (e.id == 0) out.push_back(e.upload);
  return out;
}

bool CUploadJournal::Forget(const UploadLeftover& leftover) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // Entries of this run are passed over even when they name the same file: only End may cross
    // those out.
    if (it->id != 0 || !SameFile(it->upload, leftover)) continue;
    entries_.erase(it);
    Write();
    return true;
  }
  return false;
}

// Builds the whole file anew from the stored entries. The callers ignore the result, so after a
// failure the list in memory is ahead of the file until a later Write succeeds.
bool CUploadJournal::Write() {
  CConfigFile file;
  unsigned long number = 0;
  for (const Entry& e : entries_) {
    if (!e.stored) continue;
    char name[32];
    // Numbered by what is written, not by position: with the second of three entries not yet
    // stored, the groups are "Upload 1" and "Upload 2".
    std::snprintf(name, sizeof name, "Upload %lu", ++number);
    CFGGROUP* g = file.FindOrAddGroup(name);
    file.SetString(g, "ServerName", std::string_view(e.upload.serverName));
    file.SetString(g, "Address", std::string_view(e.upload.address));
    file.SetDword(g, "Port", e.upload.port);
    file.SetString(g, "Path", std::string_view(e.upload.path));
    file.SetDword(g, "PublicName", e.upload.publicName ? 1 : 0);
    file.SetDword(g, "Size", e.upload.size);
    file.SetString(g, "Since", std::string_view(e.upload.since));
  }
  // Made 0600 first: the replace keeps the mode of the file it replaces.
  const int fd = platform::OpenCloexec(path_, O_WRONLY | O_CREAT | O_EXCL, 0600);
  // O_EXCL makes the open fail when the file already exists, which is the usual case and no error
  // here.
  if (fd >= 0) close(fd);
  if (platform::AtomicReplaceFile(path_, file.SaveToString())) {
    failureLogged_ = false;
    return true;
  }
  // One warning for a run of failures; a successful write resets the flag, so a later failure is
  // logged again.
  if (!failureLogged_) {
    failureLogged_ = true;
    LogMessage(kTitle,
               "The list of uploads in progress could not be written to \"" + path_ + "\": " +
                   platform::ErrnoText(errno) + ". What an upload cut short leaves on its server stays there.",
               {}, kLogWarning);
  }
  return false;
}

namespace {

// What the journal knows of a removed leftover: the file, what the upload was storing
// there and since when.
std::string RemovedText(const UploadLeftover& leftover, const std::string& where) {
  std::string what;
  if (leftover.size) what = std::to_string(leftover.size) + " bytes";
  // With 51200 bytes and a known time this gives " (51200 bytes from 2026-12-17 17:40:01)" after
  // the next step; with neither known it stays empty and the sentence closes up.
  if (!leftover.since.empty()) what += (what.empty() ? "" : " ") + std::string("from ") + leftover.since;
  if (!what.empty()) what = " (" + what + ")";
  std::string text = "Removed \"" + leftover.path + "\" from " + where + ", left by an upload that did not finish";
  if (leftover.publicName) {
    return text + ": its store under the public name had begun" + what +
           " and never ended, so the picture there could not be taken as whole.";
  }
  return text + ": the temporary file of an upload" + what + " cut short after its store had begun.";
}

}  // namespace

CUploadLeftoverCleaner::CUploadLeftoverCleaner(std::shared_ptr<CUploadJournal> journal, IPublishSettings& settings)
    : journal_(std::move(journal)), settings_(settings) {
  stepWaitMs_ = 0;
}

// Stopped here and not left to the base class, whose destructor runs after journal_ is gone while
// DoThread may still be using it.
CUploadLeftoverCleaner::~CUploadLeftoverCleaner() { Stop(); }

bool CUploadLeftoverCleaner::DoThread(void*) {
  // Leftovers returns a copy, so the journal's lock is not held during the network work and
  // uploads can go on meanwhile.
  for (const UploadLeftover& leftover : journal_->Leftovers()) {
    if (StopRequested()) break;
    Remove(leftover);
  }
  return false;
}

void CUploadLeftoverCleaner::Remove(const UploadLeftover& leftover) {
  const std::string where = leftover.address + ":" + std::to_string(leftover.port);
  if (leftover.publicName && leftover.since.empty()) {
    // Noted by an earlier version before its login: its store may never have begun, and
    // the file there may be the complete picture of the firing before.
    journal_->Forget(leftover);
    LogMessage(kTitle,
               "\"" + leftover.path + "\" on " + where +
                   " is left as it is: the upload that was cut short there may not have begun to store it.",
               {}, kLogWarning);
    return;
  }
  FtpServerInfo server;
  // The name alone is not enough: a group that now points to another address or port holds the
  // login of a different server.
  if (!settings_.FindFtpServer(leftover.serverName, server) || server.address != leftover.address ||
      server.port != leftover.port) {
    journal_->Forget(leftover);
    LogMessage(kTitle,
               "\"" + leftover.path + "\" on " + where +
                   ", left by an upload that did not finish, cannot be removed: the FTP server \"" +
                   leftover.serverName + "\" is no longer in the settings.",
               {}, kLogWarning);
    return;
  }
  platform::UrlFetchOptions options;
  options.username = server.username;
  options.password = server.password;
  options.passive = server.passive != 0;
  options.ftpCommands = {"DELE " + leftover.path};
  platform::UrlFetch fetch;
  // Stays -1 when the transfer cannot even begin, which leads to the warning at the end and keeps
  // the entry.
  int state = -1;
  if (fetch.Begin("ftp://" + where + "/", options, nullptr, nullptr)) {
    do {
      state = fetch.Step(StopEvent(), 1000);
    } while (state == 1 && !StopRequested());
  }
  // Only a removal still under way is dropped here; one that finished just as the stop came is
  // still recorded below.
  if (StopRequested() && state == 1) return;  // tried again at the next start
  if (state == 0) {
    // Forget is false when a new upload of the same file has replaced the entry meanwhile; nothing
    // is logged then.
    if (journal_->Forget(leftover)) LogMessage(kTitle, RemovedText(leftover, where), {}, kLogInformation);
    return;
  }
  // A refused DELE: the file is not there (any more); nothing is left to do.
  if (fetch.CommandRefused()) {
    journal_->Forget(leftover);
    return;
  }
  LogMessage(kTitle,
             "\"" + leftover.path + "\" on " + where + ", left by an upload that did not finish, could not be removed (" +
                 fetch.ErrorText() + "); it is tried again at the next start.",
             {}, kLogWarning);
}
