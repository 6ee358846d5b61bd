#pragma once
// The main window's message table: the numbers the other parts of the program and the
// stored settings know them by. On this platform each is a handler of CMainFrame that
// runs on the interface thread; senders on other threads queue a call to it.
#include <cstdint>

enum : uint32_t {
  kWmUser = 0x0400,
  WM_IMAGELIST_NOTIFY = kWmUser + 101,
  WM_WEB_LISTENER = kWmUser + 102,
  WM_WEB_REQUEST = kWmUser + 103,
  WM_TRAY_NOTIFY = kWmUser + 104,
  WM_FRAME_READY = kWmUser + 105,
  WM_EXIT_REQUEST = kWmUser + 106,
  WM_APP_PING = kWmUser + 107,
  WM_SET_STATUS = kWmUser + 108,
  WM_TOOLBAR_CMD = kWmUser + 109,
  WM_TOOLBAR_STATE = kWmUser + 110,
  WM_OVERLAYBAR_CMD = kWmUser + 111,
  WM_OVERLAYBAR_STATE = kWmUser + 112,
  WM_WEBBAR_CMD = kWmUser + 113,
  WM_WEBBAR_STATE = kWmUser + 114,
  WM_MOTION_NOTIFY = kWmUser + 802,
  WM_GRAPH_EVENT = kWmUser + 803,
};

// WM_WEB_REQUEST's two notices.
enum : uint32_t {
  kWebStatusWritten = 0x80000001,
  kWebAccessCheck = 0x80000002,
};

// WM_IMAGELIST_NOTIFY.
enum : uint32_t { kImageListSelChanged = 1, kImageListViewImage = 2 };

// Graph event kinds and the icon each is drawn with.
enum : uint32_t {
  kGraphEventFtp = 2,       // icon 192
  kGraphEventEmail = 3,     // icon 363
  kGraphEventDisk = 4,      // icon 364
  kGraphEventWebServed = 5, // icon 368
  kGraphEventWeb404 = 6,    // icon 207
};

// The two timers.
enum : int { kTimer101 = 101, kTimer102 = 102 };
constexpr int kTimer101PeriodMs = 3000;
constexpr int kTimer102PeriodMs = 1000;
// An edited image's files are written this long after its last edit (timer 102 writes
// them), so a crash loses only the last seconds; a write that failed is tried again later.
constexpr int64_t kImageSaveDelayMs = 3000;
constexpr int64_t kImageSaveRetryMs = 30000;

// Tray notices (the mouse message of WM_TRAY_NOTIFY).
enum class TrayEvent { kLeftClick, kDoubleClick, kRightClick, kOther };
