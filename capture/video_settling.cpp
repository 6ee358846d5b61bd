/*
 * Keeps one atomic flag, false at start, needing no lock.
 */
#include "capture/video_settling.h"

#include <atomic>

namespace {
std::atomic<bool> g_settling{false};
}

void SetVideoSettling(bool settling) { g_settling.store(settling); }
bool IsVideoSettling() { return g_settling.load(); }
