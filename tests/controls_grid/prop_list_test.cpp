// The property list and its in-place editor on the offscreen platform: rows from items,
// the editor over the value cell, editing a value of every type through its editor, and
// the editor's closing however it ends.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "controls/color_box.h"
#include "controls/prop_list.h"
#include "controls/sys_colors.h"
#include "controls/visual_theme.h"
#include "support/temp_dir.h"
#include "support_ui/layout_check.h"
#include "support_ui/scripted_prompter.h"

namespace {

// A derived list as the element grid and the HTML variables list build them: it records
// every notice and fills list kind 1 with three entries.
class CRecordingList : public CPropList {
 public:
  // Notices compare by code and item pointer, so a test can check a whole sequence at once, its
  // order included. The pointer is compared but not followed, which lets it refer to an item
  // already removed.
  struct Notice {
    uint32_t code;
    PROPITEM* item;
    bool operator==(const Notice&) const = default;
  };
  std::vector<Notice> notices;
  std::vector<PROPPICK> picks;
  int fills = 0;
  // Runs at the end of OnValueChanged and may change the list itself, even remove the item it was
  // called for.
  std::function<void(uint32_t, PROPITEM*)> onChange;

 protected:
  // Returning 0 leaves the text to the list, and 1 hands over the text written here. Just list
  // kind 3 is formatted, so a custom item of another kind keeps an empty value cell.
  int FormatValue(PROPITEM* item, std::string* text) override {
    if (item->listKind != 3) return 0;
    *text = "owner: " + std::to_string(*static_cast<uint32_t*>(item->data));
    return 1;
  }
  // The data attached to an entry, not its position, is what gets matched with and stored in a
  // number: 20 selects "Green". The third caption is long on purpose, to test the width of the
  // opened list. Other kinds leave the box empty but still count as a fill.
  int FillCombo(uint32_t listKind, QComboBox* combo) override {
    ++fills;
    if (listKind == 1) {
      combo->addItem("Red", QVariant::fromValue<qlonglong>(10));
      combo->addItem("Green", QVariant::fromValue<qlonglong>(20));
      combo->addItem("Blue channel only, at full strength and a little more", QVariant::fromValue<qlonglong>(30));
    }
    return 0;
  }
  intptr_t OnListSelect(uint32_t, const PROPPICK* pick) override {
    // The record is copied so that a test can read it after the call has returned. The box and
    // item it points to are not kept alive by the copy.
    picks.push_back(*pick);
    return 0;
  }
  intptr_t OnValueChanged(uint32_t code, PROPITEM* item) override {
    // Recording comes before onChange because that callback may delete the item. The read of its
    // type makes a memory checker report an item that is already gone, and nothing touches the
    // item after the callback.
    notices.push_back({code, item});
    if (item) (void)item->type;  // a real item must still be there
    if (onChange) onChange(code, item);
    return 0;
  }
};

// The fixture holds the values that the tests' items point at. Editors write straight into these
// fields, so a test reads the field to see what was stored and the row's cell to see what is
// shown. Show has to come after the items are added, because it builds the rows from them.
class PropList : public ::testing::Test {
 protected:
  PropList() {
    ui::SetSysColorSource(ui::SysColorSource::kClassic);
    ui::SetThemeLibrarySource(nullptr);
    // The arrays have no initial value of their own, so they are filled before any item can show
    // them. The text field takes 15 bytes and a terminator, a limit the edit box test types past.
    strcpy(text, "hello");
    strcpy(path, "/nowhere/Sunset.jpg");
    strcpy(font.lfFaceName, "DejaVu Sans");
    font.lfHeight = -14;
  }
  ~PropList() override {
    ui::SetSysColorSource(ui::SysColorSource::kPalette);
    ui::SetThemeLibrarySource(ui::QStyleThemeLibrary());
  }

  void Show() {
    list.resize(320, 400);
    // Fill turns the items into rows. Items added later stay without a row until it is called
    // again.
    list.Fill();
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.RenderCanvas();
  }
  // The middle of the value cell of the n-th visible row.
  QPoint ValuePoint(int n) {
    // The columns begin 16 pixels further right once a group row exists, because the tree column
    // then stands before them. The point is 20 pixels inside the value column.
    const int x = list.Rows().TreeColumn() ? 16 + list.Header().GetColumnWidth(0) + 20 : list.Header().GetColumnWidth(0) + 20;
    // Rows are 22 pixels tall in this list. Row 1 has its middle at 20 + 22 + 11 = 53.
    return QPoint(x, 20 + n * 22 + 11);
  }
  // The event goes to the list itself even when an editor lies over that point, so this drives the
  // list's own handling of a press on a row.
  void ClickRow(int n) { QTest::mouseClick(&list, Qt::LeftButton, {}, ValuePoint(n)); }
  // Gives null when no control has the main id or when it is of another class, so asking for the
  // expected class also checks which control the editor made.
  template <class T>
  T* Main() {
    return qobject_cast<T*>(list.Editor().Control(CDlgPropEdit::kMainId));
  }
  // A group row has a single cell, and at(1) would throw for it.
  std::string ValueText(int row) const { return list.Rows().Row(row)->cells.at(1).text; }
  // What the list reports when an editor closes for good: code 1 twice, then code 0, without an
  // item in any of them. An editor ended by a key sends just the final code 0, and this full
  // sequence follows when it is closed later.
  std::vector<CRecordingList::Notice> CloseSequence() const { return {{1, nullptr}, {1, nullptr}, {0, nullptr}}; }

