/*
 * Holds one picture as a 24-bit canvas together with the colour depth it should be written in, and
 * moves it between files, memory blocks and other canvases. Load and Decode turn a name or bare
 * type into a format id and pass the bytes to one decoding switch; Save, Encode and EncodeCanvas
 * share one encoding switch. A decoded picture replaces the held one only on success. Encoded
 * bytes handed out by Encode stay in this object, so they last only until its next Encode or
 * Destroy.
 */
#include "imaging/image_wrapper.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "imaging/codecs.h"
#include "platform/files.h"

namespace imaging {

// Both sides are checked against their limit before the pixel count, so the 64-bit product is
// formed only from numbers already bounded. Zero and negative sides are refused.
bool SizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= COffscreenCanvas::kMaxSide && height <= COffscreenCanvas::kMaxSide &&
         width * height <= COffscreenCanvas::kMaxPixels;
}

}  // namespace imaging

// Accepts a path, a file name or a bare type such as "png", ignoring case. Null and unknown
// formats give -1, which callers test before using the id.
int GetImageType(const char* nameOrExtension) {
  if (!nameOrExtension) return -1;
  const char* text = nameOrExtension;
  // The extension of the last path component, else the whole text.
  const char* base = text;
  // Only the last path component is searched for a dot, so a dotted folder as in "a.png/photo" is
  // not taken for an extension.
  for (const char* p = text; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  const char* dot = strrchr(base, '.');
  const char* ext = dot ? dot + 1 : text;
  struct Entry {
    const char* ext;
    int type;
  } static const table[] = {{"jpg", kImageJpeg}, {"jpeg", kImageJpeg}, {"bmp", kImageBmp}, {"dib", kImageBmp},
                            {"png", kImagePng},  {"wmf", kImageWmf},   {"emf", kImageWmf}, {"gif", kImageGif},
                            {"ico", kImageIco}};
  for (const Entry& e : table)
    if (strcasecmp(ext, e.ext) == 0) return e.type;
  return -1;
}

CImageWrapper::CImageWrapper() = default;

CImageWrapper::~CImageWrapper() { Destroy(); }

void CImageWrapper::Destroy() {
  name_.clear();
  encoded_.clear();
  // clear alone keeps the allocation; this asks for an encoded file's memory back. Pointers that
  // Encode gave out end here.
  encoded_.shrink_to_fit();
  image_.Destroy();
  bpp_ = 24;
  jpegQuality_ = kDefaultJpegQuality;
}

// The rectangle is computed on request and stored, so operations that change the size call this to
// refresh it. The returned reference is to the member and changes with the next call.
const RECT& CImageWrapper::GetRect() {
  displayRect_ = RECT{0, 0, GetWidth(), GetHeight()};
  return displayRect_;
}

// The guard at the start of the picture operations: it leaves an error text, so callers need only
// return false.
bool CImageWrapper::NeedPicture() {
  if (image_.IsCreated()) return true;
  SetError("No picture");
  return false;
}

bool CImageWrapper::DecodeAs(int type, const uint8_t* data, size_t size) {
  // Decoding goes into a local canvas, so a broken file leaves the held picture and its depth as
  // they were.
  COffscreenCanvas picture;
  int bpp = 24;
  std::string error;
  bool ok = false;
  // Load already limits what it reads; this check also covers data that Decode gets from memory.
  if (size > kMaxInputBytes) {
    error = "File too large";
  } else {
    switch (type) {
      case kImageBmp:
        ok = imaging::DecodeBmp(data, size, picture, bpp, error);
        break;
      case kImageGif:
        ok = imaging::DecodeGif(data, size, picture, bpp, error);
        break;
      case kImageJpeg:
        ok = imaging::DecodeJpeg(data, size, picture, bpp, error);
        break;
      case kImagePng:
        ok = imaging::DecodePng(data, size, picture, bpp, error);
        break;
      case kImageIco:
        ok = imaging::DecodeIco(data, size, picture, bpp, error);
        break;
      case kImageWmf:
        ok = imaging::DecodeMetafile(data, size, picture, bpp, error);
        break;
      default:
        error = "Unsupported operation for this format";
        break;
    }
  }
  if (!ok) {
    SetError(error);
    return false;
  }
  picture.CopyTo(image_);
  bpp_ = bpp;
  return true;
}

namespace {

bool EncodePicture(const COffscreenCanvas& picture, int bpp, int type, int jpegQuality, std::vector<uint8_t>& out,
                   std::string& error) {
  bool ok = false;
  switch (type) {
    case kImageBmp:
      ok = imaging::EncodeBmp(picture, bpp, out, error);
      break;
    case kImageGif:
      ok = imaging::EncodeGif(picture, bpp, out, error);
      break;
    case kImageJpeg:
      // Stored quality may go up to 255, but the encoder is given at most 100.
      ok = imaging::EncodeJpeg(picture, bpp, jpegQuality > 100 ? 100 : jpegQuality, out, error);
      break;
    case kImagePng:
      ok = imaging::EncodePng(picture, bpp, out, error);
      break;
    case kImageIco:
      ok = imaging::EncodeIco(picture, bpp, out, error);
      break;
    case kImageWmf:
      error = "Save WMF not supported";
      break;
    default:
      error = "Unsupported operation for this format";
      break;
  }
  // A failed encoder may have written part of its output; clearing it keeps callers from using a
  // fragment.
  if (!ok) out.clear();
  return ok;
}

}  // namespace

bool CImageWrapper::EncodeAs(int type, std::vector<uint8_t>& out) {
  if (!NeedPicture()) return false;
  std::string error;
  const bool ok = EncodePicture(image_, bpp_, type, jpegQuality_, out, error);
  if (!ok) SetError(error);
  return ok;
}

// Uses nothing of an object, so any canvas can be encoded without copying it into a wrapper first;
// errors go to the caller's string. The depth is always 24, and empty output counts as failure.
bool CImageWrapper::EncodeCanvas(const COffscreenCanvas& picture, const char* typeOrName, int jpegQuality,
                                 std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  if (!picture.IsCreated()) {
    error = "No picture";
    return false;
  }
  const int format = GetImageType(typeOrName);
  if (format < 0) {
    error = "Unsupported operation for this format";
    return false;
  }
  const int quality = jpegQuality < 1 ? 1 : (jpegQuality > 255 ? 255 : jpegQuality);
  return EncodePicture(picture, 24, format, quality, out, error) && !out.empty();
}

bool CImageWrapper::Load(const char* fileName, const char* type) {
  name_ = fileName ? fileName : "";
  // An explicit type wins over the file's extension. A null file name gives -1 or is stopped by
  // the next test.
  const int format = GetImageType(type ? type : fileName);
  bool ok = false;
  if (format >= 0 && fileName) {
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(platform::NativePath(fileName), bytes, kMaxInputBytes)) {
      SetError("Cannot open file");
    } else {
      ok = DecodeAs(format, bytes.data(), bytes.size());
    }
  }
  // Runs after a failed load too, so the rectangle matches whichever picture is still held.
  GetRect();
  return ok;
}

