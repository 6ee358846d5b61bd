#include "foundation/event_log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>

#include "foundation/mutex_lock.h"
#include "platform/files.h"
#include "platform/ticks.h"

namespace {

std::string Clip(const char* text, size_t max) {
  if (!text) return {};
  std::string s(text);
  if (s.size() > max) s.resize(max);
  return s;
}

// A title is one line of the log file and of the window: a control byte in it (a line
// break from a server name or a URL) would forge or break a record, so it shows as '?'.
std::string OneLine(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return s;
}

std::string LocalStamp() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%u - %02u:%02u:%02u", unsigned(local.tm_mon + 1), unsigned(local.tm_mday),
                unsigned(local.tm_year + 1900), unsigned(local.tm_hour), unsigned(local.tm_min),
                unsigned(local.tm_sec));
  return buf;
}

}  // namespace

struct CMsgList::Impl {
  CMutexLock lock;
  std::deque<MSGRECORD> entries;
  IEventLogView* view = nullptr;
  int fd = -1;
  std::string path;
  uint64_t nextSerial = 1;
  // The last entries, logged while no file was open: written when one opens, so a program
  // may open its log file after its first window without losing what came before.
  size_t unfiled = 0;
  // The last stored entry, for the repeat rule.
  bool haveLast = false;
  uint32_t lastFlags = 0;
  uint64_t lastTick = 0;
  std::string lastTitle, lastMessage, lastLocation;

  ~Impl() {
    if (fd >= 0) close(fd);
  }

  // The file starts anew; the ones before move one place down the row of kept files
  // ("Log.txt" -> "Log.bkp" -> "Log.2.bkp" ... "Log.<kKeptFiles - 1>.bkp", the last one
  // dropped), so the record of a fault survives the restarts of a crash loop, or the
  // overflows, that follow it.
  bool OpenFile() {
    if (fd >= 0) close(fd);
    fd = -1;
    for (size_t age = kKeptFiles - 1; age >= 1; --age) {
      const std::string from = age == 1 ? path : KeptFileName(path, age - 1);
      std::rename(from.c_str(), KeptFileName(path, age).c_str());  // none yet: nothing to keep
    }
    fd = platform::OpenCloexec(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (fd >= 0) platform::MakeOwnerOnly(fd);
    return fd >= 0;
  }
};

std::string CMsgList::KeptFileName(const std::string& path, size_t age) {
  if (age == 0) return path;
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  const bool hasSuffix = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasSuffix ? path.substr(0, dot) : path;
  return age == 1 ? stem + ".bkp" : stem + "." + std::to_string(age) + ".bkp";
}

CMsgList::Impl& CMsgList::impl() {
  // Built on first use, so entries can be logged before anything else starts.
  if (!impl_) impl_ = std::make_shared<Impl>();
  return *impl_;
}

CMsgList& GetMsgList() {
  // Never destroyed: worker threads may still log while static objects go away.
  static CMsgList* log = [] {
    auto* l = new CMsgList;
    l->Entries();  // build the implementation now, before any thread races for it
    return l;
  }();
  return *log;
}

bool CMsgList::Log(const char* title, const char* message, const char* location, uint32_t flags) {
  Impl& d = impl();
  CMutexGuard guard(d.lock);
  if (!guard) return false;

  const uint64_t now = platform::TickCount();
  const auto same = [](const char* given, const std::string& last) { return !given || last == given; };
  if (d.haveLast && now - d.lastTick < kRepeatWindowMs && flags == d.lastFlags && same(title, d.lastTitle) &&
      same(message, d.lastMessage) && same(location, d.lastLocation)) {
    return true;
  }
  d.haveLast = true;
  d.lastFlags = flags;
  d.lastTick = now;
  d.lastTitle = Clip(title, 4095);
  d.lastMessage = Clip(message, 4095);
  d.lastLocation = Clip(location, 4095);

  const uint32_t kind = flags & 0xF0;
  bool popUp = false;
  if (d.view && !(flags & kLogNoPopup)) {
    if (kind == kLogError) popUp = d.view->PopupOnErrors();
    if (kind == kLogWarning) popUp = d.view->PopupOnWarnings();
  }
  if (d.view) {
    if (!d.view->EnsureWindow()) return false;
  }

  if (d.entries.size() > kMaxEntries) {
    d.entries.clear();
    d.unfiled = 0;
    if (d.fd >= 0) d.OpenFile();
    if (d.view) d.view->PostRefill();
  }

  MSGRECORD record;
  record.flags = flags;
  record.title = (title && *title) ? OneLine(Clip(title, 1023)) : "Message";
  record.message = (message && *message) ? Clip(message, 1023) : "< NULL >";
  record.location = Clip(location, 1023);
  record.time = LocalStamp();
  record.serial = d.nextSerial++;
  d.entries.push_back(record);

  if (d.view) {
    if (popUp) d.view->PopUp(kind);
    d.view->PostAdd(record);
  }
  if (d.fd >= 0) {
    const std::string text = FormatRecord(record);
    platform::WriteAll(d.fd, text.data(), text.size());
  } else {
    ++d.unfiled;
  }
  return true;
}

std::string CMsgList::FormatRecord(const MSGRECORD& r) {
  return "\r\nTime : " + r.time + "\r\nTitle : " + r.title + "\r\nMessage : " + r.message +
         "\r\nLocation : " + r.location + "\r\n";
}

bool CMsgList::SetLogFile(const std::string& path) {
  Impl& d = impl();
  CMutexGuard guard(d.lock);
  if (!guard) return false;
  d.path = path;
  if (!d.OpenFile()) return false;
  std::string text;
  for (size_t i = d.entries.size() - std::min(d.unfiled, d.entries.size()); i < d.entries.size(); ++i)
    text += FormatRecord(d.entries[i]);
  d.unfiled = 0;
  return text.empty() || platform::WriteAll(d.fd, text.data(), text.size());
}

void CMsgList::SetView(IEventLogView* view) {
  Impl& d = impl();
  CMutexGuard guard(d.lock);
  d.view = view;
}

std::vector<MSGRECORD> CMsgList::Entries() {
  Impl& d = impl();
  CMutexGuard guard(d.lock);
  if (!guard) return {};
  return {d.entries.begin(), d.entries.end()};
}

void CMsgList::RemoveAll() {
  Impl& d = impl();
  CMutexGuard guard(d.lock);
  d.entries.clear();
}

bool CMsgList::Contains(uint64_t serial) {
  Impl& d = impl();
  CMutexGuard guard(d.lock);
  if (!guard) return false;
  for (const auto& r : d.entries) {
    if (r.serial == serial) return true;
  }
  return false;
}

size_t CMsgList::Count() {
  Impl& d = impl();
  CMutexGuard guard(d.lock);
  return d.entries.size();
}

bool LogMessage(const char* title, const char* message, const char* location, uint32_t flags) {
  return GetMsgList().Log(title, message, location, flags);
}

bool SetMsgLogFile(const std::string& path) { return GetMsgList().SetLogFile(path); }
