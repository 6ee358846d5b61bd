// The HTML builder on the offscreen platform: the scheme tree, loading and republishing
// (once the typing pauses), the user's values through "HtmlVars.cfg", "Defaults", the
// split, and the preview.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <utility>

#include "capture/image_list.h"
#include "controls/shell_open.h"
#include "controls/ui_clock.h"
#include "controls/window_placement.h"
#include "dialogs/html_builder.h"
#include "dialogs/html_preview.h"
#include "dialogs/html_var_list.h"
#include "dialogs/publish_html_dlg.h"
#include "dialogs/webserver_pages.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/key_tree.h"
#include "foundation/reg_value_list.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "platform/system_info.h"
#include "publish/html_scheme.h"
#include "publish/shipped_schemes.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "support_ui/scripted_prompter.h"
#include "webserver/fake_host.h"
#include "webserver/server_log.h"
#include "webserver/web_server.h"
#include "webserver/web_stores.h"

namespace fs = std::filesystem;

namespace {

// Three rows come out of this: Title from the shared [vars], then the heading Colours and
// Background from the scheme's own [lvars]. The "main" line has to stay ahead of [files], because
// the main page test replaces the first "index.htm" it finds and must hit that one.
const char* const kDemoScheme =
    "REGEDIT4\r\n\r\n"
    "[settings]\r\n\"main\"=\"index.htm\"\r\n\r\n"
    "[vars]\r\n\"Title\"=\"Demo\"\r\n\r\n"
    "[lvars]\r\n\"*Colours\"=\"\"\r\n\"Background\"=\"#102030\"\r\n\r\n"
    "[type]\r\n\"Background\"=\"rgb\"\r\n\r\n"
    "[files]\r\n\"index.htm\"=\"\"\r\n\"style.css\"=\"\"\r\n";
// Each <!--$$$Name--> mark is replaced by the variable's value when the page is published. The
// tests compare the whole result, so a change here has to be made in the expected strings too.
const char* const kDemoPage =
    "<html><head><title><!--$$$Title--></title></head>"
    "<body style=\"background:<!--$$$Background-->\"><p>demo</p></body></html>";

// Gives each test a program folder with a small scheme in it, empty settings and variable trees,
// and a clock that moves when the test says so. A test fills the stores, builds a dialog on them,
// acts on its widgets and then reads the published sample or the trees.
class HtmlBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMsgList().RemoveAll();
    templates = program.File("HTML Templates");
    WriteFile("HTML Templates/Demo/demo.htp", kDemoScheme);
    WriteFile("HTML Templates/Demo/index.htm", kDemoPage);
    WriteFile("HTML Templates/Demo/style.css", "p { color: red }");
    // The same scheme text under an upper-case extension: the tree has to leave it out because of
    // its name, as nothing in its content differs.
    WriteFile("HTML Templates/Demo/Old.HTP", kDemoScheme);
    fs::create_directories(templates + "/Empty");
    // The stores point at the fixture's own members, so what a test puts into settings, webServer
    // or htmlVars before it builds a dialog is what that dialog works from.
    stores.settings = &settings;
    stores.ftp = &ftp;
    stores.smtp = &smtp;
    stores.webServer = &webServer;
    stores.htmlVars = &htmlVars;
    stores.hostAddress = "192.0.2.7";
    // With a manual clock the republish delay passes through clock.Advance, so the tests can stand
    // one millisecond before its end without sleeping.
    ui::SetUiClock(&clock);
    // Where the engine cannot run, the preview would open the desktop's browser.
    ui::SetShellOpener([this](const std::string& page) {
      opened.push_back(page);
      return true;
    });
  }
  // The opener captures this fixture and the clock is one of its members, so both have to be
  // unhooked before the fixture is destroyed.
  void TearDown() override {
    ui::SetShellOpener(nullptr);
    ui::SetUiClock(nullptr);
  }

  // Names are relative to the program folder, and missing folders on the way are made. Binary mode
  // keeps the \r\n of the scheme texts as written, and truncation lets a test replace a file that
  // SetUp wrote.
  void WriteFile(const std::string& name, const std::string& bytes) {
    fs::create_directories(fs::path(program.File(name)).parent_path());
    std::ofstream(program.File(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  // Searches the whole tree for an item with exactly this text and takes the first, so names used
  // in a test should occur once. Gives null when there is none.
  static QTreeWidgetItem* Find(QTreeWidget* tree, const QString& text) {
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  static std::string Sample(const std::string& name) { return TempDir::Read(HtmlPreviewFolder() + "/" + name); }
  // A row that does not exist gives a marker text, so the comparison fails with a readable message
  // instead of reading through a null row.
  static std::string Cell(CHtmlVarList* list, int row, int column) {
    const GRIDROW* r = list->Rows().Row(row);
    return r ? r->cells.at(column).text : std::string("<no row>");
  }
  // The middle of the value cell of a row.
  static QPoint ValuePoint(CHtmlVarList* list, int row) {
    // A tree column shifts the cells by 16 pixels, and the first column's width leads to the value
    // column. The y value counts rows from the top of an unscrolled list, so after scrolling only
    // the x value still holds; the wheel test takes its y from the row's real rectangle.
    const int x = (list->Rows().TreeColumn() ? 16 : 0) + list->Header().GetColumnWidth(0) + 20;
    return QPoint(x, 20 + row * CPropList::kRowHeight + 11);
  }
  // Opens a text row's editor with a click and types the text over its value, as a user does.
  static QLineEdit* TypeInto(CHtmlVarList* list, int row, const char* text) {
    QTest::mouseClick(list, Qt::LeftButton, {}, ValuePoint(list, row));
    // A click on the row being edited deselects it; the next one opens its editor.
    if (!list->Editor().IsOpen()) QTest::mouseClick(list, Qt::LeftButton, {}, ValuePoint(list, row));
    // Null when the row's editor is of another kind, such as a combo or a colour button.
    auto* edit = qobject_cast<QLineEdit*>(list->Editor().Control(CDlgPropEdit::kMainId));
    if (!edit) return nullptr;
    edit->selectAll();
    // The editor is left open with the text in it, so that each caller can end the typing in its
    // own way: Return, Tab or a click somewhere else.
    QTest::keyClicks(edit, text);
    return edit;
  }
  // Opens a scheme of the tree as a user does: the folder opened by the keyboard, the
  // scheme clicked.
  void ClickScheme(CDlgHtmlBuilder& builder, const char* folder, const char* scheme) {
    // The asserts below leave this helper but not the test that called it, so after a failure here
    // the caller still runs on with whatever scheme was loaded before.
    QTreeWidget* tree = builder.Tree();
    QTreeWidgetItem* item = Find(tree, folder);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    // The Right key expands the folder that the click made current. Until then the scheme below it
    // has no place on the screen.
    QTest::keyClick(tree->viewport(), Qt::Key_Right);
    item = Find(tree, scheme);
    ASSERT_NE(item, nullptr);
    // An item under a closed folder has an empty rectangle, and a click at its centre would land
    // on something else.
    ASSERT_FALSE(tree->visualItemRect(item).isEmpty());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    // Proves that the click loaded the scheme meant, not just some scheme.
    ASSERT_EQ(builder.Session().SchemePath(), templates + "/" + folder + "/" + scheme);
    builder.Vars()->RenderCanvas();
  }
  // The templates folder holds the schemes that ship with the program.
  void UseShippedSchemes() {
    // Has to run before a builder is made, as the folder is passed on through the
    // "HTMLTemplatesDir" setting. Without that setting the builder lists "HTML Templates" in the
    // program folder, where SetUp put the Demo scheme.
    templates = program.File("Shipped Templates");
    ASSERT_TRUE(InstallShippedSchemes(templates));
    settings.SetString(settings.FindOrAddGroup("Settings"), "HTMLTemplatesDir", templates.c_str());
  }
  // Gives the loaded scheme's own buffer, so a test can read the value or write over it without an
  // editor. Neither lookup is checked: a scheme must be loaded and must hold both the key and the
  // name.
  static char* Value(CDlgHtmlBuilder& b, const char* key, const char* name) {
    return b.Session().Scheme().GetKey(key)->FindValue(name)->data.data();
  }

  // Declared first and so destroyed last, after the trees and stores that belong to it.
  ScopedProgramFolder program;
  std::string templates;
  CConfigFile settings, ftp, smtp;
  CKeyTree webServer, htmlVars;
  HtmlPublisherStores stores;
  ui::CManualUiClock clock;
  // Pages handed to the desktop's opener, in order. Nothing is really opened.
  std::vector<std::string> opened;
};

}  // namespace

// Walks from a closed state to a loaded one: a folder in the tree loads nothing and leaves
// publishing disabled, while a scheme file fills the list, writes the sample pages and enables it.
TEST_F(HtmlBuilder, TheTreeListsSchemesAndOnlySchemeFilesLoad) {
  CDlgHtmlBuilder builder(stores);
  QTreeWidget* tree = builder.Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  EXPECT_EQ(root->text(0), "HTML Schemes");
  EXPECT_TRUE(root->isExpanded());
  ASSERT_EQ(root->childCount(), 2);
  EXPECT_EQ(root->child(0)->text(0), "Demo");
  EXPECT_EQ(root->child(1)->text(0), "Empty");
  ASSERT_EQ(root->child(0)->childCount(), 1) << "Old.HTP is not a scheme file";
  EXPECT_FALSE(builder.PublishButton()->isEnabled());

  // Selecting a folder is not selecting a scheme, even when the folder holds just one.
  tree->setCurrentItem(Find(tree, "Demo"));
  EXPECT_FALSE(builder.Session().Loaded());
  EXPECT_EQ(builder.Vars()->Rows().RowCount(), 0u);
  EXPECT_FALSE(builder.PublishButton()->isEnabled());

  tree->setCurrentItem(Find(tree, "demo.htp"));
  ASSERT_TRUE(builder.Session().Loaded());
  // The sample is there without any step of the clock: loading publishes at once, and the delay
  // applies to edits.
  EXPECT_EQ(Sample("index.htm"),
            "<html><head><title>Demo</title></head><body style=\"background:#102030\"><p>demo</p></body></html>");
  EXPECT_EQ(Sample("style.css"), "p { color: red }");
  EXPECT_TRUE(builder.PublishButton()->isEnabled());
  EXPECT_EQ(builder.Preview()->ShownPage(), HtmlPreviewFolder() + "/index.htm");
  // Shared variables come first, then the local ones, in the scheme's order. The asterisk of
  // "*Colours" does not show in the row's text.
  ASSERT_EQ(builder.Vars()->Rows().RowCount(), 3u);
  EXPECT_EQ(Cell(builder.Vars(), 0, 0), "Title");
  EXPECT_EQ(Cell(builder.Vars(), 1, 0), "Colours");
  EXPECT_EQ(Cell(builder.Vars(), 2, 0), "Background");
  EXPECT_EQ(Cell(builder.Vars(), 2, 1), "#102030");
}

// Follows values through their whole life: edited, published after the pause, stored, written to a
// file, read back by a second builder and reset by "Defaults".
TEST_F(HtmlBuilder, AnEditRepublishesOnceTypingPausesAndSurvivesAReopen) {
  {
    CDlgHtmlBuilder builder(stores);
    builder.resize(700, 500);
    builder.show();
    // Key presses need an active window with the focus, so being merely exposed is not enough
    // here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&builder));
    builder.Tree()->setCurrentItem(Find(builder.Tree(), "demo.htp"));
    CHtmlVarList* list = builder.Vars();
    list->RenderCanvas();
    // The colour through the list's own editor and the colour chooser.
    QTest::mouseClick(list, Qt::LeftButton, {}, ValuePoint(list, 2));
    auto* chooser = qobject_cast<QPushButton*>(list->Editor().Control(CDlgPropEdit::kMainId));
    ASSERT_NE(chooser, nullptr);
    {
      ScopedPrompter prompter;
      // The answer has to be queued before the click, because the chooser asks for a colour while
      // the click is still being handled.
      prompter->ExpectColor(RGB(200, 10, 10));
      QTest::mouseClick(chooser, Qt::LeftButton);
    }
    // RGB(200, 10, 10) is written in hex digits per channel: 200 is C8 and 10 is 0A, which gives
    // #C80A0A.
    EXPECT_STREQ(Value(builder, "lvars", "Background"), "#C80A0A");
    clock.Advance(CDlgHtmlBuilder::kRepublishDelayMs);
    EXPECT_NE(Sample("index.htm").find("#C80A0A"), std::string::npos);
    // The title typed into its editor: told once the typing ends with Return, published
    // once the pause after it has passed.
    QLineEdit* title = TypeInto(list, 0, "Garden");
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(builder.RepublishPending()) << "told only as the typing ends";
    QTest::keyClick(title, Qt::Key_Return);
    // One millisecond short of the delay the republish is still pending and the page still shows
    // the old title; the single step further down completes it.
    clock.Advance(CDlgHtmlBuilder::kRepublishDelayMs - 1);
    EXPECT_TRUE(builder.RepublishPending());
    EXPECT_NE(Sample("index.htm").find("<title>Demo</title>"), std::string::npos) << "not republished at once";
    clock.Advance(1);
    EXPECT_FALSE(builder.RepublishPending());
    EXPECT_EQ(Sample("index.htm"),
              "<html><head><title>Garden</title></head><body style=\"background:#C80A0A\"><p>demo</p></body></html>");
    // Background comes from [lvars] and is stored under the scheme's own name, while Title comes
    // from [vars] and is stored in a key shared by the schemes. Both are in the tree while the
    // dialog is still open; the cancel test checks that Cancel takes them out again.
    EXPECT_STREQ(htmlVars.GetKey("lvars\\demo.htp")->GetText("Background", ""), "#C80A0A");
    EXPECT_STREQ(htmlVars.GetKey("vars")->GetText("Title", ""), "Garden");
    // Text still in the editor when "Publish >" is clicked is kept too.
    title = TypeInto(list, 0, "Garden Cam");
    ASSERT_NE(title, nullptr);
    QTest::mouseClick(builder.PublishButton(), Qt::LeftButton);
    EXPECT_EQ(builder.result(), QDialog::Accepted);
  }
  // Read after the builder is gone, so this is what "Publish >" left behind, including the text
  // that was never ended with Return.
  EXPECT_STREQ(htmlVars.GetKey("vars")->GetText("Title", ""), "Garden Cam");
  ASSERT_TRUE(htmlVars.SaveRegFile(program.File("HtmlVars.cfg").c_str()));

  CKeyTree reread;
  ASSERT_TRUE(reread.LoadRegFile(program.File("HtmlVars.cfg").c_str()));
  // The second builder gets the tree read from the file, not the one in memory, so a value lost in
  // saving or loading would show.
  stores.htmlVars = &reread;
  CDlgHtmlBuilder again(stores);
  again.Tree()->setCurrentItem(Find(again.Tree(), "demo.htp"));
  EXPECT_EQ(Cell(again.Vars(), 2, 1), "#C80A0A");
  EXPECT_NE(Sample("index.htm").find("<title>Garden Cam</title>"), std::string::npos);

  // "Defaults": the local values return to the scheme's, the shared ones stay the user's.
  again.DefaultsButton()->click();
  // The clock is not advanced here: "Defaults" republishes at once. Background falls back to the
  // scheme's #102030, while Title, being shared, stays "Garden Cam".
  EXPECT_EQ(Cell(again.Vars(), 2, 1), "#102030");
  EXPECT_EQ(Sample("index.htm"),
            "<html><head><title>Garden Cam</title></head><body style=\"background:#102030\"><p>demo</p></body></html>");
  // The scheme's own value is no longer the user's: none is kept for it.
  EXPECT_EQ(reread.GetKey("lvars\\demo.htp")->FindValue("Background"), nullptr);
  EXPECT_STREQ(reread.GetKey("vars")->GetText("Title", ""), "Garden Cam");
}

// Every kind of variable editor, each ended as a user ends it, reaches the page and
// "HtmlVars.cfg".
TEST_F(HtmlBuilder, EveryEditorStoresAndRepublishesHoweverItEnds) {
  // Six variables, one for each kind of editor, all shared ones. They make rows 0 to 5 in this
  // order, and the clicks below rely on it. Title has no entry under [type] and so gets the plain
  // text editor.
  WriteFile("HTML Templates/Demo/demo.htp",
            "REGEDIT4\r\n\r\n[settings]\r\n\"main\"=\"index.htm\"\r\n\r\n"
            "[vars]\r\n\"Title\"=\"Demo\"\r\n\"Cam\"=\"cam.jpg\"\r\n\"Size\"=\"small\"\r\n"
            "\"Level\"=\"50\"\r\n\"Colour\"=\"#102030\"\r\n\"Logo\"=\"logo.png\"\r\n\r\n"
            "[type]\r\n\"Cam\"=\"image\"\r\n\"Size\"=\"combo,small,large\"\r\n\"Level\"=\"slider,0,100\"\r\n"
            "\"Colour\"=\"rgb\"\r\n\"Logo\"=\"diskimg\"\r\n\r\n"
            "[files]\r\n\"index.htm\"=\"\"\r\n");
  // The page is nothing but the six values between bars, so a single comparison checks the edited
  // value and also that the other five were left alone.
  WriteFile("HTML Templates/Demo/index.htm",
            "<!--$$$Title-->|<!--$$$Cam-->|<!--$$$Size-->|<!--$$$Level-->|<!--$$$Colour-->|<!--$$$Logo-->");
  // Two real pictures in the scheme's folder give the picture editor something to move to: from
  // logo.png to other.png.
  CImageWrapper picture;
  COffscreenCanvas canvas;
  ASSERT_TRUE(canvas.Create(nullptr, 0, 0, 4, 4));
  ASSERT_TRUE(picture.FromBitmap(&canvas));
  ASSERT_TRUE(picture.Save(program.File("HTML Templates/Demo/logo.png").c_str()));
  ASSERT_TRUE(picture.Save(program.File("HTML Templates/Demo/other.png").c_str()));

  CDlgHtmlBuilder builder(stores);
  builder.resize(700, 500);
  builder.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&builder));
  builder.Tree()->setCurrentItem(Find(builder.Tree(), "demo.htp"));
  CHtmlVarList* list = builder.Vars();
  list->RenderCanvas();
  // Looked up anew at each call, because the main control is replaced when another row's editor
  // opens.
  auto main = [&] { return list->Editor().Control(CDlgPropEdit::kMainId); };
  // The cases build on each other: each page text holds the results of the edits before it, so
  // they can't be reordered or dropped one by one. The address typed in the fourth case, for
  // example, is expected in every later one.
  struct Case {
    const char* what;
    std::function<void()> edit;
    const char* page;
    const char* name;
    const char* stored;
  } cases[] = {
      {"text, Return, another row",
       [&] {
         QTest::keyClick(TypeInto(list, 0, "Typed Only Title"), Qt::Key_Return);
         QTest::mouseClick(list, Qt::LeftButton, {}, ValuePoint(list, 2));
       },
       "Typed Only Title|cam.jpg|small|50|#102030|logo.png", "Title", "Typed Only Title"},
      {"text, Tab", [&] { QTest::keyClick(TypeInto(list, 0, "Tabbed"), Qt::Key_Tab); },
       "Tabbed|cam.jpg|small|50|#102030|logo.png", "Title", "Tabbed"},
      {"text, a click on the tree",
       [&] {
         // No Return and no Tab: losing the focus to the tree has to be enough to store the text.
         TypeInto(list, 0, "Clicked Away");
         QTest::mouseClick(builder.Tree()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
       },
       "Clicked Away|cam.jpg|small|50|#102030|logo.png", "Title", "Clicked Away"},
      {"typed into the image combo, Return",
       [&] {
         QTest::mouseClick(list, Qt::LeftButton, {}, ValuePoint(list, 1));
         auto* box = qobject_cast<QComboBox*>(main());
         ASSERT_NE(box, nullptr);
         // Selected first, so that the typed address replaces the old cam.jpg instead of being
         // added to it.
         box->lineEdit()->selectAll();
         QTest::keyClicks(box->lineEdit(), "http://cam.example/live.jpg");
         QTest::keyClick(box->lineEdit(), Qt::Key_Return);
       },
       "Clicked Away|http://cam.example/live.jpg|small|50|#102030|logo.png", "Cam", "http://cam.example/live.jpg"},
      {"a choice picked with the keyboard",
       [&] {
         QTest::mouseClick(list, Qt::LeftButton, {}, ValuePoint(list, 2));
         ASSERT_NE(main(), nullptr);
         // The choices are small and large with small chosen, so one step down picks large.
         QTest::keyClick(main(), Qt::Key_Down);
       },
       "Clicked Away|http://cam.example/live.jpg|large|50|#102030|logo.png", "Size", "large"},
      {"the slider moved by a key",
       [&] {
         QTest::mouseClick(list, Qt::LeftButton, {}, ValuePoint(list, 3));
         ASSERT_NE(main(), nullptr);
         // One step of the slider from 50, within its range of 0 to 100, gives 51.
         QTest::keyClick(main(), Qt::Key_Right);
       },
       "Clicked Away|http://cam.example/live.jpg|large|51|#102030|logo.png", "Level", "51"},
      {"the colour chooser",
       [&] {
         QTest::mouseClick(list, Qt::LeftButton, {}, ValuePoint(list, 4));
         ScopedPrompter prompter;
         prompter->ExpectColor(RGB(1, 2, 3));
         QTest::mouseClick(main(), Qt::LeftButton);
       },
       "Clicked Away|http://cam.example/live.jpg|large|51|#010203|logo.png", "Colour", "#010203"},
      {"another picture of the scheme's folder",
       [&] {
         QTest::mouseClick(list, Qt::LeftButton, {}, ValuePoint(list, 5));
         ASSERT_NE(main(), nullptr);
         // The next picture in the list after logo.png is other.png.
         QTest::keyClick(main(), Qt::Key_Down);
       },
       "Clicked Away|http://cam.example/live.jpg|large|51|#010203|other.png", "Logo", nullptr},
  };
  // Each edit is followed by one full delay, so the page is published before it is read and no
  // pending change runs over into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.edit();
    clock.Advance(CDlgHtmlBuilder::kRepublishDelayMs);
    EXPECT_EQ(Sample("index.htm"), c.page);
    const std::string stored = htmlVars.GetKey("vars") ? htmlVars.GetKey("vars")->GetText(c.name, "") : "";
    // A null stored text marks the Logo case. Its value is kept as the full path of the picture,
    // which is known only at run time, while the page names just other.png.
    if (c.stored) { EXPECT_EQ(stored, c.stored); }
    else EXPECT_EQ(stored, templates + "/Demo/other.png");
  }
}

