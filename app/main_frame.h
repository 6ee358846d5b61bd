#pragma once
// The program's main window: status bar, bars, docking bars, tray icon and timers; the
// owner of the image list, the capture drivers, the publishing thread and the web
// server; and the message table through which worker threads reach the interface.
//
// Threads: every handler runs on the interface thread. SetStatus, PostGraphEvent,
// PostExit, AdmitClient and the frame sink may be called from any thread: they queue a
// call for the interface thread and never wait for it. Frame notices are coalesced per
// driver, so a slow interface never lets the queue grow.
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/main_messages.h"
#include "app/zr_doc.h"
#include "capture/driver_info_list.h"
#include "capture/frame_sink.h"
#include "capture/image_list.h"
#include "controls/button_bar.h"

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QSocketNotifier;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class CZrApp;
class CMainFrame;
class CDlgTabSheet;
class CPublishThread;
class CWebServer;
class CAppWebHost;
class CAppPublishHost;
class CUrlElementFetcher;
class CConfigPublishSettings;
class CImgListPublishImages;
class CDriverMotionStamps;
class CPublishObjectFactory;
class CUploadJournal;
class CUploadLeftoverCleaner;
class CPublishTransports;
class CSystemPublishClock;
class CTrayPressWatch;
namespace ui {
class CUiTimer;
}

// The status popup that start-up and shutdown show their steps in: a big line and a
// small line per step.
class IStatusPopup {
 public:
  virtual ~IStatusPopup() = default;
  virtual void Step(const std::string& smallLine) = 0;
  virtual void Close() = 0;
};

// The capture mode window as the main window uses it (the capture mode floor makes it):
// it gets every new frame, prints and e-mails in the main window's place while it exists.
class ICaptureModeWindow {
 public:
  virtual ~ICaptureModeWindow() = default;
  virtual QWidget* Widget() = 0;
  // A driver's new frame (the frame handler's notice to the window).
  virtual void OnNewFrame(uint32_t driverIndex) = 0;
  // Copies the window's composite picture; false while it has none.
  virtual bool CopyPicture(class COffscreenCanvas& out) = 0;
  // The window's own e-mail command.
  virtual void EmailImage() = 0;
};

// How a run of the settings dialog ended.
struct SettingsRun {
  int lastPage = 0;
  bool stored = false;  // OK or Apply stored the pages
};

// The close prompt's answers.
enum class CloseChoice { kCancel, kMinimize, kExit };

// Where the windows of other parts plug into the main window. Each hook may be empty;
// the main window then does the least: no popup, exit without a question, no update
// check, no setup wizard, an image preview as the view.
struct MainFrameHooks {
  std::function<std::unique_ptr<IStatusPopup>(const std::string& bigLine)> statusPopup;
  std::function<CloseChoice(QWidget* parent)> closePrompt;
  std::function<void(CMainFrame& frame, bool silent)> updateCheck;
  std::function<void(CMainFrame& frame)> setupWizard;
  std::function<void(CMainFrame& frame)> captureMode;
  // The central widget (the view holding the edit window); made at window creation.
  std::function<QWidget*(CMainFrame& frame)> view;
  // Opens an image's floating view window.
  std::function<bool(CMainFrame& frame, IMGINFO* image)> showRemoteView;
  // The docked editor windows, made at window creation inside their docking bars: the
  // image list strip (also an IImageListStrip) and the element panel (an IElementPanel).
  std::function<QWidget*(CMainFrame& frame, QWidget* bar)> imageListStrip;
  std::function<QWidget*(CMainFrame& frame, QWidget* bar)> elementPanel;
  // Adds the "Properties" window's pages for an element type (0: the image itself).
  std::function<void(CDlgTabSheet& sheet, uint32_t type)> propertyPages;
  // The Effects Editor the application owns for its whole life: made once before the
  // main window, it registers itself as the effects chains' editor host.
  std::function<QWidget*(CZrApp& app)> effectsEditor;
  // The image list strip's thumbnail rebuild deadline (interface clock, milliseconds).
  std::function<void(CMainFrame& frame, int64_t deadlineMs)> thumbnailDeadline;
  // The settings dialog, opened modally at a page; answers the page shown last and whether
  // OK or Apply stored the pages.
  std::function<SettingsRun(CMainFrame& frame, int page)> settingsDialog;
  // The HTML builder dialog (modal).
  std::function<void(CMainFrame& frame)> htmlBuilder;
  // The capture mode setup dialog (modal).
  std::function<void(CMainFrame& frame)> captureModeSetup;
  // The capture mode window's own e-mail command; false when that window is not open.
  std::function<bool(CMainFrame& frame)> captureModeEmail;
  // A capture device's own dialog (kind: CCaptureWindow::kDialogSource ... Compression),
  // modal; false when none was shown.
  std::function<bool(CMainFrame& frame, uint32_t driverIndex, int kind)> driverDialog;
};
MainFrameHooks& MainHooks();

