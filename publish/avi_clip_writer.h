#pragma once
#include <memory>

#include "publish/publish_seams.h"

class CAviWriter;

// A task's clip, written by the AVI writer. The publishing thread owns it.
class CAviClipWriter : public IClipWriter {
 public:
  CAviClipWriter();
  ~CAviClipWriter() override;

  bool IsOpen() const override;
  bool Open(const std::string& path, uint32_t width, uint32_t height, uint32_t rate, uint32_t scale, uint32_t fourCC,
            const std::vector<uint8_t>& codecData) override;
  bool WriteFrame(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) override;
  std::string FileName() const override;
  bool Close() override;

 private:
  std::unique_ptr<CAviWriter> writer_;
};
