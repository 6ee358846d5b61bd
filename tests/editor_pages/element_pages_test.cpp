// The element pages in a plain tab sheet: control changes and the stored fields, the
// rules between controls, reloads after outside changes, and the composed picture for
// transparency and a time format.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>

#include <cstring>

#include "controls/color_box.h"
#include "editor/picture_pages.h"
#include "editor/text_pages.h"
#include "imaging/image_fx.h"
#include "page_fixture.h"
#include "support/xvfb_server.h"
#include "support_ui/layout_check.h"
#include "support_ui/scripted_prompter.h"

namespace {

class ElementPagesTest : public PageTest {
 protected:
  // Pixels of the element's rectangle that differ from the background colour.
  int Ink(const OVERLAYELEMENT& e, Bgr background) {
    // Composes anew before counting, so changes made through a page are in the picture. The right
    // and bottom edges are exclusive. Partly blended edge pixels count as ink too, so compare
    // counts with a margin and not for an exact number.
    EXPECT_EQ(list.BuildImage(image, false), 1);
    int n = 0;
    for (int y = e.Rect.top; y < e.Rect.bottom; ++y)
      for (int x = e.Rect.left; x < e.Rect.right; ++x)
        if (!(PixelAt(*image->composed, x, y) == background)) ++n;
    return n;
  }
};

// Follows one text element through the controls of the page, with the stored field and the
// displayed text both checked. The order matters: the box must still be free to grow when the text
// is set, and the rotation of -450 typed here is what the font dialog must later leave alone.
TEST_F(ElementPagesTest, TextPageStoresTextNumbersAndFont) {
  image->Rect = RECT{0, 0, 320, 240};
  OVERLAYELEMENT* e = AddElement(kElementText, RECT{0, 0, 10, 10});
  std::strcpy(e->Font.lfFaceName, "DejaVu Sans");
  e->Font.lfHeight = -20;
  e->Color = RGB(1, 2, 3);
  CDlgText* page = Open<CDlgText>();
  EXPECT_EQ(page->Control<QLabel>(1214)->text(), "   DejaVu Sans");
  EXPECT_TRUE(Checked(page, 1020));

  page->Control<QPlainTextEdit>(1212)->setPlainText("Hello world");
  EXPECT_EQ(e->Data, "Hello world");
  // The element starts 10 wide and kF1FixedSize is not set yet, so storing the text also refits
  // the rectangle.
  EXPECT_GT(e->Rect.right - e->Rect.left, 10);  // the box fits the text
  struct Case {
    int id;
    const char* typed;
    int32_t stored;
    const char* shown;
  };
  // Shadow is held within -200 to 200: 500 is stored as 200 and -201 as -200, and the field shows
  // the limited value. Rotation and width keep the numbers typed here unchanged.
  for (const Case& c : {Case{1227, "-450", -450, "-450"}, Case{1231, "12", 12, "12"}, Case{1234, "500", 200, "200"},
                        Case{1234, "-201", -200, "-200"}, Case{1234, "-7", -7, "-7"}}) {
    Type(page, c.id, c.typed);
    const int32_t v = c.id == 1227 ? e->Font.lfEscapement : c.id == 1231 ? e->Font.lfWidth : e->Shadow;
    EXPECT_EQ(v, c.stored) << c.typed;
    EXPECT_EQ(Text(page, c.id), c.shown) << c.typed;
  }
  // The box is the inverse of the flag: it was checked while the size followed the text, and
  // clearing it sets kF1FixedSize.
  Click(page, 1020);
  EXPECT_TRUE(e->F1 & kF1FixedSize);

  LOGFONT chosen{};
  std::strcpy(chosen.lfFaceName, "Liberation Serif");
  chosen.lfHeight = -30;
  // Unlike the -450 already stored, so the check below can tell whether the dialog's rotation was
  // taken over.
  chosen.lfEscapement = 900;
  {
    ScopedPrompter prompter;
    prompter->ExpectFont(chosen);  // black: the colour stays
    Click(page, 1210);
  }
  EXPECT_STREQ(e->Font.lfFaceName, "Liberation Serif");
  EXPECT_EQ(e->Font.lfHeight, -30);
  EXPECT_EQ(e->Font.lfEscapement, -450);  // the rotation is the page's own
  EXPECT_EQ(e->Color, RGB(1, 2, 3));
  EXPECT_EQ(page->Control<QLabel>(1214)->text(), "   Liberation Serif");
  {
    ScopedPrompter prompter;
    prompter->ExpectColor(RGB(200, 0, 0));
    Click(page, 1040);
  }
  EXPECT_EQ(e->Color, RGB(200, 0, 0));

  // The text field is for text elements only.
  for (uint32_t type : {kElementTime, kElementDate, kElementSpecialText}) {
    // The page stays open while the type changes, so this checks that a reload works out the
    // enabled state again.
    e->Type = type;
    sheet.ReloadPages();
    EXPECT_FALSE(Enabled(page, 1212)) << type;
  }
}


// The Rotation, Width and Shadow fields show every value they store whole, the sign of a
// negative one included, in the Properties window at its first size and shrunk as far as
// it goes.
TEST_F(ElementPagesTest, TextPageNumberFieldsShowTheirLongestValuesWhole) {
  OVERLAYELEMENT* e = AddElement(kElementText, RECT{0, 0, 10, 10});
  std::strcpy(e->Font.lfFaceName, "DejaVu Sans");
  CDlgText* page = Open<CDlgText>();
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  struct Case {
    int id;
    // -2147483648 is the longest value an int32_t can have, with 11 characters. Shadow stops at
    // -200, so its longest text is four characters.
    const char* typed;
  } cases[] = {{1227, "-100"}, {1231, "-100"}, {1234, "-100"}, {1227, "-2147483648"}, {1231, "-2147483648"},
               {1234, "-200"}};
  // The list is built before the first pass, so sheet.size() here is the initial size and not one
  // set by the loop. 40x40 merely asks for less than the sheet can shrink to.
  for (const QSize size : {sheet.size(), QSize(40, 40)}) {
    sheet.resize(size);
    QApplication::processEvents();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.typed) + " in " + std::to_string(c.id));
      QLineEdit* field = page->Control<QLineEdit>(c.id);
      ASSERT_NE(field, nullptr);
      field->setFocus();
      field->selectAll();
      QTest::keyClicks(field, c.typed);
      // Tab moves the focus on and so ends the edit. The text is compared after that, when the
      // page has had its chance to rewrite the field.
      QTest::keyClick(field, Qt::Key_Tab);
      EXPECT_EQ(field->text().toStdString(), c.typed);
    }
    ExpectFieldsShowTheirText(&sheet, "the Text page");
    ExpectCleanLayout(&sheet, "the Text page");
  }
  // The second half of the case table was typed last in both passes, so its values are the ones
  // left in the element.
  EXPECT_EQ(e->Font.lfEscapement, INT32_MIN);
  EXPECT_EQ(e->Font.lfWidth, INT32_MIN);
  EXPECT_EQ(e->Shadow, -200);
}
TEST_F(ElementPagesTest, FlagsFollowTheMultilineCenterRules) {
  OVERLAYELEMENT* e = AddElement(kElementText);
  e->Flags = 0x200000;  // "Escapement Center" alone is cleared by the rules
  CDlgTextFlags* page = Open<CDlgTextFlags>();
  // Opening the page already applies the rules to the element. No notice is sent for that
  // correction, which the next line checks.
  EXPECT_EQ(e->Flags, 0u);
  EXPECT_TRUE(context.notices.empty());
  EXPECT_FALSE(Enabled(page, 1240));  // vertical alignment needs "Single Line"
  EXPECT_FALSE(Enabled(page, 1246));

  Click(page, 1244);  // "Multiline Center"
  // "Multiline Center" is 0x100000 and brings "No Clipping", 0x100, with it. The box for the
  // latter is then checked and locked, so the user can't take away a flag the mode depends on.
  EXPECT_EQ(e->Flags, 0x100000u | 0x100u);
  EXPECT_TRUE(Checked(page, 1111));
  EXPECT_FALSE(Enabled(page, 1111));
  EXPECT_FALSE(Enabled(page, 1240));
  Click(page, 1246);
  // 0x100000 + 0x200000 + 0x100: "Escapement Center" is accepted now that "Multiline Center" is
  // on.
  EXPECT_EQ(e->Flags, 0x300100u);
  Click(page, 1244);  // off again: "Escapement Center" goes with it, "No Clipping" stays
  EXPECT_EQ(e->Flags, 0x100u);
  EXPECT_FALSE(Checked(page, 1246));
  EXPECT_TRUE(Enabled(page, 1111));
  Click(page, 1123);  // "Single Line"
  EXPECT_TRUE(Enabled(page, 1240));

  struct Box {
    int id;
    uint32_t bit;
  };
  for (const Box& b : {Box{1235, 0x2000}, Box{1236, 0x8000}, Box{1237, 0x4000}, Box{1222, 0x40}, Box{1225, 0x200},
                       Box{1116, 0x800}, Box{1121, 0x20000}, Box{1242, 0x10}}) {
    Click(page, b.id);
    EXPECT_TRUE(e->Flags & b.bit) << b.id;
  }
  Choose(page, 1238, "Right");
  Choose(page, 1240, "Bottom");
  // The low four bits hold both alignments: 0x1 and 0x2 are horizontal center and right, 0x4 and
  // 0x8 vertical center and bottom.
  EXPECT_EQ(e->Flags & 0xF, 0x2u | 0x8u);
  Choose(page, 1238, "Center");
  // The old horizontal bit has to be cleared before the new one is set. Merely adding 0x1 to 0x2
  // would give 0x3, center and right at once. The vertical 0x8 stays.
  EXPECT_EQ(e->Flags & 0xF, 0x1u | 0x8u);
  // No horizontal bit is set, which reads as "Left", while 0x4 reads as the vertical "Center".
  e->Flags = 0x4;
  sheet.ReloadPages();
  EXPECT_EQ(Text(page, 1238), "Left");
  EXPECT_EQ(Text(page, 1240), "Center");
}