// The picture editor shows a scheme's own picture and browses its folder for pictures.
TEST_F(HtmlBuilder, ThePictureEditorStartsAtTheSchemesPicture) {
  WriteFile("HTML Templates/Demo/demo.htp",
            "REGEDIT4\r\n\r\n[settings]\r\n\"main\"=\"index.htm\"\r\n\r\n[vars]\r\n\"Logo\"=\"logo.png\"\r\n\r\n"
            "[type]\r\n\"Logo\"=\"diskimg\"\r\n\r\n[files]\r\n\"index.htm\"=\"\"\r\n");
  // The content is no picture at all, yet the file is offered: the list goes by the file's name.
  // The text file next to it has to stay out.
  WriteFile("HTML Templates/Demo/logo.png", "not read here");
  WriteFile("HTML Templates/Demo/notes.txt", "not a picture");
  CDlgHtmlBuilder builder(stores);
  builder.resize(700, 500);
  builder.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&builder));
  builder.Tree()->setCurrentItem(Find(builder.Tree(), "demo.htp"));
  CHtmlVarList* list = builder.Vars();
  list->RenderCanvas();
  QTest::mouseClick(list, Qt::LeftButton, {}, ValuePoint(list, 0));
  auto* box = qobject_cast<QComboBox*>(list->Editor().Control(CDlgPropEdit::kMainId));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->currentText(), "logo.png");
  ASSERT_EQ(box->count(), 2) << "\"< none >\" and the one picture";
  auto* browse = qobject_cast<QPushButton*>(list->Editor().Control(CDlgPropEdit::kCompanionId));
  ASSERT_NE(browse, nullptr);
  ScopedPrompter prompter;
  // An empty answer, so nothing is picked. The test is after what the dialog was asked: its title,
  // its starting file and its filter.
  prompter->ExpectOpen({});
  QTest::mouseClick(browse, Qt::LeftButton);
  ASSERT_EQ(prompter->asked().size(), 1u);
  EXPECT_EQ(prompter->asked()[0].text, "New File");
  EXPECT_EQ(prompter->asked()[0].initialPath, templates + "/Demo/logo.png");
  EXPECT_NE(prompter->asked()[0].caption.find("*.png"), std::string::npos) << prompter->asked()[0].caption;
  EXPECT_EQ(prompter->asked()[0].caption.find("*.*"), std::string::npos) << "pictures only";
}

