// The main window: creation, initialisation, timers, close and the ordered shutdown,
// and the web server's start and stop. The message table is in main_frame_messages.cpp.
#include "app/main_frame.h"

#include <QApplication>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSessionManager>
#include <QSettings>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <QToolBar>

#include "app/app_hosts.h"
#include "app/editor_panels.h"
#include "app/image_preview.h"
#include "app/profile.h"
#include "app/tray_press_watch.h"
#include "app/zr_app.h"
#include "app/zr_view.h"
#include "capture/capture_window.h"
#include "capture/overlay_services.h"
#include "capture/stored_images.h"
#include "capture/video_settling.h"
#include "app/res_icons.h"
#include "controls/button_bar_ctrl.h"
#include "controls/graph.h"
#include "controls/prompter.h"
#include "controls/ui_clock.h"
#include "controls/ui_thread.h"
#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "foundation/system_utils.h"
#include "imaging/image_wrapper.h"
#include "platform/instance_lock.h"
#include "platform/socket.h"
#include "publish/driver_motion.h"
#include "publish/image_source.h"
#include "publish/publish_clock.h"
#include "publish/publish_factory.h"
#include "publish/publish_settings.h"
#include "publish/publish_thread.h"
#include "publish/publish_transports.h"
#include "webserver/web_server.h"

namespace {

// The profile key of the saved bar layout (one spelling, QSettings keys are case-sensitive).
constexpr const char* kBarStateKey = "ToolbarPositions";

// The names of the bars whose layout the profile keeps; a saved layout naming others is
// not applied.
QStringList BarNames() {
  return {"ToolbarBar", "WebServerBar", "OverlayBar", "ImageListBar", "PropertiesBar", "GraphBar"};
}

class NoPopup final : public IStatusPopup {
 public:
  void Step(const std::string&) override {}
  void Close() override {}
};

QDockWidget* MakeDock(QMainWindow* owner, const char* caption, const char* objectName, Qt::DockWidgetAreas areas) {
  auto* dock = new QDockWidget(QString::fromUtf8(caption), owner);
  dock->setObjectName(objectName);
  dock->setAllowedAreas(areas);
  dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                    QDockWidget::DockWidgetFloatable);
  auto* child = new QWidget(dock);
  child->setObjectName(QString(objectName) + "Child");
  dock->setWidget(child);
  return dock;
}

}  // namespace

MainFrameHooks& MainHooks() {
  static MainFrameHooks hooks;
  return hooks;
}

CMainFrame::CMainFrame(CZrApp& app) : app_(app) {
  m_drivers = std::make_unique<CDriverInfoList>(&app.m_regVideo, this);
  fetcher_ = std::make_unique<CUrlElementFetcher>();
  OverlayServices services;
  services.mainSettings = &app.m_cfgSettings;
  services.drivers = m_drivers.get();
  services.fetcher = fetcher_.get();
  SetOverlayServices(services);

  publishHost_ = std::make_unique<CAppPublishHost>(app, *this);
  publishClock_ = std::make_unique<CSystemPublishClock>();
  publishSettings_ = std::make_unique<CConfigPublishSettings>(app.m_cfgSettings, app.m_cfgFtp, app.m_cfgSmtp);
  publishImages_ = std::make_unique<CImgListPublishImages>(m_imgList, *publishSettings_);
  motionStamps_ = std::make_unique<CDriverMotionStamps>(*m_drivers);
  publishFactory_ = std::make_unique<CPublishObjectFactory>(publishImages_.get());
  transports_ =
      std::make_unique<CPublishTransports>(*publishSettings_, *publishImages_, *publishHost_, *publishFactory_);
  if (app.FolderWritable() && !app.ProgramFolder().empty()) {
    uploadJournal_ = std::make_shared<CUploadJournal>(app.ProgramFile(CUploadJournal::kFileName));
    transports_->SetJournal(uploadJournal_);
  }
  PublishContext ctx;
  ctx.list = &app.m_pubList;
  ctx.clock = publishClock_.get();
  ctx.host = publishHost_.get();
  ctx.settings = publishSettings_.get();
  ctx.images = publishImages_.get();
  ctx.motion = motionStamps_.get();
  ctx.factory = publishFactory_.get();
  ctx.transports = transports_.get();
  ctx.cacheFolder = app.ProgramFile("Cache");
  if (app.FolderWritable() && !app.ProgramFolder().empty()) ctx.taskFile = app.ProgramFile("Publishing.cfg");
  m_publishThread = std::make_unique<CPublishThread>(ctx);

  webHost_ = std::make_unique<CAppWebHost>(app, *this);
  timer101_ = std::make_unique<ui::CUiTimer>([this] { OnTimer(kTimer101); });
  timer102_ = std::make_unique<ui::CUiTimer>([this] { OnTimer(kTimer102); });
  activityTimer_ = std::make_unique<ui::CUiTimer>([this] { RefreshActivity(); });
}

