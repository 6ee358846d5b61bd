/*
 * Keeps its own copy of the current image's composed pixels and paints from that, so painting
 * takes no image lock. Refresh makes the copy under the lock and asks for a repaint; paintEvent
 * centres it.
 */
#include "app/image_preview.h"

#include <QPainter>

#include "capture/image_list.h"
#include "imaging/offscreen_canvas.h"

namespace {
// A short wait: a composition on another thread holds the lock for a few milliseconds;
// the next frame repaints anyway.
constexpr uint32_t kLockWaitMs = 20;
}  // namespace

CCurrentImagePreview::CCurrentImagePreview(CImgList& images, QWidget* parent) : QWidget(parent), images_(images) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setMinimumSize(160, 120);
}

void CCurrentImagePreview::Refresh() {
  IMGINFO* image = images_.GetCurImage();
  if (!image) {
    if (!picture_.isNull()) {
      picture_ = QImage();
      update();
    }
    return;
  }
  {
    CMutexGuard lock(image->lock, kLockWaitMs);
    // On a time-out the last picture stays and no repaint is asked for.
    if (!lock) return;
    const COffscreenCanvas* c = image->composed.get();
    if (!c || !c->Bits() || c->Width() <= 0 || c->Height() <= 0) return;
    if (picture_.width() != c->Width() || picture_.height() != c->Height())
      picture_ = QImage(c->Width(), c->Height(), QImage::Format_BGR888);
    // Copied row by row, since QImage pads its lines to 4 bytes: 3 pixels are 9 bytes of data in a
    // 12-byte line.
    const size_t rowBytes = static_cast<size_t>(c->Width()) * 3;
    for (int y = 0; y < c->Height(); ++y) memcpy(picture_.scanLine(y), c->Row(y), rowBytes);
  }
  update();
}

void CCurrentImagePreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x40, 0x40, 0x40));
  if (picture_.isNull()) return;
  QSize size = picture_.size();
  // Only shrinks: 800 x 400 in a 400 x 300 widget becomes 400 x 200 at (0, 50).
  if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  p.drawImage(target, picture_);
}
