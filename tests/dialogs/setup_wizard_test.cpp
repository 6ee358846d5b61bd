// The setup wizard: every route with its pages, labels and Back targets, each finished
// and applied to the real stores and their files; the wizard pages' own rules; and the
// answers reconfiguring an image that exists.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "capture/image_list.h"
#include "controls/static_controls.h"
#include "dialogs/pub_pages.h"
#include "dialogs/pub_task_logic.h"
#include "dialogs/pub_task_pages.h"
#include "dialogs/server_lists.h"
#include "dialogs/setup_wizard.h"
#include "dialogs/wizard.h"
#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "foundation/path_utils.h"
#include "foundation/protected_password.h"
#include "foundation/reg_value_list.h"
#include "publish/pub_info.h"
#include "support/temp_dir.h"
#include "page_fixture.h"
#include "support_ui/scripted_prompter.h"

namespace {

// Stands in for the motion settings page in slot 9.
class MotionStandIn : public CDlgPage {
 public:
  MotionStandIn() : CDlgPage(196) {}

 protected:
  // A bare widget asks for nothing, so a route through slot 9 moves on with a plain OnNext() and
  // the test loops need no case for it.
  QWidget* CreatePageWindow(QWidget* parent) override { return new QWidget(parent); }
};

// The services struct holds pointers to the fixture's own stores, so what ApplyWizard() writes can
// be read straight from the members. The tree carries the answers: pages store into it as they are
// left, and ApplyWizard() turns it into images, tasks and settings. That is why some tests apply a
// wizard that was merely hidden, or fill the tree by hand without showing a page.
class SetupWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One FTP group and one mail group give the lists on slots 4 and 5 exactly one row, which the
    // tests assert before they pick it.
    ftp.SetGroupString("My FTP", "Address", "ftp.example.com");
    smtp.SetGroupString("My Mail", "Address", "mail.example.com");
    services.images = &images;
    services.settings = &settings;
    services.webServer = &web;
    services.ftpServers = &ftp;
    services.emailServers = &smtp;
    services.tasks = &tasks;
    services.programFolder = folder.path();
    // A factory rather than a page, because tests build further wizards from the same services and
    // each needs its own page object.
    services.motionPage = [] { return std::make_unique<MotionStandIn>(); };
    // Starting the server is counted instead of done; returning true reports success to the
    // caller.
    services.startWebServer = [this] {
      ++serverStarts;
      return true;
    };
    BuildSetupWizard(wizard, tree, services);
  }

  int Current() const { return wizard.CurrentIndex(); }
  std::string Title() const { return wizard.TitleStrip()->Title(); }
  std::string NextLabel() const { return wizard.NextButton()->text().toStdString(); }
  // The cast is unchecked: the caller must name the class that really sits in that slot, for
  // example CWzPubType for slot 2.
  template <class Page>
  Page* At(int slot) const {
    return static_cast<Page*>(wizard.Page(slot));
  }

  // Members are destroyed in reverse order, so the folder outlives the stores, and the wizard,
  // declared last, goes before the tree and services it was built with.
  ScopedProgramFolder folder;
  CImgList images;
  CConfigFile settings, ftp, smtp;
  CKeyTree web, tree;
  CPubList tasks;
  int serverStarts = 0;
  CSetupWizardServices services;
  CDlgWizard wizard{CDlgWizard::IDD_SETUP_WIZARD, nullptr};
};

// One row of the route table: the choices made on the way, the slots they should lead through, and
// where Back should go from the end.
struct Route {
  // Also the index into CWzPubType::m_radio: 0 none, 1 local web server, 2 FTP, 3 e-mail, 4 disk.
  int pubType;  // CWzPubType's choice
  bool onMotion;
  std::vector<int> visits;      // visited, in order
  std::vector<int> backTargets; // Back from the last slot, then again, ... (checked on a second run)
};