CMainFrame::~CMainFrame() {
  // Focus moves while the widgets below go, after this object has gone.
  disconnect(focusWatch_);
  Shutdown();
  // Shutdown asked the capture mode window to go; it goes now if the loop did not get to it.
  delete captureModeWidget_.data();
  // Shutdown stopped every thread; what is left goes in dependency order.
  m_publishThread.reset();
  webServer_.reset();
  m_imgList.Clear();
  m_drivers->Clear();
  fetcher_->StopAll();
  SetOverlayServices(OverlayServices{});
  m_drivers.reset();
}

std::unique_ptr<IStatusPopup> CMainFrame::OpenPopup(const std::string& bigLine) {
  // A popup waits for the window system to show it, which is gone after a lost display.
  if (MainHooks().statusPopup && !app_.DisplayLost()) {
    if (auto p = MainHooks().statusPopup(bigLine)) return p;
  }
  return std::make_unique<NoPopup>();
}

// ---- creation ----

bool CMainFrame::OnCreate() {
  if (created_) return true;
  created_ = true;
  setObjectName("MainFrame");
  setWindowTitle(CZrApp::kTitle);

  // Status bar: the first pane stretches and stays empty, the second shows the timed text.
  statusBar()->addWidget(new QLabel(this), 1);
  statusPane_ = new QLabel(this);
  statusPane_->setObjectName("StatusPane");
  int screenWidth = 1024;
  if (QScreen* s = QGuiApplication::primaryScreen()) screenWidth = s->geometry().width();
  statusPane_->setMinimumWidth(screenWidth / 4);
  statusBar()->addPermanentWidget(statusPane_);

  // The dialog bars: toolbar and web server bar at the top, the overlay bar at the left.
  auto makeBar = [this](const char* title, const char* name, Qt::ToolBarArea area) {
    QToolBar* bar = new QToolBar(QString::fromUtf8(title), this);
    bar->setObjectName(name);
    bar->setMovable(true);
    addToolBar(area, bar);
    return bar;
  };
  barToolbar_ = makeBar("Toolbar", "ToolbarBar", Qt::TopToolBarArea);
  addToolBarBreak(Qt::TopToolBarArea);  // each dialog bar docks in a row of its own
  barWebServer_ = makeBar("Web Server Bar", "WebServerBar", Qt::TopToolBarArea);
  barOverlay_ = makeBar("Overlay Bar", "OverlayBar", Qt::LeftToolBarArea);

  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
  barImageList_ = MakeDock(this, "Image List", "ImageListBar", Qt::AllDockWidgetAreas);
  addDockWidget(Qt::BottomDockWidgetArea, barImageList_);
  barProperties_ = MakeDock(this, "Properties", "PropertiesBar", Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  addDockWidget(Qt::RightDockWidgetArea, barProperties_);
  // The graph's bar carries the same caption as the properties bar.
  barGraph_ = MakeDock(this, "Properties", "GraphBar", Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
  graphWnd_ = new CGraphWnd(barGraph_);
  graphWnd_->setObjectName("GraphWindow");
  graphWnd_->setMinimumHeight(40);
  barGraph_->setWidget(graphWnd_);
  splitDockWidget(barImageList_, barGraph_, Qt::Vertical);  // docked in rows, as two bars at the bottom
  resizeDocks({barProperties_}, {300}, Qt::Horizontal);
  resizeDocks({barImageList_, barGraph_}, {160, 60}, Qt::Vertical);

  if (MainHooks().imageListStrip) {
    if ((imageListStrip_ = MainHooks().imageListStrip(*this, barImageList_))) barImageList_->setWidget(imageListStrip_);
  }
  if (MainHooks().elementPanel) {
    if ((elementPanel_ = MainHooks().elementPanel(*this, barProperties_))) barProperties_->setWidget(elementPanel_);
  }

  if (MainHooks().view) view_ = MainHooks().view(*this);
  if (!view_) view_ = new CCurrentImagePreview(m_imgList, this);
  setCentralWidget(view_);

  if (app_.GetSetting("RestoreToolbars", 0) != 0) RestoreBarState();
  BuildMenus();
  // The framework's save path: a shortcut without a menu item.
  auto* save = new QAction(this);
  save->setShortcut(QKeySequence::Save);
  connect(save, &QAction::triggered, this, [this] { OnFileSave(); });
  addAction(save);

  setWindowIcon(ResQIcon(310));
  BuildStrips();
  WatchTerminationSignals();
  // The desktop session is ending: the ordered shutdown runs now (once), the end follows.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { Shutdown(); });
  SetStatus("Idle");
  return true;
}

void CMainFrame::BuildMenus() {
  struct Item {
    const char* text;
    int id;
  };
  auto addMenu = [this](const char* title, std::initializer_list<Item> items) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(title));
    for (const Item& i : items) {
      if (!i.text) {
        menu->addSeparator();
        continue;
      }
      QString text = QString::fromUtf8(i.text);
      QString shortcut;
      if (const int tab = text.indexOf('\t'); tab >= 0) {
        shortcut = text.mid(tab + 1);
        text = text.left(tab);
      }
      QAction* a = menu->addAction(text);
      a->setData(i.id);
      if (!shortcut.isEmpty()) a->setShortcut(QKeySequence(shortcut));
      const int id = i.id;
      connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
    UpdateMenu(menu);
    return menu;
  };
  addMenu("&File", {{"&New Image", 32802}, {"&Delete Image", 32804}, {nullptr, 0}, {"&Load Overlay", 32820},
                    {"&Merge Overlay", 32822}, {"&Save Overlay", 32821}, {nullptr, 0},
                    {"&Print...\tCtrl+P", 57607}, {"Print Pre&view", 57609}, {"P&rint Setup...", 57606},
                    {nullptr, 0}, {"E&xit", 57665}});
  editMenu_ = addMenu("&Edit", {{"Cu&t\tCtrl+X", 57635}, {"&Copy\tCtrl+C", 57634}, {"&Paste\tCtrl+V", 57637},
                               {nullptr, 0}, {"P&roperties", 32810}});
  connect(editMenu_, &QMenu::aboutToHide, this, [this] { UpdateEditShortcuts(); });
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this] { UpdateEditShortcuts(); });
  UpdateEditShortcuts();
  addMenu("&View", {{"&Toolbar", 59392}, {"&Status Bar", 59393}, {"&Overlay Bar", 32811}, {"&Image List", 32815},
                    {"&Web Server Bar", 32798}, {"&Graph Bar", 32830}, {"&Properties", 32812}, {nullptr, 0},
                    {"Event Log", 32828}});
  videoMenu_ = menuBar()->addMenu("&Video");
  addMenu("&Options", {{"&Settings", 32796}, {"&HTML Publisher", 32813}, {"Setup Wizard", 32794}});
  addMenu("&Help", {{"&About Zr...", 57664}, {"Help...", 32829}, {"Check For Update", 32809}});
}

