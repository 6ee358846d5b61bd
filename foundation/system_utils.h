#pragma once
#include "platform/system_info.h"

// Functions that reach the operating system as a whole.

// Asks the service manager to restart the machine (the remote administration page's
// reboot). Logs the request and, when it fails (no privilege, no systemd), the reason.
bool RebootSystem();

// Starts the program's own executable again, detached, with no parameters and no
// inherited descriptors beyond the standard ones; the caller then ends this instance.
bool RelaunchProgram();

// The processor load in percent since the previous call, 0 to 100; the first call of the
// run gives 0 (and on any failure 0). Meant for one caller (the main window's graph
// timer); calls from several threads share one measurement.
double GetCpuUsage();

// The measurement behind GetCpuUsage, fed with counters: the first sample gives 0; each
// later one gives 100 - (idle change / elapsed) * 100 / processors + 0.5, where elapsed
// is the total change divided by the processors (when it is 0 the idle change stands in
// for the quotient), held within 0 to 100.
class CCpuUsageMeter {
 public:
  double Sample(const platform::CpuTimes& times);

 private:
  bool first_ = true;
  double idle_ = 0;
  double time_ = 0;
};
