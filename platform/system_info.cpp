/*
 * Reads the processor time counters of /proc/stat and tells whether the process runs as the
 * superuser. ReadCpuTimes fetches the text into a stack buffer and leaves the parsing to
 * ParseProcStat, which touches no file. The counters run since boot, so a load figure takes the
 * difference between two readings.
 */
#include "platform/system_info.h"

#include <unistd.h>

#include <string>

#include "platform/files.h"

namespace platform {

bool ParseProcStat(std::string_view text, CpuTimes& out) {
  out = CpuTimes{};
  bool found = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, 3) != "cpu") continue;
    // Lines such as "cpu0" raise the processor count; their ticks are left out because the
    // aggregate line already includes them.
    if (line.size() > 3 && line[3] >= '0' && line[3] <= '9') {
      ++out.processors;
      continue;
    }
    if (line.size() < 4 || line[3] != ' ') continue;
    // user nice system idle iowait irq softirq steal [guest guest_nice]
    uint64_t fields[8] = {};
    size_t pos = 4;
    int count = 0;
    while (count < 8 && pos < line.size()) {
      while (pos < line.size() && line[pos] == ' ') ++pos;
      if (pos >= line.size() || line[pos] < '0' || line[pos] > '9') break;
      uint64_t v = 0;
      while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') v = v * 10 + static_cast<uint64_t>(line[pos++] - '0');
      fields[count++] = v;
    }
    // "cpu  100 0 50 800 50" gives idle 850 and total 1000. Missing later fields count as zero,
    // but fewer than four fail the parse.
    if (count < 4) return false;
    out.idle = fields[3] + fields[4];
    for (uint64_t f : fields) out.total += f;
    found = true;
  }
  if (found && out.processors == 0) out.processors = 1;
  return found;
}

bool ReadCpuTimes(CpuTimes& out) {
  std::string text;
  // /proc files report size 0, so read them through a descriptor, not by their size.
  const int fd = OpenCloexec("/proc/stat", 0);
  if (fd < 0) return false;
  char buf[65536];
  const long long n = ReadFull(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return false;
  return ParseProcStat(std::string_view(buf, static_cast<size_t>(n)), out);
}

}  // namespace platform

namespace platform {

bool RunningAsSuperuser() { return geteuid() == 0; }

}  // namespace platform
