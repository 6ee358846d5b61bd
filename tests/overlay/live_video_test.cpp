/*
 * Builds images from four test-pattern drivers and checks both the composed picture and the state
 * of the drivers. The tests add an image to the list the fixture provides, describe its background
 * in the settings and its video in overlay elements, and then run BuildImage or MarkDriversInUse.
 * Where pixels are compared, the driver's frameLock is held, because the picture belongs to the
 * driver and is shared with its other users.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/driver_info_list.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "capture/test_pattern_driver.h"
#include "capture/video_settling.h"
#include "foundation/config_file.h"
#include "imaging/offscreen_canvas.h"
#include "overlay/pattern_devices.h"
#include "support/temp_dir.h"

namespace {

// Four test-pattern devices, at 0 to 3.
class LiveVideo : public PatternDevicesTest {
 protected:
  LiveVideo() : PatternDevicesTest(4) {}
};

// Finds or adds the "Settings" group first, so it works on a new image as well as on one that
// already has settings.
void SetVideo(IMGINFO* image, uint32_t driver) {
  CFGGROUP* g = image->settings->FindOrAddGroup("Settings");
  image->settings->SetDword(g, "Type", kBackgroundVideo);
  image->settings->SetDword(g, "Driver", driver);
}

}  // namespace

TEST_F(LiveVideo, ImageFollowsTheVideoAndElementsDrawTheFrame) {
  IMGINFO* image = list.AddImage("Live");
  // This rectangle differs from the video's size on purpose: the check after the build then shows
  // that BuildImage replaced it.
  image->Rect = RECT{0, 0, 100, 100};
  SetVideo(image, 0);
  OVERLAYELEMENT e;
  e.Type = kElementVideo;
  e.Driver = 1;
  e.Rect = RECT{10, 10, 170, 130};
  e.Scale = RECT{0, 0, 640, 480};
  OVERLAYELEMENT* video = image->overlay->AddElement(&e);
  ASSERT_GT(list.BuildImage(image, true), 0);
  EXPECT_EQ(image->Rect, (RECT{0, 0, 640, 480}));  // the video's size
  DRIVERINFO* d1 = drivers->FindDriver(1);
  ASSERT_NE(d1, nullptr);
  // The element shows driver 1's frame, stretched: compare a few pixels.
  CMutexGuard lock(d1->frameLock);
  ASSERT_TRUE(lock);
  const COffscreenCanvas* frame = DriverPicture(*d1);
  ASSERT_NE(frame, nullptr);
  int same = 0;
  for (int i = 0; i < 8; ++i) {
    // The element is 160 by 120 for a 640 by 480 frame, a quarter each way: fx = 40 and fy = 240
    // land at cx = 10 + 10 = 20 and cy = 10 + 60 = 70.
    const int fx = 40 + i * 70, fy = 240;  // the colour bars
    const int cx = video->Rect.left + fx / 4, cy = video->Rect.top + fy / 4;
    if (std::memcmp(frame->Pixel(fx, fy), image->composed->Pixel(cx, cy), 3) == 0) ++same;
  }
  // Two of the eight samples may differ, which leaves room for what stretching does near the edge
  // of a bar.
  EXPECT_GE(same, 6);
}

TEST_F(LiveVideo, KeyedVideoLeavesTheSharedFrameAlone) {
  IMGINFO* image = list.AddImage("Keyed");
  image->Rect = RECT{0, 0, 64, 48};
  image->Flags1 = kImageOwnRect;
  image->BckColor = 0;
  CFGGROUP* g = image->settings->FindOrAddGroup("Settings");
  image->settings->SetDword(g, "Type", kBackgroundColor);
  OVERLAYELEMENT e;
  e.Type = kElementVideo;
  e.Driver = 2;
  e.F1 = kF1Transparent | kF1HardEdges;
  e.Rect = RECT{0, 0, 64, 48};
  e.Scale = image->Rect;
  image->overlay->AddElement(&e);
  DRIVERINFO* d = drivers->GetDriver(2);
  ASSERT_NE(d, nullptr);
  std::vector<uint8_t> before;
  {
    // Held from the copy to the comparison, across the build, so that a newly grabbed frame cannot
    // pass for a change made by keying.
    CMutexGuard lock(d->frameLock);
    const COffscreenCanvas* frame = DriverPicture(*d);
    ASSERT_NE(frame, nullptr);
    // Key on the colour of the frame's first pixel.
    image->overlay->First()->TransparentColor = frame->GetPixel(0, 0);
    before.assign(frame->Bits(), frame->Bits() + frame->SizeBytes());
    ASSERT_GT(list.BuildImage(image, false), 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), frame->Bits()));
    EXPECT_EQ(frame->GetMask(), nullptr);
  }
}

TEST_F(LiveVideo, DriversInUseFollowTheImage) {
  IMGINFO* image = list.AddImage("Uses");
  SetVideo(image, 0);
  OVERLAYELEMENT e;
  e.Type = kElementVideo;
  e.Driver = 2;
  e.Rect = RECT{0, 0, 40, 30};
  image->overlay->AddElement(&e);
  DRIVERINFO* other = drivers->GetDriver(3);
  ASSERT_NE(other, nullptr);
  // Marked by hand although the image does not use it: the zero below then shows that old marks
  // are cleared, not just new ones set.
  other->inUse = 1;
  list.MarkDriversInUse(image);
  ASSERT_NE(drivers->FindDriver(0), nullptr);
  ASSERT_NE(drivers->FindDriver(2), nullptr);
  EXPECT_EQ(drivers->FindDriver(0)->inUse.load(), 1u);
  EXPECT_EQ(drivers->FindDriver(2)->inUse.load(), 1u);
  EXPECT_EQ(other->inUse.load(), 0u);
  EXPECT_EQ(other->grabThread->GetFrameRate(), 0u);  // idle
  // Clearing the list idles every driver first.
  list.Clear();
  EXPECT_EQ(drivers->FindDriver(0)->grabThread->GetFrameRate(), 0u);
  EXPECT_EQ(drivers->FindDriver(2)->grabThread->GetFrameRate(), 0u);
}
