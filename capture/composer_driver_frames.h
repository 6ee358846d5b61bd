#pragma once
// The one door from composition and the overlay renderer to the capture drivers'
// pictures, so that the frame lock is taken in one place.
#include <cstdint>
#include <functional>

class COffscreenCanvas;
class CDriverInfoList;

// Calls `use` with the picture of capture driver `index` (its average canvas when
// frame averaging is on and the average has content, else its frame canvas) while the
// driver's frame lock is held, or with null when there is no record, no picture or the
// lock timed out. With requestFrame the driver's grab thread is asked for a fresh
// frame first (without waiting for it). The record is created and connected when
// missing. Returns whether `use` got a picture.
bool WithDriverPicture(CDriverInfoList* drivers, uint32_t index, bool requestFrame,
                       const std::function<void(const COffscreenCanvas*)>& use);