// Checks the split from a bad stored value through a drag to what is stored on closing, together
// with the window's size.
TEST_F(HtmlBuilder, TheSplitIsCheckedDraggedAndKeptWithThePosition) {
  // A stored split of 950 is out of range. The builder must not lay itself out by it and starts at
  // 400 instead.
  settings.SetDword(settings.FindOrAddGroup("Settings"), "HtmlSplit", 950);
  CDlgHtmlBuilder builder(stores);
  EXPECT_EQ(builder.Split(), 400);
  EXPECT_GE(builder.minimumWidth(), 500);
  EXPECT_GE(builder.minimumHeight(), 375);
  builder.move(0, 0);
  builder.resize(640, 400);  // within the offscreen screen, so the placement is restorable
  builder.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&builder));
  // The split is a proportion, not a pixel position: HtmlSplitLineX turns it into the line's x for
  // a given width and HtmlSplitFromX turns it back. The preview starts 3 pixels to the right of
  // the line.
  const int line = HtmlSplitLineX(builder.width(), builder.Split());
  EXPECT_EQ(builder.Preview()->geometry().left(), line + 3);
  // Events are built by hand so that each move can say whether the button is held, which is what
  // tells a drag from a mere passing of the mouse.
  auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(x, 200), builder.mapToGlobal(QPointF(x, 200)), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(&builder, &event);
  };
  // Aims between the line and the preview's left edge, where the dialog itself is under the mouse
  // and a drag begins.
  send(QEvent::MouseButtonPress, line + 1, Qt::LeftButton);
  // Within the range where both panes keep their controls whole (the title needs some 390 pixels).
  send(QEvent::MouseMove, 230, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, 230, Qt::NoButton);
  EXPECT_EQ(builder.Split(), HtmlSplitFromX(230, 640));
  EXPECT_EQ(builder.Preview()->geometry().left(), HtmlSplitLineX(640, builder.Split()) + 3);
  send(QEvent::MouseMove, 500, Qt::NoButton);  // released: no more dragging
  EXPECT_EQ(builder.Split(), HtmlSplitFromX(230, 640));
  // Closed as by Cancel: the split and the position are kept all the same, unlike the variables.
  builder.reject();
  uint32_t stored = 0;
  EXPECT_TRUE(settings.GetDword(settings.FindGroup("Settings"), "HtmlSplit", &stored));
  EXPECT_EQ(stored, static_cast<uint32_t>(HtmlSplitFromX(230, 640)));
  // A plain widget takes the stored placement, which shows that it was saved under "Positions" as
  // "HtmlBuilder" and with the size set above.
  QWidget reopened;
  EXPECT_TRUE(ui::RestoreWindowPlacement(&settings, &reopened, "Positions", "HtmlBuilder", true, true))
      << settings.SaveToString();
  EXPECT_EQ(reopened.size(), QSize(640, 400));
}

