/*
 * Watches the X events of the application for presses on the tray icon while a modal window is
 * active, and passes them to a callback. Install creates the filter and registers it; the
 * destructor takes it out again. The callback runs from the event queue, after the filter has
 * returned.
 */
#include "app/tray_press_watch.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include "platform/window_system.h"

CTrayPressWatch::CTrayPressWatch(QSystemTrayIcon* tray, std::function<void(int, QPoint)> onPress)
    : tray_(tray), onPress_(std::move(onPress)) {
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    inputOpcode_ = platform::X11InputOpcode(x11->connection());
}

std::unique_ptr<CTrayPressWatch> CTrayPressWatch::Install(QSystemTrayIcon* tray,
                                                          std::function<void(int, QPoint)> onPress) {
  if (!qGuiApp || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) return nullptr;
  auto watch = std::make_unique<CTrayPressWatch>(tray, std::move(onPress));
  // The application does not take ownership: the filter works only as long as the caller keeps the
  // returned pointer.
  QCoreApplication::instance()->installNativeEventFilter(watch.get());
  return watch;
}

CTrayPressWatch::~CTrayPressWatch() {
  // A filter left registered would be called after its destruction. The application object may
  // already be gone at this point.
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool CTrayPressWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || !tray_ || !QApplication::activeModalWidget()) return false;
  platform::X11ButtonPress press;
  if (!platform::ReadX11ButtonPress(message, inputOpcode_, &press)) return false;
  if (press.button != 1 && press.button != 3) return false;
  // The tray icon's window is the one where the icon says it is.
  const QWidget* window = QWidget::find(press.window);
  if (!window || !window->isWindow() || QRect(window->mapToGlobal(QPoint(0, 0)), window->size()) != tray_->geometry())
    return false;
  // Later, not inside the toolkit's reading of the X events.
  QPointer<QSystemTrayIcon> tray = tray_;
  // The queued call holds copies and not this, so it can still run after the watch is destroyed.
  const auto onPress = onPress_;
  QMetaObject::invokeMethod(
      tray_.data(),
      [tray, onPress, press] {
        if (tray) onPress(press.button, QPoint(press.rootX, press.rootY));
      },
      Qt::QueuedConnection);
  // True ends the handling of this event; the false returns above leave it to the toolkit.
  return true;
}
