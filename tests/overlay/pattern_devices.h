// The fixture of tests whose images show live video: test-pattern devices behind the capture
// catalogue and the overlay services, with a program folder and an image list of their own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/driver_info_list.h"
#include "capture/image_list.h"
#include "capture/overlay_services.h"
#include "capture/test_pattern_driver.h"
#include "capture/video_settling.h"
#include "support/temp_dir.h"

// Test-pattern devices at 0 to count - 1.
class PatternCatalog final : public ICaptureCatalog {
 public:
  explicit PatternCatalog(uint32_t count) : count_(count) {}
  std::vector<DRIVERENTRY> Enumerate() override {
    std::vector<DRIVERENTRY> t;
    for (uint32_t i = 0; i < count_; ++i) t.push_back(DRIVERENTRY{i, "Pattern " + std::to_string(i), "1"});
    return t;
  }
  std::unique_ptr<ICaptureDriver> CreateDriver(uint32_t index) override {
    return index < count_ ? std::make_unique<CTestPatternDriver>() : nullptr;
  }

 private:
  uint32_t count_;
};

class PatternDevicesTest : public ::testing::Test {
 protected:
  explicit PatternDevicesTest(uint32_t devices) : devices_(devices) {}
  void SetUp() override {
    SetCaptureCatalog(std::make_shared<PatternCatalog>(devices_));
    SetVideoSettling(false);
    drivers = std::make_unique<CDriverInfoList>();
    OverlayServices s;
    s.drivers = drivers.get();
    SetOverlayServices(s);
  }
  void TearDown() override {
    list.Clear();
    SetOverlayServices(OverlayServices{});
    drivers.reset();
    SetCaptureCatalog(nullptr);
  }

  ScopedProgramFolder folder;
  std::unique_ptr<CDriverInfoList> drivers;
  CImgList list;

 private:
  uint32_t devices_;
};
