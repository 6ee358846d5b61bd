// The main window's message table: notices of the worker threads, the bars and the tray,
// the per-frame work of the interface and the timed status text.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/main_frame.h"
#include "app/small_dialogs.h"
#include "app/tray_press_watch.h"
#include "app/res_icons.h"
#include "controls/graph.h"
#include "app/zr_app.h"
#include "app/zr_view.h"
#include "capture/capture_window.h"
#include "capture/frame_processing.h"
#include "controls/ui_clock.h"
#include "controls/ui_thread.h"
#include "foundation/date_time.h"
#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "platform/ticks.h"

namespace {

// The overlay strip's buttons and the element types they arm.
constexpr uint32_t kOverlayButtonType[] = {0, 1, 10, 4, 2, 3, 5, 6, 7, 8, 9};

uint32_t OverlayType(uint32_t button) { return button >= 1 && button <= 10 ? kOverlayButtonType[button] : 0; }

}  // namespace

// ---- bars ----

bool CMainFrame::ToolbarButtonPressed(uint32_t id) const {
  if (id == 3) return m_bEnablePublishing;
  if (id == 4) return m_bEnableRefresh;
  return false;
}

intptr_t CMainFrame::OnOverlayBarCmd(uint32_t id) {
  const uint32_t type = OverlayType(id);
  if (type == 0) return 0;
  if (IViewEditWindow* edit = EditWindow()) {
    edit->ToggleInsertTool(type);
    m_nInsertTool = edit->InsertTool();
  } else {
    m_nInsertTool = m_nInsertTool == type ? 0 : type;
  }
  return 0;
}

bool CMainFrame::OverlayButtonPressed(uint32_t id) const {
  const uint32_t type = OverlayType(id);
  const uint32_t armed = EditWindow() ? EditWindow()->InsertTool() : m_nInsertTool;
  return type != 0 && armed == type;
}

bool CMainFrame::WebBarItemPressed(uint32_t id) const { return id == 1 && WebServerRunning(); }

// ---- image list, web server, exit ----

intptr_t CMainFrame::OnImageListNotify(uint32_t what) {
  if (what == kImageListSelChanged) {
    // The selection belonged to the image before; the new one may have another size.
    if (IViewEditWindow* edit = EditWindow()) {
      edit->SetSelection(nullptr);
      if (view_) edit->UpdateLayout(view_->width(), view_->height());
    }
    OnElementChanged(false);
    app_.RefreshProperties();
  } else if (what == kImageListViewImage) {
    OnViewImage();
  }
  return 0;
}

intptr_t CMainFrame::OnWebRequest(uint32_t what, uintptr_t value) {
  if (what == kWebAccessCheck) AdmitClient(static_cast<uint32_t>(value));
  return 0;
}

bool CMainFrame::AdmitClient(uint32_t address) {
  const int32_t key = static_cast<int32_t>(address);
  if (app_.m_tlUsers.GetValue(key, true) == 0) app_.m_tlUsers.SetValue(key, 1);
  ++m_nHits;
  PostUsersHits();
  return true;
}

void CMainFrame::PostUsersHits() {
  if (ui::IsUiThread()) {
    UpdateUsersHits();
    return;
  }
  usersHitsPending_ = true;
  PostActivity();
}

// One call in the queue at a time for both kinds of activity; it draws them at once when
// the last drawing is a period old, and otherwise arms the timer for the rest of the period.
void CMainFrame::PostActivity() {
  if (activityPosted_.exchange(true)) return;
  QPointer<CMainFrame> self(this);
  ui::PostToUi([self] {
    if (self) self->OnActivityPosted();
  });
}

void CMainFrame::OnActivityPosted() {
  if (shutdownDone_ || activityTimer_->IsActive()) return;
  const int64_t wait = lastActivityRefresh_ + kActivityRefreshMs - ui::UiClock().NowMs();
  if (activityRefreshes_ == 0 || wait <= 0) {
    RefreshActivity();
  } else {
    activityTimer_->Start(static_cast<int>(wait));
  }
}

