#include <gtest/gtest.h>

#include <cstring>

#include "foundation/config_file.h"

TEST(WindowPos, SaveAndRestore) {
  CConfigFile cfg;
  WINDOWSTATE saved;
  saved.rect = {100, 50, 900, 650};
  saved.topmost = true;
  saved.maximized = true;
  ASSERT_TRUE(cfg.SaveWindowPos(saved, "Positions", "Properties", false));
  EXPECT_FALSE(cfg.SaveWindowPos(saved, nullptr, "Properties", false));
  const CFGGROUP* g = cfg.FindGroup("positions");
  ASSERT_TRUE(g);
  // The stored layout: four 32-bit little-endian integers.
  const CFGVALUE* v = cfg.FindValue(g, "Properties (Window Position)");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, kCfgBinary);
  EXPECT_EQ(v->data, std::string("\x64\0\0\0\x32\0\0\0\x84\x03\0\0\x8a\x02\0\0", 16));
  uint32_t n = 9;
  EXPECT_TRUE(cfg.GetDword(g, "Properties (Topmost)", &n));
  EXPECT_EQ(n, 1u);
  EXPECT_TRUE(cfg.GetDword(g, "Properties (Maximized)", &n));
  EXPECT_EQ(n, 1u);

  WINDOWSTATE w;
  w.rect = {0, 0, 300, 200};
  ASSERT_TRUE(cfg.RestoreWindowPos(w, 1920, 1080, "Positions", "Properties", true, true, false, true));
  EXPECT_EQ(w.rect.left, 100);
  EXPECT_EQ(w.rect.bottom, 650);
  EXPECT_TRUE(w.topmost);
  EXPECT_TRUE(w.maximized);
  EXPECT_FALSE(w.minimized);

  // Position only, keeping the size; no show, no topmost.
  WINDOWSTATE p;
  p.rect = {10, 10, 310, 210};
  ASSERT_TRUE(cfg.RestoreWindowPos(p, 1920, 1080, "Positions", "Properties", false, true, true, false));
  EXPECT_EQ(p.rect.left, 100);
  EXPECT_EQ(p.rect.top, 50);
  EXPECT_EQ(p.rect.right, 400);
  EXPECT_EQ(p.rect.bottom, 250);
  EXPECT_FALSE(p.topmost);
  EXPECT_FALSE(p.maximized);
  EXPECT_FALSE(cfg.RestoreWindowPos(p, 1920, 1080, "Positions", "Properties", false, false, false, false));
  EXPECT_FALSE(cfg.RestoreWindowPos(p, 1920, 1080, "Positions", "Missing", true, true, false, false));

  // Position only saves no show state; numbers stored as text are read.
  CConfigFile text;
  const std::string file =
      "[RemoteVideoPos]\r\n2:Cam (Topmost)=>1\r\n3:Cam (Window Position)=>%0A%00%00%00%14%00%00%00%6E%00%00%00%78%00%00%00\r\n";
  text.ParseText(file.data(), file.size());
  WINDOWSTATE c;
  ASSERT_TRUE(text.RestoreWindowPos(c, 800, 600, "RemoteVideoPos", "Cam", true, true, false, true));
  EXPECT_EQ(c.rect.left, 10);
  EXPECT_EQ(c.rect.right, 110);
  EXPECT_TRUE(c.topmost);
}

TEST(WindowPos, RefusedRectanglesLeaveTheWindowAlone) {
  struct Case {
    WINDOWRECT rect;
    const char* why;
  } cases[] = {
      {{100, 100, 140, 400}, "40 wide"},
      {{100, 100, 400, 149}, "49 high"},
      {{-10, 100, 400, 400}, "negative"},
      {{100, 100, 2000, 400}, "beyond the screen's width"},
      {{100, 100, 400, 1100}, "beyond its height"},
      {{400, 100, 100, 400}, "upside down"},
      {{INT32_MIN, 0, INT32_MAX, 100}, "extremes"},
  };
  for (const auto& c : cases) {
    CConfigFile cfg;
    WINDOWSTATE s;
    s.rect = c.rect;
    cfg.SaveWindowPos(s, "Positions", "MainWindow", false);
    WINDOWSTATE w;
    w.rect = {1, 2, 301, 202};
    EXPECT_FALSE(cfg.RestoreWindowPos(w, 1920, 1080, "Positions", "MainWindow", true, true, false, true)) << c.why;
    EXPECT_EQ(w.rect.left, 1) << c.why;
    EXPECT_EQ(w.rect.right, 301) << c.why;
  }
}
