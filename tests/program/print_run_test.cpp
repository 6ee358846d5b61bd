// The whole program under a private Xvfb and a window manager: a start maps no print support,
// and the first print command loads it and opens the print dialog. A screenshot of the dialog
// is kept beside the test log (print-run-dialog.png).
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "program/x_session.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

constexpr const char* kPrintRunWindow = "^Marrowfield Peltrane$";

bool Maps(pid_t pid, const char* library) {
  return TempDir::Read("/proc/" + std::to_string(pid) + "/maps").find(library) != std::string::npos;
}

class PrintRun : public ProgramHomeOnX {
 protected:
  void SetUp() override {
    ProgramHomeOnX::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteOneLiveImage(false);
  }
};

TEST_F(PrintRun, TheFirstPrintCommandLoadsThePrintSupportAndOpensTheDialog) {
  ProgramChild program;
  const std::string log = kKeepFolder + "/print-run-output.txt";
  ASSERT_TRUE(StartAndWait(program, log)) << TempDir::Read(log);
  std::string main;
  ASSERT_TRUE(WaitUntil([&] {
    // The main window, not the status popup that also bears the program's name.
    for (const std::string& w : x_->FindWindows(kPrintRunWindow)) {
      WindowGeometry g;
      if (x_->Geometry(w, &g) && g.width > 400) main = w;
    }
    return !main.empty();
  })) << TempDir::Read(log);
  EXPECT_FALSE(Maps(program.pid(), "libQt6PrintSupport")) << "the start mapped the print support";
  EXPECT_FALSE(Maps(program.pid(), "peltrane-print.so"));

  ASSERT_TRUE(x_->Focus(main));
  ASSERT_TRUE(x_->Key(main, {"ctrl+p"}));
  const std::string dialog = x_->WaitForWindow("^Print$");
  ASSERT_FALSE(dialog.empty()) << "no print dialog\n" << TempDir::Read(log);
  x_->Screenshot(dialog, "print-run-dialog.png");
  EXPECT_TRUE(Maps(program.pid(), "peltrane-print.so"));
  EXPECT_TRUE(Maps(program.pid(), "libQt6PrintSupport"));
  ASSERT_TRUE(x_->Key(dialog, {"Escape"}));
  EXPECT_TRUE(x_->WaitWindowGone("^Print$"));

  EXPECT_EQ(kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.WaitExit(kPatienceMs), 0) << TempDir::Read(log);
  EXPECT_EQ(TempDir::Read(log).find("Printing is not available"), std::string::npos) << TempDir::Read(log);
}

}  // namespace