TEST_F(SetupWizardTest, EveryRouteVisitsItsPagesAndEndsInTheStores) {
  // Back does not simply retrace the visits. FTP on motion runs 2, 4, 8, 9, 10, 11 forward, yet
  // Back from 11 gives 10, 8, 2: it skips the motion page and the server list. Slot 9 appears in
  // the visits of motion routes and is missing from the others.
  const Route routes[] = {
      {0, false, {0, 1, 2}, {1, 0}},
      {1, false, {0, 1, 2, 3}, {2, 1}},
      {2, false, {0, 1, 2, 4, 8, 10, 11}, {10, 8, 2}},
      {2, true, {0, 1, 2, 4, 8, 9, 10, 11}, {10, 8, 2}},
      {3, true, {0, 1, 2, 5, 6, 8, 9, 10, 11}, {10, 8, 2}},
      {4, false, {0, 1, 2, 7, 8, 10, 11}, {10, 8, 2}},
  };
  const char* kTitles[12] = {"Setup Wizard", "Image Properties", "Publish Method", "Local Web Server",
                             "FTP Settings", "E-mail Server", "E-mail Message", "Save To Disk",
                             "When To Publish", "Motion Detection", "Filename", "Sounds"};
  for (const Route& r : routes) {
    SCOPED_TRACE("route " + std::to_string(r.pubType) + (r.onMotion ? " on motion" : ""));
    // The stores are shared by the whole loop. Without clearing them, "Yard Cam" would already
    // exist on the second route and the task count would include earlier routes.
    images.Clear();
    tasks.Clear();
    tree.Clear();
    CDlgWizard w(CDlgWizard::IDD_SETUP_WIZARD, nullptr);
    BuildSetupWizard(w, tree, services);
    w.show();
    std::vector<int> visited;
    // The longest route has nine pages. The limit of 20 makes a page that refuses to be left show
    // up as a wrong visit list instead of an endless loop.
    for (int guard = 0; guard < 20 && w.isVisible(); ++guard) {
      const int slot = w.CurrentIndex();
      visited.push_back(slot);
      EXPECT_EQ(w.TitleStrip()->Title(), kTitles[slot]);
      const bool last = slot == r.visits.back();
      // Slot 2 arrives with the stored choice, "none" for a new wizard: Finish until a choice.
      if (slot != 2) {
        EXPECT_EQ(w.NextButton()->text().toStdString(), last ? "Finish" : "Next >") << "slot " << slot;
      }
      EXPECT_EQ(w.BackButton()->isEnabled(), slot != 0);
      switch (slot) {
        case 1:
          static_cast<CWzCam*>(w.Page(1))->m_editName->setText(QStringLiteral("Yard Cam"));
          break;
        case 2:
          // click() emits clicked as a user's press does, and the Next label must follow at once,
          // before the page is left.
          static_cast<CWzPubType*>(w.Page(2))->m_radio[r.pubType]->click();
          EXPECT_EQ(w.NextButton()->text().toStdString(), r.pubType == 0 ? "Finish" : "Next >");
          break;
        case 3: {
          auto* page = static_cast<CWzLocalServer*>(w.Page(3));
          // The proposed file name comes from the name stored on slot 1, with the space dropped:
          // "Yard Cam" gives "YardCam.jpg".
          EXPECT_EQ(page->m_editFilename->text(), QStringLiteral("YardCam.jpg"));
          page->m_comboPort->setEditText(QStringLiteral("8086"));
          EXPECT_TRUE(page->m_editAddress->toPlainText().contains(QStringLiteral(":8086/")));
          page->m_editPassword->setText(QStringLiteral("guest pass"));
          break;
        }
        case 4:
        case 5: {
          auto* list = static_cast<CDlgServerList*>(w.Page(slot))->m_list;
          ASSERT_EQ(list->topLevelItemCount(), 1);
          // The chosen row's group name is what the stored task must later carry in str, "My FTP"
          // or "My Mail".
          list->setCurrentItem(list->topLevelItem(0));
          break;
        }
        case 6: {
          auto* page = static_cast<CWzEmailMsg*>(w.Page(6));
          EXPECT_EQ(page->m_editSubject->text(), QStringLiteral("Webcam Image"));
          page->m_comboTo->setEditText(QStringLiteral("viewer@example.com"));
          page->m_comboFrom->setEditText(QStringLiteral("cam@example.com"));
          break;
        }
        case 7:
          static_cast<CWzSaveToDisk*>(w.Page(7))->m_editFolder->setText(QString::fromStdString(folder.path()));
          break;
        case 8: {
          // This choice decides the next slot: motion leads to 9, an interval goes straight to 10.
          auto* page = static_cast<CDlgPubWhen*>(w.Page(8));
          (r.onMotion ? page->m_radioMotion : page->m_radioInterval)->click();
          break;
        }
        // Slots 0, 9, 10 and 11 are passed as they come. The file name on slot 10 therefore stays
        // at its default, which the stored task is checked for below.
        default:
          break;
      }
      // On the last slot this finishes the wizard and hides it, which ends the loop.
      w.OnNext();
    }
    EXPECT_EQ(visited, r.visits);
    EXPECT_EQ(w.result(), QDialog::Accepted);

    // Back from the last page follows the table (a second run opens on the last page).
    w.show();
    ASSERT_EQ(w.CurrentIndex(), r.visits.back());
    for (int target : r.backTargets) {
      w.OnBack();
      EXPECT_EQ(w.CurrentIndex(), target);
    }
    // The second run is dropped without finishing; ApplyWizard() below works from the tree, not
    // from the dialog.
    w.hide();

    {
      ScopedPrompter prompter;
      // The answer has to be scripted before ApplyWizard(), which asks while it runs. The other
      // routes script nothing, as they should ask nothing.
      if (r.pubType == 1) prompter->ExpectMessage(ui::IDNO);  // "Run HTHM Publisher?"
      ASSERT_EQ(ApplyWizard(tree, services, nullptr), 1);
      EXPECT_TRUE(prompter->Finished());
    }
    IMGINFO* image = images.FindImage("Yard Cam");
    ASSERT_TRUE(image);
    // No custom size was ticked on slot 1, so the new image gets 320 by 240.
    EXPECT_EQ(image->Rect.right, 320);
    EXPECT_EQ(image->Rect.bottom, 240);
    // 99 is a marker: if the value were missing and the variable left alone, the comparison below
    // would fail and show it.
    uint32_t type = 99;
    image->settings->GetGroupDword("Settings", "Type", &type);
    EXPECT_EQ(type, kBackgroundVideo);

    // What the stores hold once written and read back.
    const std::string taskFile = folder.File("Publishing.cfg");
    // The list is saved and loaded into a second one, so the checks below see what the file holds
    // and not what is still in memory.
    ASSERT_TRUE(tasks.Save(taskFile));
    CPubList saved;
    ASSERT_TRUE(saved.Load(taskFile));
    // Choices 0 and 1 store no task: the first publishes nothing, and the web server keeps its
    // entries in its own key tree and the main settings.
    const uint32_t wantTasks = r.pubType >= 2 ? 1 : 0;
    ASSERT_EQ(saved.Count(), wantTasks);
    if (wantTasks) {
      PUBINFO* t = saved.FirstItem();
      EXPECT_EQ(t->image, "Yard Cam");
      // The first two entries are fillers that are not read, since this block runs for choices 2
      // to 4.
      static const uint32_t kTypes[5] = {0, 0, kPubFtp, kPubEmail, kPubDisk};
      EXPECT_EQ(t->type, kTypes[r.pubType]);
      if (r.pubType == 2) {
        EXPECT_EQ(t->str, "My FTP");
      }
      if (r.pubType == 3) {
        EXPECT_EQ(t->str, "My Mail");
        ASSERT_TRUE(t->email);
        EXPECT_EQ(t->email->to, "viewer@example.com");
      }
      if (r.pubType == 4) {
        EXPECT_EQ(t->path, folder.path());
      }
      EXPECT_EQ((t->f1 & kPubOnMotion) != 0, r.onMotion);
      EXPECT_EQ(t->filename, "webcam.jpg");
    }
    if (r.pubType == 1) {
      const std::string webFile = folder.File("Webserver.cfg");
      ASSERT_TRUE(web.SaveRegFile(webFile.c_str()));
      CKeyTree back;
      ASSERT_TRUE(back.LoadRegFile(webFile.c_str()));
      CRegValueList* imageMap = back.GetKey("ImageMap");
      ASSERT_TRUE(imageMap);
      // ImageMap goes from the file name the server offers to the image's name, not the other way
      // round.
      EXPECT_STREQ(imageMap->GetText("YardCam.jpg"), "Yard Cam");
      CRegValueList* folderMap = back.GetKey("FolderMap");
      ASSERT_TRUE(folderMap);
      EXPECT_EQ(std::string(folderMap->GetText("")), DefaultWebRoot(folder.path()));
      EXPECT_TRUE(PathExists(DefaultWebRoot(folder.path()))) << "the root folder is made";
      const std::string mainFile = folder.File("Default.mfp");
      ASSERT_TRUE(settings.Save(mainFile.c_str()));
      // The raw text is searched rather than one parsed value, so a plain copy of the password
      // under another name would be found too.
      const std::string text = TempDir::Read(mainFile);
      EXPECT_EQ(text.find("guest pass"), std::string::npos) << "the guest password is stored sealed";
      CConfigFile mainBack;
      ASSERT_TRUE(mainBack.Load(mainFile.c_str()));
      uint32_t port = 0, http = 0;
      EXPECT_TRUE(mainBack.GetGroupDword("Settings", "WebServerPort", &port));
      EXPECT_EQ(port, 8086u);
      // WebServerHttp is the flag that guests need a password; typing one on slot 3 set it to 1.
      EXPECT_TRUE(mainBack.GetGroupDword("Settings", "WebServerHttp", &http));
      EXPECT_EQ(http, 1u);
      std::string stored, plain;
      ASSERT_TRUE(mainBack.GetString(mainBack.FindGroup("Settings"), "WebServerHttpPassword", stored));
      EXPECT_TRUE(IsProtectedPassword(stored));
      ASSERT_TRUE(UnprotectPassword(stored, plain));
      EXPECT_EQ(plain, "guest pass");
      // The counter is not reset between routes, so 1 here also shows that the route before this
      // one started no server.
      EXPECT_EQ(serverStarts, 1);
    }
  }
}

