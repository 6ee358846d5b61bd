#pragma once
// Two statics that show pictures. Interface thread only.
//
// CImagePreview shows an attached canvas fitted into its client area (with the motion map
// of a capture driver over it), or an image of the image list in a sunken frame, on the
// application-workspace colour. It does not own the canvas, the driver or the list; a
// driver's frame canvas is read under the driver's frame lock.
//
// CImageStatic shows an attached canvas at its own size, else its own image object
// stretched to the client area; DetachCanvas keeps a still copy of the canvas.
#include <memory>

#include "controls/canvas_widget.h"
#include "imaging/gdi_types.h"
#include "imaging/offscreen_canvas.h"

class CImageWrapper;
class CImgList;
struct DRIVERINFO;

class CImagePreview : public ui::CCanvasWidget {
 public:
  explicit CImagePreview(QWidget* parent = nullptr);
  ~CImagePreview() override;

  // Attaches a picture (null detaches) and redraws.
  void SetImage(const COffscreenCanvas* canvas);
  // The image list entry shown when no canvas is attached (-1: none).
  void SetImageIndex(CImgList* list, int index);
  // The driver whose motion map is drawn over the attached picture (null: none).
  void SetMotionSource(DRIVERINFO* driver);
  void SetMotionMap(bool on);

 protected:
  bool PaintCanvas(COffscreenCanvas& canvas, const RECT& client) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PaintAttached(COffscreenCanvas* dc, const RECT& client);
  void PaintListImage(COffscreenCanvas* dc, const RECT& client);

  bool motionMap_ = true;
  int imageIndex_ = -1;
  const COffscreenCanvas* attached_ = nullptr;
  DRIVERINFO* motionSource_ = nullptr;
  CImgList* imageList_ = nullptr;
};

class CImageStatic : public ui::CCanvasWidget {
 public:
  explicit CImageStatic(QWidget* parent = nullptr);
  ~CImageStatic() override;

  CImageWrapper& Image() { return *image_; }
  // Attaches a canvas the caller keeps (null detaches without a copy).
  void AttachCanvas(const COffscreenCanvas* canvas);
  void Redraw();
  // Copies the attached canvas's picture into the image object and detaches it.
  void DetachCanvas();

 protected:
  bool PaintCanvas(COffscreenCanvas& canvas, const RECT& client) override;

 private:
  std::unique_ptr<CImageWrapper> image_;
  const COffscreenCanvas* attached_ = nullptr;
};