namespace {

// Why a save into a named format cannot be made, in the kit's own words for metafiles
// ("Save WMF not supported"): the user chose the format, so the text names it.
std::string CannotWriteText(const char* typeOrName) {
  const char* text = typeOrName ? typeOrName : "";
  const char* base = text;
  for (const char* p = text; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  const char* dot = strrchr(base, '.');
  // A bare type ("tif") is the format itself; a path without an extension names none.
  std::string format = dot ? dot + 1 : base;
  // "out/photo" has a folder but no extension and "photo." has an empty one, so neither names a
  // format; a bare "tif" gives "Save TIF not supported".
  if (format.empty() || (!dot && base != text)) return "No picture format in the file name";
  // The cast matters because toupper is undefined for negative values, which a plain char may hold
  // for non-ASCII bytes.
  for (char& c : format) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return "Save " + format + " not supported";
}

}  // namespace

bool CImageWrapper::Save(const char* fileName, const char* type) {
  name_ = fileName ? fileName : "";
  if (!fileName) return false;
  const char* typeOrName = type ? type : fileName;
  const int format = GetImageType(typeOrName);
  // Metafiles can be read but not written, so they are refused here along with unknown formats,
  // before any encoding.
  if (format < 0 || format == kImageWmf) {
    SetError(CannotWriteText(typeOrName));
    return false;
  }
  std::vector<uint8_t> bytes;
  // The whole file is encoded in memory first, so an encoding failure never touches an existing
  // file.
  if (!EncodeAs(format, bytes)) return false;
  if (!platform::AtomicReplaceFile(platform::NativePath(fileName), bytes.data(), bytes.size())) {
    SetError("Cannot create file");
    return false;
  }
  return true;
}

bool CImageWrapper::Decode(const void* data, size_t size, const char* typeOrName) {
  if (!typeOrName) {
    name_.clear();
    return false;
  }
  // The name is kept even when decoding then fails. It may be a full file name or just a type.
  name_ = typeOrName;
  const int format = GetImageType(typeOrName);
  if (format < 0) return false;
  if (!data || size == 0) {
    SetError("No data");
    return false;
  }
  return DecodeAs(format, static_cast<const uint8_t*>(data), size);
}

bool CImageWrapper::Encode(uint8_t** out, size_t* outSize, const char* typeOrName) {
  encoded_.clear();
  // The outputs are reset before anything can fail, so after a false return the caller holds null
  // and 0, not an earlier result.
  if (out) *out = nullptr;
  if (outSize) *outSize = 0;
  if (!typeOrName) {
    name_.clear();
    return false;
  }
  name_ = typeOrName;
  const int format = GetImageType(typeOrName);
  if (format < 0) return false;
  if (!EncodeAs(format, encoded_) || encoded_.empty()) {
    encoded_.clear();
    return false;
  }
  // The caller borrows this memory and must not free it; bytes needed for longer have to be
  // copied.
  if (out) *out = encoded_.data();
  if (outSize) *outSize = encoded_.size();
  return true;
}

bool CImageWrapper::Draw(COffscreenCanvas* dc, const RECT* rect, int stretch) {
  if (!dc || !rect || !image_.IsCreated()) return false;
  if (stretch) return image_.DrawWith(dc, rect, 1, CanvasDrawOptions{});
  // Without stretching only the left top corner of rect counts: a 100 x 50 picture at (10, 20)
  // fills (10, 20, 110, 70).
  RECT r{rect->left, rect->top, rect->left + GetWidth(), rect->top + GetHeight()};
  return image_.DrawWith(dc, &r, 0, CanvasDrawOptions{});
}

bool CImageWrapper::FromBitmap(const COffscreenCanvas* bitmap) {
  // The old picture goes first, so a null or empty bitmap leaves this object empty and returns
  // false. For the same reason bitmap must not be this object's own canvas.
  image_.Destroy();
  bpp_ = 24;
  bool ok = false;
  if (bitmap && bitmap->IsCreated()) {
    bitmap->CopyTo(image_);
    // Both flags start off here, whatever the source bitmap had set.
    image_.transparent = image_.softEdges = false;
    ok = true;
  }
  GetRect();
  return ok;
}

// The caller owns the new canvas, and later operations on this object do not reach it. Without a
// picture the result is null.
std::unique_ptr<COffscreenCanvas> CImageWrapper::MakeBitmap(const COffscreenCanvas* /*dc*/) const {
  if (!image_.IsCreated()) return nullptr;
  auto c = std::make_unique<COffscreenCanvas>();
  image_.CopyTo(*c);
  return c;
}

bool CImageWrapper::SetJpegQuality(int quality) {
  // 0 and negative values become 1 and 300 becomes 255; the cut to 100 comes only when a JPEG is
  // encoded.
  jpegQuality_ = quality < 1 ? 1 : (quality > 255 ? 255 : quality);
  return true;
}

std::unique_ptr<CIcon> CImageWrapper::MakeIcon(int width, int height, COLORREF background,
                                               const COffscreenCanvas* dc) {
  if (!image_.IsCreated()) return nullptr;
  return image_.MakeIcon(width, height, background, dc, nullptr);
}