TEST_F(ElementPagesTest, TimeFormatIsFilledOnceAndShowsInTheComposedPicture) {
  image->Rect = RECT{0, 0, 200, 60};
  OVERLAYELEMENT* e = AddElement(kElementTime, RECT{0, 0, 200, 60});
  std::strcpy(e->Font.lfFaceName, "DejaVu Sans");
  e->Font.lfHeight = -30;
  e->Color = RGB(255, 255, 255);
  // The transparent flag is set on purpose, to see the page clear it on opening. The fixed size
  // keeps the rectangle, and so the area Ink scans, the same for both formats.
  e->F1 = kF1Transparent | kF1FixedSize;
  CDlgTime* page = Open<CDlgTime>();
  EXPECT_EQ(e->Format, "%g:%m:%s %A");
  EXPECT_EQ(e->F1 & kF1Transparent, 0u);
  // A second load must find the format filled in and leave it alone.
  sheet.ReloadPages();
  EXPECT_EQ(e->Format, "%g:%m:%s %A");
  EXPECT_EQ(Text(page, 1191), "%g:%m:%s %A");
  EXPECT_TRUE(Checked(page, 1031) && Checked(page, 1037));

  Type(page, 1191, ".");
  // A single dot is the baseline. Four wide letters must add more than 100 pixels, which shows
  // that the typed format reaches the composed picture and not just the fields.
  const int dot = Ink(*e, {0, 0, 0});
  Type(page, 1191, "WWWW");
  EXPECT_EQ(e->Format, "WWWW");
  EXPECT_EQ(e->Data, "WWWW");
  EXPECT_GT(Ink(*e, {0, 0, 0}), dot + 100);

  // Two independent pairs of radio buttons: 1031 and 1033 choose the clock's time base, 1037 and
  // 1039 between text and an analog clock. With the analog clock the format has no use, so its
  // field is disabled.
  Click(page, 1033);
  EXPECT_TRUE(e->F1 & kF1Utc);
  EXPECT_TRUE(Checked(page, 1037));  // the other group keeps its choice
  Click(page, 1039);
  EXPECT_TRUE(e->F1 & kF1AnalogClock);
  EXPECT_FALSE(Enabled(page, 1191));
  Click(page, 1037);
  EXPECT_TRUE(Enabled(page, 1191));
}

