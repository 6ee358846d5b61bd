// The main window's commands driven through their handlers: images deleted, overlay files
// loaded, merged and saved, the picture e-mailed and saved, the switches, the web strip,
// the settings dialog's guard and the Video menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QByteArray>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "capture/overlay_element.h"
#include "controls/prompter.h"
#include "controls/shell_open.h"
#include "support_ui/scripted_prompter.h"

namespace {

using namespace apptest;

// Hands back the path whether or not the file could be opened, so a call can stand directly as the
// argument of LoadOverlay or InitInstance. Binary mode keeps the bytes exactly as given.
std::string WriteText(const std::string& path, const std::string& text) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return path;
}

// Adds to the window fixture a record of what the program asks the desktop to open, and clears the
// hooks a test may have set. A test that sets a hook not listed in TearDown has to reset it
// itself.
class MainCommands : public MainWindowHandlers {
 protected:
  void SetUp() override {
    MainWindowHandlers::SetUp();
    // The opener captures the fixture, so it must be taken out again before the fixture is
    // destroyed. Answering true tells the caller that the target was opened, while nothing is
    // really launched.
    ui::SetShellOpener([this](const std::string& target) {
      opened.push_back(target);
      return true;
    });
  }
  void TearDown() override {
    // Hooks go first: the lambdas tests put there hold references to locals of a test body that
    // has already ended, and the base teardown must not be able to reach them.
    ui::SetShellOpener(nullptr);
    MainHooks().settingsDialog = nullptr;
    MainHooks().driverDialog = nullptr;
    MainWindowHandlers::TearDown();
  }
  CMainFrame& StartWithImages(std::initializer_list<const char*> names) {
    // The images have to be on disk before the window starts, because the start is what loads
    // them.
    for (const char* n : names) WriteLiveImage(n);
    return Start("[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n");
  }
  // Gives 0 both for an image without elements and when there is no current image, so a test that
  // needs the difference must look at GetCurImage itself.
  static size_t Elements(CMainFrame& frame) {
    IMGINFO* image = frame.Images().GetCurImage();
    return image ? image->overlay->Count() : 0;
  }
  std::vector<std::string> opened;
};

TEST_F(MainCommands, DeletingImagesKeepsACurrentOneAndAsksFirst) {
  CMainFrame& frame = StartWithImages({"One", "Two", "Three"});
  ASSERT_EQ(frame.Images().Count(), 3u);
  // Position 2 is the last of three, so the deletion leaves the position past the end unless it is
  // moved back.
  frame.Images().SetCurrentPosition(2);
  {
    ScopedPrompter prompter;
    // The scripted answer has to be queued before the handler runs, since the handler asks its
    // question before it returns.
    prompter->ExpectMessage(ui::IDNO);
    frame.OnDeleteImage();
    EXPECT_EQ(prompter->asked()[0].text, "Are you sure you want to delete the current image?");
    EXPECT_EQ(prompter->asked()[0].caption, "Confirm delete current image");
  }
  EXPECT_EQ(frame.Images().Count(), 3u);
  {
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDYES);
    frame.OnDeleteImage();
  }
  ASSERT_EQ(frame.Images().Count(), 2u);
  // With index 2 gone the valid positions are 0 and 1, and the current one falls back to 1, the
  // new last image.
  EXPECT_EQ(frame.Images().GetCurrentPosition(), 1);
  // Images load in name order: the last one was "Two".
  EXPECT_STREQ(frame.Images().GetCurImage()->name.c_str(), "Three");
  // Deleting an image also removes its file; otherwise the next start would load it again.
  EXPECT_FALSE(std::filesystem::exists(folder.File("Two.llo")));
  {
    ScopedPrompter prompter;
    // One answer for each of the two deletions below, queued together because both run under the
    // same prompter.
    prompter->ExpectMessage(ui::IDYES);
    prompter->ExpectMessage(ui::IDYES);
    frame.OnDeleteImage();
    frame.OnDeleteImage();
  }
  EXPECT_EQ(frame.Images().Count(), 0u);
  // The position reads 0 on an empty list too, so it is no proof that an image exists; check Count
  // or GetCurImage.
  EXPECT_EQ(frame.Images().GetCurrentPosition(), 0);
  frame.OnDeleteImage();  // nothing left: no question
}

