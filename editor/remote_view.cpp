#include "editor/remote_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <map>

#include "app/res_icons.h"
#include "controls/button_bar_ctrl.h"
#include "controls/canvas_widget.h"
#include "controls/image_statics.h"
#include "controls/prompter.h"
#include "controls/sys_colors.h"
#include "controls/window_messages.h"
#include "controls/window_placement.h"
#include "controls/qt_icons.h"
#include "editor/fx_icons.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/path_utils.h"
#include "imaging/gdi_functions.h"
#include "imaging/image_wrapper.h"

namespace {

// A menu item's icon by resource number: the program's icons, else the effects' own.
std::shared_ptr<const CIcon> MenuIcon(int id) {
  if (std::shared_ptr<const CIcon> icon = ResIcon(id)) return icon;
  static std::map<int, std::shared_ptr<const CIcon>> effects;
  auto it = effects.find(id);
  if (it == effects.end()) {
    const QImage image = FxResourceImage(id);
    it = effects.emplace(id, image.isNull() ? nullptr : ui::IconFromQImage(image)).first;
  }
  return it->second;
}

constexpr const char* kSaveFilter =
    "All Images (*.bmp;*.jpg;*.jpeg;*.png;*.ico;*.tif;*.tiff;*.tga;*.pcx;*.wmf;*.emf;*.jp2)|"
    "*.bmp;*.jpg;*.jpeg;*.png;*.ico;*.tif;*.tiff;*.tga;*.pcx;*.wmf;*.emf;*.jp2|";

// The title a position is stored under: what a 64-character title buffer holds.
std::string PositionName(const QString& title) { return title.toUtf8().left(63).toStdString(); }

}  // namespace

CDlgRemoteView::CDlgRemoteView(IRemoteViewOwner& owner, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), owner_(owner), live_(std::make_unique<CImageWrapper>()) {
  ui::SetNoEraseAttributes(this);
  setMouseTracking(true);
  m_wndBar = new CButtonBarCtrl(this);
  m_wndImage = new CImageStatic(this);
  // The picture passes the mouse on: the window is dragged by its client area.
  m_wndImage->setAttribute(Qt::WA_TransparentForMouseEvents);
}

CDlgRemoteView::~CDlgRemoteView() {
  m_menuEffects.DestroyWindow();
  m_wndImage->AttachCanvas(nullptr);
}

void CDlgRemoteView::OnInitDialog() {
  m_bLive = 1;
  liveState_ = 1;
  setWindowTitle(QStringLiteral("No Image"));
  CButtonBar& bar = m_wndBar->Bar();
  bar.SetTitle("No Image");
  m_docker.window = this;
  m_docker.edgeResize = true;
  m_docker.minWidth = 64;
  m_docker.minHeight = 64;
  bar.Clear();
  bar.minEndArea = 80;
  bar.endAreaFill = true;
  bar.noTooltipTitle = true;
  m_wndBar->forwardToParent = true;
  bar.SetOwner(this, kBarClickMessage, kBarStateMessage);
  bar.AddButton(kViewClose, ResIcon(234), nullptr, "Close", nullptr, nullptr, BBI_FAR_END);
  bar.AddButton(kViewOnTop, ResIcon(300), nullptr, "On Top", &onTopState_, ResIcon(302), BBI_FAR_END);
  bar.AddButton(kViewCapture, ResIcon(272), nullptr, "Capture", &liveState_, nullptr, 0);  // framed: pressed while live
  bar.AddButton(kViewSaveStill, ResIcon(303), nullptr, "Save Still Image", nullptr, nullptr, 0);
  bar.AddButton(kViewEffects, ResIcon(145), nullptr, "Image Effects", nullptr, nullptr, 0);
  bar.AddButton(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  bar.AddButton(kViewFullSize, ResIcon(149), nullptr, "Full Size", nullptr, nullptr, 0);
  FitToImage();
}

void CDlgRemoteView::SetImageName(const std::string& name) {
  name_ = name;
  m_wndBar->Bar().SetTitle(name.c_str());
  setWindowTitle(QString::fromUtf8(GetFileNamePart(name).c_str()));
  m_wndBar->update();
}

bool CDlgRemoteView::IsTopmost() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

QSize CDlgRemoteView::StillSize() const {
  auto& image = const_cast<CImageStatic*>(m_wndImage)->Image();
  return m_bLive || !image.IsValid() ? QSize() : QSize(image.GetWidth(), image.GetHeight());
}

// ---- layout ----

void CDlgRemoteView::Relayout() {
  const int w = width(), h = height();
  m_wndBar->setGeometry(0, 0, w, kBarHeight);
  m_wndBar->update();
  const RECT area{0, kBarHeight + 1, w, h};
  int pw = 0, ph = 0;
  if (m_bLive && live_->IsValid()) {
    pw = live_->GetWidth();
    ph = live_->GetHeight();
  } else if (m_wndImage->Image().IsValid()) {
    pw = m_wndImage->Image().GetWidth();
    ph = m_wndImage->Image().GetHeight();
  }
  RECT picture{0, 0, pw, ph};
  CenterRect(&picture, &area, true, true);
  if (picture.top < area.top) {
    picture.bottom += area.top - picture.top;
    picture.top = area.top;
  }
  m_rcPicture = picture;
  m_wndImage->setGeometry(ui::ToQRect(picture));
  m_wndImage->Redraw();
  update();
}

void CDlgRemoteView::FitToImage() {
  const int w = m_rcImage.right - m_rcImage.left, h = m_rcImage.bottom - m_rcImage.top;
  if (w <= 32 || h <= 32) return;
  resize(w + 16, h + 48);
  Relayout();
}

void CDlgRemoteView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

void CDlgRemoteView::paintEvent(QPaintEvent*) {
  if (!m_tile.IsCreated()) {
    m_tile.Create(nullptr, 0, 0, 64, 64);
    m_tile.FillNoise(nullptr, GetSysColor(COLOR_APPWORKSPACE), 20);
  }
  COffscreenCanvas canvas;
  const RECT client{0, 0, width(), height()};
  if (!canvas.Create(nullptr, &client)) return;
  m_tile.Tile(&canvas, &client);
  RECT frame = m_rcPicture;
  frame.left -= 2;
  frame.top -= 2;
  frame.right += 2;
  frame.bottom += 2;
  const COLORREF face = GetSysColor(COLOR_APPWORKSPACE);
  DrawFrame3D(&canvas, &frame, 2, BrightenColor(face, 120), BrightenColor(face, -120), true);
  QPainter painter(this);
  ui::DrawCanvas(painter, canvas);
}

void CDlgRemoteView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) m_tile.Destroy();  // made again in the new colours
  QWidget::changeEvent(event);
}

