/*
 * Runs the caller's function exactly once on every path, with a canvas borrowed for the length of
 * that call or with null.
 */
#include "capture/composer_driver_frames.h"

#include "capture/driver_info_list.h"
#include "imaging/offscreen_canvas.h"

bool WithDriverPicture(CDriverInfoList* drivers, uint32_t index, bool requestFrame,
                       const std::function<void(const COffscreenCanvas*)>& use) {
  DRIVERINFO* info = drivers ? drivers->GetDriver(index) : nullptr;
  if (!info) {
    use(nullptr);
    return false;
  }
  if (requestFrame && info->grabThread) info->grabThread->RequestFrame();
  CMutexGuard guard(info->frameLock);
  const COffscreenCanvas* picture = guard ? DriverPicture(*info) : nullptr;
  // A canvas not yet created holds no pixels, so the caller gets null.
  if (picture && !picture->IsCreated()) picture = nullptr;
  use(picture);
  return picture != nullptr;
}
