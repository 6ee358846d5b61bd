#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/capture_thread.h"
#include "capture/driver_info_list.h"
#include "capture/element_download.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "capture/test_pattern_driver.h"
#include "capture/video_settling.h"
#include "foundation/config_file.h"
#include "foundation/date_time.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "overlay/pattern_devices.h"
#include "platform/files.h"
#include "platform/ticks.h"
#include "support/live_image.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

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
      const int64_t before = ClockSeconds();
      f();
      if (ClockSeconds() == before) return true;
    }
    return false;
  }

  uint64_t Compositions(IMGINFO* image) { return list.SharedCompositions(image->name.c_str()); }

  // The colour at (x, y) of the shared picture, taken as a BMP so that no pixel is lost.
  COLORREF SharedPixel(IMGINFO* image, int x, int y) {
    SharedBytes bytes = Shared(image, "file.bmp");
    CImageWrapper decoded;
    if (!bytes || !decoded.Decode(bytes->data(), bytes->size(), "file.bmp")) {
      ADD_FAILURE() << "no picture";
      return 0xFFFFFFFFu;
    }
    return decoded.Canvas().GetPixel(x, y);
  }

  // A picture file of one colour, written beside and renamed over `name`: a replacement
  // of the same size, as a program that saves a picture makes it.
  std::string ReplacePicture(const std::string& name, COLORREF color, int w = 40, int h = 30) {
    COffscreenCanvas canvas;
    RECT r{0, 0, w, h};
    EXPECT_TRUE(canvas.Create(nullptr, &r));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) canvas.SetPixel(x, y, color);
    CImageWrapper picture;
    const std::string path = folder.File(name), written = folder.File("new-" + name);
    EXPECT_TRUE(picture.FromBitmap(&canvas) && picture.Save(written.c_str()));
    EXPECT_EQ(std::rename(written.c_str(), path.c_str()), 0);
    return path;
  }

  // A 160 x 120 image of one colour.
  IMGINFO* ColourImage(const char* name, COLORREF color) {
    IMGINFO* image = list.AddImage(name);
    image->Rect = RECT{0, 0, 160, 120};
    image->BckColor = color;
    return image;
  }

  // An element over `rect`, laid out for the image's size.
  static OVERLAYELEMENT* AddElement(IMGINFO& image, uint32_t type, const RECT& rect, const std::string& data = {}) {
    OVERLAYELEMENT e;
    e.Type = type;
    e.Rect = rect;
    e.Scale = image.Rect;
    e.Data = data;
    return image.overlay->AddElement(&e);
  }

  // A colour image with a text and a rectangle over it: nothing in it changes by the clock.
  IMGINFO* StillImage(const char* name) {
    IMGINFO* image = ColourImage(name, 0x203040);
    OVERLAYELEMENT* text = AddElement(*image, kElementText, RECT{4, 4, 150, 40}, "Still");
    text->Color = 0xFFFFFF;
    text->Font.lfHeight = -20;
    std::snprintf(text->Font.lfFaceName, sizeof text->Font.lfFaceName, "DejaVu Sans");
    AddElement(*image, kElementRectangle, RECT{100, 80, 150, 110})->BackgroundColor = 0x0000C0;
    return image;
  }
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

// Every kind of edit of an image without a clock: a missed change would leave the old
// picture for good, since nothing else makes it compose again.
TEST_F(SharedPictureTest, EveryKindOfEditComposesAgain) {
  IMGINFO* image = StillImage("Edited");
  const std::string overlayFile = folder.File("other.ovl");
  {
    ASSERT_TRUE(image->overlay->Save(overlayFile.c_str()));
  }
  const std::vector<std::pair<const char*, std::function<void()>>> edits = {
      {"image value", [&] { image->BckColor ^= 0x0000FF; }},
      {"settings store", [&] { image->settings->SetGroupString("Settings", "Type", "2"); }},
      {"element value, said", [&] {
         image->overlay->Last()->BackgroundColor ^= 0x00FF00;
         image->MarkEdited();
       }},
      {"element text, said", [&] {
         image->overlay->First()->Data = "Edited";
         image->MarkEdited();
       }},
      {"element moved", [&] { image->overlay->MoveToTop(image->overlay->First()); }},
      {"element removed", [&] { image->overlay->RemoveElement(image->overlay->First(), true); }},
      {"element added",
       [&] { AddElement(*image, kElementRectangle, RECT{10, 60, 60, 100})->BackgroundColor = 0x00C000; }},
      {"overlay loaded", [&] { image->overlay->Load(overlayFile.c_str(), false); }},
  };
  for (const auto& [what, edit] : edits) {
    SCOPED_TRACE(what);
    const SharedBytes before = Shared(image);
    const uint64_t n = Compositions(image);
    edit();
    const SharedBytes after = Shared(image);
    EXPECT_EQ(Compositions(image), n + 1);
    EXPECT_EQ(*after, Fresh(image));
    EXPECT_EQ(Shared(image), after);  // and current again until the next edit
  }
}