// A main page that is missing or lies outside the scheme's folder must not be offered for
// publishing, by the button or by a direct call.
TEST_F(HtmlBuilder, AMissingOrEscapingMainPageNeverPublishes) {
  // From "HTML Templates/Demo" the path "../../secret.htm" leads exactly to this file. As it
  // exists, the page can only be refused for lying outside the scheme's folder.
  WriteFile("secret.htm", "private");
  for (const char* main : {"missing.htm", "../../secret.htm", "/etc/hostname"}) {
    SCOPED_TRACE(main);
    std::string scheme = kDemoScheme;
    // Replaces the nine characters of the first "index.htm", the value of "main". The entry under
    // [files] stays, which is why index.htm is still published while no page is shown.
    scheme.replace(scheme.find("index.htm"), 9, main);
    WriteFile("HTML Templates/Demo/demo.htp", scheme);
    CDlgHtmlBuilder builder(stores);
    builder.Tree()->setCurrentItem(Find(builder.Tree(), "demo.htp"));
    ASSERT_TRUE(builder.Session().Loaded());
    EXPECT_TRUE(fs::exists(HtmlPreviewFolder() + "/index.htm")) << "the scheme's files are still published";
    EXPECT_FALSE(builder.PublishButton()->isEnabled());
    EXPECT_EQ(builder.Preview()->ShownPage(), "");
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    // Called directly, since a click on the disabled button would do nothing. Even then the
    // builder has to answer with the message and give no page.
    builder.OnPublish();
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_EQ(prompter->asked()[0].text, "HTML page does not exist");
    EXPECT_TRUE(builder.PageToPublish().empty());
  }
}

