// The element panel and its grid over a fake edit context and a real image list: rows by
// element type, edits written into the element (and only what changed), the composed
// picture after an edit, the drop-down lists and the element list.
#include "editor/element_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/sys_colors.h"
#include "editor/edit_context.h"
#include "foundation/config_file.h"
#include "foundation/mutex_lock.h"
#include "imaging/offscreen_canvas.h"
#include "support_ui/scripted_prompter.h"

namespace {

// Two devices with the indices 0 and 1, so index 7 in the driver test has no match. CreateDriver
// returns null: the devices can be listed and named, but no capture is ever opened.
class TwoDevices final : public ICaptureCatalog {
 public:
  std::vector<DRIVERENTRY> Enumerate() override {
    return {DRIVERENTRY{0, "Camera", "uvc 6.1"}, DRIVERENTRY{1, "Test Pattern", "1.0"}};
  }
  std::unique_ptr<ICaptureDriver> CreateDriver(uint32_t) override { return nullptr; }
};

// Stands in for the program around the panel. It keeps a record of the calls the panel makes, so a
// test can check how often an edit was reported and with which grab value.
class FakeContext : public IEditContext {
 public:
  IMGINFO* CurrentImage() override { return image; }
  OVERLAYELEMENT* SelectedElement() override { return selected; }
  // Recomposes before returning, so a test can read the composed pixels right after the edit. The
  // last test runs without an image, hence the check.
  void OnElementChanged(int grab) override {
    changes.push_back(grab);
    if (image) images.BuildImage(image, false);
  }
  CConfigFile& Settings() override { return settings; }
  // Only records the pick and moves the selection; the panel is not told, so its grid keeps the
  // element it was showing.
  void SelectElement(OVERLAYELEMENT* e) override {
    selected = e;
    selects.push_back(e);
  }

  CImgList images;
  IMGINFO* image = nullptr;
  OVERLAYELEMENT* selected = nullptr;
  std::vector<int> changes;
  std::vector<OVERLAYELEMENT*> selects;
  CConfigFile settings;
};

class ElementPanel : public testing::Test {
 protected:
  // The panel member is already constructed when this body runs, so it has to cope with having no
  // edit context at that point. The source, catalogue and context are global and the destructor
  // takes the last two back.
  ElementPanel() {
    ui::SetSysColorSource(ui::SysColorSource::kClassic);
    SetCaptureCatalog(std::make_shared<TwoDevices>());
    context.image = context.images.AddImage("Picture");
    SetEditContext(&context);
    panel.resize(320, 800);
  }
  // Runs before the members are destroyed, so the global context pointer is cleared while the
  // context still exists. The title source is reset here for every test, as one of them replaces
  // it.
  ~ElementPanel() override {
    SetEditContext(nullptr);
    SetCaptureCatalog(nullptr);
    CElementPropList::SetTitleSource(nullptr);
  }
  // The record is a local, so tests must work with the returned pointer. The rectangle spans 10 to
  // 90 and 10 to 40, which puts pixel (50, 25) at its centre.
  OVERLAYELEMENT* Add(uint32_t type, const char* data = "") {
    OVERLAYELEMENT record;
    record.Type = type;
    record.Rect = RECT{10, 10, 90, 40};
    record.Data = data;
    return context.image->overlay->AddElement(&record);
  }
  // Sets the context's selection and the panel's element together, without going through
  // SelectElement, so the recorded selects hold only picks made in the panel. A failed ASSERT
  // leaves this helper but not the calling test.
  void Show(OVERLAYELEMENT* e) {
    context.selected = e;
    panel.SetElement(e);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  }
  CElementPropList& Grid() { return *panel.Grid(); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < Grid().Rows().RowCount(); ++i) names.push_back(Grid().Rows().Row(int(i))->cells.at(0).text);
    return names;
  }
  // Searches from the end, because a group row stands above its value row: for a text element,
  // "Text" is at rows 0 and 1 and the result is 1. An unknown name fails the test but still
  // returns row 0, so the caller runs on.
  int RowOf(const std::string& name) {
    // The value row, not a group row of the same name.
    const auto names = Names();
    for (size_t i = names.size(); i-- > 0;)
      if (names[i] == name) return int(i);
    ADD_FAILURE() << "no row " << name;
    return 0;
  }
  std::string Value(const std::string& name) { return Grid().Rows().Row(RowOf(name))->cells.at(1).text; }
  // Opens the in-place editor over the row's value cell.
  void Click(const std::string& name) {
    // Aims 20 pixels into the second column and at the middle of a 22-pixel row below 20 pixels of
    // header: row 14, "Word Break" of a text element, gives y = 20 + 308 + 11 = 339. Scrolling is
    // not allowed for, so the row must be in view; the panel is made 800 high.
    QTest::mouseClick(&Grid(), Qt::LeftButton, {}, QPoint(Grid().Header().GetColumnWidth(0) + 20, 20 + RowOf(name) * 22 + 11));
    ASSERT_TRUE(Grid().Editor().IsOpen()) << name;
  }
  template <class T>
  T* Main() {
    // Null when the open editor's main control is of another class, so callers assert the result
    // before using it.
    return qobject_cast<T*>(Grid().Editor().Control(CDlgPropEdit::kMainId));
  }