  CRecordingList list;
  char text[16];
  char path[256];
  LOGFONT font;
  int32_t flag = 0;
  uint32_t word = 0;
  int32_t level = 5;
  COLORREF colour = RGB(0, 0, 64);
  // Matches the data of "Green" in list kind 1, so a drop-down on this value opens with that entry
  // selected.
  uint32_t choice = 20;
};

TEST_F(PropList, RowsShowTheirValuesByType) {
  char dark[8] = "#102030";
  // The arguments after the caption are the value's address, its size in bytes, the lower and
  // upper bound, the bit mask, the texts for on and off, and last the code the item reports with.
  // Text values need the size, while numbers and flags pass 0.
  list.AddItem(PVT_GROUP, 0, 0, "General", nullptr, 0, 0, 0, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_FLAG, PEK_CHECK, 0, "Flag", &flag, 0, 0, 0, 0, "On", "Off", 0);
  list.AddItem(PVT_COLOR, PEK_COLOR, 0, "Colour", &colour, 0, 0, 0, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_HTML_COLOR, PEK_COLOR, 0, "Html", dark, sizeof dark, 0, 0, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_PATH, PEK_FILE, 0, "Path", path, sizeof path, 0, 0, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_FONT, PEK_FONT, 0, "Font", &font, 0, 0, 0, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_CUSTOM, PEK_LIST, 0, "Plain custom", &choice, 0, 0, 0, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_CUSTOM, PEK_LIST, 3, "Owner custom", &choice, 0, 0, 0, 0, nullptr, nullptr, 0);
  // The items point at the fields, so a change made after AddItem still reaches the rows when Show
  // fills them.
  font.lfEscapement = font.lfOrientation = 900;  // a rotated element's font
  Show();
  const CGridRows& rows = list.Rows();
  ASSERT_EQ(rows.RowCount(), 8u);
  EXPECT_TRUE(rows.Row(0)->flags & GRF_GROUP);
  // A group row is a caption across the whole width: it has one cell and no item behind it.
  EXPECT_EQ(rows.Row(0)->cells.size(), 1u);
  EXPECT_EQ(rows.GetRowData(0), nullptr);
  EXPECT_EQ(ValueText(1), "Off");
  // The blue part is 64, hexadecimal 40, and the text is written in the order red, green, blue.
  EXPECT_EQ(ValueText(2), "#000040");
  EXPECT_EQ(rows.Row(2)->cells[1].bkColour, colour);
  EXPECT_EQ(rows.Row(2)->cells[1].textColour, RGB(255, 255, 255)) << "dark colours get white text";
  colour = RGB(250, 250, 200);
  // The colour was changed behind the list's back. This call reads the values again into the
  // existing rows, and the text turns black because the background is now light.
  list.RefreshValues();
  EXPECT_EQ(rows.Row(2)->cells[1].textColour, RGB(0, 0, 0));
  EXPECT_EQ(rows.Row(3)->cells[1].bkColour, RGB(0x10, 0x20, 0x30));
  // The cell shows the name after the last slash, while the stored path keeps its folder.
  EXPECT_EQ(ValueText(4), "Sunset.jpg");
  EXPECT_TRUE(rows.Row(5)->cells[1].hasFont);
  EXPECT_STREQ(rows.Row(5)->cells[1].font.lfFaceName, "DejaVu Sans");
  // The cell shows the font upright, whatever the element's rotation, and stores nothing.
  EXPECT_EQ(rows.Row(5)->cells[1].font.lfEscapement, 0);
  EXPECT_EQ(rows.Row(5)->cells[1].font.lfOrientation, 0);
  EXPECT_EQ(font.lfEscapement, 900);
  // FormatValue declines list kind 0, which leaves the cell empty, and answers for kind 3 with the
  // number it reads through the item's pointer.
  EXPECT_EQ(ValueText(6), "");
  EXPECT_EQ(ValueText(7), "owner: 20");
  // The header: "Name" and "Value", sharing the width.
  ASSERT_EQ(list.Header().Count(), 2u);
  EXPECT_EQ(list.Header().Column(0)->caption, "Name");
  EXPECT_EQ(list.Header().Column(1)->caption, "Value");
  // The two columns stay equal although the group row's tree column takes its 16 pixels first.
  EXPECT_EQ(list.Header().GetColumnWidth(0), list.Header().GetColumnWidth(1));
  EXPECT_FALSE(list.HorizontalBar()->isVisible());
}

TEST_F(PropList, AnEditorOpensOverTheValueCellAndAPressOnItsRowClosesIt) {
  list.AddItem(PVT_TEXT, PEK_EDIT, 0, "Text", text, sizeof text, 0, 0, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_TEXT, PEK_EDIT, 0, "Other", text, sizeof text, 0, 0, 0, nullptr, nullptr, 0);
  Show();
  ClickRow(0);
  ASSERT_TRUE(list.Editor().IsOpen());
  const int name = list.Header().GetColumnWidth(0);
  // The editor begins one pixel below the row's top and is 21 pixels high in a 22-pixel row. It
  // starts where the name column ends and is two pixels narrower than the value column.
  EXPECT_EQ(list.Editor().Window()->geometry(), QRect(name, 20 + 1, list.Header().GetColumnWidth(1) - 2, 21));
  EXPECT_EQ(list.Rows().paintSkip, 0);
  ClickRow(1);  // another row: the old editor closes, a new one opens
  // The closing notices belong to the first editor. Opening the second adds none, so the sequence
  // stands alone.
  EXPECT_EQ(list.notices, CloseSequence());
  ASSERT_TRUE(list.Editor().IsOpen());
  EXPECT_EQ(list.Editor().Window()->geometry().top(), 20 + 22 + 1);
  list.notices.clear();
  ClickRow(1);  // its own row: deselected, closed, none opens
  EXPECT_FALSE(list.Editor().IsOpen());
  // A press on the editor's own row also toggles the selection off, so no row is left for an
  // editor to open on.
  EXPECT_EQ(list.Rows().GetFirstSelected(), -1);
  EXPECT_EQ(list.notices, CloseSequence());
}

TEST_F(PropList, AGroupRowCollapsesClosesTheEditorAndOpensNone) {
  list.AddItem(PVT_GROUP, 0, 0, "Group", nullptr, 0, 0, 0, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_TEXT, PEK_EDIT, 0, "Text", text, sizeof text, 0, 0, 0, nullptr, nullptr, 0);
  Show();
  ClickRow(1);
  ASSERT_TRUE(list.Editor().IsOpen());
  // The point is far right of the expander box, so a press anywhere along a group row collapses
  // it.
  ClickRow(0);
  EXPECT_FALSE(list.Editor().IsOpen());
  EXPECT_TRUE(list.Rows().Row(0)->flags & GRF_COLLAPSED);
  EXPECT_EQ(list.Rows().GetVisibleRowCount(), 1u);
}

TEST_F(PropList, AnEditBoxStoresAsYouTypeAndReportsWhenItEnds) {
  list.AddItem(PVT_TEXT, PEK_EDIT, 0, "Text", text, sizeof text, 0, 0, 0, nullptr, nullptr, 7);
  Show();
  ClickRow(0);
  auto* edit = Main<QLineEdit>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "hello");
  EXPECT_TRUE(edit->hasFocus());
  edit->selectAll();
  // The text field has 16 bytes, one of them for the terminator. "a much longer t" is exactly 15
  // bytes long, so the letters after it are refused.
  QTest::keyClicks(edit, "a much longer text");
  EXPECT_STREQ(text, "a much longer t");
  EXPECT_EQ(edit->text(), "a much longer t") << "the field takes no more than the value holds";
  // The limit counts UTF-8 bytes: a two-byte letter that does not fit is refused whole.
  QTest::keyClick(edit, Qt::Key_Backspace);
  // After the backspace 14 bytes are in use. The letter needs two, which makes 16, so it does not
  // fit although a single character would still seem to.
  QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_Udiaeresis, QString::fromUtf8("\xC3\xBC"), Qt::NoModifier);
  EXPECT_EQ(edit->text(), "a much longer ");
  EXPECT_STREQ(text, "a much longer ");
  EXPECT_TRUE(list.notices.empty()) << "no notice while typing";
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_FALSE(list.Editor().Window()->isVisible());
  // The item was added with code 7, yet the end of an edit box is reported with code 0 and no
  // item. Nothing in this path sends the item's own code.
  EXPECT_EQ(list.notices, (std::vector<CRecordingList::Notice>{{0, nullptr}}));
  // Ending the editor refreshes the cell, but the editor window is just hidden. It stays around
  // until a later press closes it.
  EXPECT_EQ(ValueText(0), "a much longer ");
  list.notices.clear();
  ClickRow(0);  // the ended editor closes for good
  EXPECT_EQ(list.notices, CloseSequence());
}