void CMainFrame::BuildVideoMenu() {
  CCaptureWindow lister;
  if (!lister.EnumDrivers()) return;
  for (uint32_t i = 0; i < lister.GetDriverCount() && i < CCaptureWindow::kMaxDrivers; ++i) {
    DRIVERENTRY entry;
    if (!lister.GetDriver(i, &entry) || entry.name.empty()) continue;  // the ids keep their place
    QMenu* sub = videoMenu_->addMenu(QString::fromUtf8(entry.name.c_str()));
    const char* items[] = {"Source", "Format", "Display", "Compression"};
    for (int k = 0; k < 4; ++k) {
      QAction* a = sub->addAction(items[k]);
      const int id = static_cast<int>(4000 + 4 * i + k);
      a->setData(id);
      connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    connect(sub, &QMenu::aboutToShow, this, [this, sub] { UpdateMenu(sub); });
  }
}

void CMainFrame::WatchTerminationSignals() {
  const int fd = platform::InstallTerminationPipe();
  if (fd < 0) return;
  signalNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
    if (platform::ReadTerminationPipe() > 0) PostExit();
  });
}

void CMainFrame::RestoreBarState() {
  QSettings& profile = Profile();
  const QByteArray state = profile.value(QString(kBarStateKey) + "/State").toByteArray();
  const QStringList names = profile.value(QString(kBarStateKey) + "/Bars").toStringList();
  bool ok = !state.isEmpty();
  for (const QString& n : names) ok = ok && BarNames().contains(n);
  if (ok) ok = restoreState(state);
  // Only the bar layout goes: the rest of the profile (event log window, recent files) stays.
  if (!ok) RemoveProfileSection(kBarStateKey);
}

