// Window positions kept in a configuration file (groups "Positions" and
// "RemoteVideoPos"). The user interface turns its windows into WINDOWSTATE and back.
#include <string>

#include "foundation/config_file.h"

namespace {

constexpr int32_t kMinimumSide = 50;

// "Main" and "Topmost" give "Main (Topmost)". Saving and restoring both build their names here; a
// changed format would no longer find values already stored.
std::string ValueName(const char* windowName, const char* what) { return std::string(windowName) + " (" + what + ")"; }

// Shifting an unsigned copy gives the same bytes on any host, also for negative values: -2 becomes
// FE FF FF FF.
void PutLe32(uint8_t* p, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

int32_t GetLe32(const uint8_t* p) {
  // Each byte is widened before its shift; as a promoted int, a top byte of 128 or more would
  // reach the sign bit.
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

bool CConfigFile::SaveWindowPos(const WINDOWSTATE& window, const char* groupName, const char* windowName,
                                bool positionOnly) {
  if (!groupName || !windowName) return false;
  CFGGROUP* group = FindOrAddGroup(groupName);
  if (!group) return false;
  bool ok = SetDword(group, ValueName(windowName, "Topmost").c_str(), window.topmost ? 1 : 0);
  if (!positionOnly) {
    // The call stands before `&& ok`, so an earlier failure does not keep later values from being
    // written.
    ok = SetDword(group, ValueName(windowName, "Maximized").c_str(), window.maximized ? 1 : 0) && ok;
    ok = SetDword(group, ValueName(windowName, "Minimized").c_str(), window.minimized ? 1 : 0) && ok;
  }
  uint8_t rect[16];
  PutLe32(rect, window.rect.left);
  PutLe32(rect + 4, window.rect.top);
  PutLe32(rect + 8, window.rect.right);
  PutLe32(rect + 12, window.rect.bottom);
  return SetValue(group, ValueName(windowName, "Window Position").c_str(), kCfgBinary, sizeof rect, rect) && ok;
}

// Every refusal comes before the first assignment to `window`, so a false result leaves it
// unchanged.
bool CConfigFile::RestoreWindowPos(WINDOWSTATE& window, int32_t screenWidth, int32_t screenHeight,
                                   const char* groupName, const char* windowName, bool restoreSize,
                                   bool restorePosition, bool skipShow, bool restoreTopmost) const {
  if ((!restoreSize && !restorePosition) || !groupName || !windowName) return false;
  const CFGGROUP* group = FindGroup(groupName);
  if (!group) return false;
  const CFGVALUE* stored = FindValue(group, ValueName(windowName, "Window Position").c_str());
  if (!stored || !stored->HasData() || (stored->type != kCfgBinary && stored->type != kCfgUntyped)) return false;
  // A short value reads as if padded with zeros: 12 bytes leave bottom at 0, which the checks
  // below refuse. Bytes past 16 are ignored.
  uint8_t bytes[16] = {};
  for (size_t i = 0; i < sizeof bytes && i < stored->data.size(); ++i) bytes[i] = static_cast<uint8_t>(stored->data[i]);
  WINDOWRECT r;
  r.left = GetLe32(bytes);
  r.top = GetLe32(bytes + 4);
  r.right = GetLe32(bytes + 8);
  r.bottom = GetLe32(bytes + 12);
  // 64-bit differences, so that stored extremes cannot overflow.
  const int64_t width = int64_t(r.right) - r.left;
  const int64_t height = int64_t(r.bottom) - r.top;
  if (width < kMinimumSide || height < kMinimumSide) return false;
  // Once no edge is negative, width and height fit in 32 bits, which the casts below count on.
  if (r.left < 0 || r.top < 0 || r.right < 0 || r.bottom < 0) return false;
  if (r.left > screenWidth || r.right > screenWidth || r.top > screenHeight || r.bottom > screenHeight) return false;

  WINDOWRECT& w = window.rect;
  // What is not restored comes from the current frame: stored 100,100,500,400 over a window at
  // 10,20,210,170, position only, gives 100,100,300,250.
  const int32_t oldWidth = w.right - w.left;
  const int32_t oldHeight = w.bottom - w.top;
  const int32_t left = restorePosition ? r.left : w.left;
  const int32_t top = restorePosition ? r.top : w.top;
  const int32_t newWidth = restoreSize ? static_cast<int32_t>(width) : oldWidth;
  const int32_t newHeight = restoreSize ? static_cast<int32_t>(height) : oldHeight;
  w = {left, top, left + newWidth, top + newHeight};

  uint32_t flag = 0;
  if (restoreTopmost && GetDword(group, ValueName(windowName, "Topmost").c_str(), &flag)) window.topmost = flag != 0;
  if (!skipShow) {
    // GetDword leaves its output alone for a missing value, so a missing flag counts as 0 and
    // clears the state, whereas a missing topmost flag changes nothing.
    uint32_t maximized = 0, minimized = 0;
    GetDword(group, ValueName(windowName, "Maximized").c_str(), &maximized);
    GetDword(group, ValueName(windowName, "Minimized").c_str(), &minimized);
    window.maximized = maximized != 0;
    // Maximized wins when both flags are set.
    window.minimized = !window.maximized && minimized != 0;
  }
  return true;
}
