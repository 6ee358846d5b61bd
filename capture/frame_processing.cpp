#include "capture/frame_processing.h"

#include "capture/driver_info_list.h"
#include "foundation/path_utils.h"
#include "imaging/offscreen_canvas.h"

bool ProcessDriverFrame(DRIVERINFO* info, DRIVERFRAMERESULT* result) {
  DRIVERFRAMERESULT local;
  DRIVERFRAMERESULT& r = result ? *result : local;
  r = DRIVERFRAMERESULT{};
  if (!info || !info->frameCanvas) return false;
  CMutexGuard frame(info->frameLock);
  if (!frame) return false;
  COffscreenCanvas& canvas = *info->frameCanvas;
  if (!canvas.IsCreated()) return false;
  r.processed = true;

  canvas.transparent = false;
  canvas.softEdges = false;
  const RECT rect = canvas.GetRect();
  const uint32_t flags = info->Flags1.load();

  if (info->motion.enabled) {
    if (MotionDetect(&info->motion, &canvas, &rect)) {
      r.motion = true;
      if (flags & kDriverMotionSound) {
        r.playSound = true;
        if (!info->MotionSound.empty() && IsFile(info->MotionSound)) r.soundFile = info->MotionSound;
      }
    }
    if (flags & kDriverMotionMap) MotionDrawMap(&info->motion, &canvas, &rect);
  }

  // The effects chain (info->effects) is applied here once the effects engine exists.

  COffscreenCanvas& average = *info->averageCanvas;
  if (flags & kDriverFrameAveraging) {
    // A frame of another size (the device changed its format) starts a new average.
    if (average.IsCreated() && average.Width() == canvas.Width() && average.Height() == canvas.Height()) {
      uint32_t weight = info->FrameAvgWeight.load();
      if (weight == 0) weight = 1;
      if (weight > 99) weight = 99;
      info->FrameAvgWeight = weight;
      canvas.DrawTranslucent(&average, &rect, static_cast<int>(10000 - 100 * weight));
    } else {
      average.Create(nullptr, &rect);
      average.CopyFrom(&canvas, nullptr, 0);
    }
  } else if (average.IsCreated()) {
    average.Destroy();
  }
  return true;
}
