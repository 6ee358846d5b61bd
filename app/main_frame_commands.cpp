// The main window's commands: the main and tray menus, the toolbar and web strips, and
// what runs behind them (overlay files, e-mailing and saving the picture, the switches,
// the bars, the capture devices' dialogs, help). Interface thread only.
#include <QApplication>
#include <QDockWidget>
#include <QSettings>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>

#include <cstdint>
#include <iterator>

#include "app/event_log_window.h"
#include "controls/button_bar_ctrl.h"
#include "app/main_frame.h"
#include "app/profile.h"
#include "app/res_icons.h"
#include "app/small_dialogs.h"
#include "app/zr_app.h"
#include "app/zr_view.h"
#include "capture/capture_thread.h"
#include "capture/capture_window.h"
#include "capture/overlay.h"
#include "capture/video_settling.h"
#include "controls/prompter.h"
#include "controls/shell_open.h"
#include "foundation/event_log.h"
#include "foundation/key_tree.h"
#include "imaging/image_wrapper.h"
#include "net/mime_message.h"
#include "platform/ticks.h"

namespace {

constexpr const char* kOverlayFilter = "Ovlerlay Files (*.ovl)|*.ovl|";
constexpr const char* kImageFilter =
    "All Images (*.bmp;*.jpg;*.jpeg;*.png;*.ico;*.tif;*.tiff;*.tga;*.pcx;*.wmf;*.emf;*.jp2)|"
    "*.bmp;*.jpg;*.jpeg;*.png;*.ico;*.tif;*.tiff;*.tga;*.pcx;*.wmf;*.emf;*.jp2|";
// Settings group that AddRecentFile rewrites and RecentFiles reads, with one value per path: File1
// for the newest, up to File4.
constexpr const char* kRecentKey = "Recent File List";
// Bounds both sides of the list: AddRecentFile trims to it before writing, and RecentFiles reads
// no index above it.
constexpr int kRecentFiles = 4;

// One flag for the whole program: the settings dialog is never open twice.
bool g_settingsOpen = false;

// Menu ids of the main menu and the tray menu (two menus reuse ids of other menus,
// so each menu's items carry their own).
enum : int {
  kCmdNewImage = 32802,
  kCmdDeleteImage = 32804,
  kCmdLoadOverlay = 32820,
  kCmdFileOpen = 57601,
  kCmdMergeOverlay = 32822,
  kCmdSaveOverlay = 32821,
  kCmdPrint = 57607,
  kCmdPrintPreview = 57609,
  kCmdPrintSetup = 57606,
  kCmdExit = 57665,
  kCmdCut = 57635,
  kCmdCopy = 57634,
  kCmdPaste = 57637,
  kCmdEditProperties = 32810,
  kCmdToolbar = 59392,
  kCmdStatusBar = 59393,
  kCmdOverlayBar = 32811,
  kCmdImageListBar = 32815,
  kCmdWebServerBar = 32798,
  kCmdGraphBar = 32830,
  kCmdPropertiesBar = 32812,
  kCmdEventLog = 32828,
  kCmdSettings = 32796,
  kCmdHtmlPublisher = 32813,
  kCmdSetupWizard = 32794,
  kCmdAbout = 57664,
  kCmdHelp = 32829,
  kCmdCheckForUpdate = 32809,
  kCmdEnablePublishing = 32772,
  kCmdVideoRefresh = 32806,
  kCmdCaptureMode = 32826,
  kCmdCaptureModeSetup = 32827,
  kCmdViewImage = 32832,
  kCmdRunWebServer = 1038,
  // Both ends belong to the range. The offset from the first id carries two numbers, four ids to a
  // driver, which VideoDriverCmdEnabled and OnVideoDriverCmd take apart.
  kCmdVideoFirst = 4000,
  kCmdVideoLast = 4512,
};

bool IsVideoCommand(int id) { return id >= kCmdVideoFirst && id <= kCmdVideoLast; }

// A bar shown again takes its room from the docks beside it; a dock docked on the top or
// bottom edge gets back the height it had.
void KeepDockHeight(QMainWindow& window, QDockWidget* dock, int height) {
  if (!dock || !dock->isVisible() || dock->isFloating() || height <= 0) return;
  const Qt::DockWidgetArea area = window.dockWidgetArea(dock);
  // Only docks on the top and bottom edges give up height to a bar; at the left and right a forced
  // height would not restore anything that was lost.
  if (area != Qt::TopDockWidgetArea && area != Qt::BottomDockWidgetArea) return;
  window.resizeDocks({dock}, {height}, Qt::Vertical);
}

}  // namespace

