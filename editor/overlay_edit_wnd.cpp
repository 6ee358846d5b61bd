#include "editor/overlay_edit_wnd.h"

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QCursor>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/sys_colors.h"
#include "foundation/event_log.h"
#include "foundation/mutex_lock.h"
#include "foundation/path_utils.h"
#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"
#include "imaging/text_style.h"
#include "platform/files.h"

namespace {

constexpr uint32_t kFlagsCentred = 0x300105;
constexpr uint32_t kFlagsSingleLine = 0x300125;

void SetFace(LOGFONT& font, const char* face) {
  std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
  std::strncpy(font.lfFaceName, face, sizeof font.lfFaceName - 1);
}

void OffsetRect(RECT& r, int dx, int dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
}

// The insertion cursors: the element type's resource drawn as a cross whose centre is the
// new element's top-left corner, with the type's letter beside it.
const QCursor& InsertionCursor(uint32_t resource) {
  static std::map<uint32_t, QCursor> cursors;
  auto found = cursors.find(resource);
  if (found != cursors.end()) return found->second;
  const char* letter = "?";
  switch (resource) {
    case 138: letter = "T"; break;   // text
    case 136: letter = "t"; break;   // time
    case 131: letter = "d"; break;   // date
    case 135: letter = "R"; break;   // rectangle
    case 133: letter = "I"; break;   // image file
    case 134: letter = "W"; break;   // watermark
    case 209: letter = "V"; break;   // live video
    case 318: letter = "N"; break;   // internet image
    case 316: letter = "S"; break;   // screen capture
    case 319: letter = "X"; break;   // special text
    default: break;
  }
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(8, 0, 8, 16);
    p.drawLine(0, 8, 16, 8);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(8, 0, 8, 16);
    p.drawLine(0, 8, 16, 8);
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(14, 14, 16, 16), Qt::AlignCenter, QString::fromLatin1(letter));
  }
  return cursors.emplace(resource, QCursor(pixmap, 8, 8)).first->second;
}

// Why a clipboard block is no element record (ReadElementRecord refused it).
std::string ClipboardRecordFault(const QByteArray& block) {
  if (static_cast<size_t>(block.size()) != kOverlayElementRecordSize)
    return "The clipboard's overlay element is " + std::to_string(block.size()) + " bytes long, not " +
           std::to_string(kOverlayElementRecordSize);
  uint32_t type = 0;
  for (int i = 0; i < 4; ++i) type |= static_cast<uint32_t>(static_cast<uint8_t>(block[i])) << (8 * i);
  if (type < kElementTypeFirst || type > kElementTypeLast)
    return "The clipboard's overlay element is of an unknown type (" + std::to_string(type) + ")";
  return "The clipboard's overlay element has a text without its end";
}

}  // namespace

bool MakeNewElement(uint32_t type, POINT point, const std::string& programFolder, OVERLAYELEMENT& e) {
  if (type < kElementTypeFirst || type > kElementTypeLast) return false;
  const bool small = type == kElementVideo || type == kElementInternetImage || type == kElementScreenCapture;
  e.Type = type;
  e.Rect = RECT{point.x, point.y, point.x + (small ? 64 : 100), point.y + (small ? 48 : 25)};
  e.BackgroundColor = GetSysColor(COLOR_BTNFACE);
  e.Color = GetSysColor(COLOR_BTNTEXT);
  switch (type) {
    case kElementText:
    case kElementSpecialText:
    case kElementTime:
    case kElementDate:
      e.Color = 0xFFFFFF;
      e.Flags = type == kElementText || type == kElementSpecialText ? kFlagsCentred : kFlagsSingleLine;
      SetFace(e.Font, "Arial");
      e.Shadow = 1;
      if (type == kElementDate) {
        e.Format = "%w, %b %D, %Y";
        e.F1 = 0x10000;
      }
      break;
    case kElementImageFile:
      if (!programFolder.empty()) e.Data = ClipElementText(platform::NativePath(BuildPath(programFolder, "Overlay Images")));
      break;
    case kElementWatermark:
      if (!programFolder.empty()) e.Data = ClipElementText(platform::NativePath(BuildPath(programFolder, "Watermark Images")));
      e.Translucency = 7500;
      break;
    default:
      break;
  }
  return true;
}

