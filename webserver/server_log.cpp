#include "webserver/server_log.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include "platform/files.h"

CServerLog::~CServerLog() { Clear(); }

bool CServerLog::AddEntry(uint32_t type, const char* text) {
  if (!text) return false;
  SERVERLOGENTRY entry;
  entry.type = type;
  entry.text = text;
  if (entry.text.size() > kMaxLine) entry.text.resize(kMaxLine);
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return false;
  const size_t size = sizeof(SERVERLOGENTRY) + entry.text.size();
  while (First() && (Count() >= kMaxEntries || bytes_.load() + size > kMaxBytes)) Remove(First(), true);
  if (!AddItem(&entry)) return false;
  // Under the list's lock, so the file has the lines in the list's order.
  if (type != kLogServerEvent) file_.Append(entry.text);
  return true;
}

size_t CServerLog::EntryBytes(const LISTNODE* node) {
  return sizeof(SERVERLOGENTRY) + static_cast<const SERVERLOGENTRY*>(node)->text.size();
}

bool CServerLog::OnAdd(LISTNODE* node) {
  bytes_ += EntryBytes(node);
  return TLockedList<SERVERLOGENTRY>::OnAdd(node);
}

void CServerLog::OnDelete(LISTNODE* node) {
  bytes_ -= EntryBytes(node);
  TLockedList<SERVERLOGENTRY>::OnDelete(node);
}

bool CServerLog::Printf(uint32_t type, const char* format, ...) {
  if (!format || !*format) return false;
  char buffer[kMaxLine + 1];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return false;
  return AddEntry(type, buffer);
}

uint32_t CServerLog::SaveRaw(const std::string& path) {
  std::string out;
  {
    CMutexGuard guard(Mutex(), LockTimeoutMs());
    if (!guard) return 0;
    for (SERVERLOGENTRY* e = FirstItem(); e; e = NextItem(e)) {
      if (e->type == kLogServerEvent) continue;
      out += e->text;
      out += "\r\n";
    }
  }
  // A run that answered no request (a restart when a setting is applied, then the end)
  // leaves the file of the run before: an empty log must not replace one that holds lines.
  std::error_code missing;
  if (out.empty() && std::filesystem::file_size(path, missing) > 0 && !missing) return 1;
  return platform::AtomicReplaceFile(path, out, platform::FileAccess::kPrivate) ? 1 : 0;
}
