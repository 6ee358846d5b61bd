#include "capture/special_text.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "capture/overlay_element.h"
#include "platform/files.h"
#include "platform/x11_capture.h"

double SpecialTextCpuLoad() {
  static std::mutex mutex;
  static bool first = true;
  static unsigned long long lastIdle = 0, lastTotal = 0;
  std::string text;
  if (!platform::ReadWholeFile("/proc/stat", text, 1 << 20)) return 0;
  unsigned long long v[8] = {};
  if (std::sscanf(text.c_str(), "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5], &v[6], &v[7]) < 4)
    return 0;
  const unsigned long long idle = v[3] + v[4];
  unsigned long long total = 0;
  for (unsigned long long x : v) total += x;
  std::lock_guard<std::mutex> lock(mutex);
  double load = 0;
  if (!first && total > lastTotal) {
    const double dt = static_cast<double>(total - lastTotal);
    const double di = idle >= lastIdle ? static_cast<double>(idle - lastIdle) : 0.0;
    load = 100.0 * (dt - di) / dt;
    if (load < 0) load = 0;
    if (load > 100) load = 100;
  }
  first = false;
  lastIdle = idle;
  lastTotal = total;
  return load;
}

std::string SpecialTextValue(uint32_t kind) {
  if (kind == kSpecialForegroundWindow) {
    std::string title;
    platform::GetForegroundWindowTitle(title, nullptr);
    return title;
  }
  if (kind == kSpecialCpuLoad) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2.0f%%", SpecialTextCpuLoad());
    return buf;
  }
  return {};
}
