// The overlay element record converter and the overlay file reader on hostile input.
// The first byte chooses: even, the bytes are a clipboard record; odd, an overlay file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "foundation/event_log.h"
#include "imaging/offscreen_canvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* body = data + 1;
  const size_t n = size - 1;
  if ((data[0] & 1) == 0) {
    OVERLAYELEMENT e;
    std::vector<uint8_t> record(kOverlayElementRecordSize, 0);
    std::memcpy(record.data(), body, n < record.size() ? n : record.size());
    if (ReadElementRecord(record.data(), record.size(), e)) {
      std::vector<uint8_t> again(kOverlayElementRecordSize);
      WriteElementRecord(e, again.data());
      OVERLAYELEMENT back;
      if (!ReadElementRecord(again.data(), again.size(), back)) __builtin_trap();
      COverlay o;
      o.AddElement(&back);
    }
    ReadElementRecord(body, n, e);  // any size
    return 0;
  }
  char path[] = "/tmp/fuzz-overlay-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, body, n) == static_cast<ssize_t>(n);
  close(fd);
  if (written) {
    COverlay o;
    o.Load(path, false);
    // Draw what loaded: geometry, clocks and calendars; text, files, downloads and the
    // screen are drawn as rectangles (they are not what this target looks at).
    COffscreenCanvas canvas;
    RECT frame{0, 0, 64, 48};
    if (canvas.Create(nullptr, &frame)) {
      for (OVERLAYELEMENT* e = o.First(); e; e = e->next)
        if (!((e->Type == kElementTime && (e->F1 & kF1AnalogClock)) ||
              (e->Type == kElementDate && (e->F1 & kF1Calendar)) || e->Type == kElementVideo))
          e->Type = kElementRectangle;
      o.Draw(&canvas, &frame, true, false);
    }
    o.SaveToString();
  }
  unlink(path);
  // What an input logged (a damaged file is reported) goes with it: entries kept from one
  // input to the next looked like a leak, and every such input cost a scan of the heap.
  GetMsgList().RemoveAll();
  return 0;
}
