#pragma once
#include "publish/publish_seams.h"

class CDriverInfoList;

// Detection stamps read from the capture driver list.
class CDriverMotionStamps : public IMotionStamps {
 public:
  explicit CDriverMotionStamps(CDriverInfoList& drivers) : drivers_(drivers) {}
  bool DetectionStamp(uint32_t driverIndex, uint32_t& stamp) override;

 private:
  CDriverInfoList& drivers_;
};
