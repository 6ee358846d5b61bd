// The builder's preview under a private Xvfb display: the builder (as its own program)
// loads the Sample page of a shipped scheme in the web engine, its pictures served from
// 127.0.0.1, and the screen, captured with ImageMagick's import beside the test log, shows
// the page with those pictures in the preview's place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "imaging/gdi_functions.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "platform/system_info.h"
#include "platform/ticks.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

TEST(HtmlPreviewUnderXvfb, TheBuilderShowsTheSamplePage) {
  XvfbServer xvfb("800x600x24");
  if (xvfb.Display().empty()) GTEST_SKIP() << "Xvfb is not available";
  TempDir home, served;
  // The gallery's four pictures: pure red, which nothing else on the page is.
  CImageWrapper picture;
  ASSERT_TRUE(picture.Canvas().Create(nullptr, 0, 0, 320, 240));
  const RECT all{0, 0, 320, 240};
  FillSolid(&picture.Canvas(), &all, RGB(255, 0, 0));
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(picture.Save(served.File("cam" + std::to_string(i) + ".jpg").c_str(), "jpg"));
  const int port = FreeLoopbackPort();
  PeerProcess web;
  ASSERT_TRUE(web.StartAndWaitForPort(
      {kPython, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory", served.path()}, port));
  std::vector<std::string> argv = {"/usr/bin/env", "DISPLAY=" + xvfb.Display(), "QT_QPA_PLATFORM=xcb",
                                   "PELTRANE_HOME=" + home.path(), "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"};
  // The engine refuses the superuser unless its sandbox is switched off on purpose.
  if (platform::RunningAsSuperuser()) argv.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
  argv.push_back(PELTRANE_PREVIEW_PROBE);
  argv.push_back("gallery.htp");
  argv.push_back("http://127.0.0.1:" + std::to_string(port));
  PeerProcess probe;
  ASSERT_TRUE(probe.Start(argv, true));
  std::string loaded, preview;
  ASSERT_TRUE(probe.ReadLine(loaded, 60000)) << "the probe said nothing";
  if (loaded == "no engine") GTEST_SKIP() << "this build has no web engine";
  EXPECT_EQ(loaded, "loaded 1 Preview Probe");
  ASSERT_TRUE(probe.ReadLine(preview, 10000));
  int x = 0, y = 0, w = 0, h = 0;
  std::istringstream in(preview.substr(preview.find(' ') + 1));
  in >> x >> y >> w >> h;
  ASSERT_GT(w, 100);
  ASSERT_GT(h, 100);

  if (!OnPath("import")) GTEST_SKIP() << "ImageMagick's import is not installed";
  const std::string shot = PELTRANE_BINARY_DIR "/Testing/Temporary/html_builder_preview.png";
  std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
  std::string out;
  ASSERT_TRUE(RunCapture({"/usr/bin/import", "-display", xvfb.Display(), "-window", "root", shot}, &out, 20000));
  ASSERT_TRUE(std::filesystem::exists(shot));
  // The page (a dark background, a title and thumbnails) fills the preview: more than a
  // handful of colours where an empty widget has one or two.
  const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
  ASSERT_TRUE(RunCapture({"/usr/bin/convert", shot, "-crop", crop, "+repage", "-format", "%k", "info:"}, &out, 20000));
  EXPECT_GT(std::atoi(out.c_str()), 8) << "colours in the preview: " << out;
  // The served pictures are on it, not broken-image marks: red thumbnails of about 160 x 120.
  ASSERT_TRUE(RunCapture({"/usr/bin/convert", shot, "-crop", crop, "+repage", "-fuzz", "12%", "-fill", "black",
                          "+opaque", "red", "-fill", "white", "-opaque", "red", "-format", "%[fx:mean*w*h]", "info:"},
                         &out, 20000));
  EXPECT_GT(std::atof(out.c_str()), 4 * 100 * 60) << "red pixels of the served pictures: " << out;
  probe.Kill();
}

// A Title that closes its element and opens a script is shown, not run: the preview runs
// with scripts off (the script would rename the page).
TEST(HtmlPreviewUnderXvfb, AScriptTypedIntoTheTitleDoesNotRun) {
  XvfbServer xvfb("800x600x24");
  if (xvfb.Display().empty()) GTEST_SKIP() << "Xvfb is not available";
  TempDir home;
  std::vector<std::string> argv = {"/usr/bin/env", "DISPLAY=" + xvfb.Display(), "QT_QPA_PLATFORM=xcb",
                                   "PELTRANE_HOME=" + home.path(), "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"};
  if (platform::RunningAsSuperuser()) argv.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
  argv.push_back(PELTRANE_PREVIEW_PROBE);
  argv.push_back("live.htp");
  argv.push_back("http://127.0.0.1:9");
  argv.push_back("Cam</title><script>document.title='ran';</script><title>Cam");
  PeerProcess probe;
  ASSERT_TRUE(probe.Start(argv, true));
  std::string loaded;
  ASSERT_TRUE(probe.ReadLine(loaded, 60000)) << "the probe said nothing";
  if (loaded == "no engine") GTEST_SKIP() << "this build has no web engine";
  EXPECT_EQ(loaded.rfind("loaded 1 ", 0), 0u) << loaded;
  EXPECT_EQ(loaded.find("ran"), std::string::npos) << loaded;
  probe.Kill();
}