class CButtonBarCtrl;
class CGraphWnd;
class IElementPanel;
class IImageListStrip;

class CMainFrame : public QMainWindow, public IFrameSink, public IButtonBarOwner, public IOverlayFiles {
  Q_OBJECT

 public:
  explicit CMainFrame(CZrApp& app);
  ~CMainFrame() override;

  // Window creation: bars, docking bars, Video menu, connection thread, tray icon.
  bool OnCreate();
  // The initialisation the application runs once the window exists.
  int Initialize();
  // The ordered shutdown; runs once, later calls do nothing.
  void Shutdown();
  bool ShutdownDone() const { return shutdownDone_; }

  // ---- timers ----
  void OnTimer(int id);

  // ---- the message table (interface thread) ----
  intptr_t OnImageListNotify(uint32_t what);
  intptr_t OnWebRequest(uint32_t what, uintptr_t value);
  intptr_t OnTrayNotify(TrayEvent event);
  // WM_FRAME_READY: the per-frame work of the interface for one driver's new frame.
  intptr_t OnFrameReady(uint32_t driverIndex);
  // An exit request (a termination signal, the administration page, the tray's or the
  // File menu's Exit): every modal window closes without asking, then the shutdown runs
  // and the program ends, with no close prompt.
  intptr_t OnExitRequest();
  static constexpr uint64_t kExitModalWaitMs = 1500;
  intptr_t OnAppPing() { return 1; }
  intptr_t OnSetStatus(uint32_t durationMs, const std::string* text);
  intptr_t OnToolbarCmd(uint32_t id);
  bool ToolbarButtonPressed(uint32_t id) const;
  intptr_t OnOverlayBarCmd(uint32_t id);
  bool OverlayButtonPressed(uint32_t id) const;
  intptr_t OnWebBarCmd(uint32_t id);
  bool WebBarItemPressed(uint32_t id) const;
  intptr_t OnGraphEvent(uint32_t kind, uint64_t tick);
  // The tray host came back (the desktop's panel restarted).
  void OnTaskbarCreated();

  // ---- callable from any thread ----
  void SetStatus(const std::string& text);
  void PostGraphEvent(uint32_t kind);
  void PostExit();
  // A busy web server posts a graph marker and a hit for every request, hundreds a second:
  // the markers and the Users and Hits labels are drawn at most once per this period, so
  // the interface costs the same at any request rate.
  static constexpr int kActivityRefreshMs = 100;
  // The web server's access check: counts the client and the hit; true admits.
  bool AdmitClient(uint32_t address);
  // IFrameSink: on a grab thread with the driver's frame lock held.
  void OnCaptureFrame(uint32_t message, uint32_t frameCount, const CAPFRAME& frame) override;
  // IButtonBarOwner: the strips' click and draw notices.
  void OnButtonBarMessage(unsigned message, uint32_t id, BUTTONBARITEM* item) override;
  void RedrawOverlayBar();

