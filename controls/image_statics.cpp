/*
 * Two picture widgets that paint through a canvas handed to PaintCanvas. CImagePreview shows an
 * attached canvas or else an image from a list, over the workspace colour, and takes the matching
 * lock with a time limit before drawing shared pictures. CImageStatic shows an attached canvas or,
 * once that is detached, the picture held in its own image_. Attached canvases are kept as bare
 * pointers, so they must outlive their use here.
 */
#include "controls/image_statics.h"

#include "capture/driver_info_list.h"
#include "capture/image_list.h"
#include "capture/motion_detector.h"
#include "controls/sys_colors.h"
#include "imaging/gdi_functions.h"
#include "imaging/image_wrapper.h"

#include <optional>

namespace {
// A paint must not stall the interface behind a grab thread for long.
constexpr uint32_t kPaintLockMs = 200;
}  // namespace

CImagePreview::CImagePreview(QWidget* parent) : ui::CCanvasWidget(parent) {}

CImagePreview::~CImagePreview() = default;

void CImagePreview::SetImage(const COffscreenCanvas* canvas) {
  attached_ = canvas;
  update();
}

void CImagePreview::SetImageIndex(CImgList* list, int index) {
  imageList_ = list;
  imageIndex_ = index;
  update();
}

// Only the pointer is kept, and PaintAttached locks the driver's frameLock through it, so the
// driver must live until another source or null is set.
void CImagePreview::SetMotionSource(DRIVERINFO* driver) {
  motionSource_ = driver;
  update();
}

void CImagePreview::SetMotionMap(bool on) {
  motionMap_ = on;
  update();
}

void CImagePreview::PaintAttached(COffscreenCanvas* dc, const RECT& client) {
  if (!attached_->IsCreated()) return;
  RECT placed = attached_->GetRect();
  // Only a picture too large in either direction is fitted to the client area; a smaller one keeps
  // its size and is centred.
  if (placed.Width() > client.Width() || placed.Height() > client.Height()) {
    placed = client;
    FitRectToRect(&placed, &attached_->GetRect());
  } else {
    CenterRect(&placed, &client, true, true);
  }
  if (placed.IsEmpty()) return;
  // A driver's frame and its detector's cells change under the driver's frame lock.
  std::optional<CMutexGuard> guard;
  // The optional lets a canvas without a driver be drawn unlocked. Once taken, the lock is held
  // until the method returns, so it covers both the picture and the map.
  if (motionSource_) {
    guard.emplace(motionSource_->frameLock, kPaintLockMs);
    // On a timeout this paint leaves just the background.
    if (!*guard) return;
  }
  if (!(motionMap_ && motionSource_ && motionSource_->motion.enabled)) {
    attached_->DrawWith(dc, &placed, 1, CanvasDrawOptions{});
    return;
  }
  // The map is drawn from a canvas's origin, so picture and map meet in a canvas of the
  // placed size first.
  COffscreenCanvas fitted;
  if (!fitted.Create(nullptr, 0, 0, placed.Width(), placed.Height())) return;
  const RECT all = fitted.GetRect();
  attached_->DrawWith(&fitted, &all, 1, CanvasDrawOptions{});
  MotionDrawMap(&motionSource_->motion, &fitted, &all);
  // The picture already has its final size; this step only moves it to its place.
  fitted.DrawWith(dc, &placed, 0, CanvasDrawOptions{});
}

void CImagePreview::PaintListImage(COffscreenCanvas* dc, const RECT& client) {
  if (!imageList_) return;
  IMGINFO* image = imageList_->GetImage(imageIndex_);
  if (!image) return;
  imageList_->EnsureComposed(image);  // an image not shown yet
  CMutexGuard guard(image->lock, kPaintLockMs);
  // A lock not gained in time, or an image not composed, leaves the workspace colour.
  if (!guard || !image->composed->IsCreated()) return;
  const COLORREF workspace = GetSysColor(COLOR_APPWORKSPACE);
  RECT box = client;
  FitRectToRect(&box, &image->composed->GetRect());
  // Leaves a 4-pixel margin for the frame, and the frame takes one more pixel a side, so a box 100
  // wide holds a picture 90 wide. Small windows can use up the box, hence the two empty checks.
  box.left += 4, box.top += 4, box.right -= 4, box.bottom -= 4;
  if (box.IsEmpty()) return;
  DrawFrame3D(dc, &box, 1, BrightenColor(workspace, 100), BrightenColor(workspace, -100), true);
  box.left += 1, box.top += 1, box.right -= 1, box.bottom -= 1;
  if (box.IsEmpty()) return;
  image->composed->DrawWith(dc, &box, 1, CanvasDrawOptions{});
}

bool CImagePreview::PaintCanvas(COffscreenCanvas& canvas, const RECT& client) {
  FillSolid(&canvas, &client, GetSysColor(COLOR_APPWORKSPACE));
  // An attached canvas takes precedence over the list, even while it is not created and draws
  // nothing. Index -1 means no list image.
  if (attached_)
    PaintAttached(&canvas, client);
  else if (imageIndex_ != -1)
    PaintListImage(&canvas, client);
  return true;
}

void CImagePreview::resizeEvent(QResizeEvent* event) {
  // The placing depends on the whole client size, so a newly exposed strip alone would not do.
  update();
  ui::CCanvasWidget::resizeEvent(event);
}

CImageStatic::CImageStatic(QWidget* parent) : ui::CCanvasWidget(parent), image_(std::make_unique<CImageWrapper>()) {}

CImageStatic::~CImageStatic() { image_->Destroy(); }

void CImageStatic::AttachCanvas(const COffscreenCanvas* canvas) {
  attached_ = canvas;
  Redraw();
}

void CImageStatic::Redraw() { update(); }

// Must be called while the attached canvas still exists, since FromBitmap reads it; later paints
// use image_ instead. Without an attached canvas it does nothing and image_ keeps its picture.
void CImageStatic::DetachCanvas() {
  if (!attached_) return;
  image_->FromBitmap(attached_);
  attached_ = nullptr;
  Redraw();
}

bool CImageStatic::PaintCanvas(COffscreenCanvas& canvas, const RECT& client) {
  COffscreenCanvas* dc = &canvas;
  // A canvas attached but not yet created falls through to image_, and then to the plain face
  // colour.
  if (attached_ && attached_->IsCreated()) {
    // At its own size from the top-left; the rest keeps the face colour.
    FillSolid(dc, &client, GetSysColor(COLOR_BTNFACE));
    RECT at{0, 0, attached_->Width(), attached_->Height()};
    attached_->DrawWith(dc, &at, 0, CanvasDrawOptions{});
  } else if (image_->IsValid()) {
    RECT all = client;
    image_->Draw(dc, &all, 1);
  } else {
    FillSolid(dc, &client, GetSysColor(COLOR_BTNFACE));
  }
  return true;
}
