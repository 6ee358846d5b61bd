/*
 * Shows the image list as a scrolling grid of thumbnails, painted into an offscreen canvas that
 * the paint event merely copies. Build and HitTest take their cells from the same layout function
 * with the same area and offset, so a click meets the cell that is seen. Scrolling, clicks and
 * colour changes rebuild the canvas at once, while a resize sets a deadline that the timer serves.
 * The scroll range follows the number of images and the widget size, so UpdateScrollBar has to run
 * after either changes. Clicks and menu commands leave through the owner's callbacks, and dropped
 * names go straight to the image list.
 */
#include "editor/image_list_wnd.h"

#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>

#include <algorithm>

#include "capture/image_list.h"
#include "controls/canvas_widget.h"
#include "controls/sys_colors.h"
#include "controls/ui_clock.h"
#include "controls/ui_fonts.h"
#include "foundation/mutex_lock.h"
#include "imaging/gdi_functions.h"

namespace {

constexpr int kPitchGap = kStripCellGap;
constexpr size_t kMaxDroppedName = 1023;
// A thumbnail waits this long at most for a composition holding its image.
constexpr uint32_t kThumbnailLockMs = 50;

// The layout area in scrolling coordinates: u across the scrolling direction, v along it.
struct Axes {
  int u0, u1, v0, v1;
};

// Swapping the axes here lets the layout code handle one direction only. A vertical 200 x 400 area
// gives u from 4 to 196 and v from 4 to 396.
Axes AxesOf(const RECT& picture, bool vertical) {
  const RECT a{picture.left + kStripInset, picture.top + kStripInset, picture.right - kStripInset,
               picture.bottom - kStripInset};
  return vertical ? Axes{a.left, a.right, a.top, a.bottom} : Axes{a.top, a.bottom, a.left, a.right};
}

// Cell size and columns (rows of a horizontal strip); moves the area's leading edge.
void CellGeometry(Axes& ax, int count, int* size, int* across) {
  int s = kStripCellSize;
  const int along = ax.v1 - ax.v0;
  // A strip too short for one full cell and its gap shrinks the cell to fit, but not below 32: a
  // length of 90 gives 76.
  if (along <= kStripCellSize + kPitchGap) s = std::max(32, along - 14);
  const int width = ax.u1 - ax.u0;
  if (width > s + kPitchGap) {
    const int pitch = s + kPitchGap;
    // No more columns than images, so a short row is centred; at least one, so StripExtent can
    // divide by it for an empty list. For a width of 300, five images give 3 columns and move the
    // edge by (300 - 276) / 2 = 12, while two images move it by 58.
    int n = std::max(1, std::min(width / pitch, count));
    ax.u0 += (width - pitch * n) / 2;
    *across = n;
  } else {
    // Too narrow for a full cell and its gap: a single column, whose cell size now follows the
    // width and replaces the one chosen from the length. A width of 80 leaves 78 and gives 64.
    ax.u0 += 2;
    s = std::max(32, (ax.u1 - ax.u0) - 14);
    *across = 1;
  }
  *size = s;
}

}  // namespace

// The height test makes a tall strip vertical even when it is wider: 600 x 400 is vertical, 600 x
// 200 is horizontal.
bool StripIsVertical(int clientWidth, int clientHeight) { return clientWidth < clientHeight || clientHeight > 320; }

StripLayout LayOutStrip(const RECT& picture, bool vertical, int count, int offset) {
  StripLayout out;
  Axes ax = AxesOf(picture, vertical);
  CellGeometry(ax, count, &out.cellSize, &out.across);
  const int s = out.cellSize, pitch = s + kPitchGap;
  int u = ax.u0, v = ax.v0 - offset;
  for (int i = 0; i < count && v < ax.v1; ++i) {
    // A cell that shows only in part is kept; those wholly before the area are passed over, but
    // still advance the position, so the later ones land in their places.
    if (v + s > ax.v0) {
      const int a = u + kStripCellOffset, b = v + kStripCellOffset;
      const RECT r = vertical ? RECT{a, b, a + s, b + s} : RECT{b, a, b + s, a + s};
      out.cells.push_back({r, i});
    }
    u += pitch;
    // Breaks the row where the next cell would not fit whole. Centring shifts a full row by less
    // than half a pitch, so this agrees with the column count from CellGeometry.
    if (u + s > ax.u1) {
      u = ax.u0;
      v += pitch;
    }
  }
  return out;
}