TEST_F(PropList, TheFirstClickOnARowWhoseEditorEndedOpensItAgain) {
  list.AddItem(PVT_TEXT, PEK_EDIT, 0, "Text", text, sizeof text, 0, 0, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_TEXT, PEK_EDIT, 0, "Other", text, sizeof text, 0, 0, 0, nullptr, nullptr, 0);
  Show();
  // Each pass has to leave the list with no editor and no selection, since the next one begins
  // with a click meant to open the editor. The last click in the loop body does that.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    ClickRow(0);
    auto* edit = Main<QLineEdit>();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, key);
    ASSERT_FALSE(list.Editor().Window()->isVisible());
    // The key itself has sent a notice with code 0. It is dropped here so that only the click's
    // own notices are compared.
    list.notices.clear();
    ClickRow(0);
    EXPECT_EQ(list.notices, CloseSequence()) << "the ended editor closes for good";
    ASSERT_TRUE(list.Editor().IsOpen()) << "the click did nothing";
    EXPECT_TRUE(list.Editor().Window()->isVisible());
    EXPECT_EQ(list.Editor().Item(), list.Rows().GetRowData(0));
    // An ended editor is treated as closed when its row is pressed: the row stays selected and
    // gets a new editor, where a visible editor would have been closed and its row deselected.
    EXPECT_EQ(list.Rows().GetFirstSelected(), 0);
    // Still a press on the open editor's row closes it, as before.
    ClickRow(0);
    EXPECT_FALSE(list.Editor().IsOpen());
  }
  // An ended editor leaves other rows as they were: a click on one opens that one.
  ClickRow(0);
  QTest::keyClick(Main<QLineEdit>(), Qt::Key_Return);
  ClickRow(1);
  ASSERT_TRUE(list.Editor().IsOpen());
  EXPECT_EQ(list.Editor().Item(), list.Rows().GetRowData(1));
  EXPECT_EQ(list.Rows().GetFirstSelected(), 1);
}