  // ---- commands (menus, tray, toolbar and web strips) ----
  // Runs a menu command by its id; false for an id with no command.
  bool OnCommand(int id);
  // Whether a menu command can run now, and whether its item shows a check mark.
  bool CommandEnabled(int id) const;
  bool CommandChecked(int id) const;
  void OnSetupWizard();
  // 1, or 0 while the settings dialog is open already.
  int ShowSettings(int page);
  void OnDeleteImage();
  void OnLoadOverlay();
  void OnMergeOverlay();
  void OnSaveOverlayAs();
  // IOverlayFiles: the same without a dialog, for the document.
  bool LoadOverlay(const std::string& path) override;
  bool SaveOverlay(const std::string& path) override;
  // The document: a file named on the command line opens through it, and Ctrl+S saves it
  // (to its file, or to one the Save Overlay chooser names when it has none yet).
  CZrDoc& Document() { return document_; }
  void OnFileSave();
  void OnEmailImage();
  void OnSaveImage();
  void OnCaptureMode();
  void OnEnablePublishing();
  void OnVideoRefresh();
  void OnCheckForUpdate();
  void OnEditProperties();
  void OnRunWebServer();
  void OnVideoDriverCmd(int id);
  // Whether a Video menu item can run: the driver's capabilities.
  bool VideoDriverCmdEnabled(int id) const;
  // The overlay files opened or saved last, newest first (at most four).
  QStringList RecentFiles() const;

  // ---- operations ----
  bool StartWebServer();
  void StopWebServer();
  bool WebServerRunning() const;
  int WebServerPort() const;
  void UpdateServerAddress();
  void UpdateUsersHits();
  void StartCapture();
  bool ShowRemoteView(IMGINFO* image);
  void OnViewImage();
  // The application's element change notifier (CZrApp::OnElementChanged).
  void OnElementChanged(bool grab);
  // Sets an image object's JPEG quality from "Settings"/"JpegQuality" (default 52).
  void SetJpegQuality(class CImageWrapper* image);
  // The picture (null: none) attached to an unsent draft from "EmailFrom", named by
  // "EmailFilename", written as "_Email.eml" in the program folder and opened by the
  // desktop's mail program.
  void EmailPicture(class CImageWrapper* picture);
  // newFrame: a live frame, shown at the next paint of the event loop rather than at once.
  void RedrawView(bool newFrame = false);
  // The view's edit window; null without one.
  class IViewEditWindow* EditWindow() const;
  // Registration of the settings pages that show live values (null clears).
  void SetMotionNotify(QObject* owner, std::function<void(uint32_t, DRIVERINFO*)> notify);
  void SetFrameNotify(QObject* owner, std::function<void(uint32_t, DRIVERINFO*)> notify);
  // The capture mode window while it exists (null when none): it is told of every frame,
  // the tray restores it in the main window's place, and shutdown destroys it.
  void SetCaptureModeWindow(ICaptureModeWindow* window);
  ICaptureModeWindow* CaptureModeWindow() const;

  CImgList& Images() { return m_imgList; }
  CDriverInfoList& Drivers() { return *m_drivers; }
  CZrApp& App() { return app_; }

  // ---- state the handlers keep (read by tests and the commands) ----
  bool m_bEnablePublishing = false;
  bool m_bEnableRefresh = true;
  bool m_bExitRequested = false;
  bool m_bMinimized = false;
  // A click on the tray icon is bringing the window back: a window manager that maps it
  // iconified again (the hint a minimised start left) is asked once more, a few times at
  // most, instead of the window going back into the tray. Once the window is on the screen
  // (exposed) or active, the restore has taken: a minimise after that is the user's.
  static constexpr int kTrayRestoreTries = 2;
  int trayRestoreTries_ = 0;
  std::atomic<uint32_t> m_nHits{0};
  int64_t m_dwStatusDeadline = 0;
  int64_t m_dwRefreshDeadline = 0;
  int64_t m_dwSettlingDeadline = 0;
  int m_nSettingsPage = 0;
  std::string m_strServerAddress;
  // The overlay strip's armed insertion tool (element type; 0 none), until the edit
  // window holds it.
  uint32_t m_nInsertTool = 0;

