/*
 * Keeps numbers under section/name keys in one per-user INI file, opened on first use and shared
 * by all calls.
 */
#include "app/profile.h"

#include <QSettings>

QSettings& Profile() {
  static QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Marrowfield_Software", "Peltrane Pro");
  return settings;
}

uint32_t ProfileDword(const char* section, const char* name, uint32_t defaultValue) {
  bool ok = false;
  const uint32_t v = Profile().value(QString("%1/%2").arg(section, name), defaultValue).toUInt(&ok);
  // Stored text that is no number, such as "abc", gives the default.
  return ok ? v : defaultValue;
}

void SetProfileDword(const char* section, const char* name, uint32_t value) {
  Profile().setValue(QString("%1/%2").arg(section, name), value);
}

void RemoveProfileSection(const char* section) {
  Profile().remove(section);
  // Writes the removal now instead of leaving it to QSettings' delayed write.
  Profile().sync();
}