TEST_F(PropList, EscapeEndsTheEditorAndFocusLossKeepsWhatWasTyped) {
  list.AddItem(PVT_TEXT, PEK_EDIT, 0, "Text", text, sizeof text, 0, 0, 0, nullptr, nullptr, 0);
  QLineEdit elsewhere;
  Show();
  elsewhere.show();
  ClickRow(0);
  auto* edit = Main<QLineEdit>();
  ASSERT_NE(edit, nullptr);
  QTest::keyClicks(edit, "!");
  elsewhere.setFocus();  // the editor loses the focus and stays, with the value stored
  QCoreApplication::processEvents();
  EXPECT_STREQ(text, "hello!");
  EXPECT_TRUE(list.Editor().IsOpen());
  // Escape is no undo. The value was written as it was typed, so "hello!" stays. The single notice
  // also shows that losing the focus had reported nothing.
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(list.notices, (std::vector<CRecordingList::Notice>{{0, nullptr}}));
  EXPECT_STREQ(text, "hello!");
}

TEST_F(PropList, AVanishingItemClosesItsEditorFirst) {
  PROPITEM* gone = list.AddItem(PVT_TEXT, PEK_EDIT, 0, "Text", text, sizeof text, 0, 0, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_FLAG, PEK_BUTTON, 0, "Flag", &flag, 0, 0, 0, 0, "Yes", "No", 0);
  Show();
  ClickRow(0);
  ASSERT_EQ(list.Editor().Item(), gone);
  // Removing the item closes its editor while the item's memory is still valid. The row stays
  // until the next Fill, but its item pointer is cleared, so nothing reaches the removed item
  // through it.
  ASSERT_TRUE(list.Items().Remove(gone, true));
  EXPECT_FALSE(list.Editor().IsOpen());
  EXPECT_EQ(list.notices, CloseSequence()) << "closing notices carry no item";
  EXPECT_EQ(list.Rows().GetRowData(0), nullptr);
  list.Fill();
  EXPECT_EQ(list.Rows().RowCount(), 1u);
  // An owner that rebuilds its items from a change notice, while the editor's button runs.
  list.onChange = [&](uint32_t, PROPITEM* item) {
    // Removing the items closes the editor, and that sends notices without an item back into this
    // callback. Without this return each of them would start the rebuild again from inside the
    // first one.
    if (!item) return;
    list.RemoveAllItems();
    list.AddItem(PVT_FLAG, PEK_BUTTON, 0, "Flag", &flag, 0, 0, 0, 0, "Yes", "No", 0);
    list.Fill();
  };
  ClickRow(0);
  auto* button = Main<QPushButton>();
  ASSERT_NE(button, nullptr);
  // The click stores the flag and sends the notice, and the callback then removes the item and
  // closes the editor while the button is still handling the click. The button therefore has to
  // live until that call returns and is freed once events are processed.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(flag, 1);
  EXPECT_FALSE(list.Editor().IsOpen());
  QCoreApplication::processEvents();  // the old controls are freed now
  EXPECT_EQ(list.Rows().RowCount(), 1u);
}

TEST_F(PropList, OpeningAnEditBoxNeverWritesTheShownValueBack) {
  double precise = 0.123456789;
  list.AddItem(PVT_DOUBLE, PEK_EDIT, 0, "Number", &precise, 0, 0, 0, 0, nullptr, nullptr, 0);
  Show();
  ClickRow(0);
  ASSERT_NE(Main<QLineEdit>(), nullptr);
  // The field shows six decimals of the nine stored. If opening or ending the editor wrote the
  // shown text back, the last three would be lost without the user having typed anything.
  EXPECT_EQ(Main<QLineEdit>()->text(), "0.123457");
  QTest::keyClick(Main<QLineEdit>(), Qt::Key_Return);
  ClickRow(0);
  EXPECT_EQ(precise, 0.123456789) << "only what the user types is stored";
}

