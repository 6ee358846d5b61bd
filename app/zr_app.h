#pragma once
// The application object: owns every settings store and the long-lived objects that all
// parts of the program share, runs the start-up in its fixed order, writes the settings
// back, and at the end frees its stores and relaunches the program when the remote
// administration asked for it.
//
// Threads: start-up, LoadSettings, SaveSettings and ExitInstance run on the interface
// thread. Worker threads read the main settings store under its own Mutex(); every
// write from the interface goes through SetSetting*, which takes it too.
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/sound.h"
#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "foundation/timeout_list.h"
#include "net/ftp_log.h"
#include "platform/instance_lock.h"
#include "publish/pub_info.h"
#include "webserver/server_log.h"

class CMainFrame;
class CDelayedSave;
class CDlgTabSheet;
class COverlay;
struct OVERLAYELEMENT;
class CEventLogAdapter;
class CDlgEventLog;

class CZrApp {
 public:
  static constexpr const char* kTitle = "Marrowfield Peltrane";
  static constexpr const char* kAlreadyRunning = "Marrowfield Peltrane is already running.";

  CZrApp();
  ~CZrApp();
  CZrApp(const CZrApp&) = delete;
  CZrApp& operator=(const CZrApp&) = delete;

  // The start-up; false ends the program (a second instance, no main window, an unusable
  // program folder, or an exit request that ended it already).
  // `args` are the command line's file arguments: the first opens as the document.
  bool InitInstance(const std::vector<std::string>& args = {});
  // The end: stops the sound thread, frees the stores, releases the instance lock and
  // relaunches when a restart was asked. Runs once; returns the exit code (1 after a start
  // that could not go on or a final save that failed, else 0).
  int ExitInstance();

  // Reads every settings file in load order and creates "Log.txt" anew.
  void LoadSettings();
  // Writes every settings file in save order; false when any could not be written (each
  // failure is logged).
  bool SaveSettings();
  // The last save, at the end: a failure is said on standard error and in the event log,
  // and the end's status is 1.
  void SaveSettingsAtEnd();
  // The toolkit's messages are watched for the loss of the X server, which ends the
  // process; EndIfDisplayLost runs the ordinary end before, once.
  void WatchDisplay();
  void EndIfDisplayLost();
  // The end after the display went: nothing may wait for the window system any more.
  bool DisplayLost() const { return displayLost_; }
  // Any thread: restart after the ordered shutdown (the administration page).
  bool RequestRestart();
  // Any thread: a visitor's post changed the chat; "Chat.cfg" is written kChatSaveDelayMs
  // later (with the posts that came meanwhile), so a crash loses no more than that.
  void ChatChanged();
  static constexpr uint32_t kChatSaveDelayMs = 3000;

  CMainFrame* MainFrame() const { return mainFrame_.get(); }
  // The "Event Log" window (View menu's "Event Log" shows it), built at the first call or
  // when an entry first pops it up: no start waits for it. Null once the end has closed it.
  CDlgEventLog* EventLogWindow();
  // Builds the main window (creation only) without running the rest of the start-up;
  // for tests that drive the window's handlers.
  CMainFrame* CreateMainFrame();
  void DestroyMainFrame();

  // ---- the "Properties" window (interface thread) ----
  // Hands the edit window's selected element to the element panel, then keeps the
  // "Properties" window in step with it: a visible window shows the element's page set
  // (reloaded when the set is already loaded); open non-zero also opens a hidden window.
  void ShowElementProperties(int open);
  // Re-reads the edited object into every live page and into the element grid.
  void RefreshProperties();
  // The current image's overlay element list, or null when there is no current image.
  COverlay* GetElementList();
  // Clears and destroys the "Properties" window (capture mode opens).
  void CloseProperties();
  // Null until first opened.
  CDlgTabSheet* PropertiesWindow() const;
  // The element whose page set is loaded (null: the image's); compared, never dereferenced.
  OVERLAYELEMENT* m_pPropElement = nullptr;
  // The one notifier after any edit of an image or an element, in this order: recompose
  // the current image (a fresh frame first when grab is non-zero), set the image list
  // strip's thumbnail rebuild 250 ms ahead, redraw the edit window at once, start the
  // drivers the current image needs, reload the property pages and the element grid.
  void OnElementChanged(int grab);
  // The "Effects Editor", built at the first call or the first edit of an effect chain once
  // the main window is made (null before, without an editor, or once the end has freed it).
  QWidget* EffectsEditor();

