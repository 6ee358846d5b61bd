/*
 * Checks how a task's file names are built and how large its thumbnail becomes. The substitution
 * functions are tested alone first, then BuildPubFilenames, which combines them, cleans the result
 * and moves the task's index on. Results that depend on the time use a fake clock, so the names
 * are fixed.
 */
#include <gtest/gtest.h>

#include "publish/pub_names.h"
#include "publish_fakes.h"

// Only the first # takes the number. Without one, the number goes in brackets before the last dot,
// and a name without a dot stays as it is.
TEST(PubNames, NumberAndTimestampCodes) {
  struct Case {
    const char* templ;
    uint32_t n;
    const char* want;
  } numbers[] = {
      {"cam#.jpg", 7, "cam7.jpg"},     {"cam.jpg", 7, "cam (7).jpg"}, {"a#b#.jpg", 7, "a7b#.jpg"},
      {"my.cam.jpg", 2, "my.cam (2).jpg"}, {"noext", 3, "noext"},  {"#", 12, "12"},
  };
  for (const auto& c : numbers) EXPECT_EQ(NumberSubstitution(c.templ, c.n), c.want) << c.templ;

  // Unlike #, every $ is replaced.
  struct Stamp {
    const char* name;
    const char* want;
  } stamps[] = {
      {"cam$.jpg", "camT.jpg"}, {"$-$.png", "T-T.png"}, {"cam.jpg", "cam (T).jpg"}, {"plain", "plain"},
  };
  for (const auto& c : stamps) EXPECT_EQ(TimestampSubstitution(c.name, "T"), c.want) << c.name;

  // Long names stay whole.
  EXPECT_EQ(NumberSubstitution(std::string(1100, 'x') + "#", 1), std::string(1100, 'x') + "1");
  EXPECT_EQ(TimestampSubstitution(std::string(1100, 'x') + ".jpg", "T"), std::string(1100, 'x') + " (T).jpg");
}

TEST(PubNames, BuildNamesCleansAndRotatesTheIndex) {
  FakeClock clock;
  clock.time = "12:30:05";
  PUBINFO t = MakeTask(kPubDisk, "Img", 30, kPubNumber | kPubTimestamp | kPubTimestampThumb);
  t.filename = "cam#$.jpg";
  t.thumbnailFilename = "tn#.jpg";  // not numbered: F1 lacks 0x80
  t.startIndex = 1;
  t.stopIndex = 3;
  t.currentIndex = 1;
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    BuildPubFilenames(t, clock, false);
    names.push_back(t.expandedName);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"cam112-30-05.jpg", "cam212-30-05.jpg", "cam312-30-05.jpg",
                                             "cam112-30-05.jpg"}));
  EXPECT_EQ(t.expandedThumbName, "tn# (12-30-05).jpg");

  // Keeping the index and an explicit index leave CurrentIndex alone.
  std::string main, thumb;
  t.f1 |= kPubNumberThumb;
  BuildPubFilenames(t, clock, true, &main, &thumb, 9);
  EXPECT_EQ(main, "cam912-30-05.jpg");
  EXPECT_EQ(thumb, "tn9 (12-30-05).jpg");
  // The four builds moved the index 1, 2, 3, 1 and on to 2; the explicit 9, used although it lies
  // outside 1 to 3, did not move it.
  EXPECT_EQ(t.currentIndex, 2u);

  // An index outside the range comes back to StartIndex.
  t.currentIndex = 0;
  t.startIndex = 5;
  t.stopIndex = 8;
  BuildPubFilenames(t, clock, false);
  EXPECT_EQ(t.currentIndex, 5u);

  // Separators and characters no file system takes are replaced.
  t.f1 = 0;
  t.filename = "a/b\\c:d*e?f<g>h|i\"j\x01k\xC3\xA9.jpg";
  BuildPubFilenames(t, clock, false);
  EXPECT_EQ(t.expandedName, "a-b-c-d-e_f[g]h!i'j_k\xC3\xA9.jpg");  // UTF-8 is kept
}

TEST(PubNames, ThumbnailRectangles) {
  // With kPubThumbAspect the picture is fitted into the box and centred. For 100x40 and a 320x240
  // picture the width is 40 * 320 / 240 = 53, the left edge (100 - 53) / 2 = 23 and the right edge
  // 76. Without kPubThumbFixed the box is a percentage: 50 and 10 give 160x24, in which the
  // picture is 32 wide and starts at 64. A picture of width 0 has no ratio and gets the whole box.
  struct Case {
    uint32_t f1, tnW, tnH, tnPW, tnPH, w, h;
    RECT want;
  } cases[] = {
      {0, 64, 48, 25, 25, 320, 240, {0, 0, 80, 60}},
      {kPubThumbFixed, 64, 48, 25, 25, 320, 240, {0, 0, 64, 48}},
      {kPubThumbFixed | kPubThumbAspect, 64, 64, 25, 25, 320, 240, {0, 8, 64, 56}},
      {kPubThumbFixed | kPubThumbAspect, 100, 40, 25, 25, 320, 240, {23, 0, 76, 40}},
      {kPubThumbAspect, 64, 48, 50, 10, 320, 240, {64, 0, 96, 24}},
      {kPubThumbFixed | kPubThumbAspect, 64, 64, 25, 25, 0, 240, {0, 0, 64, 64}},
  };
  for (const auto& c : cases) {
    PUBINFO t;
    t.f1 = c.f1;
    t.tnWidth = c.tnW;
    t.tnHeight = c.tnH;
    t.tnPWidth = c.tnPW;
    t.tnPHeight = c.tnPH;
    const RECT r = ThumbnailRect(t, c.w, c.h);
    EXPECT_EQ(r, c.want) << c.f1 << " " << c.tnW << "x" << c.tnH << " of " << c.w << "x" << c.h << ": " << r.left
                         << "," << r.top << "," << r.right << "," << r.bottom;
  }
}
