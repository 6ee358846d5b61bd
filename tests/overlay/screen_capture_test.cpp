/*
 * Maps one red window on an X server of its own and checks its capture at two levels: first
 * straight through the platform call, then through overlay elements drawn on an offscreen canvas.
 * The elements depend on the registered overlay services, so these are set before the first draw
 * and withdrawn at the end. Where Xvfb is not available the test is skipped.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "capture/special_text.h"
#include "foundation/config_file.h"
#include "imaging/offscreen_canvas.h"
#include "platform/ticks.h"
#include "platform/x11_capture.h"
#include "support/peer_process.h"
#include "support/xvfb_server.h"
#include "tool_runner.h"

namespace {

// Scale matches the 200 x 150 frame drawn later, so element rectangles are canvas pixels one to
// one.
OVERLAYELEMENT* Add(COverlay& o, uint32_t type, RECT r, const std::string& data) {
  OVERLAYELEMENT e;
  e.Type = type;
  e.Rect = r;
  e.Data = data;
  e.Scale = RECT{0, 0, 200, 150};
  return o.AddElement(&e);
}

}  // namespace

TEST(ScreenCapture, WindowsAndTheDesktopUnderXvfb) {
  XvfbServer server;
  if (server.Display().empty()) GTEST_SKIP() << "Xvfb is not available";
  ScopedDisplay display(server.Display());
  ::Display* d = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  const Window w = XCreateSimpleWindow(d, root, 40, 30, 60, 50, 0, 0, 0xFF0000);  // red
  XStoreName(d, w, "Peltrane Test Window");
  XMapWindow(d, w);
  XSync(d, False);
  XWindowAttributes wa{};
  // Mapping takes effect asynchronously. The comma expression refreshes wa before each check, for
  // about two seconds at most.
  for (int i = 0; i < 200 && (XGetWindowAttributes(d, w, &wa), wa.map_state != IsViewable); ++i)
    platform::SleepMs(10);
  ASSERT_EQ(wa.map_state, IsViewable);
  // Fills the window with its red background; the sync makes the server finish before the capture
  // reads it.
  XClearWindow(d, w);
  XSync(d, False);

  platform::ScreenPicture pic;
  ASSERT_EQ(platform::CaptureWindow("Peltrane Test Window", false, pic, nullptr), platform::ScreenCaptureResult::kOk);
  EXPECT_EQ(pic.width, 60);
  EXPECT_EQ(pic.height, 50);
  EXPECT_EQ(pic.bgr[2], 255);  // red, stored blue-green-red
  EXPECT_EQ(pic.bgr[0], 0);
  EXPECT_EQ(platform::CaptureWindow("No Such Window", false, pic, nullptr),
            platform::ScreenCaptureResult::kNoWindow);

  CConfigFile settings;
  OverlayServices services;
  services.mainSettings = &settings;
  SetOverlayServices(services);
  COverlay o;
  OVERLAYELEMENT* win = Add(o, kElementScreenCapture, RECT{0, 0, 60, 50}, "Peltrane Test Window");
  // The window's centre, (70, 55) on the screen, lands at 70 * 100 / 320 = 21 and 55 * 75 / 240 =
  // 17 in this element, so at (121, 17) on the canvas.
  OVERLAYELEMENT* desk = Add(o, kElementScreenCapture, RECT{100, 0, 200, 75}, "< desktop >");
  OVERLAYELEMENT* gone = Add(o, kElementScreenCapture, RECT{0, 80, 60, 130}, "No Such Window");
  COffscreenCanvas canvas;
  RECT frame{0, 0, 200, 150};
  ASSERT_TRUE(canvas.Create(nullptr, &frame));
  o.Draw(&canvas, &frame, true, true);
  EXPECT_EQ(canvas.GetPixel(30, 25), 0x0000FFu);  // COLORREF red
  ASSERT_TRUE(desk->cached);
  EXPECT_EQ(desk->cached->Width(), 320);  // "SShotWidth" default
  EXPECT_EQ(desk->cached->Height(), 240);
  // The window at (40, 30)-(100, 80) of the 320 x 240 screen, drawn into 100 x 75.
  EXPECT_EQ(canvas.GetPixel(100 + 70 * 100 / 320, 55 * 75 / 240), 0x0000FFu);
  EXPECT_FALSE(gone->cached);
  EXPECT_EQ(canvas.GetPixel(0, 80), 0x0000FFu);  // the placeholder's first dot

  // Too large a screenshot size: nothing is captured.
  settings.SetGroupString("Settings", "SShotWidth", "6000");
  o.Draw(&canvas, &frame, true, true);
  // No picture and a picture without a bitmap both count as not captured.
  EXPECT_FALSE(desk->cached && desk->cached->IsCreated());
  EXPECT_FALSE(win->cached && win->cached->IsCreated());  // nothing at all is captured
  EXPECT_EQ(canvas.GetPixel(100, 0), 0x0000FFu);

  // The active window and its title.
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  // The focus must have moved before the title is read. X accepts it only for a viewable window,
  // which the wait above ensured.
  XSync(d, False);
  EXPECT_EQ(SpecialTextValue(kSpecialForegroundWindow), "Peltrane Test Window");
  ASSERT_EQ(platform::CaptureWindow("", true, pic, nullptr), platform::ScreenCaptureResult::kOk);
  EXPECT_EQ(pic.width, 60);

  // The services point at the local settings, so they are withdrawn before it is destroyed.
  SetOverlayServices(OverlayServices{});
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}