// Checks what two combo editors offer: picture addresses made from the server's settings and its
// image map, and choices written in the scheme itself.
TEST_F(HtmlBuilder, TheImageVariableOffersTheServersAddresses) {
  // In the file the second type reads combo,small,"very large" with its quotes escaped. The quotes
  // hold a choice with a space together and are not part of it.
  WriteFile("HTML Templates/Demo/demo.htp",
            "REGEDIT4\r\n\r\n[settings]\r\n\"main\"=\"index.htm\"\r\n\r\n[vars]\r\n\"Cam\"=\"\"\r\n\"Size\"=\"small\"\r\n\r\n"
            "[type]\r\n\"Cam\"=\"image\"\r\n\"Size\"=\"combo,small,\\\"very large\\\"\"\r\n\r\n[files]\r\n\"index.htm\"=\"\"\r\n");
  settings.SetDword(settings.FindOrAddGroup("Settings"), "WebServerPort", 8080);
  webServer.GetOrAddKey("ImageMap")->SetString("live.jpg", "Image 1");
  CDlgHtmlBuilder builder(stores);
  builder.resize(700, 500);
  builder.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&builder));
  builder.Tree()->setCurrentItem(Find(builder.Tree(), "demo.htp"));
  CHtmlVarList* list = builder.Vars();
  list->RenderCanvas();
  // Opens the row's editor by a click and copies out the combo's entries. A row without a combo
  // gives an empty list, which fails the comparison.
  auto choicesOf = [&](int row) {
    QTest::mouseClick(list, Qt::LeftButton, {}, ValuePoint(list, row));
    std::vector<std::string> out;
    if (auto* box = qobject_cast<QComboBox*>(list->Editor().Control(CDlgPropEdit::kMainId))) {
      for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    }
    return out;
  };
  // One mapped name gives two entries: the full address from hostAddress, the port setting and the
  // name, and the bare name.
  EXPECT_EQ(choicesOf(0), (std::vector<std::string>{"http://192.0.2.7:8080/live.jpg", "live.jpg"}));
  EXPECT_EQ(choicesOf(1), (std::vector<std::string>{"small", "very large"}));
}

// Runs the real web engine: the page has to load once for the scheme and again after a changed
// value, with the new title each time.
TEST_F(HtmlBuilder, ThePreviewShowsTheSamplePage) {
  // The Chromium inside Qt WebEngine refuses to start as root while its sandbox is on.
  if (platform::RunningAsSuperuser()) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  if (!CHtmlPreview::EngineUsable(nullptr)) GTEST_SKIP() << "this build has no web engine";
  CDlgHtmlBuilder builder(stores);
  builder.resize(700, 500);
  builder.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&builder));
  ASSERT_TRUE(builder.Preview()->UsesEngine());
  int loads = 0;
  bool lastOk = false;
  // Pages load asynchronously. Counting the loads lets each wait below end at its own load, the
  // first or the second, and not at an earlier one. The handler is set before the scheme is chosen
  // so that the first load is not missed.
  builder.Preview()->onLoaded = [&](bool ok) {
    ++loads;
    lastOk = ok;
  };
  builder.Tree()->setCurrentItem(Find(builder.Tree(), "demo.htp"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return loads >= 1; }, 30000));
  EXPECT_TRUE(lastOk);
  EXPECT_EQ(builder.Preview()->Title(), "Demo");
  strcpy(Value(builder, "vars", "Title"), "Second");
  // The value was written past the editor, so the test has to report the change itself. The reload
  // then follows the same delay as a typed edit.
  builder.OnVarChanged();
  clock.Advance(CDlgHtmlBuilder::kRepublishDelayMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loads >= 2; }, 30000));
  EXPECT_EQ(builder.Preview()->Title(), "Second");
}

// The reverse case: run as root with the sandbox left on, the engine can't be used, and the page
// goes to the desktop's browser instead.
TEST_F(HtmlBuilder, WithoutTheEngineTheDesktopBrowserOpensThePageOnce) {
  if (!platform::RunningAsSuperuser()) GTEST_SKIP() << "the engine runs for this user";
  const char* old = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
  // Copied before the variable is removed, since the pointer from getenv need not stay valid
  // afterwards. It is set again at the end for the tests that follow in this process.
  const std::string saved = old ? old : "";
  unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
  opened.clear();
  {
    CDlgHtmlBuilder builder(stores);
    EXPECT_FALSE(builder.Preview()->UsesEngine());
    builder.Tree()->setCurrentItem(Find(builder.Tree(), "demo.htp"));
    strcpy(Value(builder, "vars", "Title"), "Again");
    // A second publish of the same page. It must not open another browser window, so the list
    // still holds a single entry.
    builder.RepublishNow();
    EXPECT_EQ(opened, std::vector<std::string>{HtmlPreviewFolder() + "/index.htm"});
  }
  if (old) setenv("QTWEBENGINE_DISABLE_SANDBOX", saved.c_str(), 1);
}

