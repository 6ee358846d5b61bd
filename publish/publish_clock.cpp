#include "publish/publish_clock.h"

#include <ctime>

#include "foundation/date_time.h"
#include "platform/ticks.h"

uint64_t CSystemPublishClock::Ticks() { return platform::TickCount(); }

uint32_t CSystemPublishClock::UtcSecondOfDay() {
  const time_t now = time(nullptr);
  struct tm utc {};
  if (!gmtime_r(&now, &utc)) return 0;
  return static_cast<uint32_t>(utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec);
}

std::string CSystemPublishClock::FormatLocalTime(const std::string& format) {
  return CDateTime().Format(format.c_str());
}