TEST_F(MainCommands, OverlayFilesLoadMergeAndSaveAndRememberTheNewestFour) {
  CMainFrame& frame = StartWithImages({"Camera"});
  ASSERT_EQ(Elements(frame), 1u);
  const std::string saved = folder.File("one.ovl");
  {
    ScopedPrompter prompter;
    prompter->ExpectSave(saved);
    frame.OnSaveOverlayAs();
    EXPECT_EQ(prompter->asked()[0].text, "Save Overlay");
    EXPECT_EQ(prompter->asked()[0].caption, "Ovlerlay Files (*.ovl)|*.ovl|");
  }
  {
    ScopedPrompter prompter;
    prompter->ExpectOpen({saved});
    frame.OnMergeOverlay();
  }
  // Merging adds the file's elements to those present, 1 + 1 = 2, while the load below replaces
  // them and brings the count back to 1.
  EXPECT_EQ(Elements(frame), 2u);
  EXPECT_TRUE(frame.LoadOverlay(saved));
  EXPECT_EQ(Elements(frame), 1u);

  // A file that cannot be read is said and the elements stay.
  {
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    EXPECT_FALSE(frame.LoadOverlay(folder.File("missing.ovl")));
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_EQ(prompter->asked()[0].text, "Error Reading Overlay File");
  }
  EXPECT_EQ(Elements(frame), 1u);
  {
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    // The folder in this path does not exist, so the file cannot be created and the save has to
    // fail.
    EXPECT_FALSE(frame.SaveOverlay(folder.File("no such folder/x.ovl")));
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_EQ(prompter->asked()[0].text, "Error Saving Overlay File");
  }

  // Nor does a file that is no overlay empty the image, or join the recent files.
  const QStringList recentBefore = frame.RecentFiles();
  {
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    // Unlike the missing file, this one opens and fails on its content, so the elements must not
    // be dropped before the content has been recognised.
    EXPECT_FALSE(frame.LoadOverlay(WriteText(folder.File("letter.ovl"), "Dear user,\nthis is no overlay.\n")));
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_EQ(prompter->asked()[0].text, "Error Reading Overlay File");
  }
  EXPECT_EQ(Elements(frame), 1u);
  EXPECT_EQ(frame.RecentFiles(), recentBefore);

  // The four saves leave the list newest first as d, c, b, a, with earlier names pushed out by the
  // limit of four. Loading b then moves it to the front, b, d, c, a, rather than listing it twice.
  for (const char* n : {"a.ovl", "b.ovl", "c.ovl", "d.ovl"}) ASSERT_TRUE(frame.SaveOverlay(folder.File(n)));
  ASSERT_TRUE(frame.LoadOverlay(folder.File("b.ovl")));
  const QStringList recent = frame.RecentFiles();
  ASSERT_EQ(recent.size(), 4);
  EXPECT_TRUE(recent[0].endsWith("b.ovl"));
  EXPECT_TRUE(recent[1].endsWith("d.ovl"));
  EXPECT_TRUE(recent[3].endsWith("a.ovl"));
}

// View Image, from the toolbar or the image list strip (its View and a double click), opens
// the view of an image made in this run as it does for one loaded at the start.
TEST_F(MainCommands, ViewImageOpensTheViewOfAnImageMadeInThisRun) {
  CMainFrame& frame = StartWithImages({"Loaded"});
  std::vector<std::string> shown;
  // Stands in for the real view and notes which image was asked for. It refers to a local vector
  // and TearDown does not clear this hook, so the test resets it before it ends.
  MainHooks().showRemoteView = [&](CMainFrame&, IMGINFO* image) {
    shown.push_back(image->name);
    return true;
  };
  IMGINFO* made = frame.Images().AddImage("Made Now");  // as New Image and a paste make one
  ASSERT_TRUE(made);
  // The new image is expected at the end of the list, position 1 of two. The assertion after it
  // makes sure that the commands act on this image and not on the loaded one.
  frame.Images().SetCurrentPosition(static_cast<int>(frame.Images().Count()) - 1);
  ASSERT_EQ(frame.Images().GetCurImage(), made);
  EXPECT_TRUE(frame.OnCommand(32832));                 // the toolbar's View Image
  frame.OnImageListNotify(kImageListViewImage);        // the strip's View, a double click
  MainHooks().showRemoteView = nullptr;
  EXPECT_EQ(shown, (std::vector<std::string>{"Made Now", "Made Now"}));
}

