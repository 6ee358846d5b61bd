#pragma once
// The view: the main window's central widget. A textured backdrop behind the overlay edit
// window, keyboard editing of the selected element, and printing of the current picture.
// Interface thread only.
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>

#include "controls/canvas_widget.h"
#include "imaging/offscreen_canvas.h"

class QPrinter;
struct IMGINFO;
struct OVERLAYELEMENT;

// The edit window as the view uses it (the overlay editor provides it).
class IViewEditWindow {
 public:
  virtual ~IViewEditWindow() = default;
  virtual QWidget* Widget() = 0;
  // Lays the edit window out for the view's new client size.
  virtual void UpdateLayout(int width, int height) = 0;
  // The size of the area the edit window shows its picture in.
  virtual QSize AreaSize() const = 0;
  virtual OVERLAYELEMENT* Selection() const = 0;
  virtual void SetSelection(OVERLAYELEMENT* element) = 0;
  virtual void ClearHover() = 0;
  virtual void Redraw() = 0;
  // A new picture of the current image (a live frame): shown at the event loop's next
  // paint, so that frames coming faster than the screen paints cost one paint.
  virtual void PictureChanged() { Redraw(); }
  // The overlay bar's insertion tools: arms the element type, or disarms a second press.
  virtual void ToggleInsertTool(uint32_t) {}
  // The armed element type; 0 for none.
  virtual uint32_t InsertTool() const { return 0; }
  // The main window's Edit > Cut, Copy and Paste, which reach the edit window while it or
  // its view has the focus: whether one can run now, and running it.
  enum class EditCommand { kCut, kCopy, kPaste };
  virtual bool EditCommandEnabled(EditCommand) { return false; }
  virtual void RunEditCommand(EditCommand) {}
};

// What the view asks of the rest of the program.
class IViewHost {
 public:
  virtual ~IViewHost() = default;
  virtual IMGINFO* CurrentImage() = 0;
  // The one notifier after an edit (recompose, redraw, reload the pages).
  virtual void OnElementChanged(bool grab) = 0;
  virtual void RefreshProperties() = 0;
  // Composes the current image now.
  virtual void ComposeCurrentImage() = 0;
  // The main window's refresh deadline: no live recomposition before it.
  virtual void SetRefreshDeadline(int64_t deadlineMs) = 0;
  // Copies capture mode's composite picture when its window is open and the picture
  // made; false otherwise.
  virtual bool CopyCaptureModePicture(COffscreenCanvas& out) = 0;
};

// The printed picture's rectangle on a page: the page's drawing rectangle less a
// sixteenth of its width and height, centred, then fitted to the picture's aspect.
RECT PrintTargetRect(const RECT& page, int pictureWidth, int pictureHeight);
// Text editing of a text element from the keyboard; false when nothing changed.
bool TextBackspace(std::string& text);
// ch: a printable character 32..126, or '\r' for Enter (which appends "\r\n").
bool TextAppendKey(std::string& text, char ch);
// Prints the picture as one page on the printer (stretched plainly into the target rect).
bool PrintPicture(QPrinter& printer, const COffscreenCanvas& picture);

class CZrView : public ui::CCanvasWidget {
 public:
  static constexpr int kBackdropSize = 64;
  static constexpr int kMaxTypedText = 256;

  // The print dialog: true when the user chose to print (the printer set up). Tests
  // replace it; by default the Qt print dialog.
  using PrintDialog = std::function<bool(QPrinter& printer, QWidget* parent)>;
  // The preview: shows it, and draws the pages through `paint` whenever it needs them.
  using PreviewDialog = std::function<void(QPrinter& printer, QWidget* parent, std::function<void(QPrinter*)> paint)>;
  static void SetPrintDialog(PrintDialog dialog);
  static void SetPreviewDialog(PreviewDialog dialog);
  // The page setup of Print Setup: true when the user accepted it. Tests replace it.
  static void SetPageSetupDialog(PrintDialog dialog);

  explicit CZrView(IViewHost& host, QWidget* parent = nullptr);
  ~CZrView() override;

  // Takes the edit window as its child (it may be null until the editor exists) and
  // builds the backdrop.
  void OnInitialUpdate(IViewEditWindow* edit);
  IViewEditWindow* EditWindow() const;

  // Key handlers (the selected element is the edit window's selection).
  bool OnKeyDelete();
  bool OnKeyInsert();
  bool OnKeyBackspace();
  bool OnChar(char ch);

  // The print, print preview and print setup commands; one printer serves all three.
  bool OnFilePrint();
  bool OnFilePrintSetup();
  void OnFilePrintPreview();
  // The picture printing uses: capture mode's composite when open, else the current image's.
  bool GetPrintPicture(COffscreenCanvas& out);

  const COffscreenCanvas& Backdrop() const { return backdrop_; }
  // The 2-pixel sunken frame around the edit window's area; empty without an edit window.
  RECT EditFrameRect() const;

 protected:
  bool PaintCanvas(COffscreenCanvas& canvas, const RECT& client) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildBackdrop();
  OVERLAYELEMENT* SelectedText() const;
  void AfterTyping();

  IViewHost& host_;
  IViewEditWindow* edit_ = nullptr;
  QPointer<QWidget> editWidget_;
  COffscreenCanvas backdrop_;
};
