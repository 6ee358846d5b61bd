// The "Properties" window following the edit window's selection, with recording pages.
#include <QTabBar>

#include <string>
#include <vector>

#include "app/editor_panels.h"
#include "controls/tab_sheet.h"
#include "editor/property_sets.h"
#include "foundation/config_file.h"
#include "panel_fixture.h"

namespace {

// Drives the application's property calls and checks which pages the Properties window then holds
// and what the element panel is told. The fixture's hooks put a recording panel in the main window
// and fill the sheet with recording pages, which count into one shared log. A test calls Start(),
// adds images and elements, sets edit->selection by hand and then calls ShowElementProperties: 1
// opens the window, while 0 tells the panel and updates the window only if it is visible.
struct PageLog {
  int made = 0;
  int reloads = 0;
};

class RecordingPage : public CDlgPage {
 public:
  // The count is not lowered when a page goes, so an unchanged number proves that no page was
  // built again.
  RecordingPage(int id, PageLog& log) : CDlgPage(id), log_(log) { ++log_.made; }

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override { return new QWidget(parent); }
  intptr_t OnReload(intptr_t) override {
    ++log_.reloads;
    return 0;
  }

 private:
  PageLog& log_;
};

class RecordingPanel : public QWidget, public IElementPanel {
 public:
  using QWidget::QWidget;
  // Null is recorded too, so the size of the vector is the number of notices, cleared selections
  // included.
  void SetElement(OVERLAYELEMENT* element) override { elements.push_back(element); }
  void RefreshValues() override { ++refreshes; }
  std::vector<OVERLAYELEMENT*> elements;
  int refreshes = 0;
};

class PropertiesWindow : public EditorFrameTest {
 protected:
  // The hooks are set in the constructor so that they are in place before a test body calls
  // Start().
  PropertiesWindow() {
    MainHooks().elementPanel = [this](CMainFrame&, QWidget* bar) -> QWidget* { return panel = new RecordingPanel(bar); };
    // Ids and tab names come from PropertyPageSet, so the tab lists expected below check that
    // table as well. For a type without a set the loop adds nothing.
    MainHooks().propertyPages = [this](CDlgTabSheet& sheet, uint32_t type) {
      int slot = 0;
      for (const PropertyPageEntry& e : PropertyPageSet(type))
        sheet.AddPage(slot++, std::make_unique<RecordingPage>(e.dialogId, log), e.dialogId, e.tabName, "");
    };
  }
  std::vector<std::string> Tabs() const {
    std::vector<std::string> names;
    QTabBar* tabs = app->PropertiesWindow()->TabControl();
    for (int i = 0; i < tabs->count(); ++i) names.push_back(tabs->tabText(i).toStdString());
    return names;
  }
  PageLog log;
  // Null until the hook runs. The bar is the panel's Qt parent and deletes it, so the fixture must
  // not.
  RecordingPanel* panel = nullptr;
};

TEST_F(PropertiesWindow, AHiddenWindowOnlyUpdatesThePanelUntilAskedToOpen) {
  CMainFrame& frame = Start();
  ASSERT_TRUE(panel);
  EXPECT_EQ(frame.ElementPanel(), panel);
  IMGINFO* image = AddImage(frame, "One");
  OVERLAYELEMENT* text = AddElement(image, kElementText);
  edit->selection = text;

  app->ShowElementProperties(0);
  EXPECT_EQ(panel->elements, std::vector<OVERLAYELEMENT*>{text});
  EXPECT_EQ(app->PropertiesWindow(), nullptr);
  EXPECT_EQ(app->m_pPropElement, nullptr);

  app->ShowElementProperties(1);
  CDlgTabSheet* sheet = app->PropertiesWindow();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowTitle().toStdString(), "Properties");
  EXPECT_EQ(sheet->parentWidget(), &frame);
  EXPECT_TRUE(sheet->m_bFitToClient);
  EXPECT_EQ(app->m_pPropElement, text);
  EXPECT_EQ(Tabs(), (std::vector<std::string>{"Text", "Flags", "Background", "Drawing Order"}));
  EXPECT_EQ(sheet->CurrentPage(), 0);
  ASSERT_TRUE(sheet->Page(0));
  EXPECT_TRUE(sheet->Page(0)->HasWindow());

  // Closing hides it, and a selection change then leaves it hidden.
  sheet->close();
  EXPECT_FALSE(sheet->isVisible());
  edit->selection = nullptr;
  app->ShowElementProperties(0);
  EXPECT_FALSE(sheet->isVisible());
  // The hidden window keeps the element it was loaded with although the selection is now null. The
  // panel still hears of the change: the calls with 0, 1 and 0 make three entries.
  EXPECT_EQ(app->m_pPropElement, text);
  EXPECT_EQ(panel->elements.size(), 3u);
}

