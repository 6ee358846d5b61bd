#pragma once
// The statics of the dialogs' pages: a title, a themed part or icon, and the frame where a
// tab sheet or wizard places its pages. Interface thread only.
#include <string>

#include "controls/canvas_widget.h"
#include "imaging/gdi_types.h"

class CIcon;
class COffscreenCanvas;

// A bold shadowed caption on a lightened face colour.
class CTitleStatic : public ui::CCanvasWidget {
 public:
  explicit CTitleStatic(QWidget* parent = nullptr);

  void SetTitle(const std::string& title);
  const std::string& Title() const { return title_; }
  void SetCentred(bool centred);
  // Height in pixels and face name of the bold font.
  void SetTitleFont(int height, const std::string& faceName);
  void SetBackgroundColor(COLORREF color);
  // kNoColor (-1): the active caption colour darkened.
  void SetTextColor(COLORREF color);

  // The rectangle the title needs in its font and format; false without a rectangle.
  bool GetTextRect(RECT* rect) const;

 protected:
  bool PaintCanvas(COffscreenCanvas& canvas, const RECT& client) override;

 private:
  bool centred_ = false;
  std::string title_;
  int fontHeight_ = 26;
  std::string faceName_ = "Arial";
  COLORREF background_;
  COLORREF textColor_ = kNoColor;
};

// A visual-style part over the client area where styles are active, else an icon centred,
// on the button-face colour.
class CThemeStatic : public ui::CCanvasWidget {
 public:
  explicit CThemeStatic(QWidget* parent = nullptr);

  void SetThemePart(const std::string& className, int part, int state);
  // The caller keeps the icon.
  void SetIcon(const CIcon* icon);

 protected:
  bool PaintCanvas(COffscreenCanvas& canvas, const RECT& client) override;

 private:
  std::string className_;
  int part_ = 0;
  int state_ = 0;
  const CIcon* icon_ = nullptr;
};

// Marks the area of a tab sheet or wizard where the pages go: the face colour, nothing else.
class CPageFrame : public QWidget {
 public:
  explicit CPageFrame(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