RECT EditWindowRect(int width, int height, const RECT& frame) {
  RECT r = frame;
  // Arithmetic shifts: the halves round toward minus infinity.
  OffsetRect(r, (width - (frame.right - frame.left)) >> 1, (height - (frame.bottom - frame.top)) >> 1);
  return r;
}

QMimeData* ElementClipboardData(const OVERLAYELEMENT& element) {
  auto* data = new QMimeData;
  QByteArray record(static_cast<int>(kOverlayElementRecordSize), '\0');
  WriteElementRecord(element, reinterpret_cast<uint8_t*>(record.data()));
  data->setData(QString::fromLatin1(kElementClipboardFormat), record);
  if (!element.Data.empty()) data->setText(QString::fromUtf8(element.Data.c_str()));
  return data;
}

bool MakeTextElement(const std::string& text, POINT point, OVERLAYELEMENT& e) {
  // A clipboard text ends at its first zero, as the system's plain text does.
  const QString whole = QString::fromUtf8(text.c_str());
  e.Type = kElementText;
  e.Data = ClipElementText(whole.left(static_cast<int>(COverlayEditWnd::kMaxPastedText)).toStdString());
  e.Shadow = 2;
  e.Color = 0xFFFFFF;
  SetFace(e.Font, "Arial");
  e.Flags = kFlagsSingleLine;
  RECT r{point.x, point.y, point.x + 1000, point.y + 1000};
  CTextStyle style;
  style.format = e.Flags;
  COffscreenCanvas dc;
  bool measured = style.SetLogFont(&e.Font) && dc.Create(nullptr, 0, 0, 1, 1) &&
                  style.CalcTextRect(&dc, e.Data.c_str(), &r);
  if (measured) {
    r.left -= 16;
    r.right += 16;
    r.top -= 4;
    r.bottom += 4;
  } else {
    r = RECT{point.x, point.y, point.x + 100, point.y + 25};
  }
  e.Rect = r;
  return true;
}

// ---- the window ----

COverlayEditWnd::COverlayEditWnd(CImgList& images, IEditWindowOwner& owner, QWidget* parent)
    : ui::CCanvasWidget(parent), m_imgList(images), owner_(owner) {
  setMouseTracking(true);
  setAttribute(Qt::WA_StaticContents);
}

COverlayEditWnd::~COverlayEditWnd() = default;

IMGINFO* COverlayEditWnd::CurrentImage() const { return m_imgList.GetCurImage(); }

bool COverlayEditWnd::SelectionValid() {
  if (!m_pSelected) return false;
  if (InCurrentOverlay(m_pSelected)) return true;
  m_pSelected = nullptr;
  m_bSelectionLost = true;
  m_tracker.Reset();
  return false;
}

bool COverlayEditWnd::InCurrentOverlay(const OVERLAYELEMENT* element) const {
  IMGINFO* image = CurrentImage();
  return element && image && image->overlay && image->overlay->Contains(element);
}

bool COverlayEditWnd::HoverValid() {
  if (!m_pHover) return false;
  if (InCurrentOverlay(m_pHover)) return true;
  m_pHover = nullptr;
  return false;
}

OVERLAYELEMENT* COverlayEditWnd::Selection() const {
  auto* self = const_cast<COverlayEditWnd*>(this);
  return self->SelectionValid() ? m_pSelected : nullptr;
}

OVERLAYELEMENT* COverlayEditWnd::HitTest(POINT point) const {
  IMGINFO* image = CurrentImage();
  if (!image || !image->overlay) return nullptr;
  return image->overlay->HitTest(point);
}