int StripExtent(const RECT& picture, bool vertical, int count) {
  Axes ax = AxesOf(picture, vertical);
  int s = 0, across = 1;
  CellGeometry(ax, count, &s, &across);
  // Rounds up, so a row begun counts in full: 7 images in 3 columns take 3 rows, 3 * 92 + 12 = 288
  // pixels. An empty list gives 12.
  const int rows = (count + across - 1) / across;
  return rows * (s + kPitchGap) + 12;
}

int SmoothScrollStep(int position, int target) {
  int d = target - position;
  // At a distance of 1 the halving below would give 0 and the animation would stand still, so it
  // ends here. From 0 to 400 the steps are 128, 256, 328, 364, 382, 391, 395, 397, 398, 399 and
  // then the end.
  if (d > -2 && d < 2) return INT_MAX;
  d = std::clamp(d, -256, 256);
  return position + d / 2;
}

// ---- CImageListWnd ----

CImageListWnd::CImageListWnd(CImgList& images, QWidget* parent) : QWidget(parent), m_pImgList(images) {
  setObjectName(QStringLiteral("ImageListWnd"));
  ui::SetNoEraseAttributes(this);
  setCursor(Qt::ArrowCursor);
  m_scrollBar = new QScrollBar(Qt::Vertical, this);
  m_scrollBar->hide();
  m_scrollBar->setSingleStep(10);
  connect(m_scrollBar, &QScrollBar::actionTriggered, this, [this](int action) { OnScrollAction(action); });
  connect(m_scrollBar, &QScrollBar::valueChanged, this, [this] { Redraw(); });
  // Text and single files through the drop target; the shell's file lists here, first.
  m_dropTarget.Register(this, WM_DROPTEXT);
  // Qt asks the filter installed last first, so this comes after Register to let eventFilter see a
  // drop before a filter installed there.
  installEventFilter(this);
  menu_.AddItem("View", ID_VIEW);
  menu_.AddItem("", 0);
  menu_.AddItem("New Image", ID_NEW_IMAGE);
  menu_.AddItem("Delete Image", ID_DELETE_IMAGE);
  menu_.AddItem("", 0);
  menu_.AddItem("Properties", ID_PROPERTIES);
  m_nTimer = std::make_unique<ui::CUiTimer>([this] { OnTimer(); });
  // This timer runs for the life of the strip and polls the rebuild deadline; the animation timer
  // runs only during a page scroll.
  m_nTimer->Start(kTimerMs);
  animTimer_ = std::make_unique<ui::CUiTimer>([this] { AnimationStep(); });
  // UpdateScrollBar places the bar only when the orientation flips, so the first placement is made
  // here.
  PlaceScrollBar();
  UpdateScrollBar();
}

CImageListWnd::~CImageListWnd() {
  removeEventFilter(this);
  m_dropTarget.Revoke();
  menu_.DestroyWindow();
}

RECT CImageListWnd::PictureArea() const {
  RECT r{0, 0, width(), height()};
  // isHidden and not isVisible: the latter is also false while a parent is hidden, and the area
  // would then be computed as if there were no bar.
  if (!m_scrollBar->isHidden()) {
    if (m_bVertical) {
      r.right = std::max(0, r.right - m_scrollBar->width());
    } else {
      r.bottom = std::max(0, r.bottom - m_scrollBar->height());
    }
  }
  return r;
}

int CImageListWnd::ScrollOffset() const {
  // During a page scroll the bar already stands at its target, so the animated position takes
  // precedence over its value.
  if (m_nAnimPos != INT_MAX) return m_nAnimPos;
  return m_scrollBar->isHidden() ? 0 : m_scrollBar->value();
}

void CImageListWnd::PlaceScrollBar() {
  const int thickness = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  m_scrollBar->setOrientation(m_bVertical ? Qt::Vertical : Qt::Horizontal);
  if (m_bVertical) {
    m_scrollBar->setGeometry(width() - thickness, 0, thickness, height());
  } else {
    m_scrollBar->setGeometry(0, height() - thickness, width(), thickness);
  }
}

