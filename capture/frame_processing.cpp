/*
 * Works on a driver's new frame in place, under the frame lock: motion detection, the motion map,
 * effects, then averaging. The order matters, because the detector sees the frame before the map
 * or an effect changes it, while the average takes in both.
 */
#include "capture/frame_processing.h"

#include <cstdint>

#include "capture/driver_info_list.h"
#include "foundation/path_utils.h"
#include "imaging/image_fx.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "imaging/pixel_ops.h"

namespace {

// The translucent draw of a frame over its average (same size, no key):
// out = (frame * (256 - b) + average * b) >> 8 with the canvas's weight b, row by row.
void BlendFrameInto(const COffscreenCanvas& frame, COffscreenCanvas& average, int translucency) {
  // Turns a translucency of 0 to 10000 into a weight of 1 to 256 for the old average. A
  // FrameAvgWeight of 80 arrives as 2000, giving 51 + 1 = 52, so the new frame counts 204/256,
  // about 80%.
  const unsigned b = ((static_cast<unsigned>(translucency) * 255u / 10000u) & 0xFFu) + 1u;
  // The frame would count for 1/256 at most, so the average is left as it is.
  if (b >= 255) return;
  const size_t n = static_cast<size_t>(frame.Width()) * 3;
  for (int y = 0; y < frame.Height(); ++y) imaging::BlendRow(frame.Row(y), average.Row(y), n, b);
}

}  // namespace

bool ProcessDriverFrame(DRIVERINFO* info, DRIVERFRAMERESULT* result) {
  DRIVERFRAMERESULT local;
  DRIVERFRAMERESULT& r = result ? *result : local;
  // Cleared before any early return, so a caller that reuses its result sees no values from the
  // last frame.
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

  // The effects run on a separate image that is drawn back only if they succeed; otherwise the
  // frame stays unchanged.
  if (info->effects && info->effects->Functions().Count() > 0) {
    CImageWrapper image;
    if (image.FromBitmap(&canvas) && info->effects->Apply(&image)) image.Draw(&canvas, &rect, 1);
  }

  COffscreenCanvas& average = *info->averageCanvas;
  if (flags & kDriverFrameAveraging) {
    // A frame of another size (the device changed its format) starts a new average.
    if (average.IsCreated() && average.Width() == canvas.Width() && average.Height() == canvas.Height()) {
      uint32_t weight = info->FrameAvgWeight.load();
      if (weight == 0) weight = 1;
      if (weight > 99) weight = 99;
      // The limited value is written back, so the record shows the weight really used.
      info->FrameAvgWeight = weight;
      BlendFrameInto(canvas, average, static_cast<int>(10000 - 100 * weight));
    } else {
      average.Create(nullptr, &rect);
      average.CopyFrom(&canvas, nullptr, 0);
    }
  } else if (average.IsCreated()) {
    // Dropped so that averaging switched on again starts from the current frame, not from an old
    // picture.
    average.Destroy();
  }
  return true;
}