// What a user types wrong on each route, typed where the route asks for it: the page says
// why (the task editor's message where the editor checks the same) and keeps the wizard
// there; the right answer then goes through, and the task stored passes the editor's checks.
TEST_F(SetupWizardTest, EachRouteRefusesBadAnswersOnTheirPageAndStoresACheckedTask) {
  // One wrong answer and its cure. The field is a function because every route builds a new
  // wizard, so the widget does not exist yet when the table is written.
  struct Bad {
    int slot;
    std::function<QWidget*(CDlgWizard&)> field;
    const char* typed;
    // Part of the message is enough; it is searched for in the prompt's text.
    const char* said;
    const char* good;  // typed afterwards
  };
  auto name = [](CDlgWizard& w) -> QWidget* { return static_cast<CWzCam*>(w.Page(1))->m_editName; };
  auto root = [](CDlgWizard& w) -> QWidget* { return static_cast<CWzLocalServer*>(w.Page(3))->m_editRoot; };
  auto webFile = [](CDlgWizard& w) -> QWidget* { return static_cast<CWzLocalServer*>(w.Page(3))->m_editFilename; };
  auto port = [](CDlgWizard& w) -> QWidget* { return static_cast<CWzLocalServer*>(w.Page(3))->m_comboPort; };
  auto to = [](CDlgWizard& w) -> QWidget* { return static_cast<CWzEmailMsg*>(w.Page(6))->m_comboTo; };
  auto path = [](CDlgWizard& w) -> QWidget* { return static_cast<CWzSaveToDisk*>(w.Page(7))->m_editFolder; };
  auto seconds = [](CDlgWizard& w) -> QWidget* { return static_cast<CDlgPubWhen*>(w.Page(8))->m_editSeconds; };
  auto file = [](CDlgWizard& w) -> QWidget* { return static_cast<CDlgPubFilename*>(w.Page(10))->m_editName; };
  // Both strings must outlive the route table, because Bad keeps just the pointers from their
  // c_str().
  const std::string disk = folder.File("pictures"), webRoot = DefaultWebRoot(folder.path());
  // The folder is made beforehand so that the good answer on slot 7 is accepted without the
  // question whether to create it, for which no reply is scripted.
  ASSERT_TRUE(CreateDirectoryTree(disk));
  const std::vector<Bad> image = {{1, name, "", "Image Name cannot be blank", "Yard Cam"},
                                  {1, name, "../x", "An image name cannot be", "Yard Cam"}};
  const std::vector<Bad> task = {{8, seconds, "0", "The interval cannot be 0", "30"},
                                 {10, file, "../evil.jpg", "The file name must not hold a folder", "cam.jpg"},
                                 {10, file, "sub/cam.jpg", "The file name must not hold a folder", "cam.jpg"},
                                 {10, file, "", "Filename cannot be blank", "cam.jpg"}};
  // The first list is taken by value and a copy is returned, so image and task stay unchanged and
  // can be joined into several routes.
  auto join = [](std::vector<Bad> a, const std::vector<Bad>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    int pubType;
    std::vector<Bad> bad;
  } routes[] = {
      {0, image},
      {1, join(image, {{3, root, "", "Root Directory cannot be blank", webRoot.c_str()},
                       {3, webFile, "../evil.jpg", "The file name must not hold a folder", "YardCam.jpg"},
                       {3, webFile, "", "Image Filename cannot be blank", "YardCam.jpg"},
                       {3, port, "abc", "not a port number", "8086"},
                       {3, port, "0", "1 to 65535", "8086"},
                       {3, port, "70000", "1 to 65535", "8086"}})},
      {2, join(image, task)},
      {3, join(join(image, {{6, to, "", "To field cannot be blank", "viewer@example.com"},
                            {6, to, "viewer@example.com nobody", "is no e-mail address", "viewer@example.com"}}),
               task)},
      {4, join(join(image, {{7, path, "", "You must specify a folder name", disk.c_str()}}), task)},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE("route " + std::to_string(r.pubType));
    images.Clear();
    tasks.Clear();
    tree.Clear();
    CDlgWizard w(CDlgWizard::IDD_SETUP_WIZARD, nullptr);
    BuildSetupWizard(w, tree, services);
    w.show();
    ScopedPrompter prompter;
    for (int guard = 0; guard < 30 && w.isVisible(); ++guard) {
      const int slot = w.CurrentIndex();
      // The From field is filled in first, so that the To field is the one thing the page can
      // object to.
      if (slot == 6) TypeInto(static_cast<CWzEmailMsg*>(w.Page(6))->m_comboFrom, "cam@example.com");
      // The rows for a slot run one after another during a single visit, in table order; the
      // wizard moves on once the last of them has been corrected.
      for (const Bad& b : r.bad) {
        if (b.slot != slot) continue;
        SCOPED_TRACE(std::string("slot ") + std::to_string(slot) + " typed \"" + b.typed + "\"");
        TypeInto(b.field(w), QString::fromUtf8(b.typed));
        // Comparing widgets picks out the port rows. The address text follows the port as it is
        // typed, so it is checked here before Next is pressed, and again once 8086 is in.
        const bool typedPort = b.field(w) == port(w);
        if (typedPort) {
          EXPECT_EQ(static_cast<CWzLocalServer*>(w.Page(3))->m_editAddress->toPlainText().toStdString(), "")
              << "no address for a port that is none";
        }
        prompter->ExpectMessage(ui::IDOK);
        w.OnNext();
        EXPECT_EQ(w.CurrentIndex(), slot) << "the page keeps the wizard";
        EXPECT_TRUE(w.isVisible());
        // The next line calls back(), which is undefined on an empty list, so this has to stop the
        // test.
        ASSERT_FALSE(prompter->asked().empty());
        EXPECT_NE(prompter->asked().back().text.find(b.said), std::string::npos) << prompter->asked().back().text;
        // The good value goes back in before the next row, so one field is wrong at a time: port
        // "70000" is tried with the root folder and file name already right.
        TypeInto(b.field(w), QString::fromUtf8(b.good));
        if (typedPort) {
          EXPECT_TRUE(static_cast<CWzLocalServer*>(w.Page(3))->m_editAddress->toPlainText().contains(":8086/"));
        }
      }
      if (slot == 2) QTest::mouseClick(static_cast<CWzPubType*>(w.Page(2))->m_radio[r.pubType], Qt::LeftButton);
      if (slot == 4 || slot == 5) {
        auto* list = static_cast<CDlgServerList*>(w.Page(slot))->m_list;
        ASSERT_EQ(list->topLevelItemCount(), 1);
        // Item views take mouse events on their viewport, and visualItemRect() is in viewport
        // coordinates, so the click must be sent there and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
      }
      // With the fields corrected this Next must raise no prompt, as none is scripted for it.
      w.OnNext();
    }
    EXPECT_FALSE(w.isVisible()) << "finished";
    EXPECT_EQ(w.result(), QDialog::Accepted);
    if (r.pubType == 1) prompter->ExpectMessage(ui::IDNO);  // "Run HTHM Publisher?"
    ASSERT_EQ(ApplyWizard(tree, services, nullptr), 1);
    EXPECT_TRUE(prompter->Finished());
    EXPECT_TRUE(images.FindImage("Yard Cam"));
    ASSERT_EQ(tasks.Count(), r.pubType >= 2 ? 1u : 0u);
    if (PUBINFO* t = tasks.FirstItem()) {
      CRegValueList stored;
      // The task is written out as a value list because that is the form the editor's check takes;
      // an empty string from CheckTaskValues() means no objection.
      ASSERT_TRUE(SerializePubInfo(PubSerialize::kWrite, *t, stored));
      EXPECT_EQ(CheckTaskValues(stored), "");
      EXPECT_EQ(t->filename, "cam.jpg");
      EXPECT_EQ(t->interval, 30u);
    }
    if (r.pubType == 1) {
      uint32_t stored = 0;
      EXPECT_TRUE(settings.GetGroupDword("Settings", "WebServerPort", &stored));
      EXPECT_EQ(stored, 8086u);
      EXPECT_STREQ(web.GetKey("ImageMap")->GetText("YardCam.jpg"), "Yard Cam");
    }
  }
}