void CMainFrame::RefreshActivity() {
  activityTimer_->Stop();
  lastActivityRefresh_ = ui::UiClock().NowMs();
  ++activityRefreshes_;
  // Cleared before the counts are taken: activity from here on posts again.
  activityPosted_ = false;
  const uint64_t tick = platform::TickCount();
  for (uint32_t k = 0; k < graphPending_.size(); ++k) {
    // A burst of web requests draws at most a few icons per pass: the graph has no room for more.
    const uint32_t n = std::min<uint32_t>(graphPending_[k].exchange(0), 16);
    for (uint32_t i = 0; i < n; ++i) OnGraphEvent(k, tick);
  }
  if (usersHitsPending_.exchange(false)) UpdateUsersHits();
}

void CMainFrame::PostExit() {
  QPointer<CMainFrame> self(this);
  ui::PostToUi([self] {
    if (self) self->OnExitRequest();
  });
}

namespace {

// Ends the innermost modal window the way its Cancel would, but without its questions
// ("Are you sure you want to quit?"); true when one was open. The windows below it wait for
// a later call: they go only once its loop has returned, because a window below may free
// it (a wizard frees its page and the box the page opened, which lies on the stack of a
// loop that still runs).
bool CloseModalWindows() {
  QWidget* top = QApplication::activeModalWidget();
  if (!top) return false;
  if (auto* dialog = qobject_cast<QDialog*>(top)) dialog->done(QDialog::Rejected);
  else top->close();
  return true;
}

}  // namespace

intptr_t CMainFrame::OnExitRequest() {
  m_bExitRequested = true;
  if (shutdownDone_ || exitTimer_) return 0;
  // During the images' load the start goes no further; the exit it then posts ends the program.
  if (imageRestore_) {
    StopImageRestore();
    return 0;
  }
  // The modal windows go first; the shutdown runs once their loops have returned, so that
  // it never runs under a window that still uses what it frees. A window that will not go
  // delays it by kExitModalWaitMs at most.
  if (!CloseModalWindows()) {
    exitEnding_ = true;
    EndProgram();
    return 0;
  }
  exitDeadline_ = platform::TickCount() + kExitModalWaitMs;
  exitTimer_ = new QTimer(this);
  exitTimer_->setInterval(20);
  connect(exitTimer_, &QTimer::timeout, this, [this] { OnExitTick(); });
  exitTimer_->start();
  return 0;
}

void CMainFrame::OnExitTick() {
  // Also a box that the shutdown itself opens goes at once.
  const bool modalOpen = CloseModalWindows();
  if (exitEnding_ || shutdownDone_) return;
  if (modalOpen && platform::TickCount() < exitDeadline_) return;
  exitEnding_ = true;
  EndProgram();
  exitTimer_->stop();
}

