/*
 * Paints the surroundings of the overlay edit window, turns keys into changes of the selected
 * element, and prints the current picture. The key handlers take the selection from the edit
 * window and the image from the host, hold the image's lock for the change when there is an image,
 * and have the picture recomposed after releasing it. Printing calls through a function table from
 * a library loaded at first use, and works on a copy of the picture, so no image lock is held
 * while a page is drawn.
 */
#include "app/zr_view.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRect>

#include "app/print_plugin.h"
#include "app/zr_app.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/prompter.h"
#include "controls/sys_colors.h"
#include "controls/ui_clock.h"
#include "imaging/gdi_functions.h"
#include "platform/late_library.h"
#include "platform/program_folder.h"

namespace {

constexpr uint32_t kTextElement = 1;

// Holds the replacement for the print dialog; while it is empty, RunPrintDialog uses the print
// library's own. The two functions below work the same way for preview and page setup.
CZrView::PrintDialog& PrintDialogSeam() {
  static CZrView::PrintDialog dialog;
  return dialog;
}

CZrView::PreviewDialog& PreviewDialogSeam() {
  static CZrView::PreviewDialog dialog;
  return dialog;
}

CZrView::PrintDialog& PageSetupDialogSeam() {
  static CZrView::PrintDialog dialog;
  return dialog;
}

struct PrintLibrary : platform::LateTable {
  const PrintCalls* (*calls)() = nullptr;
};

// The toolkit's print support, loaded at the first print command and kept for the process
// (the printer it made lives in it); null with the reason when it cannot be had.
const PrintCalls* Printing(std::string* why) {
  // The static runs the load once and keeps a failure as well as a success, so a library installed
  // after a failed attempt is not found until the program restarts.
  static const std::pair<const PrintCalls*, std::string> loaded = []() -> std::pair<const PrintCalls*, std::string> {
    const std::string file = platform::PluginFile(PrintCalls::kFileName);
    if (file.empty()) return {nullptr, std::string("the print support library \"") + PrintCalls::kFileName + "\" is not installed"};
    const PrintLibrary library = platform::LoadLateTable<PrintLibrary>(
        file.c_str(), [](platform::LateLibrary& lib, PrintLibrary& t) { lib.Find(PrintCalls::kSymbol, t.calls); });
    std::string reason;
    if (!library.Ready(&reason)) return {nullptr, reason};
    const PrintCalls* calls = library.calls();
    // The table comes from a separately built library, so its version must match before any other
    // entry is used; a different layout would send calls to the wrong functions.
    if (!calls || calls->version != PrintCalls::kVersion)
      return {nullptr, "the print support library \"" + file + "\" belongs to another version of the program"};
    return {calls, std::string()};
  }();
  if (!loaded.first && why) *why = loaded.second;
  return loaded.first;
}

// The print support for a command, or null after telling the user why there is none.
const PrintCalls* PrintingFor(QWidget* parent) {
  std::string why;
  const PrintCalls* calls = Printing(&why);
  if (!calls) ui::Prompter().MessageBox(parent, "Printing is not available: " + why + ".", CZrApp::kTitle,
                                         ui::MB_OK | ui::MB_ICONERROR);
  return calls;
}

bool RunPrintDialog(const PrintCalls& calls, QPrinter& printer, QWidget* parent) {
  // A dialog set through SetPrintDialog takes precedence over the library's.
  if (PrintDialogSeam()) return PrintDialogSeam()(printer, parent);
  return calls.printDialog(printer, parent);
}

}  // namespace

RECT PrintTargetRect(const RECT& page, int pictureWidth, int pictureHeight) {
  const int w = page.right - page.left;
  const int h = page.bottom - page.top;
  // A page of 1600 by 800 gives 1500 by 750 here, before centring and fitting to the picture's
  // aspect.
  RECT r{0, 0, w - w / 16, h - h / 16};
  CenterRect(&r, &page, true, true);
  FitRectToAspect(&r, pictureWidth, pictureHeight);
  return r;
}

bool TextBackspace(std::string& text) {
  if (text.empty()) return false;
  // Enter is stored as two characters, so both go at once: "ab\r\n" becomes "ab", not "ab\r".
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
    text.resize(text.size() - 2);
  } else {
    text.pop_back();
  }
  return true;
}

bool TextAppendKey(std::string& text, char ch) {
  // The limit is tested before appending, so Enter on a text of 255 characters still adds both of
  // its own and leaves 257.
  if (text.size() >= size_t(CZrView::kMaxTypedText)) return false;
  if (ch == '\r') {
    text += "\r\n";
    return true;
  }
  if (ch < 32 || ch > 126) return false;
  text += ch;
  return true;
}

bool PrintPicture(QPrinter& printer, const COffscreenCanvas& picture) {
  // No reason is asked for, since the print commands have already reported a missing library
  // through PrintingFor.
  const PrintCalls* calls = Printing(nullptr);
  const QImage image = ui::CanvasImage(picture);
  if (!calls || image.isNull()) return false;
  // The painter's origin is the page's drawing rectangle's top-left.
  const QRect paint = calls->paintRect(printer);
  const RECT page{0, 0, paint.width(), paint.height()};
  const RECT target = PrintTargetRect(page, picture.Width(), picture.Height());
  return calls->printPage(printer, image, ui::ToQRect(target));
}

