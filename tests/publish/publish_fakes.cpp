#include "publish_fakes.h"

#include <fstream>

PictureResult FakeImages::SavePicture(const std::string& name, uint32_t w, uint32_t h, const std::string& path,
                                      std::string& error) {
  if (!images.count(name)) return PictureResult::kNoImage;
  std::ofstream out(path, std::ios::binary);
  if (!out) {
    error = "Cannot create " + path;
    return PictureResult::kFailed;
  }
  out << Render(name, w, h, path, -1);
  return out ? PictureResult::kDone : PictureResult::kFailed;
}

bool FakeClipWriter::Open(const std::string& path, uint32_t, uint32_t, uint32_t r, uint32_t s, uint32_t cc,
                          const std::vector<uint8_t>&) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  file = path;
  frames = 0;
  rate = r;
  scale = s;
  fourCC = cc;
  return true;
}

bool FakeClipWriter::WriteFrame(const uint8_t*, uint32_t, uint32_t, uint32_t) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << "frame\n";
  ++frames;
  return static_cast<bool>(out);
}

PUBINFO MakeTask(uint32_t type, const std::string& image, uint32_t interval, uint32_t f1) {
  PUBINFO t;
  InitPubInfo(t);
  t.type = type;
  t.image = image;
  t.interval = interval;
  t.f1 = f1;
  t.filename = "cam.jpg";
  t.thumbnailFilename = "tn.jpg";
  return t;
}
