#pragma once
// A program folder set up as users set up cameras: `count` images named `prefix` followed by
// 0, 1, ..., each the test pattern live at 640 x 480 with a time stamp, and settings past the
// first start with no update check. PELTRANE_HOME is left naming `home`, where the image list
// saves.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "capture/image_list.h"
#include "tests/support/live_image.h"
#include "tests/support/program_settings.h"

namespace bench {

inline void WriteCameraHome(const std::string& home, int count, const std::string& prefix = "Camera ") {
  setenv("PELTRANE_HOME", home.c_str(), 1);
  const uint32_t pattern = testimage::TestPatternDriver();
  testhome::WriteStartSettings(home, {{"RunTimes", 1}});
  CImgList images;
  for (int i = 0; i < count; ++i) {
    IMGINFO* image = images.AddImage((prefix + std::to_string(i)).c_str());
    testimage::SetLiveVideo(*image, pattern);
    image->Rect = RECT{0, 0, 640, 480};
    testimage::AddTimeStamp(*image, RECT{0, 0, 320, 48}, -32);
  }
  images.SaveAll();
}

}  // namespace bench