void CMainFrame::SaveBarState() {
  QSettings& profile = Profile();
  profile.setValue(QString(kBarStateKey) + "/State", saveState());
  profile.setValue(QString(kBarStateKey) + "/Bars", BarNames());
  profile.sync();
}

// ---- initialisation ----

struct CMainFrame::ImageRestore {
  // Touched on the interface thread only; the reader's notice reaches it as a queued call.
  struct Wait {
    QEventLoop* loop = nullptr;
    bool finished = false;
  };
  std::shared_ptr<Wait> wait = std::make_shared<Wait>();
  bool stopped = false;
  bool closeAsked = false;
};

bool CMainFrame::RestoreImages() {
  if (!ui::IsUiThread()) {
    // No queued call could say the read is done: read here.
    m_imgList.LoadAll([this] {
      if (!signalNotifier_ || platform::ReadTerminationPipe() == 0) return false;
      loadStopped_ = true;
      return true;
    });
    return !loadStopped_;
  }
  ImageRestore restore;
  CStoredImageReader reader(GetProgramDirectory(), [wait = restore.wait] {
    ui::PostToUi([wait] {
      wait->finished = true;
      if (wait->loop) wait->loop->quit();
    });
  });
  m_imgList.Clear();
  if (!reader.Start()) {
    m_imgList.LoadAll();
    return true;
  }
  {
    QEventLoop loop;
    restore.wait->loop = &loop;
    imageRestore_ = &restore;
    // The user's input waits until the list is whole: a command must not act on part of it.
    if (!restore.wait->finished && !restore.stopped) loop.exec(QEventLoop::ExcludeUserInputEvents);
    imageRestore_ = nullptr;
    restore.wait->loop = nullptr;
  }
  // A read held in a file (a pipe nobody writes) is abandoned after the stop's time-out.
  if (restore.stopped) reader.Stop();
  m_imgList.AdoptStoredImages(std::move(reader.Take().images));
  if (restore.stopped) return false;
  if (restore.closeAsked) {
    QPointer<CMainFrame> self(this);
    ui::PostToUi([self] {
      if (self) self->close();
    });
  }
  return true;
}

void CMainFrame::StopImageRestore() {
  if (!imageRestore_) return;
  imageRestore_->stopped = true;
  if (imageRestore_->wait->loop) imageRestore_->wait->loop->quit();
}