void CZrView::SetPrintDialog(PrintDialog dialog) { PrintDialogSeam() = std::move(dialog); }
void CZrView::SetPreviewDialog(PreviewDialog dialog) { PreviewDialogSeam() = std::move(dialog); }

CZrView::CZrView(IViewHost& host, QWidget* parent) : ui::CCanvasWidget(parent), host_(host) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, moves would arrive only while a button is held, and mouseMoveEvent could not
  // clear the hover.
  setMouseTracking(true);
}

CZrView::~CZrView() = default;

// editWidget_ turns null by itself when the widget is destroyed, while edit_ would keep the old
// address. Other methods must therefore get the edit window here and not from edit_.
IViewEditWindow* CZrView::EditWindow() const { return editWidget_ ? edit_ : nullptr; }

void CZrView::OnInitialUpdate(IViewEditWindow* edit) {
  edit_ = edit;
  editWidget_ = edit ? edit->Widget() : nullptr;
  if (editWidget_) {
    editWidget_->setParent(this);
    editWidget_->setGeometry(rect());
    // Qt hides a widget when its parent changes, so it has to be shown again.
    editWidget_->show();
    edit_->UpdateLayout(width(), height());
    edit_->Redraw();
  }
  BuildBackdrop();
  update();
}

// The workspace colour is baked into the noise tile, which is why changeEvent builds it again when
// the palette changes.
void CZrView::BuildBackdrop() {
  backdrop_.Create(nullptr, 0, 0, kBackdropSize, kBackdropSize);
  backdrop_.FillNoise(nullptr, GetSysColor(COLOR_APPWORKSPACE), 20);
}

RECT CZrView::EditFrameRect() const {
  IViewEditWindow* edit = EditWindow();
  if (!edit) return RECT{};
  const QSize area = edit->AreaSize();
  RECT r{0, 0, area.width(), area.height()};
  const RECT client{0, 0, width(), height()};
  CenterRect(&r, &client, true, true);
  // The frame lies just outside the centred area: in a view of 800 by 600, an area of 640 by 480
  // starts at 80, 60 and the frame runs from 78, 58 to 722, 542.
  return RECT{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2};
}

bool CZrView::PaintCanvas(COffscreenCanvas& canvas, const RECT& client) {
  const COLORREF workspace = GetSysColor(COLOR_APPWORKSPACE);
  // A plain fill stands in when the tile is missing or cannot be drawn, so the canvas is still
  // covered.
  if (!backdrop_.IsCreated() || !backdrop_.Tile(&canvas, &client)) FillSolid(&canvas, &client, workspace);
  if (EditWindow()) {
    const RECT frame = EditFrameRect();
    DrawFrame3D(&canvas, &frame, 2, BrightenColor(workspace, 100), BrightenColor(workspace, -100), true);
  }
  return true;
}

void CZrView::resizeEvent(QResizeEvent* event) {
  ui::CCanvasWidget::resizeEvent(event);
  if (IViewEditWindow* edit = EditWindow()) edit->UpdateLayout(width(), height());
}

void CZrView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) {
    BuildBackdrop();
    update();
  }
  ui::CCanvasWidget::changeEvent(event);
}

void CZrView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (IViewEditWindow* edit = EditWindow()) edit->SetSelection(nullptr);
  }
  ui::CCanvasWidget::mousePressEvent(event);
}

void CZrView::mouseMoveEvent(QMouseEvent* event) {
  if (IViewEditWindow* edit = EditWindow()) edit->ClearHover();
  ui::CCanvasWidget::mouseMoveEvent(event);
}

void CZrView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Delete: OnKeyDelete(); break;
    case Qt::Key_Insert: OnKeyInsert(); break;
    case Qt::Key_Backspace: OnKeyBackspace(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: OnChar('\r'); break;
    default: {
      const QString text = event->text();
      // Only single printable ASCII characters pass, which keeps out control codes such as Tab and
      // Escape and makes the cast to char lossless.
      if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() <= 126)
        OnChar(static_cast<char>(text[0].unicode()));
      break;
    }
  }
  ui::CCanvasWidget::keyPressEvent(event);
}

bool CZrView::OnKeyDelete() {
  IViewEditWindow* edit = EditWindow();
  IMGINFO* image = host_.CurrentImage();
  OVERLAYELEMENT* element = edit ? edit->Selection() : nullptr;
  if (!element || !image || !image->overlay) return false;
  // The selection is dropped before the element is removed, so that the edit window does not keep
  // a pointer to it.
  edit->SetSelection(nullptr);
  {
    // Composition on other threads walks the overlay under the image's lock.
    CMutexGuard guard(image->lock);
    if (!guard) return false;
    image->overlay->RemoveElement(element, true);
  }
  // The lock's scope has ended here, so the host recomposes without this handler still holding the
  // image.
  host_.OnElementChanged(false);
  host_.RefreshProperties();
  return true;
}