void CImageListWnd::UpdateScrollBar() {
  const bool vertical = StripIsVertical(width(), height());
  if (vertical != m_bVertical) {
    const int position = m_scrollBar->value();
    m_bVertical = vertical;
    PlaceScrollBar();
    m_scrollBar->setValue(position);
  }
  const int count = static_cast<int>(m_pImgList.Count());
  const RECT client{0, 0, width(), height()};
  const int page = m_bVertical ? height() : width();
  // Measured without the bar first, then again with it, because the bar can cost a column. With a
  // bar of 17, a 200 x 400 strip of 10 images has 2 columns and needs 472, so the bar is shown;
  // that leaves 1 column, an extent of 932 and a range of 0 to 532.
  if (StripExtent(client, m_bVertical, count) > page) {
    RECT withBar = client;
    const int thickness = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    (m_bVertical ? withBar.right : withBar.bottom) -= thickness;
    const int extent = StripExtent(withBar, m_bVertical, count);
    // A new range can clamp the value, and the signal would rebuild the picture from inside this
    // method. Blocked, the change shows only at the next Build.
    const QSignalBlocker block(m_scrollBar);
    m_scrollBar->setRange(0, std::max(0, extent - page));
    m_scrollBar->setPageStep(std::max(1, page));
    m_scrollBar->show();
  } else {
    m_scrollBar->hide();
  }
}

// The right and bottom edges of a cell are outside it. A point in a gap gives null and leaves
// *position untouched.
IMGINFO* CImageListWnd::HitTest(POINT point, int* position) {
  const StripLayout layout = LayOutStrip(PictureArea(), m_bVertical, static_cast<int>(m_pImgList.Count()), ScrollOffset());
  for (const StripCell& cell : layout.cells) {
    const RECT& r = cell.rect;
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) {
      if (position) *position = cell.position;
      return m_pImgList.ItemAt(static_cast<uint32_t>(cell.position));
    }
  }
  return nullptr;
}

void CImageListWnd::Build() {
  ++rebuilds_;
  const RECT area = PictureArea();
  const int w = std::max(1, area.right), h = std::max(1, area.bottom);
  if (!m_canvas.IsCreated() || m_canvas.Width() != w || m_canvas.Height() != h) m_canvas.Create(nullptr, 0, 0, w, h);
  const RECT whole{0, 0, w, h};
  const COLORREF workspace = GetSysColor(COLOR_APPWORKSPACE);
  // Made once and kept, so later builds reuse the same noise; OnSysColorChange destroys it to take
  // up a new workspace colour.
  if (!m_tile.IsCreated()) {
    m_tile.Create(nullptr, 0, 0, 64, 64);
    const RECT tile{0, 0, 64, 64};
    FillSolid(&m_tile, &tile, workspace);
    m_tile.AddNoise(20);
  }
  m_tile.Tile(&m_canvas, &whole);
  // The list decides the highlight: whatever OnClick stored is replaced here by the current image.
  m_pSelected = m_pImgList.GetCurImage();
  const int count = static_cast<int>(m_pImgList.Count());
  if (count > 0) {
    const StripLayout layout = LayOutStrip(area, m_bVertical, count, ScrollOffset());
    for (const StripCell& cell : layout.cells) {
      IMGINFO* image = m_pImgList.ItemAt(static_cast<uint32_t>(cell.position));
      if (!image) continue;
      try {
        DrawCell(cell.rect, image, image == m_pSelected);
      } catch (...) {
        // One cell that cannot be drawn leaves the others.
      }
    }
  }
  // Drawn last, so that cells cut off at the edge stay beneath the frame.
  DrawFrame3D(&m_canvas, &whole, 1, BrightenColor(workspace, -120), BrightenColor(workspace, 120), false);
}