RECT COverlayEditWnd::ClientRect() const { return RECT{0, 0, width(), height()}; }

QSize COverlayEditWnd::AreaSize() const {
  IMGINFO* image = CurrentImage();
  if (!image) return QSize(320, 240);
  return QSize(image->Rect.right - image->Rect.left, image->Rect.bottom - image->Rect.top);
}

void COverlayEditWnd::UpdateLayout(int width, int height) {
  IMGINFO* image = CurrentImage();
  const RECT frame = image ? image->Rect : RECT{0, 0, 320, 240};
  setGeometry(ui::ToQRect(EditWindowRect(width, height, frame)));
  Redraw();
  if (QWidget* parent = parentWidget()) parent->update();
}

void COverlayEditWnd::Redraw() {
  if (isVisible()) {
    repaint();
  } else {
    RenderCanvas();
  }
}

void COverlayEditWnd::PictureChanged() {
  if (!isVisible()) {
    RenderCanvas();
    return;
  }
  IMGINFO* image = CurrentImage();
  if (!image || !image->composed || !image->composed->IsCreated()) {
    update();
    return;
  }
  QRegion changed;
  {
    CMutexGuard guard(image->lock);
    // Without the picture now, the paint waits for it again.
    if (!guard) {
      update();
      return;
    }
    changed = ChangedArea(*image->composed);
  }
  if (!changed.isEmpty()) update(changed);
}

