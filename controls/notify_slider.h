#pragma once
// CNotifySlider: a trackbar that tells a target window of every scroll notification with
// (control id, position), after keeping the position as text.
//
// The notifications follow the trackbar's own sequence: a key, wheel or page step gives its
// step code and then an end of tracking; a drag gives thumb tracking on every move, then the
// thumb position and the end of tracking at release. Setting the value from code notifies
// nobody. Interface thread only.
#include <QPointer>
#include <QSlider>
#include <functional>
#include <string>
#include <vector>

// The trackbar's scroll notification codes.
enum : int {
  TB_LINEUP = 0,
  TB_LINEDOWN = 1,
  TB_PAGEUP = 2,
  TB_PAGEDOWN = 3,
  TB_THUMBPOSITION = 4,
  TB_THUMBTRACK = 5,
  TB_TOP = 6,
  TB_BOTTOM = 7,
  TB_ENDTRACK = 8,
};

class CNotifySlider : public QSlider {
 public:
  // (message, control id, position): the configured message to the target window.
  using NotifyFn = std::function<void(uint32_t message, int controlId, int position)>;
  // (code, position): the scroll notification itself, as the trackbar's parent sees it.
  using ScrollFn = std::function<void(int code, int position)>;

  explicit CNotifySlider(int controlId = 0, Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

  int ControlId() const { return controlId_; }
  // The notices go to the target while it exists; a null target sends none.
  void SetTarget(QWidget* target, uint32_t message, NotifyFn onMessage);
  // Seen before the slider's own handling of each notification.
  void SetScrollHandler(ScrollFn onScroll) { onScroll_ = std::move(onScroll); }
  const std::string& PositionText() const { return positionText_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void OnScrollNotification(int code);

  int controlId_;
  std::string positionText_;
  QPointer<QWidget> target_;
  uint32_t message_ = 0;
  NotifyFn onMessage_;
  ScrollFn onScroll_;
  std::vector<int> pending_;  // codes of the actions the current event triggered
  bool released_ = false;     // the thumb was let go in the current event
  bool trackingPress_ = false;  // a press on the groove stepped; its release ends the tracking
};
