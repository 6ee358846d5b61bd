#pragma once
// What a test that runs the program's application object needs first: a private profile
// (QSettings) and the silent sound device, set before anything reads them (call it from a
// namespace-scope initialiser), and the test-pattern device as the only capture device.
#include <cstdlib>
#include <memory>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/test_pattern_driver.h"
#include "support/temp_dir.h"

namespace testenv {

inline bool ProgramEnvironmentSet() {
  static const bool set = [] {
    static TempDir profile;
    setenv("XDG_CONFIG_HOME", profile.path().c_str(), 1);
    setenv("PELTRANE_SOUND_DEVICE", "null", 1);
    return true;
  }();
  return set;
}

class PatternOnly final : public ICaptureCatalog {
 public:
  std::vector<DRIVERENTRY> Enumerate() override { return {DRIVERENTRY{0, "Test Pattern", "1.0"}}; }
  std::unique_ptr<ICaptureDriver> CreateDriver(uint32_t index) override {
    return index == 0 ? std::make_unique<CTestPatternDriver>() : nullptr;
  }
};

}  // namespace testenv
