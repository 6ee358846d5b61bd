/*
 * Lets a control draw into an offscreen canvas and then shows the result in one step. A paint
 * event calls RenderCanvas, which sizes the canvas and runs the derived control's PaintCanvas;
 * DrawCanvas then converts the 24-bit rows to a 32-bit frame and hands that to the painter. The
 * row conversion has a plain word version and a faster shuffle version, chosen by what the
 * processor supports, and both give the same pixels.
 */
#include "controls/canvas_widget.h"

#include <QPaintEvent>
#include <QPainter>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ui {

QImage CanvasImage(const COffscreenCanvas& canvas) {
  if (!canvas.IsCreated()) return QImage();
  // The stride is passed on because canvas rows may be padded, while QImage would otherwise assume
  // its own row length.
  return QImage(canvas.Bits(), canvas.Width(), canvas.Height(), static_cast<qsizetype>(canvas.Stride()),
                QImage::Format_BGR888);
}

QImage CanvasImageForPainting(COffscreenCanvas& canvas) {
  if (!canvas.IsCreated()) return QImage();
  return QImage(canvas.Bits(), canvas.Width(), canvas.Height(), static_cast<qsizetype>(canvas.Stride()),
                QImage::Format_BGR888);
}

namespace {

void BgrRowToRgb32Words(const uint8_t* s, uint32_t* d, int count) {
  // Blue, green, red in memory is already the low three bytes of a 0xFFRRGGBB pixel:
  // four pixels are three 32-bit words shifted into place.
  int x = 0;
  // For the bytes 1 to 12, w0 is 0x04030201 and w1 is 0x08070605, so the second pixel becomes
  // 0xFF060504. The stray byte of the next pixel lands in the top byte, where the OR with 0xFF
  // hides it. This relies on little-endian words.
  for (; x + 4 <= count; x += 4, s += 12) {
    uint32_t w0, w1, w2;
    std::memcpy(&w0, s, 4);
    std::memcpy(&w1, s + 4, 4);
    std::memcpy(&w2, s + 8, 4);
    d[x] = 0xFF000000u | w0;
    d[x + 1] = 0xFF000000u | (w0 >> 24) | (w1 << 8);
    d[x + 2] = 0xFF000000u | (w1 >> 16) | (w2 << 16);
    d[x + 3] = 0xFF000000u | (w2 >> 8);
  }
  // Takes the last one to three pixels byte by byte, so no read goes past the row.
  for (; x < count; ++x, s += 3) d[x] = 0xFF000000u | (uint32_t{s[2]} << 16) | (uint32_t{s[1]} << 8) | s[0];
}

#if defined(__x86_64__)
// Four pixels per shuffle of a 16-byte load, of which 12 bytes are used: a load never
// starts within 16 bytes of the row's end, which the word loop finishes.
__attribute__((target("ssse3"), always_inline)) inline __m128i FourPixels(const uint8_t* from) {
  // An index of -1 writes a zero byte, which the OR then fills with the opaque alpha.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  return _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), spread), opaque);
}

__attribute__((target("ssse3"))) void BgrRowToRgb32Shuffled(const uint8_t* s, uint32_t* d, int count) {
  int x = 0;
  // The fourth load ends at byte 52, which needs 18 pixels (54 bytes) although only 16 are
  // converted.
  for (; x + 18 <= count; x += 16, s += 48) {
    const __m128i a = FourPixels(s), b = FourPixels(s + 12), c = FourPixels(s + 24), e = FourPixels(s + 36);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 4), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 8), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 12), e);
  }
  // One load reads 16 bytes, so 6 pixels (18 bytes) must remain. A row of 20 pixels takes 16
  // above, none here and 4 in the word loop.
  for (; x + 6 <= count; x += 4, s += 12) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), FourPixels(s));
  BgrRowToRgb32Words(s, d + x, count - x);
}
#endif

}  // namespace

void BgrRowToRgb32(const uint8_t* s, uint32_t* d, int count) {
#if defined(__x86_64__)
  // The processor is asked once, at the first call, and the answer is kept.
  static const bool shuffles = __builtin_cpu_supports("ssse3");
  if (shuffles) {
    BgrRowToRgb32Shuffled(s, d, count);
    return;
  }
#endif
  BgrRowToRgb32Words(s, d, count);
}

void CanvasToRgb32(const COffscreenCanvas& canvas, QImage& frame) {
  if (!canvas.IsCreated()) {
    frame = QImage();
    return;
  }
  const int w = canvas.Width(), h = canvas.Height();
  // A frame of the right size and format is reused, so steady repaints allocate nothing.
  if (frame.width() != w || frame.height() != h || frame.format() != QImage::Format_RGB32)
    frame = QImage(w, h, QImage::Format_RGB32);
  // Fetched once before the loop, since bits() may detach a shared image and copy its pixels.
  uchar* bits = frame.bits();
  const qsizetype stride = frame.bytesPerLine();
  for (int y = 0; y < h; ++y) BgrRowToRgb32(canvas.Row(y), reinterpret_cast<uint32_t*>(bits + y * stride), w);
}

void DrawCanvas(QPainter& painter, const COffscreenCanvas& canvas, QImage& frame, const QPoint& at) {
  CanvasToRgb32(canvas, frame);
  if (!frame.isNull()) painter.drawImage(at, frame);
}

void DrawCanvas(QPainter& painter, const COffscreenCanvas& canvas, const QPoint& at) {
  // Callers with canvases of different sizes make this frame reallocate in turn; a control that
  // paints often does better with its own.
  static QImage shared;
  DrawCanvas(painter, canvas, shared, at);
}

void SetNoEraseAttributes(QWidget* widget) {
  if (!widget) return;
  widget->setAttribute(Qt::WA_OpaquePaintEvent);
  widget->setAttribute(Qt::WA_NoSystemBackground);
  widget->setAutoFillBackground(false);
}

CCanvasWidget::CCanvasWidget(QWidget* parent) : QWidget(parent) { SetNoEraseAttributes(this); }

bool CCanvasWidget::RenderCanvas() {
  const RECT client{0, 0, width(), height()};
  // The canvas is created before PaintCanvas runs, so a derived control can rely on a surface of
  // the client size.
  if (client.IsEmpty() || !canvas_.Create(nullptr, &client)) return false;
  return PaintCanvas(canvas_, client);
}

void CCanvasWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // When PaintCanvas returns false but the canvas exists, neither branch runs and nothing is
  // drawn.
  if (RenderCanvas()) {
    DrawCanvas(painter, canvas_, frame_);
  } else if (!canvas_.IsCreated()) {
    // No surface could be made (an empty or oversized window): show the face colour
    // instead of whatever the screen held.
    painter.fillRect(event->rect(), palette().color(QPalette::Button));
  }
}

}  // namespace ui