TEST_F(SetupWizardTest, WizardPagesKeepTheirRules) {
  ScopedPrompter prompter;
  ASSERT_TRUE(images.AddImage("Image 1"));
  ASSERT_TRUE(images.AddImage("Image 2"));
  wizard.show();
  wizard.OnNext();
  ASSERT_EQ(Current(), 1);
  auto* cam = At<CWzCam>(1);
  // With "Image 1" and "Image 2" taken, the page proposes the next number.
  EXPECT_EQ(cam->m_editName->text(), QStringLiteral("Image 3"));
  EXPECT_TRUE(cam->m_radioVideo->isChecked());
  EXPECT_FALSE(cam->m_editWidth->isEnabled());
  EXPECT_FALSE(cam->m_comboBackground->isEnabled());
  cam->m_checkCustom->click();
  cam->m_editWidth->setText(QStringLiteral("640"));
  cam->m_editHeight->setText(QStringLiteral("480"));
  cam->m_radioBlank->click();
  EXPECT_FALSE(cam->m_comboDevice->isEnabled());
  // Next stores the page's fields and Back loads them again, so the checks that follow cover both
  // directions.
  wizard.OnNext();
  wizard.OnBack();
  // Coming back shows what was stored on leaving.
  ASSERT_EQ(Current(), 1);
  EXPECT_TRUE(cam->m_checkCustom->isChecked());
  EXPECT_TRUE(cam->m_editWidth->isEnabled());
  EXPECT_EQ(cam->m_editWidth->text(), QStringLiteral("640"));
  EXPECT_TRUE(cam->m_radioBlank->isChecked());
  wizard.OnNext();
  At<CWzPubType>(2)->m_radio[4]->click();
  wizard.OnNext();
  ASSERT_EQ(Current(), 7);

  // Save To Disk: an empty folder is refused forward, allowed backward (nothing stored).
  auto* disk = At<CWzSaveToDisk>(7);
  EXPECT_EQ(disk->m_editFolder->text().toStdString(), DefaultPictureFolder(folder.path()));
  disk->m_editFolder->clear();
  prompter->ExpectMessage(ui::IDOK);
  wizard.OnNext();
  EXPECT_EQ(Current(), 7);
  // A missing folder: No keeps the page, Yes makes it with its parents.
  const std::string nested = folder.File("a/b/pictures");
  disk->m_editFolder->setText(QString::fromStdString(nested));
  prompter->ExpectMessage(ui::IDNO);
  wizard.OnNext();
  EXPECT_EQ(Current(), 7);
  EXPECT_FALSE(PathExists(nested));
  prompter->ExpectMessage(ui::IDYES);
  wizard.OnNext();
  EXPECT_EQ(Current(), 8);
  EXPECT_TRUE(PathExists(nested));
  // The path is in the tree as soon as the page is left, long before the wizard finishes.
  EXPECT_EQ(std::string(tree.GetKey("PUBINFO")->GetText("Path")), nested);
  wizard.OnBack();
  EXPECT_EQ(Current(), 2) << "Back from When To Publish goes to Publish Method";
  ASSERT_TRUE(prompter->Finished());
  const auto& asked = prompter->asked();
  // Three prompts so far: one for the empty folder, then the missing folder asked about twice,
  // answered No and then Yes.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].text, "You must specify a folder name");
  EXPECT_EQ(asked[0].caption, "No Folder");
  EXPECT_EQ(asked[1].caption, "Folder does not exist.");

  // E-mail message: a blank field keeps the page.
  At<CWzPubType>(2)->m_radio[3]->click();
  wizard.OnNext();
  auto* list = At<CDlgServerList>(5)->m_list;
  ASSERT_EQ(list->topLevelItemCount(), 1);
  list->setCurrentItem(list->topLevelItem(0));
  wizard.OnNext();
  ASSERT_EQ(Current(), 6);
  prompter->ExpectMessage(ui::IDOK);
  wizard.OnNext();
  EXPECT_EQ(Current(), 6);
  EXPECT_EQ(prompter->asked().back().text, "To field cannot be blank");
  wizard.hide();
}

