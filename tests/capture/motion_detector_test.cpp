#include <gtest/gtest.h>

#include "capture/motion_detector.h"
#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"

namespace {

struct Frame {
  COffscreenCanvas canvas;
  RECT rect;
  Frame(int w, int h, COLORREF c = 0) {
    canvas.Create(nullptr, 0, 0, w, h);
    rect = canvas.GetRect();
    Fill(c);
  }
  void Fill(COLORREF c) { FillSolid(&canvas, &rect, c); }
  void FillHalves(COLORREF left, COLORREF right) {
    RECT l{0, 0, rect.right / 2, rect.bottom};
    RECT r{rect.right / 2, 0, rect.right, rect.bottom};
    FillSolid(&canvas, &l, left);
    FillSolid(&canvas, &r, right);
  }
};

class Motion : public ::testing::Test {
 protected:
  MotionDetectorState s;
  void SetUp() override { MotionInit(&s); }
  void TearDown() override { MotionFree(&s); }
};

TEST_F(Motion, InitValuesAndNullArguments) {
  EXPECT_EQ(s.cellStep, 10u);
  EXPECT_EQ(s.weight, 8u);
  EXPECT_EQ(s.noise, 10u);
  EXPECT_EQ(s.thBright, 500);
  EXPECT_EQ(s.thMotion, 500);
  Frame f(40, 40);
  const uint32_t before = GetMotionCounter();
  EXPECT_FALSE(MotionDetect(nullptr, &f.canvas, &f.rect));
  EXPECT_FALSE(MotionDetect(&s, nullptr, &f.rect));
  EXPECT_FALSE(MotionDetect(&s, &f.canvas, nullptr));
  EXPECT_EQ(GetMotionCounter(), before);
  EXPECT_FALSE(MotionDrawMap(&s, &f.canvas, &f.rect));  // no arrays yet
}

// 176 wide at step 10: 17 columns, 18 samples a row; the 18th lands in the next row's first cell.
TEST_F(Motion, LongRowWrapsIntoNextRow) {
  Frame f(176, 20, 0);
  f.canvas.SetPixel(175, 5, RGB(255, 255, 255));
  EXPECT_FALSE(MotionDetect(&s, &f.canvas, &f.rect));
  EXPECT_EQ(s.columns, 17);
  EXPECT_EQ(s.rows, 2);
  EXPECT_EQ(s.cellCount, 18u * 3u);
  // Cell 17: first the white sample (765 / 11 = 69), then row 1's first, black: 8 * 69 / 11.
  EXPECT_EQ(s.averages[17], 50);
  EXPECT_EQ(s.averages[16], 0);
  EXPECT_EQ(s.averages[18], 0);
}

TEST_F(Motion, WarmUpThenDetectionWithStamp) {
  Frame f(80, 60);
  f.FillHalves(RGB(255, 255, 255), 0);
  EXPECT_FALSE(MotionDetect(&s, &f.canvas, &f.rect));  // rebuild
  for (int pass = 1; pass <= 11; ++pass) {
    if (pass % 2) {
      f.FillHalves(0, RGB(255, 255, 255));
    } else {
      f.FillHalves(RGB(255, 255, 255), 0);
    }
    const bool hit = MotionDetect(&s, &f.canvas, &f.rect);
    EXPECT_EQ(hit, pass == 11) << "pass " << pass;
  }
  EXPECT_GT(s.motionLevel.load(), 500);
  EXPECT_EQ(s.detectionStamp.load(), GetMotionCounter());

  // A new frame size rebuilds the grid and starts the warm-up again.
  Frame g(60, 40);
  EXPECT_FALSE(MotionDetect(&s, &g.canvas, &g.rect));
  EXPECT_EQ(s.passes, 0u);
  for (int pass = 1; pass <= 10; ++pass) {
    g.FillHalves(pass % 2 ? 0 : RGB(255, 255, 255), pass % 2 ? RGB(255, 255, 255) : 0);
    EXPECT_FALSE(MotionDetect(&s, &g.canvas, &g.rect));
  }
}

// 20 x 20: a 3 x 3 grid, four samples. Rebuild on grey 100 (averages 300 / 11 = 27), then
// one sample turns white: new 89 (d 62) and the others 46 (d 19): S = M = 119 over 4,
// brightness 3718.75 suppresses motion to 0 (2 x brightness > 1900).
TEST_F(Motion, HandComputedLevelsAndBrightnessSuppression) {
  Frame f(20, 20, RGB(100, 100, 100));
  MotionDetect(&s, &f.canvas, &f.rect);
  ASSERT_EQ(s.cellCount, 9u);
  EXPECT_EQ(s.averages[0], 27);
  f.canvas.SetPixel(5, 5, RGB(255, 255, 255));
  MotionDetect(&s, &f.canvas, &f.rect);
  EXPECT_EQ(s.averages[0], 89);
  EXPECT_EQ(s.averages[3], 46);
  EXPECT_EQ(s.changes[0], 31);
  EXPECT_EQ(s.peakChange, 31);
  EXPECT_EQ(s.motionLevel.load(), 0);
  EXPECT_EQ(s.brightnessLevel.load(), 3718);
}

struct ThresholdCase {
  const char* name;
  int32_t thMotion;
  int32_t thBright;
  bool jump;  // a uniform black-to-white jump (brightness) instead of moving halves
  bool detects;
};

TEST_F(Motion, ThresholdsDecide) {
  const ThresholdCase cases[] = {
      {"motion over threshold", 500, 500, false, true},
      {"both tests off", 1000, 1000, false, false},
      {"brightness jump", 1000, 500, true, true},
      {"brightness jump, tests off", 1000, 1000, true, false},
      {"brightness jump, motion test only", 500, 1000, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MotionInit(&s);
    s.thMotion = c.thMotion;
    s.thBright = c.thBright;
    Frame f(80, 60);
    f.FillHalves(RGB(255, 255, 255), 0);
    if (c.jump) f.Fill(0);
    for (int pass = 0; pass <= 10; ++pass) {
      if (!c.jump) f.FillHalves(pass % 2 ? 0 : RGB(255, 255, 255), pass % 2 ? RGB(255, 255, 255) : 0);
      EXPECT_FALSE(MotionDetect(&s, &f.canvas, &f.rect));
    }
    if (c.jump) {
      f.Fill(RGB(255, 255, 255));
    } else {
      f.FillHalves(0, RGB(255, 255, 255));
    }
    EXPECT_EQ(MotionDetect(&s, &f.canvas, &f.rect), c.detects);
    if (c.jump) {
      // 765 / 11 = 69 per cell: brightness 69 x 125, and it zeroes the motion score.
      EXPECT_EQ(s.brightnessLevel.load(), 8625);
      EXPECT_EQ(s.motionLevel.load(), 0);
    } else {
      EXPECT_GT(s.motionLevel.load(), 0);
    }
  }
}

// A frame smaller than half a cell has no samples: scores are 0, never 0 / 0.
TEST_F(Motion, TinyFrameScoresNothing) {
  Frame f(4, 4, RGB(200, 200, 200));
  for (int i = 0; i < 13; ++i) EXPECT_FALSE(MotionDetect(&s, &f.canvas, &f.rect));
  EXPECT_EQ(s.motionLevel.load(), 0);
  EXPECT_EQ(s.brightnessLevel.load(), 0);
}

TEST_F(Motion, MapThresholdAndStyles) {
  struct Case {
    const char* name;
    int32_t thMotion;
    uint32_t scanType;
    bool drawn;
  };
  const Case cases[] = {
      {"boxes, THMotion below 4 draws every cell", 3, 0, true},
      {"boxes, THMotion 500 skips quiet cells", 500, 0, false},
      {"dots of size 0 draw nothing", 3, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MotionInit(&s);
    s.thMotion = c.thMotion;
    s.scanType = c.scanType;
    Frame f(40, 40, RGB(50, 50, 50));
    MotionDetect(&s, &f.canvas, &f.rect);
    MotionDetect(&s, &f.canvas, &f.rect);  // no change: every level is the minimum
    EXPECT_TRUE(MotionDrawMap(&s, &f.canvas, &f.rect));
    // Level 6: red 6, green (6 + 128) % 256.
    const COLORREF expected = c.drawn ? RGB(6, 134, 0) : RGB(50, 50, 50);
    EXPECT_EQ(f.canvas.GetPixel(0, 0), expected);
    EXPECT_EQ(f.canvas.GetPixel(10, 0), expected);  // the second cell's left edge
    EXPECT_EQ(f.canvas.GetPixel(5, 5), RGB(50, 50, 50));  // inside a box stays
  }
}

}  // namespace
