// The editor's docked windows as the program installs them: the strip and the panel in the
// main window's bars, the thumbnail deadline through the main window's hook, and the edit
// context over the application object.
#include <QComboBox>
#include <QDockWidget>
#include <QTest>

#include "controls/tab_sheet.h"
#include "editor/edit_context.h"
#include "editor/element_panel.h"
#include "editor/image_list_wnd.h"
#include "editor/property_windows.h"
#include "panel_fixture.h"

namespace {

class ProgramWiring : public EditorFrameTest {
 protected:
  ProgramWiring() { InstallPropertyWindows(); }
  ~ProgramWiring() override { SetEditContext(nullptr); }
};

TEST_F(ProgramWiring, TheStripAndThePanelLiveInTheirBarsAndFollowTheProgram) {
  CMainFrame& frame = Start();
  auto* strip = dynamic_cast<CImageListWnd*>(frame.ImageListStrip());
  auto* panel = dynamic_cast<CDlgElementPanel*>(frame.ElementPanel());
  ASSERT_TRUE(strip && panel);
  EXPECT_EQ(frame.ImageListBar()->widget(), strip);
  EXPECT_EQ(frame.PropertiesBar()->widget(), panel);

  IMGINFO* first = AddImage(frame, "First");
  IMGINFO* second = AddImage(frame, "Second");
  OVERLAYELEMENT* text = AddElement(second, kElementText, "hello");

  // The thumbnail deadline the change notifier sets rebuilds the strip once.
  clock.Advance(1000);
  const uint64_t before = strip->Rebuilds();
  MainHooks().thumbnailDeadline(frame, clock.NowMs() + 250);
  clock.Advance(600);
  EXPECT_EQ(strip->Rebuilds(), before + 1);

  // A click on the second cell makes it the current image of the program.
  strip->Redraw();
  const StripLayout layout = LayOutStrip(strip->PictureArea(), strip->m_bVertical, 2, 0);
  const RECT cell = layout.cells.at(1).rect;
  strip->OnClick(POINT{(cell.left + cell.right) / 2, cell.top + 5}, CImageListWnd::kNotifyClick, false);
  EXPECT_EQ(frame.Images().GetCurImage(), second);
  EXPECT_NE(frame.Images().GetCurImage(), first);

  // The edit context: choosing the element in the panel selects it in the edit window, and
  // the grid then shows it.
  IEditContext* context = EditContext();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->CurrentImage(), second);
  EXPECT_EQ(context->Images(), &frame.Images());
  panel->FillElementCombo();
  ASSERT_EQ(panel->Combo()->count(), 1);
  panel->Combo()->activated(0);
  EXPECT_EQ(edit->selection, text);
  EXPECT_EQ(context->SelectedElement(), text);
  EXPECT_EQ(panel->Grid()->Element(), text);
  EXPECT_EQ(panel->Combo()->currentIndex(), 0);

  // The strip's "Properties" command opens the Properties window on the selection.
  strip->OnCommand(CImageListWnd::ID_PROPERTIES);
  ASSERT_TRUE(app->PropertiesWindow());
  EXPECT_TRUE(app->PropertiesWindow()->isVisible());
  EXPECT_EQ(app->m_pPropElement, text);
}

}  // namespace