// The picture files an image reads, each replaced on disk by one of the same size: the
// background, the key, the mask and a picture element.
TEST_F(SharedPictureTest, APictureFileReplacedOnDiskComposesAgain) {
  struct Case {
    const char* what;
    std::function<void(IMGINFO&, const std::string&)> use;
    POINT at;
  };
  const std::vector<Case> cases = {
      {"background",
       [](IMGINFO& i, const std::string& file) {
         i.settings->SetGroupString("Settings", "Type", "2");
         i.settings->SetGroupString("Settings", "BckImage", file.c_str());
       },
       {20, 20}},
      {"key picture",
       [this](IMGINFO& i, const std::string& file) {
         // A background all of the key colour: the key picture shows everywhere.
         const std::string background = ReplacePicture("keyed-background.bmp", 0x405060);
         i.Flags1 |= kImageColorKey | kImageKeyFile | kImageHardKeyEdges;
         i.KeyImg = file;
         i.rgbKey = 0x405060;
         i.settings->SetGroupString("Settings", "Type", "2");
         i.settings->SetGroupString("Settings", "BckImage", background.c_str());
       },
       {20, 20}},
      {"grey mask",
       [](IMGINFO& i, const std::string& file) {
         i.Flags1 |= kImageMask | kImageGreyMask;
         i.MaskFile = file;
         i.MaskColor = 0x000000;
       },
       {20, 20}},
      {"picture element",
       [](IMGINFO& i, const std::string& file) { AddElement(i, kElementImageFile, RECT{0, 0, 160, 120}, file); },
       {80, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IMGINFO* image = ColourImage(c.what, 0x405060);
    const std::string file = ReplacePicture(std::string(c.what) + ".bmp", 0x0000FF);
    c.use(*image, file);
    const COLORREF first = SharedPixel(image, c.at.x, c.at.y);
    EXPECT_EQ(SharedPixel(image, c.at.x, c.at.y), first);
    const uint64_t n = Compositions(image);
    ReplacePicture(std::string(c.what) + ".bmp", 0xFFFFFF);
    const COLORREF second = SharedPixel(image, c.at.x, c.at.y);
    EXPECT_NE(second, first);
    EXPECT_EQ(Compositions(image), n + 1);
    EXPECT_EQ(SharedPixel(image, c.at.x, c.at.y), second);
    EXPECT_EQ(Compositions(image), n + 1);  // read once, then current
  }
}

// An image with a time stamp is composed again at the next second; one without a clock
// is not, and neither does a publish of it read its picture files again.
TEST_F(SharedPictureTest, ANewSecondComposesOnlyAnImageThatShowsTheClock) {
  IMGINFO* stamped = StampedImage("Stamped");
  IMGINFO* still = StillImage("Still");
  Shared(stamped);
  Shared(still);
  const uint64_t stampedBefore = Compositions(stamped), stillBefore = Compositions(still);
  const int64_t now = ClockSeconds();
  ASSERT_TRUE(WaitUntil([&] { return ClockSeconds() != now; }));
  Shared(stamped);
  Shared(still);
  EXPECT_EQ(Compositions(stamped), stampedBefore + 1);
  EXPECT_EQ(Compositions(still), stillBefore);
}

// A picture that arrives for an internet image is shown at once, not at the next second.
TEST_F(SharedPictureTest, AnArrivedDownloadComposesAgain) {
  class HeldFetcher : public IElementFetcher {
   public:
    bool Fetch(const std::string&, const std::string&, std::weak_ptr<CElementDownload> d) override {
      held = std::move(d);
      return true;
    }
    std::weak_ptr<CElementDownload> held;
  } fetcher;
  OverlayServices services = GetOverlayServices();
  services.fetcher = &fetcher;
  SetOverlayServices(services);
  const std::string url = "http://127.0.0.1/cam.bmp";
  const std::string bmp = ReplacePicture("arrived.bmp", 0x00FF00, 8, 8);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(bmp, bytes));
  COLORREF before = 0, after = 0;
  int attempt = 0;
  ASSERT_TRUE(InOneSecond([&] {
    // A new image at each attempt: in one that met the next second the picture arrived.
    IMGINFO* image = ColourImage(("Internet " + std::to_string(++attempt)).c_str(), 0x405060);
    AddElement(*image, kElementInternetImage, RECT{0, 0, 160, 120}, url);
    before = SharedPixel(image, 80, 60);
    if (auto d = fetcher.held.lock()) std::thread([&] { d->Complete(kTransferDone, bytes, url); }).join();
    after = SharedPixel(image, 80, 60);
  }));
  // The picture's green, within the rounding of the element's drawing.
  auto green = [](COLORREF c) { return (c & 0xFF) < 8 && ((c >> 8) & 0xFF) > 0xF0 && ((c >> 16) & 0xFF) < 8; };
  EXPECT_FALSE(green(before)) << std::hex << before;
  EXPECT_TRUE(green(after)) << std::hex << after;
  services.fetcher = nullptr;
  SetOverlayServices(services);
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
