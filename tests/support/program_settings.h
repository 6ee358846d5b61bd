#pragma once
// The settings file a program folder starts the program on in tests and benchmarks: past the
// first start (no setup wizard) and no update check, with `values` set besides (or instead).
// Header only: the benchmarks use it without the test support library.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/config_file.h"

namespace testhome {

inline bool WriteStartSettings(const std::string& home,
                               const std::vector<std::pair<const char*, uint32_t>>& values = {}) {
  CConfigFile settings;
  CFGGROUP* s = settings.FindOrAddGroup("Settings");
  settings.SetDword(s, "RunTimes", 4);
  settings.SetDword(s, "AutoUpdateCheck", 0);
  for (const auto& [name, value] : values) settings.SetDword(s, name, value);
  return settings.Save((home + "/Default.mfp").c_str());
}

}  // namespace testhome
