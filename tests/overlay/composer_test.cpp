#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "foundation/config_file.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "platform/ticks.h"
#include "support/temp_dir.h"

namespace {

struct Bgr {
  int b, g, r;
  bool operator==(const Bgr&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Bgr& c) { return o << "(" << c.b << "," << c.g << "," << c.r << ")"; }

Bgr At(const COffscreenCanvas& c, int x, int y) {
  const uint8_t* p = c.Pixel(x, y);
  return Bgr{p[0], p[1], p[2]};
}

// Writes a BMP of w x h whose pixel colours come from f(x, y).
template <typename F>
std::string WritePicture(const TempDir& dir, const std::string& name, int w, int h, F f) {
  COffscreenCanvas canvas;
  RECT r{0, 0, w, h};
  EXPECT_TRUE(canvas.Create(nullptr, &r));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Bgr c = f(x, y);
      uint8_t* p = canvas.Pixel(x, y);
      p[0] = static_cast<uint8_t>(c.b), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(c.r);
    }
  CImageWrapper img;
  EXPECT_TRUE(img.FromBitmap(&canvas));
  const std::string path = dir.File(name);
  EXPECT_TRUE(img.Save(path.c_str()));
  return path;
}

void SetSettings(IMGINFO* image, uint32_t type, const std::string& background = {}, uint32_t driver = 0) {
  CFGGROUP* g = image->settings->FindOrAddGroup("Settings");
  image->settings->SetDword(g, "Type", type);
  image->settings->SetDword(g, "Driver", driver);
  if (!background.empty()) image->settings->SetString(g, "BckImage", background.c_str());
}

OVERLAYELEMENT* AddElement(IMGINFO* image, uint32_t type, RECT rect, uint32_t f1 = 0) {
  OVERLAYELEMENT e;
  e.Type = type;
  e.Rect = rect;
  e.F1 = f1;
  e.Scale = image->Rect;
  return image->overlay->AddElement(&e);
}

class ComposerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetOverlayServices(OverlayServices{}); }
  void TearDown() override { SetOverlayServices(OverlayServices{}); }
  ScopedProgramFolder folder;
  TempDir dir;
  CImgList list;
};

}  // namespace

// Every stage of a composition against values worked out by hand: a picture
// background keyed against a key picture, a rectangle, a keyed picture element, a
// translucent picture element and a grey mask.
TEST_F(ComposerTest, PixelExactCompositionOfEveryStage) {
  const Bgr A{10, 20, 30}, K{0, 255, 0}, KP{50, 100, 200}, E{40, 50, 60}, M{255, 0, 255};
  const std::string bck = WritePicture(dir, "bck.bmp", 16, 12, [&](int x, int y) {
    if (x == 0 && y == 0) return Bgr{0, 0, 0};
    return x < 8 ? A : K;
  });
  const std::string keyPic = WritePicture(dir, "key.bmp", 16, 12, [&](int, int) { return KP; });
  const std::string elemPic = WritePicture(dir, "e.bmp", 4, 4, [&](int x, int y) { return x == 0 && y == 0 ? M : E; });
  const std::string whitePic = WritePicture(dir, "w.bmp", 4, 4, [](int, int) { return Bgr{255, 255, 255}; });
  const std::string maskPic =
      WritePicture(dir, "m.bmp", 16, 12, [](int x, int) { return x < 14 ? Bgr{255, 255, 255} : Bgr{0, 0, 0}; });

  IMGINFO* image = list.AddImage("Fixture");
  ASSERT_NE(image, nullptr);
  image->Rect = RECT{0, 0, 16, 12};
  image->Flags1 = kImageColorKey | kImageKeyFile | kImageHardKeyEdges | kImageMask | kImageGreyMask;
  image->rgbKey = 0x00FF00;
  image->KeyImg = keyPic;
  image->MaskFile = maskPic;
  image->MaskColor = 0x302010;  // red 0x10, green 0x20, blue 0x30
  SetSettings(image, kBackgroundPicture, bck);
  OVERLAYELEMENT* rect = AddElement(image, kElementRectangle, RECT{2, 2, 6, 6});
  rect->BackgroundColor = 0x0000FF;
  OVERLAYELEMENT* keyed = AddElement(image, kElementImageFile, RECT{8, 2, 12, 6}, kF1Transparent | kF1HardEdges);
  keyed->Data = elemPic;
  keyed->TransparentColor = 0xFF00FF;
  OVERLAYELEMENT* glass = AddElement(image, kElementWatermark, RECT{2, 7, 6, 11}, kF1HardEdges);
  glass->Data = whitePic;
  glass->Translucency = 5000;

  ASSERT_EQ(list.BuildImage(image, false), 1);
  const COffscreenCanvas& out = *image->composed;
  ASSERT_EQ(out.Width(), 16);
  ASSERT_EQ(out.Height(), 12);
  auto masked = [](Bgr c, int x) {
    if (x >= 14) return Bgr{0x30 * 255 >> 8, 0x20 * 255 >> 8, 0x10 * 255 >> 8};  // black mask: the colour
    return Bgr{c.b * 255 >> 8, c.g * 255 >> 8, c.r * 255 >> 8};                   // white mask: 255/256 of it
  };
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      Bgr want = x < 8 ? A : KP;             // key colour shows the key picture
      if (x == 0 && y == 0) want = {1, 1, 1};  // black through a keyed draw
      if (x >= 2 && x < 6 && y >= 2 && y < 6) want = {0, 0, 255};
      if (x >= 8 && x < 12 && y >= 2 && y < 6 && !(x == 8 && y == 2)) want = E;
      if (x >= 2 && x < 6 && y >= 7 && y < 11)  // white at 5000: b = 128
        want = Bgr{(255 * 128 + A.b * 128) >> 8, (255 * 128 + A.g * 128) >> 8, (255 * 128 + A.r * 128) >> 8};
      EXPECT_EQ(At(out, x, y), masked(want, x)) << "pixel " << x << "," << y;
    }
}

