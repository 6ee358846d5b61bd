#include "capture/frame_processing.h"

#include <cstdint>
#include <cstring>

#include "capture/driver_info_list.h"
#include "foundation/path_utils.h"
#include "imaging/image_fx.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"

namespace {

// The translucent draw of a frame over its average (same size, no key):
// out = (frame * (256 - b) + average * b) >> 8 with the canvas's weight b. It runs on
// every frame, so it goes a vector at a time in 16-bit lanes: sixteen bytes in the
// generic build, thirty-two where the processor has AVX2 (asked at run time). The
// arithmetic is the same integer formula either way, so are the results.
template <size_t kLanes>
__attribute__((always_inline)) inline void BlendRowLanes(const uint8_t* s, uint8_t* d, size_t n, uint16_t wa,
                                                         uint16_t wb) {
  using Bytes = uint8_t __attribute__((vector_size(kLanes)));
  using Words = uint16_t __attribute__((vector_size(kLanes * 2)));
  const Words va = Words{} + wa;
  const Words vb = Words{} + wb;
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Bytes sv, dv;
    std::memcpy(&sv, s + i, kLanes);
    std::memcpy(&dv, d + i, kLanes);
    const Words out = (__builtin_convertvector(sv, Words) * va + __builtin_convertvector(dv, Words) * vb) >> 8;
    const Bytes packed = __builtin_convertvector(out, Bytes);
    std::memcpy(d + i, &packed, kLanes);
  }
  for (; i < n; ++i) d[i] = static_cast<uint8_t>((s[i] * wa + d[i] * wb) >> 8);
}

template <size_t kLanes>
__attribute__((always_inline)) inline void BlendRows(const COffscreenCanvas& frame, COffscreenCanvas& average,
                                                     uint16_t wa, uint16_t wb) {
  const size_t n = static_cast<size_t>(frame.Width()) * 3;
  for (int y = 0; y < frame.Height(); ++y) BlendRowLanes<kLanes>(frame.Row(y), average.Row(y), n, wa, wb);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void BlendRowsAvx2(const COffscreenCanvas& frame, COffscreenCanvas& average,
                                                   uint16_t wa, uint16_t wb) {
  BlendRows<32>(frame, average, wa, wb);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

void BlendFrameInto(const COffscreenCanvas& frame, COffscreenCanvas& average, int translucency) {
  const unsigned b = ((static_cast<unsigned>(translucency) * 255u / 10000u) & 0xFFu) + 1u;
  if (b >= 255) return;
  const uint16_t wb = static_cast<uint16_t>(b);
  const uint16_t wa = static_cast<uint16_t>(256 - b);
#if defined(__x86_64__)
  if (HasAvx2()) {
    BlendRowsAvx2(frame, average, wa, wb);
    return;
  }
#endif
  BlendRows<16>(frame, average, wa, wb);
}

}  // namespace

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
      info->FrameAvgWeight = weight;
      BlendFrameInto(canvas, average, static_cast<int>(10000 - 100 * weight));
    } else {
      average.Create(nullptr, &rect);
      average.CopyFrom(&canvas, nullptr, 0);
    }
  } else if (average.IsCreated()) {
    average.Destroy();
  }
  return true;
}