// A custom size is used as typed when the canvas can be made at it, and refused on its page
// with the field and what it takes otherwise; a live video image keeps it instead of taking
// the device's frame size.
TEST_F(SetupWizardTest, ACustomSizeIsUsedAsTypedOrRefusedByName) {
  wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
  QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
  ASSERT_EQ(Current(), 1);
  auto* cam = At<CWzCam>(1);
  ASSERT_TRUE(cam->m_radioVideo->isChecked());
  QTest::mouseClick(cam->m_checkCustom, Qt::LeftButton);
  ASSERT_TRUE(cam->m_editWidth->isEnabled());
  struct Case {
    const char* width;
    const char* height;
    const char* named;
  };
  // One side is wrong in each row, so the message can be held to naming that field. The rows try a
  // value above 4096, a negative one, zero, "24O" ending in the letter O instead of a zero, and a
  // blank.
  const Case cases[] = {
      {"99999", "240", "width"}, {"320", "-5", "height"}, {"0", "240", "width"},
      {"320", "24O", "height"},  {"", "240", "width"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " x " + c.height);
    // Both fields are typed anew each time, because the previous row left a refused value in one
    // of them.
    TypeInto(cam->m_editWidth, c.width);
    TypeInto(cam->m_editHeight, c.height);
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    EXPECT_EQ(Current(), 1) << "the page keeps the user";
    ASSERT_EQ(prompter->asked().size(), 1u);
    const std::string& text = prompter->asked()[0].text;
    EXPECT_NE(text.find(std::string(c.named) + " of the Custom Size"), std::string::npos) << text;
    EXPECT_NE(text.find("4096"), std::string::npos) << text;
  }
  TypeInto(cam->m_editWidth, "200");
  TypeInto(cam->m_editHeight, "150");
  QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
  ASSERT_EQ(Current(), 2);
  // Hiding does not finish the wizard, but the size is already in the tree since Next left slot 1,
  // and that is what ApplyWizard() reads.
  wizard.hide();
  ASSERT_EQ(ApplyWizard(tree, services, nullptr), 1);
  // This test never typed a name, so the proposed one is read back from the tree.
  IMGINFO* image = images.FindImage(std::string(tree.GetKey("CWzCam")->GetText("Name")).c_str());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Rect.right - image->Rect.left, 200);
  EXPECT_EQ(image->Rect.bottom - image->Rect.top, 150);
  EXPECT_TRUE(image->Flags1 & kImageOwnRect) << "a video image keeps the size typed";
}

