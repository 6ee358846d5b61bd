/*
 * Builds the composite in layers: the background, then the device frame with its key colour cut
 * out, then the overlay, either drawn or used as a mask. Background and overlay are canvases of
 * the frame's size kept between calls, each with the name it was loaded from, and are loaded again
 * when the name or size no longer fits.
 */
#include "capturemode/capture_mode_compose.h"

#include <cctype>

#include "imaging/image_wrapper.h"

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for negative values other than EOF, which a plain
    // char can hold.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool SameSize(const COffscreenCanvas& a, const COffscreenCanvas& b) {
  return a.Width() == b.Width() && a.Height() == b.Height();
}

}  // namespace

bool CCaptureModeComposer::Compose(COffscreenCanvas& frame, const CaptureModeLook& look) {
  if (!frame.IsCreated()) {
    composite_.Destroy();
    return false;
  }
  const RECT all{0, 0, frame.Width(), frame.Height()};
  if (!composite_.Create(nullptr, &all)) return false;

  if (look.enableBackground) {
    if (!background_.IsCreated() || !SameSize(background_, frame) || !EqualNoCase(look.backgroundImg, backgroundName_)) {
      CImageWrapper picture;
      if (!look.backgroundImg.empty() && picture.Load(look.backgroundImg.c_str()) && background_.Create(nullptr, &all)) {
        backgroundName_ = look.backgroundImg;
        picture.Draw(&background_, &all, 1);
      } else {
        // Tried again at the next composition.
        backgroundName_.clear();
      }
    }
    if (background_.IsCreated()) background_.Draw(&composite_, &all, 1, SRCCOPY);
    // Must come before the assignments below, which overwrite the old key; a mask made for other
    // values would no longer fit.
    if (frame.keyColor != look.transColor || frame.upperTolerance != look.bckErr || frame.lowerTolerance != look.bckErr) {
      frame.DeleteMask();
    }
    frame.transparent = true;
    frame.keyColor = look.transColor;
    frame.upperTolerance = frame.lowerTolerance = look.bckErr;
    frame.softEdges = true;
  } else {
    frame.transparent = false;
    frame.softEdges = false;
  }
  frame.Draw(&composite_, &all, 1, SRCCOPY);

  if (look.enableOverlay) {
    // The mask state counts too, because in mask mode the kept canvas holds the picture in grey.
    if (look.mask != overlayMask_ || !overlay_.IsCreated() || !SameSize(overlay_, frame) ||
        !EqualNoCase(look.overlayImg, overlayName_)) {
      CImageWrapper picture;
      if (!look.overlayImg.empty() && picture.Load(look.overlayImg.c_str()) && overlay_.Create(nullptr, &all)) {
        // Recorded only after a successful load, so a failed one is tried again at the next call.
        overlayName_ = look.overlayImg;
        overlayMask_ = look.mask;
        overlay_.DeleteMask();
        if (look.mask) picture.Grayscale();
        picture.Draw(&overlay_, &all, 1);
      }
    }
    overlay_.transparent = true;
    overlay_.keyColor = 0xFFFFFF;
    overlay_.upperTolerance = overlay_.lowerTolerance = 0;
    overlay_.softEdges = true;
    if (overlay_.IsCreated()) {
      if (look.mask) {
        composite_.ApplyMask(&overlay_, look.maskColor);
      } else {
        overlay_.Draw(&composite_, &all, 1, SRCCOPY);
      }
    }
  }
  // True even if a picture could not be loaded; only the composite itself is required.
  return true;
}
