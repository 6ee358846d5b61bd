/*
 * Serves pictures of the image list by name, to be encoded, saved or measured, or added to a clip.
 * An encode at the picture's own size goes through the list's EncodeShared; the other paths that
 * read pixels make a private CImageWrapper copy, so their slow work runs on that copy. A missing
 * image is told apart from a failed encode or save, and the latter always comes with an error
 * text.
 */
#include "publish/image_source.h"

#include <climits>

#include "capture/image_list.h"
#include "imaging/image_wrapper.h"

namespace {

// Clamped because a plain cast of a value above INT_MAX, such as 3000000000, would come out
// negative; it becomes 2147483647 here. Zero passes through unchanged.
int Dimension(uint32_t v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

}  // namespace

// True says only that the image exists; whether ComposeIfChanged had anything to do is not passed
// on.
bool CImgListPublishImages::ComposeImage(const std::string& name) {
  if (!images_.FindImage(name.c_str())) return false;
  images_.ComposeIfChanged(name.c_str());
  return true;
}

// On false, width and height keep what the caller had in them. The sizes are checked before the
// casts, since a negative one would turn into a huge unsigned number.
bool CImgListPublishImages::PictureSize(const std::string& name, uint32_t& width, uint32_t& height) {
  CImageWrapper copy;
  if (!images_.CopyImage(name.c_str(), &copy) || copy.GetWidth() <= 0 || copy.GetHeight() <= 0) return false;
  width = static_cast<uint32_t>(copy.GetWidth());
  height = static_cast<uint32_t>(copy.GetHeight());
  return true;
}

PictureResult CImgListPublishImages::EncodePicture(const std::string& name, uint32_t width, uint32_t height,
                                                   const std::string& fileName, int quality,
                                                   std::vector<uint8_t>& out, std::string& error) {
  // Both sizes zero ask for the picture's own size. If only one is zero, the scaled copy below is
  // made and CopyImage receives that zero.
  if (width == 0 && height == 0) {
    SharedBytes bytes;
    switch (images_.EncodeShared(name.c_str(), fileName.c_str(), quality, bytes, &error)) {
      case SharedPictureResult::kOk: out.assign(bytes->begin(), bytes->end()); return PictureResult::kDone;
      case SharedPictureResult::kNoImage:
      case SharedPictureResult::kComposeFailed: return PictureResult::kNoImage;
      case SharedPictureResult::kEncodeFailed:
        if (error.empty()) error = "Cannot encode " + fileName;
        return PictureResult::kFailed;
    }
  }
  CImageWrapper copy;
  if (!images_.CopyImage(name.c_str(), &copy, Dimension(width), Dimension(height))) return PictureResult::kNoImage;
  // A negative quality leaves the copy's own JPEG quality in force.
  if (quality >= 0) copy.SetJpegQuality(quality);
  uint8_t* data = nullptr;
  size_t size = 0;
  if (!copy.Encode(&data, &size, fileName.c_str()) || !data || !size) {
    error = copy.GetLastError();
    if (error.empty()) error = "Cannot encode " + fileName;
    return PictureResult::kFailed;
  }
  // The bytes are copied out while `copy`, which encoded them, is still alive.
  out.assign(data, data + size);
  return PictureResult::kDone;
}

PictureResult CImgListPublishImages::SavePicture(const std::string& name, uint32_t width, uint32_t height,
                                                 const std::string& path, std::string& error) {
  CImageWrapper copy;
  if (!images_.CopyImage(name.c_str(), &copy, Dimension(width), Dimension(height))) return PictureResult::kNoImage;
  if (!copy.Save(path.c_str())) {
    error = copy.GetLastError();
    if (error.empty()) error = "Cannot save " + path;
    return PictureResult::kFailed;
  }
  return PictureResult::kDone;
}

bool CImgListPublishImages::WriteClipFrame(const std::string& name, IClipWriter& writer) {
  CImageWrapper copy;
  if (!images_.CopyImage(name.c_str(), &copy)) return false;
  const COffscreenCanvas& canvas = copy.Canvas();
  if (!canvas.Bits()) return false;
  // The stride goes along with the width because a canvas row may take more bytes than its pixels
  // need.
  return writer.WriteFrame(canvas.Bits(), static_cast<uint32_t>(canvas.Width()), static_cast<uint32_t>(canvas.Height()),
                           static_cast<uint32_t>(canvas.Stride()));
}

bool CImgListPublishImages::CopyImage(const char* imageName, CImageWrapper* into) {
  return imageName && into && images_.CopyImage(imageName, into);
}

int CImgListPublishImages::JpegQuality() { return static_cast<int>(settings_.JpegQuality()); }