TEST_F(ElementPagesTest, DateStylesBecomeFormatsAndTypedFormatsSelectTheirEntry) {
  OVERLAYELEMENT* e = AddElement(kElementDate);
  e->F1 = 0x10000;  // as inserted: the short style
  CDlgDate* page = Open<CDlgDate>();
  EXPECT_EQ(Text(page, 1026), "Sat, Dec 25, 2002");
  // The style bits are turned into a format string once and then cleared, so from here on Format
  // alone decides the look.
  EXPECT_EQ(e->F1 & 0x7F0000, 0u);
  EXPECT_EQ(e->Format, "%w, %b %D, %Y");  // the look survives the cleared bit

  Type(page, 1036, "%d-%c-%y");
  EXPECT_EQ(e->Format, "%d-%c-%y");
  // The list catches up with a typed format at the reload: a format equal to a listed one selects
  // that entry, and one without a match, such as "%Y", selects "< custom >".
  sheet.ReloadPages();
  EXPECT_EQ(Text(page, 1026), "European (25-12-02)");
  Type(page, 1036, "%Y");
  sheet.ReloadPages();
  EXPECT_EQ(Text(page, 1026), "< custom >");

  // Earlier steps have sent notices of their own, so the count starts again for the single choice
  // below.
  context.notices.clear();
  Choose(page, 1026, "Internet (2002.12.25)");
  EXPECT_EQ(e->Format, "%Y.%c.%d");
  EXPECT_EQ(Text(page, 1036), "%Y.%c.%d");
  EXPECT_EQ(context.notices.size(), 2u);  // once for the format, once for the fitted size
  // "< custom >" stands for no format of its own, so choosing it keeps the current one and sends
  // nothing.
  Choose(page, 1026, "< custom >");
  EXPECT_EQ(e->Format, "%Y.%c.%d");
  EXPECT_EQ(context.notices.size(), 2u);

  Click(page, 1043);
  EXPECT_TRUE(e->F1 & kF1Calendar);
  Click(page, 1033);
  EXPECT_TRUE(e->F1 & kF1Utc);
  EXPECT_TRUE(Checked(page, 1043));
}

