#include "publish/driver_motion.h"

#include "capture/driver_info_list.h"

bool CDriverMotionStamps::DetectionStamp(uint32_t driverIndex, uint32_t& stamp) {
  // Under the list's lock, so the record cannot be removed while it is read.
  CMutexGuard guard(drivers_.Mutex(), drivers_.LockTimeoutMs());
  if (!guard) return false;
  DRIVERINFO* driver = drivers_.FindDriver(driverIndex);
  if (!driver) return false;
  stamp = driver->motion.detectionStamp.load();
  return true;
}