// A file named on the command line opens as the current image's overlay and becomes the
// document, which Ctrl+S saves; a file that does not read is said and the start goes on.
TEST_F(MainCommands, AFileOnTheCommandLineIsTheDocumentThatCtrlSSaves) {
  WriteLiveImage("Camera");  // one element
  // Two elements, so that the count tells the file's overlay from the single element of the stored
  // image.
  COverlay two;
  for (int i = 0; i < 2; ++i) {
    OVERLAYELEMENT rec;
    rec.Type = kElementRectangle;
    rec.Rect = RECT{10 * i, 0, 10 * i + 40, 40};
    rec.Scale = RECT{0, 0, 320, 240};
    ASSERT_TRUE(two.AddElement(&rec));
  }
  const std::string file = folder.File("two.ovl");
  ASSERT_TRUE(two.Save(file.c_str()));
  // The usual Start helper is not used, because the file has to be passed to InitInstance as a
  // command line argument.
  WriteSettings(folder.File("Default.mfp"), "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n");
  app = std::make_unique<CZrApp>();
  ASSERT_TRUE(app->InitInstance({file}));
  CMainFrame& frame = *app->MainFrame();
  EXPECT_EQ(Elements(frame), 2u);
  EXPECT_EQ(frame.Document().PathName(), file);
  ASSERT_FALSE(frame.RecentFiles().isEmpty());
  EXPECT_EQ(frame.RecentFiles().front().toStdString(), file);

  // With the file gone, finding it again can only mean that the key press wrote it.
  std::remove(file.c_str());
  frame.activateWindow();
  // A shortcut is matched only in the active window, so without this wait the key could be lost on
  // a slow desktop.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  QTest::keyClick(&frame, Qt::Key_S, Qt::ControlModifier);
  COverlay back;
  ASSERT_TRUE(back.Load(file.c_str(), false)) << "Ctrl+S did not save the document";
  EXPECT_EQ(back.Count(), 2u);
  // The first program has to end before the second starts on the same folder; its end also leaves
  // the image stored with the two elements expected below.
  app.reset();

  // The message comes up during InitInstance, so the prompter must be in place before the program
  // starts.
  ScopedPrompter prompter;
  prompter->ExpectMessage(ui::IDOK);
  app = std::make_unique<CZrApp>();
  // An unreadable file does not fail the start: InitInstance still returns true and the window is
  // usable.
  ASSERT_TRUE(app->InitInstance({WriteText(folder.File("letter.txt"), "no overlay")}));
  ASSERT_EQ(prompter->asked().size(), 1u);
  EXPECT_EQ(prompter->asked()[0].text, "Error Reading Overlay File");
  EXPECT_EQ(Elements(*app->MainFrame()), 2u);  // what was saved with the image
  // A file that failed to load must not become the document, or the next Ctrl+S would overwrite
  // the user's letter with an overlay.
  EXPECT_TRUE(app->MainFrame()->Document().PathName().empty());
}

TEST_F(MainCommands, TheEmailedPictureIsAnUnsentMessageInTheNamedFormat) {
  CMainFrame& frame = StartWithImages({"Camera"});
  frame.Images().UpdateImage(-1, false);
  struct Case {
    const char* setting;
    const char* attached;
    std::string magic;
  };
  // An empty setting falls back to webcam.jpg, and the extension of the name picks the encoding.
  // The third value is how the decoded attachment must begin, the leading bytes of a JPEG or a
  // PNG.
  const Case cases[] = {{"", "webcam.jpg", "\xFF\xD8\xFF"}, {"shot.png", "shot.png", "\x89PNG"}};
  for (const Case& c : cases) {
    app->m_cfgSettings.SetString(app->m_cfgSettings.FindOrAddGroup("Settings"), "EmailFilename", c.setting);
    app->m_cfgSettings.SetString(app->m_cfgSettings.FindOrAddGroup("Settings"), "EmailFrom", "cam@example.net");
    // Without this the second round would compare against the targets of both rounds.
    opened.clear();
    frame.OnEmailImage();
    const std::string file = folder.File("_Email.eml");
    ASSERT_EQ(opened, std::vector<std::string>{file});
    const std::string mail = Read(file);
    EXPECT_NE(mail.find("X-Unsent: 1\r\n"), std::string::npos);
    EXPECT_NE(mail.find("cam@example.net"), std::string::npos);
    const size_t name = mail.find(std::string("filename=\"") + c.attached + "\"");
    ASSERT_NE(name, std::string::npos) << c.attached;
    // The attachment's data starts after the blank line that ends its part's headers, hence the 4
    // for two line ends, and runs up to the line end before the next boundary.
    const size_t body = mail.find("\r\n\r\n", name) + 4;
    const std::string encoded = mail.substr(body, mail.find("\r\n--", body) - body);
    // The encoded text is broken into lines, so the line ends are taken out before decoding.
    std::string cleaned;
    for (char ch : encoded)
      if (ch != '\r' && ch != '\n') cleaned += ch;
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(cleaned));
    EXPECT_TRUE(bytes.startsWith(QByteArray::fromStdString(c.magic))) << c.attached;
  }
}

