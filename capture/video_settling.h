#pragma once

// The application's video-settling flag: set while drivers start and while a driver
// dialog is open, so that slow devices are not restarted by the grab watchdog.
// Any thread may read or set it.
void SetVideoSettling(bool settling);
bool IsVideoSettling();
