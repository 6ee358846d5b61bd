#pragma once
#include <cstdint>
#include <string_view>

namespace platform {

// Processor time counters since boot, in clock ticks, summed over every processor.
struct CpuTimes {
  uint64_t idle = 0;   // idle + iowait
  uint64_t total = 0;  // every state (guest time is already inside user time)
  uint32_t processors = 0;
};

// Reads the aggregate "cpu" line and counts the "cpuN" lines of /proc/stat text.
bool ParseProcStat(std::string_view text, CpuTimes& out);
bool ReadCpuTimes(CpuTimes& out);

}  // namespace platform

namespace platform {

// Whether the process runs with the superuser's rights (embedded browsers refuse to
// sandbox their renderers then).
bool RunningAsSuperuser();

}  // namespace platform
