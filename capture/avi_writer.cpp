/*
 * Writes a video clip as an AVI file with one stream, either uncompressed 24-bit rows or Motion
 * JPEG. Open lays down headers with zeros where sizes and counts are not known yet, each stored
 * frame is appended as a chunk and noted in index_, and Close adds the index and patches the
 * zeros. Both ways to hand in a frame end in frame_, a top-down buffer of the clip's size, which
 * WriteFrameBuffer encodes or flips. filePos_ has to match the bytes appended, since index offsets
 * and patched sizes come from it.
 */
#include "capture/avi_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "capture/avi_writer_mjpeg.h"
#include "foundation/event_log.h"
#include "imaging/offscreen_canvas.h"
#include "platform/files.h"

namespace {

constexpr uint32_t kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t kList = MakeFourCC('L', 'I', 'S', 'T');
constexpr uint32_t kAviForm = MakeFourCC('A', 'V', 'I', ' ');
constexpr uint32_t kHdrl = MakeFourCC('h', 'd', 'r', 'l');
constexpr uint32_t kAvih = MakeFourCC('a', 'v', 'i', 'h');
constexpr uint32_t kStrl = MakeFourCC('s', 't', 'r', 'l');
constexpr uint32_t kStrh = MakeFourCC('s', 't', 'r', 'h');
constexpr uint32_t kStrf = MakeFourCC('s', 't', 'r', 'f');
constexpr uint32_t kStrn = MakeFourCC('s', 't', 'r', 'n');
constexpr uint32_t kVids = MakeFourCC('v', 'i', 'd', 's');
constexpr uint32_t kMovi = MakeFourCC('m', 'o', 'v', 'i');
constexpr uint32_t kIdx1 = MakeFourCC('i', 'd', 'x', '1');
// The leading 00 is the stream number. WriteFrameBuffer and Finish both pick the id from
// compressor_, so the index names the same id as the chunks it points to.
constexpr uint32_t kChunkDib = MakeFourCC('0', '0', 'd', 'b');
constexpr uint32_t kChunkCompressed = MakeFourCC('0', '0', 'd', 'c');
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAviifKeyframe = 0x10;
constexpr char kStreamName[] = "Peltrane video";

// Header offsets patched at close (from the start of the file).
constexpr uint64_t kRiffSizeAt = 4;
// The sums follow the layout in WriteHeaders: RIFF header 12, LIST header 12, chunk header 8, then
// the field's place in avih, giving 48. A field added or moved there shifts these offsets, and
// Finish would overwrite the wrong bytes.
constexpr uint64_t kAvihTotalFramesAt = 12 + 12 + 8 + 16;
constexpr uint64_t kStrhLengthAt = 12 + 12 + 8 + 56 + 12 + 8 + 32;
constexpr uint64_t kAvihMaxBytesAt = 12 + 12 + 8 + 4;

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Shifts put the low byte first, the order RIFF requires, whatever the host's own byte order.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Bytes in one 24-bit row, rounded up to a multiple of 4 as a DIB requires: width 5 gives 15 + 3 =
// 18, masked down to 16.
size_t DibStride(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3); }

uint32_t UpperFourCC(uint32_t code) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t c = static_cast<uint8_t>(code >> (8 * i));
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    out |= static_cast<uint32_t>(c) << (8 * i);
  }
  return out;
}

std::string FourCCText(uint32_t code) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(code >> (8 * i));
    // An unprintable byte becomes a question mark, so a damaged code cannot put control characters
    // into the log.
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

// Logs once per code and process that a compressor is missing and MJPG stands in.
void ReportMissingCompressor(uint32_t code) {
  // The set is shared by all writers in the process, so the lock covers both the lookup and the
  // insert.
  static std::mutex mutex;
  static std::set<uint32_t> reported;
  std::lock_guard<std::mutex> lock(mutex);
  if (!reported.insert(code).second) return;
  std::string text = "The video compressor \"" + FourCCText(code) +
                     "\" does not exist on this system; clips are written with Motion JPEG (\"MJPG\") instead.";
  LogMessage("AVI", text.c_str(), nullptr, kLogWarning);
}