// The Save To Disk page takes a full path to a folder and stores it plain; a file or a
// relative path keeps the user on the page with the reason.
TEST_F(SetupWizardTest, SaveToDiskRefusesAFileOrARelativePath) {
  wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
  // Two presses: past the first page, then past Image Properties with its proposed name accepted.
  QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
  QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
  ASSERT_EQ(Current(), 2);
  QTest::mouseClick(At<CWzPubType>(2)->m_radio[4], Qt::LeftButton);
  QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
  ASSERT_EQ(Current(), 7);
  auto* disk = At<CWzSaveToDisk>(7);
  // One path to a file and two relative paths. The first needs a system where /etc/passwd exists
  // as a file.
  for (const char* typed : {"/etc/passwd", "../rel dir", "pictures"}) {
    SCOPED_TRACE(typed);
    TypeInto(disk->m_editFolder, typed);
    ScopedPrompter prompter;
    prompter->ExpectMessage(ui::IDOK);
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    EXPECT_EQ(Current(), 7);
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_NE(prompter->asked()[0].text.find(typed), std::string::npos) << prompter->asked()[0].text;
  }
  // Relative paths resolve against the working directory, so these two lines show that a refused
  // answer left no folder there.
  EXPECT_FALSE(PathExists("../rel dir"));
  EXPECT_FALSE(PathExists("pictures"));
  // Spelled untidily on purpose: "/./shots/" must be stored as "/shots", with the dot segment and
  // the trailing slash gone.
  TypeInto(disk->m_editFolder, QString::fromStdString(folder.path() + "/./shots/"));
  ScopedPrompter prompter;
  prompter->ExpectMessage(ui::IDYES);  // made
  QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
  EXPECT_EQ(Current(), 8);
  EXPECT_EQ(std::string(tree.GetKey("PUBINFO")->GetText("Path")), folder.path() + "/shots");
  wizard.hide();
}