void CImageListWnd::DrawCell(const RECT& c, IMGINFO* image, bool highlighted) {
  CTextStyle& style = ui::MenuTextStyle();
  const std::string& name = image->name;
  // An empty name is measured as "X", so its label band still has the height of a line.
  const int textHeight = ui::TextHeight(style, name.empty() ? std::string("X") : name);
  const int textWidth = ui::TextWidth(style, name);
  const RECT band{c.left, c.bottom - textHeight, c.right + 1, c.bottom + 6};
  const COLORREF b = BlendColor(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_ACTIVECAPTION), 500);
  if (highlighted) {
    GradientFillV(&m_canvas, &band, BrightenColor(b, -40), BrightenColor(b, 40));
    m_canvas.AddStreakNoise(40, 8, &band);
    DrawFrame3D(&m_canvas, &band, 1, BrightenColor(b, 120), BrightenColor(b, -120), false);
  }
  // The style is a shared object that this method only borrows, so its format and colour are put
  // back after the text is drawn.
  const DWORD oldFormat = style.format;
  const COLORREF oldColor = style.color;
  const bool tooWide = textWidth + 2 >= c.right - c.left;
  style.format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_PATH_ELLIPSIS |
                 (tooWide ? DT_LEFT : DT_CENTER);
  style.color = GetSysColor(COLOR_HIGHLIGHTTEXT);
  const int oldMode = m_canvas.SetBkMode(TRANSPARENT);
  style.DrawText(&m_canvas, name.c_str(), &band);
  m_canvas.SetBkMode(oldMode);
  style.format = oldFormat;
  style.color = oldColor;

  RECT picture{c.left, c.top, c.right, band.top - 4};
  // A small cell may have no room above its label: a height of 32 with text 28 high leaves 32 - 28
  // - 4 = 0, and only the label is drawn.
  if (picture.bottom <= picture.top) return;
  bool drawn = false;
  // A thumbnail shown for the first time composes its image.
  m_pImgList.EnsureComposed(image);
  {
    // Another thread may be composing this image: its picture is read under its lock.
    CMutexGuard lock(image->lock, kThumbnailLockMs);
    if (lock && image->composed && image->composed->IsCreated()) {
      const RECT source{0, 0, image->composed->Width(), image->composed->Height()};
      FitRectToRect(&picture, &source);
      image->composed->DrawWith(&m_canvas, &picture, 1, CanvasDrawOptions{});
      drawn = true;
    }
  }
  if (drawn) {
    const RECT frame{picture.left - 1, picture.top - 1, picture.right + 1, picture.bottom + 1};
    DrawRectOutline(&m_canvas, &frame, RGB(0, 0, 0));
  } else {
    // Reached when the lock was not obtained in time or the image has no composed picture; the
    // dotted box marks the place of the thumbnail.
    DrawDottedRect(&m_canvas, &picture, RGB(180, 0, 0), kNoColor);
  }
  if (highlighted) {
    const RECT around{picture.left - 2, picture.top - 2, picture.right + 2, picture.bottom + 2};
    DrawFrame3D(&m_canvas, &around, 2, BrightenColor(b, 120), BrightenColor(b, -120), true);
  }
}

void CImageListWnd::Redraw() {
  // The canvas must be rebuilt first, because repaint paints before it returns and would otherwise
  // show the old picture.
  Build();
  repaint();
}

void CImageListWnd::paintEvent(QPaintEvent*) {
  if (!m_canvas.IsCreated()) Build();
  QPainter painter(this);
  ui::DrawCanvas(painter, m_canvas, frame_, QPoint(0, 0));
}

void CImageListWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceScrollBar();
  UpdateScrollBar();
  // Each resize event moves the deadline on, so dragging an edge rebuilds the picture only once
  // the size has rested.
  m_dwRebuildDeadline = ui::UiClock().NowMs() + kTimerMs;
}

// A strip shown after it was hidden (the main window at a start in capture mode) was laid out
// for a size it no longer has: the deferred rebuild serves resizes of a visible strip, and would
// show the old picture, too small and with the rest unpainted, until it comes.
void CImageListWnd::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  const RECT area = PictureArea();
  if (m_canvas.IsCreated() && (m_canvas.Width() != std::max(1, int(area.right)) ||
                               m_canvas.Height() != std::max(1, int(area.bottom))))
    Build();
}