TEST_F(ComposerTest, MissingPicturesAndDriversComposeDarkGrey) {
  IMGINFO* video = list.AddImage("Video");
  video->Rect = RECT{0, 0, 20, 10};
  video->Flags1 = kImageOwnRect;
  SetSettings(video, kBackgroundVideo, {}, 5);  // no driver list: no driver
  OVERLAYELEMENT* r = AddElement(video, kElementRectangle, RECT{0, 0, 4, 4});
  r->BackgroundColor = 0x112233;
  ASSERT_EQ(list.BuildImage(video, true), 1);
  EXPECT_EQ(At(*video->composed, 10, 5), (Bgr{0x28, 0x28, 0x28}));
  EXPECT_EQ(At(*video->composed, 1, 1), (Bgr{0x11, 0x22, 0x33}));

  IMGINFO* picture = list.AddImage("Picture");
  picture->Rect = RECT{0, 0, 8, 8};
  SetSettings(picture, kBackgroundPicture, dir.File("missing.bmp"));
  ASSERT_EQ(list.BuildImage(picture, false), 1);
  EXPECT_EQ(At(*picture->composed, 4, 4), (Bgr{0x28, 0x28, 0x28}));

  // A video element without a frame and an image file that does not exist show the
  // red dotted outline.
  IMGINFO* colour = list.AddImage("Colour");
  colour->Rect = RECT{0, 0, 40, 30};
  colour->BckColor = 0x808080;
  SetSettings(colour, kBackgroundColor);
  AddElement(colour, kElementVideo, RECT{2, 2, 20, 12});
  AddElement(colour, kElementImageFile, RECT{22, 2, 38, 12})->Data = dir.File("none.png");
  ASSERT_EQ(list.BuildImage(colour, false), 1);
  for (int x0 : {2, 22}) {
    int red = 0, black = 0;
    for (int x = x0; x < x0 + 16; ++x) {
      Bgr c = At(*colour->composed, x, 2);
      red += c == Bgr{0, 0, 255};
      black += c == Bgr{0, 0, 0};
    }
    EXPECT_GT(red, 4) << x0;
    EXPECT_GT(black, 4) << x0;
    EXPECT_EQ(At(*colour->composed, x0 + 5, 6), (Bgr{0x80, 0x80, 0x80}));  // the inside is untouched
  }
}

