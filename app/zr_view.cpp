#include "app/zr_view.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPageSetupDialog>
#include <QPrinter>

#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/sys_colors.h"
#include "controls/ui_clock.h"
#include "imaging/gdi_functions.h"

namespace {

constexpr uint32_t kTextElement = 1;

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

// The application's printer: what Print Setup chooses, printing and the preview use.
QPrinter& AppPrinter() {
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

bool RunPrintDialog(QPrinter& printer, QWidget* parent) {
  if (PrintDialogSeam()) return PrintDialogSeam()(printer, parent);
  QPrintDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

RECT PrintTargetRect(const RECT& page, int pictureWidth, int pictureHeight) {
  const int w = page.right - page.left;
  const int h = page.bottom - page.top;
  RECT r{0, 0, w - w / 16, h - h / 16};
  CenterRect(&r, &page, true, true);
  FitRectToAspect(&r, pictureWidth, pictureHeight);
  return r;
}

bool TextBackspace(std::string& text) {
  if (text.empty()) return false;
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
    text.resize(text.size() - 2);
  } else {
    text.pop_back();
  }
  return true;
}

bool TextAppendKey(std::string& text, char ch) {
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
  const QImage image = ui::CanvasImage(picture);
  if (image.isNull()) return false;
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // The painter's origin is the page's drawing rectangle's top-left.
  const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
  const RECT page{0, 0, paint.width(), paint.height()};
  const RECT target = PrintTargetRect(page, picture.Width(), picture.Height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(ui::ToQRect(target), image);
  return painter.end();
}

void CZrView::SetPrintDialog(PrintDialog dialog) { PrintDialogSeam() = std::move(dialog); }
void CZrView::SetPreviewDialog(PreviewDialog dialog) { PreviewDialogSeam() = std::move(dialog); }

CZrView::CZrView(IViewHost& host, QWidget* parent) : ui::CCanvasWidget(parent), host_(host) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
}

CZrView::~CZrView() = default;

IViewEditWindow* CZrView::EditWindow() const { return editWidget_ ? edit_ : nullptr; }

void CZrView::OnInitialUpdate(IViewEditWindow* edit) {
  edit_ = edit;
  editWidget_ = edit ? edit->Widget() : nullptr;
  if (editWidget_) {
    editWidget_->setParent(this);
    editWidget_->setGeometry(rect());
    editWidget_->show();
    edit_->UpdateLayout(width(), height());
    edit_->Redraw();
  }
  BuildBackdrop();
  update();
}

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
  return RECT{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2};
}

bool CZrView::PaintCanvas(COffscreenCanvas& canvas, const RECT& client) {
  const COLORREF workspace = GetSysColor(COLOR_APPWORKSPACE);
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
  edit->SetSelection(nullptr);
  {
    // Composition on other threads walks the overlay under the image's lock.
    CMutexGuard guard(image->lock);
    if (!guard) return false;
    image->overlay->RemoveElement(element, true);
  }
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
    if (!guard || !TextAppendKey(element->Data, ch)) return false;
    AutoSizeElement(element);
  }
  AfterTyping();
  return true;
}

bool CZrView::GetPrintPicture(COffscreenCanvas& out) {
  if (host_.CopyCaptureModePicture(out) && out.IsCreated()) return true;
  IMGINFO* image = host_.CurrentImage();
  if (!image || !image->composed) return false;
  CMutexGuard guard(image->lock);
  return guard && image->composed->IsCreated() && image->composed->CopyTo(out);
}

void CZrView::SetPageSetupDialog(PrintDialog dialog) { PageSetupDialogSeam() = std::move(dialog); }

bool CZrView::OnFilePrintSetup() {
  QPrinter& printer = AppPrinter();
  if (PageSetupDialogSeam()) return PageSetupDialogSeam()(printer, this);
  QPageSetupDialog dialog(&printer, this);
  return dialog.exec() == QDialog::Accepted;
}

bool CZrView::OnFilePrint() {
  QPrinter& printer = AppPrinter();
  printer.setFromTo(1, 1);
  if (!RunPrintDialog(printer, this)) return false;
  COffscreenCanvas picture;
  if (!GetPrintPicture(picture)) return false;
  return PrintPicture(printer, picture);
}

void CZrView::OnFilePrintPreview() {
  QPrinter& printer = AppPrinter();
  auto paint = [this](QPrinter* target) {
    COffscreenCanvas picture;
    if (target && GetPrintPicture(picture)) PrintPicture(*target, picture);
  };
  if (PreviewDialogSeam()) {
    PreviewDialogSeam()(printer, this, paint);
    return;
  }
  QPrintPreviewDialog preview(&printer, this);
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, paint);
  preview.exec();
}
