// Every window and page of the program as it opens, through the layout check: once with the
// desktop's font and once with a font a quarter larger, so a page that fits only by chance
// is found. The windows are opened the way the program opens them, in a running program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QTest>
#include <QToolBar>
#include <QTimer>
#include <QLayout>
#include <QRegularExpression>
#include <QTreeWidget>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/event_log_window.h"
#include "app/main_frame.h"
#include "app/res_icons.h"
#include "app/small_dialogs.h"
#include "app/zr_view.h"
#include "app/shell_windows.h"
#include "app/zr_app.h"
#include "capturemode/install_capture_mode.h"
#include "controls/static_controls.h"
#include "controls/tab_sheet.h"
#include "controls/ui_thread.h"
#include "dialogs/device_pages.h"
#include "dialogs/html_builder.h"
#include "dialogs/html_builder_model.h"
#include "dialogs/html_publisher_stores.h"
#include "dialogs/publish_html_dlg.h"
#include "dialogs/server_lists.h"
#include "dialogs/install_dialogs.h"
#include "dialogs/pub_pages.h"
#include "dialogs/settings_dialog.h"
#include "dialogs/setup_wizard.h"
#include "dialogs/wizard.h"
#include "editor/editor_windows.h"
#include "editor/fx_editor.h"
#include "editor/fx_icons.h"
#include "editor/property_windows.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "foundation/config_file.h"
#include "imaging/image_fx.h"
#include "program/install_windows.h"
#include "support/temp_dir.h"
#include "support_ui/layout_check.h"
#include "support_ui/program_environment.h"
#include "support_ui/scripted_prompter.h"
#include "support_ui/ui_pump.h"

namespace {

// Set while the program's globals are initialized, so the environment is in place before main runs
// and before a test can create a window. SetUp refuses to go on if it failed.
const bool kEnvironmentSet = testenv::ProgramEnvironmentSet();

// Alternates between the two queues because a queued call may post events and an event may queue
// further calls. The fixed three rounds keep it from hanging on work that keeps renewing itself;
// anything chained deeper stays pending.
void Settle() {
  for (int i = 0; i < 3; ++i) {
    ui::RunPendingUiCalls();
    QCoreApplication::processEvents();
  }
}

// Runs `open`, which runs a modal window; `inspect` gets that window once it is up, and the
// window is cancelled after it. False when no modal window came.
bool WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(10);
  // `open` does not return while the modal window is up, so the inspection has to come from a
  // timer that fires inside the window's own event loop. For that the timer must be started before
  // `open` is called.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || seen) return;
    // Set before inspecting, because Settle and `inspect` process events and this handler must not
    // start a second time inside itself.
    seen = true;
    poll.stop();
    Settle();
    inspect(modal);
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  });
  poll.start();
  open();
  return seen;
}

// What a check gets to work with. Both objects belong to the fixture and outlive the check, which
// must not keep or delete them.
struct Opened {
  CZrApp& app;
  CMainFrame& frame;
};

struct WindowCase {
  const char* name;
  std::function<void(Opened&)> check;
};

// Lets pending layout work finish before measuring, since a window just shown or resized may not
// have its final geometry yet. The text in `what` names the window in failures and also becomes
// the picture's file name.
void CheckShown(QWidget* w, const std::string& what) {
  Settle();
  ExpectCleanLayout(w, what);
  // PELTRANE_LAYOUT_SHOTS names a folder for a picture of each window as checked.
  if (const char* folder = getenv("PELTRANE_LAYOUT_SHOTS")) {
    QString name = QString::fromStdString(what);
    // Each run of other characters becomes one underscore: "Settings, page Video" gives
    // Settings_page_Video.png. The font is not part of the name, so pictures of both fonts need
    // separate folders.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    w->grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
  }
}

