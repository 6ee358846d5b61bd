#pragma once
// The uploads in flight, kept in a small file of the program folder from just before an
// upload's STOR goes until it has ended, so that what a stop or a kill cut short can be
// removed from the server at the next start: the temporary file of an upload that renames,
// or the public file of one that stores under its final name and never finished it. An
// upload stopped before its STOR (while it logged in or changed folders) has left nothing
// on the server, and the file there, the previous picture, is no leftover.
//
// Threads: Begin, Storing and End from any thread (the publishing thread, transfer
// threads); one lock guards the entries and the file. The cleaner runs on a worker of its own.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/worker_thread.h"

class IPublishSettings;

// What an upload leaves on its server when it is cut short.
struct UploadLeftover {
  std::string serverName;  // the group of "Ftp.cfg" whose login removes it
  std::string address;     // where it was: the group may have changed since
  uint32_t port = 21;
  std::string path;        // on the server, as the upload named it: "folder/name"
  bool publicName = false;  // the upload stored under the final name, so that file is unfinished
  uint32_t size = 0;        // the bytes the upload was to store (0: not known)
  std::string since;        // the local time its STOR went, "2026-12-17 17:40:01"
};

class CUploadJournal {
 public:
  static constexpr const char* kFileName = "UploadJournal.cfg";

  // Reads what earlier runs left in the file (native path).
  explicit CUploadJournal(std::string path);

  // Notes an upload that is about to start, in memory only: until its STOR goes, a stop
  // leaves nothing of it on the server. Its id (never 0).
  uint64_t Begin(const UploadLeftover& upload);
  // The upload's STOR goes now: it is written down (created 0600, replaced whole) before
  // the command is sent, and an entry of an earlier run for the same file gives way to it.
  // A file that cannot be written is logged once; the upload goes on all the same.
  void Storing(uint64_t id);
  // The upload ended (well or not, and cleaned up after itself): it is crossed out.
  void End(uint64_t id);

  // What cut-short uploads of earlier runs left, not yet removed.
  std::vector<UploadLeftover> Leftovers() const;
  // A leftover removed, or found gone: crossed out. False when it is no longer there (an
  // upload of the same file took it over meanwhile).
  bool Forget(const UploadLeftover& leftover);

 private:
  struct Entry {
    uint64_t id = 0;  // 0 for a leftover of an earlier run
    bool stored = false;  // its STOR went: it is in the file
    UploadLeftover upload;
  };
  static bool SameFile(const UploadLeftover& a, const UploadLeftover& b);
  // With the lock held.
  bool Write();

  const std::string path_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  uint64_t nextId_ = 1;
  bool failureLogged_ = false;
};

// Removes what earlier runs left, once, on a worker: logs in with the server's settings and
// deletes the file. A removal is logged with what the journal knew of the upload; a
// leftover whose server cannot be reached stays for the next start; one whose server is no
// longer in the settings, or that is gone already, is crossed out (the first is logged). A
// public name noted without the time its store began (by an earlier version, before it
// logged in) is kept and said: it may be the previous, complete picture.
class CUploadLeftoverCleaner : public CWorkerThread {
 public:
  CUploadLeftoverCleaner(std::shared_ptr<CUploadJournal> journal, IPublishSettings& settings);
  ~CUploadLeftoverCleaner() override;

 protected:
  bool DoThread(void* user) override;

 private:
  void Remove(const UploadLeftover& leftover);

  std::shared_ptr<CUploadJournal> journal_;
  IPublishSettings& settings_;
};