  // Declared before the panel, so it is destroyed after it.
  FakeContext context;
  CDlgElementPanel panel;
};

TEST_F(ElementPanel, EachTypeGetsItsOwnRowsThenTheSharedOnes) {
  const std::vector<std::string> text = {"Text", "Text", "Image Properties", "Translucency", "Background",
                                         "Background Color", "Foreground", "Border", "Border Type",
                                         "Text Properties", "Font", "Shadow", "Rotation", "Single Line",
                                         "Word Break", "Multiline Center", "Escapement Center", "No Clipping",
                                         "Path Ellipsis", "Like Edit Ctrl", "End Ellipsis", "Expand Tabs",
                                         "External Leading", "No Prefix", "Right To Left"};
  const std::vector<std::string> video = {"Video", "Video Driver", "Image Properties", "Translucency",
                                          "Transparency", "Chroma (+)", "Chroma (--)", "Chroma Key",
                                          "Aspect Ratio", "Border", "Border Type"};
  Show(Add(kElementText));
  EXPECT_EQ(Names(), text);
  Show(Add(kElementVideo));
  EXPECT_EQ(Names(), video);
  const struct {
    uint32_t type;
    std::vector<std::string> first;
    // The total includes the shared rows: 23 for the text kinds and 9 for the picture kinds, both
    // counted from "Image Properties". Time has 4 + 23 = 27, an image file 3 + 9 = 12. A new
    // shared row changes several of these numbers.
    size_t rows;
  } cases[] = {
      {kElementTime, {"Time", "Style", "Time Zone", "Format", "Image Properties"}, 27},
      {kElementDate, {"Date", "Style", "Time Zone", "Format String", "Image Properties"}, 27},
      {kElementRectangle, {"Rectangle", "Background Color", "Border", "Border Type"}, 4},
      {kElementImageFile, {"Image", "Image", "Real Size", "Image Properties"}, 12},
      {kElementWatermark, {"Image", "Image", "Real Size", "Image Properties"}, 12},
      {kElementInternetImage, {"Internet Image", "URL", "Image Properties"}, 11},
      {kElementScreenCapture, {"Screenshot", "Window Name", "Image Properties"}, 11},
      {kElementSpecialText, {"Image Properties", "Translucency"}, 23},
      {11, {}, 0},
  };
  for (const auto& c : cases) {
    OVERLAYELEMENT* e = Add(kElementText);
    // Writing the type over a text element lets type 11, which has no rows, take the same path as
    // the named ones.
    e->Type = c.type;
    Show(e);
    const auto names = Names();
    EXPECT_EQ(names.size(), c.rows) << c.type;
    // The minimum keeps the range inside a list that came out too short; the comparison then fails
    // instead of reading past the end.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + std::min(names.size(), c.first.size())), c.first)
        << c.type;
  }
  // No element: only the two header columns.
  Show(nullptr);
  EXPECT_EQ(Grid().Rows().RowCount(), 0u);
  // Click() takes its horizontal position from this width.
  EXPECT_EQ(Grid().Header().GetColumnWidth(0), 120);
  EXPECT_EQ(Grid().Header().GetColumnWidth(1), 120);
}

