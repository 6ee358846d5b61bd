#pragma once
// Clicks on the tray icon while a modal window is open. The toolkit drops every click on a
// window that a modal window blocks, and the tray icon is such a window: under a box the
// program could be neither brought back nor ended from the tray. This filter sees the X
// server's button presses before the toolkit drops them and hands a press on the tray
// icon to the main window; without a modal window the toolkit's own handling runs.
//
// Threads: the interface thread (the toolkit's X events are read there).
#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class CTrayPressWatch : public QAbstractNativeEventFilter {
 public:
  // `onPress` gets the button (1 left, 3 right) and the pointer's place on the screen.
  CTrayPressWatch(QSystemTrayIcon* tray, std::function<void(int, QPoint)> onPress);
  // Null where the desktop is not an X server.
  static std::unique_ptr<CTrayPressWatch> Install(QSystemTrayIcon* tray, std::function<void(int, QPoint)> onPress);

  ~CTrayPressWatch() override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QPointer<QSystemTrayIcon> tray_;
  std::function<void(int, QPoint)> onPress_;
  int inputOpcode_ = 0;
};