// ---- the command table ----

namespace {

// Every id other than cut and copy comes out as paste, so callers must have narrowed the id to the
// three edit commands first.
IViewEditWindow::EditCommand EditCommandOf(int id) {
  if (id == kCmdCut) return IViewEditWindow::EditCommand::kCut;
  if (id == kCmdCopy) return IViewEditWindow::EditCommand::kCopy;
  return IViewEditWindow::EditCommand::kPaste;
}

}  // namespace

// The return value says whether the id is known, not whether anything happened: a print command
// without a view or a command whose hook is unset still returns true. False is left for ids
// outside the table and the video range.
bool CMainFrame::OnCommand(int id) {
  // The device ids are computed rather than listed, so they are taken out before the switch, which
  // has no case for them.
  if (IsVideoCommand(id)) {
    OnVideoDriverCmd(id);
    return true;
  }
  auto* view = dynamic_cast<CZrView*>(view_);
  switch (id) {
    case kCmdNewImage:
    case kCmdSetupWizard:
      OnSetupWizard();
      return true;
    case kCmdDeleteImage:
      OnDeleteImage();
      return true;
    case kCmdLoadOverlay:
    case kCmdFileOpen:
      OnLoadOverlay();
      return true;
    case kCmdMergeOverlay:
      OnMergeOverlay();
      return true;
    case kCmdSaveOverlay:
      OnSaveOverlayAs();
      return true;
    case kCmdPrint:
      if (view) view->OnFilePrint();
      return true;
    case kCmdPrintPreview:
      if (view) view->OnFilePrintPreview();
      return true;
    case kCmdPrintSetup:
      if (view) view->OnFilePrintSetup();
      return true;
    case kCmdExit:
      // Always the end of the program, whatever the close box is set to do.
      OnExitRequest();
      return true;
    case kCmdEditProperties:
      OnEditProperties();
      return true;
    case kCmdCut:
    case kCmdCopy:
    case kCmdPaste:
      // A shortcut may fire on a state the menu showed earlier: asked again.
      if (IViewEditWindow* edit = FocusedEditWindow(); edit && edit->EditCommandEnabled(EditCommandOf(id)))
        edit->RunEditCommand(EditCommandOf(id));
      return true;
    case kCmdToolbar:
    case kCmdStatusBar:
    case kCmdOverlayBar:
    case kCmdImageListBar:
    case kCmdWebServerBar:
    case kCmdGraphBar:
    case kCmdPropertiesBar:
      // BarOf gives null for a bar that has not been built, and the command then does nothing.
      if (QWidget* bar = BarOf(id)) {
        const bool show = !bar->isVisible();
        // Read before setVisible, because showing another bar may shrink the image list at once.
        // With the list 180 pixels high and docked at the bottom, KeepDockHeight asks for those
        // 180 back after the bar appears.
        const int listHeight = barImageList_ ? barImageList_->height() : 0;  // kept while hidden
        bar->setVisible(show);
        if (show) KeepDockHeight(*this, barImageList_, listHeight);
      }
      return true;
    case kCmdEventLog:
      if (app_.EventLogWindow()) app_.EventLogWindow()->ShowMsgView();
      return true;
    case kCmdSettings:
      // Reopens at the page that the previous run of the dialog left in m_nSettingsPage.
      ShowSettings(m_nSettingsPage);
      return true;
    case kCmdHtmlPublisher:
      if (MainHooks().htmlBuilder) MainHooks().htmlBuilder(*this);
      return true;
    case kCmdAbout:
      CDlgAbout::OnAppAbout(this);
      return true;
    case kCmdHelp:
      ui::ShellOpen(app_.ProgramFile("Help/index.htm"));
      return true;
    case kCmdCheckForUpdate:
      OnCheckForUpdate();
      return true;
    case kCmdEnablePublishing:
      OnEnablePublishing();
      return true;
    case kCmdVideoRefresh:
      OnVideoRefresh();
      return true;
    case kCmdCaptureMode:
      OnCaptureMode();
      return true;
    case kCmdCaptureModeSetup:
      if (MainHooks().captureModeSetup) MainHooks().captureModeSetup(*this);
      return true;
    case kCmdViewImage:
      OnViewImage();
      return true;
    case kCmdRunWebServer:
      OnRunWebServer();
      return true;
    default:
      return false;
  }
}

