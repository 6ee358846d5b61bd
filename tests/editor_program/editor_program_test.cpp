// The editor's windows plugged into the running application: the element change notifier's
// order, the Effects Editor the application owns, and the edit window inside the main
// window's view, driven from the overlay bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QClipboard>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support_ui/program_environment.h"
#include "app/main_frame.h"
#include "app/main_messages.h"
#include "app/shell_windows.h"
#include "app/zr_app.h"
#include "app/zr_view.h"
#include "capture/capture_driver.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/test_pattern_driver.h"
#include "controls/ui_clock.h"
#include "controls/ui_thread.h"
#include "editor/editor_page.h"
#include "editor/editor_windows.h"
#include "controls/tab_sheet.h"
#include "editor/fx_editor.h"
#include "editor/overlay_edit_wnd.h"
#include "editor/property_windows.h"
#include "editor/remote_view.h"
#include "app/app_hosts.h"
#include "controls/image_statics.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "imaging/image_fx.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "platform/ticks.h"
#include "support/live_image.h"
#include "support/patience.h"
#include "support/temp_dir.h"

namespace {

const bool kEnvironmentSet = testenv::ProgramEnvironmentSet();

using testenv::PatternOnly;

void WriteSettings(const std::string& path, const std::string& text) {
  CConfigFile cfg;
  cfg.ParseText(text.data(), text.size());
  ASSERT_TRUE(cfg.Save(path.c_str()));
}

// A program folder with one black image holding a red box.
void WriteImage() {
  CImgList images;
  IMGINFO* image = images.AddImage("Editing");
  ASSERT_TRUE(image);
  OVERLAYELEMENT box;
  box.Type = kElementRectangle;
  box.Rect = RECT{10, 10, 50, 40};
  box.Scale = image->Rect;
  box.BackgroundColor = 0x0000FF;
  image->overlay->AddElement(&box);
  ASSERT_TRUE(images.SaveAll());
}

class EditorInProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kEnvironmentSet);
    saved = MainHooks();
    InstallShellWindows();
    InstallEditorWindows();
    MainHooks().updateCheck = nullptr;
    MainHooks().thumbnailDeadline = [this](CMainFrame& frame, int64_t deadline) { OnThumbnailDeadline(frame, deadline); };
    SetCaptureCatalog(std::make_shared<PatternOnly>());
    ui::SetUiClock(&clock);
    clock.Advance(10000);
    WriteSettings(folder.File("Default.mfp"), "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n");
    WriteImages();
    app = std::make_unique<CZrApp>();
    ASSERT_TRUE(app->InitInstance());
    frame = app->MainFrame();
    ASSERT_TRUE(frame);
    edit = dynamic_cast<COverlayEditWnd*>(frame->EditWindow());
    ASSERT_TRUE(edit);
  }
  void TearDown() override {
    if (app) app->ExitInstance();
    app.reset();
    ui::RunPendingUiCalls();
    ui::SetUiClock(nullptr);
    SetCaptureCatalog(nullptr);
    MainHooks() = saved;
  }
  virtual void WriteImages() { WriteImage(); }
  void OnThumbnailDeadline(CMainFrame& f, int64_t deadline) {
    Step step;
    step.deadline = deadline;
    step.paints = edit ? edit->Paints() : 0;
    IMGINFO* image = f.Images().GetCurImage();
    step.picture = image && image->composed ? image->composed->GetPixel(pixel.x, pixel.y) : 0xFFFFFFFF;
    steps.push_back(step);
  }

  struct Step {
    int64_t deadline;
    uint64_t paints;
    COLORREF picture;
  };
  MainFrameHooks saved;
  ScopedProgramFolder folder;
  ui::CManualUiClock clock;
  std::unique_ptr<CZrApp> app;
  CMainFrame* frame = nullptr;
  COverlayEditWnd* edit = nullptr;
  std::vector<Step> steps;
  POINT pixel{100, 100};
};