// Every node of the settings tree, each page inside the dialog.
void CheckSettings(Opened& o) {
  // The runner stands in for the dialog's modal run: ShowSettings builds the dialog and hands it
  // over, and the lambda shows it, walks it and returns. The runner is global, so it is reset at
  // the end, or later tests would get this one.
  SetSettingsRunner([](CDlgSettings& dialog) {
    dialog.show();
    Settle();
    std::vector<QTreeWidgetItem*> items;
    // Collects the top nodes and their direct children. A third level in the tree would not be
    // visited without a change here.
    for (int i = 0; i < dialog.Tree()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = dialog.Tree()->topLevelItem(i);
      items.push_back(item);
      for (int c = 0; c < item->childCount(); ++c) items.push_back(item->child(c));
    }
    for (QTreeWidgetItem* item : items) {
      dialog.Tree()->setCurrentItem(item);
      CheckShown(&dialog, "Settings, page " + item->text(0).toStdString());
    }
    dialog.reject();
    return 2;
  });
  o.frame.ShowSettings(0);
  SetSettingsRunner(nullptr);
}

// Every page of the setup wizard inside the wizard host. A page may choose where Next leads
// for the rest of a run, so each page is shown in a run of its own, straight from the first.
void CheckSetupWizard(Opened& o) {
  for (int i = 0; i < CDlgWizard::kMaxPages; ++i) {
    // Tells whether page i or a later one exists, so a gap in the numbering is skipped without
    // ending the loop. It starts false, so the loop also ends if the runner is never called.
    bool more = false;
    SetSetupWizardRunner([&](CDlgWizard& wizard) {
      wizard.show();
      Settle();
      more = wizard.Page(i) != nullptr;
      for (int j = i + 1; j < CDlgWizard::kMaxPages && !more; ++j) more = wizard.Page(j) != nullptr;
      if (!wizard.Page(i)) return 2;
      EXPECT_TRUE(wizard.GoToPage(i)) << "setup wizard page " << i;
      EXPECT_EQ(wizard.CurrentIndex(), i);
      CheckShown(&wizard, "Setup wizard, page " + std::to_string(i));
      return 2;  // closed unanswered: no "quit?" question
    });
    o.frame.OnSetupWizard();
    if (!more) break;
  }
  SetSetupWizardRunner(nullptr);
}

// Every tab of the task editor, and its message dialog.
void CheckTaskEditor(Opened& o) {
  // The services only point at objects owned by the frame and the application, which live on past
  // the call to EditTask.
  CPubPageServices services;
  services.images = &o.frame.Images();
  services.ftpServers = &o.app.m_cfgFtp;
  services.emailServers = &o.app.m_cfgSmtp;
  services.sound = &o.app.m_soundThread;
  services.programFolder = o.app.ProgramFolder();
  SetTaskEditorRunner([](CDlgTabSheet& sheet) {
    sheet.show();
    Settle();
    // Page numbers may have gaps, so each of the 16 places is tried and the empty ones are passed
    // over.
    for (int i = 0; i < 16; ++i) {
      if (!sheet.Page(i)) continue;
      sheet.SelectPage(i);
      CheckShown(&sheet, "Task editor, tab " + sheet.TabName(i));
    }
    sheet.reject();
    return 2;
  });
  PUBINFO task;
  task.interval = 60;  // a task the When page lets the user leave
  EditTask(&task, nullptr, services, &o.frame);
  SetTaskEditorRunner(nullptr);
  CDlgEmailMsg message(&o.frame);
  message.show();
  CheckShown(&message, "E-Mail Message");
}