TEST_F(ElementPagesTest, SpecialTextStoresTheKind) {
  OVERLAYELEMENT* e = AddElement(kElementSpecialText);
  CDlgSpecialText* page = Open<CDlgSpecialText>();
  auto* kinds = page->Control<QComboBox>(1212);
  ASSERT_EQ(kinds->count(), 2);
  EXPECT_EQ(kinds->itemText(0), "CPU Load");  // sorted
  // The new element shows the second entry of the sorted list, so the page does not simply select
  // the first one.
  EXPECT_EQ(Text(page, 1212), "Foreground Window");
  Choose(page, 1212, "CPU Load");
  EXPECT_EQ(e->Driver, kSpecialCpuLoad);
}

TEST_F(ElementPagesTest, BackgroundPageShowsWhatTheTypeHasAndStoresTranslucencyExactly) {
  OVERLAYELEMENT* e = AddElement(kElementRectangle);
  CDlgRect* page = Open<CDlgRect>();
  // The same page class serves rectangles and other types, and hides the controls a rectangle has
  // no use for. They come back at a reload once the type is text.
  for (int id : {1126, 1064, 1131}) EXPECT_TRUE(page->Control(id)->isHidden()) << id;
  EXPECT_FALSE(Enabled(page, 1103));  // "Foundered" waits for "Border"
  Click(page, 1076);
  EXPECT_TRUE(Enabled(page, 1103));
  Click(page, 1103);
  EXPECT_EQ(e->F1 & (kF1Frame3D | kF1FrameSunken), kF1Frame3D | kF1FrameSunken);
  {
    ScopedPrompter prompter;
    prompter->ExpectColor(RGB(9, 8, 7), false);  // cancelled: nothing stored, still redrawn
    Click(page, 1040);
  }
  EXPECT_EQ(e->BackgroundColor, 0u);

  e->Type = kElementText;
  sheet.ReloadPages();
  EXPECT_FALSE(page->Control(1064)->isHidden());
  Click(page, 1126);
  EXPECT_TRUE(e->F1 & kF1FillBackground);
  struct Case {
    const char* typed;
    uint32_t stored;
    const char* shownAfter;
  };
  // Stored in hundredths of a percent, with further digits cut off: 12.345 becomes 1234. Values
  // outside 0 to 100, below as well as above, become 10000. In binary floating point 0.29 * 100
  // and 4.35 * 100 fall just short of 29 and 435, so a plain cast after the product would store 28
  // and 434.
  for (const Case& c : {Case{"12.345", 1234, "12.34"}, Case{"0.29", 29, "0.29"}, Case{"-1", 10000, "100.00"},
                        Case{"150", 10000, "100.00"}, Case{"4.35", 435, "4.35"}}) {
    Type(page, 1064, c.typed);
    EXPECT_EQ(e->Translucency, c.stored) << c.typed;
    emit page->Control<QLineEdit>(1064)->editingFinished();  // the typing ends
    sheet.ReloadPages();
    EXPECT_EQ(Text(page, 1064), c.shownAfter) << c.typed;
  }
}