  QString StatusText() const;
  QString WebBarText(uint32_t item) const;
  QSystemTrayIcon* Tray() const { return tray_; }
  // Whether the desktop shows the tray icon (minimising to the tray needs it).
  bool TrayShown() const;
  int TrayIconId() const { return trayIcon_; }
  QMenu* VideoMenu() const { return videoMenu_; }
  QDockWidget* ImageListBar() const { return barImageList_; }
  QDockWidget* PropertiesBar() const { return barProperties_; }
  QDockWidget* GraphBar() const { return barGraph_; }
  CGraphWnd* GraphWindow() const { return graphWnd_; }
  // The editor's docked windows; null when the editor did not make them.
  IElementPanel* ElementPanel() const;
  IImageListStrip* ImageListStrip() const;
  CButtonBarCtrl* ToolStrip() const { return toolStrip_; }
  CButtonBarCtrl* OverlayStrip() const { return overlayStrip_; }
  CButtonBarCtrl* WebStrip() const { return webStrip_; }
  bool TimersRunning() const;
  int TimerPeriod(int id) const;
  // Counters for tests and benchmarks.
  uint64_t FramesSeen() const { return framesSeen_.load(); }
  uint64_t FramesHandled() const { return framesHandled_.load(); }
  uint64_t GraphEventsShown() const { return graphEvents_; }
  uint64_t ViewRedraws() const { return viewRedraws_; }
  uint64_t ActivityRefreshes() const { return activityRefreshes_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class CMainFrameTestAccess;
  void BuildMenus();
  void UpdateMenu(QMenu* menu);
  class IViewEditWindow* FocusedEditWindow() const;
  void UpdateEditShortcuts();
  QWidget* BarOf(int id) const;
  bool LoadOverlayFile(const std::string& path, bool merge, bool recompose);
  // Reads the stored images on a worker while the event loop turns without the user's input,
  // so the window paints and an exit request is heard; the list then takes them in one call,
  // so nothing sees it half-filled. False when an exit request stopped the read.
  bool RestoreImages();
  // An exit request during RestoreImages: the read stops before its next image.
  void StopImageRestore();
  void AskAndLoadOverlay(const char* title, bool merge);
  void AfterOverlayChange();
  void AddRecentFile(const std::string& path);
  void BuildStrips();
  void BuildVideoMenu();
  void BuildTray();
  void TrayIcon(const char* tip, int operation, int icon);
  void OnMinimized();
  void OnRestored();
  void OnTimer101();
  void OnTimer102();
  // Writes the files of every image whose save after an edit is due.
  void SaveEditedImages(int64_t now);
  void RestoreBarState();
  void SaveBarState();
  void PostStatusCall();
  void PostUsersHits();
  void PostActivity();
  void OnActivityPosted();
  void RefreshActivity();
  void WatchTerminationSignals();
  void OnExitTick();
  // The shutdown, then the end of the event loop.
  void EndProgram();
  std::unique_ptr<IStatusPopup> OpenPopup(const std::string& bigLine);

  CZrApp& app_;
  CZrDoc document_{this};
  CImgList m_imgList;
  std::unique_ptr<CDriverInfoList> m_drivers;

  // Publishing and its wiring.
  std::unique_ptr<CAppPublishHost> publishHost_;
  std::unique_ptr<CSystemPublishClock> publishClock_;
  std::unique_ptr<CConfigPublishSettings> publishSettings_;
  std::unique_ptr<CImgListPublishImages> publishImages_;
  std::unique_ptr<CDriverMotionStamps> motionStamps_;
  std::unique_ptr<CPublishObjectFactory> publishFactory_;
  std::unique_ptr<CPublishTransports> transports_;
  std::shared_ptr<CUploadJournal> uploadJournal_;  // null where the program folder is not writable
  std::unique_ptr<CUploadLeftoverCleaner> leftoverCleaner_;
  std::unique_ptr<CPublishThread> m_publishThread;
  std::unique_ptr<CUrlElementFetcher> fetcher_;

  // The web server.
  std::unique_ptr<CAppWebHost> webHost_;
  std::unique_ptr<CWebServer> webServer_;

  // Window parts.
  QLabel* statusPane_ = nullptr;
  QToolBar* barToolbar_ = nullptr;
  QToolBar* barWebServer_ = nullptr;
  QToolBar* barOverlay_ = nullptr;
  CGraphWnd* graphWnd_ = nullptr;
  CButtonBarCtrl* toolStrip_ = nullptr;
  CButtonBarCtrl* overlayStrip_ = nullptr;
  CButtonBarCtrl* webStrip_ = nullptr;
  QDockWidget* barImageList_ = nullptr;
  QDockWidget* barProperties_ = nullptr;
  QDockWidget* barGraph_ = nullptr;
  QWidget* view_ = nullptr;
  QPointer<QWidget> imageListStrip_;
  QPointer<QWidget> elementPanel_;
  QMenu* videoMenu_ = nullptr;
  QMenu* editMenu_ = nullptr;
  QMetaObject::Connection focusWatch_;
  QMenu* trayMenu_ = nullptr;
  QAction* trayPublishing_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  // The tray icon's clicks under a modal window (X desktops only).
  std::unique_ptr<CTrayPressWatch> trayWatch_;
  int trayIcon_ = 0;
  QSocketNotifier* signalNotifier_ = nullptr;
  std::unique_ptr<ui::CUiTimer> timer101_;
  std::unique_ptr<ui::CUiTimer> timer102_;
  bool trayAvailable_ = false;

  // Registered live-value windows.
  QPointer<QObject> motionNotifyOwner_;
  std::function<void(uint32_t, DRIVERINFO*)> motionNotify_;
  QPointer<QObject> frameNotifyOwner_;
  std::function<void(uint32_t, DRIVERINFO*)> frameNotify_;
  QPointer<QWidget> captureModeWidget_;
  ICaptureModeWindow* captureMode_ = nullptr;

  // Queued notices, coalesced: one call in the queue at a time per kind.
  std::mutex statusMutex_;
  bool statusPosted_ = false;
  bool statusHasText_ = false;
  std::string statusText_;
  std::atomic<bool> usersHitsPending_{false};
  std::array<std::atomic<uint32_t>, 8> graphPending_{};
  std::atomic<bool> activityPosted_{false};
  std::unique_ptr<ui::CUiTimer> activityTimer_;
  int64_t lastActivityRefresh_ = 0;
  uint64_t activityRefreshes_ = 0;
  std::array<std::atomic<bool>, 16> framePosted_{};
  std::atomic<uint64_t> framesSeen_{0};
  std::atomic<uint64_t> framesHandled_{0};
  uint64_t graphEvents_ = 0;
  uint64_t viewRedraws_ = 0;

  bool created_ = false;
  bool shutdownDone_ = false;
  // A termination request cut the images' load short: the start went no further, and the
  // end writes none of the settings the start did not reach.
  bool loadStopped_ = false;
  bool iconsVerified_ = false;  // the icons kept from the last start were drawn again
  // The images' read underway (RestoreImages), else null.
  struct ImageRestore;
  ImageRestore* imageRestore_ = nullptr;
  QTimer* exitTimer_ = nullptr;  // runs from the exit request to the end
  uint64_t exitDeadline_ = 0;    // platform ticks
  bool exitEnding_ = false;
};