TEST_F(PropList, AFlagTypedIntoAnEditBoxTakesItsTextsOrANumber) {
  list.AddItem(PVT_FLAG, PEK_EDIT, 0, "Flag", &flag, 0, 0, 0, 0, "Enabled", "Disabled", 0);
  flag = 1;
  Show();
  ClickRow(0);
  auto* edit = Main<QLineEdit>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "Enabled");
  // The texts match whatever their case, a number other than 0 counts as 1, and anything else
  // gives 0. The flag starts at 1 and each case expects the opposite of the one before, so input
  // that stored nothing would be noticed. Changing the order would lose that.
  const struct {
    const char* typed;
    int32_t stored;
  } cases[] = {{"disabled", 0}, {"ENABLED", 1}, {"0", 0}, {"12", 1}, {"maybe", 0}};
  for (const auto& c : cases) {
    edit->selectAll();
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(flag, c.stored) << c.typed;
  }
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(ValueText(0), "Disabled");
}

TEST_F(PropList, APushButtonFlipsTheFlagAndItsCaption) {
  list.AddItem(PVT_FLAG, PEK_BUTTON, 0, "Flag", &flag, 0, 0, 0, 0, "Yes", "No", 3);
  Show();
  ClickRow(0);
  auto* button = Main<QPushButton>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "No");
  // A button stores and reports on each click, unlike the edit box, which waits for its end. Two
  // clicks take the flag from 0 to 1 and back and leave two notices with the item's code 3.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(button->text(), "Yes");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(button->text(), "No");
  ASSERT_EQ(list.notices.size(), 2u);
  EXPECT_EQ(list.notices[0].code, 3u);
  EXPECT_EQ(ValueText(0), "No");
}

TEST_F(PropList, ACheckBoxStoresABit) {
  word = 0x10;
  list.AddItem(PVT_BIT, PEK_CHECK, 0, "Bit", &word, 0, 0, 0, 0x4, "Set", "Clear", 0);
  Show();
  ClickRow(0);
  auto* box = Main<QCheckBox>();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(box->text(), "Clear");
  // A check box reacts on its mark and caption but not on the empty space beside them, so the
  // click is aimed at the mark near the left edge instead of the middle.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  // The item owns just the bit in its mask: 0x10 with 0x4 set is 0x14, and the bit that was
  // already there survives.
  EXPECT_EQ(word, 0x14u);
  EXPECT_EQ(box->text(), "Set");
  EXPECT_EQ(ValueText(0), "Set");
}

TEST_F(PropList, ATrackbarShowsEveryPositionAndStoresOncePerMove) {
  list.AddItem(PVT_SIGNED, PEK_SLIDER, 0, "Level", &level, 0, -12, 88, 0, nullptr, nullptr, 0);
  Show();
  ClickRow(0);
  auto* slider = Main<QSlider>();
  auto* label = qobject_cast<QLabel*>(list.Editor().Control(CDlgPropEdit::kCompanionId));
  ASSERT_TRUE(slider && label);
  EXPECT_EQ(slider->value(), 5);
  EXPECT_EQ(label->text(), "5");
  EXPECT_EQ(slider->pageStep(), 10);
  // While the slider is held down the number follows every position, but value and notice wait for
  // the release. An owner that redraws on each notice is thus called once per drag, not once per
  // pixel.
  slider->setSliderDown(true);  // a drag
  for (int v : {6, 20, 31}) slider->setSliderPosition(v);
  EXPECT_EQ(label->text(), "31");
  EXPECT_EQ(level, 5) << "nothing stored while dragging";
  EXPECT_TRUE(list.notices.empty());
  slider->setSliderDown(false);
  EXPECT_EQ(level, 31);
  EXPECT_EQ(list.notices.size(), 1u);
  // Home jumps to the lower bound, -12. No drag is under way, so the value is stored and reported
  // at once, as the second notice.
  QTest::keyClick(slider, Qt::Key_Home);  // a key step stores at once
  EXPECT_EQ(level, -12);
  EXPECT_EQ(label->text(), "-12");
  EXPECT_EQ(list.notices.size(), 2u);
}

TEST_F(PropList, ATrackbarsNumberShowsItsWidestValueWhole) {
  level = 10000;  // Translucency's maximum
  list.AddItem(PVT_SIGNED, PEK_SLIDER, 0, "Translucency", &level, 0, 0, 10000, 0, nullptr, nullptr, 0);
  Show();
  ClickRow(0);
  auto* label = qobject_cast<QLabel*>(list.Editor().Control(CDlgPropEdit::kCompanionId));
  ASSERT_TRUE(label);
  // Five digits are the most this range of 0 to 10000 can show, so a number field wide enough here
  // is wide enough for the whole range.
  EXPECT_EQ(label->text(), "10000");
  ExpectCleanLayout(label->parentWidget(), "the trackbar's editor");
}

