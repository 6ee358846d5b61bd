// The capture mode's picture on small canvases: the key colour replaced by the
// background, the frame picture over it, the grey mask blending toward its colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "capturemode/capture_mode_compose.h"
#include "imaging/gdi_types.h"
#include "imaging/image_wrapper.h"
#include "support/temp_dir.h"

namespace {

constexpr COLORREF kKey = RGB(0, 255, 0);
constexpr COLORREF kRed = RGB(200, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 220);

// A 16 x 16 picture file drawn by a function of the pixel.
template <class F>
std::string WritePicture(const TempDir& dir, const std::string& name, F colourAt) {
  CImageWrapper picture;
  COffscreenCanvas canvas;
  canvas.Create(nullptr, 0, 0, 16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) canvas.SetPixel(x, y, colourAt(x, y));
  EXPECT_TRUE(picture.FromBitmap(&canvas));
  const std::string path = dir.File(name);
  EXPECT_TRUE(picture.Save(path.c_str()));
  return path;
}

// The device's frame: the key colour at the left, red at the right.
void MakeFrame(COffscreenCanvas& frame, COLORREF left = kKey) {
  frame.Create(nullptr, 0, 0, 16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) frame.SetPixel(x, y, x < 8 ? left : kRed);
}

// Soft edges draw through the translucent path, which may round a channel by one or two.
::testing::AssertionResult Near(COLORREF actual, COLORREF expected) {
  const int d = std::max({std::abs(int(GetRValue(actual)) - int(GetRValue(expected))),
                          std::abs(int(GetGValue(actual)) - int(GetGValue(expected))),
                          std::abs(int(GetBValue(actual)) - int(GetBValue(expected)))});
  if (d <= 3) return ::testing::AssertionSuccess();
  char text[64];
  snprintf(text, sizeof text, "#%06X, expected #%06X", static_cast<unsigned>(actual), static_cast<unsigned>(expected));
  return ::testing::AssertionFailure() << text;
}

class CaptureModeCompose : public ::testing::Test {
 protected:
  void SetUp() override {
    background = WritePicture(dir, "sky.png", [](int, int) { return kBlue; });
    // A frame picture: a black border 4 pixels wide, white (see-through) inside.
    border = WritePicture(dir, "border.png", [](int x, int y) {
      return x < 4 || y < 4 || x > 11 || y > 11 ? RGB(0, 0, 0) : RGB(255, 255, 255);
    });
    // A mask: black at the top rows (the mask colour), white below (the picture stays).
    mask = WritePicture(dir, "MASK_fade.png", [](int, int y) { return y < 4 ? RGB(0, 0, 0) : RGB(255, 255, 255); });
    MakeFrame(frame);
    look.transColor = kKey;
    look.backgroundImg = background;
  }
  COLORREF At(int x, int y) const { return composer.Composite().GetPixel(x, y); }

  TempDir dir;
  std::string background, border, mask;
  COffscreenCanvas frame;
  CaptureModeLook look;
  CCaptureModeComposer composer;
};

}  // namespace

TEST_F(CaptureModeCompose, TheKeyColourShowsTheBackgroundOnlyWhileItIsOn) {
  look.enableBackground = true;
  ASSERT_TRUE(composer.Compose(frame, look));
  EXPECT_TRUE(Near(At(1, 5), kBlue));
  EXPECT_TRUE(Near(At(14, 5), kRed));
  EXPECT_EQ(composer.BackgroundName(), background);
  // With the background off the frame is drawn unkeyed even with a picture chosen.
  look.enableBackground = false;
  ASSERT_TRUE(composer.Compose(frame, look));
  EXPECT_TRUE(Near(At(1, 5), kKey));
  EXPECT_TRUE(Near(At(14, 5), kRed));
}

TEST_F(CaptureModeCompose, TheToleranceWidensTheKey) {
  MakeFrame(frame, RGB(6, 250, 6));  // near the key
  look.enableBackground = true;
  look.bckErr = 0;
  ASSERT_TRUE(composer.Compose(frame, look));
  EXPECT_TRUE(Near(At(1, 5), RGB(6, 250, 6)));
  look.bckErr = 10;  // the mask is rebuilt for the new tolerance
  ASSERT_TRUE(composer.Compose(frame, look));
  EXPECT_TRUE(Near(At(1, 5), kBlue));
}

TEST_F(CaptureModeCompose, AMissingBackgroundIsTriedAgainAndTheFrameStillShows) {
  look.enableBackground = true;
  look.backgroundImg = dir.File("missing.png");
  ASSERT_TRUE(composer.Compose(frame, look));
  EXPECT_EQ(composer.BackgroundName(), "");
  EXPECT_TRUE(Near(At(14, 5), kRed));
  look.backgroundImg = background;
  ASSERT_TRUE(composer.Compose(frame, look));
  EXPECT_TRUE(Near(At(1, 5), kBlue));
}

TEST_F(CaptureModeCompose, AFramePictureCoversAndAMaskBlendsTowardItsColour) {
  look.enableOverlay = true;
  look.overlayImg = border;
  ASSERT_TRUE(composer.Compose(frame, look));
  EXPECT_TRUE(Near(At(0, 5), RGB(0, 0, 0)));
  EXPECT_TRUE(Near(At(15, 8), RGB(0, 0, 0)));
  EXPECT_TRUE(Near(At(8, 0), RGB(0, 0, 0)));
  EXPECT_TRUE(Near(At(10, 8), kRed));  // white lets the frame through
  EXPECT_TRUE(Near(At(5, 8), kKey));

  look.overlayImg = mask;
  look.mask = true;
  look.maskColor = RGB(255, 255, 0);
  ASSERT_TRUE(composer.Compose(frame, look));
  EXPECT_TRUE(Near(At(14, 1), RGB(255, 255, 0))) << "black in the mask gives the mask colour";
  const COLORREF kept = At(14, 10);  // white keeps the picture (255/256 of it)
  EXPECT_NEAR(GetRValue(kept), 200, 2);
  EXPECT_EQ(GetGValue(kept), 0);
  EXPECT_EQ(composer.OverlayName(), mask);
}

TEST_F(CaptureModeCompose, NoFrameNoPicture) {
  COffscreenCanvas empty;
  EXPECT_FALSE(composer.Compose(empty, look));
  EXPECT_FALSE(composer.Composite().IsCreated());
}