bool CZrView::OnKeyInsert() {
  IViewEditWindow* edit = EditWindow();
  IMGINFO* image = host_.CurrentImage();
  OVERLAYELEMENT* element = edit ? edit->Selection() : nullptr;
  if (!element || !image || !image->overlay) return false;
  edit->SetSelection(nullptr);
  OVERLAYELEMENT* copy = nullptr;
  {
    CMutexGuard guard(image->lock);
    if (!guard) return false;
    copy = image->overlay->AddElement(element);
    if (copy) {
      // Both edges of each axis move by 5, so the size stays the same: left 10 and right 110
      // become 15 and 115. As the copy is selected afterwards, pressing Insert again places the
      // next one 5 further on.
      copy->Rect.left += 5;
      copy->Rect.right += 5;
      copy->Rect.top += 5;
      copy->Rect.bottom += 5;
    }
  }
  if (!copy) return false;
  edit->SetSelection(copy);
  host_.OnElementChanged(false);
  host_.RefreshProperties();
  return true;
}

OVERLAYELEMENT* CZrView::SelectedText() const {
  IViewEditWindow* edit = EditWindow();
  OVERLAYELEMENT* element = edit ? edit->Selection() : nullptr;
  return element && element->Type == kTextElement ? element : nullptr;
}

// Shows typed text at once, then holds off live recomposition for a second. Each key moves the
// deadline: keys at 5000 and 5400 ms leave it at 6400.
void CZrView::AfterTyping() {
  host_.ComposeCurrentImage();
  if (IViewEditWindow* edit = EditWindow()) edit->Redraw();
  host_.SetRefreshDeadline(ui::UiClock().NowMs() + 1000);
}

bool CZrView::OnKeyBackspace() {
  OVERLAYELEMENT* element = SelectedText();
  if (!element || element->Data.empty()) return false;
  IMGINFO* image = host_.CurrentImage();
  if (image) {
    CMutexGuard guard(image->lock);
    if (!guard) return false;
    TextBackspace(element->Data);
  } else {
    // Without a current image there is no lock to take.
    TextBackspace(element->Data);
  }
  AfterTyping();
  return true;
}

bool CZrView::OnChar(char ch) {
  OVERLAYELEMENT* element = SelectedText();
  IMGINFO* image = host_.CurrentImage();
  if (!element || !image || !image->overlay) return false;
  {
    CMutexGuard guard(image->lock);
    // The lock is tested first, so the text is never touched without it. A refused character, or a
    // full text, ends here without a recomposition.
    if (!guard || !TextAppendKey(element->Data, ch)) return false;
    AutoSizeElement(element);
  }
  AfterTyping();
  return true;
}

bool CZrView::GetPrintPicture(COffscreenCanvas& out) {
  // A capture mode copy that fails or comes out empty falls through to the current image.
  if (host_.CopyCaptureModePicture(out) && out.IsCreated()) return true;
  IMGINFO* image = host_.CurrentImage();
  if (!image || !image->composed) return false;
  CMutexGuard guard(image->lock);
  // The pixels are copied under the lock, so the caller can print from out after it is released.
  return guard && image->composed->IsCreated() && image->composed->CopyTo(out);
}

void CZrView::SetPageSetupDialog(PrintDialog dialog) { PageSetupDialogSeam() = std::move(dialog); }

bool CZrView::OnFilePrintSetup() {
  const PrintCalls* calls = PrintingFor(this);
  if (!calls) return false;
  QPrinter& printer = calls->printer();
  if (PageSetupDialogSeam()) return PageSetupDialogSeam()(printer, this);
  return calls->pageSetupDialog(printer, this);
}

bool CZrView::OnFilePrint() {
  const PrintCalls* calls = PrintingFor(this);
  if (!calls) return false;
  QPrinter& printer = calls->printer();
  // The picture fills one page, so the range is set before the dialog opens.
  calls->setPageRange(printer, 1, 1);
  if (!RunPrintDialog(*calls, printer, this)) return false;
  COffscreenCanvas picture;
  // Fetched only after the dialog is accepted, so the print shows the picture as it is then, not
  // as it was when the command was chosen.
  if (!GetPrintPicture(picture)) return false;
  return PrintPicture(printer, picture);
}

void CZrView::OnFilePrintPreview() {
  const PrintCalls* calls = PrintingFor(this);
  if (!calls) return;
  QPrinter& printer = calls->printer();
  // Each call fetches the picture anew, so a repaint of the preview can show a later frame. The
  // function keeps a plain pointer to this view and must not be called once the view is gone.
  auto paint = [this](QPrinter* target) {
    COffscreenCanvas picture;
    if (target && GetPrintPicture(picture)) PrintPicture(*target, picture);
  };
  if (PreviewDialogSeam()) {
    PreviewDialogSeam()(printer, this, paint);
    return;
  }
  calls->previewDialog(printer, this, paint);
}