  // Main settings, group "Settings", under the store's lock.
  uint32_t GetSetting(const char* name, uint32_t defaultValue);
  std::string GetSettingText(const char* name, const char* defaultValue);
  void SetSetting(const char* name, uint32_t value);

  const std::string& ProgramFolder() const { return folder_; }
  // A file of the program folder, as a native path.
  std::string ProgramFile(const char* name) const;
  bool FolderWritable() const { return folderWritable_; }
  bool HoldsInstanceLock() const { return instanceLock_.Held(); }

  // Members in the order of the stores' table.
  std::atomic<bool> m_bRestart{false};
  CConfigFile m_cfgSettings;   // "Default.mfp"
  CServerLog m_logWeb;         // "Weblog.txt"
  CKeyTree m_regWebServer;     // "Webserver.cfg"
  CKeyTree m_regHtmlVars;      // "HtmlVars.cfg"
  CTimeoutList m_tlUsers;      // web clients seen recently
  CConfigFile m_cfgFtp;        // "Ftp.cfg"
  CConfigFile m_cfgSmtp;       // "Smtp.cfg"
  CKeyTree m_regCgi;           // "CGI.cfg"
  CKeyTree m_regVideo;         // "Video.cfg"
  CKeyTree m_regChat;          // "Chat.cfg"
  CPubList m_pubList;          // "Publishing.cfg"
  CTimeoutList m_tlLogins;     // guest logins
  CFtpLogFile m_fileFtpLog;    // "FtpLog.txt" (setting)
  CSoundThread m_soundThread;

  // How the program starts again after a restart request (tests record it instead).
  std::function<bool()> relauncher;

 private:
  // The program folder and whether it can be written; the reason it cannot be used at
  // all ("" when it can).
  std::string CheckFolder();
  // Said on standard error and, where a box can be answered, in a box above every window.
  void ReportStartProblem(const std::string& text, unsigned icon);
  // A start that cannot go on: the end's status says so. False, for InitInstance to return.
  bool FailStart();
  void ConfigureFtpLog();
  // Deletes the clip files ("*.avi") an earlier run left in "Cache".
  void RemoveLeftClips();
  // Places the main window as stored (else at its default size); shown only when `show`.
  void RestorePlacement(bool show);

  std::string folder_;
  bool folderWritable_ = true;
  platform::InstanceLock instanceLock_;
  std::unique_ptr<CEventLogAdapter> logView_;
  std::unique_ptr<CDlgEventLog> logWindow_;  // the "Event Log" window
  bool logWindowClosed_ = false;              // the end has closed it; none is built again
  std::unique_ptr<CMainFrame> mainFrame_;
  // Writes "Chat.cfg" soon after posts; stopped (saving what waits) before the stores go.
  std::unique_ptr<CDelayedSave> chatSaver_;
  // The "Properties" window, a child of the main window (goes with it).
  QPointer<CDlgTabSheet> m_dlgProperties;
  // The type of the loaded page set: a new element at a freed one's address is told apart.
  uint32_t propType_ = 0;
  // A window of its own (reparented to the window that opens it, which may go first).
  QPointer<QWidget> m_dlgFxEditor;
  // The effect chains' editor host until the editor is built, which then takes its place.
  class FxEditorOpener;
  std::unique_ptr<FxEditorOpener> fxEditorOpener_;
  bool ended_ = false;
  bool startFailed_ = false;
  bool endSaveFailed_ = false;
  bool displayLost_ = false;
  // The files the last save could not write.
  std::vector<std::string> unsavedFiles_;
};

// The one application object of the process (null before it exists and after it is gone).
CZrApp* TheApp();