namespace {

// What curl finds at an address: the status and the content type.
std::string Fetch(const std::string& url) {
  std::string out;
  // The body is thrown away and -w prints just the two facts, so a served picture comes back as
  // "200 image/jpeg".
  RunCapture({"/usr/bin/curl", "--http1.0", "-s", "-o", "/dev/null", "-w", "%{http_code} %{content_type}", url}, &out,
             10000);
  return out;
}

// The text of the attribute that follows `after` in a page, "" when there is none.
std::string AttributeAfter(const std::string& page, const std::string& after, const char* attribute) {
  // Finds `after`, then the first such attribute behind it. With id="cam" and src it returns the
  // text of the next src="...", even if that stands in a later tag, so the attribute must follow
  // the marker in the page. Entities are returned as written, not decoded.
  const std::string key = std::string(attribute) + "=\"";
  const size_t at = page.find(after);
  const size_t start = at == std::string::npos ? at : page.find(key, at);
  if (start == std::string::npos) return {};
  const size_t end = page.find('"', start + key.size());
  return page.substr(start + key.size(), end - start - key.size());
}

// A body of a fetched address and its status: "200" and the bytes, through the program's
// own web server.
std::pair<std::string, std::string> FetchBody(const std::string& url, const std::string& into) {
  std::string code;
  // The body goes to the file and only the status to the captured output, so the bytes can be
  // compared exactly.
  RunCapture({"/usr/bin/curl", "--http1.0", "-s", "-o", into, "-w", "%{http_code}", url}, &code, 10000);
  return {code, TempDir::Read(into)};
}

// The src of every img of a page, as a browser reads the attribute (entities decoded).
std::vector<std::string> PictureSources(const std::string& path) {
  // Python's HTML parser decodes the entities in attribute values, so &amp; arrives as &, as it
  // would in a browser. With -c, the path given after the script is sys.argv[1].
  const char* script =
      "import sys, html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "  def handle_starttag(self, tag, attrs):\n"
      "    for k, v in attrs:\n"
      "      if tag == 'img' and k == 'src': print(v)\n"
      "P().feed(open(sys.argv[1], encoding='utf-8').read())\n";
  std::string out;
  RunCapture({kPython, "-c", script, path}, &out);
  std::vector<std::string> sources;
  std::istringstream lines(out);
  // One address per line. An img with an empty src prints an empty line and is left out.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) sources.push_back(line);
  return sources;
}

}  // namespace

// The names the Map Image dialog proposes, however odd, load from the published pages:
// every address the program writes is percent-encoded per segment and HTML-escaped in its
// attribute, so each src a browser reads fetches its picture from the program's server.
TEST_F(HtmlBuilder, PicturesOfEveryProposedMappedNameLoadFromThePublishedPages) {
  UseShippedSchemes();
  // Names full of characters with a meaning in addresses or HTML: quotes, ampersands, a hash, a
  // question mark and non-ASCII letters. "100%41" shows why the percent sign itself must be
  // encoded: left as it is, it would be decoded to "100A".
  const std::string images[] = {"Cam'\xC3\xBC'[&]%'", "cam #2", "100%41", "a?b;c&d=e"};
  CImgList document;
  FakeWebHost host;
  host.programFolder = program.path();
  CRegValueList* map = webServer.GetOrAddKey("ImageMap");
  std::vector<std::string> bodies;
  for (const std::string& image : images) {
    ASSERT_NE(document.AddImage(image.c_str()), nullptr);
    const std::string name = CDlgMapImage::ProposedName(image);
    // The same pair goes into the tree the builder reads and into the map the server answers from.
    // Each picture's bytes name its image, so a wrong picture can be told from the right one.
    map->SetString(name.c_str(), image);
    host.imageMap.emplace_back(name, image);
    host.images[image] = "the picture of " + image;
    bodies.push_back("the picture of " + image);
  }
  EXPECT_EQ(host.imageMap.front().first, "Cam'\xC3\xBC'[&]%'.jpg");
  stores.images = &document;
  stores.hostAddress = "127.0.0.1";
  CServerLog log;
  CWebServer server(&host, &log);
  ASSERT_TRUE(server.Start(0, 4));
  // The server was started on port 0 and picks a free one, so the setting can be written only now,
  // and it must be there before a builder makes its addresses.
  settings.SetDword(settings.FindOrAddGroup("Settings"), "WebServerPort", static_cast<uint32_t>(server.Port()));
  TempDir fetched;
  const struct {
    const char* folder;
    const char* scheme;
    std::vector<std::string> pages;
    size_t pictures;  // of the served ones, on its pages
  } schemes[] = {{"Live Image", "live.htp", {"index.htm"}, 1}, {"Gallery", "gallery.htp", {"index.htm", "view.htm"}, 4}};
  for (const auto& scheme : schemes) {
    SCOPED_TRACE(scheme.scheme);
    CDlgHtmlBuilder builder(stores);
    builder.resize(700, 500);
    builder.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&builder));
    ClickScheme(builder, scheme.folder, scheme.scheme);
    QTest::mouseClick(builder.DefaultsButton(), Qt::LeftButton);
    QTest::mouseClick(builder.PublishButton(), Qt::LeftButton);
    ASSERT_EQ(builder.result(), QDialog::Accepted);
    // A set of the different bodies: a picture shown on both pages counts once. The gallery must
    // therefore reach all four images, while the live page shows one.
    std::set<std::string> seen;
    for (const std::string& page : scheme.pages) {
      for (const std::string& src : PictureSources(HtmlPreviewFolder() + "/" + page)) {
        if (src.rfind("http://", 0) != 0) continue;  // the logo, a file beside the page
        SCOPED_TRACE(page + ": " + src);
        const auto [code, body] = FetchBody(src, fetched.File("picture"));
        EXPECT_EQ(code, "200");
        EXPECT_NE(std::find(std::begin(bodies), std::end(bodies), body), std::end(bodies)) << body;
        seen.insert(body);
      }
    }
    EXPECT_EQ(seen.size(), scheme.pictures);
  }
  server.Stop();
}