TEST_F(MainCommands, SavingThePictureLogsWhatTheFormatCannotWrite) {
  CMainFrame& frame = StartWithImages({"Camera"});
  frame.Images().UpdateImage(-1, false);
  // Empties the log so that only entries made by the two saves can match below.
  GetMsgList().RemoveAll();
  {
    ScopedPrompter prompter;
    // The two saves differ only in the extension, which decides the format: the first is written,
    // the second is refused and logged.
    prompter->ExpectSave(folder.File("picture.png"));
    prompter->ExpectSave(folder.File("picture.tif"));
    frame.OnSaveImage();
    frame.OnSaveImage();
    EXPECT_EQ(prompter->asked()[0].text, "Save Image As");
  }
  EXPECT_EQ(Read(folder.File("picture.png")).substr(0, 4), "\x89PNG");
  // This text survives if no entry matches, so a failure shows that nothing was logged instead of
  // an empty string.
  std::string reason = "<not logged>";
  // The kind of an entry sits in the bits 0xF0 of its flags; other bits are masked off before
  // comparing. If several entries match, the last one counts.
  for (const MSGRECORD& m : GetMsgList().Entries())
    if (m.title == "Error saving image" && (m.flags & 0xF0) == kLogError) reason = m.message;
  EXPECT_EQ(reason, "Save TIF not supported") << "the entry names the format that cannot be written";
}

TEST_F(MainCommands, SwitchesAreStoredAndShown) {
  CMainFrame& frame = Start();
  // The starting state is read and not assumed, so the test only relies on the command flipping
  // it.
  const bool publishing = frame.m_bEnablePublishing;
  frame.OnEnablePublishing();
  EXPECT_NE(frame.m_bEnablePublishing, publishing);
  // The 9 is the default for a setting that is not stored. As it is neither 0 nor 1, a switch that
  // was changed but never stored fails here.
  EXPECT_EQ(app->GetSetting("EnablePublishing", 9), frame.m_bEnablePublishing ? 1u : 0u);
  EXPECT_EQ(frame.TrayIconId(), frame.m_bEnablePublishing ? 310 : 312);
  EXPECT_EQ(frame.CommandChecked(32772), frame.m_bEnablePublishing);
  frame.OnVideoRefresh();
  EXPECT_FALSE(frame.m_bEnableRefresh);
  EXPECT_EQ(app->GetSetting("EnableRefresh", 9), 0u);
  EXPECT_FALSE(frame.CommandChecked(32806));
  // The View menu's bar items follow their bars.
  frame.OnCommand(32830);
  // The first call only checks that the tick agrees with the bar, whichever way it went; the
  // second proves that the command really flips the bar.
  EXPECT_EQ(frame.CommandChecked(32830), frame.GraphBar()->isVisible());
  const bool shown = frame.GraphBar()->isVisible();
  frame.OnCommand(32830);
  EXPECT_NE(frame.GraphBar()->isVisible(), shown);
}

TEST_F(MainCommands, TheWebStripOpensTheRootAndTheAddressOrSaysTheServerIsDown) {
  CMainFrame& frame = Start();
  frame.OnWebBarCmd(3);  // no root folder mapped: nothing
  EXPECT_TRUE(opened.empty());
  // The value with the empty name in FolderMap is the root folder, which the same command now
  // opens.
  app->m_regWebServer.GetOrAddKey("FolderMap")->SetString("", folder.path().c_str());
  frame.OnWebBarCmd(3);
  EXPECT_EQ(opened, std::vector<std::string>{folder.path()});
  {
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    // With no server running there is no address to open, so the command gives a message instead.
    frame.OnWebBarCmd(6);
    EXPECT_EQ(prompter->asked()[0].text, "The server is not running");
    EXPECT_EQ(prompter->asked()[0].caption, "Server Not running");
  }
}