TEST_F(EditorInProgram, AnEditIsComposedFirstThenTheStripIsToldThenTheEditWindowRedrawsAtOnce) {
  IMGINFO* image = frame->Images().GetCurImage();
  ASSERT_TRUE(image);
  OVERLAYELEMENT* box = image->overlay->First();
  ASSERT_TRUE(box);
  EXPECT_EQ(image->composed->GetPixel(pixel.x, pixel.y), 0u);
  steps.clear();
  {
    CMutexGuard lock(image->lock);
    box->Rect = RECT{90, 90, 130, 120};
  }
  const uint64_t paintsBefore = edit->Paints();
  app->OnElementChanged(0);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].picture, 0x0000FFu);       // composed before the strip was told
  EXPECT_EQ(steps[0].deadline, clock.NowMs() + 250);
  EXPECT_EQ(steps[0].paints, paintsBefore);     // and the window redrawn after it
  EXPECT_GT(edit->Paints(), paintsBefore);
  edit->RenderCanvas();
  EXPECT_EQ(edit->Canvas().GetPixel(pixel.x, pixel.y), 0x0000FFu);
}

TEST_F(EditorInProgram, TheEditWindowFollowsTheCurrentImagesSizeWhenItChanges) {
  IMGINFO* image = frame->Images().GetCurImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(edit->size(), edit->AreaSize());
  {
    // What composing a live-video image does when its device's frames are larger.
    CMutexGuard lock(image->lock);
    image->Rect = RECT{0, 0, 640, 480};
  }
  app->OnElementChanged(0);
  EXPECT_EQ(edit->size(), QSize(640, 480));
}

// The box dragged with the mouse in the edit window: the picture the web server and the
// publish tasks share shows it where it was dropped, not where it was.
TEST_F(EditorInProgram, AnElementDraggedInTheEditWindowIsInTheSharedPictureAtOnce) {
  CImgList& images = frame->Images();
  auto sharedPixel = [&](int x, int y) {
    SharedBytes bytes;
    CImageWrapper decoded;
    if (images.EncodeShared("Editing", "live.bmp", -1, bytes) != SharedPictureResult::kOk ||
        !decoded.Decode(bytes->data(), bytes->size(), "live.bmp")) {
      ADD_FAILURE() << "no shared picture";
      return COLORREF{0xFFFFFFFF};
    }
    return decoded.Canvas().GetPixel(x, y);
  };
  EXPECT_EQ(sharedPixel(30, 25), 0x0000FFu);
  EXPECT_EQ(sharedPixel(130, 125), 0u);
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(edit->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(edit, &event);
  };
  send(QEvent::MouseButtonPress, QPoint(30, 25), Qt::LeftButton);
  for (int step = 1; step <= 4; ++step) send(QEvent::MouseMove, QPoint(30 + step * 25, 25 + step * 25), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPoint(130, 125), Qt::NoButton);
  EXPECT_EQ(sharedPixel(30, 25), 0u);
  EXPECT_EQ(sharedPixel(130, 125), 0x0000FFu);
}

TEST_F(EditorInProgram, TheOverlayBarArmsTheEditWindowAndAnInsertedElementIsSavedWithTheImage) {
  frame->OnOverlayBarCmd(3);  // the rectangle's button
  EXPECT_EQ(edit->InsertTool(), kElementRectangle);
  EXPECT_TRUE(frame->OverlayButtonPressed(3));
  steps.clear();
  QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(200, 150));
  QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(200, 150));
  EXPECT_EQ(edit->InsertTool(), 0u);
  EXPECT_FALSE(frame->OverlayButtonPressed(3));
  EXPECT_EQ(steps.size(), 1u);  // the click's one notice
  ASSERT_TRUE(app->SaveSettings());
  COverlay stored;
  ASSERT_TRUE(stored.Load(folder.File("Editing.ovl").c_str(), false));
  ASSERT_EQ(stored.Count(), 2u);
  EXPECT_EQ(stored.Last()->Rect, (RECT{200, 150, 300, 175}));
}

