/*
 * Forwards the clip calls to one CAviWriter, made in the constructor and kept for the object's
 * whole life, and checks sizes where unsigned values become int.
 */
#include "publish/avi_clip_writer.h"

#include <climits>

#include "capture/avi_writer.h"

CAviClipWriter::CAviClipWriter() : writer_(std::make_unique<CAviWriter>()) {}

// Defined here because unique_ptr needs the complete CAviWriter to delete it, and the header only
// declares that class.
CAviClipWriter::~CAviClipWriter() = default;

bool CAviClipWriter::IsOpen() const { return writer_->IsOpen(); }

bool CAviClipWriter::Open(const std::string& path, uint32_t width, uint32_t height, uint32_t rate, uint32_t scale,
                          uint32_t fourCC, const std::vector<uint8_t>& codecData) {
  // A size above INT_MAX would turn negative in the casts below, so it is refused before the
  // writer is called.
  if (width > INT_MAX || height > INT_MAX) return false;
  return writer_->Open(path, static_cast<int>(width), static_cast<int>(height), rate, scale, fourCC,
                       codecData.empty() ? nullptr : codecData.data(), static_cast<uint32_t>(codecData.size()));
}

bool CAviClipWriter::WriteFrame(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
  if (width > INT_MAX || height > INT_MAX) return false;
  return writer_->WriteFrameBgr(pixels, static_cast<int>(width), static_cast<int>(height), stride);
}

std::string CAviClipWriter::FileName() const { return writer_->IsOpen() ? writer_->FileName() : std::string(); }

bool CAviClipWriter::Close() { return writer_->Close(); }
