// The program's first start from an empty folder: the setup wizard opens by itself, and
// its local web server route ends in a live picture that curl fetches from the web server.
// Then the settings dialog: Cancel leaves every settings file as it was, and re-opening
// while it is open does nothing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <map>
#include <memory>
#include <string>

#include "support_ui/program_environment.h"
#include "support_ui/ui_pump.h"
#include "app/main_frame.h"
#include "app/zr_app.h"
#include "capture/capture_driver.h"
#include "capture/image_list.h"
#include "capture/test_pattern_driver.h"
#include "controls/ui_thread.h"
#include "dialogs/general_pages.h"
#include "dialogs/install_dialogs.h"
#include "dialogs/pub_pages.h"
#include "dialogs/settings_dialog.h"
#include "dialogs/setup_wizard.h"
#include "dialogs/wizard.h"
#include "foundation/path_utils.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support_ui/scripted_prompter.h"

namespace {

// Runs the real CZrApp from InitInstance to ExitInstance in a throwaway program folder and judges
// it by its running state, the web picture and the bytes of its settings files. Each test installs
// a runner, a lambda that gets the wizard or settings dialog when the program opens it, works its
// pages and returns 1 for accepted or 2 for cancelled. The fixture has to set the capture
// catalogue and install the dialogs before InitInstance, and it drops the runners afterwards
// because they refer to locals of the test body. This constant is initialised before main, so the
// environment call has run before a test or a fixture exists.
const bool kEnvironmentSet = testenv::ProgramEnvironmentSet();

using testenv::PatternOnly;

const char* const kSettingsFiles[] = {"Default.mfp", "Webserver.cfg", "HtmlVars.cfg", "Ftp.cfg", "Smtp.cfg",
                                      "CGI.cfg",     "Video.cfg",     "Chat.cfg",     "Publishing.cfg"};

// The settings files' bytes.
std::map<std::string, std::string> SettingsFiles(const ScopedProgramFolder& folder) {
  std::map<std::string, std::string> files;
  for (const char* name : kSettingsFiles) {
    // A missing file gets no entry, so comparing two maps catches a file that appeared or vanished
    // as well as one whose bytes changed.
    if (PathExists(folder.File(name))) files[name] = TempDir::Read(folder.File(name));
  }
  return files;
}

class FirstStart : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no program starts without its
  // environment.
  void SetUp() override {
    ASSERT_TRUE(kEnvironmentSet);
    SetCaptureCatalog(std::make_shared<PatternOnly>());
    InstallDialogs();
  }
  // Queued interface calls run while the pattern catalogue is still set and before the folder
  // member is destroyed. The runners go first, since their captured locals died with the test
  // body.
  void TearDown() override {
    SetSetupWizardRunner(nullptr);
    SetSettingsRunner(nullptr);
    MainHooks().setupWizard = nullptr;
    MainHooks().settingsDialog = nullptr;
    ui::RunPendingUiCalls();
    SetCaptureCatalog(nullptr);
  }
  ScopedProgramFolder folder;
};