TEST_F(ElementPagesTest, TranslucencyTypedKeyByKeyIsNotRewrittenWhileTyping) {
  OVERLAYELEMENT* e = AddElement(kElementText);
  CDlgRect* page = Open<CDlgRect>();
  QLineEdit* field = page->Control<QLineEdit>(1064);
  field->selectAll();
  // The value is stored at each key, but tidying the text that early would break the typing: "1"
  // turned into "1.00" would put the next digits in the wrong place.
  QTest::keyClicks(field, "12.5");
  EXPECT_EQ(field->text(), "12.5");
  EXPECT_EQ(e->Translucency, 1250u);
  QTest::keyClick(field, Qt::Key_Return);  // the end of the typing tidies the field
  EXPECT_EQ(field->text(), "12.50");
}

TEST_F(ElementPagesTest, TransparencyKeysOutTheColourInTheComposedPicture) {
  image->Rect = RECT{0, 0, 8, 8};
  image->BckColor = RGB(0, 0, 255);
  // The two colours fill different sides of the picture: x = 1 is {200, 100, 50} and x = 6 is
  // green, the colour to be keyed out.
  const std::string pic = WriteBmp(dir.File("p.bmp"), 8, 8, {0, 255, 0}, {200, 100, 50});
  OVERLAYELEMENT* e = AddElement(kElementImageFile, RECT{0, 0, 8, 8});
  e->Data = pic;
  CDlgTransparency* page = Open<CDlgTransparency>();
  // The colour, both ranges and the hard edges mean nothing without transparency, so they wait for
  // box 1048.
  for (int id : {1061, 1070, 1073, 1117, 1119, 1029}) EXPECT_FALSE(Enabled(page, id)) << id;
  Click(page, 1048);
  for (int id : {1061, 1070, 1073, 1117, 1119, 1029}) EXPECT_TRUE(Enabled(page, id)) << id;
  {
    ScopedPrompter prompter;
    prompter->ExpectColor(RGB(0, 255, 0));
    Click(page, 1061);
  }
  Click(page, 1029);
  Type(page, 1073, "3");
  Type(page, 1119, "4");
  EXPECT_EQ(e->F1 & (kF1Transparent | kF1HardEdges), kF1Transparent | kF1HardEdges);
  EXPECT_EQ(e->TransparentColor, RGB(0, 255, 0));
  EXPECT_EQ(e->ChromaPositive, 3);
  EXPECT_EQ(e->ChromaNegative, 4);
  ASSERT_EQ(list.BuildImage(image, false), 1);
  EXPECT_EQ(PixelAt(*image->composed, 1, 4), (Bgr{200, 100, 50}));
  EXPECT_EQ(PixelAt(*image->composed, 6, 4), (Bgr{255, 0, 0}));  // keyed out: the blue background
  Click(page, 1048);
  // Read without another BuildImage call: clearing the box must itself have led to a new
  // composition, which brings the green back.
  EXPECT_EQ(PixelAt(*image->composed, 6, 4), (Bgr{0, 255, 0}));
}

