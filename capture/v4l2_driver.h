#pragma once
#include <memory>
#include <string>

#include "capture/capture_driver.h"
#include "platform/v4l2_device.h"

// Converts one frame as a V4L2 node delivers it (RGB24 from libv4l2, or BGR24, YUYV,
// UYVY, GREY) into out. False for an unknown format or a buffer too short for it.
bool ConvertV4l2Frame(const platform::V4l2FrameFormat& format, const uint8_t* data, size_t size, CaptureImage& out);

// A V4L2 capture node behind the driver interface.
class CV4l2Driver final : public ICaptureDriver {
 public:
  explicit CV4l2Driver(std::unique_ptr<platform::V4l2Stream> stream) : stream_(std::move(stream)) {}
  ~CV4l2Driver() override { Close(); }

  bool Open(std::string* error) override;
  void Close() override;
  bool IsOpen() const override { return stream_ && stream_->IsOpen(); }
  bool GetFrameSize(uint32_t& width, uint32_t& height) override;
  bool SetFrameSize(uint32_t width, uint32_t height) override;
  std::vector<std::pair<uint32_t, uint32_t>> FrameSizes() override;
  std::vector<CAPTURECONTROL> Controls() override;
  bool SetControl(uint32_t id, int32_t value) override;
  void SetFrameRate(uint32_t fps) override;
  GrabStatus Grab(CaptureImage& out, const platform::Event& cancel, uint32_t timeoutMs, std::string* error) override;

 private:
  std::unique_ptr<platform::V4l2Stream> stream_;
  platform::V4l2FrameFormat format_;
  uint32_t fps_ = 0;
};