TEST_F(FirstStart, TheWizardLeadsFromAnEmptyFolderToALivePictureOnTheWebServer) {
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  int runs = 0;
  // The page casts are unchecked. Page 3 is a CWzLocalServer because m_radio[1] was clicked on
  // page 2; another choice there would make the cast wrong.
  SetSetupWizardRunner([&](CDlgWizard& wizard) {
    ++runs;
    wizard.show();
    wizard.OnNext();
    static_cast<CWzCam*>(wizard.Page(1))->m_editName->setText(QStringLiteral("Front Door"));
    wizard.OnNext();
    static_cast<CWzPubType*>(wizard.Page(2))->m_radio[1]->click();
    wizard.OnNext();
    auto* server = static_cast<CWzLocalServer*>(wizard.Page(3));
    // The proposed file name is the image name without its blank: "Front Door" becomes
    // "FrontDoor.jpg", the name curl asks for below.
    EXPECT_EQ(server->m_editFilename->text(), QStringLiteral("FrontDoor.jpg"));
    server->m_comboPort->setEditText(QString::number(port));
    wizard.OnNext();  // Finish
    return wizard.result() == QDialog::Accepted ? 1 : 2;
  });
  // Declared before the app, so it outlives it and can still answer while the app is being
  // destroyed.
  ScopedPrompter prompter;
  prompter->ExpectMessage(ui::IDNO);  // "Run HTHM Publisher?"
  CZrApp app;
  ASSERT_TRUE(app.InitInstance());
  EXPECT_EQ(runs, 1) << "a start without an image opens the wizard";
  CMainFrame* frame = app.MainFrame();
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->Images().Count(), 1u);
  EXPECT_EQ(frame->Images().GetCurrentPosition(), 0);
  EXPECT_TRUE(frame->WebServerRunning());
  EXPECT_EQ(frame->WebServerPort(), port);
  EXPECT_TRUE(PathExists(folder.File("Front Door.mfp")) || PathExists(folder.File("Webserver.cfg")));

  const std::string picture = folder.File("fetched.jpg");
  std::string code;
  // curl runs beside the interface thread, which keeps serving the server's notices.
  std::atomic<int> fetched{0};
  // The thread stores 1 or 2 when curl is done, so 0 means still running. With -o the body goes to
  // the file, and -w leaves just the status code as output.
  std::thread curl([&] {
    fetched = RunCapture({"/usr/bin/curl", "-s", "-m", "20", "-o", picture, "-w", "%{http_code}",
                          "http://127.0.0.1:" + std::to_string(port) + "/FrontDoor.jpg"},
                         &code, 25000)
                  ? 1
                  : 2;
  });
  // curl gives up by itself after 20 seconds, well inside this wait. The plain string `code` is
  // read after join, which makes the thread's write visible here.
  PumpUi([&] { return fetched != 0; }, 30000);
  curl.join();
  ASSERT_EQ(fetched, 1) << "curl said " << code;
  EXPECT_EQ(code, "200");
  const std::string bytes = TempDir::Read(picture);
  ASSERT_GT(bytes.size(), 100u);
  // The cast matters where char is signed: 0xFF would otherwise compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xD8) << "a JPEG picture";
  app.ExitInstance();

  // The next start has an image: no wizard.
  CZrApp again;
  ASSERT_TRUE(again.InitInstance());
  // The wizard runner is still installed, so a second opening would have raised the count to 2.
  EXPECT_EQ(runs, 1);
  again.ExitInstance();
}

TEST_F(FirstStart, SettingsCancelledLeaveEveryFileAsItWas) {
  SetSetupWizardRunner([](CDlgWizard&) { return 2; });  // no image: the wizard is cancelled
  CZrApp app;
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = app.MainFrame();
  ASSERT_TRUE(frame);
  // Saving first makes the snapshot hold what the program itself writes, so a later difference
  // comes from the dialog.
  ASSERT_TRUE(app.SaveSettings());
  const auto before = SettingsFiles(folder);
  // Without this, two empty maps would compare equal and the test would prove nothing.
  ASSERT_FALSE(before.empty());

  int runs = 0;
  SetSettingsRunner([&](CDlgSettings& dialog) -> int {
    ++runs;
    dialog.show();
    EXPECT_EQ(dialog.CurrentNode()->id, 1);
    EXPECT_EQ(dialog.CurrentNode()->name, "Publishing");
    EXPECT_FALSE(dialog.ApplyButton()->isEnabled());
    // Called from inside the runner, while the first dialog is open. A second dialog would also
    // enter this lambda again and show up in `runs`.
    EXPECT_EQ(frame->ShowSettings(0), 0) << "a second opening does nothing";
    // A change on a page that stores on OK or Apply, then Cancel.
    dialog.Tree()->setCurrentItem(dialog.FindNode(12)->item);
    auto* jpeg = static_cast<CDlgJpeg*>(dialog.FindNode(12)->page.get());
    EXPECT_TRUE(jpeg->m_editPercent && jpeg->m_slider);
    // ASSERT macros return without a value and do not compile in a lambda that returns int, hence
    // the EXPECT followed by a plain return.
    if (!jpeg->m_editPercent || !jpeg->m_slider) return 2;
    jpeg->m_editPercent->setText(QStringLiteral("91"));
    jpeg->m_slider->setValue(jpeg->m_slider->minimum());
    dialog.Tree()->setCurrentItem(dialog.FindNode(8)->item);  // FTP servers
    EXPECT_EQ(dialog.m_nLastId, 8);
    dialog.reject();
    return 2;
  });
  // The result is 1 although the runner returned 2: it does not report whether the user accepted.
  EXPECT_EQ(frame->ShowSettings(1), 1);
  EXPECT_EQ(runs, 1);
  // The last page is remembered even after Cancel, yet the file comparison below shows that it has
  // not been written to the listed files.
  EXPECT_EQ(frame->m_nSettingsPage, 8) << "the next opening starts where this one ended";
  EXPECT_EQ(SettingsFiles(folder), before);
  app.ExitInstance();
}

}  // namespace