// The edit window when it or its view has the focus, as the commands are routed to the
// focused view; null otherwise.
IViewEditWindow* CMainFrame::FocusedEditWindow() const {
  IViewEditWindow* edit = EditWindow();
  // Null when no widget of this program has the keyboard focus, so the edit commands also count as
  // disabled while another program is in front.
  const QWidget* focus = QApplication::focusWidget();
  if (!edit || !focus || !edit->Widget()) return nullptr;
  const QWidget* widget = edit->Widget();
  return focus == widget || widget->isAncestorOf(focus) || focus == view_ ? edit : nullptr;
}

// The Edit menu's shortcuts follow the focus: enabled while the edit window has it, so
// Ctrl+X, Ctrl+C and Ctrl+V reach it there and stay with a text field elsewhere.
void CMainFrame::UpdateEditShortcuts() {
  if (!editMenu_) return;
  const bool focused = FocusedEditWindow() != nullptr;
  for (QAction* a : editMenu_->actions()) {
    const int id = a->data().toInt();
    if (id == kCmdCut || id == kCmdCopy || id == kCmdPaste) a->setEnabled(focused);
  }
}

// UpdateMenu asks this for each plain entry of a menu. Ids without a rule of their own are
// enabled, which includes 0, the value of an action that carries no id.
bool CMainFrame::CommandEnabled(int id) const {
  if (IsVideoCommand(id)) return VideoDriverCmdEnabled(id);
  switch (id) {
    case kCmdCut:
    case kCmdCopy:
    case kCmdPaste: {
      IViewEditWindow* edit = FocusedEditWindow();
      return edit && edit->EditCommandEnabled(EditCommandOf(id));
    }
    case kCmdSettings:
      // The entry is greyed while the dialog runs; ShowSettings refuses a second run by itself as
      // well, since the toolbar calls it without asking here.
      return !g_settingsOpen;
    default:
      return true;
  }
}

bool CMainFrame::CommandChecked(int id) const {
  switch (id) {
    case kCmdEnablePublishing:
      return m_bEnablePublishing;
    case kCmdVideoRefresh:
      return m_bEnableRefresh;
    case kCmdToolbar:
    case kCmdStatusBar:
    case kCmdOverlayBar:
    case kCmdImageListBar:
    case kCmdWebServerBar:
    case kCmdGraphBar:
    case kCmdPropertiesBar: {
      QWidget* bar = BarOf(id);
      // A bar that was never built reads as unchecked. Visibility is the only record of a bar's
      // state, so the check mark follows it however the bar was hidden.
      return bar && bar->isVisible();
    }
    default:
      return false;
  }
}

QWidget* CMainFrame::BarOf(int id) const {
  switch (id) {
    case kCmdToolbar:
      return barToolbar_;
    case kCmdStatusBar:
      // QMainWindow::statusBar() is not const, because it creates the bar on first use; hence the
      // cast. For the same reason this branch never yields null, unlike the others.
      return const_cast<CMainFrame*>(this)->statusBar();
    case kCmdOverlayBar:
      return barOverlay_;
    case kCmdImageListBar:
      return barImageList_;
    case kCmdWebServerBar:
      return barWebServer_;
    case kCmdGraphBar:
      return barGraph_;
    case kCmdPropertiesBar:
      return barProperties_;
    default:
      return nullptr;
  }
}

void CMainFrame::UpdateMenu(QMenu* menu) {
  for (QAction* a : menu->actions()) {
    // Separators and submenu entries carry no command id, and treating them as commands would
    // enable a submenu that was greyed on purpose elsewhere.
    if (a->isSeparator() || a->menu()) continue;
    const int id = a->data().toInt();
    a->setEnabled(CommandEnabled(id));
    const bool checkable = id == kCmdToolbar || id == kCmdStatusBar || id == kCmdOverlayBar ||
                           id == kCmdImageListBar || id == kCmdWebServerBar || id == kCmdGraphBar ||
                           id == kCmdPropertiesBar;
    // Must come before setChecked, because Qt ignores a check on an action that is not checkable.
    a->setCheckable(checkable);
    if (checkable) a->setChecked(CommandChecked(id));
  }
}