void CMainFrame::EndProgram() {
  try {
    Shutdown();
  } catch (...) {
    LogMessage("OnClose()", "Shutdown failed", {}, kLogError);
  }
  hide();
  if (app_.MainFrame() == this)
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// ---- status text ----

void CMainFrame::SetStatus(const std::string& text) {
  if (ui::IsUiThread()) {
    OnSetStatus(0, &text);
    return;
  }
  // The latest text wins; one call waits in the queue at a time.
  {
    std::lock_guard lock(statusMutex_);
    statusText_ = text;
    statusHasText_ = true;
    if (statusPosted_) return;
    statusPosted_ = true;
  }
  QPointer<CMainFrame> self(this);
  ui::PostToUi([self] {
    if (self) self->PostStatusCall();
  });
}

void CMainFrame::PostStatusCall() {
  std::string text;
  {
    std::lock_guard lock(statusMutex_);
    statusPosted_ = false;
    if (!statusHasText_) return;
    statusHasText_ = false;
    text.swap(statusText_);
  }
  OnSetStatus(0, &text);
}

intptr_t CMainFrame::OnSetStatus(uint32_t durationMs, const std::string* text) {
  m_dwStatusDeadline = ui::UiClock().NowMs() + (durationMs ? durationMs : 2000);
  if (text && !text->empty()) {
    statusPane_->setText(QString::fromUtf8((CDateTime().Format("%h:%m:%s %A : ") + *text).c_str()));
  } else {
    statusPane_->setText("Idle");
  }
  return 0;
}

QString CMainFrame::StatusText() const { return statusPane_ ? statusPane_->text() : QString(); }

// ---- graph ----

void CMainFrame::PostGraphEvent(uint32_t kind) {
  if (kind >= graphPending_.size()) return;  // no such kind: the handler would ignore it
  ++graphPending_[kind];
  PostActivity();
}

intptr_t CMainFrame::OnGraphEvent(uint32_t kind, uint64_t) {
  struct Marker {
    const char* name;
    int icon;
  };
  static const Marker kMarkers[] = {{"FTP", 192}, {"E-mail", 363}, {"Disk", 364}, {"Web", 368}, {"404", 207}};
  if (kind < kGraphEventFtp || kind > kGraphEventWeb404) return 1;
  ++graphEvents_;
  const Marker& m = kMarkers[kind - kGraphEventFtp];
  if (graphWnd_) {
    // The graph's time base is the interface clock, which the notice is handled on.
    graphWnd_->Graph().AddValue(m.name, ui::UiClock().NowMs(), 0, 0, ResIcon(m.icon));
    graphWnd_->update();
  }
  return 1;
}

// ---- frames ----

void CMainFrame::OnCaptureFrame(uint32_t, uint32_t, const CAPFRAME& frame) {
  if (!frame.window) return;
  const uint32_t index = frame.window->DriverIndex();
  ++framesSeen_;
  // The engine's half of the per-frame work runs here on the grab thread, under the frame lock.
  if (DRIVERINFO* info = m_drivers->FindDriver(index)) {
    DRIVERFRAMERESULT result;
    ProcessDriverFrame(info, &result);
    if (result.motion) {
      char text[64];
      snprintf(text, sizeof text, "Motion Detected!  Driver %lu", static_cast<unsigned long>(index));
      SetStatus(text);
      if (result.playSound) {
        if (!result.soundFile.empty()) {
          app_.m_soundThread.PlayFile(result.soundFile.c_str());
        } else {
          app_.m_soundThread.PlayResource(kSoundMotion);
        }
      }
    }
  }
  // The interface's half: one notice per driver in the queue at a time; a frame that comes
  // while one waits is covered by it.
  if (index >= framePosted_.size() || framePosted_[index].exchange(true)) return;
  QPointer<CMainFrame> self(this);
  ui::PostToUi([self, index] {
    if (!self) return;
    self->framePosted_[index] = false;
    self->OnFrameReady(index);
  });
}

intptr_t CMainFrame::OnFrameReady(uint32_t driverIndex) {
  if (shutdownDone_) return 0;
  ++framesHandled_;
  DRIVERINFO* info = m_drivers->FindDriver(driverIndex);
  if (info) {
    if (motionNotifyOwner_ && motionNotify_) {
      motionNotify_(driverIndex, info);
    } else {
      motionNotify_ = nullptr;
    }
    if (frameNotifyOwner_ && frameNotify_) frameNotify_(driverIndex, info);
  }
  if (ICaptureModeWindow* captureMode = CaptureModeWindow()) captureMode->OnNewFrame(driverIndex);
  // Floating views that show this driver follow it, whether refresh is on or not.
  bool currentComposed = false;
  IMGINFO* current = m_imgList.GetCurImage();
  for (IMGINFO* image = m_imgList.FirstItem(); image; image = CImgList::NextItem(image)) {
    if (!image->ViewOpen() || !m_imgList.UsesDriver(driverIndex, image)) continue;
    m_imgList.BuildImage(image, false);
    image->view->PictureChanged();
    if (image == current) currentComposed = true;
  }
  // A minimised or hidden window shows nothing: the picture is composed for it again when
  // a frame comes after it is shown (publishing and the web server compose their own).
  if (m_bEnableRefresh && current && !m_bMinimized && isVisible() && m_imgList.UsesDriver(driverIndex, current)) {
    if (!currentComposed) m_imgList.UpdateImage(m_imgList.GetCurrentPosition(), false);
    RedrawView(true);
  }
  return 0;
}

// ---- tray ----

void CMainFrame::BuildTray() {
  trayAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
  if (!trayAvailable_ || tray_) return;
  tray_ = new QSystemTrayIcon(this);
  trayMenu_ = new QMenu(this);
  QAction* about = trayMenu_->addAction("&About");
  QAction* email = trayMenu_->addAction("E-&mail Image");
  trayPublishing_ = trayMenu_->addAction("&Enable Publishing");
  trayPublishing_->setCheckable(true);
  trayMenu_->addSeparator();
  QAction* exit = trayMenu_->addAction("&Exit");
  connect(about, &QAction::triggered, this, [this] { CDlgAbout::OnAppAbout(this); });
  connect(email, &QAction::triggered, this, [this] { OnEmailImage(); });
  connect(trayPublishing_, &QAction::triggered, this, [this] { OnEnablePublishing(); });
  connect(exit, &QAction::triggered, this, [this] { OnExitRequest(); });
  connect(trayMenu_, &QMenu::aboutToShow, this, [this] { trayPublishing_->setChecked(m_bEnablePublishing); });
  tray_->setContextMenu(trayMenu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
      case QSystemTrayIcon::Trigger:
        OnTrayNotify(TrayEvent::kLeftClick);
        break;
      case QSystemTrayIcon::DoubleClick:
        OnTrayNotify(TrayEvent::kDoubleClick);
        break;
      case QSystemTrayIcon::Context:
        OnTrayNotify(TrayEvent::kRightClick);
        break;
      default:
        break;
    }
  });
  trayWatch_ = CTrayPressWatch::Install(tray_, [this](int button, QPoint where) {
    if (button == 1) OnTrayNotify(TrayEvent::kLeftClick);
    // The menu is a popup, which no modal window blocks: its Exit ends the program as a
    // termination signal does.
    if (button == 3 && trayMenu_ && !shutdownDone_) {
      OnTrayNotify(TrayEvent::kRightClick);
      trayMenu_->popup(where);
    }
  });
  TrayIcon(CZrApp::kTitle, 0, 312);
}