// A stored guest password sealed under a key this user no longer has shows as an empty
// field. Finishing without a password typed keeps it, and that guests need one; a typed
// one replaces it.
TEST_F(SetupWizardTest, AStoredGuestPasswordThatCannotBeReadStaysUnlessOneIsTyped) {
  std::string lost;
  {
    // The password is sealed while another config folder is in force. The block ends before the
    // wizard runs, so the sealed text outlives its key.
    ScopedConfigFolder then;
    ASSERT_TRUE(ProtectPassword("old guest", lost));
  }
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "a new password typed" : "nothing typed");
    // Written again for each pass, so both start from the same unreadable password with the guest
    // flag set.
    CFGGROUP* g = settings.FindOrAddGroup("Settings");
    settings.SetString(g, "WebServerHttpPassword", lost.c_str());
    settings.SetDword(g, "WebServerHttp", 1);
    images.Clear();
    tree.Clear();
    CDlgWizard w(CDlgWizard::IDD_SETUP_WIZARD, nullptr);
    BuildSetupWizard(w, tree, services);
    w.show();
    w.OnNext();
    static_cast<CWzCam*>(w.Page(1))->m_editName->setText(QStringLiteral("Yard Cam"));
    w.OnNext();
    static_cast<CWzPubType*>(w.Page(2))->m_radio[1]->click();
    w.OnNext();
    ASSERT_EQ(w.CurrentIndex(), 3);
    QLineEdit* password = static_cast<CWzLocalServer*>(w.Page(3))->m_editPassword;
    EXPECT_TRUE(password->text().isEmpty());
    if (typed) {
      password->setFocus();
      QTest::keyClicks(password, QStringLiteral("new guest"));
    }
    w.OnNext();
    // On the web server route slot 3 is the last page, so that one Next finished the wizard.
    ASSERT_EQ(w.result(), QDialog::Accepted);
    {
      ScopedPrompter prompter;
      prompter->ExpectMessage(ui::IDNO);  // "Run HTHM Publisher?"
      ASSERT_EQ(ApplyWizard(tree, services, nullptr), 1);
    }
    // Starting from 9 tells a missing value from a stored one. The flag must still be 1 in both
    // passes: an empty field here does not mean guests get in without a password.
    uint32_t http = 9;
    EXPECT_TRUE(settings.GetGroupDword("Settings", "WebServerHttp", &http));
    EXPECT_EQ(http, 1u);
    std::string stored, plain;
    ASSERT_TRUE(settings.GetString(settings.FindGroup("Settings"), "WebServerHttpPassword", stored));
    if (!typed) {
      // The sealed text must be the same to the last character, not a newly sealed empty password.
      EXPECT_EQ(stored, lost);
    } else {
      ASSERT_TRUE(UnprotectPassword(stored, plain));
      EXPECT_EQ(plain, "new guest");
    }
  }
}

