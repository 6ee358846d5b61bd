// The toolkit's print support behind the print seam, built as a library the program loads
// only when printing is first used.
#include <QDialog>
#include <QImage>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRect>

#include "app/print_plugin.h"

namespace {

// Built on the first call rather than when the library loads. Later calls return the same object,
// so what one dialog sets is still there for the next.
QPrinter& AppPrinter() {
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

void SetPageRange(QPrinter& printer, int from, int to) { printer.setFromTo(from, to); }

QRect PaintRect(QPrinter& printer) { return printer.pageLayout().paintRectPixels(printer.resolution()); }

// One begin/end pair is one whole print job, so two calls make two jobs. The result of end() is
// returned, so a failure on finishing also gives false.
bool PrintPage(QPrinter& printer, const QImage& image, const QRect& target) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(target, image);
  return painter.end();
}

bool PrintDialog(QPrinter& printer, QWidget* parent) {
  QPrintDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}

bool PageSetupDialog(QPrinter& printer, QWidget* parent) {
  QPageSetupDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}

// The lambda holds `paint` by reference. That is enough because exec() returns only when the
// preview closes, and the connection ends with `preview`.
void PreviewDialog(QPrinter& printer, QWidget* parent, const std::function<void(QPrinter*)>& paint) {
  QPrintPreviewDialog preview(&printer, parent);
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&paint](QPrinter* p) { paint(p); });
  preview.exec();
}

// Filled by position, so the order must match PrintCalls' fields. PrintDialog and PageSetupDialog
// have the same type, and swapping them would still compile.
constexpr PrintCalls kCalls = {PrintCalls::kVersion, AppPrinter,      SetPageRange, PaintRect,
                               PrintPage,           PrintDialog,     PageSetupDialog, PreviewDialog};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PrintCalls* peltrane_print_calls() { return &kCalls; }