// Writes at a fixed offset without moving the descriptor's position, so patching a header leaves
// the append position alone. Short writes continue where they stopped; a write of 0 bytes counts
// as failure, as the loop could otherwise spin forever.
bool PWriteAll(int fd, const void* data, size_t size, uint64_t at) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    at += static_cast<uint64_t>(n);
  }
  return true;
}

bool Patch32(int fd, uint64_t at, uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 24)};
  return PWriteAll(fd, b, 4, at);
}

}  // namespace

CAviWriter::CAviWriter() = default;

// Completes a clip that is still open, but the result is lost here; a caller who needs to know
// whether the clip is whole calls Close itself.
CAviWriter::~CAviWriter() { Close(); }

bool CAviWriter::Open(const std::string& path, int width, int height, uint32_t rate, uint32_t scale,
                      uint32_t compressor, const void* params, uint32_t paramsSize) {
  // Ends any clip still open and resets the members, even if the new arguments are then refused.
  Close();
  if (path.empty() || width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
  // A zero rate or scale would give a frame time of nothing or infinity.
  if (rate == 0 || scale == 0) return false;
  // Keeps suggestedBuffer_ within 32 bits: the largest size let through above, 32767 by 32767,
  // needs 4,294,705,156 bytes.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 > 0xFFFFFFFFull) return false;

  uint32_t actual = 0;
  if (compressor != 0) {
    // Zero means uncompressed and any other code is written as MJPG. The comparison ignores case,
    // so a lower-case mjpg raises no warning.
    actual = kFourCCMjpg;
    if (UpperFourCC(compressor) != kFourCCMjpg) ReportMissingCompressor(compressor);
  }
  int quality = 75;
  if (actual == kFourCCMjpg && params && paramsSize >= 4) {
    // The first four bytes of params are read as the JPEG quality, copied out because the pointer
    // may be unaligned. Values outside 1 to 100 leave the default of 75.
    int32_t q;
    std::memcpy(&q, params, 4);
    if (q >= 1 && q <= 100) quality = q;
  }

  fileName_ = path;
  width_ = width;
  height_ = height;
  rate_ = rate;
  scale_ = scale;
  requested_ = compressor;
  compressor_ = actual;
  frameStride_ = DibStride(width);
  suggestedBuffer_ = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
  frame_.assign(frameStride_ * static_cast<size_t>(height), 0);
  if (actual == kFourCCMjpg) encoder_ = std::make_unique<CMjpegEncoder>(quality);

  fd_ = platform::OpenCloexec(platform::NativePath(path), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd_ < 0 || !WriteHeaders()) {
    if (fd_ >= 0) {
      // A file it began and could not go on with holds no clip (a full disk leaves 0 bytes).
      ::close(fd_);
      // Cleared before Close, which would otherwise run Finish on a closed descriptor.
      fd_ = -1;
      unlink(platform::NativePath(path).c_str());
    }
    Close();
    return false;
  }
  return true;
}

bool CAviWriter::WriteHeaders() {
  std::vector<uint8_t> h;
  h.reserve(512);
  const uint32_t frameBytes = FrameBytes();
  // The headers' own sizes: avih 56, strh 56, strf 40, strn padded to even.
  const uint32_t strnSize = sizeof(kStreamName);
  // The name takes 15 bytes with its terminator and is padded to 16. Its own chunk size stays 15,
  // while the enclosing lists count the pad byte: strlSize is 140 and hdrlSize 216.
  const uint32_t strnPadded = (strnSize + 1) & ~1u;
  const uint32_t strlSize = 4 + (8 + 56) + (8 + 40) + (8 + strnPadded);
  const uint32_t hdrlSize = 4 + (8 + 56) + (8 + strlSize);

  Put32(h, kRiff);
  Put32(h, 0);  // patched at close
  Put32(h, kAviForm);
  Put32(h, kList);
  Put32(h, hdrlSize);
  Put32(h, kHdrl);

  Put32(h, kAvih);
  Put32(h, 56);
  // Frame time in whole microseconds, computed in 64 bits: rate 30000 with scale 1001 gives 33366.
  // The exact ratio is kept in strh below.
  uint64_t usPerFrame = 1000000ull * scale_ / rate_;
  Put32(h, static_cast<uint32_t>(usPerFrame > 0xFFFFFFFFull ? 0xFFFFFFFFull : usPerFrame));
  Put32(h, 0);  // max bytes per second, patched at close
  Put32(h, 0);  // padding granularity
  Put32(h, kAvifHasIndex);
  Put32(h, 0);  // total frames, patched
  Put32(h, 0);  // initial frames
  Put32(h, 1);  // streams
  Put32(h, suggestedBuffer_);
  Put32(h, static_cast<uint32_t>(width_));
  Put32(h, static_cast<uint32_t>(height_));
  for (int i = 0; i < 4; ++i) Put32(h, 0);

  Put32(h, kList);
  Put32(h, strlSize);
  Put32(h, kStrl);
  Put32(h, kStrh);
  Put32(h, 56);
  Put32(h, kVids);
  Put32(h, compressor_);
  Put32(h, 0);  // flags
  Put16(h, 0);  // priority
  Put16(h, 0);  // language
  Put32(h, 0);  // initial frames
  Put32(h, scale_);
  Put32(h, rate_);
  Put32(h, 0);  // start
  Put32(h, 0);  // length, patched
  Put32(h, suggestedBuffer_);
  Put32(h, 0xFFFFFFFFu);  // quality: the default
  Put32(h, 0);            // sample size
  Put16(h, 0);
  Put16(h, 0);
  Put16(h, static_cast<uint16_t>(width_));
  Put16(h, static_cast<uint16_t>(height_));

  Put32(h, kStrf);
  Put32(h, 40);
  Put32(h, 40);
  Put32(h, static_cast<uint32_t>(width_));
  Put32(h, static_cast<uint32_t>(height_));  // positive: bottom-up rows
  Put16(h, 1);
  Put16(h, 24);
  Put32(h, compressor_);  // BI_RGB (0) or the compressor's code
  Put32(h, frameBytes);
  Put32(h, 0);
  Put32(h, 0);
  Put32(h, 0);
  Put32(h, 0);

  Put32(h, kStrn);
  Put32(h, strnSize);
  for (size_t i = 0; i < strnSize; ++i) h.push_back(static_cast<uint8_t>(kStreamName[i]));
  if (strnPadded != strnSize) h.push_back(0);

  Put32(h, kList);
  Put32(h, 0);  // movi size, patched
  // Points at the movi tag itself, byte 244, with the list's size field 4 bytes before it. Index
  // offsets count from here, so the first chunk, at byte 248, has offset 4.
  moviStart_ = h.size();
  Put32(h, kMovi);

  if (!platform::WriteAll(fd_, h.data(), h.size())) return false;
  filePos_ = h.size();
  return true;
}

bool CAviWriter::WriteChunk(uint32_t id, const uint8_t* data, size_t size) {
  uint64_t moviBytes = filePos_ - moviStart_;
  // Counts the 16-byte index entry of every frame so far and of this one, so room for the index is
  // reserved before the chunk is accepted.
  if (moviBytes + size + 8 + 16ull * (index_.size() + 1) > kMaxMovieBytes) {
    LogMessage("AVI", ("The clip \"" + fileName_ + "\" has reached its size limit; further frames are dropped.").c_str(),
               nullptr, kLogWarning);
    // Stops later frames before they get here, so the message appears once per clip. writeFailed_
    // stays false: the clip is merely shorter, and Close can still report success.
    failed_ = true;
    return false;
  }
  uint8_t head[8];
  std::memcpy(head, &id, 4);  // little-endian host
  uint32_t sz = static_cast<uint32_t>(size);
  std::memcpy(head + 4, &sz, 4);
  static const uint8_t pad = 0;
  // Lets WriteFailed tell a real system error from a failure that set none.
  errno = 0;
  bool ok = platform::WriteAll(fd_, head, 8) && platform::WriteAll(fd_, data, size) &&
            ((size & 1) == 0 || platform::WriteAll(fd_, &pad, 1));
  if (!ok) {
    // A chunk cut short lies in the file where the index should follow: the clip is damaged.
    WriteFailed();
    return false;
  }
  index_.push_back({static_cast<uint32_t>(filePos_ - moviStart_), sz});
  // The pad byte moves the position but is not part of the recorded size: a 101-byte frame
  // advances it by 110.
  filePos_ += 8 + size + (size & 1);
  if (sz > maxChunk_) maxChunk_ = sz;
  return true;
}

bool CAviWriter::WriteFrameBuffer() {
  if (fd_ < 0) return false;
  ++frameCount_;  // a lost frame is counted too
  if (failed_) return false;
  if (compressor_ == kFourCCMjpg) {
    // A failed encode loses this frame alone; failed_ stays unset and the next frame is tried.
    if (!encoder_->Encode(frame_.data(), width_, height_, static_cast<ptrdiff_t>(frameStride_))) return false;
    return WriteChunk(kChunkCompressed, encoder_->Data(), encoder_->Size());
  }
  // A DIB stores its bottom row first.
  rowBuffer_.resize(frame_.size());
  for (int y = 0; y < height_; ++y)
    std::memcpy(rowBuffer_.data() + static_cast<size_t>(height_ - 1 - y) * frameStride_,
                frame_.data() + static_cast<size_t>(y) * frameStride_, frameStride_);
  return WriteChunk(kChunkDib, rowBuffer_.data(), rowBuffer_.size());
}

bool CAviWriter::WriteFrameBgr(const uint8_t* topRow, int width, int height, ptrdiff_t rowStride) {
  if (fd_ < 0 || !topRow || width <= 0 || height <= 0) return false;
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  if (width == width_ && height == height_) {
    // Copies pixels only, so the padding at the end of each row keeps the zeros set in Open.
    for (int y = 0; y < height_; ++y)
      std::memcpy(frame_.data() + static_cast<size_t>(y) * frameStride_, topRow + y * rowStride, rowBytes);
  } else {
    // Nearest-neighbour stretch through a column table.
    std::vector<int> cols(static_cast<size_t>(width_));
    // Takes the source pixel under the middle of each target pixel, as a byte offset. From 4
    // columns to 2, x = 0 gives pixel 1 and x = 1 gives pixel 3, stored as 3 and 9.
    for (int x = 0; x < width_; ++x)
      cols[static_cast<size_t>(x)] =
          static_cast<int>((static_cast<int64_t>(x) * width + width / 2) / width_) * 3;
    for (int y = 0; y < height_; ++y) {
      int sy = static_cast<int>((static_cast<int64_t>(y) * height + height / 2) / height_);
      if (sy >= height) sy = height - 1;
      const uint8_t* src = topRow + sy * rowStride;
      uint8_t* dst = frame_.data() + static_cast<size_t>(y) * frameStride_;
      for (int x = 0; x < width_; ++x) {
        int sx = cols[static_cast<size_t>(x)];
        if (sx > (width - 1) * 3) sx = (width - 1) * 3;
        dst[x * 3] = src[sx];
        dst[x * 3 + 1] = src[sx + 1];
        dst[x * 3 + 2] = src[sx + 2];
      }
    }
  }
  return WriteFrameBuffer();
}

bool CAviWriter::WriteFrame(const COffscreenCanvas* source) {
  if (fd_ < 0 || !source || !source->IsCreated()) return false;
  if (source->Width() == width_ && source->Height() == height_)
    return WriteFrameBgr(source->Bits(), width_, height_, static_cast<ptrdiff_t>(source->Stride()));
  // The canvas is kept until Close for later frames of another size. Once drawn into it, the
  // picture has the clip's size and takes the plain copy path.
  if (!stretched_) stretched_ = std::make_unique<COffscreenCanvas>();
  RECT r{0, 0, width_, height_};
  if (!stretched_->Create(nullptr, &r) || !source->DrawWith(stretched_.get(), &r, 1, CanvasDrawOptions{})) return false;
  return WriteFrameBgr(stretched_->Bits(), width_, height_, static_cast<ptrdiff_t>(stretched_->Stride()));
}

bool CAviWriter::Finish() {
  // The index: every frame is a key frame (each is complete on its own).
  std::vector<uint8_t> idx;
  idx.reserve(8 + 16 * index_.size());
  Put32(idx, kIdx1);
  Put32(idx, static_cast<uint32_t>(16 * index_.size()));
  const uint32_t id = compressor_ == kFourCCMjpg ? kChunkCompressed : kChunkDib;
  for (const IndexEntry& e : index_) {
    Put32(idx, id);
    Put32(idx, kAviifKeyframe);
    Put32(idx, e.offset);
    Put32(idx, e.size);
  }
  const uint64_t moviSize = filePos_ - moviStart_;
  bool ok = platform::WriteAll(fd_, idx.data(), idx.size());
  // With a single 101-byte frame, filePos_ is 358, moviSize 114 and the index 24 bytes, so total
  // is 382 and the RIFF size, which leaves out its own 8-byte header, is 374.
  const uint64_t total = filePos_ + idx.size();
  // Counts stored frames, not frameCount_, which includes lost ones.
  const uint32_t frames = static_cast<uint32_t>(index_.size());
  uint64_t bytesPerSec = static_cast<uint64_t>(maxChunk_) * rate_ / scale_;
  // Patching starts only once the index is written, and the first failure skips the rest.
  ok = ok && Patch32(fd_, kRiffSizeAt, static_cast<uint32_t>(total - 8)) &&
       Patch32(fd_, moviStart_ - 4, static_cast<uint32_t>(moviSize)) &&
       Patch32(fd_, kAvihTotalFramesAt, frames) && Patch32(fd_, kStrhLengthAt, frames) &&
       Patch32(fd_, kAvihMaxBytesAt, static_cast<uint32_t>(bytesPerSec > 0xFFFFFFFFull ? 0xFFFFFFFFull : bytesPerSec));
  return ok;
}

void CAviWriter::WriteFailed() {
  if (!writeFailed_) {
    // Read before anything else can change errno; EIO stands in when no cause was set.
    const int err = errno != 0 ? errno : EIO;
    LogMessage("AVI", ("Cannot write the clip \"" + fileName_ + "\": " + platform::ErrnoText(err)).c_str(), nullptr,
               kLogError);
  }
  failed_ = true;
  writeFailed_ = true;
}

bool CAviWriter::Close() {
  bool ok = true;
  if (fd_ >= 0) {
    // Clears an old error, so that a failure in Finish is not logged with an unrelated cause.
    errno = 0;
    if (!Finish()) WriteFailed();
    // Also false when an earlier chunk failed, even if the index was written. With no clip open,
    // Close returns true.
    ok = !writeFailed_;
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
  }
  encoder_.reset();
  stretched_.reset();
  frame_.clear();
  frame_.shrink_to_fit();
  rowBuffer_.clear();
  rowBuffer_.shrink_to_fit();
  index_.clear();
  index_.shrink_to_fit();
  fileName_.clear();
  width_ = height_ = 0;
  rate_ = scale_ = 0;
  compressor_ = requested_ = 0;
  suggestedBuffer_ = 0;
  frameCount_ = 0;
  maxChunk_ = 0;
  failed_ = false;
  writeFailed_ = false;
  frameStride_ = 0;
  moviStart_ = filePos_ = 0;
  return ok;
}
