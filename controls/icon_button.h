#pragma once
// CIconButton: a push button with an icon centred over the framework's button face. The
// icon moves one pixel right and down while the left button is held over the button.
// A disabled button shows its disabled icon, or a grey copy of its icon.
// Interface thread only; the caller keeps the icons and keeps them alive.
#include <QPushButton>

class CIcon;
class COffscreenCanvas;

class CIconButton : public QPushButton {
 public:
  explicit CIconButton(QWidget* parent = nullptr);

  void SetIcons(const CIcon* icon, const CIcon* disabledIcon);
  bool IsPressed() const { return pressed_; }
  const CIcon* Icon() const { return icon_; }

  // The icon as the paint draws it over the button face already in the canvas.
  void DrawButtonIcon(COffscreenCanvas* dc) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  const CIcon* icon_ = nullptr;
  const CIcon* disabledIcon_ = nullptr;
  bool pressed_ = false;
  bool inside_ = false;  // the cursor is inside the client area while pressed
};
