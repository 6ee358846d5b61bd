#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/locked_list.h"
#include "webserver/server_log_file.h"

// Entry types of the web server log.
enum : uint32_t {
  kLogAccess = 0,
  kLogAccessFailed = 2,  // status 403, 404 or 500
  kLogServerEvent = 0x10000,
};

struct SERVERLOGENTRY : LISTNODE {
  uint32_t type = 0;
  std::string text;
};

// The web server's log: one line per answered request and per server event.
// Lines are added on the connection thread and the interface thread; every
// operation takes the list's lock. While a file is open, each access line also goes to
// it as it is added (server events stay in memory).
class CServerLog : public TLockedList<SERVERLOGENTRY> {
 public:
  // The oldest lines go beyond either bound, so a flood of requests (long paths and
  // headers included) cannot exhaust memory or make an enormous "Weblog.txt".
  static constexpr uint32_t kMaxEntries = 100000;
  static constexpr size_t kMaxBytes = size_t{32} << 20;
  static constexpr size_t kMaxLine = 4095;

  ~CServerLog() override;

  bool AddEntry(uint32_t type, const char* text);
  bool Printf(uint32_t type, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Replaces the file with every access line followed by "\r\n"; server events are left out.
  // Without any access line a file that holds lines is left as it is.
  uint32_t SaveRaw(const std::string& path) override;

  // Appends every access line added from now on to the file ("Weblog.txt"), after what
  // earlier runs left, within kMaxBytes; false when it cannot be opened.
  bool OpenFile(const std::string& path) { return file_.Open(path); }
  // Writes the lines that wait and closes the file.
  void CloseFile() { file_.Close(); }
  // The memory the lines take, as the byte bound counts it.
  size_t Bytes() const { return bytes_.load(); }

 protected:
  uint32_t NodeSize() const override { return kRawHeaderSize + 8; }
  bool OnAdd(LISTNODE* node) override;
  void OnDelete(LISTNODE* node) override;

 private:
  static size_t EntryBytes(const LISTNODE* node);
  std::atomic<size_t> bytes_{0};
  CServerLogFile file_{kMaxBytes};
};