TEST_F(ComposerTest, KeyOnItselfIsNoKeyAndAnotherImageKeys) {
  const std::string bck = WritePicture(dir, "b.bmp", 8, 8, [](int x, int) { return x < 4 ? Bgr{0, 255, 0} : Bgr{9, 9, 9}; });
  IMGINFO* source = list.AddImage("Source");
  source->Rect = RECT{0, 0, 8, 8};
  source->BckColor = 0x0000FF;
  SetSettings(source, kBackgroundColor);
  ASSERT_EQ(list.BuildImage(source, false), 1);

  IMGINFO* image = list.AddImage("Keyed");
  image->Rect = RECT{0, 0, 8, 8};
  image->Flags1 = kImageColorKey | kImageKeyImage | kImageHardKeyEdges;
  image->rgbKey = 0x00FF00;
  image->KeyImg = "keyed";  // itself, in another case
  SetSettings(image, kBackgroundPicture, bck);
  ASSERT_EQ(list.BuildImage(image, false), 1);
  EXPECT_EQ(At(*image->composed, 1, 1), (Bgr{0, 255, 0}));  // drawn plainly
  image->KeyImg = "SOURCE";
  ASSERT_EQ(list.BuildImage(image, false), 1);
  EXPECT_EQ(At(*image->composed, 1, 1), (Bgr{0, 0, 255}));  // the other image shows through
  EXPECT_EQ(At(*image->composed, 6, 1), (Bgr{9, 9, 9}));
}

// Soft key edges against a key picture, pixel by pixel: a key pixel (every channel within
// the tolerances) shows the key picture, and an opaque pixel next to key pixels takes the
// key picture's colour in part, by how many of its four neighbours are key. A key picture
// that cannot be loaded leaves the background unkeyed.
TEST_F(ComposerTest, SoftKeyEdgesBlendTowardsTheKeyPicture) {
  const Bgr K{0, 255, 0};
  auto background = [&](int x, int y) {
    const bool key = (x >= 3 && x < 8 && y >= 2 && y < 6) || (x == 10 && y == 1);
    if (key) return Bgr{(x + y) % 3, 255 - (x * y) % 4, 3 - x % 4};  // within 3 of the key
    if (x == 0 && y == 7) return Bgr{4, 255, 0};                    // just outside the tolerance
    return Bgr{x * 20, 100 + y * 15, 200 - x * 10};
  };
  const std::string bck = WritePicture(dir, "soft.bmp", 12, 8, background);
  const std::string keyPic = WritePicture(dir, "kp.bmp", 12, 8, [](int x, int y) { return Bgr{250 - x * 9, y * 30, 77}; });
  IMGINFO* image = list.AddImage("Soft");
  image->Rect = RECT{0, 0, 12, 8};
  image->Flags1 = kImageColorKey | kImageKeyFile;
  image->rgbKey = RGB(K.r, K.g, K.b);
  image->CPos = image->CNeg = 3;
  image->KeyImg = keyPic;
  SetSettings(image, kBackgroundPicture, bck);
  ASSERT_EQ(list.BuildImage(image, false), 1);
  auto isKey = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= 12 || y >= 8) return false;
    const Bgr c = background(x, y);
    return std::abs(c.b - K.b) <= 3 && std::abs(c.g - K.g) <= 3 && std::abs(c.r - K.r) <= 3;
  };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      const Bgr s = background(x, y), kp{250 - x * 9, y * 30, 77};
      Bgr want = kp;
      if (!isKey(x, y)) {
        const int k = isKey(x - 1, y) + isKey(x + 1, y) + isKey(x, y - 1) + isKey(x, y + 1);
        // The key picture's weight: 1 / 256 inside, more at an edge, all of it between four key pixels.
        const int v = k == 0 ? 1 : k == 4 ? 256 : (255 >> (4 - k)) + 1 + 80;
        auto mix = [&](int a, int b) { return (a * (256 - v) + b * v) >> 8; };
        want = Bgr{mix(s.b, kp.b), mix(s.g, kp.g), mix(s.r, kp.r)};
      }
      EXPECT_EQ(At(*image->composed, x, y), want) << "pixel " << x << "," << y;
    }
  image->KeyImg = dir.File("missing.bmp");
  ASSERT_EQ(list.BuildImage(image, false), 1);
  EXPECT_EQ(At(*image->composed, 4, 3), background(4, 3));
  EXPECT_EQ(At(*image->composed, 0, 0), background(0, 0));
}

