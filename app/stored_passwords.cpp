#include "app/stored_passwords.h"

#include <string>

#include "foundation/config_file.h"
#include "foundation/mutex_lock.h"
#include "foundation/protected_password.h"

bool ProtectPlainPasswords(CConfigFile& store) {
  CMutexGuard guard(store.Mutex());
  if (!guard) return false;
  bool changed = false;
  for (CFGGROUP* group = store.FirstGroup(); group; group = group->next) {
    const CFGVALUE* v = store.FindValue(group, "Password");
    if (!v || v->type != kCfgString || !v->HasData() || IsProtectedPassword(v->data)) continue;
    std::string stored;
    if (ProtectPassword(v->data, stored) && store.SetString(group, "Password", std::string_view(stored)))
      changed = true;
  }
  return changed;
}

bool ProtectPlainSettingPasswords(CConfigFile& settings) {
  CMutexGuard guard(settings.Mutex());
  if (!guard) return false;
  CFGGROUP* group = settings.FindGroup("Settings");
  if (!group) return false;
  bool changed = false;
  for (const char* name : {"WebServerRemotePassword", "WebServerHttpPassword"}) {
    const CFGVALUE* v = settings.FindValue(group, name);
    // Hand-edited files may hold the text without its type.
    if (!v || (v->type != kCfgString && v->type != kCfgUntyped) || !v->HasData() || IsProtectedPassword(v->data))
      continue;
    std::string stored;
    if (ProtectPassword(v->data, stored) && settings.SetString(group, name, std::string_view(stored))) changed = true;
  }
  return changed;
}
