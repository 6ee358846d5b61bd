#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Message-box icon kinds carried in the bits 0xF0 of an entry's flags.
enum : uint32_t {
  kLogError = 0x10,
  kLogQuestion = 0x20,
  kLogWarning = 0x30,
  kLogInformation = 0x40,
  // Never pops the window up, whatever its kind: for entries that others can cause at will
  // (a visitor's wrong password) or that only sum up what was already shown.
  kLogNoPopup = 0x01000000,
};

// One entry of the event log.
struct MSGRECORD {
  uint32_t flags = 0;
  std::string title;     // at most 1023 bytes; "Message" when none
  std::string message;   // at most 1023 bytes; "< NULL >" when none
  std::string location;  // at most 1023 bytes
  std::string time;      // local time, "%02lu/%02lu/%lu - %02lu:%02lu:%02lu", month first
  uint64_t serial = 0;   // identifies the entry across copies
};

// What the event log window does for the log. The interface implements it; every
// call comes with the log's mutex held, from whichever thread logged, so an
// implementation only queues work for its own thread and never blocks.
class IEventLogView {
 public:
  virtual ~IEventLogView() = default;
  // Creates the (hidden) window when it does not exist yet; false when it cannot.
  virtual bool EnsureWindow() = 0;
  virtual bool PopupOnErrors() = 0;    // "MsgView"/"Popup"
  virtual bool PopupOnWarnings() = 0;  // "MsgView"/"PopupWarnings"
  // Shows the window without activating it and plays the kind's system sound.
  virtual void PopUp(uint32_t kind) = 0;
  // The list was emptied: refill the window from the log.
  virtual void PostRefill() = 0;
  // A new entry: add it at the top of the window's list.
  virtual void PostAdd(const MSGRECORD& record) = 0;
};

// The one event log of the process. Any thread may log.
class CMsgList {
 public:
  static constexpr size_t kMaxEntries = 1000;
  static constexpr uint64_t kRepeatWindowMs = 3000;

  // Adds an entry, or drops it as a repeat of the last one within 3000 ms.
  // False when the entry was lost (lock time-out, no window).
  bool Log(const char* title, const char* message, const char* location, uint32_t flags);

  // Creates the log file anew at the path (also when the entries pass kMaxEntries); the
  // entries logged while no file was open go into it first, and the later ones are appended. The files before it are kept, newest first, under
  // KeptFileName: "Log.bkp" is the run before, "Log.2.bkp" the one before that, and so on.
  bool SetLogFile(const std::string& path);
  // How many log files are kept: the current one and those of the runs before it.
  static constexpr size_t kKeptFiles = 5;
  // The name of the file `age` files older than `path` ("<path>" itself for 0,
  // "<stem>.bkp" for 1, "<stem>.<age>.bkp" beyond).
  static std::string KeptFileName(const std::string& path, size_t age);
  void SetView(IEventLogView* view);

  std::vector<MSGRECORD> Entries();
  void RemoveAll();
  bool Contains(uint64_t serial);
  size_t Count();

  // The lines one entry is written as, in "Log.txt" and in a saved log.
  static std::string FormatRecord(const MSGRECORD& record);

 private:
  struct Impl;
  Impl& impl();
  std::shared_ptr<Impl> impl_;
};

CMsgList& GetMsgList();

// Adds an entry to the event log; title, message and location may be null.
// Returns true when the entry was stored or dropped as a repeat.
bool LogMessage(const char* title, const char* message, const char* location = nullptr,
                uint32_t flags = kLogInformation);
inline bool LogMessage(const std::string& title, const std::string& message, const std::string& location = {},
                       uint32_t flags = kLogInformation) {
  return LogMessage(title.c_str(), message.c_str(), location.c_str(), flags);
}
bool SetMsgLogFile(const std::string& path);