// ---- positions ----

void CDlgRemoteView::SavePosAndClose() {
  const std::string title = PositionName(windowTitle());
  if (!title.empty()) ui::SaveWindowPlacement(owner_.Settings(), this, kPositionGroup, title.c_str(), true);
  close();
}

int CDlgRemoteView::RestorePos() {
  const std::string title = PositionName(windowTitle());
  if (title.empty()) return 0;
  return ui::RestoreWindowPlacement(owner_.Settings(), this, kPositionGroup, title.c_str(), false, true, true) ? 1 : 0;
}

// ---- the picture ----

void CDlgRemoteView::NewPicture() {
  if (!m_bLive || name_.empty()) return;
  if (!owner_.CopyPicture(name_, *live_)) return;
  const QSize before = m_wndImage->size();
  m_wndImage->AttachCanvas(&live_->Canvas());
  if (before != QSize(live_->GetWidth(), live_->GetHeight())) Relayout();
  m_wndImage->Redraw();
}

int CDlgRemoteView::SetLive(bool on) {
  if (m_bLive == (on ? 1 : 0)) return 1;
  m_bLive = on ? 1 : 0;
  liveState_ = m_bLive;
  if (!on) {
    m_wndImage->DetachCanvas();  // the frozen copy
  } else {
    m_wndImage->Image().Destroy();
    m_wndImage->AttachCanvas(nullptr);
    NewPicture();
  }
  Relayout();
  m_wndBar->update();
  return 1;
}

int CDlgRemoteView::SaveStillImage() {
  CImageWrapper copy;
  CImageWrapper* picture = &m_wndImage->Image();
  if (m_bLive) {
    // The image's picture as it is now, not the one shown at the last repaint.
    const std::string title = windowTitle().toUtf8().left(1023).toStdString();
    if (!owner_.CopyPicture(name_, copy)) {
      LogMessage("Error loading image", title.c_str(), nullptr, kLogError);
      return 0;
    }
    picture = &copy;
  } else if (!picture->IsValid()) {
    LogMessage("Save Image", "Image not available", nullptr, kLogError);
    return 0;
  }
  ui::FileQuestion question;
  question.title = "Save Image As";
  question.filter = kSaveFilter;
  question.defaultSuffix = "jpg";
  std::string path;
  if (!ui::Prompter().SaveFile(this, question, &path) || path.empty()) return 0;
  owner_.SetJpegQuality(*picture);
  if (!picture->Save(path.c_str())) {
    LogMessage("Error saving image", picture->GetLastError(), nullptr, kLogError);
    return 0;
  }
  return 1;
}

// ---- the bar and the menu ----

void CDlgRemoteView::OnButtonBarMessage(unsigned message, uint32_t id, BUTTONBARITEM* item) {
  if (message == kBarClickMessage) OnBarClick(id, item);
  if (message == kBarStateMessage) OnItemState(id, item);
}

