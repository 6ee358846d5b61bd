#pragma once
// The uploads in flight, kept in a small file of the program folder from just before an
// upload starts until it has ended, so that what a kill cut short can be removed from the
// server at the next start: the temporary file of an upload that renames, or the public
// file of one that stores under its final name and never finished it.
//
// Threads: Begin and End from any thread (the publishing thread, transfer threads); one
// lock guards the entries and the file. The cleaner runs on a worker of its own.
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
};

class CUploadJournal {
 public:
  static constexpr const char* kFileName = "UploadJournal.cfg";

  // Reads what earlier runs left in the file (native path).
  explicit CUploadJournal(std::string path);

  // Writes the upload down before it starts (created 0600, replaced whole); an upload of the
  // same file left by an earlier run takes its place. Its id, or 0 when the file cannot be
  // written, which is logged once; the upload goes on all the same.
  uint64_t Begin(const UploadLeftover& upload);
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
// deletes the file. A removal is logged; a leftover whose server cannot be reached stays for
// the next start; one whose server is no longer in the settings, or that is gone already, is
// crossed out (the first is logged).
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
