/*
 * Writes pictures and clips to disk as short text, so a test can read a file back and see what was
 * asked for, and supplies task and disk-space helpers. Open remembers a clip's path and WriteFrame
 * appends to it, so Open has to come first.
 */
#include "publish_fakes.h"

#include <sched.h>
#include <sys/mount.h>

#include <cstdio>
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
  // Each frame is six bytes and the stream closes on return, so the file size divided by 6 gives
  // the frame count: 60 bytes are ten frames.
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

SmallTmpfs::SmallTmpfs(const std::string& at, const char* size) : at_(at) {
  // Runs once per process; making every mount private keeps later mounts from spreading back to
  // the parent namespace.
  static const bool ownNamespace =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  mounted_ = ownNamespace && mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs() {
  if (mounted_) umount2(at_.c_str(), MNT_DETACH);
}

bool FillDisk(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const std::string block(4096, 'x');
  // Stops at the first short write, or after 100000 blocks of 4096 bytes (409,600,000 in all).
  for (int i = 0; i < 100000 && fwrite(block.data(), 1, block.size(), f) == block.size(); ++i) {
  }
  fclose(f);
  return true;
}
