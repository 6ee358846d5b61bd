#pragma once
// Images as the tests and benchmarks set them up: a capture device's live picture as the
// background and a running time stamp over it, so that pictures taken apart in time differ.
// Header only: the benchmarks use it without the test support library.
#include <cstdint>
#include <cstring>

#include "capture/capture_driver.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "foundation/config_file.h"

namespace testimage {

// The built-in test pattern's device index: it is listed after the machine's real devices.
inline uint32_t TestPatternDriver() {
  uint32_t pattern = 0;
  for (const DRIVERENTRY& d : MakeSystemCaptureCatalog()->Enumerate()) pattern = d.index;
  return pattern;
}

// The image shows capture device `driver` live.
inline void SetLiveVideo(IMGINFO& image, uint32_t driver) {
  CFGGROUP* g = image.settings->FindOrAddGroup("Settings");
  image.settings->SetDword(g, "Type", kBackgroundVideo);
  image.settings->SetDword(g, "Driver", driver);
}

// A time stamp ("%h:%m:%s" in DejaVu Sans, `fontHeight` as the font's height) over `rect`,
// laid out for the image's present size.
inline OVERLAYELEMENT* AddTimeStamp(IMGINFO& image, const RECT& rect, int fontHeight) {
  OVERLAYELEMENT stamp;
  stamp.Type = kElementTime;
  stamp.Rect = rect;
  stamp.Scale = image.Rect;
  stamp.Format = "%h:%m:%s";
  stamp.Font.lfHeight = fontHeight;
  std::strcpy(stamp.Font.lfFaceName, "DejaVu Sans");
  return image.overlay->AddElement(&stamp);
}

}  // namespace testimage