namespace {

uint64_t Word(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

QRegion COverlayEditWnd::ChangedArea(const COffscreenCanvas& composed) const {
  const int w = composed.Width(), h = composed.Height();
  if (w != shownWidth_ || h != shownHeight_) return QRegion(rect());
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  QRegion changed;
  // Consecutive rows changed over the same columns make one rectangle (a moving block is
  // a few, not one a row).
  int top = -1, left = 0, right = 0;
  auto close = [&](int bottom) {
    if (top >= 0) changed += QRect(left, top, right - left, bottom - top);
    top = -1;
  };
  for (int y = 0; y < h; ++y) {
    const uint8_t* now = composed.Row(y);
    const uint8_t* was = shown_.data() + static_cast<size_t>(y) * rowBytes;
    if (std::memcmp(now, was, rowBytes) == 0) {
      close(y);
      continue;
    }
    // Eight bytes at a time to the first and from the last difference.
    size_t first = 0, last = rowBytes;
    while (first + 8 <= rowBytes && Word(now + first) == Word(was + first)) first += 8;
    while (now[first] == was[first]) ++first;
    while (last >= first + 8 && Word(now + last - 8) == Word(was + last - 8)) last -= 8;
    while (now[last - 1] == was[last - 1]) --last;
    const int x0 = static_cast<int>(first / 3), x1 = static_cast<int>((last + 2) / 3);
    if (top >= 0 && (x0 != left || x1 != right)) close(y);
    if (top < 0) {
      top = y;
      left = x0;
      right = x1;
    }
  }
  close(h);
  return changed;
}

void COverlayEditWnd::FreeBackBuffer() {
  m_canvas.Destroy();
  frame_ = QImage();
  // Without the shown pixels the next picture is painted whole.
  std::vector<uint8_t>().swap(shown_);
  shownWidth_ = shownHeight_ = 0;
}

void COverlayEditWnd::DrawFrames(COffscreenCanvas& canvas, const RECT& client) {
  if (SelectionValid()) {
    RECT r = m_pSelected->Rect;
    m_tracker.Draw(&canvas, &client, &r, 1);
  } else if (HoverValid()) {
    RECT r = m_pHover->Rect;
    m_tracker.Draw(&canvas, &client, &r, 0);
  }
}

bool COverlayEditWnd::PaintCanvas(COffscreenCanvas& canvas, const RECT& client) {
  ++paints_;
  IMGINFO* image = CurrentImage();
  bool copied = false;
  if (image && image->composed && image->composed->IsCreated()) {
    CMutexGuard guard(image->lock);
    // A time-out copies nothing this time; the frame is still drawn.
    if (guard) copied = image->composed->BltTo(&canvas, &client, 0, SRCCOPY) != 0;
    if (!guard) copied = true;
  }
  if (!copied) FillSolid(&canvas, &client, GetSysColor(COLOR_APPWORKSPACE));
  DrawFrames(canvas, client);
  return true;
}

namespace {

// The image the painter's engine writes into when it is a 32-bit picture at one device
// pixel per pixel, moved by whole pixels (a window's backing store): opaque rows go into
// it directly, sparing a copy of our own and the engine's copy of that. Null otherwise.
QImage* DirectTarget(QPainter& painter, QPoint& offset) {
  QPaintEngine* engine = painter.paintEngine();
  // A clip of the painter's own (a shared painter of a render) is kept by drawing through it.
  if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping()) return nullptr;
  QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return nullptr;
  // A shared image would be copied by the first write, which then misses the screen.
  if (image->devicePixelRatio() != 1.0 || !image->isDetached()) return nullptr;
  const QTransform transform = painter.deviceTransform();
  if (transform.type() > QTransform::TxTranslate) return nullptr;
  offset = QPoint(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
  if (offset.x() != transform.dx() || offset.y() != transform.dy()) return nullptr;
  return image;
}

}  // namespace

QImage COverlayEditWnd::ShownFrame() const {
  QBackingStore* store = backingStore();
  auto* image = store ? dynamic_cast<QImage*>(store->paintDevice()) : nullptr;
  if (!image) return QImage();
  return image->copy(QRect(mapTo(window(), QPoint()), size()));
}

void COverlayEditWnd::paintEvent(QPaintEvent* event) {
  ++paints_;
  QPainter painter(this);
  const RECT client = ClientRect();
  const QRect dirty = event->rect() & rect();
  if (client.IsEmpty() || dirty.isEmpty()) return;
  // A frame over the picture is drawn over a copy in the back buffer; without one, the
  // composed rows go to the screen converted once.
  const bool framed = SelectionValid() || HoverValid();
  QPoint offset;
  QImage* screen = framed ? nullptr : DirectTarget(painter, offset);
  if (framed && (m_canvas.Width() != client.right || m_canvas.Height() != client.bottom)) {
    if (!m_canvas.Create(nullptr, &client)) {
      painter.fillRect(dirty, palette().color(QPalette::Button));
      return;
    }
  }
  if (!screen && (frame_.width() != client.right || frame_.height() != client.bottom))
    frame_ = QImage(client.right, client.bottom, QImage::Format_RGB32);
  // The 32-bit row y of the window, x = 0 at its left.
  QImage& target = screen ? *screen : frame_;
  uchar* const bits = target.bits();
  const qsizetype stride = target.bytesPerLine();
  const QPoint origin = screen ? offset : QPoint();
  auto shown = [&](int y) {
    return reinterpret_cast<uint32_t*>(bits + (y + origin.y()) * stride) + origin.x();
  };
  // Only what the paint asks for, which leaves out what the window's parents cut off.
  QRegion area(dirty);
  if (screen) area = event->region() & QRegion(rect()) & QRegion(screen->rect().translated(-offset));
  IMGINFO* image = CurrentImage();
  const COffscreenCanvas* composed = image && image->composed && image->composed->IsCreated() ? image->composed.get() : nullptr;
  std::optional<CMutexGuard> guard;
  if (composed) {
    guard.emplace(image->lock);
    if (!*guard) {
      // The picture could not be had: show what was shown before.
      if (!screen) painter.drawImage(dirty.topLeft(), frame_, dirty);
      return;
    }
  }
  if (composed && (shownWidth_ != composed->Width() || shownHeight_ != composed->Height())) {
    shownWidth_ = composed->Width();
    shownHeight_ = composed->Height();
    shown_.assign(static_cast<size_t>(shownWidth_) * 3 * static_cast<size_t>(shownHeight_), 0);
  }
  lastPaint_ = area;
  const COLORREF face = GetSysColor(COLOR_APPWORKSPACE);
  const uint32_t facePixel = ui::ToQColor(face).rgb();
  for (const QRect& part : area) {
    const RECT r = ui::ToRect(part);
    // The part the picture covers: [r.left, right) of rows [r.top, bottom).
    const int right = composed ? std::max<int>(r.left, std::min<int>(r.right, composed->Width())) : r.left;
    const int bottom = composed ? std::max<int>(r.top, std::min<int>(r.bottom, composed->Height())) : r.top;
    for (int y = r.top; y < r.bottom; ++y) {
      const int covered = y < bottom ? right : r.left;
      if (covered > r.left) {
        std::memcpy(shown_.data() + (static_cast<size_t>(y) * static_cast<size_t>(shownWidth_) + static_cast<size_t>(r.left)) * 3,
                    composed->Pixel(r.left, y), static_cast<size_t>(covered - r.left) * 3);
        if (framed) {
          std::memcpy(m_canvas.Pixel(r.left, y), composed->Pixel(r.left, y), static_cast<size_t>(covered - r.left) * 3);
        } else {
          ui::BgrRowToRgb32(composed->Pixel(r.left, y), shown(y) + r.left, covered - r.left);
        }
      }
      // What the picture does not cover (no image, or a smaller picture).
      for (int x = covered; x < r.right; ++x) {
        if (framed) {
          m_canvas.SetPixel(x, y, face);
        } else {
          shown(y)[x] = facePixel;
        }
      }
    }
  }
  guard.reset();
  if (framed) {
    // Only the damaged part was renewed: the frames drawn outside it are never shown.
    DrawFrames(m_canvas, client);
    const RECT r = ui::ToRect(dirty);
    for (int y = r.top; y < r.bottom; ++y) ui::BgrRowToRgb32(m_canvas.Pixel(r.left, y), shown(y) + r.left, r.right - r.left);
  }
  if (!screen) painter.drawImage(dirty.topLeft(), frame_, dirty);
}

// ---- selection and insertion ----

int COverlayEditWnd::SelectElement(OVERLAYELEMENT* element) {
  // A selection that went (its element deleted, its image no longer current) is a change
  // the panel and the Properties window must follow, even to no selection.
  SelectionValid();
  const bool dropped = m_bSelectionLost;
  // Only an element of the current image is selected: a pointer kept elsewhere (a list
  // entry made before a delete) may name freed memory and is never read.
  if (element && !InCurrentOverlay(element)) element = nullptr;
  if (element == m_pSelected && !dropped) return 0;
  m_bSelectionLost = false;
  m_pSelected = element;
  if (element) m_rcTrack = element->Rect;
  m_tracker.Reset();
  Redraw();
  owner_.ShowElementProperties(0);
  return 1;
}

void COverlayEditWnd::ToggleInsertTool(uint32_t type) {
  if (m_imgList.Count() == 0) {
    m_nInsertType = 0;
  } else {
    m_nInsertType = m_nInsertType == type ? 0 : type;
  }
}

void COverlayEditWnd::DisarmInsertTool() {
  m_nInsertType = 0;
  owner_.RedrawOverlayBar();
}

OVERLAYELEMENT* COverlayEditWnd::AppendElement(const OVERLAYELEMENT& record) {
  IMGINFO* image = CurrentImage();
  if (!image || !image->overlay) return nullptr;
  OVERLAYELEMENT* added = nullptr;
  {
    CMutexGuard guard(image->lock);
    if (!guard) return nullptr;
    added = image->overlay->AddElement(&record);
  }
  if (added) SelectElement(added);
  return added;
}

int COverlayEditWnd::InsertElement(uint32_t type, POINT point) {
  SelectElement(nullptr);
  IMGINFO* image = CurrentImage();
  if (!image) return 0;
  OVERLAYELEMENT record;
  if (!MakeNewElement(type, point, owner_.ProgramFolder(), record)) {
    SelectElement(nullptr);
    return 0;
  }
  // Placed in this picture: it follows the picture's later changes of size from this one.
  {
    CMutexGuard guard(image->lock);
    if (!guard) return 0;
    record.Scale = image->Rect;
  }
  return AppendElement(record) ? 1 : 0;
}

void COverlayEditWnd::ClearHover() {
  if (!m_pHover) return;
  m_pHover = nullptr;
  Redraw();
}

// ---- mouse ----

void COverlayEditWnd::leaveEvent(QEvent* event) {
  // No move comes once the pointer is over a neighbour (a docking bar): the frame would
  // stay, and every live paint would take the framed path.
  ClearHover();
  ui::CCanvasWidget::leaveEvent(event);
}

void COverlayEditWnd::ShowTrackerCursor() { setCursor(QCursor(Qt::CursorShape(CursorShapeOf(m_tracker.GetCursor())))); }

int COverlayEditWnd::CursorShape() const { return cursor().shape(); }

void COverlayEditWnd::OnLButtonDown(POINT point) {
  m_pHover = nullptr;
  if (m_nInsertType != 0 && GetElementCursor(m_nInsertType) != 0) {
    InsertElement(m_nInsertType, point);
    DisarmInsertTool();
    m_bInserted = true;
  } else {
    SelectElement(HitTest(point));
    if (m_pSelected && owner_.FixedDrawingOrder() == 0 && m_pSelected->next) {
      IMGINFO* image = CurrentImage();
      bool moved = false;
      {
        CMutexGuard guard(image->lock);
        if (guard) moved = image->overlay->MoveToTop(m_pSelected);
      }
      if (moved) owner_.OnElementChanged(0);
    }
  }
  if (SelectionValid()) {
    m_rcTrack = m_pSelected->Rect;
    const RECT bounds = ClientRect();
    m_tracker.Begin(&m_rcTrack, &bounds, point);
  } else {
    m_tracker.Reset();
  }
  ShowTrackerCursor();
}

void COverlayEditWnd::OnMouseMove(POINT point) {
  const bool hadHover = m_pHover != nullptr;
  m_pHover = nullptr;
  if (m_nInsertType != 0) {
    SelectElement(nullptr);
    if (GetElementCursor(m_nInsertType) != 0) setCursor(InsertionCursor(GetElementCursor(m_nInsertType)));
    if (hadHover) Redraw();
    return;
  }
  if (SelectionValid()) {
    IMGINFO* image = CurrentImage();
    if (m_tracker.IsTracking()) {
      const RECT before = m_pSelected->Rect;
      if (m_tracker.Track(point, &m_rcTrack)) {
        // Written whole under the image's lock: another thread composing sees one position.
        {
          CMutexGuard guard(image->lock);
          if (guard) m_pSelected->Rect = m_rcTrack;
          image->MarkEdited();
        }
        m_imgList.UpdateImage(m_imgList.GetCurrentPosition(), false);
        // The old and the new place, with the frame drawn one pixel outside.
        const QRect damaged = (ui::ToQRect(before) | ui::ToQRect(m_pSelected->Rect)).adjusted(-2, -2, 2, 2);
        if (isVisible()) {
          repaint(damaged);
        } else {
          RenderCanvas();
        }
      }
    } else {
      m_tracker.Track(point, &m_pSelected->Rect);
      image->MarkEdited();
    }
    ShowTrackerCursor();
    if (hadHover) Redraw();
    return;
  }
  OVERLAYELEMENT* found = HitTest(point);
  m_pHover = found;
  if (found ? true : hadHover) Redraw();
}

void COverlayEditWnd::OnLButtonUp(POINT) {
  m_tracker.Reset();
  if (m_bInserted) {
    m_bInserted = false;
    owner_.ShowElementProperties(0);
  }
  owner_.OnElementChanged(0);
}

void COverlayEditWnd::OnRButtonDown(POINT point) {
  // The menu's Delete or Cut may free the hovered element.
  m_pHover = nullptr;
  DisarmInsertTool();
  m_bInserted = false;
  SelectElement(HitTest(point));
  OpenContextMenu(point);
}

void COverlayEditWnd::OpenContextMenu(POINT point) {
  if (!menu_) {
    menu_ = new QMenu(this);
    const struct {
      const char* text;
      int id;
    } items[] = {{"Copy", ID_EDIT_COPY},      {"Cut", ID_EDIT_CUT},
                 {"Paste", ID_EDIT_PASTE},    {"Delete", ID_EDIT_DELETE},
                 {"Duplicate", ID_EDIT_DUPLICATE}, {nullptr, 0},
                 {"Properties", ID_ELEMENT_PROPERTIES}};
    for (const auto& item : items) {
      if (!item.text) {
        menu_->addSeparator();
        continue;
      }
      QAction* action = menu_->addAction(QString::fromLatin1(item.text));
      action->setData(item.id);
      const int id = item.id;
      QObject::connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
  }
  const bool selected = SelectionValid();
  const bool pasteable = EditCommandEnabled(EditCommand::kPaste);
  for (QAction* action : menu_->actions()) {
    const int id = action->data().toInt();
    if (id == ID_EDIT_COPY || id == ID_EDIT_CUT || id == ID_EDIT_DELETE || id == ID_EDIT_DUPLICATE)
      action->setEnabled(selected);
    if (id == ID_EDIT_PASTE) action->setEnabled(pasteable);
  }
  const QPoint screen = mapToGlobal(ui::ToQPoint(point));
  m_ptMenu = POINT{screen.x(), screen.y()};
  activateWindow();
  menu_->popup(screen);  // never waited on: the chosen action calls OnCommand
}

void COverlayEditWnd::mousePressEvent(QMouseEvent* event) {
  const POINT p = ui::ToPoint(event->position().toPoint());
  if (event->button() == Qt::LeftButton) OnLButtonDown(p);
  if (event->button() == Qt::RightButton) OnRButtonDown(p);
}

void COverlayEditWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnLButtonUp(ui::ToPoint(event->position().toPoint()));
}

void COverlayEditWnd::mouseMoveEvent(QMouseEvent* event) { OnMouseMove(ui::ToPoint(event->position().toPoint())); }

// ---- commands ----

bool COverlayEditWnd::EditCommandEnabled(EditCommand command) {
  if (command != EditCommand::kPaste) return SelectionValid();
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  return clip && (clip->hasFormat(QString::fromLatin1(kElementClipboardFormat)) || clip->hasText());
}

void COverlayEditWnd::RunEditCommand(EditCommand command) {
  switch (command) {
    case EditCommand::kCut: OnEditCut(); break;
    case EditCommand::kCopy: OnEditCopy(); break;
    case EditCommand::kPaste: OnEditPaste(); break;
  }
}

void COverlayEditWnd::OnCommand(int id) {
  switch (id) {
    case ID_EDIT_COPY: OnEditCopy(); break;
    case ID_EDIT_CUT: OnEditCut(); break;
    case ID_EDIT_PASTE: OnEditPaste(); break;
    case ID_EDIT_DELETE: OnEditDelete(); break;
    case ID_EDIT_DUPLICATE: OnEditDuplicate(); break;
    case ID_ELEMENT_PROPERTIES: owner_.ShowElementProperties(1); break;
    default: break;
  }
}

void COverlayEditWnd::OnEditCopy() {
  if (!SelectionValid()) return;
  IMGINFO* image = CurrentImage();
  QMimeData* data = nullptr;
  {
    // Composition on other threads writes the element's scale.
    CMutexGuard guard(image->lock);
    if (!guard) return;
    data = ElementClipboardData(*m_pSelected);
  }
  QApplication::clipboard()->setMimeData(data);
}

void COverlayEditWnd::OnEditCut() {
  OnEditCopy();
  OnEditDelete();
}

void COverlayEditWnd::OnEditDelete() {
  IMGINFO* image = CurrentImage();
  if (!image || !image->overlay || !SelectionValid()) return;
  OVERLAYELEMENT* element = m_pSelected;
  SelectElement(nullptr);
  {
    CMutexGuard guard(image->lock);
    if (!guard) return;
    image->overlay->RemoveElement(element, true);
  }
  if (m_pHover == element) m_pHover = nullptr;
  owner_.OnElementChanged(0);
  owner_.RefreshProperties();
}

void COverlayEditWnd::OnEditDuplicate() {
  IMGINFO* image = CurrentImage();
  if (!image || !image->overlay || !SelectionValid()) return;
  OVERLAYELEMENT* element = m_pSelected;
  SelectElement(nullptr);
  OVERLAYELEMENT* copy = nullptr;
  {
    CMutexGuard guard(image->lock);
    if (!guard) return;
    copy = image->overlay->AddElement(element);
    if (copy) OffsetRect(copy->Rect, 5, 5);
  }
  if (!copy) return;
  SelectElement(copy);
  owner_.OnElementChanged(0);
  owner_.RefreshProperties();
}

POINT COverlayEditWnd::PastePoint() const {
  if (m_ptMenu.x == 0 || m_ptMenu.y == 0) return POINT{20, 20};
  return ui::ToPoint(mapFromGlobal(ui::ToQPoint(m_ptMenu)));
}

namespace {

// A pasted element at `at`, moved (and cut to the picture's size where it is larger) so
// that it lies wholly inside the frame.
RECT PlaceInsideFrame(int width, int height, POINT at, const RECT& frame) {
  const int fw = std::max<int>(frame.right - frame.left, 1), fh = std::max<int>(frame.bottom - frame.top, 1);
  width = std::clamp(width, 1, fw);
  height = std::clamp(height, 1, fh);
  const int x = std::clamp<int>(at.x, frame.left, frame.right - width);
  const int y = std::clamp<int>(at.y, frame.top, frame.bottom - height);
  return RECT{x, y, x + width, y + height};
}

}  // namespace

void COverlayEditWnd::OnEditPaste() {
  IMGINFO* image = CurrentImage();
  if (!image || !image->overlay) return;
  RECT frame{};
  {
    CMutexGuard guard(image->lock);
    if (!guard) return;
    frame = image->Rect;
  }
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  if (!clip) return;
  const POINT at = PastePoint();
  const QString format = QString::fromLatin1(kElementClipboardFormat);
  OVERLAYELEMENT record;
  if (clip->hasFormat(format)) {
    const QByteArray block = clip->data(format);
    if (!ReadElementRecord(reinterpret_cast<const uint8_t*>(block.constData()), static_cast<size_t>(block.size()),
                           record)) {
      LogMessage("Paste Element", ClipboardRecordFault(block) + "; nothing was pasted", {}, kLogWarning);
      return;
    }
    ClampElementRect(record.Rect);
    ClampElementFields(record);
  } else if (clip->hasText()) {
    MakeTextElement(clip->text().toStdString(), at, record);
  } else {
    return;
  }
  // The element is placed in this picture's coordinates: the size it was copied at (the
  // picture it came from) is not carried over, or drawing would rescale it off the picture.
  record.Rect = PlaceInsideFrame(record.Rect.right - record.Rect.left, record.Rect.bottom - record.Rect.top, at, frame);
  record.Scale = frame;
  if (!AppendElement(record)) return;
  owner_.OnElementChanged(0);
}