TEST_F(PropList, ADropDownListSelectsByItemDataAndStoresTheChoice) {
  list.AddItem(PVT_UNSIGNED, PEK_LIST, 1, "Choice", &choice, 0, 0, 0, 0, nullptr, nullptr, 0);
  list.resize(320, 400);
  Show();
  ClickRow(0);
  auto* box = Main<QComboBox>();
  ASSERT_NE(box, nullptr);
  // The entries are asked for once, when the editor opens.
  EXPECT_EQ(list.fills, 1);
  EXPECT_EQ(box->currentIndex(), 1) << "the entry whose data is 20";
  EXPECT_GE(box->view()->minimumWidth(), box->fontMetrics().horizontalAdvance("Blue channel only, at full strength and a little more"));
  // A 22-pixel row gets a 32-pixel editor centred on it, with a border.
  const QRect g = list.Editor().Window()->geometry();
  EXPECT_EQ(g.height(), 32);
  // The sum gives 21 - 11 / 2 = 16, so the editor of the first row reaches four pixels up into the
  // 20-pixel header.
  EXPECT_EQ(g.top(), 21 - (32 - 21) / 2);
  // Setting the index in code does not count as a choice for Qt, and activated is sent just for
  // one made by the user. The test therefore emits it by hand, and the editor stores in answer to
  // that signal.
  box->setCurrentIndex(2);
  emit box->activated(2);
  EXPECT_EQ(choice, 30u);
  ASSERT_EQ(list.notices.size(), 1u);
  EXPECT_EQ(list.notices[0].item, list.Editor().Item());
}

TEST_F(PropList, AnEditableDropDownSelectsByPrefixAndKeepsTypedText) {
  list.AddItem(PVT_TEXT, PEK_COMBO, 1, "Text", text, sizeof text, 0, 0, 0, nullptr, nullptr, 0);
  // The text is replaced after the item was added but before the editor opens, and it is the
  // opening that looks for the matching entry.
  strcpy(text, "gre");
  Show();
  ClickRow(0);
  auto* box = Main<QComboBox>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->currentIndex(), 1) << "\"gre\" begins \"Green\", ignoring case";
  box->setCurrentIndex(0);
  emit box->activated(0);
  // A text item takes the entry's caption, whereas the numeric item of a plain drop-down list
  // takes the data attached to the entry.
  EXPECT_STREQ(text, "Red");
  box->lineEdit()->selectAll();
  QTest::keyClicks(box->lineEdit(), "typed");
  EXPECT_STREQ(text, "typed");
}

TEST_F(PropList, ACustomListPassesThePickToTheOwnerAndStoresNothing) {
  list.AddItem(PVT_LIST, PEK_LIST, 1, "Custom", &choice, 0, 0, 0, 0, nullptr, nullptr, 0);
  Show();
  ClickRow(0);
  auto* box = Main<QComboBox>();
  ASSERT_NE(box, nullptr);
  box->setCurrentIndex(2);
  emit box->activated(2);
  // The item's type leaves storing to the owner. The value keeps its 20, and the owner gets the
  // index, the entry's data, the box and the item instead. The change notice is sent all the same.
  EXPECT_EQ(choice, 20u);
  ASSERT_EQ(list.picks.size(), 1u);
  EXPECT_EQ(list.picks[0].listKind, 1u);
  EXPECT_EQ(list.picks[0].index, 2);
  EXPECT_EQ(list.picks[0].itemData, 30);
  EXPECT_EQ(list.picks[0].combo, box);
  EXPECT_EQ(list.picks[0].item, list.Editor().Item());
  EXPECT_EQ(list.notices.size(), 1u);
}

TEST_F(PropList, AColourGoesThroughTheChooser) {
  list.AddItem(PVT_COLOR, PEK_COLOR, 0, "Colour", &colour, 0, 0, 0, 0, nullptr, nullptr, 0);
  Show();
  ClickRow(0);
  auto* button = Main<QPushButton>();
  auto* box = dynamic_cast<CColorBox*>(list.Editor().Control(CDlgPropEdit::kCompanionId));
  ASSERT_TRUE(button && box);
  EXPECT_EQ(box->GetColor(), colour);
  ScopedPrompter prompter;
  // The second argument makes the chooser answer as if cancelled, although it names a colour. The
  // value must stay, and the single notice counted at the end shows that a cancelled choice
  // reports nothing.
  prompter->ExpectColor(RGB(200, 10, 10), false);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(colour, RGB(0, 0, 64)) << "cancelled";
  prompter->ExpectColor(RGB(200, 10, 10));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(colour, RGB(200, 10, 10));
  EXPECT_EQ(box->GetColor(), RGB(200, 10, 10));
  // 200 is C8 and 10 is 0A in hexadecimal. The value, the colour box and the cell in the row are
  // all brought up to date by one accepted choice.
  EXPECT_EQ(ValueText(0), "#C80A0A");
  EXPECT_EQ(list.notices.size(), 1u);
}

