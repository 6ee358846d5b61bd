/*
 * Restarts the machine or the program through the platform layer, logging the reason on failure,
 * and measures processor load. GetCpuUsage feeds fresh counters to one shared meter, which
 * compares them with the previous sample.
 */
#include "foundation/system_utils.h"

#include <mutex>
#include <string>

#include "foundation/event_log.h"
#include "platform/process.h"

bool RebootSystem() {
  LogMessage("System", "Restarting the system on request", "", kLogInformation);
  std::string reason;
  if (platform::RequestReboot(&reason)) return true;
  LogMessage("System", "The system could not be restarted: " + reason, "", kLogError);
  return false;
}

bool RelaunchProgram() {
  std::string error;
  if (platform::RelaunchSelf(&error)) return true;
  LogMessage("System", "The program could not be started again: " + error, "", kLogError);
  return false;
}

double CCpuUsageMeter::Sample(const platform::CpuTimes& times) {
  // A reported count of 0 is taken as 1, since it is a divisor below.
  const double processors = times.processors ? times.processors : 1;
  const double idle = static_cast<double>(times.idle);
  const double now = static_cast<double>(times.total) / processors;
  if (first_) {
    first_ = false;
    idle_ = idle;
    time_ = now;
    return 0;
  }
  const double idleDelta = idle - idle_;
  const double timeDelta = now - time_;
  const double quotient = timeDelta != 0 ? idleDelta / timeDelta : idleDelta;
  // With 4 processors, a total up by 4000 and idle up by 3000, the elapsed time is 1000, the
  // quotient 3 and the load 100 - 75 + 0.5 = 25.5.
  double load = 100.0 - quotient * 100.0 / processors + 0.5;
  // Counter granularity can push the value past either end.
  if (load > 100) load = 100;
  if (load < 0) load = 0;
  idle_ = idle;
  time_ = now;
  return load;
}

double GetCpuUsage() {
  static std::mutex mutex;
  static CCpuUsageMeter meter;
  platform::CpuTimes times;
  if (!platform::ReadCpuTimes(times)) return 0;
  // The meter replaces its previous sample on each call, so callers must take turns.
  std::lock_guard<std::mutex> lock(mutex);
  return meter.Sample(times);
}