TEST_F(PropertiesWindow, TheSameElementReloadsItsPagesWithoutRebuildingThem) {
  CMainFrame& frame = Start();
  IMGINFO* image = AddImage(frame, "One");
  edit->selection = AddElement(image, kElementTime);
  app->ShowElementProperties(1);
  CDlgTabSheet* sheet = app->PropertiesWindow();
  // A rebuild would go back to page 0, so still being on page 2 afterwards shows that the set was
  // kept.
  ASSERT_EQ(sheet->SelectPage(2), 1);
  CDlgPage* shown = sheet->Page(2);
  const int made = log.made;
  const int refreshed = panel->refreshes;  // the start-up's change notice refreshed it too

  app->ShowElementProperties(0);
  EXPECT_EQ(log.made, made);
  EXPECT_EQ(sheet->Page(2), shown);
  EXPECT_EQ(sheet->CurrentPage(), 2);
  EXPECT_EQ(log.reloads, 1);  // only the page with a window
  EXPECT_EQ(panel->refreshes, refreshed + 1);

  app->RefreshProperties();
  EXPECT_EQ(log.reloads, 2);
  EXPECT_EQ(panel->refreshes, refreshed + 2);
}

TEST_F(PropertiesWindow, AnotherSelectionRebuildsTheSetAtItsFirstPage) {
  CMainFrame& frame = Start();
  IMGINFO* image = AddImage(frame, "One");
  OVERLAYELEMENT* text = AddElement(image, kElementText);
  OVERLAYELEMENT* rect = AddElement(image, kElementRectangle);
  OVERLAYELEMENT* odd = AddElement(image, kElementText);
  edit->selection = text;
  app->ShowElementProperties(1);
  CDlgTabSheet* sheet = app->PropertiesWindow();
  // Leaves the first page on purpose: index 3 is the last of the four text tabs and the
  // rectangle's set has only two, so the old index cannot carry over.
  sheet->SelectPage(3);

  struct Step {
    OVERLAYELEMENT* selection;
    std::vector<std::string> tabs;
  } steps[] = {
      {rect, {"Rectangle", "Drawing Order"}},
      {nullptr, {"Image", "Background", "Frame", "Chroma-Key", "Key Image", "Drawing Order"}},
      {odd, {"Text", "Flags", "Background", "Drawing Order"}},
  };
  // The one sheet object goes from text to rectangle, then to the image's six pages for no
  // selection, then to a second text element.
  for (const Step& step : steps) {
    edit->selection = step.selection;
    app->ShowElementProperties(0);
    EXPECT_EQ(app->PropertiesWindow(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(app->m_pPropElement, step.selection);
    EXPECT_EQ(Tabs(), step.tabs);
    EXPECT_EQ(sheet->CurrentPage(), 0);
    EXPECT_TRUE(sheet->Page(0)->HasWindow());
  }

  // A type no set exists for empties the sheet.
  odd->Type = 11;
  // The selection is still the loaded pointer, so only the changed type can cause the rebuild,
  // here to no pages.
  app->ShowElementProperties(0);
  EXPECT_EQ(sheet->TabCount(), 0);
  EXPECT_EQ(sheet->Page(0), nullptr);
}

TEST_F(PropertiesWindow, AnElementOfAnotherTypeAtTheLoadedAddressGetsItsOwnSet) {
  // A deleted element's memory may hold the next inserted one: the pointer alone would keep
  // the text pages editing a rectangle.
  CMainFrame& frame = Start();
  IMGINFO* image = AddImage(frame, "One");
  OVERLAYELEMENT* element = AddElement(image, kElementText);
  edit->selection = element;
  app->ShowElementProperties(1);
  // Changing the type in place gives the same address with another type, without relying on the
  // allocator to hand out freed memory again.
  element->Type = kElementRectangle;
  app->ShowElementProperties(0);
  EXPECT_EQ(Tabs(), (std::vector<std::string>{"Rectangle", "Drawing Order"}));
}

TEST_F(PropertiesWindow, ThePositionIsKeptUnderItsKeyAndTheWindowGoesWithCaptureMode) {
  CMainFrame& frame = Start();
  AddImage(frame, "One");
  app->ShowElementProperties(1);
  CDlgTabSheet* sheet = app->PropertiesWindow();
  ASSERT_TRUE(sheet);
  sheet->move(123, 87);
  sheet->close();
  EXPECT_TRUE(app->m_cfgSettings.FindValue(app->m_cfgSettings.FindGroup("Positions"), "Properties (Window Position)"));

  // close() only hid the window, while this call drops it. The next opening has to build a new
  // one, so 123, 87 can only come from the stored position.
  app->CloseProperties();
  EXPECT_EQ(app->PropertiesWindow(), nullptr);
  EXPECT_EQ(app->m_pPropElement, nullptr);
  app->ShowElementProperties(1);
  ASSERT_TRUE(app->PropertiesWindow());
  EXPECT_EQ(app->PropertiesWindow()->pos(), QPoint(123, 87));
}

TEST_F(PropertiesWindow, TheElementListIsTheCurrentImagesOverlay) {
  CMainFrame& frame = Start();
  EXPECT_EQ(app->GetElementList(), nullptr);
  app->ShowElementProperties(1);  // nothing to show, nothing breaks
  IMGINFO* image = AddImage(frame, "One");
  EXPECT_EQ(app->GetElementList(), image->overlay.get());
}

}  // namespace