// The image's elements, one of each kind, and the image's own pages with none selected.
void CheckPropertiesWindow(Opened& o) {
  IMGINFO* image = o.frame.Images().GetCurImage();
  ASSERT_TRUE(image);
  IViewEditWindow* edit = o.frame.EditWindow();
  ASSERT_TRUE(edit);
  // The null entry stands for no selection, which makes the window show the image's own pages.
  std::vector<OVERLAYELEMENT*> elements{nullptr};
  for (uint32_t type = kElementTypeFirst; type <= kElementTypeLast; ++type) {
    OVERLAYELEMENT element;
    element.Type = type;
    element.Rect = RECT{10, 10, 60, 40};
    element.Scale = image->Rect;
    // Keeps the pointer AddElement returns, not the address of the local element, which is gone at
    // the end of each turn.
    elements.push_back(image->overlay->AddElement(&element));
  }
  for (OVERLAYELEMENT* element : elements) {
    edit->SetSelection(element);
    o.app.ShowElementProperties(1);
    Settle();
    // Asked for again after each selection, so the check does not depend on the window surviving
    // the change.
    CDlgTabSheet* sheet = o.app.PropertiesWindow();
    ASSERT_TRUE(sheet);
    const std::string kind = element ? "element type " + std::to_string(element->Type) : "the image";
    for (int i = 0; i < sheet->TabCount(); ++i) {
      sheet->SelectPage(i);
      CheckShown(sheet, "Properties of " + kind + ", tab " + sheet->TabName(i));
      // Shrunk as far as the user's drag of a corner goes, and back.
      const QSize size = sheet->size();
      // Qt holds a window to its minimum size, so asking for 40 by 40 gives the smallest size the
      // layout permits. The old size is put back before the next tab is checked.
      sheet->resize(40, 40);
      CheckShown(sheet, "Properties of " + kind + ", tab " + sheet->TabName(i) + ", shrunk");
      sheet->resize(size);
    }
    CheckShown(&o.frame, "Main window with the element panel of " + kind);
  }
  // Leaves no element selected when the check ends.
  edit->SetSelection(nullptr);
}

void CheckFloatingView(Opened& o) {
  ASSERT_TRUE(o.frame.ShowRemoteView(o.frame.Images().GetCurImage()));
  Settle();
  QWidget* view = nullptr;
  // The view is found by elimination: a visible top-level window that is neither the main window,
  // a menu nor the properties window. The last match wins, so no other window may be open at this
  // point.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w != &o.frame && std::string(w->metaObject()->className()) != "QMenu" &&
        w->windowTitle() != "Properties")
      view = w;
  ASSERT_TRUE(view);
  CheckShown(view, "Floating view");
  view->close();
}

void CheckEventLog(Opened& o) {
  CDlgEventLog* log = o.app.EventLogWindow();
  ASSERT_TRUE(log);
  log->show();
  CheckShown(log, "Event log window");
  // Hidden and not deleted, because the application owns this window.
  log->hide();
}

void CheckSmallDialogs(Opened& o) {
  // About runs modally and would block here, so it is inspected through WhileModal, which has
  // already settled it. The other dialogs are shown without a modal loop and can be checked in
  // line.
  EXPECT_TRUE(WhileModal([&] { CDlgAbout::OnAppAbout(&o.frame); },
                         [](QWidget* w) { ExpectCleanLayout(w, "About"); }));
  CDlgCloseApp close([](uint32_t) {}, &o.frame);
  close.show();
  CheckShown(&close, "Close");
  close.reject();
  CDlgAutoCloseMsg message(&o.frame);
  message.Open("Peltrane", "The image could not be written to the folder chosen.", 0, CDlgAutoCloseMsg::kYesNo, 8,
               [](int) {});
  CheckShown(&message, "Auto-closing message");
  message.reject();
  for (const char* text : {"Restoring Settings...", "Shutting Down...", "Reconnecting Video..."}) {
    CDlgStatus status(text, &o.frame);
    status.Show(text);
    CheckShown(&status, std::string("Status popup ") + text);
  }
}

