#pragma once
#include "publish/publish_seams.h"

// The real clock: monotonic ticks, the UTC time of day and the local time.
class CSystemPublishClock : public IPublishClock {
 public:
  uint64_t Ticks() override;
  uint32_t UtcSecondOfDay() override;
  uint32_t MsToNextSecond() override;
  std::string FormatLocalTime(const std::string& format) override;
};
