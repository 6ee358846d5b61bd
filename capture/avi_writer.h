#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Four-character codes as they are stored in AVI headers (first character in the low byte).
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr uint32_t kFourCCMjpg = MakeFourCC('M', 'J', 'P', 'G');

class CMjpegEncoder;
class COffscreenCanvas;

// Writes a video clip frame by frame into an AVI (RIFF, AVI 1.0 with an idx1 index)
// file: one video stream of 24-bit frames, stored uncompressed (bottom-up rows padded
// to 4 bytes, as a DIB) or as Motion JPEG. Frames are copied into the writer's own
// frame buffer at the clip's size first (stretched when the source has another size).
//
// Compressors: code 0 is uncompressed, "MJPG" is Motion JPEG through libjpeg-turbo.
// Any other code names a compressor that does not exist on this system; the clip is
// then written as MJPG and the event log says so once per code.
//
// One thread at a time; the publishing thread owns its writers.
class CAviWriter {
 public:
  // Frames beyond this much movie data are refused: the 32-bit sizes and offsets of an
  // AVI 1.0 file cannot describe more.
  static constexpr uint64_t kMaxMovieBytes = 1ull << 30;

  CAviWriter();
  virtual ~CAviWriter();
  CAviWriter(const CAviWriter&) = delete;
  CAviWriter& operator=(const CAviWriter&) = delete;

  // Creates (replacing) the file for frames of width x height at rate / scale frames per
  // second. params is the compressor's state: for MJPG a 32-bit JPEG quality (1-100;
  // 75 when absent). False, and the writer closed, on any failure, also for a zero rate
  // or scale or an empty size; a file created and not written whole is removed.
  bool Open(const std::string& path, int width, int height, uint32_t rate, uint32_t scale, uint32_t compressor,
            const void* params = nullptr, uint32_t paramsSize = 0);

  // Appends the canvas's picture as the next frame, stretched (halftone) to the clip's
  // size when it has another size. The caller holds the canvas's owner's lock.
  bool WriteFrame(const COffscreenCanvas* source);

  // Appends one frame given as BGR24 rows from its top row on, rowStride bytes apart
  // (negative for bottom-up memory). A source of another size is stretched. A frame
  // whose write fails is lost but counted; the writer stops accepting frames after a
  // failed write, so the file stays consistent.
  bool WriteFrameBgr(const uint8_t* topRow, int width, int height, ptrdiff_t rowStride);

  // Completes the file (sizes and index) and returns to the closed state; harmless
  // when closed. False when the file is not a whole clip: a frame's write or completing
  // the file failed (frames refused at the size limit leave it whole).
  bool Close();

  bool IsOpen() const { return fd_ >= 0; }
  uint32_t FrameCount() const { return frameCount_; }
  const std::string& FileName() const { return fileName_; }
  // The compressor the frames really go through (0 or "MJPG").
  uint32_t Compressor() const { return compressor_; }
  uint32_t SuggestedBufferSize() const { return suggestedBuffer_; }
  // Bytes of one uncompressed frame: height x DIB row stride.
  uint32_t FrameBytes() const { return static_cast<uint32_t>(frameStride_) * static_cast<uint32_t>(height_); }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The frame buffer that every frame passes through: top-down BGR24, DIB row stride.
  uint8_t* FrameBuffer() { return frame_.data(); }
  size_t FrameStride() const { return frameStride_; }
  // Writes the frame buffer as the next frame.
  bool WriteFrameBuffer();

 private:
  struct IndexEntry {
    uint32_t offset;  // from the 'movi' fourcc
    uint32_t size;
  };

  bool WriteHeaders();
  bool WriteChunk(uint32_t id, const uint8_t* data, size_t size);
  bool Finish();
  // A write failed: said once per clip, and the clip is damaged.
  void WriteFailed();

  int fd_ = -1;
  std::string fileName_;
  int width_ = 0;
  int height_ = 0;
  uint32_t rate_ = 0;
  uint32_t scale_ = 0;
  uint32_t compressor_ = 0;
  uint32_t requested_ = 0;
  uint32_t suggestedBuffer_ = 0;
  uint32_t frameCount_ = 0;
  uint32_t maxChunk_ = 0;
  bool failed_ = false;       // no more frames are taken
  bool writeFailed_ = false;  // a write failed: the file is damaged
  size_t frameStride_ = 0;
  std::vector<uint8_t> frame_;     // top-down
  std::vector<uint8_t> rowBuffer_;  // bottom-up copy for uncompressed frames
  std::vector<IndexEntry> index_;
  uint64_t moviStart_ = 0;  // file offset of the 'movi' fourcc
  uint64_t filePos_ = 0;
  std::unique_ptr<CMjpegEncoder> encoder_;
  std::unique_ptr<COffscreenCanvas> stretched_;
};
