#include "publish/publish_clock.h"

#include <ctime>

#include "foundation/date_time.h"
#include "platform/ticks.h"

uint64_t CSystemPublishClock::Ticks() { return platform::TickCount(); }

// Both read the precise wall clock: time() follows the kernel's coarse clock, which turns a
// tick after it, so a pass woken for a new second could still read the old one.
uint32_t CSystemPublishClock::UtcSecondOfDay() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const time_t now = ts.tv_sec;
  struct tm utc {};
  if (!gmtime_r(&now, &utc)) return 0;
  return static_cast<uint32_t>(utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec);
}

uint32_t CSystemPublishClock::MsToNextSecond() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return 1000 - static_cast<uint32_t>(ts.tv_nsec / 1000000);
}

std::string CSystemPublishClock::FormatLocalTime(const std::string& format) {
  return CDateTime().Format(format.c_str());
}
