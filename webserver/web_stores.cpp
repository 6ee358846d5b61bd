#include "webserver/web_stores.h"

#include "foundation/key_tree.h"
#include "foundation/mutex_lock.h"
#include "foundation/timeout_list.h"

std::vector<std::pair<std::string, std::string>> ReadValueMap(CKeyTree& tree, const char* key) {
  std::vector<std::pair<std::string, std::string>> out;
  CRegValueList* values = tree.GetKey(key);
  if (!values) return out;
  CMutexGuard guard(values->Mutex(), values->LockTimeoutMs());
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
  if (!guard) return true;
  for (REGVALUE* v = key->FirstItem(); v; v = CRegValueList::NextItem(v)) {
    values.emplace_back(v->name, std::string(v->data.c_str()));
  }
  return true;
}

bool AddChatLine(CKeyTree& chat, const std::string& group, uint32_t maxOld, const std::string& name,
                 const std::string& line) {
  CRegValueList* key = chat.GetOrAddKey(group.c_str());
  if (!key) return false;
  CMutexGuard guard(key->Mutex(), key->LockTimeoutMs());
  if (!guard) return false;
  while (key->Count() > maxOld && key->First()) key->Remove(key->First(), true);
  return key->SetString(name.c_str(), std::string_view(line)) != nullptr;
}

bool IsGuestKnown(CTimeoutList& table, uint32_t address) {
  table.Purge(kGuestIdleMs);
  return table.GetValue(static_cast<int32_t>(address), true) != 0;
}

void AddGuest(CTimeoutList& table, uint32_t address) { table.SetValue(static_cast<int32_t>(address), 1); }
