/*
 * Turns Qt slider actions into trackbar notification codes. The signal handlers just record what
 * happened; event() lets QSlider finish, then sends the recorded codes and decides whether
 * tracking has ended. Every code goes through OnScrollNotification, which calls the scroll handler
 * first, then stores the position text and tells the target.
 */
#include "controls/notify_slider.h"

#include <QEvent>
#include <QMouseEvent>

#include <cstdio>

namespace {

int CodeOfAction(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return TB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub: return TB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd: return TB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub: return TB_PAGEUP;
    case QAbstractSlider::SliderToMinimum: return TB_TOP;
    case QAbstractSlider::SliderToMaximum: return TB_BOTTOM;
    case QAbstractSlider::SliderMove: return TB_THUMBTRACK;
    default: return -1;
  }
}

}  // namespace

CNotifySlider::CNotifySlider(int controlId, Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent), controlId_(controlId) {
  // Actions are reported before the value moves; they are sent once the event is done.
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
    const int code = CodeOfAction(action);
    if (code >= 0) pending_.push_back(code);
  });
  connect(this, &QAbstractSlider::sliderReleased, this, [this] { released_ = true; });
}

void CNotifySlider::SetTarget(QWidget* target, uint32_t message, NotifyFn onMessage) {
  target_ = target;
  message_ = message;
  onMessage_ = std::move(onMessage);
}

bool CNotifySlider::event(QEvent* event) {
  const QEvent::Type type = event->type();
  const bool result = QSlider::event(event);
  // Swapped out before sending, so an event that a handler causes on this slider starts with an
  // empty list and does not send these codes again.
  std::vector<int> codes;
  codes.swap(pending_);
  const bool stepped = !codes.empty();
  for (int code : codes) OnScrollNotification(code);
  if (released_) {
    released_ = false;
    OnScrollNotification(TB_THUMBPOSITION);
    OnScrollNotification(TB_ENDTRACK);
  } else if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
             trackingPress_) {
    OnScrollNotification(TB_ENDTRACK);
  } else if (stepped && (type == QEvent::KeyPress || type == QEvent::Wheel)) {
    // A step by key or wheel ends its tracking at once.
    OnScrollNotification(TB_ENDTRACK);
  }
  // A press that stepped without grabbing the thumb leaves its end of tracking to the button's
  // release; a grabbed thumb reports through sliderReleased instead.
  if (type == QEvent::MouseButtonPress) trackingPress_ = stepped && !isSliderDown();
  if (type == QEvent::MouseButtonRelease) trackingPress_ = false;
  return result;
}

void CNotifySlider::OnScrollNotification(int code) {
  if (onScroll_) onScroll_(code, value());
  char text[32];
  // The position is printed as unsigned 32-bit, so -1 becomes "4294967295"; the target still gets
  // the signed value.
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(value())));
  positionText_ = text;
  // The current position for every code: a line or page step carries none of its own.
  if (target_ && onMessage_) onMessage_(message_, controlId_, value());
}