void CDlgRemoteView::SetTopmost(bool on) {
  const QRect placed = geometry();
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  onTopState_ = on ? 1 : 0;
  // Changing the flag makes the native window again: put it back as it was, unactivated.
  setGeometry(placed);
  if (shown) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
  }
}

void CDlgRemoteView::ToggleFullSize() {
  if (isMaximized()) {
    showNormal();
  } else {
    showMaximized();
  }
}

int CDlgRemoteView::OnBarClick(uint32_t id, BUTTONBARITEM* item) {
  if (!item) return 0;
  switch (id) {
    case kViewClose: SavePosAndClose(); break;
    case kViewOnTop: SetTopmost(!IsTopmost()); break;
    case kViewCapture: SetLive(!m_bLive); break;
    case kViewSaveStill: SaveStillImage(); break;
    case kViewEffects: ShowEffectsMenu(item); break;
    case kViewFullSize: ToggleFullSize(); break;
    default: break;
  }
  return 1;
}

void CDlgRemoteView::OnItemState(uint32_t id, BUTTONBARITEM* item) {
  if (!item) return;
  switch (id) {
    case kViewOnTop: onTopState_ = IsTopmost() ? 1 : 0; break;
    case kViewCapture: liveState_ = m_bLive; break;
    case kViewEffects:
      item->flags = m_bLive ? (item->flags | BBI_INERT) : (item->flags & ~BBI_INERT);
      break;
    default: break;
  }
}

void CDlgRemoteView::ShowEffectsMenu(BUTTONBARITEM* item) {
  if (m_bLive) return;  // inert while live
  const QPoint left = m_wndBar->mapToGlobal(QPoint(item->itemRect.left, item->itemRect.bottom + 2));
  const QPoint right =
      m_wndBar->mapToGlobal(QPoint(item->itemRect.right - m_wndBar->Bar().slant, item->itemRect.bottom + 2));
  m_menuEffects.DestroyWindow();
  m_menuEffects.Reset();
  const struct {
    const char* text;
    int id;
    int icon;
  } items[] = {{"Flip Horizontally", ID_IMAGE_MIRROR, 409}, {"Flip Vertically", ID_IMAGE_FLIP, 410},
               {"Rotate Right", ID_IMAGE_ROTATE_RIGHT, 460}, {"Rotate Left", ID_IMAGE_ROTATE_LEFT, 144},
               {"", 0, 0},
               {"Grayscale", ID_IMAGE_GRAYSCALE, 411},       {"Negative", ID_IMAGE_NEGATIVE, 440},
               {"", 0, 0},
               {"Lighten", ID_IMAGE_LIGHTEN, 151},           {"Darken", ID_IMAGE_DARKEN, 153}};
  for (const auto& i : items) {
    const std::shared_ptr<const CIcon> icon = i.icon ? MenuIcon(i.icon) : nullptr;
    m_menuEffects.AddItem(i.text, i.id, icon.get());
  }
  m_menuEffects.SetBackgroundStyle(3);
  m_menuEffects.SetOpensUpward(false);
  m_menuEffects.SetOpensRight(true);
  if (m_menuEffects.OpensToRight(left.x(), left.y())) {
    m_menuEffects.ShowAt(this, left.x(), left.y());
  } else {
    m_menuEffects.ShowAt(this, right.x() + 2, right.y());
  }
}

void CDlgRemoteView::OnCommand(int commandId) {
  if (m_bLive) return;
  CImageWrapper& image = m_wndImage->Image();
  if (!image.IsValid()) return;
  switch (commandId) {
    case ID_IMAGE_MIRROR: image.Mirror(); break;
    case ID_IMAGE_FLIP: image.Flip(); break;
    case ID_IMAGE_ROTATE_RIGHT: image.Rotate(90.0f); break;
    case ID_IMAGE_ROTATE_LEFT: image.Rotate(-90.0f); break;
    case ID_IMAGE_GRAYSCALE: image.Grayscale(); break;
    case ID_IMAGE_NEGATIVE: image.Negative(); break;
    case ID_IMAGE_LIGHTEN: image.Light(40, 128); break;
    case ID_IMAGE_DARKEN: image.Light(-20, 128); break;
    default: return;
  }
  Relayout();
  m_wndImage->Redraw();
}

// ---- mouse and keys ----

void CDlgRemoteView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_docker.OnLButtonDown(this, ui::ToPoint(event->position().toPoint()), this);
}

void CDlgRemoteView::mouseMoveEvent(QMouseEvent* event) {
  const unsigned keys = event->buttons().testFlag(Qt::LeftButton) ? unsigned{MK_LBUTTON} : 0u;
  m_docker.OnMouseMove(keys, ui::ToPoint(event->position().toPoint()));
}

void CDlgRemoteView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_docker.OnLButtonUp();
}

void CDlgRemoteView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ToggleFullSize();
}

void CDlgRemoteView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      SavePosAndClose();
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}