// Cancel keeps nothing of the builder's run in "HtmlVars.cfg"; "Publish >" keeps only the
// values the user changed, so a picture address the user never chose is no value of theirs
// and the pictures the server serves later still reach the page.
TEST_F(HtmlBuilder, CancelKeepsNothingAndOnlyChangedValuesAreTheUsers) {
  UseShippedSchemes();
  // Stored before either run. It has to come through both the cancelled and the published one
  // unchanged.
  htmlVars.GetOrAddKey("vars")->SetString("Footer", "kept from before");
  // The stored text without its header, which names the second it was made.
  const auto values = [&] {
    // Cuts the text at the first key, so that two renderings made in different seconds still
    // compare equal.
    const std::string text = htmlVars.RenderRegText();
    return text.substr(text.find("\r\n["));
  };
  const std::string before = values();
  // Makes one complete edit: opens the scheme, finds the Title row by its name rather than by
  // position, types, ends with Return and lets the delay pass. The last check shows that the edit
  // did reach the page, so Cancel really has something to take back.
  auto editTitle = [&](CDlgHtmlBuilder& builder, const char* title) {
    ClickScheme(builder, "Live Image", "live.htp");
    CHtmlVarList* list = builder.Vars();
    int row = -1;
    for (uint32_t r = 0; r < list->Rows().RowCount(); ++r)
      if (Cell(list, static_cast<int>(r), 0) == "Title") row = static_cast<int>(r);
    ASSERT_GE(row, 0);
    QLineEdit* edit = TypeInto(list, row, title);
    ASSERT_NE(edit, nullptr);
    QTest::keyClick(edit, Qt::Key_Return);
    clock.Advance(CDlgHtmlBuilder::kRepublishDelayMs);
    EXPECT_NE(Sample("index.htm").find(std::string("<title>") + title + "</title>"), std::string::npos);
  };
  {
    CDlgHtmlBuilder builder(stores);
    builder.resize(700, 500);
    builder.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&builder));
    editTitle(builder, "Cancelled Cam");
    QTest::mouseClick(builder.CancelButton(), Qt::LeftButton);
  }
  EXPECT_EQ(values(), before) << "Cancel stores nothing";
  {
    CDlgHtmlBuilder builder(stores);
    builder.resize(700, 500);
    builder.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&builder));
    editTitle(builder, "Porch Cam");
    QTest::mouseClick(builder.PublishButton(), Qt::LeftButton);
    ASSERT_EQ(builder.result(), QDialog::Accepted);
  }
  EXPECT_STREQ(htmlVars.GetKey("vars")->GetText("Title", ""), "Porch Cam");
  EXPECT_STREQ(htmlVars.GetKey("vars")->GetText("Footer", ""), "kept from before");
  // The key may be absent altogether or be there without these names. Both mean that nothing was
  // stored for the user. A stored ImageUrl would pin the address and keep the picture mapped below
  // from showing.
  CRegValueList* local = htmlVars.GetKey("lvars\\live.htp");
  EXPECT_TRUE(!local || !local->FindValue("ImageUrl")) << htmlVars.RenderRegText();
  EXPECT_TRUE(!local || !local->FindValue("RefreshSeconds")) << htmlVars.RenderRegText();

  // An image mapped later: its address reaches the page, the user's title stays.
  CImgList document;
  ASSERT_NE(document.AddImage("Porch"), nullptr);
  webServer.GetOrAddKey("ImageMap")->SetString("porch.jpg", "Porch");
  stores.images = &document;
  stores.hostAddress = "127.0.0.1";
  CDlgHtmlBuilder again(stores);
  again.resize(700, 500);
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&again));
  ClickScheme(again, "Live Image", "live.htp");
  // No port is set in the settings here, so the address carries none.
  EXPECT_EQ(AttributeAfter(Sample("index.htm"), "id=\"cam\"", "src"), "http://127.0.0.1/porch.jpg");
  EXPECT_NE(Sample("index.htm").find("<title>Porch Cam</title>"), std::string::npos);
  again.reject();
}