// A time stamp and a text inserted from the overlay bar and a text pasted, as a user does it,
// follow a Custom Size of the picture and stay in its overlay file; nothing says they lie
// outside it.
TEST_F(EditorInProgram, InsertedElementsFollowTheCustomSizeAndStayInTheOverlayFile) {
  InstallPropertyWindows();  // the program's pages in the Properties window
  IMGINFO* image = frame->Images().GetCurImage();
  ASSERT_TRUE(image);
  auto clickAt = [&](QPoint at) {
    QTest::mousePress(edit, Qt::LeftButton, {}, at);
    QTest::mouseRelease(edit, Qt::LeftButton, {}, at);
  };
  // The Image page of the Properties window, for the picture without a selected element.
  auto customSize = [&](const char* width, const char* height) {
    clickAt(QPoint(5, 5));
    ASSERT_EQ(edit->Selection(), nullptr);
    app->ShowElementProperties(1);
    ASSERT_TRUE(app->PropertiesWindow());
    auto* page = dynamic_cast<CEditorPage*>(app->PropertiesWindow()->Page(0));
    auto* custom = page ? page->Control<QAbstractButton>(1016) : nullptr;
    ASSERT_TRUE(custom);
    if (!custom->isChecked()) QTest::mouseClick(custom, Qt::LeftButton);
    for (auto [id, text] : {std::pair{1017, width}, std::pair{1019, height}}) {
      QLineEdit* field = page->Control<QLineEdit>(id);
      ASSERT_TRUE(field && field->isEnabled());
      field->setFocus(Qt::MouseFocusReason);
      field->selectAll();
      QTest::keyClicks(field, text);
      QTest::keyClick(field, Qt::Key_Return);
    }
    app->PropertiesWindow()->close();
    app->OnElementChanged(0);
  };
  customSize("640", "480");
  ASSERT_EQ(image->Rect, (RECT{0, 0, 640, 480}));
  GetMsgList().RemoveAll();
  for (auto [button, at] : {std::pair{4, QPoint(400, 300)}, std::pair{1, QPoint(100, 300)}}) {
    frame->OnOverlayBarCmd(button);
    clickAt(at);
    clickAt(QPoint(600, 460));  // an empty spot
    app->OnElementChanged(0);
  }
  // A text pasted with the keys into the edit window.
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(600, 460));
  QApplication::clipboard()->setText("Pasted");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(image->overlay->Count(), 4u);
  EXPECT_EQ(image->overlay->Last()->Type, kElementText);
  const RECT pasted = image->overlay->Last()->Rect;
  customSize("320", "240");
  ASSERT_EQ(image->Rect, (RECT{0, 0, 320, 240}));
  ASSERT_TRUE(app->SaveSettings());
  app->ExitInstance();
  app.reset();
  COverlay stored;
  ASSERT_TRUE(stored.Load(folder.File("Editing.ovl").c_str(), false));
  ASSERT_EQ(stored.Count(), 4u);
  const OVERLAYELEMENT* stamp = stored.First()->next;
  EXPECT_EQ(stamp->Type, kElementTime);
  EXPECT_EQ(stamp->Rect, (RECT{200, 150, 250, 162})) << "half of where it was inserted";
  EXPECT_EQ(stamp->next->Rect, (RECT{50, 150, 100, 162}));
  EXPECT_EQ(stored.Last()->Rect, (RECT{pasted.left / 2, pasted.top / 2, pasted.right / 2, pasted.bottom / 2}));
  for (const MSGRECORD& m : GetMsgList().Entries())
    EXPECT_EQ(m.message.find("outside"), std::string::npos) << m.message;
}

// The editor is built by the first edit of a chain, not by the start, and is the host from then on.
TEST_F(EditorInProgram, TheApplicationsEffectsEditorIsTheHostAndItsChangesReachTheNotifier) {
  for (QWidget* w : QApplication::allWidgets())
    ASSERT_FALSE(dynamic_cast<CDlgFxEditor*>(w)) << "the start built the effects editor";
  CImageFx chain;
  chain.SetSource("Box", 320, 240);
  // Opened from a page inside the main window: owned by the window, not by the page.
  auto* page = new QWidget(frame);
  ASSERT_TRUE(chain.Edit(page));
  auto* editor = dynamic_cast<CDlgFxEditor*>(app->EffectsEditor());
  ASSERT_TRUE(editor);
  EXPECT_EQ(CImageFx::EditorHost(), editor);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->parentWidget(), frame);
  delete page;
  ASSERT_EQ(app->EffectsEditor(), editor);
  steps.clear();
  const auto found = editor->AvailableTree()->findItems("Mirror", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1);
  editor->AvailableTree()->setCurrentItem(found.front());
  editor->OnAdd();
  EXPECT_EQ(steps.size(), 1u);
  editor->OnDone();
}

}  // namespace

