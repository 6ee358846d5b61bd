#pragma once
#include "capture/capture_driver.h"

// The built-in capture device: colour bars with a block that moves across them and a
// strip whose brightness cycles, drawn at the chosen frame size whenever a frame is
// grabbed. Bytes that come back with the note of an earlier grab (the frame canvas trades
// its previous picture for each new one) get only what changed since that moment; other
// bytes are checked row by row. It lets motion detection, composition and publishing run
// without a camera.
class CTestPatternDriver final : public ICaptureDriver {
 public:
  static constexpr uint32_t kDefaultWidth = 640;
  static constexpr uint32_t kDefaultHeight = 480;
  static constexpr uint32_t kMinSize = 16;
  static constexpr uint32_t kMaxWidth = 3840;
  static constexpr uint32_t kMaxHeight = 2160;

  CTestPatternDriver() = default;

  bool Open(std::string* error) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  bool GetFrameSize(uint32_t& width, uint32_t& height) override;
  bool SetFrameSize(uint32_t width, uint32_t height) override;
  std::vector<std::pair<uint32_t, uint32_t>> FrameSizes() override;
  // Brightness (an offset, -100 to 100) and contrast (per cent around mid-grey, 0 to 200).
  enum : uint32_t { kControlBrightness = 1, kControlContrast = 2 };
  std::vector<CAPTURECONTROL> Controls() override;
  bool SetControl(uint32_t id, int32_t value) override;
  void SetFrameRate(uint32_t fps) override { fps_ = fps; }
  GrabStatus Grab(CaptureImage& out, const platform::Event& cancel, uint32_t timeoutMs, std::string* error) override;

  // Draws the picture of the given moment into out, with the brightness and contrast
  // given; the same moment gives the same picture, whatever out held before.
  static void Render(CaptureImage& out, uint32_t width, uint32_t height, uint64_t elapsedMs, uint64_t frameNumber,
                     int32_t brightness = 0, int32_t contrast = 100);
  // The moment the last grab drew: Render of it gives the same picture.
  uint64_t LastElapsedMs() const { return lastMs_; }
  uint64_t LastFrameNumber() const { return frames_ - 1; }

  // What a grab drew, kept under the note it gave the bytes: the next grab into bytes of
  // a known note writes only where the two moments differ.
  struct Moment {
    uint64_t note = 0;
    uint32_t width = 0, height = 0;
    int32_t brightness = 0, contrast = 100;
    uint32_t blockX = 0, blockY = 0;
    uint8_t grey = 0, tick = 0;
  };

 private:
  bool open_ = false;
  uint32_t width_ = kDefaultWidth;
  uint32_t height_ = kDefaultHeight;
  uint32_t fps_ = 0;
  int32_t brightness_ = 0;
  int32_t contrast_ = 100;
  uint64_t openedAt_ = 0;
  uint64_t lastMs_ = 0;
  uint64_t frames_ = 0;
  // The last few grabs' moments: a grab's bytes come back after one or two others.
  Moment drawn_[4];
  size_t nextSlot_ = 0;
};