void CMainFrame::TrayIcon(const char* tip, int operation, int icon) {
  trayIcon_ = operation == 2 ? 0 : (icon ? icon : 312);
  if (!tray_) return;
  if (operation == 2) {
    tray_->hide();
    return;
  }
  if (tip) tray_->setToolTip(QString::fromUtf8(tip).left(63));
  tray_->setIcon(ResQIcon(trayIcon_));
  if (operation == 0) tray_->show();
}

void CMainFrame::OnTaskbarCreated() {
  BuildTray();
  TrayIcon(CZrApp::kTitle, 0, 312);
}

intptr_t CMainFrame::OnTrayNotify(TrayEvent event) {
  if (event == TrayEvent::kLeftClick || event == TrayEvent::kDoubleClick) {
    // The capture mode window stands in for the main window while it exists.
    QWidget* window = CaptureModeWindow() ? CaptureModeWindow()->Widget() : this;
    if (window == this) trayRestoreTries_ = kTrayRestoreTries;
    window->showNormal();
    window->raise();
    window->activateWindow();
    // A modal window comes back with it, on top: it alone takes the input.
    if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
      modal->show();
      modal->raise();
      modal->activateWindow();
    }
  } else if (event == TrayEvent::kRightClick) {
    // Qt shows the context menu itself; the main window comes to the front first.
    raise();
    if (trayPublishing_) trayPublishing_->setChecked(m_bEnablePublishing);
  }
  return 0;
}