void CImageListWnd::OnTimer() {
  // Zero means that nothing is pending. The deadline is cleared before Redraw, so one set during
  // the rebuild is kept for a later tick.
  if (m_dwRebuildDeadline != 0 && ui::UiClock().NowMs() >= m_dwRebuildDeadline) {
    m_dwRebuildDeadline = 0;
    Redraw();
  }
}

void CImageListWnd::OnSysColorChange() {
  m_tile.Destroy();
  Redraw();
}

void CImageListWnd::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) OnSysColorChange();
}

void CImageListWnd::OnScrollAction(int action) {
  // Qt sends actionTriggered before the bar takes its new value, so this is still the position the
  // page starts from; the valueChanged that follows does the redrawing.
  const int old = m_scrollBar->value();
  if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub) {
    // A page moves smoothly from where the bar was; every other move jumps.
    m_nAnimPos = old;
    animTimer_->Start(kAnimationMs);
  } else {
    m_nAnimPos = INT_MAX;
    animTimer_->Stop();
  }
}

void CImageListWnd::AnimationStep() {
  if (m_nAnimPos == INT_MAX) {
    animTimer_->Stop();
    return;
  }
  // The target is read from the bar at each step. At the end INT_MAX makes ScrollOffset use the
  // bar's value again, so the last Redraw stands exactly on the target.
  m_nAnimPos = m_scrollBar->isHidden() ? INT_MAX : SmoothScrollStep(m_nAnimPos, m_scrollBar->value());
  if (m_nAnimPos == INT_MAX) animTimer_->Stop();
  Redraw();
}

void CImageListWnd::OnClick(POINT point, uint32_t code, bool right) {
  int position = -1;
  IMGINFO* hit = HitTest(point, &position);
  IMGINFO* highlight = hit == m_pSelected ? nullptr : hit;
  if (highlight != m_pSelected) {
    m_pSelected = highlight;
    if (hit) {
      m_pImgList.SetCurrentPosition(position);
      m_pImgList.UpdateImage(position, false);
    }
    Redraw();
  }
  // If Redraw ran above, Build has already set m_pSelected to the list's current image, and that
  // is what the owner receives, even for a click in a gap.
  if (notify_) notify_(code, m_pSelected);
  if (right) {
    if (changed_) changed_();
    const QPoint screen = mapToGlobal(QPoint(point.x, point.y));
    menu_.ShowAt(this, screen.x(), screen.y());
  }
}

void CImageListWnd::mousePressEvent(QMouseEvent* event) {
  const POINT p = ui::ToPoint(event->position().toPoint());
  if (event->button() == Qt::LeftButton) {
    OnClick(p, kNotifyClick, false);
  } else if (event->button() == Qt::RightButton) {
    OnClick(p, kNotifyClick, true);
  }
}

// Qt delivers an ordinary press before the double click, so the owner gets code 1 for the first
// click and then code 2.
void CImageListWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnClick(ui::ToPoint(event->position().toPoint()), kNotifyDoubleClick, false);
}

void CImageListWnd::OnCommand(int commandId) {
  if (command_) command_(commandId);
}

void CImageListWnd::AddImageNamed(const std::string& name) {
  if (name.empty()) return;
  // A name the list cannot take is said by the list itself, once.
  m_pImgList.AddImage(name.substr(0, std::min(name.size(), kMaxDroppedName)).c_str());
}

void CImageListWnd::OnDropFiles(const std::vector<std::string>& names) {
  for (const std::string& name : names) AddImageNamed(name);
  // The list may have grown, so the scroll range is computed again once, after the last name.
  UpdateScrollBar();
  repaint();
}

void CImageListWnd::OnDropMessage(unsigned message, int wParam, const std::string& text) {
  if (message != WM_DROPTEXT || wParam != 1 || text.empty()) return;
  AddImageNamed(text);
  UpdateScrollBar();
  repaint();
}

bool CImageListWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    std::vector<std::string> files;
    if (const QMimeData* data = drop->mimeData(); data && data->hasUrls()) {
      for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toUtf8().toStdString());
    }
    // Returning true ends the drop here, so the same files do not also arrive through the drop
    // target. A drop without local files, such as plain text or a web link, goes on to it.
    if (!files.empty()) {
      drop->acceptProposedAction();
      OnDropFiles(files);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
