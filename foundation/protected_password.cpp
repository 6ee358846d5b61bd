#include "foundation/protected_password.h"

#include "foundation/event_log.h"
#include "platform/secret_box.h"

bool IsProtectedPassword(std::string_view stored) { return stored.substr(0, kProtectedPrefix.size()) == kProtectedPrefix; }

bool ProtectPassword(std::string_view plain, std::string& stored) {
  stored.clear();
  if (plain.empty()) return true;
  std::string sealed, error;
  if (!platform::SealSecret(plain, sealed, &error)) {
    LogMessage("Passwords", "A password could not be protected and was not saved. " + error, "", kLogError);
    return false;
  }
  stored.assign(kProtectedPrefix);
  stored += sealed;
  return true;
}

bool UnprotectPassword(std::string_view stored, std::string& plain, std::string* why) {
  plain.clear();
  if (!IsProtectedPassword(stored)) {
    plain.assign(stored);
    return true;
  }
  return platform::OpenSecret(stored.substr(kProtectedPrefix.size()), plain, why);
}

bool PasswordsEqual(std::string_view given, std::string_view expected) {
  return platform::SecretsEqual(given, expected);
}
