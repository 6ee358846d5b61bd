/*
 * Keeps one callback with the thread that installed it and runs it only there.
 */
#include "platform/caller_pump.h"

#include <mutex>
#include <thread>

namespace platform {
namespace {
std::mutex g_mutex;
std::function<void()> g_pump;
std::thread::id g_owner;
}  // namespace

void SetCallerPump(std::function<void()> pump) {
  std::lock_guard lock(g_mutex);
  g_pump = std::move(pump);
  g_owner = std::this_thread::get_id();
}

void PumpCallerEvents() {
  std::function<void()> pump;
  {
    std::lock_guard lock(g_mutex);
    if (!g_pump || g_owner != std::this_thread::get_id()) return;
    // Copied so that it runs unlocked; a pump re-entering here would otherwise deadlock.
    pump = g_pump;
  }
  pump();
}

}  // namespace platform
