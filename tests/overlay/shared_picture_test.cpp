#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/capture_thread.h"
#include "capture/driver_info_list.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "capture/test_pattern_driver.h"
#include "capture/video_settling.h"
#include "foundation/config_file.h"
#include "imaging/image_wrapper.h"
#include "overlay/pattern_devices.h"
#include "platform/ticks.h"
#include "support/live_image.h"
#include "support/temp_dir.h"

namespace {

class SharedPictureTest : public PatternDevicesTest {
 protected:
  SharedPictureTest() : PatternDevicesTest(1) {}

  // A colour image with a running time stamp.
  IMGINFO* StampedImage(const char* name) {
    IMGINFO* image = list.AddImage(name);
    image->Rect = RECT{0, 0, 160, 120};
    image->BckColor = 0x203040;
    image->settings->SetDword(image->settings->FindOrAddGroup("Settings"), "Type", kBackgroundColor);
    testimage::AddTimeStamp(*image, RECT{4, 4, 150, 40}, -20);
    return image;
  }

  SharedBytes Shared(IMGINFO* image, const char* type = "file.jpg", int quality = 52) {
    SharedBytes bytes;
    EXPECT_EQ(list.EncodeShared(image->name.c_str(), type, quality, bytes), SharedPictureResult::kOk);
    return bytes;
  }

  // What a caller alone gets: a fresh composition, copied out and encoded.
  std::vector<uint8_t> Fresh(IMGINFO* image, const char* type = "file.jpg", int quality = 52) {
    EXPECT_GT(list.BuildImage(image, false), 0);
    CImageWrapper copy;
    EXPECT_TRUE(list.CopyImage(image->name.c_str(), &copy));
    copy.SetJpegQuality(quality);
    uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_TRUE(copy.Encode(&data, &size, type));
    return std::vector<uint8_t>(data, data + size);
  }

  // Runs `f` (which only gathers what the caller then checks) until one run falls within
  // one second of the clock; false when the second turned at every attempt.
  static bool InOneSecond(const std::function<void()>& f) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const time_t before = std::time(nullptr);
      f();
      if (std::time(nullptr) == before) return true;
    }
    return false;
  }

  uint64_t Compositions(IMGINFO* image) { return list.SharedCompositions(image->name.c_str()); }
};

}  // namespace

TEST_F(SharedPictureTest, SharedPictureEqualsAFreshOneInEveryFormat) {
  IMGINFO* image = StampedImage("Stamped");
  for (const auto& [t, q] : std::vector<std::pair<const char*, int>>{
           {"file.jpg", 52}, {"file.jpg", 90}, {"x.PNG", 52}, {"a.bmp", 52}, {"b.gif", 52}}) {
    const char* type = t;
    const int quality = q;
    SCOPED_TRACE(type);
    SharedBytes first, second;
    std::vector<uint8_t> fresh;
    uint64_t composed = 0;
    ASSERT_TRUE(InOneSecond([&] {
      const uint64_t before = Compositions(image);
      first = Shared(image, type, quality);
      second = Shared(image, type, quality);
      composed = Compositions(image) - before;
      fresh = Fresh(image, type, quality);
    }));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first, second);  // the same bytes, not an equal copy
    EXPECT_LE(composed, 1u);
    EXPECT_EQ(*first, fresh);
  }
}

TEST_F(SharedPictureTest, AnEditOrANewSecondComposesAgain) {
  IMGINFO* image = StampedImage("Edited");
  SharedBytes before, after;
  std::vector<uint8_t> fresh;
  uint64_t composed = 0;
  ASSERT_TRUE(InOneSecond([&] {
    image->BckColor ^= 0x0000FF;
    before = Shared(image);
    const uint64_t n = Compositions(image);
    image->BckColor ^= 0x0000FF;
    after = Shared(image);
    composed = Compositions(image) - n;
    fresh = Fresh(image);
  }));
  EXPECT_EQ(composed, 1u);
  EXPECT_NE(*before, *after);
  EXPECT_EQ(*after, fresh);
  ASSERT_TRUE(InOneSecond([&] {
    before = Shared(image);
    image->overlay->First()->Color ^= 0x00FF00;  // an element's edit
    after = Shared(image);
  }));
  EXPECT_NE(*after, *before);
  // The next second.
  const time_t now = std::time(nullptr);
  Shared(image);
  const uint64_t n = Compositions(image);
  const uint64_t until = platform::TickCount() + 3000;
  while (std::time(nullptr) == now && platform::TickCount() < until) platform::SleepMs(20);
  Shared(image);
  EXPECT_EQ(Compositions(image), n + 1);
}

TEST_F(SharedPictureTest, ANewFrameOfItsDeviceComposesAgain) {
  IMGINFO* image = list.AddImage("Live");
  testimage::SetLiveVideo(*image, 0);
  DRIVERINFO* d = drivers->GetDriver(0);
  ASSERT_TRUE(d && d->grabThread);
  // Paced by the test: no frame comes unless asked for.
  drivers->SetFrameRate(0, 0);
  ASSERT_GT(list.BuildImage(image, false), 0);
  const uint32_t frames = d->grabThread->FrameCount();
  Shared(image);
  // Asked of an idle device by the composition; it comes later. Frame or second, one
  // composition follows.
  const uint64_t until = platform::TickCount() + 2000;
  while (d->grabThread->FrameCount() == frames && platform::TickCount() < until) platform::SleepMs(2);
  ASSERT_NE(d->grabThread->FrameCount(), frames);
  const uint64_t composed = Compositions(image);
  Shared(image);
  EXPECT_EQ(Compositions(image), composed + 1);
}

TEST_F(SharedPictureTest, PicturesThatChangeOnTheirOwnAreComposedEveryTime) {
  IMGINFO* keyed = StampedImage("Keyed");
  keyed->Flags1 |= kImageColorKey | kImageKeyImage;
  keyed->KeyImg = "Other";
  StampedImage("Other");
  IMGINFO* screen = StampedImage("Screen");
  OVERLAYELEMENT e;
  e.Type = kElementScreenCapture;
  e.Rect = RECT{0, 0, 2, 2};  // drawn or not, it changes on its own
  e.Scale = screen->Rect;
  screen->overlay->AddElement(&e);
  for (IMGINFO* image : {keyed, screen}) {
    SCOPED_TRACE(image->name);
    const uint64_t before = Compositions(image);
    Shared(image);
    Shared(image);
    EXPECT_EQ(Compositions(image), before + 2);
  }
}

TEST_F(SharedPictureTest, CallersAtOnceShareOneComposition) {
  IMGINFO* image = StampedImage("Busy");
  Shared(image);  // the fonts loaded
  std::vector<SharedBytes> got(10);
  uint64_t composed = 0;
  ASSERT_TRUE(InOneSecond([&] {
    const uint64_t before = Compositions(image);
    std::vector<std::thread> threads;
    for (SharedBytes& b : got) threads.emplace_back([&] { b = Shared(image); });
    for (std::thread& t : threads) t.join();
    composed = Compositions(image) - before;
  }));
  EXPECT_LE(composed, 1u);
  for (const SharedBytes& b : got) EXPECT_EQ(b, got.front());
}

TEST_F(SharedPictureTest, MissingImageIsReported) {
  SharedBytes bytes;
  EXPECT_EQ(list.EncodeShared("Nobody", "file.jpg", 52, bytes), SharedPictureResult::kNoImage);
  EXPECT_FALSE(bytes);
  EXPECT_FALSE(list.ComposeIfChanged("Nobody"));
}