TEST_F(PropList, AFontGoesThroughTheChooser) {
  list.AddItem(PVT_FONT, PEK_FONT, 0, "Font", &font, 0, 0, 0, 0, nullptr, nullptr, 0);
  Show();
  ClickRow(0);
  // Here the main control is the label with the face name and the companion is the button. The
  // colour editor has them the other way round.
  auto* label = Main<QLabel>();
  auto* button = qobject_cast<QPushButton*>(list.Editor().Control(CDlgPropEdit::kCompanionId));
  ASSERT_TRUE(label && button);
  EXPECT_EQ(label->text(), "DejaVu Sans");
  // The button's "A" lies on the button face, with no trace of the icon's key colour.
  const QImage face = button->grab().toImage();
  int keyTinted = 0, dark = 0;
  for (int y = 0; y < face.height(); ++y)
    for (int x = 0; x < face.width(); ++x) {
      const QColor p = face.pixelColor(x, y);
      // A pixel counts as tinted when both red and blue exceed green by more than 40, which is
      // what a blend with magenta looks like. A grey face or glyph has nearly equal parts and is
      // not counted.
      if (p.red() - p.green() > 40 && p.blue() - p.green() > 40) ++keyTinted;
      if (p.lightness() < 60) ++dark;
    }
  EXPECT_EQ(keyTinted, 0) << "magenta fringes around the glyph";
  // Without this count the check for tinted pixels would also pass on a button with no picture at
  // all.
  EXPECT_GT(dark, 10) << "no glyph drawn";
  LOGFONT chosen;
  strcpy(chosen.lfFaceName, "Liberation Serif");
  chosen.lfWeight = 700;
  ScopedPrompter prompter;
  prompter->ExpectFont(chosen);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_STREQ(font.lfFaceName, "Liberation Serif");
  EXPECT_EQ(font.lfWeight, 700);
  EXPECT_EQ(label->text(), "Liberation Serif");
  EXPECT_STREQ(list.Rows().Row(0)->cells[1].font.lfFaceName, "Liberation Serif");
}

TEST_F(PropList, AFileEditorListsTheFolderImagesAndBrowses) {
  TempDir dir;
  // The files are written out of order and one has its ending in capitals, so the list must sort
  // them and ignore case in the ending.
  dir.Write("b.png", "x");
  dir.Write("a.JPG", "x");
  dir.Write("notes.txt", "x");
  TempDir other;
  const std::string picked = other.Write("new.gif", "x");
  // A folder with an image's name has to be left out, just like the text file.
  ASSERT_EQ(mkdir(dir.File("folder.jpg").c_str(), 0700), 0);
  strcpy(path, dir.File("b.png").c_str());
  list.AddItem(PVT_PATH, PEK_FILE, 0, "Image", path, sizeof path, 0, 0, 0, nullptr, nullptr, 0);
  Show();
  ClickRow(0);
  auto* box = Main<QComboBox>();
  ASSERT_NE(box, nullptr);
  QStringList entries;
  for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
  // The first entry stands for no image, so the files begin at index 1. That is why choosing index
  // 1 below stores "a.JPG" and index 0 stores an empty path.
  EXPECT_EQ(entries, (QStringList{"< none >", "a.JPG", "b.png"}));
  EXPECT_EQ(box->currentText(), "b.png");
  EXPECT_EQ(list.Editor().CurrentFolder(), dir.path());
  box->setCurrentIndex(1);
  emit box->activated(1);
  // The box lists bare names, and the folder is put in front again when a choice is stored.
  EXPECT_EQ(std::string(path), dir.File("a.JPG"));
  box->setCurrentIndex(0);
  emit box->activated(0);
  EXPECT_STREQ(path, "") << "\"< none >\" stores an empty path";

  ScopedPrompter prompter;
  prompter->ExpectOpen({picked});
  auto* browse = qobject_cast<QPushButton*>(list.Editor().Control(CDlgPropEdit::kCompanionId));
  ASSERT_NE(browse, nullptr);
  QTest::mouseClick(browse, Qt::LeftButton);
  EXPECT_EQ(std::string(path), picked);
  // Picking a file elsewhere moves the editor to that file's folder, and the name in the box is
  // relative to the new folder.
  EXPECT_EQ(list.Editor().CurrentFolder(), other.path());
  EXPECT_EQ(box->currentText(), "new.gif");
  ASSERT_EQ(prompter->asked().size(), 1u);
  EXPECT_EQ(prompter->asked()[0].text, "New File");
  EXPECT_EQ(ValueText(0), "new.gif");
}

TEST_F(PropList, AnUnsupportedEditorKindOpensEmptyAndStillReportsItsClose) {
  // The number 7 matches no kind of editor used by the other tests. A window opens over the cell
  // without a control in it, and it still counts as open and closes with the usual notices.
  list.AddItem(PVT_TEXT, 7, 0, "Nothing", text, sizeof text, 0, 0, 0, nullptr, nullptr, 0);
  Show();
  ClickRow(0);
  ASSERT_TRUE(list.Editor().IsOpen());
  EXPECT_EQ(list.Editor().Control(CDlgPropEdit::kMainId), nullptr);
  list.resize(330, 400);  // a size change closes it
  QCoreApplication::processEvents();
  EXPECT_FALSE(list.Editor().IsOpen());
  EXPECT_EQ(list.notices, CloseSequence());
}

TEST_F(PropList, AScrollClosesTheEditor) {
  // 40 rows of 22 pixels make 880, more than the list's height of 400, so there is something to
  // scroll.
  for (int i = 0; i < 40; ++i)
    list.AddItem(PVT_TEXT, PEK_EDIT, 0, "Text", text, sizeof text, 0, 0, 0, nullptr, nullptr, 0);
  Show();
  ClickRow(2);
  ASSERT_TRUE(list.Editor().IsOpen());
  list.VerticalBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_FALSE(list.Editor().IsOpen());
  EXPECT_EQ(list.Rows().GetScrollRow(), 1u);
  // Fill rebuilds the rows from the items, and the position has to be carried over, or a list that
  // refreshes itself would jump back to the top.
  list.Fill();
  EXPECT_EQ(list.Rows().GetScrollRow(), 1u) << "a refill keeps the scroll position";
}