int CMainFrame::Initialize() {
  // After the window's first paint: asking the desktop for its tray and adding the icon
  // there would hold up the window, which the tray's menu needs no sooner. So are the
  // devices of the Video menu, which is closed, and the web server's connection thread;
  // both are there before the first input is served.
  BuildTray();
  BuildVideoMenu();
  webServer_ = std::make_unique<CWebServer>(webHost_.get(), &app_.m_logWeb);
  auto popup = OpenPopup("Restoring Settings...");
  SetVideoSettling(true);

  popup->Step("Restoring Images");
  // A termination signal during a long load ends it there and the start with it.
  if (!RestoreImages()) {
    loadStopped_ = true;
    PostExit();
    popup->Close();
    LogMessage("Init()", "The images' load was stopped by a termination request.", {}, kLogWarning);
    return 1;
  }
  for (IMGINFO* image = m_imgList.FirstItem(); image; image = CImgList::NextItem(image)) {
    if (!image->view) image->view = std::make_unique<CImageViewHandle>();
  }
  // The load starts the list afresh, so the image selected at the last end is selected now.
  m_imgList.SetCurrentPosition(static_cast<int>(app_.GetSetting("SelectedImage", 0)));
  if (m_imgList.Count() > 0 && !m_imgList.GetCurImage()) m_imgList.SetCurrentPosition(0);

  popup->Step("Initializing Edit Window");
  popup->Step("Restoring Views");
  for (IMGINFO* image = m_imgList.FirstItem(); image; image = CImgList::NextItem(image)) {
    uint32_t open = 0;
    if (image->settings && image->settings->GetGroupDword("Settings", "ViewOpen", &open) && open)
      ShowRemoteView(image);
  }

  popup->Step("Updating view");
  OnElementChanged(false);
  popup->Step("Starting Video Capture");
  StartCapture();

  if (app_.GetSetting("WebServerRunning", 0) != 0) StartWebServer();

  popup->Step("Initializing Publishing Threads");
  // What uploads cut short by a kill left on their servers goes first.
  if (uploadJournal_ && !uploadJournal_->Leftovers().empty()) {
    leftoverCleaner_ = std::make_unique<CUploadLeftoverCleaner>(uploadJournal_, *publishSettings_);
    leftoverCleaner_->Start();
  }
  m_publishThread->Start();

  m_bEnableRefresh = app_.GetSetting("EnableRefresh", 1) != 0;
  m_bEnablePublishing = app_.GetSetting("EnablePublishing", 1) != 0;
  app_.SetSetting("EnablePublishing", m_bEnablePublishing ? 1 : 0);
  TrayIcon(nullptr, 1, m_bEnablePublishing ? 310 : 312);

  popup->Step("Generating Thumbnails");
  popup->Step("Initialization Complete");
  // The status popup goes before the setup wizard or capture mode opens, so it is not
  // left standing beside them.
  popup->Close();

  if (m_imgList.Count() == 0 && !ui::BoxesCanBeAnswered()) return 0;
  if (m_imgList.Count() == 0 && MainHooks().setupWizard) MainHooks().setupWizard(*this);
  if (app_.GetSetting("CaptureMode", 0) != 0 && MainHooks().captureMode) MainHooks().captureMode(*this);

  if (app_.GetSetting("AutoUpdateCheck", 1) != 0 && MainHooks().updateCheck) MainHooks().updateCheck(*this, true);

  timer101_->Start(kTimer101PeriodMs);
  timer102_->Start(kTimer102PeriodMs);
  return 1;
}

bool CMainFrame::TimersRunning() const { return timer101_->IsActive() && timer102_->IsActive(); }

int CMainFrame::TimerPeriod(int id) const {
  const ui::CUiTimer* t = id == kTimer101 ? timer101_.get() : id == kTimer102 ? timer102_.get() : nullptr;
  return t && t->IsActive() ? t->PeriodMs() : 0;
}

// ---- timers ----

void CMainFrame::OnTimer(int id) {
  if (id == kTimer101) OnTimer101();
  if (id == kTimer102) OnTimer102();
}

void CMainFrame::OnTimer101() {
  if (app_.m_tlUsers.Count() > 0 && app_.m_tlUsers.Purge(3000)) UpdateUsersHits();
  const int64_t now = ui::UiClock().NowMs();
  if (m_dwStatusDeadline != 0 && now >= m_dwStatusDeadline) {
    m_dwStatusDeadline = 0;
    statusPane_->setText("Idle");
  }
  // The desktop's tray may come (back) after the program started.
  if (!trayAvailable_ && QSystemTrayIcon::isSystemTrayAvailable()) OnTaskbarCreated();
}

void CMainFrame::SaveEditedImages(int64_t now) {
  for (IMGINFO* image = m_imgList.FirstItem(); image; image = CImgList::NextItem(image)) {
    if (image->saveDueMs == 0 || now < image->saveDueMs) continue;
    if (!m_imgList.SaveImage(image)) image->saveDueMs = now + kImageSaveRetryMs;
  }
}

void CMainFrame::OnTimer102() {
  const int64_t now = ui::UiClock().NowMs();
  if (graphWnd_) {
    CGraph& graph = graphWnd_->Graph();
    graph.SetTime(now);
    graph.AddValue("CPU", now, static_cast<int>(GetCpuUsage() * 10), 0x00FF00, nullptr);
    graphWnd_->update();
  }
  if (m_dwRefreshDeadline != 0 && now >= m_dwRefreshDeadline) {
    m_dwRefreshDeadline = 0;
    OnElementChanged(false);
  }
  SaveEditedImages(now);
  if (IsVideoSettling()) {
    if (m_dwSettlingDeadline == 0 || m_dwSettlingDeadline > now + 3000) {
      m_dwSettlingDeadline = now + 3000;
    } else if (now >= m_dwSettlingDeadline) {
      m_dwSettlingDeadline = 0;
      SetVideoSettling(false);
    }
  }
  if (!iconsVerified_) {
    // Once the start is over: an icon theme changed since the last start shows from now on.
    iconsVerified_ = true;
    if (VerifyKeptIcons()) {
      for (CButtonBarCtrl* strip : {overlayStrip_, webStrip_})
        if (strip) strip->update();
    }
  }
  if (toolStrip_) toolStrip_->update();  // its toggle buttons follow the switches
}

