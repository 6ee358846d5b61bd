// The capture mode window on a real application object with the test-pattern device:
// entering and leaving it, frames reaching its preview, its picture lists, switches,
// colour boxes and tolerance slider, and the strip's e-mail, FTP, save, print and setup.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/shell_windows.h"
#include "app/zr_view.h"
#include "controls/sys_colors.h"
#include "controls/visual_theme.h"
#include "capturemode/capture_mode_dlg.h"
#include "capturemode/capture_mode_layout.h"
#include "capturemode/capture_mode_setup.h"
#include "capturemode/install_capture_mode.h"
#include "controls/button_strip.h"
#include "controls/color_box.h"
#include "controls/image_statics.h"
#include "controls/menu_item.h"
#include "controls/notify_slider.h"
#include "controls/shell_open.h"
#include "foundation/event_log.h"
#include "foundation/protected_password.h"
#include "imaging/gdi_functions.h"
#include "imaging/image_wrapper.h"
#include "publish/ftp_uploaders.h"
#include "support/peer_process.h"
#include "support_ui/scripted_prompter.h"

namespace {

using namespace apptest;

TEST(CaptureModeLayoutTest, CutsTheClientToTheLargestSizeAndCentresIt) {
  struct Case {
    QSize client;
    int xMax, yMax;
    QRect area;
  };
  const Case cases[] = {
      {{1000, 700}, 800, 600, {100, 50, 800, 600}},
      {{700, 500}, 800, 600, {0, 0, 700, 500}},
      // 0 is no size: the default stands in.
      {{1000, 700}, 0, 0, {100, 50, 800, 600}},
      {{1000, 700}, 640, 0, {180, 50, 640, 600}},
      // Below the window's least size (a settings file written before the setup refused
      // it): the least size stands in, so the strip and its way out stay on screen.
      {{640, 480}, 12, 12, {0, 0, 640, 480}},
      {{1000, 700}, 100, 479, {180, 110, 640, 480}},
  };
  for (const Case& c : cases) {
    const CaptureModeLayout l = LayOutCaptureMode(c.client, c.xMax, c.yMax);
    EXPECT_EQ(l.area, c.area) << c.xMax << "x" << c.yMax;
    // The preview over the strip over the lists, all inside the area.
    EXPECT_EQ(l.preview.top(), l.area.top());
    EXPECT_EQ(l.preview.bottom() + 1, l.strip.top());
    EXPECT_LT(l.strip.bottom(), l.frameList.top());
    EXPECT_GT(l.preview.height(), 200);
    for (const QRect& r : {l.frameList, l.backgroundList, l.tolerance, l.keyColor, l.maskColor, l.maskCheck})
      EXPECT_TRUE(l.area.contains(r)) << r.x() << "," << r.y();
    EXPECT_LT(l.frameList.right(), l.backgroundList.left());
  }
}

// A picture file of one colour, or of two halves (left, right).
void WritePicture(const std::string& path, COLORREF left, COLORREF right, int w = 32, int h = 24) {
  COffscreenCanvas canvas;
  ASSERT_TRUE(canvas.Create(nullptr, 0, 0, w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) canvas.SetPixel(x, y, x < w / 2 ? left : right);
  CImageWrapper picture;
  ASSERT_TRUE(picture.FromBitmap(&canvas));
  ASSERT_TRUE(picture.Save(path.c_str()));
}

bool NearColour(COLORREF a, COLORREF b, int tolerance = 3) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

class CaptureModeWindow : public MainWindowHandlers {
 protected:
  void SetUp() override {
    MainWindowHandlers::SetUp();
    InstallCaptureModeWindows();
    ui::SetShellOpener([this](const std::string& target) {
      opened.push_back(target);
      return true;
    });
  }
  void TearDown() override {
    CDlgCaptureMode::SetSetupRunner(nullptr);
    ui::SetShellOpener(nullptr);
    app.reset();
    MainHooks().captureMode = nullptr;
    MainHooks().captureModeEmail = nullptr;
    MainHooks().captureModeSetup = nullptr;
    MainHooks().closePrompt = nullptr;
    MainHooks().view = nullptr;
    MainWindowHandlers::TearDown();
  }
  // Starts the program with a live image and the capture mode settings, and enters
  // capture mode.
  CDlgCaptureMode& Enter(const std::string& cmSettings = "") {
    WriteLiveImage("Camera");
    CMainFrame& frame = Start("[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n[CMSettings]\n" + cmSettings);
    frame.OnCaptureMode();
    auto* dlg = dynamic_cast<CDlgCaptureMode*>(frame.CaptureModeWindow());
    EXPECT_NE(dlg, nullptr);
    return *dlg;
  }
  CMainFrame& Frame() { return *app->MainFrame(); }
  void WaitForPicture(CDlgCaptureMode& dlg) {
    Pump([&] { return dlg.Composite().IsCreated(); });
    ASSERT_TRUE(dlg.Composite().IsCreated());
  }
  uint32_t Stored(const char* name, uint32_t fallback = 0xDEAD) {
    uint32_t value = fallback;
    app->m_cfgSettings.GetDword(app->m_cfgSettings.FindGroup("CMSettings"), name, &value);
    return value;
  }
  std::string StoredText(const char* name) {
    std::string value;
    app->m_cfgSettings.GetString(app->m_cfgSettings.FindGroup("CMSettings"), name, value);
    return value;
  }
  // Clicks a strip button where it is drawn.
  static void ClickStrip(CDlgCaptureMode& dlg, uint32_t id) {
    CButtonStrip& strip = dlg.Strip()->Strip();
    for (MENUITEM* item = strip.Items().FirstItem(); item; item = CMenuItemList::NextItem(item)) {
      if (item->commandId != static_cast<int32_t>(1000 + id)) continue;
      const RECT r = strip.ButtonRect(item);
      ASSERT_FALSE(r.IsEmpty()) << id;
      const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      QTest::mouseMove(dlg.Strip(), at);
      QTest::mouseClick(dlg.Strip(), Qt::LeftButton, {}, at);
      return;
    }
    FAIL() << "no strip button " << id;
  }
  // Stops the frames (Start Capture off), so the picture holds still.
  void StopCapture(CDlgCaptureMode& dlg) {
    ClickStrip(dlg, CDlgCaptureMode::kStartCapture);
    ASSERT_FALSE(dlg.CaptureOn());
    ui::RunPendingUiCalls();
    QCoreApplication::processEvents();
  }
  std::vector<std::string> opened;
};

TEST_F(CaptureModeWindow, FramesOfItsDeviceReachThePreviewWhileTheMainWindowHides) {
  MainHooks().view = [](CMainFrame& frame) -> QWidget* {
    CZrView* view = CreateFrameView(frame);
    view->OnInitialUpdate(nullptr);
    return view;
  };
  CDlgCaptureMode& dlg = Enter();
  EXPECT_FALSE(Frame().isVisible());
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.windowTitle(), "Capture Mode");
  EXPECT_GE(dlg.minimumWidth(), 640);
  EXPECT_GE(dlg.minimumHeight(), 480);
  // Its icon: the style's window caption when the window is themed.
  if (IsWindowThemed(&dlg)) {
    const QImage icon = dlg.windowIcon().pixmap(24, 24).toImage();
    EXPECT_EQ(icon.pixelColor(12, 12), dlg.palette().color(QPalette::Highlight));
  }
  WaitForPicture(dlg);
  EXPECT_EQ(dlg.Composite().Width(), 640);
  EXPECT_EQ(dlg.Composite().Height(), 480);
  StopCapture(dlg);

  // The tray restores the capture mode window, not the main window.
  dlg.hide();
  Frame().OnTrayNotify(TrayEvent::kLeftClick);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_FALSE(Frame().isVisible());

  // Printing takes the capture mode picture.
  auto* view = dynamic_cast<CZrView*>(Frame().centralWidget());
  ASSERT_NE(view, nullptr);
  COffscreenCanvas printed;
  ASSERT_TRUE(view->GetPrintPicture(printed));
  EXPECT_EQ(printed.Width(), 640);
  for (POINT p : {POINT{10, 10}, POINT{320, 240}, POINT{630, 470}})
    EXPECT_EQ(printed.GetPixel(p.x, p.y), dlg.Composite().GetPixel(p.x, p.y));
}

TEST_F(CaptureModeWindow, ThePreviewShowsTheCompositeOnTheTexture) {
  const std::string backgrounds = folder.File("Background Images");
  std::filesystem::create_directories(backgrounds);
  WritePicture(backgrounds + "/green.png", RGB(0, 255, 0), RGB(0, 255, 0));
  // Tolerance 255 keys every pixel: the picture is all background.
  CDlgCaptureMode& dlg =
      Enter("1:EnableBackground=#1:\n1:BckErr=#255:\n2:BackgroundImg=>" + backgrounds + "/green.png\n");
  dlg.resize(900, 700);
  WaitForPicture(dlg);
  StopCapture(dlg);
  ASSERT_EQ(dlg.Composite().GetPixel(320, 240), RGB(0, 255, 0));
  const QImage shown = dlg.Preview()->grab().toImage();
  const RECT all = dlg.Composite().GetRect();
  RECT placed{0, 0, dlg.Preview()->width(), dlg.Preview()->height()};
  FitRectToRect(&placed, &all);
  EXPECT_EQ(shown.pixelColor((placed.left + placed.right) / 2, (placed.top + placed.bottom) / 2), QColor(0, 255, 0));
  EXPECT_EQ(shown.pixelColor(placed.left + 3, placed.top + 3), QColor(0, 255, 0));
  // The window's own background is the button face texture, never the picture.
  const QImage window = dlg.grab().toImage();
  const QColor corner = window.pixelColor(2, window.height() - 2);
  EXPECT_NE(corner, QColor(0, 255, 0));
  EXPECT_LT(std::abs(corner.red() - QColor(ui::ToQColor(GetSysColor(COLOR_BTNFACE))).red()), 20);
}

TEST_F(CaptureModeWindow, FramesOfAnotherDeviceNeverReachIt) {
  // Device 1 does not exist; device 0 runs for the main window's image.
  CDlgCaptureMode& dlg = Enter("1:Driver=#1:\n");
  Pump([&] { return Frame().FramesHandled() > 3; });
  ASSERT_GT(Frame().FramesHandled(), 3u);
  EXPECT_FALSE(dlg.Composite().IsCreated());
}

TEST_F(CaptureModeWindow, StartsInCaptureModeWhenTheSettingsSaySo) {
  WriteLiveImage("Camera");
  CMainFrame& frame = Start("[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n1:CaptureMode=#1:\n");
  ASSERT_NE(frame.CaptureModeWindow(), nullptr);
  EXPECT_TRUE(frame.CaptureModeWindow()->Widget()->isVisible());
  EXPECT_FALSE(frame.isVisible());
}

TEST_F(CaptureModeWindow, AdvancedModeGoesBackToTheMainWindow) {
  CDlgCaptureMode& dlg = Enter();
  QPointer<QWidget> window(&dlg);
  dlg.setGeometry(50, 60, 700, 520);
  ClickStrip(dlg, CDlgCaptureMode::kAdvancedMode);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(Frame().CaptureModeWindow(), nullptr);
  EXPECT_TRUE(Frame().isVisible());
  EXPECT_FALSE(Frame().ShutdownDone());

  // Its placement was kept for the next time.
  Frame().OnCaptureMode();
  ASSERT_NE(Frame().CaptureModeWindow(), nullptr);
  QWidget* again = Frame().CaptureModeWindow()->Widget();
  EXPECT_NE(again, window.data());
  EXPECT_EQ(again->size(), QSize(700, 520));
  EXPECT_FALSE(Frame().isVisible());
}

// A largest size below the least one in the settings still lays the window out at its
// least size: the strip with Settings and Advanced Mode is there to be clicked.
TEST_F(CaptureModeWindow, ATinyStoredLargestSizeStillShowsTheWayOut) {
  CDlgCaptureMode& dlg = Enter("1:XMax=#12:\n1:YMax=#12:\n");
  QPointer<QWidget> window(&dlg);
  EXPECT_GE(dlg.width(), CDlgCaptureMode::kMinWidth);
  EXPECT_GE(dlg.height(), CDlgCaptureMode::kMinHeight);
  EXPECT_GE(dlg.Strip()->width(), CDlgCaptureMode::kMinWidth);
  EXPECT_GT(dlg.Strip()->height(), 20);
  EXPECT_TRUE(dlg.rect().contains(dlg.Strip()->geometry()));
  ClickStrip(dlg, CDlgCaptureMode::kAdvancedMode);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(Frame().isVisible());
}

TEST_F(CaptureModeWindow, ClosingItClosesTheMainWindowByItsOwnRules) {
  CDlgCaptureMode& dlg = Enter();
  QPointer<QWidget> window(&dlg);
  // The close prompt answers Cancel: everything stays as it was.
  int asked = 0;
  MainHooks().closePrompt = [&asked](QWidget*) {
    ++asked;
    return CloseChoice::kCancel;
  };
  // Return and Escape are no way out: they ask nothing and close nothing.
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(&dlg, key);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(asked, 0);
  ASSERT_FALSE(window.isNull());
  EXPECT_TRUE(dlg.isVisible());
  dlg.close();  // the close button
  EXPECT_EQ(asked, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(window.isNull());
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_FALSE(Frame().ShutdownDone());

  // Exit: the program shuts down, remembering that it was in capture mode.
  MainHooks().closePrompt = [](QWidget*) { return CloseChoice::kExit; };
  dlg.close();
  EXPECT_TRUE(Frame().ShutdownDone());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  uint32_t captureMode = 0;
  app->m_cfgSettings.GetGroupDword("Settings", "CaptureMode", &captureMode);
  EXPECT_EQ(captureMode, 1u);
}

TEST_F(CaptureModeWindow, AMaskFramePictureBlendsTowardTheMaskColour) {
  const std::string frames = folder.File("Frame Images");
  std::filesystem::create_directories(frames);
  // Black at the left (all mask colour), white at the right (the frame shows).
  WritePicture(frames + "/MASK_Half.png", RGB(0, 0, 0), RGB(255, 255, 255));
  WritePicture(frames + "/border.png", RGB(0, 0, 200), RGB(255, 255, 255));
  CDlgCaptureMode& dlg = Enter("1:EnableOverlay=#1:\n1:MaskColor=#255:\n");
  WaitForPicture(dlg);
  StopCapture(dlg);
  Pump([&] { return dlg.FrameList()->count() == 2; });
  ASSERT_EQ(dlg.FrameList()->count(), 2);
  EXPECT_FALSE(dlg.MaskCheck()->isChecked());
  EXPECT_FALSE(dlg.MaskColor()->isEnabled());

  const auto items = dlg.FrameList()->findItems("MASK_Half.png", Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  const QRect at = dlg.FrameList()->visualItemRect(items[0]);
  QTest::mouseClick(dlg.FrameList()->viewport(), Qt::LeftButton, {}, at.center());
  EXPECT_TRUE(dlg.MaskCheck()->isChecked());
  EXPECT_TRUE(dlg.MaskColor()->isEnabled());
  EXPECT_EQ(Stored("MaskImg"), 1u);
  EXPECT_EQ(StoredText("OverlayImg"), frames + "/MASK_Half.png");
  // The black half is the mask colour (red) whatever the frame shows.
  EXPECT_TRUE(NearColour(dlg.Composite().GetPixel(100, 240), RGB(255, 0, 0)));
  EXPECT_TRUE(NearColour(dlg.Composite().GetPixel(160, 100), RGB(255, 0, 0)));

  // A plain frame picture: the mask goes off, its blue covers the picture, white shows through.
  dlg.OnFrameItem("border.png");
  EXPECT_FALSE(dlg.MaskCheck()->isChecked());
  EXPECT_EQ(Stored("MaskImg"), 0u);
  EXPECT_TRUE(NearColour(dlg.Composite().GetPixel(100, 240), RGB(0, 0, 200)));
}

TEST_F(CaptureModeWindow, TheBackgroundReplacesTheKeyOnlyWhileItIsOn) {
  const std::string backgrounds = folder.File("Background Images");
  std::filesystem::create_directories(backgrounds);
  WritePicture(backgrounds + "/green.png", RGB(0, 255, 0), RGB(0, 255, 0));
  WritePicture(backgrounds + "/Blue.png", RGB(0, 0, 255), RGB(0, 0, 255));
  // Tolerance 255 keys every pixel: the whole picture is background.
  CDlgCaptureMode& dlg = Enter("1:EnableBackground=#1:\n1:BckErr=#255:\n2:BackgroundImg=>" + backgrounds +
                               "/BLUE.png\n");
  WaitForPicture(dlg);
  StopCapture(dlg);
  // The stored picture is selected in its list, whatever the case of its name.
  Pump([&] { return dlg.BackgroundList()->count() == 2; });
  ASSERT_EQ(dlg.BackgroundList()->count(), 2);
  ASSERT_NE(dlg.BackgroundList()->currentItem(), nullptr);
  EXPECT_EQ(dlg.BackgroundList()->currentItem()->text(), "Blue.png");

  dlg.OnBackgroundItem("green.png");
  EXPECT_EQ(StoredText("BackgroundImg"), backgrounds + "/green.png");
  EXPECT_EQ(dlg.Composite().GetPixel(320, 240), RGB(0, 255, 0));

  // Background off: the frame as it is, with the picture still chosen.
  dlg.BackgroundCheck()->setChecked(false);
  EXPECT_EQ(Stored("EnableBackground"), 0u);
  EXPECT_FALSE(dlg.Tolerance()->isEnabled());
  EXPECT_FALSE(dlg.BackgroundList()->isEnabled());
  EXPECT_EQ(dlg.BackgroundList()->count(), 0);
  int green = 0;
  for (int y = 0; y < 480; y += 16)
    for (int x = 0; x < 640; x += 16) green += dlg.Composite().GetPixel(x, y) == RGB(0, 255, 0);
  EXPECT_LT(green, 40 * 30 / 2);
}

TEST_F(CaptureModeWindow, SliderAndColourBoxesStoreTheirValues) {
  CDlgCaptureMode& dlg = Enter("1:EnableBackground=#1:\n");
  EXPECT_EQ(dlg.Tolerance()->value(), 10);
  dlg.Tolerance()->setFocus();
  QTest::keyClick(dlg.Tolerance(), Qt::Key_End);
  EXPECT_EQ(Stored("BckErr"), 255u);
  QTest::keyClick(dlg.Tolerance(), Qt::Key_Home);
  EXPECT_EQ(Stored("BckErr"), 0u);

  {
    ScopedPrompter prompter;
    prompter->ExpectColor(RGB(1, 2, 3));
    prompter->ExpectColor(RGB(9, 9, 9), false);
    QTest::mouseClick(dlg.KeyColor(), Qt::LeftButton);
    EXPECT_EQ(Stored("TransColor"), RGB(1, 2, 3));
    EXPECT_EQ(dlg.KeyColor()->GetColor(), RGB(1, 2, 3));
    QTest::mouseClick(dlg.KeyColor(), Qt::LeftButton);  // cancelled
    EXPECT_EQ(Stored("TransColor"), RGB(1, 2, 3));
  }
  // The mask colour box needs the frame picture and the mask: disabled, it asks nothing.
  EXPECT_FALSE(dlg.MaskColor()->isEnabled());
  QTest::mouseClick(dlg.MaskColor(), Qt::LeftButton);
  EXPECT_EQ(Stored("MaskColor"), 0xDEADu);
}

TEST_F(CaptureModeWindow, OpensCentredAtItsLargestSizeWithListsFillingTheBandAndANamedTolerance) {
  CDlgCaptureMode& dlg = Enter("1:EnableBackground=#1:\n");
  const QRect screen = dlg.screen()->availableGeometry();
  const QSize size = QSize(800, 600).boundedTo(screen.size());
  EXPECT_EQ(dlg.size(), size) << "no stored placement: the largest size, not the least";
  EXPECT_EQ(dlg.geometry().center(), screen.center()) << "centred, not in the screen's corner";
  // The two lists share the band up to the colour column: no empty half beside them.
  auto* frames = dlg.findChild<QListWidget*>("frameList");
  auto* backgrounds = dlg.findChild<QListWidget*>("backgroundList");
  auto* maskCheck = dlg.findChild<QCheckBox*>("maskCheck");
  ASSERT_TRUE(frames && backgrounds && maskCheck);
  EXPECT_GE(frames->width(), 4 * 48) << "room for a row of thumbnails";
  EXPECT_EQ(frames->width(), backgrounds->width());
  EXPECT_LE(maskCheck->x() - (backgrounds->geometry().right() + 1), 24);
  // The slider says what it sets and shows its number.
  auto* label = dlg.findChild<QLabel*>("toleranceLabel");
  ASSERT_TRUE(label && dlg.ToleranceValue());
  EXPECT_EQ(label->text(), "Tolerance");
  EXPECT_EQ(dlg.ToleranceValue()->text(), "10");
  dlg.Tolerance()->setFocus();
  QTest::keyClick(dlg.Tolerance(), Qt::Key_End);
  EXPECT_EQ(dlg.ToleranceValue()->text(), "255");
  EXPECT_LT(label->geometry().right(), dlg.Tolerance()->x());
  EXPECT_GT(dlg.ToleranceValue()->x(), dlg.Tolerance()->geometry().right());
}

TEST_F(CaptureModeWindow, EmailWritesAnUnsentMessageWithThePicture) {
  CDlgCaptureMode& dlg = Enter();
  app->m_cfgSettings.SetString(app->m_cfgSettings.FindOrAddGroup("Settings"), "EmailFrom", "cam@example.net");
  WaitForPicture(dlg);
  StopCapture(dlg);
  // Through the main window's command, which the window takes over while it exists.
  Frame().OnEmailImage();
  const std::string file = folder.File("_Email.eml");
  ASSERT_EQ(opened, std::vector<std::string>{file});
  const auto mail = ReadMail(file);
  EXPECT_EQ(mail.at("header:X-Unsent"), "1");
  EXPECT_EQ(mail.at("header:From"), "<cam@example.net>");
  EXPECT_EQ(mail.count("header:To"), 0u);
  EXPECT_EQ(mail.at("defects"), "0");
  EXPECT_EQ(mail.at("part0.filename"), "webcam.jpg");

  // The attachment decodes to the picture as a JPEG.
  const std::string jpeg = folder.File("attached.jpg");
  const char* script =
      "import email,sys\n"
      "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
      "p=[p for p in m.walk() if p.get_filename()][0]\n"
      "open(sys.argv[2],'wb').write(p.get_payload(decode=True))\n"
      "print(p.get_content_type())\n";
  std::string out;
  ASSERT_TRUE(RunCapture({kPython, "-c", script, file, jpeg}, &out));
  EXPECT_EQ(out, "image/jpeg\n");
  EXPECT_EQ(Read(jpeg).substr(0, 3), "\xFF\xD8\xFF");
  CImageWrapper picture;
  ASSERT_TRUE(picture.Load(jpeg.c_str()));
  EXPECT_EQ(picture.GetWidth(), 640);
  EXPECT_EQ(picture.GetHeight(), 480);

  // With "EmailFilename" the attachment takes that name and format.
  app->m_cfgSettings.SetString(app->m_cfgSettings.FindOrAddGroup("Settings"), "EmailFilename", "snap.png");
  ClickStrip(dlg, CDlgCaptureMode::kEmail);
  EXPECT_EQ(ReadMail(file).at("part0.filename"), "snap.png");
  EXPECT_EQ(ReadMail(file).at("part0.type"), "image/png");
}

TEST_F(CaptureModeWindow, SaveWritesTheChosenFileAndReportsAFailure) {
  CDlgCaptureMode& dlg = Enter();
  WaitForPicture(dlg);
  StopCapture(dlg);
  const std::string png = folder.File("saved.png");
  ScopedPrompter prompter;
  prompter->ExpectSave(png);
  ClickStrip(dlg, CDlgCaptureMode::kSave);
  ASSERT_GE(prompter->asked().size(), 1u);
  EXPECT_EQ(prompter->asked()[0].text, "Save Image As");
  const std::string filter = prompter->asked()[0].caption;
  EXPECT_EQ(filter.rfind("All Images (", 0), 0u) << filter;
  CImageWrapper saved;
  ASSERT_TRUE(saved.Load(png.c_str()));
  EXPECT_EQ(saved.GetWidth(), 640);

  // Cancelled: nothing. A folder that does not exist: the box with the reason.
  prompter->ExpectSave("");
  dlg.SaveImage();
  prompter->ExpectSave(folder.File("no such folder/x.jpg"));
  prompter->ExpectMessage(ui::IDOK);
  dlg.SaveImage();
  ASSERT_EQ(prompter->asked().size(), 4u);
  EXPECT_EQ(prompter->asked()[3].caption, "Unable to save image");
  EXPECT_FALSE(prompter->asked()[3].text.empty());
  EXPECT_EQ(prompter->asked()[3].type & ui::MB_ICONWARNING, static_cast<unsigned>(ui::MB_ICONWARNING));
  // A name typed with a type that cannot be written: the box names the format.
  for (const char* name : {"x.tif", "x.tga", "x.pcx", "x.jp2", "x.emf"}) {
    prompter->ExpectSave(folder.File(name));
    prompter->ExpectMessage(ui::IDOK);
    dlg.SaveImage();
    ASSERT_EQ(prompter->asked().back().caption, "Unable to save image") << name;
    EXPECT_NE(prompter->asked().back().text.find("not supported"), std::string::npos) << prompter->asked().back().text;
    EXPECT_NE(prompter->asked().back().text.find(QString(name + 2).toUpper().toStdString()), std::string::npos)
        << prompter->asked().back().text;
  }
  // Every type the chooser offers is written, and read back by ImageMagick.
  const std::string patterns = filter.substr(filter.find('|') + 1);
  std::vector<std::string> offered;
  for (size_t at = patterns.find("*."); at != std::string::npos; at = patterns.find("*.", at + 2))
    offered.push_back(patterns.substr(at + 2, patterns.find_first_of(";|", at) - at - 2));
  EXPECT_GE(offered.size(), 4u) << filter;
  for (const std::string& ext : offered) {
    SCOPED_TRACE(ext);
    const std::string file = folder.File("each." + ext);
    const size_t asked = prompter->asked().size();
    prompter->ExpectSave(file);
    ClickStrip(dlg, CDlgCaptureMode::kSave);
    EXPECT_EQ(prompter->asked().size(), asked + 1) << "no failure box";
    std::string format;
    EXPECT_TRUE(RunCapture({"/usr/bin/identify", "-format", "%m", file + "[0]"}, &format)) << format;
    EXPECT_FALSE(format.empty());
  }
}

TEST_F(CaptureModeWindow, FtpUploadLandsOnTheServerInItsFolder) {
  TempDir ftpRoot;
  std::filesystem::create_directories(ftpRoot.File("cam/live"));
  PeerProcess server;
  ASSERT_TRUE(server.StartWithPortLine({kPython, PeerScript("ftp_server.py"), ftpRoot.path(), "cam", "s3cret"}));
  CDlgCaptureMode& dlg = Enter("2:FtpServer=>Site\n2:FtpFilename=>shot.jpg\n");
  CFGGROUP* g = app->m_cfgFtp.FindOrAddGroup("Site");
  app->m_cfgFtp.SetString(g, "Address", "127.0.0.1");
  app->m_cfgFtp.SetDword(g, "Port", static_cast<uint32_t>(server.port()));
  app->m_cfgFtp.SetString(g, "Username", "cam");
  std::string stored;
  ASSERT_TRUE(ProtectPassword("s3cret", stored));
  app->m_cfgFtp.SetString(g, "Password", stored.c_str());
  app->m_cfgFtp.SetString(g, "Folder", "cam/live");
  WaitForPicture(dlg);
  StopCapture(dlg);
  const auto strip = dlg.StripButtons();
  ASSERT_NE(std::find(strip.begin(), strip.end(), CDlgCaptureMode::kFtpUpload), strip.end());

  ClickStrip(dlg, CDlgCaptureMode::kFtpUpload);
  const std::string landed = ftpRoot.File("cam/live/shot.jpg");
  WaitUntil([&] { return std::filesystem::exists(landed) && !dlg.FtpThread()->IsBusy(); }, 20000);
  ASSERT_TRUE(std::filesystem::exists(landed));
  CImageWrapper picture;
  ASSERT_TRUE(picture.Load(landed.c_str()));
  EXPECT_EQ(picture.GetWidth(), 640);

  // A server group that is gone: nothing is sent.
  WaitUntil([&] { return !dlg.FtpThread()->IsBusy(); }, 20000);
  std::filesystem::remove(landed);
  app->m_cfgSettings.SetString(app->m_cfgSettings.FindGroup("CMSettings"), "FtpServer", "Gone");
  GetMsgList().RemoveAll();
  ClickStrip(dlg, CDlgCaptureMode::kFtpUpload);
  EXPECT_FALSE(dlg.FtpThread()->IsBusy());
  EXPECT_FALSE(std::filesystem::exists(landed));
  // An upload that cannot run says why.
  auto logged = [](const char* words) {
    for (const MSGRECORD& m : GetMsgList().Entries())
      if (m.title == "FTP Upload" && m.message.find(words) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("\"Gone\" is not in the server list"));
  app->m_cfgSettings.SetString(app->m_cfgSettings.FindGroup("CMSettings"), "FtpServer", "Site");
  app->m_cfgSettings.SetString(app->m_cfgSettings.FindGroup("CMSettings"), "FtpFilename", "1024");
  ClickStrip(dlg, CDlgCaptureMode::kFtpUpload);
  EXPECT_FALSE(dlg.FtpThread()->IsBusy());
  EXPECT_TRUE(logged("\"1024\": its name has no picture type"));
}

TEST_F(CaptureModeWindow, SettingsRebuildTheStrip) {
  CDlgCaptureMode& dlg = Enter("1:FtpBtn=#1:\n");
  app->m_cfgFtp.FindOrAddGroup("Site");
  // No server: no FTP button, even with its switch on.
  std::vector<uint32_t> shown = dlg.StripButtons();
  EXPECT_EQ(shown, (std::vector<uint32_t>{0, 1, 2, 4, 5, 6, 7}));
  CDlgCaptureMode::SetSetupRunner([](CDlgCaptureModeSetup& setup) {
    setup.ShowSave()->setChecked(false);
    setup.Servers()->setCurrentIndex(0);
    setup.OnOK();
  });
  ClickStrip(dlg, CDlgCaptureMode::kSettings);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  shown = dlg.StripButtons();
  EXPECT_EQ(shown, (std::vector<uint32_t>{0, 1, 2, 3, 5, 6, 7}));
  std::vector<std::string> labels;
  CButtonStrip& strip = dlg.Strip()->Strip();
  for (MENUITEM* item = strip.Items().FirstItem(); item; item = CMenuItemList::NextItem(item))
    labels.push_back(item->text);
  EXPECT_EQ(labels, (std::vector<std::string>{"Start Capture", "E-mail", "Print", "FTP Upload", "Settings",
                                              "Advanced Mode", ""}));
  EXPECT_TRUE(dlg.Strip()->isVisible());
}

}  // namespace