TEST_F(PropList, DestroyingTheListWithAnOpenEditorSendsNothing) {
  // The list goes with its parent, as the properties window closes over an open editor.
  auto* parent = new QWidget;
  // The list is on the heap because its parent owns it once it is set and deletes it as a child.
  // The fixture's own list cannot be used for that.
  auto* owned = new CRecordingList;
  owned->setParent(parent);
  std::vector<uint32_t> sent;
  owned->onChange = [&sent](uint32_t code, PROPITEM*) { sent.push_back(code); };
  owned->AddItem(PVT_TEXT, PEK_EDIT, 0, "Text", text, sizeof text, 0, 0, 0, nullptr, nullptr, 5);
  owned->resize(300, 200);
  owned->Fill();
  parent->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent));
  // With a width of 300 shared by two columns, x = 200 lies in the value column, and y = 31 is the
  // middle of the first row.
  QTest::mouseClick(owned, Qt::LeftButton, {}, QPoint(200, 31));
  ASSERT_TRUE(owned->Editor().IsOpen());
  // A QPointer turns null when its object is destroyed, which makes it possible to ask after the
  // control once the parent is gone.
  QPointer<QWidget> edit = owned->Editor().Control(CDlgPropEdit::kMainId);
  ASSERT_TRUE(edit);
  QTest::keyClicks(edit, "!");
  EXPECT_STREQ(text, "hello!");
  // Notices from opening and typing do not matter here, so the count starts just before the
  // deletion.
  sent.clear();
  delete parent;  // ASan: nothing may reach the half-destroyed list
  EXPECT_FALSE(edit) << "the editor outlived its list";
  EXPECT_TRUE(sent.empty()) << "a notice left the list while it was destroyed";
  EXPECT_STREQ(text, "hello!") << "what was typed stays";
  QCoreApplication::processEvents();  // nothing posted for the list may run now
}

}  // namespace

namespace {

TEST_F(PropList, AClickOnAnEditorsPassivePartsKeepsItOpenOnItsRow) {
  // Row 0: a trackbar with its number; row 1: a font editor with its face name; rows 2 and
  // 3: drop-down lists whose 32-pixel editors reach over the rows beside them.
  list.AddItem(PVT_SIGNED, PEK_SLIDER, 0, "Level", &level, 0, -12, 88, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_FONT, PEK_FONT, 0, "Font", &font, 0, 0, 0, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_UNSIGNED, PEK_LIST, 1, "Choice", &choice, 0, 0, 0, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_UNSIGNED, PEK_LIST, 1, "Other choice", &choice, 0, 0, 0, 0, nullptr, nullptr, 0);
  list.AddItem(PVT_TEXT, PEK_EDIT, 0, "Text", text, sizeof text, 0, 0, 0, nullptr, nullptr, 0);
  Show();
  struct Case {
    int row;
    const char* part;
    std::function<QPoint(QWidget* window)> where;  // in the editor window's coordinates
  } cases[] = {
      {0, "the number beside the trackbar",
       [this](QWidget*) { return list.Editor().Control(CDlgPropEdit::kCompanionId)->geometry().center(); }},
      {1, "the face name", [this](QWidget*) { return list.Editor().Control(CDlgPropEdit::kMainId)->geometry().center(); }},
      {2, "the frame below the drop-down", [](QWidget* w) { return QPoint(w->width() / 2, w->height() - 1); }},
      {3, "the frame above the drop-down", [](QWidget* w) { return QPoint(w->width() / 2, 0); }},
  };
  for (const Case& c : cases) {
    ClickRow(c.row);
    ASSERT_TRUE(list.Editor().IsOpen()) << c.part;
    QWidget* window = list.Editor().Window();
    PROPITEM* item = list.Editor().Item();
    const QPoint p = c.where(window);
    ASSERT_TRUE(window->rect().contains(p)) << c.part;
    // Delivered as Qt delivers it: to the widget under the point inside the editor.
    QWidget* target = window->childAt(p);
    // childAt gives null where no control covers the window, as on the frame around a drop-down.
    // The press then goes to the editor window itself.
    if (!target) target = window;
    list.notices.clear();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, p));
    EXPECT_TRUE(list.Editor().IsOpen()) << c.part;
    // The same window and the same item show that the editor stayed, and was not closed and opened
    // again by the click.
    EXPECT_EQ(list.Editor().Window(), window) << c.part;
    EXPECT_EQ(list.Editor().Item(), item) << c.part;
    EXPECT_EQ(list.Rows().GetFirstSelected(), c.row) << c.part;
    EXPECT_TRUE(list.notices.empty()) << c.part;
    // Closing the editor directly lets the next case start without one, so its click on a row can
    // only open an editor and not close the previous one.
    list.Editor().DestroyWindow();
  }
}

}  // namespace