TEST_F(ElementPagesTest, ImagePageChoosesFilesAndMakesAnEffectsChain) {
  const std::string a = WriteBmp(dir.File("a.bmp"), 4, 4, {1, 1, 1});
  const std::string b = WriteBmp(dir.File("b.png"), 4, 4, {2, 2, 2});
  OVERLAYELEMENT* e = AddElement(kElementImageFile, RECT{0, 0, 40, 30});
  e->Data = a;
  CDlgImageElement* page = Open<CDlgImageElement>();
  EXPECT_EQ(page->Control<QComboBox>(1101)->count(), 2);
  Choose(page, 1101, "a.bmp");  // the current file: nothing
  EXPECT_TRUE(context.notices.empty());
  Choose(page, 1101, "b.png");
  // The list shows bare file names, while the element stores the full path, built with the folder
  // of its current file.
  EXPECT_EQ(e->Data, b);
  EXPECT_EQ(context.notices, (std::vector<int>{1}));  // a fresh grab
  Type(page, 1101, "a.bmp");  // a name in the current file's folder
  EXPECT_EQ(e->Data, a);
  // On an image element this box uses the bit named kF1AnalogClock, which the time page uses for
  // its clock. What the bit means depends on the element type, so don't change it for one type
  // alone.
  Click(page, 1110);
  Click(page, 1077);
  EXPECT_EQ(e->F1 & (kF1AnalogClock | kF1KeepAspect), kF1AnalogClock | kF1KeepAspect);
  Type(page, 1064, "50");
  EXPECT_EQ(e->Translucency, 5000u);

  ASSERT_FALSE(e->effects);
  Click(page, 1252);  // no editor here: the chain is made all the same
  ASSERT_TRUE(e->effects);
  EXPECT_EQ(e->effects->SourceName(), "a.bmp");
  // The size comes from the element's rectangle, 40x30, and not from the file, which is 4x4.
  EXPECT_EQ(e->effects->SourceWidth(), 40);
  EXPECT_EQ(e->effects->SourceHeight(), 30);
}

TEST_F(ElementPagesTest, InternetImageChangesOnlyWhenApplied) {
  OVERLAYELEMENT* e = AddElement(kElementInternetImage);
  e->Data = "http://127.0.0.1/old.jpg";
  e->Format = "JPG";
  // PrevData and the tick start out filled, so that the reset by the apply button can be seen.
  e->PrevData = e->Data;
  e->NextDownloadTick = 99999;
  CDlgInternetImage* page = Open<CDlgInternetImage>();
  EXPECT_EQ(Text(page, 1211), "JPG");
  Type(page, 1175, "http://127.0.0.1/cam/pic.png");
  // The type follows the extension in the address as it is typed, but only in the control. The
  // element keeps its old address until the button is clicked.
  EXPECT_EQ(Text(page, 1211), "PNG");
  EXPECT_EQ(e->Data, "http://127.0.0.1/old.jpg");
  EXPECT_TRUE(context.notices.empty());
  Click(page, 1176);
  EXPECT_EQ(e->Data, "http://127.0.0.1/cam/pic.png");
  EXPECT_EQ(e->Format, "PNG");
  EXPECT_TRUE(e->PrevData.empty());
  // With no previous address and a tick of 0, nothing from the old address delays or replaces the
  // new one.
  EXPECT_EQ(e->NextDownloadTick, 0u);
  EXPECT_EQ(context.notices.size(), 1u);
}

TEST_F(ElementPagesTest, VideoPageListsTheDevicesAndStartsCapture) {
  OVERLAYELEMENT* e = AddElement(kElementVideo);
  CDlgVideo* page = Open<CDlgVideo>();
  auto* devices = page->Control<QComboBox>(1011);
  ASSERT_GT(devices->count(), 0);
  const QString last = devices->itemText(devices->count() - 1);
  EXPECT_TRUE(last.contains(" (")) << last.toStdString();
  Choose(page, 1011, last);
  // The driver number is the data kept with the entry. It need not equal the position in the list.
  EXPECT_EQ(e->Driver, static_cast<uint32_t>(devices->itemData(devices->count() - 1).toInt()));
  EXPECT_EQ(context.captureStarts, 1);
  Click(page, 1077);
  EXPECT_TRUE(e->F1 & kF1KeepAspect);
}

