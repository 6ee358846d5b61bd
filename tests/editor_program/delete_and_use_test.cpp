// Every way an element or its image goes away, followed by every way a window could still
// reach it: the element panel's list and grid, the edit window's hover frame, the
// Properties window and the floating view. Runs under AddressSanitizer, which catches a
// read of a freed element; the checks catch a window left on an element that is not
// the current image's.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/app_hosts.h"
#include "app/main_frame.h"
#include "app/main_messages.h"
#include "app/shell_windows.h"
#include "app/zr_app.h"
#include "app/zr_view.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/image_statics.h"
#include "controls/prompter.h"
#include "controls/tab_sheet.h"
#include "controls/ui_clock.h"
#include "controls/ui_thread.h"
#include "editor/edit_context.h"
#include "editor/editor_windows.h"
#include "editor/element_panel.h"
#include "editor/image_list_wnd.h"
#include "editor/overlay_edit_wnd.h"
#include "editor/property_windows.h"
#include "editor/remote_view.h"
#include "foundation/config_file.h"
#include "support/temp_dir.h"
#include "support_ui/program_environment.h"
#include "support_ui/scripted_prompter.h"

namespace {

// Starts the whole application on two saved images and runs eight ways of removal against five
// ways of reach, 40 cases. SetUp makes "First" current, Prepare points the hover, the Properties
// window and a floating view at the test's images and elements, Remove takes "Doomed" or its image
// out of view, and Use then works one window. The order matters: after Remove the pointers kept in
// the fixture may be dangling, so the later checks ask the windows what they hold and compare that
// with the current image. The environment is set while globals are initialised, before a test
// runs.
const bool kDeleteTestEnvironmentSet = testenv::ProgramEnvironmentSet();

// kImageSwitch differs from the others: the element lives on in "First", so reading it is no
// memory error and only the InCurrent checks can notice it.
enum class Removal { kDeleteKey, kMenuDelete, kMenuCut, kContextDelete, kContextCut, kImageDelete, kOverlayLoad, kImageSwitch };
enum class Reach { kPanelCombo, kHoverRepaint, kPropertiesWindow, kPanelEdit, kFloatingView };

const char* RemovalName(Removal r) {
  switch (r) {
    case Removal::kDeleteKey: return "DeleteKey";
    case Removal::kMenuDelete: return "MenuDelete";
    case Removal::kMenuCut: return "MenuCut";
    case Removal::kContextDelete: return "ContextDelete";
    case Removal::kContextCut: return "ContextCut";
    case Removal::kImageDelete: return "ImageDelete";
    case Removal::kOverlayLoad: return "OverlayLoad";
    case Removal::kImageSwitch: return "ImageSwitch";
  }
  // Reached only by a value without a case. A new enumerator needs a case above and an entry in
  // the Values list below, because a question mark is not allowed in a test name.
  return "?";
}

const char* ReachName(Reach r) {
  switch (r) {
    case Reach::kPanelCombo: return "PanelCombo";
    case Reach::kHoverRepaint: return "HoverRepaint";
    case Reach::kPropertiesWindow: return "PropertiesWindow";
    case Reach::kPanelEdit: return "PanelEdit";
    case Reach::kFloatingView: return "FloatingView";
  }
  return "?";
}

// The middle of "Doomed", whose rectangle is 20, 20, 100, 40: (20 + 100) / 2 = 60 and (20 + 40) /
// 2 = 30. "Kept" begins at 150, 100, so the point touches one element only.
const QPoint kDoomedCentre(60, 30);

void WriteDeleteTestSettings(const std::string& path, const std::string& text) {
  CConfigFile cfg;
  cfg.ParseText(text.data(), text.size());
  ASSERT_TRUE(cfg.Save(path.c_str()));
}

// Scale takes the image's own rectangle, so r is given in the image's coordinates.
OVERLAYELEMENT* AddText(IMGINFO* image, RECT r, const char* text) {
  OVERLAYELEMENT e;
  e.Type = kElementText;
  e.Rect = r;
  e.Scale = image->Rect;
  e.Data = text;
  return image->overlay->AddElement(&e);
}

// Two images: "First" with the element to go ("Doomed") over a kept one, "Second" with
// one of its own; and an overlay file holding one other element.
void WriteImages(const std::string& otherOverlay) {
  CImgList images;
  IMGINFO* first = images.AddImage("First");
  IMGINFO* second = images.AddImage("Second");
  ASSERT_TRUE(first && second);
  AddText(first, RECT{150, 100, 300, 200}, "Kept");
  AddText(first, RECT{20, 20, 100, 40}, "Doomed");
  AddText(second, RECT{30, 150, 200, 200}, "Other image");
  // Saving has to come before "Loaded" is added to "First" below. Otherwise the program would
  // start with that element already in the image, and loading the overlay file would prove
  // nothing.
  ASSERT_TRUE(images.SaveAll());
  COverlay loaded;
  AddText(first, RECT{40, 60, 200, 90}, "Loaded");  // only for the file below
  OVERLAYELEMENT* e = first->overlay->Last();
  loaded.AddElement(e);
  ASSERT_TRUE(loaded.Save(otherOverlay.c_str()));
}

class DeleteAndUse : public ::testing::TestWithParam<std::tuple<Removal, Reach>> {
 protected:
  // The hooks, the capture catalog and the clock must be in place before InitInstance, which
  // builds the main window and uses them. The old hooks are saved first so that TearDown can put
  // them back for other tests.
  void SetUp() override {
    ASSERT_TRUE(kDeleteTestEnvironmentSet);
    saved = MainHooks();
    InstallShellWindows();
    InstallPropertyWindows();
    InstallEditorWindows();
    MainHooks().updateCheck = nullptr;
    SetCaptureCatalog(std::make_shared<testenv::PatternOnly>());
    ui::SetUiClock(&clock);
    clock.Advance(10000);
    WriteDeleteTestSettings(folder.File("Default.mfp"), "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n");
    overlayFile = folder.File("Other.ovl");
    WriteImages(overlayFile);
    app = std::make_unique<CZrApp>();
    ASSERT_TRUE(app->InitInstance());
    frame = app->MainFrame();
    ASSERT_TRUE(frame);
    frame->Images().SetCurrentPosition(0);
    // Moving the position changes only the list; the notice makes the frame and its windows follow
    // to "First".
    frame->OnImageListNotify(kImageListSelChanged);
    edit = dynamic_cast<COverlayEditWnd*>(frame->EditWindow());
    panel = dynamic_cast<CDlgElementPanel*>(frame->ElementPanel());
    ASSERT_TRUE(edit && panel);
    first = frame->Images().GetCurImage();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->name, "First");
  }
  // Also runs when SetUp stopped early, hence the test for app. The application goes first, then
  // the calls it left queued are run, and only then are the clock, catalog and hooks it used taken
  // away.
  void TearDown() override {
    if (app) app->ExitInstance();
    app.reset();
    ui::RunPendingUiCalls();
    SetEditContext(nullptr);
    ui::SetUiClock(nullptr);
    SetCaptureCatalog(nullptr);
    MainHooks() = saved;
  }