// The shipped schemes' pictures start at the program's own web server, on its port, at the
// mapped images the document holds, in map order and round again where a scheme has more
// pictures than are served. An address the user typed is kept, even the scheme's own.
TEST_F(HtmlBuilder, ShippedSchemesShowTheProgramsOwnPictures) {
  UseShippedSchemes();
  CImgList document;
  ASSERT_NE(document.AddImage("Garden"), nullptr);
  ASSERT_NE(document.AddImage("Gate"), nullptr);
  // Of the five entries below just garden.jpg and gate.jpg are usable, each of the others failing
  // for its own reason. The unusable ones stand between the two, so they must be skipped without
  // breaking the order.
  CRegValueList* map = webServer.GetOrAddKey("ImageMap");
  map->SetString("garden.jpg", "Garden");
  map->SetString("old.jpg", "Removed");  // its image is no longer in the document
  map->SetString("", "Garden");          // the root, not a picture's name
  map->SetString("none.jpg", "");        // no image
  map->SetString("gate.jpg", "Gate");
  stores.images = &document;
  stores.hostAddress = "127.0.0.1";

  // A real picture is saved and served, so that the fetches below get true JPEG bytes.
  CImageWrapper picture;
  COffscreenCanvas canvas;
  ASSERT_TRUE(canvas.Create(nullptr, 0, 0, 8, 8));
  ASSERT_TRUE(picture.FromBitmap(&canvas));
  ASSERT_TRUE(picture.Save(program.File("shot.jpg").c_str()));
  FakeWebHost host;
  host.programFolder = program.path();
  // The server's map is read from the same key as the builder's, so both sides work from one list
  // of names.
  host.imageMap = ReadValueMap(webServer, "ImageMap");
  host.images = {{"Garden", TempDir::Read(program.File("shot.jpg"))}, {"Gate", TempDir::Read(program.File("shot.jpg"))}};
  CServerLog log;
  CWebServer server(&host, &log);
  ASSERT_TRUE(server.Start(0, 4));
  // On port 80 the address would not need to name its port, and the comparisons below would no
  // longer show that the setting is used.
  ASSERT_NE(server.Port(), 80);
  settings.SetDword(settings.FindOrAddGroup("Settings"), "WebServerPort", static_cast<uint32_t>(server.Port()));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
  const std::string garden = base + "garden.jpg", gate = base + "gate.jpg";

  {
    CDlgHtmlBuilder builder(stores);
    builder.resize(700, 500);
    builder.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&builder));
    ClickScheme(builder, "Live Image", "live.htp");
    const std::string live = AttributeAfter(Sample("index.htm"), "id=\"cam\"", "src");
    EXPECT_EQ(live, garden);
    EXPECT_EQ(Fetch(live), "200 image/jpeg");

    ClickScheme(builder, "Gallery", "gallery.htp");
    const std::string page = Sample("index.htm");
    // Two served pictures for four places: garden, gate and then round again, garden, gate.
    const std::pair<std::string, std::string> pictures[] = {{"1", garden}, {"2", gate}, {"3", garden}, {"4", gate}};
    for (const auto& [n, address] : pictures) {
      // Each picture follows the link to its own place in view.htm, so the marker with the number
      // selects the right img.
      const std::string shown = AttributeAfter(page, "<a href=\"view.htm#" + n + "\">", "src");
      EXPECT_EQ(shown, address) << "picture " << n;
      EXPECT_EQ(Fetch(shown), "200 image/jpeg") << "picture " << n;
    }

    // Typed over the second picture: the scheme's own address, which is meant all the same.
    CHtmlVarList* list = builder.Vars();
    int image2 = -1;
    for (uint32_t row = 0; row < list->Rows().RowCount(); ++row)
      if (Cell(list, static_cast<int>(row), 0) == "Image2") image2 = static_cast<int>(row);
    ASSERT_GE(image2, 0);
    QTest::mouseClick(list, Qt::LeftButton, {}, ValuePoint(list, image2));
    auto* box = qobject_cast<QComboBox*>(list->Editor().Control(CDlgPropEdit::kMainId));
    ASSERT_NE(box, nullptr);
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), "http://127.0.0.1/cam2.jpg");
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    clock.Advance(CDlgHtmlBuilder::kRepublishDelayMs);
    EXPECT_EQ(AttributeAfter(Sample("index.htm"), "<a href=\"view.htm#2\">", "src"), "http://127.0.0.1/cam2.jpg");
    QTest::mouseClick(builder.PublishButton(), Qt::LeftButton);
  }
  // Stored under the scheme's name as a local value, although it equals what the scheme itself has
  // for Image2: it was typed, and that is what counts.
  EXPECT_STREQ(htmlVars.GetKey("lvars\\gallery.htp")->GetText("Image2", ""), "http://127.0.0.1/cam2.jpg");

  CDlgHtmlBuilder again(stores);
  again.resize(700, 500);
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&again));
  ClickScheme(again, "Gallery", "gallery.htp");
  // Only the typed second picture is fixed. The first still comes from the server's map.
  EXPECT_EQ(AttributeAfter(Sample("index.htm"), "<a href=\"view.htm#1\">", "src"), garden);
  EXPECT_EQ(AttributeAfter(Sample("index.htm"), "<a href=\"view.htm#2\">", "src"), "http://127.0.0.1/cam2.jpg");
  // "Defaults" gives the local values up: the pictures are the server's again.
  QTest::mouseClick(again.DefaultsButton(), Qt::LeftButton);
  // With the typed address given up, place 2 returns to the second served picture, and again
  // without a step of the clock.
  EXPECT_EQ(AttributeAfter(Sample("index.htm"), "<a href=\"view.htm#2\">", "src"), gate);

  // Published for real: the pages keep the server's addresses.
  QTest::mouseClick(again.PublishButton(), Qt::LeftButton);
  ASSERT_EQ(again.result(), QDialog::Accepted);
  // The publishing dialog takes the main page that the builder accepted and copies from there to
  // the chosen folder.
  CPublishHtmlDlg publish(stores, again.PageToPublish());
  publish.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&publish));
  QRadioButton* toFolder = nullptr;
  for (QRadioButton* button : publish.findChildren<QRadioButton*>())
    if (button->text() == "Publish to Folder") toFolder = button;
  ASSERT_NE(toFolder, nullptr);
  QTest::mouseClick(toFolder, Qt::LeftButton);
  // This folder does not exist yet; the publishing has to make it.
  const std::string site = program.File("site");
  QTest::mouseClick(publish.PublishFolder(), Qt::LeftButton);
  QTest::keyClicks(publish.PublishFolder(), QString::fromStdString(site));
  ScopedPrompter prompter;
  // Queued before the click, since the dialog reports its result while the click is being handled.
  // Exactly one message is expected.
  prompter->ExpectMessage(ui::IDOK);
  QTest::mouseClick(publish.PublishButton(), Qt::LeftButton);
  ASSERT_EQ(prompter->asked().size(), 1u);
  const std::string published = TempDir::Read(site + "/index.htm");
  EXPECT_EQ(AttributeAfter(published, "<a href=\"view.htm#1\">", "src"), garden) << published;
  EXPECT_EQ(AttributeAfter(published, "<a href=\"view.htm#4\">", "src"), gate) << published;
  // The second page is published as well. Its large picture starts at the first served one.
  EXPECT_EQ(AttributeAfter(TempDir::Read(site + "/view.htm"), "id=\"large\"", "src"), garden);
  server.Stop();
}

// A list with more variables than its window shows is scrolled by the wheel to its last
// row, which then opens for typing.
TEST_F(HtmlBuilder, TheWheelReachesTheLastVariable) {
  UseShippedSchemes();
  CDlgHtmlBuilder builder(stores);
  builder.resize(700, 500);
  builder.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&builder));
  ClickScheme(builder, "Gallery", "gallery.htp");
  CHtmlVarList* list = builder.Vars();
  // Rows count from 0, so the last is one below the count.
  const int last = static_cast<int>(list->Rows().RowCount()) - 1;
  ASSERT_EQ(Cell(list, last, 0), "Generator");
  // The rectangle is used both ways: it goes in as the list's painted area and comes back as the
  // row's place. It therefore has to be set to the painted area again before each call.
  RECT row = list->PaintRect();
  ASSERT_NE(list->Rows().GetRowRect(last, &row), kRowOnScreen) << "the list must be longer than its window";
  const QPoint over(40, list->height() / 2);
  // Forty notches at most, so a list that does not scroll fails at the check after the loop
  // instead of running forever.
  for (int notch = 0; notch < 40; ++notch) {
    row = list->PaintRect();
    if (list->Rows().GetRowRect(last, &row) == kRowOnScreen) break;
    // Qt counts wheel turns in eighths of a degree, and 120 is one notch of a common mouse. The
    // negative sign turns it towards the user, which scrolls down.
    QWheelEvent wheel(over, list->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &wheel);
  }
  row = list->PaintRect();
  ASSERT_EQ(list->Rows().GetRowRect(last, &row), kRowOnScreen);
  // The x value is the same for every row, but the list has been scrolled, so the y value is the
  // middle of the rectangle just read.
  const QPoint value(ValuePoint(list, 0).x(), (row.top + row.bottom) / 2);
  QTest::mouseClick(list, Qt::LeftButton, {}, value);
  // The first click may only select the row; a second one then opens its editor.
  if (!list->Editor().IsOpen()) QTest::mouseClick(list, Qt::LeftButton, {}, value);
  ASSERT_TRUE(list->Editor().IsOpen());
  auto* edit = qobject_cast<QLineEdit*>(list->Editor().Control(CDlgPropEdit::kMainId));
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClicks(edit, "Our Garden");
  QTest::keyClick(edit, Qt::Key_Return);
  clock.Advance(CDlgHtmlBuilder::kRepublishDelayMs);
  // Checks the whole way from the scrolled row to the page: the typed text lands in the generator
  // tag, so the click hit the last row and no other.
  EXPECT_NE(Sample("index.htm").find("<meta name=\"generator\" content=\"Our Garden\">"), std::string::npos)
      << Sample("index.htm");
}
