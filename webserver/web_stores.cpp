/*
 * Reads and updates the key trees and the timeout table behind the web server's settings, chat and
 * guest logins. The readers copy what they find into plain vectors, so callers hold no pointers
 * into a tree once the locks are gone. AddChatLine keeps the tree ordered by latest post, which
 * lets it drop groups from the front when a cap is passed.
 */
#include "webserver/web_stores.h"

#include <algorithm>
#include <cstring>

#include "foundation/event_log.h"
#include "foundation/key_tree.h"
#include "foundation/mutex_lock.h"
#include "foundation/timeout_list.h"

std::vector<std::pair<std::string, std::string>> ReadValueMap(CKeyTree& tree, const char* key) {
  std::vector<std::pair<std::string, std::string>> out;
  CRegValueList* values = tree.GetKey(key);
  if (!values) return out;
  CMutexGuard guard(values->Mutex(), values->LockTimeoutMs());
  // A lock that is not obtained gives the same empty result as a missing key.
  if (!guard) return out;
  for (REGVALUE* v = values->FirstItem(); v; v = CRegValueList::NextItem(v)) {
    const char* text = values->GetNodeText(v, "");
    out.emplace_back(v->name, text ? text : "");
  }
  return out;
}

std::vector<CGIHANDLER> ReadCgiHandlers(CKeyTree& tree) {
  std::vector<CGIHANDLER> out;
  CMutexGuard guard(tree.Mutex(), tree.LockTimeoutMs());
  if (!guard) return out;
  for (KEYNODE* key = tree.FirstItem(); key; key = CKeyTree::NextItem(key)) {
    if (!key->values) continue;
    // A fresh handler for each key, so no text carries over from the key before.
    CGIHANDLER h;
    key->values->GetString("Ext", h.ext);
    key->values->GetString("Exe", h.exe);
    key->values->GetString("Params", h.params);
    out.push_back(std::move(h));
  }
  return out;
}

bool ReadChatValues(CKeyTree& chat, const std::string& group, std::vector<ChatValue>& values) {
  values.clear();
  CRegValueList* key = chat.GetKey(group.c_str());
  if (!key) return false;
  CMutexGuard guard(key->Mutex(), key->LockTimeoutMs());
  // The group exists even though its lines could not be read, so the answer is true with an empty
  // list.
  if (!guard) return true;
  for (REGVALUE* v = key->FirstItem(); v; v = CRegValueList::NextItem(v)) {
    // Goes through c_str, so the text ends at its first zero byte.
    values.emplace_back(v->name, std::string(v->data.c_str()));
  }
  return true;
}

namespace {

// The bytes a value takes in the file: its quotes, '=', escaped quotes and line end.
size_t StoredValueBytes(const REGVALUE& v) {
  const std::string_view text(v.data.c_str());
  // The 7 is four quotes, '=' and "\r\n". A name of 3 bytes with one quote in it and the text "hi"
  // take 3 + 2 + 7 + 1 = 13.
  return v.name.size() + text.size() + 7 + static_cast<size_t>(std::count(v.name.begin(), v.name.end(), '"')) +
         static_cast<size_t>(std::count(text.begin(), text.end(), '"'));
}

size_t StoredKeyBytes(CRegValueList& key) {
  size_t bytes = std::strlen(key.GetName()) + 5;  // "\r\n[" name "]\r\n"
  for (REGVALUE* v = key.FirstItem(); v; v = CRegValueList::NextItem(v)) bytes += StoredValueBytes(*v);
  return bytes;
}

}  // namespace

bool AddChatLine(CKeyTree& chat, ChatCaps& caps, const std::string& group, uint32_t maxOld, const std::string& name,
                 const std::string& line) {
  // The tree's lock is held throughout, so no key is dropped while the file is written.
  CMutexGuard treeGuard(chat.Mutex(), chat.LockTimeoutMs());
  if (!treeGuard) return false;
  CRegValueList* key = chat.GetOrAddKey(group.c_str());
  if (!key) return false;
  KEYNODE* node = chat.ItemByName(group.c_str());
  // The tree runs from the group posted to longest ago to the newest.
  if (node && node != chat.LastItem() && chat.Remove(node, false)) chat.Link(node, nullptr);
  {
    CMutexGuard guard(key->Mutex(), key->LockTimeoutMs());
    if (!guard) return false;
    while (key->Count() > maxOld && key->First()) key->Remove(key->First(), true);
    // Trimming came first, so a new name can leave maxOld + 1 lines: with maxOld 20, a group of 25
    // is cut to 20 and then holds 21.
    if (!key->SetString(name.c_str(), std::string_view(line))) return false;
  }

  size_t total = 0;
  for (KEYNODE* k = chat.FirstItem(); k; k = CKeyTree::NextItem(k)) {
    CMutexGuard guard(k->values->Mutex(), k->values->LockTimeoutMs());
    total += StoredKeyBytes(*k->values);
  }
  uint32_t dropped = 0;  // groups and lines
  while (chat.Count() > 1 && (chat.Count() > caps.maxGroups || total > caps.maxBytes)) {
    KEYNODE* oldest = chat.FirstItem();
    // Never drops the group just posted to, which key still points at.
    if (oldest->values.get() == key) break;
    {
      CMutexGuard guard(oldest->values->Mutex(), oldest->values->LockTimeoutMs());
      // Measured before the group is removed; the min keeps the unsigned total from wrapping below
      // zero.
      total -= std::min(total, StoredKeyBytes(*oldest->values));
    }
    chat.Remove(oldest, true);
    ++dropped;
  }
  if (total > caps.maxBytes) {
    CMutexGuard guard(key->Mutex(), key->LockTimeoutMs());
    // One line is always left, so a single line larger than the cap stays and the total remains
    // above it.
    while (total > caps.maxBytes && key->Count() > 1) {
      total -= std::min(total, StoredValueBytes(*key->FirstItem()));
      key->Remove(key->First(), true);
      ++dropped;
    }
  }
  // The drop count is tested first, so only a real drop uses up the flag; the atomic exchange lets
  // just one of several posting threads log.
  if (dropped > 0 && !caps.said.exchange(true)) {
    LogMessage("Web Server",
               ("The chat keeps at most " + std::to_string(caps.maxGroups) + " groups and " +
                std::to_string(caps.maxBytes / 1024) +
                " KB of lines; the groups posted to longest ago are dropped to make room for new posts")
                   .c_str(),
               nullptr, kLogWarning);
  }
  return true;
}

bool IsGuestKnown(CTimeoutList& table, uint32_t address) {
  // Purging has to come before the lookup, which refreshes the entry; otherwise a guest idle for
  // over 5 minutes would be revived.
  table.Purge(kGuestIdleMs);
  return table.GetValue(static_cast<int32_t>(address), true) != 0;
}

// Stores 1 because IsGuestKnown takes 0 as unknown. Both use the same cast, so an address such as
// 0xC0A80001 becomes the same negative key in each.
void AddGuest(CTimeoutList& table, uint32_t address) { table.SetValue(static_cast<int32_t>(address), 1); }