  IMGINFO* Current() { return frame->Images().GetCurImage(); }
  // False when there is no current image. Checks that accept an empty window test for null
  // themselves before calling this.
  bool InCurrent(const OVERLAYELEMENT* e) { return Current() && Current()->overlay->Contains(e); }
  // Searches "First", whichever image is current, so it may be called only while that image
  // exists; Prepare is its one caller.
  OVERLAYELEMENT* Find(const char* text) {
    for (OVERLAYELEMENT* e = first->overlay->First(); e; e = e->next)
      if (e->Data == text) return e;
    return nullptr;
  }
  // No button is held, so the edit window sees a hover and not a drag. sendEvent delivers at once,
  // and Hovered() can be checked right after.
  void Hover(QPoint p) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(edit->mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(edit, &move);
  }
  int ComboIndexOf(const QString& name) { return panel->Combo()->findText(name); }
  void ChooseInCombo(const QString& name) {
    const int index = ComboIndexOf(name);
    ASSERT_GE(index, 0) << name.toStdString();
    panel->Combo()->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand.
    emit panel->Combo()->activated(index);
  }
  void ChooseFromContextMenu(const char* text) {
    // The right press both selects the element and opens the menu, which is why Prepare makes no
    // selection for the two context removals.
    QTest::mousePress(edit, Qt::RightButton, {}, kDoomedCentre);
    QMenu* menu = edit->ContextMenu();
    ASSERT_TRUE(menu);
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == QString::fromLatin1(text)) chosen = a;
    ASSERT_TRUE(chosen && chosen->isEnabled()) << text;
    menu->hide();
    chosen->trigger();
  }

  // The state every way of removal starts from: a floating view and the Properties window
  // open, the pointer over the doomed element (hovered) and the element selected by the
  // panel's list, so the hover stays while it is selected.
  void Prepare(Removal removal) {
    ASSERT_TRUE(frame->ShowRemoteView(first));
    auto* handle = dynamic_cast<CImageViewHandle*>(first->view.get());
    ASSERT_TRUE(handle);
    // Kept in a QPointer, which turns null when the widget is destroyed, so Use can tell whether
    // the view went with its image.
    floating = handle->Window();
    ASSERT_TRUE(floating);
    doomed = Find("Doomed");
    ASSERT_TRUE(doomed);
    // A click on the other element and one beside both: the panel lists the elements.
    for (QPoint p : {QPoint(200, 150), QPoint(5, 230)}) {
      // 200, 150 lies inside "Kept" (150, 100, 300, 200) and selects it; 5, 230 lies outside both
      // elements and clears the selection again.
      QTest::mousePress(edit, Qt::LeftButton, {}, p);
      QTest::mouseRelease(edit, Qt::LeftButton, {}, p);
    }
    ASSERT_EQ(edit->Selection(), nullptr);
    Hover(kDoomedCentre);
    ASSERT_EQ(edit->Hovered(), doomed);
    if (removal == Removal::kContextDelete || removal == Removal::kContextCut) {
      app->ShowElementProperties(1);  // opened on the image: the right press selects
    } else {
      // Selecting by a click would involve the mouse; the list leaves the pointer where it is, so
      // one element is hovered and selected at once.
      ChooseInCombo("Doomed");
      ASSERT_EQ(edit->Selection(), doomed);
      app->ShowElementProperties(1);
      ASSERT_EQ(app->m_pPropElement, doomed);
    }
    ASSERT_TRUE(app->PropertiesWindow() && app->PropertiesWindow()->isVisible());
  }

  void Remove(Removal removal) {
    switch (removal) {
      case Removal::kDeleteKey:
        // The key goes to the view around the edit window, so its forwarding is tested too.
        QTest::keyClick(dynamic_cast<CZrView*>(frame->centralWidget()), Qt::Key_Delete);
        break;
      case Removal::kMenuDelete: edit->OnCommand(ID_EDIT_DELETE); break;
      case Removal::kMenuCut: edit->OnCommand(ID_EDIT_CUT); break;
      case Removal::kContextDelete: ChooseFromContextMenu("Delete"); break;
      case Removal::kContextCut: ChooseFromContextMenu("Cut"); break;
      case Removal::kImageDelete: {
        ScopedPrompter prompter;
        // Answers Yes to the one question expected before the image is deleted.
        prompter->ExpectMessage(ui::IDYES);
        frame->OnDeleteImage();
        break;
      }
      case Removal::kOverlayLoad: {
        ScopedPrompter prompter;
        prompter->ExpectOpen({overlayFile});
        frame->OnLoadOverlay();
        break;
      }
      case Removal::kImageSwitch: {
        auto* strip = dynamic_cast<CImageListWnd*>(frame->ImageListStrip());
        ASSERT_TRUE(strip);
        strip->Redraw();
        const StripLayout layout = LayOutStrip(strip->PictureArea(), strip->m_bVertical, 2, 0);
        // Cell 1 of the two is "Second". The click lands in the middle of its width, 5 below its
        // top.
        const RECT cell = layout.cells.at(1).rect;
        strip->OnClick(POINT{(cell.left + cell.right) / 2, cell.top + 5}, CImageListWnd::kNotifyClick, false);
        ASSERT_EQ(Current()->name, "Second");
        break;
      }
    }
    // Work the removal put off is done here, so that the checks see the windows in their final
    // state.
    ui::RunPendingUiCalls();
  }

  void Use(Reach reach, Removal removal) {
    switch (reach) {
      case Reach::kPanelCombo: {
        // The list names the current image's elements only, and any pick selects one.
        EXPECT_LT(ComboIndexOf("Doomed"), 0);
        if (removal == Removal::kImageSwitch) { EXPECT_GE(ComboIndexOf("Other image"), 0); }
        if (removal == Removal::kOverlayLoad) { EXPECT_GE(ComboIndexOf("Loaded"), 0); }
        const int stale = ComboIndexOf("Doomed");
        // Skipped when the check above holds, since findText gives -1. If the name is still
        // listed, the pick goes ahead, so that a read of the freed element shows as well.
        if (stale >= 0) emit panel->Combo()->activated(stale);  // what a user picking it did
        // The count is read again on each pass because a pick may refill the list.
        for (int i = 0; i < panel->Combo()->count(); ++i) {
          emit panel->Combo()->activated(i);
          EXPECT_TRUE(InCurrent(edit->Selection())) << i;
        }
        break;
      }
      case Reach::kHoverRepaint:
        edit->Redraw();
        // Draws immediately instead of waiting for a paint event, so a hover frame on a freed
        // element would be read here.
        edit->RenderCanvas();
        EXPECT_TRUE(edit->Hovered() == nullptr || InCurrent(edit->Hovered()));
        break;
      case Reach::kPropertiesWindow: {
        // With nothing selected the window shows the current image's pages, ready to edit.
        CDlgTabSheet* sheet = app->PropertiesWindow();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(edit->Selection(), nullptr);
        EXPECT_EQ(app->m_pPropElement, nullptr);
        ASSERT_GT(sheet->TabCount(), 0);
        EXPECT_EQ(sheet->TabName(0), "Image");
        app->RefreshProperties();
        if (Current()) {
          auto* name = sheet->Page(0) && sheet->Page(0)->Window()
                           ? sheet->Page(0)->Window()->findChild<QLineEdit*>(QStringLiteral("1000"))
                           : nullptr;
          ASSERT_TRUE(name);
          // The reloaded page must show the image that is current now; after kImageSwitch that is
          // "Second".
          EXPECT_EQ(name->text().toStdString(), Current()->name);
        }
        break;
      }
      case Reach::kPanelEdit: {
        CElementPropList* grid = panel->Grid();
        EXPECT_TRUE(grid->Element() == nullptr || InCurrent(grid->Element()));
        panel->RefreshValues();
        if (grid->Rows().RowCount() > 1) {
          // The first column's width plus 20 puts the click in the second column. Typing follows
          // only if a line edit opened there, and it then writes to whatever element the grid
          // holds.
          QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(grid->Header().GetColumnWidth(0) + 20, 20 + 22 + 11));
          if (auto* field = qobject_cast<QLineEdit*>(grid->Editor().Control(CDlgPropEdit::kMainId))) {
            QTest::keyClicks(field, "x");
            QTest::keyClick(field, Qt::Key_Return);
          }
        }
        break;
      }
      case Reach::kFloatingView:
        app->OnElementChanged(0);
        // Null after kImageDelete, where there is no view left to draw.
        if (floating) {
          auto* view = dynamic_cast<CDlgRemoteView*>(floating.data());
          ASSERT_TRUE(view);
          view->NewPicture();
          view->Picture().RenderCanvas();
        }
        // A deleted image's view goes with it.
        if (removal == Removal::kImageDelete) { EXPECT_TRUE(floating.isNull()); }
        break;
    }
    ui::RunPendingUiCalls();
  }

  MainFrameHooks saved;
  ScopedProgramFolder folder;
  ui::CManualUiClock clock;
  std::unique_ptr<CZrApp> app;
  CMainFrame* frame = nullptr;
  COverlayEditWnd* edit = nullptr;
  CDlgElementPanel* panel = nullptr;
  IMGINFO* first = nullptr;
  // Compared only in Prepare. After Remove it may point to freed memory and must not be read.
  OVERLAYELEMENT* doomed = nullptr;
  QPointer<QWidget> floating;
  std::string overlayFile;
};