TEST_F(ElementPanel, TickingABitWritesItAtOnceAndRecomposes) {
  OVERLAYELEMENT* time = Add(kElementTime);
  time->Flags = 0x1;
  time->F1 = kF1Utc;
  Show(time);
  EXPECT_EQ(Value("Time Zone"), "GMT");
  EXPECT_EQ(Value("Style"), "Digital");
  Click("Single Line");
  auto* box = Main<QCheckBox>();
  ASSERT_TRUE(box);
  // Near the left edge at half height, where the tick box itself is drawn.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  // Single Line is bit 0x20, added to the 0x1 set beforehand; the other flag word must stay as it
  // was.
  EXPECT_EQ(time->Flags, 0x21u);
  EXPECT_EQ(time->F1, kF1Utc);
  // Exactly one report, with grab 0: a changed flag needs no new picture from a device.
  EXPECT_EQ(context.changes, std::vector<int>{0});
  EXPECT_EQ(Value("Single Line"), "True");
}

TEST_F(ElementPanel, AColourFromTheChooserReachesTheComposedPicture) {
  OVERLAYELEMENT* rect = Add(kElementRectangle);
  rect->BackgroundColor = RGB(0, 0, 255);
  // Composed by hand to get the colour before the edit; later compositions come from
  // OnElementChanged.
  context.images.BuildImage(context.image, false);
  COLORREF before = context.image->composed->GetPixel(50, 25);
  Show(rect);
  Click("Background Color");
  auto* button = Main<QPushButton>();
  ASSERT_TRUE(button);
  ScopedPrompter prompter;
  // The answer has to be queued before the click, since the chooser is asked for during it.
  prompter->ExpectColor(RGB(200, 10, 10));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(rect->BackgroundColor, RGB(200, 10, 10));
  ASSERT_FALSE(context.changes.empty());
  EXPECT_EQ(before, RGB(0, 0, 255));
  EXPECT_EQ(context.image->composed->GetPixel(50, 25), RGB(200, 10, 10));
  // 200 is C8 and 10 is 0A in hexadecimal, in the order red, green, blue.
  EXPECT_EQ(Value("Background Color"), "#C80A0A");
}

TEST_F(ElementPanel, AChangeKeepsWhatAnotherEditorWroteMeanwhile) {
  OVERLAYELEMENT* text = Add(kElementText, "before");
  Show(text);
  // A property page changes the text and a flag while the grid shows the element.
  text->Data = "from the page";
  text->Flags |= 0x100;
  Click("Word Break");
  auto* box = Main<QCheckBox>();
  ASSERT_TRUE(box);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  EXPECT_EQ(text->Data, "from the page");
  // 0x100 from the page and 0x10 from Word Break. Writing back the whole element as the grid first
  // loaded it would lose the 0x100 and bring back "before".
  EXPECT_EQ(text->Flags, 0x110u);
  // And the grid shows what the element holds after the reload.
  panel.RefreshValues();
  EXPECT_EQ(Value("Text"), "from the page");
  EXPECT_EQ(Value("No Clipping"), "True");
}

TEST_F(ElementPanel, AChangeIsWrittenOnlyWhileNoCompositionHoldsTheImage) {
  OVERLAYELEMENT* text = Add(kElementText, "abc");
  Show(text);
  Click("Text");
  auto* edit = Main<QLineEdit>();
  ASSERT_TRUE(edit);
  edit->selectAll();
  QTest::keyClicks(edit, "xyz");
  // Another thread composes: it holds the image and reads the element meanwhile.
  std::atomic<bool> held{false};
  std::string seenAtRelease;
  std::thread composer([&] {
    CMutexGuard lock(context.image->lock);
    // Set only once the lock is taken, so the main thread cannot press Return before the image is
    // held.
    held = true;
    // Gives the Return key time to reach the store while the lock is held. A store that did not
    // wait would show up as "xyz" in the read below.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    seenAtRelease = text->Data;
  });
  while (!held) std::this_thread::yield();
  QTest::keyClick(edit, Qt::Key_Return);  // the editor closes: the change is stored
  // The plain string seenAtRelease may be read only after the join.
  composer.join();
  EXPECT_EQ(seenAtRelease, "abc");
  EXPECT_EQ(text->Data, "xyz");
  EXPECT_FALSE(context.changes.empty());
}

