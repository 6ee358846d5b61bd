#include "app/zr_app.h"

#include "app/main_messages.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/stored_passwords.h"
#include "app/app_hosts.h"
#include "app/event_log_window.h"
#include "app/main_frame.h"
#include "app/profile.h"
#include "app/res_icons.h"
#include "capture/video_settling.h"
#include "controls/prompter.h"
#include "controls/ui_clock.h"
#include "controls/ui_thread.h"
#include "foundation/delayed_save.h"
#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "foundation/system_utils.h"
#include "imaging/image_fx.h"
#include "platform/dir_walk.h"
#include "platform/files.h"
#include "platform/secret_box.h"
#include "platform/ticks.h"
#include "platform/window_system.h"
#include "publish/shipped_schemes.h"

namespace {
CZrApp* g_app = nullptr;
}

CZrApp* TheApp() { return g_app; }

namespace {

QtMessageHandler g_toolkitMessages = nullptr;

// Every message of the toolkit goes on as before; the first one after the X server has
// gone (the toolkit says so, then ends the process at once) runs the ordinary end first.
void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (g_toolkitMessages) g_toolkitMessages(type, context, text);
  if (CZrApp* app = TheApp()) app->EndIfDisplayLost();
}

}  // namespace

void CZrApp::WatchDisplay() {
  if (!qGuiApp || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) return;
  g_toolkitMessages = qInstallMessageHandler(OnToolkitMessage);
}

void CZrApp::EndIfDisplayLost() {
  if (displayLost_ || ended_ || !ui::IsUiThread() || !qGuiApp) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !platform::X11ConnectionBroken(x11->connection())) return;
  displayLost_ = true;
  platform::OutliveLostX11Display(x11->display());
  const std::string text =
      "The connection to the display was lost: the program ends, saving its settings and stopping its tasks.";
  std::fprintf(stderr, "peltrane: %s\n", text.c_str());
  LogMessage("Display", text, {}, kLogError);
  // The toolkit ends the process when this returns: the stores are written and the
  // threads stopped first, as at any end. Should it not, the event loop ends with the status.
  ExitInstance();
  QCoreApplication::exit(1);
}

CZrApp::CZrApp() : relauncher(RelaunchProgram) { g_app = this; }

CZrApp::~CZrApp() {
  ExitInstance();
  if (g_app == this) g_app = nullptr;
}

std::string CZrApp::ProgramFile(const char* name) const {
  return platform::NativePath(BuildPath(folder_, name));
}

uint32_t CZrApp::GetSetting(const char* name, uint32_t defaultValue) {
  uint32_t v = defaultValue;
  CMutexGuard lock(m_cfgSettings.Mutex());
  if (lock) m_cfgSettings.GetGroupDword("Settings", name, &v);
  return v;
}

std::string CZrApp::GetSettingText(const char* name, const char* defaultValue) {
  std::string v = defaultValue ? defaultValue : "";
  CMutexGuard lock(m_cfgSettings.Mutex());
  if (lock) m_cfgSettings.GetString(m_cfgSettings.FindGroup("Settings"), name, v);
  return v;
}

void CZrApp::SetSetting(const char* name, uint32_t value) {
  CMutexGuard lock(m_cfgSettings.Mutex());
  if (lock) m_cfgSettings.SetDword(m_cfgSettings.FindOrAddGroup("Settings"), name, value);
}

std::string CZrApp::CheckFolder() {
  folder_ = GetProgramDirectory();
  folderWritable_ = false;
  if (folder_.empty()) return "No program folder can be found or made. Set PELTRANE_HOME to a writable folder.";
  const std::string native = platform::NativePath(folder_);
  struct stat st {};
  std::string reason;
  if (stat(native.c_str(), &st) != 0) reason = "it does not exist and cannot be made (" + platform::ErrnoText(errno) + ")";
  else if (!S_ISDIR(st.st_mode)) reason = "it is not a folder";
  if (!reason.empty()) {
    return "The program folder \"" + folder_ + "\" cannot be used: " + reason +
           ". Set PELTRANE_HOME to a writable folder.";
  }
  folderWritable_ = access(native.c_str(), W_OK) == 0;
  return {};
}