TEST_P(DeleteAndUse, NothingGoneIsReachedAndEveryWindowFollowsTheCurrentImage) {
  const auto [removal, reach] = GetParam();
  Prepare(removal);
  // An ASSERT inside a helper leaves only that helper, so the test has to stop itself before going
  // on with half a setup.
  if (HasFatalFailure()) return;
  Remove(removal);
  if (HasFatalFailure()) return;
  // Whatever went, the selection is gone and the panel's grid shows nothing gone.
  EXPECT_EQ(edit->Selection(), nullptr);
  EXPECT_TRUE(panel->Grid()->Element() == nullptr || InCurrent(panel->Grid()->Element()));
  Use(reach, removal);
}

INSTANTIATE_TEST_SUITE_P(
    EveryRemovalEveryReach, DeleteAndUse,
    testing::Combine(testing::Values(Removal::kDeleteKey, Removal::kMenuDelete, Removal::kMenuCut,
                                     Removal::kContextDelete, Removal::kContextCut, Removal::kImageDelete,
                                     Removal::kOverlayLoad, Removal::kImageSwitch),
                     testing::Values(Reach::kPanelCombo, Reach::kHoverRepaint, Reach::kPropertiesWindow,
                                     Reach::kPanelEdit, Reach::kFloatingView)),
    [](const testing::TestParamInfo<DeleteAndUse::ParamType>& info) {
      // Joins the two names into one such as "DeleteKey_PanelCombo", so a failing case tells which
      // pair it was.
      return std::string(RemovalName(std::get<0>(info.param))) + "_" + ReachName(std::get<1>(info.param));
    });

}  // namespace