namespace {

TEST_F(EditorInProgram, AFloatingViewOpensOnTheDesktopFollowsItsImageAndIsReopenedAfterARestart) {
  IMGINFO* image = frame->Images().GetCurImage();
  ASSERT_TRUE(frame->ShowRemoteView(image));
  EXPECT_TRUE(image->ViewOpen());
  auto* handle = dynamic_cast<CImageViewHandle*>(image->view.get());
  ASSERT_TRUE(handle);
  auto* view = dynamic_cast<CDlgRemoteView*>(handle->Window());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->parentWidget(), nullptr);
  EXPECT_EQ(view->windowTitle().toStdString(), "Editing");
  EXPECT_EQ(view->size(), QSize(336, 288));
  // An edit of the image reaches the live view.
  {
    CMutexGuard lock(image->lock);
    image->overlay->First()->Rect = RECT{90, 90, 130, 120};
  }
  app->OnElementChanged(0);
  view->Picture().RenderCanvas();
  EXPECT_EQ(view->Picture().Canvas().GetPixel(100, 100), 0x0000FFu);
  ASSERT_TRUE(frame->ShowRemoteView(image));  // a second time raises the same window
  EXPECT_EQ(handle->Window(), view);

  // The end closes it and remembers it was open; the next start opens it again.
  edit = nullptr;  // goes with the main window
  app->ExitInstance();
  app.reset();
  ui::RunPendingUiCalls();
  CConfigFile settings;
  ASSERT_TRUE(settings.Load(folder.File("Editing.llo").c_str()));
  uint32_t open = 0;
  EXPECT_TRUE(settings.GetGroupDword("Settings", "ViewOpen", &open));
  EXPECT_EQ(open, 1u);
  CConfigFile mainSettings;
  ASSERT_TRUE(mainSettings.Load(folder.File("Default.mfp").c_str()));
  const CFGGROUP* positions = mainSettings.FindGroup("RemoteVideoPos");
  ASSERT_TRUE(positions);
  EXPECT_TRUE(mainSettings.FindValue(positions, "Editing (Window Position)"));

  app = std::make_unique<CZrApp>();
  ASSERT_TRUE(app->InitInstance());
  frame = app->MainFrame();
  EXPECT_TRUE(frame->Images().GetCurImage()->ViewOpen());
}

}  // namespace

namespace {

TEST_F(EditorInProgram, TheMainMenusCutCopyAndPasteReachTheEditWindowWhileItHasTheFocus) {
  IMGINFO* image = frame->Images().GetCurImage();
  ASSERT_TRUE(image);
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  QApplication::clipboard()->clear();
  QAction* editTitle = nullptr;
  for (QAction* a : frame->menuBar()->actions())
    if (a->text() == "&Edit") editTitle = a;
  ASSERT_TRUE(editTitle && editTitle->menu());
  QMenu* menu = editTitle->menu();
  // What the Edit menu offers when the user opens it: "Cut", "Copy", "Paste" each on or off.
  auto offered = [&] {
    QTest::mouseClick(frame->menuBar(), Qt::LeftButton, {}, frame->menuBar()->actionGeometry(editTitle).center());
    std::string on;
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->data().toInt() != 32810) on += a->isEnabled() ? "1" : "0";
    // Escape closes the menu, and again leaves the menu bar for the control the user was in.
    QTest::keyClick(menu, Qt::Key_Escape);
    if (QApplication::focusWidget() == frame->menuBar()) QTest::keyClick(frame->menuBar(), Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
    return on;
  };
  auto count = [&] { return image->overlay->Count(); };
  auto keys = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier); };
  // The user clicks the box: the edit window (its view) has the focus and a selection.
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(30, 25));
  ASSERT_TRUE(edit->Selection());
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_EQ(offered(), "110") << "Cut and Copy with a selection, Paste with nothing to paste";
  keys(Qt::Key_C);
  ASSERT_TRUE(QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasFormat(kElementClipboardFormat));
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(offered(), "111");
  keys(Qt::Key_V);
  EXPECT_EQ(count(), 2u) << "the copied box pasted into the picture";
  ASSERT_TRUE(edit->Selection());
  keys(Qt::Key_X);
  EXPECT_EQ(count(), 1u) << "the selected box cut";
  EXPECT_FALSE(edit->Selection());
  EXPECT_EQ(offered(), "001");
  // With the focus in a text field the commands are the field's, and the picture keeps its boxes.
  QLineEdit field(frame);
  field.setText("typed");
  field.show();
  QTest::mouseClick(&field, Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), &field);
  EXPECT_EQ(offered(), "000");
  QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
  keys(Qt::Key_C);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "typed");
  keys(Qt::Key_V);
  keys(Qt::Key_V);
  EXPECT_EQ(field.text().toStdString(), "typedtyped");
  EXPECT_EQ(count(), 1u);
}