TEST_F(ElementPagesTest, WindowCaptureWithoutADisplaySaysWhyOnlyTheTwoEntriesAreListed) {
  // Has to be in place before the page opens, because the page looks for windows while it fills
  // its list.
  ScopedDisplay noDisplay("");
  OVERLAYELEMENT* e = AddElement(kElementScreenCapture);
  CDlgWindowCapture* page = Open<CDlgWindowCapture>();
  auto* windows = page->Control<QComboBox>(1204);
  ASSERT_EQ(windows->count(), 2);
  EXPECT_EQ(Text(page, 1204), "< desktop >");
  EXPECT_NE(page->ListNote().find("DISPLAY"), std::string::npos) << page->ListNote();
  Choose(page, 1204, "< active window >");
  EXPECT_EQ(e->Data, "< active window >");
  // Choosing a listed entry asks for a fresh grab, the value 1. The unknown title typed next is
  // stored but adds no notice.
  EXPECT_EQ(context.notices, (std::vector<int>{1}));
  Type(page, 1204, "Some Window");  // no such window, as before: no recomposition
  EXPECT_EQ(e->Data, "Some Window");
  EXPECT_EQ(context.notices.size(), 1u);
}

// Each page shows a change made elsewhere (the element grid, a paste) at the next reload.
TEST_F(ElementPagesTest, PagesShowOutsideChangesAtTheReload) {
  OVERLAYELEMENT* e = AddElement(kElementInternetImage);
  {
    CDlgTransparency* page = Open<CDlgTransparency>();
    e->F1 = kF1Transparent | kF1HardEdges;
    e->ChromaPositive = 40;
    e->TransparentColor = RGB(4, 5, 6);
    sheet.ReloadPages();
    EXPECT_TRUE(Checked(page, 1048) && Checked(page, 1029) && Enabled(page, 1070));
    EXPECT_EQ(Text(page, 1073), "40");
    EXPECT_EQ(page->Control<CColorBox>(1221)->GetColor(), RGB(4, 5, 6));
    // Empties the sheet for the next page, so the page pointer must not be used after this. The
    // element stays and is given another type for the blocks that follow.
    sheet.RemoveAllPages();
  }
  {
    CDlgInternetImage* page = Open<CDlgInternetImage>();
    e->Data = "http://127.0.0.1/a.bmp";
    e->Format = "bm";
    sheet.ReloadPages();
    EXPECT_EQ(Text(page, 1175), "http://127.0.0.1/a.bmp");
    EXPECT_EQ(Text(page, 1211), "BMP");  // the entry that begins with the type
    sheet.RemoveAllPages();
  }
  e->Type = kElementSpecialText;
  {
    CDlgSpecialText* page = Open<CDlgSpecialText>();
    e->Driver = kSpecialCpuLoad;
    sheet.ReloadPages();
    EXPECT_EQ(Text(page, 1212), "CPU Load");
    sheet.RemoveAllPages();
  }
  e->Type = kElementVideo;
  {
    CDlgVideo* page = Open<CDlgVideo>();
    auto* devices = page->Control<QComboBox>(1011);
    ASSERT_GT(devices->count(), 0);
    e->Driver = static_cast<uint32_t>(devices->itemData(0).toInt());
    e->F1 = kF1KeepAspect;
    sheet.ReloadPages();
    EXPECT_EQ(devices->currentIndex(), 0);
    EXPECT_TRUE(Checked(page, 1077));
  }
  // Covers all the reloads above: filling the controls from the element must not be taken for an
  // edit, or each reload would trigger a recomposition.
  EXPECT_TRUE(context.notices.empty());
}

TEST_F(ElementPagesTest, WithoutASelectedElementPagesChangeNothing) {
  OVERLAYELEMENT* e = AddElement(kElementText);
  CDlgRect* page = Open<CDlgRect>();
  // The click still reaches the control, but with nothing selected there is no element to write
  // to.
  context.selected = nullptr;
  Click(page, 1076);
  EXPECT_EQ(e->F1 & kF1Frame3D, 0u);
  // An element of another image is no selection of the current image either.
  list.SetCurrentPosition(1);
  context.selected = e;
  Click(page, 1076);
  EXPECT_EQ(e->F1 & kF1Frame3D, 0u);
}

}  // namespace