// ---- close and shutdown ----

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (imageRestore_) {
    // Answered once the images are there: the close and its shutdown cannot run inside the start.
    imageRestore_->closeAsked = true;
    event->ignore();
    return;
  }
  if (!shutdownDone_ && !m_bExitRequested) {
    const uint32_t action = app_.GetSetting("OnCloseAction", 0);
    if (action == 0) {
      const CloseChoice choice = MainHooks().closePrompt ? MainHooks().closePrompt(this) : CloseChoice::kExit;
      if (choice == CloseChoice::kCancel) {
        event->ignore();
        return;
      }
      if (choice == CloseChoice::kMinimize) {
        event->ignore();
        showMinimized();
        return;
      }
    } else if (action == 1) {
      event->ignore();
      showMinimized();
      return;
    }
  }
  EndProgram();
  event->accept();
}

void CMainFrame::Shutdown() {
  if (shutdownDone_) return;
  shutdownDone_ = true;
  auto popup = OpenPopup("Shutting Down...");
  auto guarded = [](const char* what, const std::function<void()>& step) {
    try {
      step();
    } catch (...) {
      LogMessage("Shutdown()", std::string("Failed: ") + what, {}, kLogError);
    }
  };

  guarded("Restoring view", [&] {
    popup->Step("Restoring view");
    timer101_->Stop();
    timer102_->Stop();
    activityTimer_->Stop();
  });
  guarded("Gathering Settings", [&] {
    if (loadStopped_) return;
    popup->Step("Gathering Settings");
    app_.SetSetting("CaptureMode", CaptureModeWindow() ? 1 : 0);
    app_.SetSetting("WebServerRunning", WebServerRunning() ? 1 : 0);
    app_.SetSetting("SelectedImage", static_cast<uint32_t>(m_imgList.GetCurrentPosition()));
    if (created_) {
      WINDOWSTATE state;
      const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
      state.rect = WINDOWRECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
      state.maximized = isMaximized();
      state.minimized = isMinimized();
      CMutexGuard lock(app_.m_cfgSettings.Mutex());
      if (lock) app_.m_cfgSettings.SaveWindowPos(state, "Positions", "MainWindow", false);
    }
  });
  guarded("Saving remote view settings", [&] {
    if (loadStopped_) return;
    popup->Step("Saving remote view settings");
    for (IMGINFO* image = m_imgList.FirstItem(); image; image = CImgList::NextItem(image)) {
      auto* handle = dynamic_cast<CImageViewHandle*>(image->view.get());
      IImageViewWindow* window = handle ? handle->ViewWindow() : nullptr;
      if (window) window->SavePosAndClose();
      if (!image->settings) continue;
      CMutexGuard lock(image->lock);
      if (!lock) continue;
      // A missing value reads as closed: it is only written when it changes, so that an end
      // leaves the files of images nobody opened a view of as they were.
      uint32_t stored = 0;
      const bool has = image->settings->GetGroupDword("Settings", "ViewOpen", &stored);
      const uint32_t open = window ? 1 : 0;
      if (has ? stored != open : open != 0)
        image->settings->SetDword(image->settings->FindOrAddGroup("Settings"), "ViewOpen", open);
    }
  });
  // The publishing thread ends before the settings are written: the last firing's counter
  // is the one saved, and no counter save of its own comes after.
  guarded("Halting publishing tasks", [&] {
    popup->Step("Halting publishing tasks");
    m_publishThread->Stop();
    leftoverCleaner_.reset();
    if (tray_) tray_->hide();
  });
  guarded("Writing settings to disk", [&] {
    if (loadStopped_) return;
    popup->Step("Writing settings to disk");
    app_.SaveSettingsAtEnd();
  });
  guarded("Closing dialog boxes", [&] {
    popup->Step("Closing dialog boxes");
    // Later, not now: shutdown may run inside the capture mode window's own close.
    captureMode_ = nullptr;
    if (QWidget* window = captureModeWidget_) {
      window->hide();
      window->deleteLater();
    }
    if (graphWnd_) graphWnd_->hide();
  });
  guarded("Saving bar state", [&] {
    if (created_) SaveBarState();
  });
  guarded("Halting image server", [&] {
    if (WebServerRunning()) popup->Step("Saving server log");
    popup->Step("Halting image server");
    StopWebServer();
    // The connection thread composes live images: it ends before the images go.
    webServer_.reset();
  });
  guarded("Releasing image list", [&] {
    popup->Step("Releasing image list");
    m_imgList.Clear();
    popup->Step("Releasing capture drivers");
    m_drivers->Clear();
    popup->Step("Releasing edit buffers");
    fetcher_->StopAll();
  });
  popup->Close();
}