// The builder as it opens and with its split dragged to each end; then the publish dialog.
void CheckHtmlBuilder(Opened& o) {
  const HtmlPublisherStores stores = HtmlPublisherStoresOf(o.app);
  {
    // The block ends the builder's life before the publish and upload dialogs open on the same
    // stores.
    CDlgHtmlBuilder builder(stores, &o.frame);
    builder.show();
    CheckShown(&builder, "HTML builder");
    for (const int to : {0, builder.width() - 1}) {
      // Worked out anew for each drag, because the first one has moved the line and the press must
      // land on it.
      const QPoint from(HtmlSplitLineX(builder.width(), builder.Split()), builder.height() / 2);
      QTest::mousePress(&builder, Qt::LeftButton, {}, from);
      QTest::mouseMove(&builder, QPoint(to, from.y()));
      QTest::mouseRelease(&builder, Qt::LeftButton, {}, QPoint(to, from.y()));
      CheckShown(&builder, "HTML builder, split dragged to x " + std::to_string(to));
      RECT title{};
      ASSERT_TRUE(builder.Title()->GetTextRect(&title));
      // Compares the width the text needs with the width the control has. At either end of the
      // drag the title must still fit whole.
      EXPECT_GE(builder.Title()->width(), title.right - title.left) << "the title is cut, split dragged to x " << to;
    }
    builder.reject();
  }
  CPublishHtmlDlg publish(stores, "index.htm", &o.frame);
  publish.show();
  CheckShown(&publish, "Publish");
  publish.reject();
  CFtpUploadDlg upload(stores, &o.frame);
  upload.show();
  CheckShown(&upload, "Upload");
  upload.reject();
}

void CheckCaptureMode(Opened& o) {
  o.frame.OnCaptureMode();
  // The frame hands out the window through another type, so the cast looks for the QWidget behind
  // it; null means that no capture mode window came up.
  auto* window = dynamic_cast<QWidget*>(o.frame.CaptureModeWindow());
  ASSERT_TRUE(window);
  CheckShown(window, "Capture mode");
  EXPECT_TRUE(WhileModal([&] { MainHooks().captureModeSetup(o.frame); },
                         [](QWidget* w) { ExpectCleanLayout(w, "Capture mode setup"); }));
}

void CheckEffectsEditor(Opened& o) {
  ASSERT_TRUE(MainHooks().effectsEditor);
  // The hook makes the editor and this pointer owns it. It outlives the parameter dialogs below,
  // which use it as their parent.
  std::unique_ptr<QWidget> editor(MainHooks().effectsEditor(o.app));
  editor->show();
  CheckShown(editor.get(), "Effects editor");
  // The parameter dialog of every effect that has parameters.
  CFxFunctionList chain;
  chain.SetVariable("width", 320);
  chain.SetVariable("height", 240);
  // Effects are numbered from 1, and one with no parameter text has no dialog to check. A new
  // effect above 17 is covered only once this bound is raised.
  for (int effect = 1; effect <= 17; ++effect) {
    const char* params = GetEffectParams(effect);
    if (!params || !*params) continue;
    // The functions pile up in the chain, which owns them. Each dialog works on a function in that
    // chain, so the chain has to outlive it.
    FXFUNCTION* function = chain.AddFunction(effect, params);
    ASSERT_TRUE(function) << effect;
    CDlgFxParams dialog(&chain, function, &o.app.m_cfgSettings, [](int) {}, editor.get());
    dialog.show();
    CheckShown(&dialog, "Effect parameters of " + std::string(GetEffectName(effect)));
  }
}

// Each server wizard's pages, as Add on the server lists opens them.
void CheckServerWizards(Opened& o) {
  // Two runners nest here: the settings runner below presses Add on a server list, and the wizard
  // this opens is handed to this one. Both must be set before ShowSettings is called.
  CDlgServerList::SetWizardRunner([](CDlgWizard& wizard) {
    wizard.show();
    Settle();
    for (int i = 0; i < CDlgWizard::kMaxPages; ++i) {
      if (!wizard.Page(i)) continue;
      EXPECT_TRUE(wizard.GoToPage(i)) << i;
      CheckShown(&wizard, "Server wizard, page " + std::to_string(i));
    }
    return 2;
  });
  SetSettingsRunner([](CDlgSettings& dialog) {
    dialog.show();
    for (int node : {8, 9}) {
      dialog.Tree()->setCurrentItem(dialog.FindNode(node)->item);
      Settle();
      // The cast is unchecked and holds only while nodes 8 and 9 carry server lists. If the
      // settings tree is renumbered, the node numbers here must follow.
      static_cast<CDlgServerList*>(dialog.FindNode(node)->page.get())->OnAdd();
    }
    dialog.reject();
    return 2;
  });
  o.frame.ShowSettings(8);
  SetSettingsRunner(nullptr);
  CDlgServerList::SetWizardRunner(nullptr);
}