TEST_F(MainCommands, TheSettingsDialogNeverOpensTwiceAndItsLastPageIsKept) {
  CMainFrame& frame = Start();
  int nested = -1;
  bool enabledInside = true;
  // The hook calls ShowSettings again while the outer call is still running, as a second command
  // would. The inner call must return 0 without reaching the hook, and the command must be greyed
  // meanwhile.
  MainHooks().settingsDialog = [&](CMainFrame& f, int page) {
    EXPECT_EQ(page, 0);
    enabledInside = f.CommandEnabled(32796);
    nested = f.ShowSettings(3);
    return SettingsRun{7, true};
  };
  EXPECT_EQ(frame.ShowSettings(frame.m_nSettingsPage), 1);
  EXPECT_EQ(nested, 0);
  EXPECT_FALSE(enabledInside);
  // The page kept is the one the finished dialog reports, 7, and not the 3 asked for by the
  // refused inner call.
  EXPECT_EQ(frame.m_nSettingsPage, 7);
  EXPECT_TRUE(frame.CommandEnabled(32796));
}

TEST_F(MainCommands, MenusRunTheirCommandsAndShowTheirState) {
  CMainFrame& frame = Start();
  int settingsOpened = 0;
  MainHooks().settingsDialog = [&](CMainFrame&, int page) {
    ++settingsOpened;
    return SettingsRun{page, false};
  };
  QAction* settings = nullptr;
  for (QAction* top : frame.menuBar()->actions()) {
    if (!top->menu()) continue;
    // The menus are never opened here, so the signal is sent by hand to let each menu bring its
    // items up to date before they are read.
    emit top->menu()->aboutToShow();
    for (QAction* a : top->menu()->actions()) {
      // Each command item carries its id as data; an item without data reads as 0 and matches none
      // of the ids below.
      const int id = a->data().toInt();
      if (id == 57635 || id == 57634 || id == 57637) {
        EXPECT_FALSE(a->isEnabled()) << id;
      }
      if (id == 32796) settings = a;
      if (id == 32811) {
        EXPECT_TRUE(a->isChecked());  // the overlay bar is shown
      }
    }
  }
  ASSERT_TRUE(settings);
  // Triggering a disabled action does nothing in Qt, so the count also shows that the item was
  // enabled.
  settings->trigger();
  EXPECT_EQ(settingsOpened, 1);
  // An id that no handler knows is reported as not handled.
  EXPECT_FALSE(frame.OnCommand(12345));
}

TEST_F(MainCommands, ADriverDialogPausesPublishingAndReconnectsTheDevice) {
  CMainFrame& frame = StartWithImages({"Camera"});
  ASSERT_TRUE(frame.Drivers().GetDriver(0));
  EXPECT_TRUE(frame.CommandEnabled(4000));   // source: the test pattern's brightness and contrast
  EXPECT_TRUE(frame.CommandEnabled(4001));   // format: its frame sizes
  EXPECT_FALSE(frame.CommandEnabled(4002));  // display: never here
  EXPECT_FALSE(frame.CommandEnabled(4003));  // compression: no such dialog here, greyed
  EXPECT_FALSE(frame.CommandEnabled(4007));  // nor a second device's
  // Member and stored setting are both switched on, since the pause is observed through the stored
  // one.
  frame.m_bEnablePublishing = true;
  app->SetSetting("EnablePublishing", 1);
  // Starts at a value the switch never takes, so a hook that did not run cannot pass for a pause.
  uint32_t publishingDuring = 9;
  int kindShown = 0;
  MainHooks().driverDialog = [&](CMainFrame&, uint32_t driver, int kind) {
    EXPECT_EQ(driver, 0u);
    publishingDuring = app->GetSetting("EnablePublishing", 9);
    kindShown = kind;
    return true;
  };
  frame.OnCommand(4001);
  EXPECT_EQ(publishingDuring, 0u);
  EXPECT_EQ(kindShown, 2);
  // Publishing was 0 while the dialog was up and must be back at 1 afterwards, or opening a driver
  // dialog would silently stop it.
  EXPECT_EQ(app->GetSetting("EnablePublishing", 9), 1u);
  EXPECT_TRUE(frame.Drivers().FindDriver(0)->grabThread->IsConnected());
  // Cleared so that a kind left over from the first dialog is not taken for a second one.
  kindShown = 0;
  frame.OnCommand(4005);  // a device with no record: nothing
  EXPECT_EQ(kindShown, 0);
}

}  // namespace
