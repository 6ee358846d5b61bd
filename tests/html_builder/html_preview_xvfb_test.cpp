// The builder's preview under a private Xvfb display: the builder (as its own program)
// loads the Sample page of a shipped scheme in the web engine, and the screen, captured
// with ImageMagick's import beside the test log, shows the page in the preview's place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/system_info.h"
#include "platform/ticks.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

TEST(HtmlPreviewUnderXvfb, TheBuilderShowsTheSamplePage) {
  XvfbServer xvfb("800x600x24");
  if (xvfb.Display().empty()) GTEST_SKIP() << "Xvfb is not available";
  TempDir home;
  std::vector<std::string> argv = {"/usr/bin/env", "DISPLAY=" + xvfb.Display(), "QT_QPA_PLATFORM=xcb",
                                   "PELTRANE_HOME=" + home.path(), "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"};
  // The engine refuses the superuser unless its sandbox is switched off on purpose.
  if (platform::RunningAsSuperuser()) argv.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
  argv.push_back(PELTRANE_PREVIEW_PROBE);
  argv.push_back("gallery.htp");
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
  probe.Kill();
}