// ---- toolbar and web strip ----

intptr_t CMainFrame::OnToolbarCmd(uint32_t id) {
  static constexpr int kToolbarCommands[] = {0,
                                             kCmdSetupWizard,
                                             kCmdDeleteImage,
                                             kCmdEnablePublishing,
                                             kCmdVideoRefresh,
                                             kCmdEditProperties,
                                             0,  // 6: e-mail image
                                             0,  // 7: save image
                                             0,  // 8: settings at the last page
                                             kCmdHtmlPublisher,
                                             kCmdCaptureMode,
                                             kCmdCaptureModeSetup,
                                             kCmdAbout,
                                             kCmdViewImage};
  if (id == 6) {
    OnEmailImage();
  } else if (id == 7) {
    OnSaveImage();
  } else if (id == 8) {
    ShowSettings(m_nSettingsPage);
  } else if (id < std::size(kToolbarCommands) && kToolbarCommands[id] != 0) {
    OnCommand(kToolbarCommands[id]);
  }
  // Repainted after each button, because the pressed look of buttons 3 and 4 is read from the
  // switches that the command may just have flipped.
  if (toolStrip_) toolStrip_->update();
  return 0;
}

// Button 1 starts or stops the server, 3 opens the root folder of the folder map and 6 opens the
// server's address. Other ids do nothing.
intptr_t CMainFrame::OnWebBarCmd(uint32_t id) {
  if (id == 1) {
    OnRunWebServer();
  } else if (id == 3) {
    CRegValueList* map = app_.m_regWebServer.GetKey("FolderMap");
    // Either the key or its value may be absent; both cases end as a null or empty root, and
    // nothing is opened.
    const char* root = map ? map->GetText("", nullptr) : nullptr;
    if (root && *root) ui::ShellOpen(root);
  } else if (id == 6) {
    if (!WebServerRunning()) {
      ui::Prompter().MessageBox(this, "The server is not running", "Server Not running",
                                ui::MB_OK | ui::MB_ICONWARNING);
    } else if (!m_strServerAddress.empty()) {
      ui::ShellOpen(m_strServerAddress);
    }
  }
  return 0;
}

// ---- images and overlay files ----

void CMainFrame::OnSetupWizard() {
  if (MainHooks().setupWizard) MainHooks().setupWizard(*this);
}

// Returns 0 when the dialog is already open and 1 after a run. The flag is set before the hook is
// called because the dialog keeps handling events, through which a menu or toolbar command could
// arrive here again.
int CMainFrame::ShowSettings(int page) {
  if (g_settingsOpen) return 0;
  g_settingsOpen = true;
  // Starting values for the case without a dialog hook: the page stays as it was, and stored is
  // false, so nothing is written.
  SettingsRun run{m_nSettingsPage, false};
  if (MainHooks().settingsDialog) run = MainHooks().settingsDialog(*this, page);
  g_settingsOpen = false;
  m_nSettingsPage = run.lastPage;
  UpdateServerAddress();
  // A cancelled dialog stored nothing, so every settings file stays as it was.
  if (run.stored) app_.SaveSettings();
  OnElementChanged(false);
  return 1;
}