void CZrApp::RemoveLeftClips() {
  // The clips an earlier run was still collecting when it stopped or crashed: nobody hands
  // them over any more, and each can have grown large.
  const std::string cache = platform::NativePath(BuildPath(folder_, "Cache"));
  std::vector<platform::DirEntry> entries;
  if (!platform::ListFolder(cache, entries)) return;
  for (const platform::DirEntry& e : entries) {
    const size_t dot = e.name.rfind('.');
    if (e.kind != platform::DirEntry::kFile || dot == std::string::npos) continue;
    const QString ext = QString::fromUtf8(e.name.substr(dot + 1).c_str());
    if (ext.compare("avi", Qt::CaseInsensitive) == 0) unlink((cache + "/" + e.name).c_str());
  }
}

void CZrApp::ReportStartProblem(const std::string& text, unsigned icon) {
  // Before the event log's window exists (a box stays above every window anyway); where
  // no box can be answered, standard error is where it is read.
  std::fprintf(stderr, "peltrane: %s\n", text.c_str());
  if (ui::BoxesCanBeAnswered()) ui::Prompter().MessageBox(nullptr, text, kTitle, ui::MB_OK | icon);
}

bool CZrApp::FailStart() {
  startFailed_ = true;
  return false;
}

bool CZrApp::InitInstance(const std::vector<std::string>& args) {
  if (const std::string problem = CheckFolder(); !problem.empty()) {
    ReportStartProblem(problem, ui::MB_ICONERROR);
    return FailStart();
  }

  // One instance per program folder, whatever the environment of each start: the lock
  // lies in the folder itself.
  bool busy = false;
  std::string error;
  if (!instanceLock_.TryAcquireFolder(platform::NativePath(folder_), &busy, &error)) {
    if (busy) {
      ReportStartProblem(kAlreadyRunning, 0);
      return FailStart();
    }
    LogMessage("Init()", "Cannot take the single-instance lock in " + folder_ + ": " + error, {}, kLogWarning);
  }
  const std::string readOnly = "The program folder \"" + folder_ +
                               "\" cannot be written: settings, logs and pictures will not be saved there. "
                               "Set PELTRANE_HOME to a writable folder.";
  if (!folderWritable_) ReportStartProblem(readOnly, ui::MB_ICONWARNING);

  QCoreApplication::setOrganizationName("Marrowfield_Software");
  QCoreApplication::setApplicationName("Peltrane Pro");
  logView_ = std::make_unique<CEventLogAdapter>();
  logView_->SetWindowMaker([this]() -> IEventLogView* { return EventLogWindow(); });
  GetMsgList().SetView(logView_.get());

  SetVideoSettling(true);
  LoadSettings();
  if (!folderWritable_) LogMessage("Init()", readOnly, {}, kLogError);
  if (const std::string note = UnreadableWebPasswordsNote(m_cfgSettings); !note.empty()) {
    LogMessage("Passwords", note, {}, kLogError);
  }
  if (const char* device = getenv("PELTRANE_SOUND_DEVICE"); device && *device) {
    m_soundThread.Player().m_device = device;
  }

  // The bars' icons as the last start drew them, when the look is the same.
  KeepIconsIn(folderWritable_ ? ProgramFile("Icons.cache") : std::string());
  // "Log.txt" is made anew once the first window is up, with what was logged before it (a
  // damaged settings file's warning among it); a start that fails before then still makes it.
  const auto openLog = [this] {
    if (folderWritable_) SetMsgLogFile(ProgramFile("Log.txt"));
  };
  if (!CreateMainFrame()) {
    openLog();
    return FailStart();
  }
  mainFrame_->setWindowTitle(kTitle);
  if (GetSetting("CaptureMode", 0) != 0) {
    // Hidden, but placed: Advanced Mode shows it where it was, and the end's save of its
    // placement keeps the stored one rather than a never-shown window's size.
    RestorePlacement(false);
  } else {
    RestorePlacement(true);
    // Update the window: its first paint goes out before the images load.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  // What the first window does not show waits for it: the log file, the folder's clean-up
  // and the chat's saver, all done before the images load and the web server starts.
  openLog();
  if (folderWritable_) {
    RemoveLeftClips();
    DeleteDirectoryTree(BuildPath(folder_, "Cache"), true, true, false);
    // Saves cut short by a crash left temporary files; this instance holds the folder now.
    platform::RemoveStaleTempFiles(platform::NativePath(folder_));
    chatSaver_ = std::make_unique<CDelayedSave>(
        [this] { m_regChat.SaveRegFile(ProgramFile("Chat.cfg").c_str()); }, kChatSaveDelayMs);
    chatSaver_->Start();
  }
  SaveNewIcons();

  SetSetting("RunTimes", GetSetting("RunTimes", 0) + 1);
  if (!mainFrame_->Initialize()) {
    // Without a screen nobody can make the first image in the setup wizard.
    const std::string text = "The program folder \"" + folder_ +
                             "\" has no image yet. Start the program once with a screen, where the setup wizard "
                             "makes one, or set PELTRANE_HOME to a program folder that has one.";
    LogMessage("Init()", text, {}, kLogError);
    std::fprintf(stderr, "peltrane: %s\n", text.c_str());
    return FailStart();
  }
  // A file named on the command line opens as the document: the current image's overlay.
  if (!args.empty() && !args.front().empty() && !mainFrame_->ShutdownDone())
    mainFrame_->Document().OnOpenDocument(args.front());
  LogMessage("Init()", "Application Started", nullptr, kLogInformation);
  // An exit request during the initialisation (a termination signal under the setup
  // wizard) has ended it already: no event loop is to run.
  return !mainFrame_->ShutdownDone();
}

CDlgEventLog* CZrApp::EventLogWindow() {
  if (logWindow_ || logWindowClosed_ || !logView_) return logWindow_.get();
  logWindow_ = std::make_unique<CDlgEventLog>(GetMsgList(), Profile());
  // Attached before it reads the log: an entry logged in between comes twice, and the
  // window shows it once.
  logView_->Attach(logWindow_.get());
  logWindow_->Refill();
  return logWindow_.get();
}

// Builds the editor at the first edit of a chain; the editor is the host from then on.
class CZrApp::FxEditorOpener final : public IFxEditorHost {
 public:
  explicit FxEditorOpener(CZrApp& app) : app_(app) {}
  void EditChain(CImageFx* chain, void* parentWindow) override {
    app_.EffectsEditor();
    IFxEditorHost* editor = CImageFx::EditorHost();
    if (editor && editor != this) editor->EditChain(chain, parentWindow);
  }

 private:
  CZrApp& app_;
};

QWidget* CZrApp::EffectsEditor() {
  if (!m_dlgFxEditor && fxEditorOpener_ && !ended_ && MainHooks().effectsEditor)
    m_dlgFxEditor = MainHooks().effectsEditor(*this);
  return m_dlgFxEditor.data();
}

CMainFrame* CZrApp::CreateMainFrame() {
  if (mainFrame_) return mainFrame_.get();
  if (!fxEditorOpener_ && !m_dlgFxEditor && MainHooks().effectsEditor) {
    fxEditorOpener_ = std::make_unique<FxEditorOpener>(*this);
    CImageFx::SetEditorHost(fxEditorOpener_.get());
  }
  mainFrame_ = std::make_unique<CMainFrame>(*this);
  if (!mainFrame_->OnCreate()) {
    mainFrame_.reset();
    return nullptr;
  }
  return mainFrame_.get();
}

void CZrApp::OnElementChanged(int grab) {
  CMainFrame* frame = mainFrame_.get();
  if (!frame) return;
  CImgList& images = frame->Images();
  // Every completed edit comes here, also one whose writer did not say so itself.
  if (IMGINFO* image = images.GetCurImage()) image->MarkEdited();
  // A lock time-out leaves the picture as it was; the other steps still run.
  images.UpdateImage(images.GetCurrentPosition(), grab != 0);
  if (IMGINFO* image = images.GetCurImage()) image->saveDueMs = ui::UiClock().NowMs() + kImageSaveDelayMs;
  if (IMGINFO* image = images.GetCurImage(); image && image->ViewOpen()) image->view->PictureChanged();
  if (MainHooks().thumbnailDeadline) MainHooks().thumbnailDeadline(*frame, ui::UiClock().NowMs() + 250);
  frame->RedrawView();
  frame->StartCapture();
  RefreshProperties();
}

void CZrApp::DestroyMainFrame() {
  if (!mainFrame_) return;
  mainFrame_->Shutdown();
  mainFrame_.reset();
}

void CZrApp::RestorePlacement(bool show) {
  WINDOWSTATE state;
  const QRect g = mainFrame_->geometry();
  state.rect = WINDOWRECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  QRect screen(0, 0, 1024, 768);
  if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->geometry();
  bool restored = false;
  {
    CMutexGuard lock(m_cfgSettings.Mutex());
    restored = lock && m_cfgSettings.RestoreWindowPos(state, screen.width(), screen.height(), "Positions",
                                                      "MainWindow", true, true, false, false);
  }
  if (!restored) {
    mainFrame_->resize(std::min(1024, screen.width()), std::min(720, screen.height()));
    if (show) mainFrame_->show();
    else mainFrame_->hide();
    return;
  }
  mainFrame_->setGeometry(state.rect.left, state.rect.top, state.rect.right - state.rect.left,
                          state.rect.bottom - state.rect.top);
  if (!show) {
    // A hidden window keeps its maximised state for when it is shown; it is not shown
    // minimised.
    mainFrame_->hide();
    if (state.maximized) mainFrame_->setWindowState(Qt::WindowMaximized);
    return;
  }
  if (state.maximized) {
    mainFrame_->showMaximized();
  } else if (state.minimized) {
    mainFrame_->showMinimized();
  } else {
    mainFrame_->show();
  }
}

void CZrApp::LoadSettings() {
  // An older version kept the key beside the ciphertexts; a copy of the folder carried both.
  std::string keyMove;
  if (const int moved = platform::AdoptOldSecretKey(folder_, &keyMove); moved != 0) {
    LogMessage("Passwords", keyMove, {}, moved > 0 ? kLogInformation : kLogWarning);
  }
  {
    CMutexGuard lock(m_cfgSettings.Mutex());
    uint32_t runTimes = 0;
    const bool loaded = m_cfgSettings.Load(ProgramFile("Default.mfp").c_str());
    if (!loaded || !m_cfgSettings.GetGroupDword("Settings", "RunTimes", &runTimes)) {
      if (!m_cfgSettings.Load(ProgramFile("Default.bkp").c_str())) m_cfgSettings.Clear();
    }
  }
  m_regWebServer.LoadRegFile(ProgramFile("Webserver.cfg").c_str());
  m_regHtmlVars.LoadRegFile(ProgramFile("HtmlVars.cfg").c_str());
  m_cfgFtp.Load(ProgramFile("Ftp.cfg").c_str());
  m_cfgSmtp.Load(ProgramFile("Smtp.cfg").c_str());
  m_pubList.Clear();
  m_pubList.Load(ProgramFile("Publishing.cfg"));
  m_regCgi.LoadRegFile(ProgramFile("CGI.cfg").c_str());
  m_regVideo.LoadRegFile(ProgramFile("Video.cfg").c_str());
  m_regChat.LoadRegFile(ProgramFile("Chat.cfg").c_str());
  ConfigureFtpLog();
  // The program's own HTML schemes, on the first start (the user's folder is never touched).
  if (folderWritable_) InstallShippedSchemes();
}

void CZrApp::ConfigureFtpLog() {
  // Read at each line: the settings dialog switches the log on and off while FTP runs.
  m_fileFtpLog.SetSource([this] {
    CFtpLogFile::Target target;
    target.enabled = folderWritable_ && GetSetting("EnableFtpLog", 0) != 0;
    std::string name = GetSettingText("FtpLogFile", "FtpLog.txt");
    if (name.size() > 1024) name.resize(1024);
    if (name.empty()) name = "FtpLog.txt";
    target.path = ProgramFile(name.c_str());
    return target;
  });
  SetFtpLog(&m_fileFtpLog);
}

bool CZrApp::SaveSettings() {
  unsavedFiles_.clear();
  // An unwritable folder was said once at start; every save would only fail again.
  if (!folderWritable_) return false;
  auto check = [this](bool saved, const char* name) {
    if (!saved) unsavedFiles_.push_back(name);
  };
  ProtectPlainSettingPasswords(m_cfgSettings);
  {
    CMutexGuard lock(m_cfgSettings.Mutex());
    if (lock) {
      check(m_cfgSettings.Save(ProgramFile("Default.bkp").c_str()), "Default.bkp");
      check(m_cfgSettings.Save(ProgramFile("Default.mfp").c_str()), "Default.mfp");
    } else {
      check(false, "Default.mfp");
    }
  }
  check(m_regWebServer.SaveRegFile(ProgramFile("Webserver.cfg").c_str()), "Webserver.cfg");
  check(m_regHtmlVars.SaveRegFile(ProgramFile("HtmlVars.cfg").c_str()), "HtmlVars.cfg");
  ProtectPlainPasswords(m_cfgFtp);
  ProtectPlainPasswords(m_cfgSmtp);
  check(m_cfgFtp.Save(ProgramFile("Ftp.cfg").c_str()), "Ftp.cfg");
  check(m_cfgSmtp.Save(ProgramFile("Smtp.cfg").c_str()), "Smtp.cfg");
  check(m_pubList.Save(ProgramFile("Publishing.cfg")), "Publishing.cfg");
  check(m_regCgi.SaveRegFile(ProgramFile("CGI.cfg").c_str()), "CGI.cfg");
  if (mainFrame_) mainFrame_->Drivers().SaveAll();
  check(m_regVideo.SaveRegFile(ProgramFile("Video.cfg").c_str()), "Video.cfg");
  check(m_regChat.SaveRegFile(ProgramFile("Chat.cfg").c_str()), "Chat.cfg");
  if (mainFrame_) check(mainFrame_->Images().SaveAll(), "the image files");
  return unsavedFiles_.empty();
}

void CZrApp::SaveSettingsAtEnd() {
  if (SaveSettings()) return;
  // Nothing later would say it: the program is going, and its status is what a session or
  // a script sees.
  endSaveFailed_ = true;
  std::string text = "The settings could not be saved at the end: ";
  if (!folderWritable_) {
    text += "the program folder \"" + folder_ + "\" cannot be written.";
  } else {
    for (size_t i = 0; i < unsavedFiles_.size(); ++i) text += (i ? ", " : "") + unsavedFiles_[i];
    text += " in \"" + folder_ + "\" (the event log says why): what changed in them during this run is lost.";
  }
  std::fprintf(stderr, "peltrane: %s\n", text.c_str());
  LogMessage("Shutdown()", text, {}, kLogError);
}

void CZrApp::ChatChanged() {
  if (chatSaver_) chatSaver_->Changed();
}

bool CZrApp::RequestRestart() {
  m_bRestart = true;
  if (mainFrame_) mainFrame_->PostExit();
  return true;
}

int CZrApp::ExitInstance() {
  if (ended_) return startFailed_ || endSaveFailed_ ? 1 : 0;
  ended_ = true;
  // The main window stops every thread that reads the stores before they are freed.
  DestroyMainFrame();
  // No post comes any more: what waits is written now, before the chat is freed.
  chatSaver_.reset();
  const int status = startFailed_ || endSaveFailed_ ? 1 : 0;
  // The chains it may be bound to went with the images.
  delete m_dlgFxEditor.data();
  if (fxEditorOpener_ && CImageFx::EditorHost() == fxEditorOpener_.get()) CImageFx::SetEditorHost(nullptr);
  logWindowClosed_ = true;
  if (logWindow_) {
    logView_->Attach(nullptr);
    // Taken under the log's mutex: no logging thread is inside a call on the window after it.
    GetMsgList().SetView(logView_.get());
    logWindow_.reset();
  }
  if (!instanceLock_.Held()) return status;
  m_soundThread.Stop();
  GetMsgList().SetView(nullptr);
  SetFtpLog(nullptr);
  try {
    {
      CMutexGuard lock(m_cfgSettings.Mutex());
      m_cfgSettings.Clear();
    }
    m_logWeb.Clear();
    m_regWebServer.Clear();
    m_regHtmlVars.Clear();
    m_cfgFtp.Clear();
    m_cfgSmtp.Clear();
    m_pubList.Clear();
    m_regCgi.Clear();
    m_regChat.Clear();
    m_tlUsers.Clear();
    m_tlLogins.Clear();
  } catch (...) {
    LogMessage("ExitInstance()", "Releasing the settings failed", {}, kLogError);
  }
  instanceLock_.Release();
  if (m_bRestart) {
    platform::SleepMs(1000);
    if (relauncher) relauncher();
  }
  return status;
}