TEST_F(EditorInProgram, AnEditIsWrittenToTheImagesFilesSecondsAfterItNotOnlyAtTheEnd) {
  IMGINFO* image = frame->Images().GetCurImage();
  ASSERT_TRUE(image);
  auto storedBox = [&] {
    COverlay stored;
    EXPECT_TRUE(stored.Load(folder.File("Editing.ovl").c_str(), false));
    return stored.First() ? stored.First()->Rect : RECT{};
  };
  // Whatever the start wrote, nothing waits once its seconds have passed.
  clock.Advance(kImageSaveDelayMs);
  frame->OnTimer(kTimer102);
  ASSERT_EQ(storedBox(), (RECT{10, 10, 50, 40}));
  // The box dragged by 100, 80 in the edit window, as a user does.
  QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(30, 25));
  QMouseEvent move(QEvent::MouseMove, QPointF(130, 105), QPointF(edit->mapToGlobal(QPoint(130, 105))), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(edit, &move);
  QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(130, 105));
  ASSERT_EQ(image->overlay->First()->Rect, (RECT{110, 90, 150, 120}));
  // Then a second edit a moment later: the write waits for the last one.
  clock.Advance(2000);
  frame->OnTimer(kTimer102);
  image->overlay->First()->BackgroundColor = 0x00FF00;
  app->OnElementChanged(0);
  clock.Advance(kImageSaveDelayMs - 1);
  frame->OnTimer(kTimer102);
  EXPECT_EQ(storedBox(), (RECT{10, 10, 50, 40})) << "not yet";
  clock.Advance(1);
  frame->OnTimer(kTimer102);
  EXPECT_EQ(storedBox(), (RECT{110, 90, 150, 120}));
  CConfigFile settings;
  ASSERT_TRUE(settings.Load(folder.File("Editing.llo").c_str()));
  // Written whole by replacing the file: nothing half-written or temporary is left.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) names.push_back(entry.path().filename());
  for (const std::string& name : names) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  // Written once: nothing more is due.
  EXPECT_EQ(image->saveDueMs, 0);
}

}  // namespace

namespace {

// The program with one image showing the test pattern live.
class LiveEditorInProgram : public EditorInProgram {
 protected:
  void WriteImages() override {
    CImgList images;
    IMGINFO* image = images.AddImage("Cam");
    ASSERT_TRUE(image);
    testimage::SetLiveVideo(*image, 0);
    ASSERT_TRUE(images.SaveAll());
  }
  // Runs the event loop until the condition holds.
  bool Pump(const std::function<bool()>& done) {
    const uint64_t end = platform::TickCount() + kPatienceMs;
    while (!done()) {
      if (platform::TickCount() > end) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }
};

TEST_F(LiveEditorInProgram, LiveFramesArePaintedByTheEventLoopNotEachAtOnce) {
  ASSERT_TRUE(frame->isVisible());
  ASSERT_TRUE(Pump([&] { return frame->FramesHandled() >= 3 && edit->Paints() > 0; }));
  // Frames faster than the screen paints: none is painted while they come.
  const uint64_t paints = edit->Paints();
  for (int i = 0; i < 3; ++i) frame->OnFrameReady(0);
  EXPECT_EQ(edit->Paints(), paints);
  ASSERT_TRUE(Pump([&] { return edit->Paints() > paints; }));
  EXPECT_FALSE(edit->LastPaintArea().isEmpty());
}

}  // namespace
