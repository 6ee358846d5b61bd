/*
 * Watches one window's drag events through an event filter and hands the dropped text to it.
 * Entering reads and keeps the text, moving only answers whether the drop is acceptable, and
 * dropping clears the kept state and then calls the window's OnDropMessage. Register must come
 * first, and Revoke or destruction ends the watching.
 */
#include "controls/drop_target.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace ui {

std::string CutUtf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // The text is longer than the limit here, so text[end] exists. For bytes 61 C3 A9 cut at 2,
  // text[2] is a continuation byte, so end drops to 1 and only "a" is kept.
  size_t end = bytes;
  // Step back over continuation bytes so the cut never splits a character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace ui

namespace {

// Copy and link, as the drop always offered.
void AcceptCopyOrLink(QDropEvent* event) {
  const Qt::DropAction proposed = event->proposedAction();
  if (proposed == Qt::CopyAction || proposed == Qt::LinkAction) {
    event->acceptProposedAction();
  } else if (event->possibleActions() & (Qt::CopyAction | Qt::LinkAction)) {
    // Reached when the source proposes something else, such as a move, but also allows copy or
    // link; copy is preferred. The changed action has to be accepted explicitly.
    event->setDropAction(event->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace

CDropTarget::CDropTarget() = default;
CDropTarget::~CDropTarget() { Revoke(); }

std::string CDropTarget::TextFrom(const QMimeData* data) {
  if (!data) return std::string();
  std::string text;
  if (data->hasUrls()) {
    // The first local file wins, so dropping several files yields one path. Web addresses are
    // passed over and fall back to the text form.
    for (const QUrl& url : data->urls()) {
      if (url.isLocalFile()) {
        text = url.toLocalFile().toUtf8().toStdString();
        break;
      }
    }
  }
  if (text.empty() && data->hasText()) text = data->text().toUtf8().toStdString();
  return ui::CutUtf8(text, kMaxText);
}

int CDropTarget::Register(QWidget* window, unsigned message) {
  // One target serves one window at a time; registering again releases the earlier window first.
  Revoke();
  if (!window) return 0;
  window_ = window;
  message_ = message;
  window->setAcceptDrops(true);
  window->installEventFilter(this);
  return 1;
}

void CDropTarget::Revoke() {
  // The guarded pointer is null once the window has been destroyed, and then only the state is
  // cleared.
  if (window_) {
    window_->removeEventFilter(this);
    window_->setAcceptDrops(false);
  }
  window_ = nullptr;
  holding_ = false;
  text_.clear();
}

bool CDropTarget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_.data()) return false;
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* e = static_cast<QDragEnterEvent*>(event);
      holding_ = true;
      text_ = TextFrom(e->mimeData());
      AcceptCopyOrLink(e);
      return true;
    }
    case QEvent::DragMove:
      AcceptCopyOrLink(static_cast<QDragMoveEvent*>(event));
      return true;
    case QEvent::DragLeave:
      holding_ = false;
      return true;
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      // A drop without an enter first (or after a leave) reads the data now.
      const std::string text = holding_ ? text_ : TextFrom(e->mimeData());
      holding_ = false;
      text_.clear();
      if (text.empty()) {
        e->ignore();
        return true;
      }
      AcceptCopyOrLink(e);
      // The handler may call Revoke or Register, which reset window_ and text_, so the call uses
      // local copies and touches no member afterwards.
      QPointer<QWidget> window = window_;
      if (auto* target = dynamic_cast<IDropTargetWindow*>(window.data())) target->OnDropMessage(message_, 1, text);
      return true;
    }
    default:
      return false;
  }
}