TEST_F(ComposerTest, MaskModeChangeReloadsTheMaskPicture) {
  const std::string maskPath =
      WritePicture(dir, "mask.bmp", 4, 4, [](int, int) { return Bgr{0, 0, 0}; });
  IMGINFO* image = list.AddImage("Masked");
  image->Rect = RECT{0, 0, 4, 4};
  image->BckColor = 0x808080;
  image->Flags1 = kImageMask | kImageGreyMask;
  image->MaskFile = maskPath;
  image->MaskColor = 0x0000FF;
  SetSettings(image, kBackgroundColor);
  ASSERT_EQ(list.BuildImage(image, false), 1);
  EXPECT_EQ(At(*image->composed, 1, 1), (Bgr{0, 0, 254}));  // black mask: all MaskColor
  // Same name, new picture: kept from the cache while the mode stays ...
  WritePicture(dir, "mask.bmp", 4, 4, [](int x, int) { return x < 2 ? Bgr{255, 255, 255} : Bgr{0, 0, 0}; });
  ASSERT_EQ(list.BuildImage(image, false), 1);
  EXPECT_EQ(At(*image->composed, 0, 0), (Bgr{0, 0, 254}));
  // ... and read again when the mode changes: a frame picture, white transparent.
  image->Flags1 = kImageMask;
  ASSERT_EQ(list.BuildImage(image, false), 1);
  EXPECT_EQ(At(*image->composed, 0, 0), (Bgr{0x80, 0x80, 0x80}));
  EXPECT_EQ(At(*image->composed, 3, 0), (Bgr{1, 1, 1}));  // the frame's black, drawn keyed
}

TEST_F(ComposerTest, CopyImageAtItsOwnSizeOrStretched) {
  IMGINFO* image = list.AddImage("Cam");
  image->Rect = RECT{0, 0, 64, 48};
  image->BckColor = 0x00AA55;
  SetSettings(image, kBackgroundColor);
  CImageWrapper out;
  // An image never composed is composed for its first copy.
  ASSERT_TRUE(list.CopyImage("cam", &out));
  EXPECT_EQ(At(out.Canvas(), 10, 10), (Bgr{0x00, 0xAA, 0x55}));
  ASSERT_EQ(list.BuildImageByName("CAM", false), 1);
  ASSERT_TRUE(list.CopyImage("cam", &out, 0, 120));
  EXPECT_EQ(out.GetWidth(), 64);
  EXPECT_EQ(out.GetHeight(), 48);
  ASSERT_TRUE(list.CopyImage("cam", &out, 160, 120));
  EXPECT_EQ(out.GetWidth(), 160);
  EXPECT_EQ(out.GetHeight(), 120);
  EXPECT_EQ(At(out.Canvas(), 80, 60), (Bgr{0x00, 0xAA, 0x55}));
  EXPECT_TRUE(list.CopyImageAt(-1, &out));
  EXPECT_EQ(out.GetWidth(), 64);
  EXPECT_FALSE(list.CopyImage("nobody", &out));
  EXPECT_EQ(list.BuildImageByName("nobody", false), 0);
}

TEST_F(ComposerTest, ACompositionThatCannotGetTheLockGivesUp) {
  IMGINFO* image = list.AddImage("Busy");
  image->Rect = RECT{0, 0, 8, 8};
  image->BckColor = 0x0000FF;
  SetSettings(image, kBackgroundColor);
  ASSERT_EQ(list.BuildImage(image, false), 1);
  image->BckColor = 0x00FF00;
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    CMutexGuard guard(image->lock);
    held = true;
    while (!release) platform::SleepMs(5);
  });
  while (!held) platform::SleepMs(1);
  const uint64_t start = platform::TickCount();
  EXPECT_EQ(list.BuildImage(image, false), 0);
  EXPECT_GE(platform::TickCount() - start, 2900u);
  release = true;
  holder.join();
  EXPECT_EQ(At(*image->composed, 4, 4), (Bgr{0, 0, 255}));  // the previous picture
}
