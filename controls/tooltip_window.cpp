/*
 * Shows tooltips by filtering the events of the owner widget. Create installs a CFilter on the
 * owner, AddTool gives it rectangles with texts, and each tooltip request is then answered from
 * that list. The filter holds the owner weakly, so the owner may be destroyed first; from then on
 * Exists is false and no tool can be added.
 */
#include "controls/tooltip_window.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPointer>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include <vector>

#include "controls/canvas_widget.h"

class CToolTipWindow::CFilter : public QObject {
 public:
  explicit CFilter(QWidget* owner) : owner_(owner) {
    ShowWhileInactive();
    owner->installEventFilter(this);
  }
  // Qt asks the top-level window whether tooltips show while it is inactive; a bar docked
  // or floated again lies in another window, so this is renewed as the mouse comes in.
  void ShowWhileInactive() {
    if (owner_) owner_->window()->setAttribute(Qt::WA_AlwaysShowToolTips);
  }
  ~CFilter() override {
    if (owner_) {
      owner_->removeEventFilter(this);
      // Hides the tooltip only if this filter showed the last one it was asked for, since QToolTip
      // is shared by the whole application.
      if (showing_ && QToolTip::isVisible()) QToolTip::hideText();
    }
  }

  struct Tool {
    RECT rect;
    std::string text;
  };
  QPointer<QWidget> owner_;
  std::vector<Tool> tools_;
  bool showing_ = false;

  const Tool* At(int x, int y) const {
    for (const Tool& t : tools_) {
      // Right and bottom are outside: a tool from 10 to 20 contains 10 but not 20, so buttons that
      // touch do not overlap.
      if (x >= t.rect.left && x < t.rect.right && y >= t.rect.top && y < t.rect.bottom) return &t;
    }
    return nullptr;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != owner_.data()) return false;
    if (event->type() == QEvent::Enter || event->type() == QEvent::ParentChange) ShowWhileInactive();
    if (event->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(event);
      const Tool* tool = At(help->pos().x(), help->pos().y());
      if (!tool || tool->text.empty()) {
        QToolTip::hideText();
        showing_ = false;
        event->ignore();
        // The request is consumed even without a text, so it does not reach the owner's own
        // handling.
        return true;
      }
      // Shown as plain text whatever it contains.
      const QString text = QString::fromUtf8(tool->text).toHtmlEscaped().replace('\n', "<br>");
      // The pre style keeps spaces and prevents wrapping; the rectangle makes Qt hide the text
      // once the mouse leaves it.
      QToolTip::showText(help->globalPos(), QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text),
                         owner_, ui::ToQRect(tool->rect));
      showing_ = true;
      return true;
    }
    return false;
  }
};

CToolTipWindow::CToolTipWindow() = default;
// Defined here because deleting filter_ needs the complete CFilter.
CToolTipWindow::~CToolTipWindow() { Destroy(); }

int CToolTipWindow::Create(QWidget* owner) {
  Destroy();
  if (!owner) return 0;
  filter_ = std::make_unique<CFilter>(owner);
  return 1;
}

int CToolTipWindow::AddTool(const RECT& rect, const char* text) {
  if (!Exists()) return 0;
  filter_->tools_.push_back({rect, text ? text : ""});
  return 1;
}

void CToolTipWindow::Destroy() { filter_.reset(); }

bool CToolTipWindow::Exists() const { return filter_ && filter_->owner_; }

int CToolTipWindow::ToolCount() const { return filter_ ? static_cast<int>(filter_->tools_.size()) : 0; }

const char* CToolTipWindow::ToolTextAt(int x, int y) const {
  if (!Exists()) return nullptr;
  const CFilter::Tool* t = filter_->At(x, y);
  return t ? t->text.c_str() : nullptr;
}
