#pragma once
// CDropTarget: lets a window take dropped text or a dropped file. What is dropped reaches
// the window as its message with wParam 1 and the text: a dropped file as its path, text
// as itself, cut to 4095 bytes on a character boundary. Nothing is sent when the drop
// carried neither. Interface thread only.
#include <QObject>
#include <QPointer>

#include <string>

class QMimeData;
class QWidget;

// Implemented by a window that registers a drop target.
class IDropTargetWindow {
 public:
  virtual ~IDropTargetWindow() = default;
  // The drop message: wParam 1, lParam the dropped text.
  virtual void OnDropMessage(unsigned message, int wParam, const std::string& text) = 0;
};

class CDropTarget : public QObject {
 public:
  static constexpr size_t kMaxText = 4095;

  CDropTarget();
  ~CDropTarget() override;

  // The window (which implements IDropTargetWindow) takes drops from now on; 1 on success.
  int Register(QWidget* window, unsigned message);
  void Revoke();

  // What a drag with this data would hand over (the path of a dropped local file, else
  // the text), cut to kMaxText bytes; empty when it carries neither.
  static std::string TextFrom(const QMimeData* data);
  const std::string& HeldText() const { return text_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  unsigned message_ = 0;
  bool holding_ = false;
  std::string text_;
};

namespace ui {
// The longest prefix of text of at most `bytes` bytes that ends on a UTF-8 character boundary.
std::string CutUtf8(const std::string& text, size_t bytes);
}  // namespace ui