// ---- web server ----

bool CMainFrame::WebServerRunning() const { return webServer_ && webServer_->IsRunning(); }

int CMainFrame::WebServerPort() const { return webServer_ ? webServer_->Port() : 0; }

bool CMainFrame::StartWebServer() {
  if (!webServer_) return false;
  const uint32_t stored = app_.GetSetting("WebServerPort", 80);
  if (stored == 0 || stored > 65535) {
    // Port 0 would let the kernel pick one nobody knows; a larger one is no port at all.
    LogMessage("Web Server",
               ("The web server cannot listen on port " + std::to_string(stored) +
                ": ports run from 1 to 65535. Change the \"TCP Port\" in the web server settings.")
                   .c_str(),
               nullptr, kLogError);
    return false;
  }
  const int port = static_cast<int>(stored);
  const int backlog = static_cast<int>(std::min<uint32_t>(app_.GetSetting("WebServerMaxUsers", 80), 65535));
  if (!webServer_->Start(port, backlog)) return false;
  UpdateServerAddress();
  return true;
}

void CMainFrame::StopWebServer() {
  if (!webServer_) return;
  webServer_->Stop();
  UpdateServerAddress();
  m_nHits = 0;
}

void CMainFrame::UpdateServerAddress() {
  m_strServerAddress.clear();
  if (WebServerRunning()) {
    const uint32_t port = std::min<uint32_t>(app_.GetSetting("WebServerPort", 80), 65535);
    const std::string host = QSysInfo::machineHostName().toStdString();
    uint32_t address = 0;
    int error = 0;
    if (!host.empty() && platform::ResolveIpv4(host.c_str(), &address, &error)) {
      m_strServerAddress = "http://" + platform::Ipv4Text(address) + (port != 80 ? ":" + std::to_string(port) : "") + "/";
    }
  }
  if (webStrip_) {
    webStrip_->Bar().SetLabel(6, WebBarText(6).toUtf8().constData());
    webStrip_->update();
  }
}

void CMainFrame::UpdateUsersHits() {
  if (!webStrip_) return;
  webStrip_->Bar().SetLabel(4, WebBarText(4).toUtf8().constData());
  webStrip_->Bar().SetLabel(5, WebBarText(5).toUtf8().constData());
  webStrip_->update();
}

QString CMainFrame::WebBarText(uint32_t item) const {
  switch (item) {
    case 1:
      return "Run Web Server";
    case 3:
      return "Open Root";
    case 4:
      return QString("Users: %1").arg(app_.m_tlUsers.Count());
    case 5:
      return QString("Hits: %1").arg(m_nHits.load());
    case 6:
      return QString("Server Address: ") + QString::fromUtf8(m_strServerAddress.c_str());
    default:
      return {};
  }
}

// ---- capture and views ----

void CMainFrame::StartCapture() {
  // Drivers with motion detection on run whatever the images show.
  for (uint32_t i = 0; i < CCaptureWindow::kMaxDrivers; ++i) {
    CRegValueList* key = app_.m_regVideo.GetKey(CDriverInfoList::KeyName(i).c_str());
    if (key && key->GetDword("EnableMotionDetection", 0) != 0) m_drivers->GetDriver(i);
  }
  m_imgList.MarkDriversInUseAt(m_imgList.GetCurrentPosition());
}

bool CMainFrame::ShowRemoteView(IMGINFO* image) {
  if (!image || !MainHooks().showRemoteView) return false;
  return MainHooks().showRemoteView(*this, image);
}

void CMainFrame::OnViewImage() {
  // Also an image made in this run (the wizard, New Image, a paste, a rename): its view
  // is made with its window.
  if (IMGINFO* image = m_imgList.GetCurImage()) ShowRemoteView(image);
}