TEST_F(SetupWizardTest, FinishingWithAnExistingNameReconfiguresThatImage) {
  IMGINFO* old = images.AddImage("Porch");
  ASSERT_TRUE(old);
  ASSERT_TRUE(images.AddImage("Other"));
  CRegValueList* cam = tree.GetOrAddKey("CWzCam");
  // Lower case on purpose: "porch" must find the existing "Porch", so the count stays at 2 and the
  // old image is changed in place.
  cam->SetString("Name", "porch");
  cam->SetDword("CustomSize", 1);
  cam->SetString("Width", "160");
  cam->SetString("Height", "120");
  cam->SetDword("BckType", kBackgroundPicture);
  // ImageFile in the page's key becomes BckImage in the image's own Settings group.
  cam->SetString("ImageFile", "/pictures/back.png");
  tree.GetOrAddKey("CWzPubType")->SetDword("PubType", 0);
  ASSERT_EQ(ApplyWizard(tree, services, nullptr), 1);
  EXPECT_EQ(images.Count(), 2u);
  EXPECT_EQ(old->Rect.right, 160);
  // The canvas has to follow the rectangle; changing Rect alone would leave the picture at its
  // former size.
  EXPECT_EQ(old->composed->Width(), 160);
  std::string background;
  EXPECT_TRUE(old->settings->GetString(old->settings->FindGroup("Settings"), "BckImage", background));
  EXPECT_EQ(background, "/pictures/back.png");
  // A name that cannot be a file name makes no image.
  tree.GetOrAddKey("CWzCam")->SetString("Name", "../x");
  EXPECT_EQ(ApplyWizard(tree, services, nullptr), 0);
}

TEST(ServerAddress, PortAndAddressLines) {
  // Port 80 is the default for http and is left out of the address, while 8080 is written. The
  // numeric address has its first octet in the lowest byte, so 0x0100007F reads 127.0.0.1. It adds
  // a second line, joined by a carriage return and line feed with none at the end.
  EXPECT_EQ(ServerAddressText("cam", 0, false, 80), "http://cam/");
  EXPECT_EQ(ServerAddressText("cam", 0x0100007F, true, 8080), "http://cam:8080/\r\nhttp://127.0.0.1:8080/");
}

}  // namespace