// The dialog bars docked on each edge and floating.
void CheckBars(Opened& o) {
  // The bars are found by object name, so renaming one in the main window fails the assertion
  // below.
  for (const char* name : {"ToolbarBar", "WebServerBar", "OverlayBar"}) {
    auto* bar = o.frame.findChild<QToolBar*>(name);
    ASSERT_TRUE(bar) << name;
    // Remembered before the bar moves and used to put it back, so each bar is tried with the
    // others in their usual places.
    const Qt::ToolBarArea home = o.frame.toolBarArea(bar);
    for (const Qt::ToolBarArea area :
         {Qt::TopToolBarArea, Qt::BottomToolBarArea, Qt::LeftToolBarArea, Qt::RightToolBarArea}) {
      o.frame.addToolBar(area, bar);
      // Shown explicitly, since a bar that is hidden takes no room and would pass unchecked.
      bar->show();
      CheckShown(&o.frame, std::string(name) + " docked on edge " + std::to_string(area));
    }
    o.frame.addToolBar(home, bar);
    bar->show();
  }
  for (QDockWidget* dock : {o.frame.ImageListBar(), o.frame.PropertiesBar(), o.frame.GraphBar()}) {
    // Only docks already visible are tried; one that is absent or hidden is skipped without a
    // failure.
    if (!dock || !dock->isVisible()) continue;
    dock->setFloating(true);
    CheckShown(dock, dock->objectName().toStdString() + " floating");
    dock->setFloating(false);
  }
}

// The name becomes part of the test's name, where GoogleTest allows only letters, digits and
// underscores, and it must be unique. Each entry runs in a freshly started program, so checks may
// leave windows and selections changed.
const WindowCase kWindows[] = {
    {"MainWindow", [](Opened& o) { CheckShown(&o.frame, "Main window"); }},
    {"Settings", CheckSettings},
    {"SetupWizard", CheckSetupWizard},
    {"TaskEditor", CheckTaskEditor},
    {"PropertiesWindow", CheckPropertiesWindow},
    {"FloatingView", CheckFloatingView},
    {"EventLog", CheckEventLog},
    {"SmallDialogs", CheckSmallDialogs},
    {"HtmlBuilder", CheckHtmlBuilder},
    {"CaptureMode", CheckCaptureMode},
    {"EffectsEditor", CheckEffectsEditor},
    {"ServerWizards", CheckServerWizards},
    {"Bars", CheckBars},
};

// GoogleTest finds this by its parameter type, so it must stay in the same namespace. Without it a
// failure would print the raw bytes of the struct.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

