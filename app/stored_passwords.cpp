/*
 * Seals web server and server list passwords that are still stored as plain text, and words the
 * notice for web server passwords that no longer open. Each function holds the store's lock from
 * its first lookup until it returns, because it works on group and value pointers that belong to
 * the store. When the lock is not obtained, they report no change or an empty note.
 */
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
    // Skipping values already in the protected form keeps them from being sealed twice, so
    // repeated runs change nothing more.
    if (!v || v->type != kCfgString || !v->HasData() || IsProtectedPassword(v->data)) continue;
    std::string stored;
    if (ProtectPassword(v->data, stored) && store.SetString(group, "Password", std::string_view(stored)))
      changed = true;
  }
  return changed;
}

std::string UnreadableWebPasswordsNote(CConfigFile& settings) {
  CMutexGuard guard(settings.Mutex());
  const CFGGROUP* group = guard ? settings.FindGroup("Settings") : nullptr;
  if (!group) return {};
  std::string which, why;
  const std::pair<const char*, const char*> passwords[] = {{"WebServerRemotePassword", "the administration password"},
                                                           {"WebServerHttpPassword", "the guest password"}};
  for (const auto& [name, what] : passwords) {
    std::string stored, plain;
    // Passwords that are not set or that open are passed over. If both fail, which becomes "the
    // administration password and the guest password".
    if (!settings.GetString(group, name, stored) || UnprotectPassword(stored, plain, &why)) continue;
    which += which.empty() ? what : std::string(" and ") + what;
  }
  if (which.empty()) return {};
  return "The stored passwords of the web server cannot be read (" + which + "): " + why +
         ". They must be typed again in Settings, Web Server; until then nobody can log in to the site or to its "
         "administration page.";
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
    // A change counts only when both the sealing and the storing succeed; otherwise the loop goes
    // on to the next name.
    if (ProtectPassword(v->data, stored) && settings.SetString(group, name, std::string_view(stored))) changed = true;
  }
  return changed;
}
