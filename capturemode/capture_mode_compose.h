#pragma once
// The capture mode's picture: the device's frame with its key colour replaced by a
// background picture, then covered by a frame picture (white shows through) or blended
// toward a colour through a grey mask picture. Pictures are loaded once and kept until
// their file name, the mask state or the frame's size changes.
// Interface thread only (the capture mode window's own canvases).
#include <string>

#include "imaging/offscreen_canvas.h"

// What the "CMSettings" group says about the picture.
struct CaptureModeLook {
  bool enableBackground = false;
  bool enableOverlay = false;
  bool mask = false;
  COLORREF transColor = 0;        // "TransColor": the device's key colour
  int bckErr = 10;                // "BckErr": both tolerances of the key
  COLORREF maskColor = 0xFFFFFF;  // "MaskColor"
  std::string backgroundImg;      // "BackgroundImg"
  std::string overlayImg;         // "OverlayImg"
};

class CCaptureModeComposer {
 public:
  // Composes from the frame (its drawing options are set here); false when the frame is
  // empty or the composite cannot be made.
  bool Compose(COffscreenCanvas& frame, const CaptureModeLook& look);

  COffscreenCanvas& Composite() { return composite_; }
  const COffscreenCanvas& Composite() const { return composite_; }
  // The background picture's file as last loaded, "" when it could not be loaded.
  const std::string& BackgroundName() const { return backgroundName_; }
  const std::string& OverlayName() const { return overlayName_; }

 private:
  COffscreenCanvas composite_;
  COffscreenCanvas background_;
  COffscreenCanvas overlay_;
  std::string backgroundName_;
  std::string overlayName_;
  bool overlayMask_ = false;
};