void CMainFrame::OnDeleteImage() {
  IMGINFO* image = m_imgList.GetCurImage();
  if (!image) return;
  if (ui::Prompter().MessageBox(this, "Are you sure you want to delete the current image?",
                                "Confirm delete current image", ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
    return;
  auto* view = dynamic_cast<CZrView*>(view_);
  IViewEditWindow* edit = view ? view->EditWindow() : nullptr;
  // The selection is dropped while the image still exists, so the edit window does not hold on to
  // an element of an image that is going away.
  if (edit) edit->SetSelection(nullptr);
  m_imgList.Remove(image, true);
  const int count = static_cast<int>(m_imgList.Count());
  // The position may now point past the end. With three images and the last one deleted, position
  // 2 meets a count of 2 and moves to 1. When the list is empty the position becomes 0 and there
  // is nothing to compose.
  if (m_imgList.GetCurrentPosition() >= count) {
    m_imgList.SetCurrentPosition(count > 0 ? count - 1 : 0);
    if (count > 0) m_imgList.UpdateImage(-1, false);
  }
  if (edit && view) edit->UpdateLayout(view->width(), view->height());
  OnElementChanged(false);
}

// Shared by the menu commands and LoadOverlay. recompose decides what a failed load does: the menu
// commands pass true and have the picture composed again even then, while LoadOverlay passes false
// and leaves it. A successful load always composes.
bool CMainFrame::LoadOverlayFile(const std::string& path, bool merge, bool recompose) {
  IMGINFO* image = m_imgList.GetCurImage();
  if (!image || !image->overlay) return false;
  auto* view = dynamic_cast<CZrView*>(view_);
  if (IViewEditWindow* edit = view ? view->EditWindow() : nullptr) edit->SetSelection(nullptr);
  bool loaded;
  {
    // Composition on other threads walks the elements under the image's lock.
    CMutexGuard guard(image->lock);
    // A lock that could not be taken counts as a failed load, and the elements are not touched.
    // The guard ends with this block, so the lock is not held while the message box waits for the
    // user or while the picture is composed.
    loaded = guard && image->overlay->Load(path.c_str(), merge);
  }
  if (loaded) {
    AddRecentFile(path);
  } else {
    ui::Prompter().MessageBox(this, "Error Reading Overlay File", CZrApp::kTitle, ui::MB_OK | ui::MB_ICONERROR);
  }
  if (loaded || recompose) AfterOverlayChange();
  return loaded;
}

// The order matters for what the user sees: the picture is composed with the new elements first,
// then the edit window is laid out to the view's size, and the change notice follows.
void CMainFrame::AfterOverlayChange() {
  m_imgList.UpdateImage(-1, false);
  auto* view = dynamic_cast<CZrView*>(view_);
  if (IViewEditWindow* edit = view ? view->EditWindow() : nullptr) edit->UpdateLayout(view->width(), view->height());
  OnElementChanged(false);
}

void CMainFrame::AskAndLoadOverlay(const char* title, bool merge) {
  // Asked before the file dialog, so the user is not made to choose a file that no image could
  // take.
  if (!m_imgList.GetCurImage()) return;
  std::vector<std::string> paths;
  if (!ui::Prompter().OpenFile(this, ui::FileQuestion{title, kOverlayFilter, {}, "ovl"}, &paths) || paths.empty())
    return;
  LoadOverlayFile(paths.front(), merge, true);
}

void CMainFrame::OnLoadOverlay() { AskAndLoadOverlay("Load Overlay", false); }

void CMainFrame::OnMergeOverlay() { AskAndLoadOverlay("Merge Overlay", true); }

void CMainFrame::OnSaveOverlayAs() {
  if (!m_imgList.GetCurImage()) return;
  std::string path;
  if (!ui::Prompter().SaveFile(this, ui::FileQuestion{"Save Overlay", kOverlayFilter, {}, "ovl"}, &path)) return;
  SaveOverlay(path);
}

bool CMainFrame::LoadOverlay(const std::string& path) { return LoadOverlayFile(path, false, false); }

void CMainFrame::OnFileSave() {
  if (!m_imgList.GetCurImage()) return;
  // A document that already has a path is saved there without a question; the dialog appears only
  // for one without. The write goes through the document here, whereas OnSaveOverlayAs calls
  // SaveOverlay directly.
  std::string path = document_.PathName();
  if (path.empty() && !ui::Prompter().SaveFile(this, ui::FileQuestion{"Save Overlay", kOverlayFilter, {}, "ovl"}, &path))
    return;
  document_.OnSaveDocument(path);
}

// Follows the same pattern as LoadOverlayFile: the elements are written under the image's lock,
// and a lock not obtained is reported as a save error. Only a file that was really written enters
// the recent list.
bool CMainFrame::SaveOverlay(const std::string& path) {
  IMGINFO* image = m_imgList.GetCurImage();
  if (!image || !image->overlay) return false;
  bool saved;
  {
    CMutexGuard guard(image->lock);
    saved = guard && image->overlay->Save(path.c_str());
  }
  if (saved) {
    AddRecentFile(path);
  } else {
    ui::Prompter().MessageBox(this, "Error Saving Overlay File", CZrApp::kTitle, ui::MB_OK | ui::MB_ICONERROR);
  }
  return saved;
}

// Moves a known path to the front instead of listing it twice. From A, B, C, D, adding C gives C,
// A, B, D, and adding E gives E, A, B, C. Paths are compared exactly, so a different letter case
// makes a separate entry.
void CMainFrame::AddRecentFile(const std::string& path) {
  QStringList files = RecentFiles();
  const QString entry = QString::fromUtf8(path.c_str());
  files.removeAll(entry);
  files.prepend(entry);
  while (files.size() > kRecentFiles) files.removeLast();
  QSettings& profile = Profile();
  profile.beginGroup(kRecentKey);
  profile.remove("");
  // The stored names count from 1, matching the loop in RecentFiles.
  for (int i = 0; i < files.size(); ++i) profile.setValue(QString("File%1").arg(i + 1), files[i]);
  profile.endGroup();
  profile.sync();
}

QStringList CMainFrame::RecentFiles() const {
  QSettings& profile = Profile();
  QStringList files;
  for (int i = 1; i <= kRecentFiles; ++i) {
    const QString f = profile.value(QString("%1/File%2").arg(kRecentKey).arg(i)).toString();
    // Missing or empty values are skipped, so a gap closes up: with only File1 and File3 set, the
    // list has two entries.
    if (!f.isEmpty()) files << f;
  }
  return files;
}

// ---- the current picture ----

void CMainFrame::OnEmailImage() {
  // A hook that returns true has dealt with the e-mail itself; otherwise the current picture is
  // sent from here.
  if (MainHooks().captureModeEmail && MainHooks().captureModeEmail(*this)) return;
  CImageWrapper picture;
  const bool copied = m_imgList.CopyImageAt(m_imgList.GetCurrentPosition(), &picture);
  EmailPicture(copied ? &picture : nullptr);
}

// Writes the message to a file and hands that to the shell, so the system's mail program opens it.
// A null picture, or one that fails to encode, still gives a message, just without the attachment.
void CMainFrame::EmailPicture(CImageWrapper* picture) {
  std::string from = app_.GetSettingText("EmailFrom", "");
  std::string name = app_.GetSettingText("EmailFilename", "");
  from.resize(std::min<size_t>(from.size(), 1024));
  name.resize(std::min<size_t>(name.size(), 1024));
  // Checked after the cut to 1024 bytes, so the name is never empty when it is passed to Encode
  // and used for the attachment.
  if (name.empty()) name = "webcam.jpg";
  CMimeMessage message;
  if (!message.Create("", from.c_str(), "")) return;
  if (picture) {
    SetJpegQuality(picture);
    uint8_t* data = nullptr;
    size_t size = 0;
    // The attachment call takes a 32-bit length; a larger picture is left out rather than cut
    // short by the cast.
    if (picture->Encode(&data, &size, name.c_str()) && size <= UINT32_MAX)
      message.AddAttachment(name.c_str(), data, static_cast<uint32_t>(size), kMimeAttachment | kMimeEncode);
  }
  // Mail programs that honour this header open the file as a draft ready to send instead of as a
  // received message.
  if (!message.AddHeader("X-Unsent", "1")) return;
  const std::string file = app_.ProgramFile("_Email.eml");
  if (!message.SaveToFile(file.c_str())) {
    LogMessage("E-mail", "Cannot write the message file " + file, {}, kLogError);
    return;
  }
  ui::ShellOpen(file);
}

void CMainFrame::OnSaveImage() {
  CImageWrapper picture;
  // Copied before the file question: frames go on arriving while the dialog is open, and the file
  // should hold the picture from when the command was given.
  if (!m_imgList.CopyImageAt(m_imgList.GetCurrentPosition(), &picture)) return;
  std::string path;
  if (!ui::Prompter().SaveFile(this, ui::FileQuestion{"Save Image As", kImageFilter, {}, "jpg"}, &path)) return;
  SetJpegQuality(&picture);
  if (!picture.Save(path.c_str())) LogMessage("Error saving image", picture.GetLastError(), {}, kLogError);
}

// ---- switches ----

void CMainFrame::OnEnablePublishing() {
  m_bEnablePublishing = !m_bEnablePublishing;
  app_.SetSetting("EnablePublishing", m_bEnablePublishing ? 1 : 0);
  // A null tip keeps the tooltip, and operation 1 changes the icon without showing or hiding it:
  // 310 while publishing is on, 312 while it is off.
  TrayIcon(nullptr, 1, m_bEnablePublishing ? 310 : 312);
  if (toolStrip_) toolStrip_->update();
}

void CMainFrame::OnVideoRefresh() {
  // OnFrameReady reads this member for each frame, so the main view stops or resumes following its
  // driver with the next one.
  m_bEnableRefresh = !m_bEnableRefresh;
  app_.SetSetting("EnableRefresh", m_bEnableRefresh ? 1 : 0);
  if (toolStrip_) toolStrip_->update();
}

void CMainFrame::OnRunWebServer() {
  if (WebServerRunning()) StopWebServer();
  else StartWebServer();
  // The strip asks WebServerRunning when it paints, so a start that failed shows the button
  // unpressed.
  if (webStrip_) webStrip_->update();
}

void CMainFrame::OnCaptureMode() {
  // Tested first so that the properties are not closed for a mode that cannot start.
  if (!MainHooks().captureMode) return;
  app_.CloseProperties();
  MainHooks().captureMode(*this);
}

void CMainFrame::OnCheckForUpdate() {
  if (MainHooks().updateCheck) MainHooks().updateCheck(*this, false);
}

// Takes two steps when the bar is hidden: the first call only shows it, and the next one, finding
// it visible, asks for the element's properties.
void CMainFrame::OnEditProperties() {
  if (barProperties_ && barProperties_->isVisible()) app_.ShowElementProperties(1);
  else if (barProperties_) barProperties_->show();
}

// ---- the capture devices' dialogs ----

bool CMainFrame::VideoDriverCmdEnabled(int id) const {
  // Id 4006 has offset 6: driver 6 / 4 = 1 and dialog kind 6 % 4 + 1 = 3. Kinds run from 1 to 4.
  const uint32_t driver = static_cast<uint32_t>(id - kCmdVideoFirst) / 4;
  const int kind = (id - kCmdVideoFirst) % 4 + 1;
  DRIVERINFO* info = m_drivers ? m_drivers->FindDriver(driver) : nullptr;
  return info && info->grabThread && info->grabThread->HasDialog(kind);
}

void CMainFrame::OnVideoDriverCmd(int id) {
  const uint32_t driver = static_cast<uint32_t>(id - kCmdVideoFirst) / 4;
  DRIVERINFO* info = m_drivers ? m_drivers->FindDriver(driver) : nullptr;
  if (!info || !info->grabThread) return;
  // Publishing pauses while the dialog runs; the grab threads settle afterwards.
  app_.SetSetting("EnablePublishing", 0);
  SetVideoSettling(true);
  if (MainHooks().driverDialog) MainHooks().driverDialog(*this, driver, (id - kCmdVideoFirst) % 4 + 1);
  {
    auto popup = OpenPopup("Reconnecting Video...");
    popup->Step("Unloading driver");
    // The old grab thread is taken down before Connect sets the driver up again, so that the two
    // do not contend for one device.
    info->grabThread->Destroy();
    popup->Step("Reloading driver");
    m_drivers->Connect(info);
    SetVideoSettling(true);
    popup->Step("Redrawing views");
    OnElementChanged(false);
    popup->Step("Verifying video sizes");
    auto* view = dynamic_cast<CZrView*>(view_);
    // The device's dialog may have changed the video size, so the layout is computed again after
    // the reconnect and the views are redrawn once more with it.
    if (IViewEditWindow* edit = view ? view->EditWindow() : nullptr) edit->UpdateLayout(view->width(), view->height());
    popup->Step("Redrawing views");
    OnElementChanged(false);
    popup->Close();
  }
  app_.SetSetting("EnablePublishing", m_bEnablePublishing ? 1 : 0);
  // Sets the refresh deadline one second ahead, counted from the end of the reconnect and not from
  // when the dialog opened.
  m_dwRefreshDeadline = static_cast<int64_t>(platform::TickCount()) + 1000;
}