TEST_F(ElementPanel, AnElementThatWentOrAnotherImageEmptiesTheGridUntouched) {
  OVERLAYELEMENT* text = Add(kElementText, "abc");
  Show(text);
  // Deleted by another window without telling the panel.
  ASSERT_TRUE(context.image->overlay->RemoveElement(text, true));
  // The panel and the context both still hold the removed element's pointer, so the refresh has to
  // find out from the image that it has gone.
  panel.RefreshValues();
  EXPECT_EQ(Grid().Rows().RowCount(), 0u);
  EXPECT_EQ(Grid().Element(), nullptr);

  OVERLAYELEMENT* other = Add(kElementRectangle);
  Show(other);
  // The context's selection still points at the first image's rectangle, so it is the change of
  // image alone that must empty the grid.
  context.image = context.images.AddImage("Second");  // another image became current
  panel.RefreshValues();
  EXPECT_EQ(Grid().Element(), nullptr);
}

TEST_F(ElementPanel, TheVideoDriverRowListsTheDevicesAndGrabsOnAPick) {
  OVERLAYELEMENT* video = Add(kElementVideo);
  Show(video);
  EXPECT_EQ(Value("Video Driver"), "Camera (uvc 6.1)");
  Click("Video Driver");
  auto* combo = Main<QComboBox>();
  ASSERT_TRUE(combo);
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(1).toStdString(), "Test Pattern (1.0)");
  // Emits the signal a user's pick sends; setting the current index from code would not emit
  // activated.
  combo->activated(1);
  EXPECT_EQ(video->Driver, 1u);
  ASSERT_FALSE(context.changes.empty());
  // Grab is 1 here, unlike the 0 for a ticked flag: another device means a new picture is needed.
  EXPECT_EQ(context.changes.front(), 1);
  EXPECT_EQ(Value("Video Driver"), "Test Pattern (1.0)");
  // An index without a device shows nothing.
  video->Driver = 7;
  panel.RefreshValues();
  EXPECT_EQ(Value("Video Driver"), "");
}

TEST_F(ElementPanel, TheWindowListStartsWithTheDesktopAndNamesEachTitleOnce) {
  // Covers a repeated title, an empty one, and "Terminal", which is the beginning of a title
  // listed before it; all three are left out.
  CElementPropList::SetTitleSource([] {
    return std::vector<std::string>{"Editor", "Terminal - build", "Editor", "", "Terminal"};
  });
  Show(Add(kElementScreenCapture));
  Click("Window Name");
  auto* combo = Main<QComboBox>();
  ASSERT_TRUE(combo);
  std::vector<std::string> items;
  for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
  // "Terminal" is found by the list's prefix search in "Terminal - build".
  EXPECT_EQ(items, (std::vector<std::string>{"< desktop >", "< active window >", "Editor", "Terminal - build"}));
}

TEST_F(ElementPanel, TheComboListsTheTopmostFirstAndAPickSelectsTheElement) {
  OVERLAYELEMENT* first = Add(kElementText, "bottom");
  OVERLAYELEMENT* second = Add(kElementRectangle);
  OVERLAYELEMENT* third = Add(kElementText, "top");
  Show(second);
  QComboBox* combo = panel.Combo();
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0).toStdString(), "top");
  EXPECT_EQ(combo->itemText(2).toStdString(), "bottom");
  // The middle element has index 1 in either order, so the two texts above are what prove that the
  // topmost comes first.
  EXPECT_EQ(combo->currentIndex(), 1);
  combo->activated(2);
  // Index 2 is the bottom element, the first one added.
  EXPECT_EQ(context.selects, std::vector<OVERLAYELEMENT*>{first});
  (void)third;
  // Nothing selected: every element listed, none chosen, the grid empty.
  Show(nullptr);
  EXPECT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->currentIndex(), -1);
  // No image: an empty list.
  context.image = nullptr;
  // With neither image nor element, the combo must drop the three entries it still held.
  Show(nullptr);
  EXPECT_EQ(combo->count(), 0);
}

}  // namespace
