// The whole program under a private Xvfb and a window manager: the start that shows the icons
// the last start kept draws its bars exactly as the start that drew them. Screenshots of both
// windows are kept beside the test log (kept-icons-first.png, kept-icons-second.png).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/path_utils.h"
#include "program/x_session.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

constexpr const char* kIconsRunWindow = "^Marrowfield Peltrane$";

// The first `rows` rows of a binary PPM's pixels ("" when it is no such picture): the menu bar
// and the two bars at the top of the main window, which the live picture never reaches.
std::string BarRows(const std::string& ppm, int rows) {
  int width = 0, height = 0, depth = 0, used = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &depth, &used) != 3 || depth <= 0) return "";
  const size_t start = static_cast<size_t>(used) + 1;  // one white-space byte ends the header
  const size_t pixel = depth > 255 ? 6 : 3;             // import writes 16 bits a sample
  const size_t size = static_cast<size_t>(width) * pixel * static_cast<size_t>(std::min(rows, height));
  return ppm.size() >= start + size ? ppm.substr(start, size) : "";
}

class KeptIconsRun : public ProgramHomeOnX {
 protected:
  void SetUp() override {
    ProgramHomeOnX::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteOneLiveImage(true);
  }

  // One start to its window's bars holding still, and its end: the top of the window.
  std::string Start(const std::string& name) {
    ProgramChild program;
    const std::string log = kKeepFolder + "/kept-icons-" + name + "-output.txt";
    // The bars change while the images load, under a status popup that bears the program's
    // name too: the window is looked at once the start is over, as its log says.
    EXPECT_TRUE(StartAndWait(program, log)) << TempDir::Read(log);
    const std::string window = MainWindow();
    EXPECT_FALSE(window.empty()) << TempDir::Read(log);
    std::string last, top;
    EXPECT_TRUE(WaitUntil([&] {
      const std::string now = BarRows(x_->Grab(window), kBarRows);
      const bool still = !now.empty() && now == last;
      last = now;
      if (still) top = now;
      return still;
    })) << "the bars never held still";
    x_->Screenshot(window, "kept-icons-" + name + ".png");
    EXPECT_EQ(kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.WaitExit(kPatienceMs), 0) << TempDir::Read(log);
    return top;
  }

  // The largest shown window of the program's name: the main window, not a popup that may
  // still be on its way off the screen.
  std::string MainWindow() {
    if (x_->WaitForWindow(kIconsRunWindow).empty()) return "";
    std::string largest;
    long area = -1;
    for (const std::string& w : x_->FindWindows(kIconsRunWindow)) {
      WindowGeometry g;
      if (x_->Geometry(w, &g) && long{g.width} * g.height > area) {
        area = long{g.width} * g.height;
        largest = w;
      }
    }
    return largest;
  }

  static constexpr int kBarRows = 80;
};

TEST_F(KeptIconsRun, TheBarsOfAStartFromKeptIconsLookAsTheyWereDrawn) {
  const std::string drawn = Start("first");
  ASSERT_FALSE(drawn.empty());
  ASSERT_TRUE(PathExists(home_.File("Icons.cache"))) << "the first start kept no icons";
  const std::string kept = Start("second");
  EXPECT_TRUE(kept == drawn) << "the bars differ: compare kept-icons-first.png and kept-icons-second.png";
}

}  // namespace