void CMainFrame::OnElementChanged(bool grab) { app_.OnElementChanged(grab ? 1 : 0); }

IViewEditWindow* CMainFrame::EditWindow() const {
  auto* view = dynamic_cast<CZrView*>(view_);
  return view ? view->EditWindow() : nullptr;
}

void CMainFrame::RedrawView(bool newFrame) {
  ++viewRedraws_;
  if (auto* preview = dynamic_cast<CCurrentImagePreview*>(view_)) {
    preview->Refresh();
  } else if (auto* view = dynamic_cast<CZrView*>(view_)) {
    if (IViewEditWindow* edit = view->EditWindow()) {
      // A live-video image takes its device's frame size when it is composed: the edit
      // window follows the current image's size whenever that changes.
      // Only the edit window shows the picture; the view around it is repainted when the
      // layout changes (UpdateLayout does that), not at every frame.
      if (edit->Widget() && edit->Widget()->size() != edit->AreaSize()) edit->UpdateLayout(view->width(), view->height());
      else if (newFrame) edit->PictureChanged();
      else edit->Redraw();
    } else {
      view->update();
    }
  } else if (view_) {
    view_->update();
  }
}

IElementPanel* CMainFrame::ElementPanel() const { return dynamic_cast<IElementPanel*>(elementPanel_.data()); }
IImageListStrip* CMainFrame::ImageListStrip() const { return dynamic_cast<IImageListStrip*>(imageListStrip_.data()); }

void CMainFrame::SetJpegQuality(CImageWrapper* image) {
  if (image) image->SetJpegQuality(static_cast<int>(app_.GetSetting("JpegQuality", 52)));
}

void CMainFrame::SetMotionNotify(QObject* owner, std::function<void(uint32_t, DRIVERINFO*)> notify) {
  motionNotifyOwner_ = owner;
  motionNotify_ = owner ? std::move(notify) : nullptr;
}

void CMainFrame::SetFrameNotify(QObject* owner, std::function<void(uint32_t, DRIVERINFO*)> notify) {
  frameNotifyOwner_ = owner;
  frameNotify_ = owner ? std::move(notify) : nullptr;
}

void CMainFrame::SetCaptureModeWindow(ICaptureModeWindow* window) {
  captureMode_ = window;
  captureModeWidget_ = window ? window->Widget() : nullptr;
}

ICaptureModeWindow* CMainFrame::CaptureModeWindow() const { return captureModeWidget_ ? captureMode_ : nullptr; }

// ---- minimise and restore ----

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) trayRestoreTries_ = 0;
  if (event->type() != QEvent::WindowStateChange) return;
  if (isMinimized() && trayRestoreTries_ > 0) {
    // Shown from the tray, but mapped iconified: asked again once the state has settled.
    --trayRestoreTries_;
    QPointer<CMainFrame> self(this);
    QTimer::singleShot(0, this, [self] {
      if (!self || !self->isMinimized()) return;
      self->showNormal();
      self->raise();
      self->activateWindow();
    });
    return;
  }
  if (isMinimized()) {
    OnMinimized();
  } else if (m_bMinimized) {
    OnRestored();
  }
}

void CMainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Expose events reach the native window only; they tell when the window is really on the screen.
  if (QWindow* window = windowHandle()) window->installEventFilter(this);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed() && !isMinimized())
    trayRestoreTries_ = 0;
  return QMainWindow::eventFilter(watched, event);
}

bool CMainFrame::TrayShown() const { return tray_ && tray_->isVisible(); }

void CMainFrame::OnMinimized() {
  // A start restored minimised may get here before its initialisation adds the tray icon.
  if (!tray_) BuildTray();
  // Into the tray only where a tray shows the icon: without one the window would be lost.
  // Nor under a modal window, which would go with it: the window minimises as any does.
  if (app_.GetSetting("NoMinimizeToTray", 0) == 0 && TrayShown() && !QApplication::activeModalWidget()) {
    // Later, once the state has settled; not if a click on the tray icon read in the same
    // batch of events has brought the window back meanwhile.
    QPointer<CMainFrame> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self && self->isMinimized()) self->hide();
    });
  }
  m_imgList.PauseUnusedDrivers();
  m_bMinimized = true;
}

void CMainFrame::OnRestored() {
  m_bMinimized = false;
  StartCapture();
}
