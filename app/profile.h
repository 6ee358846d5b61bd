#pragma once
// The program's profile: the values that live outside the program folder (the event log
// window and its popup switches, the bar state, recent files), in QSettings under
// "Marrowfield_Software" / "Peltrane Pro". Interface thread only.
#include <QByteArray>
#include <QString>

#include <cstdint>

class QSettings;

QSettings& Profile();
uint32_t ProfileDword(const char* section, const char* name, uint32_t defaultValue);
void SetProfileDword(const char* section, const char* name, uint32_t value);
// Removes a whole section of the profile.
void RemoveProfileSection(const char* section);