// Starts a whole program for each pair of window and font size, in a program folder of its own,
// and undoes the global changes afterwards. SetUp depends on its order: hooks and font are saved
// before they are changed, the font is set before a window is built, and the image and settings
// files are on disk before InitInstance runs.
class WindowLayout : public ::testing::TestWithParam<std::tuple<WindowCase, bool>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kEnvironmentSet);
    saved_ = MainHooks();
    font_ = QApplication::font();
    if (std::get<1>(GetParam())) {
      QFont larger = font_;
      // Needs a font sized in points, for example 10 becoming 12.5; Qt reports -1 for one sized in
      // pixels.
      larger.setPointSizeF(font_.pointSizeF() * 1.25);
      QApplication::setFont(larger);
    }
    InstallProgramWindows();
    MainHooks().updateCheck = nullptr;
    SetCaptureCatalog(std::make_shared<testenv::PatternOnly>());
    {
      // The list is only there to write its file and is gone before the program starts with a list
      // of its own.
      CImgList images;  // one image, so the program starts without its wizard
      ASSERT_TRUE(images.AddImage("Camera"));
      ASSERT_TRUE(images.SaveAll());
    }
    // Keeps the start quiet and the same each time, with the automatic update check switched off
    // in the settings as well as in the hooks.
    const std::string text = "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n";
    CConfigFile cfg;
    cfg.ParseText(text.data(), text.size());
    ASSERT_TRUE(cfg.Save(folder_.File("Default.mfp").c_str()));
    app_ = std::make_unique<CZrApp>();
    ASSERT_TRUE(app_->InitInstance());
    ASSERT_TRUE(app_->MainFrame());
    app_->MainFrame()->show();
    Settle();
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, so the application may not exist yet.
    if (app_) app_->ExitInstance();
    app_.reset();
    // Runs the calls that shutting down left queued, while the catalog and hooks of this test are
    // still in place, so they do not reach into the next test.
    ui::RunPendingUiCalls();
    SetCaptureCatalog(nullptr);
    MainHooks() = saved_;
    QApplication::setFont(font_);
  }
  // Declared first and so destroyed last: the folder must still be there when the application
  // goes.
  ScopedProgramFolder folder_;
  std::unique_ptr<CZrApp> app_;
  MainFrameHooks saved_;
  QFont font_;
};

TEST_P(WindowLayout, FitsAsItOpens) {
  Opened opened{*app_, *app_->MainFrame()};
  std::get<0>(GetParam()).check(opened);
}

// Combines the 13 windows with both fonts into 26 tests. The name function gives, for example,
// Settings and Settings_LargerFont, so one window can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Windows, WindowLayout, ::testing::Combine(::testing::ValuesIn(kWindows), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_LargerFont" : "");
                         });

// Every icon the windows ask for by resource number: each must give a picture, or the
// window shows an empty place where the user looks for it.
struct IconUse {
  // Appears in the failure message, so an icon that does not resolve can be traced to the place
  // that shows it.
  const char* where;
  std::vector<int> ids;
  bool effects = false;  // the effects' own icons may serve (menus of image operations)
};

TEST(IconIds, EveryIconTheWindowsAskForResolves) {
  const IconUse uses[] = {
      {"settings tree nodes", {352, 308, 368, 307, 309, 207, 248, 306, 192, 363, 197, 442, 453}},
      {"server lists' rows and titles", {306, 192, 363}},
      {"publishing list rows (e-mail, folder, FTP)", {363, 193, 192}},
      {"sound and browse buttons", {220, 309}},
      {"element property pages' buttons", {134, 258}},
      {"drawing order rows", {139, 201, 203, 204, 205, 206, 208, 357, 358, 359}},
      {"toolbar", {276, 234, 277, 278, 279, 295, 363, 364, 307, 280, 272, 281, 282}},
      {"overlay bar", {284, 285, 286, 287, 288, 289, 290, 291, 292, 293}},
      {"web server bar", {309, 294, 241}},
      {"tray and window", {310, 312, 403}},
      {"graph markers", {192, 368, 207}},
      {"floating view's bar", {234, 300, 302, 272, 303, 145, 149}},
      {"floating view's effects menu", {409, 410, 460, 144, 411, 440, 151, 153}, true},
      {"capture mode strip", {243, 362, 236, 237, 238, 244, 240, 271}},
  };
  for (const IconUse& use : uses) {
    for (int id : use.ids) {
      // An ordinary icon has to come from the program's resources. For the effects menu a picture
      // from the effects' own set will do when the first lookup finds nothing.
      const bool found = !ResQIcon(id).isNull() || (use.effects && !FxResourceImage(id).isNull());
      EXPECT_TRUE(found) << "icon " << id << " of the " << use.where;
      // Bars fetch their icons through a second function, which must know the same numbers. The
      // effects menu is left out, since its numbers may exist only among the effects' pictures.
      if (!use.effects) { EXPECT_TRUE(ResIcon(id)) << "bar icon " << id << " of the " << use.where; }
    }
  }
}

}  // namespace