// Xlib's macros (None, Status, Bool...) clash with Qt's names, so it comes after them.
#include <X11/Xlib.h>

namespace {

TEST_F(ElementPagesTest, WindowCaptureListsTheWindowsOfTheDisplayAndRecomposesWhileTheTitleMatches) {
  XvfbServer server;
  if (server.Display().empty()) GTEST_SKIP() << "Xvfb is not available";
  ScopedDisplay display(server.Display());
  ::Display* d = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 40, 30, 0, 0, 0xFF0000);
  XStoreName(d, w, "Peltrane Page Window");
  XMapWindow(d, w);
  // Waits until the server has handled the requests. Without it the page, which uses a connection
  // of its own, could list the windows before this one is mapped and named.
  XSync(d, False);

  OVERLAYELEMENT* e = AddElement(kElementScreenCapture);
  CDlgWindowCapture* page = Open<CDlgWindowCapture>();
  auto* windows = page->Control<QComboBox>(1204);
  EXPECT_TRUE(page->ListNote().empty()) << page->ListNote();
  EXPECT_GE(windows->findText("Peltrane Page Window"), 0);
  // The two fixed entries, desktop and active window, plus the one window made here.
  EXPECT_EQ(windows->count(), 3);
  struct Step {
    const char* typed;
    size_t notices;  // recomposed while the text names a window, and once when it stops
  };
  // The counts are running totals. The first text names no window, the full title matches (1),
  // losing the last letter ends the match (2), losing another changes nothing (2), and the full
  // title matches again (3).
  for (const Step& s : {Step{"Peltrane Page", 0}, Step{"Peltrane Page Window", 1}, Step{"Peltrane Page Windo", 2},
                        Step{"Peltrane Page Wind", 2}, Step{"Peltrane Page Window", 3}}) {
    Type(page, 1204, s.typed);
    EXPECT_EQ(e->Data, s.typed);
    EXPECT_EQ(context.notices.size(), s.notices) << s.typed;
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}

}  // namespace

namespace {

TEST_F(ElementPagesTest, ANumberTypedShowsWhatWasStoredOnceItsEditEnds) {
  OVERLAYELEMENT* text = AddElement(kElementText, RECT{0, 0, 40, 20});
  CDlgText* textPage = Open<CDlgText>();
  // While keys arrive the field keeps the text as typed. Return ends the edit and puts the stored
  // number there: "-5x" is read up to the letter, 999 is limited to 200, and "12abc" gives 12.
  const struct {
    int id;
    const char* typed;
    const char* shown;
  } numbers[] = {{1227, "-5x", "-5"}, {1234, "999", "200"}, {1231, "12abc", "12"}};
  for (const auto& c : numbers) {
    auto* field = textPage->Control<QLineEdit>(c.id);
    ASSERT_TRUE(field) << c.id;
    field->selectAll();
    QTest::keyClicks(field, c.typed);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text().toStdString(), c.shown) << c.id;
  }
  EXPECT_EQ(text->Font.lfEscapement, -5);
  EXPECT_EQ(text->Shadow, 200);
  // A trackbar's number: "-5x" is no unsigned number and stores 0, which it then shows.
  OVERLAYELEMENT* picture = AddElement(kElementImageFile, RECT{0, 0, 8, 8});
  // A value other than 0, so the 0 stored below is seen to come from the typed text.
  picture->ChromaPositive = 30;

  CDlgTransparency* page = Open<CDlgTransparency>();
  Click(page, 1048);
  auto* chroma = page->Control<QLineEdit>(1073);
  ASSERT_TRUE(chroma);
  chroma->selectAll();
  QTest::keyClicks(chroma, "-5x");
  QTest::keyClick(chroma, Qt::Key_Return);
  EXPECT_EQ(picture->ChromaPositive, 0);
  EXPECT_EQ(chroma->text().toStdString(), "0");
}

}  // namespace
