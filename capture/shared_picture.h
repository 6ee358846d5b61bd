#pragma once
// An image's shared picture: what its last composition made for publishing was made of, and
// that picture's encodings, kept while nothing the image shows has changed. The picture
// itself is the image's composed canvas, encoded under the image's lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/image_list.h"
#include "imaging/gdi_types.h"
#include "platform/file_version.h"

// The values of an image a composition reads: its own and those of its settings store.
struct ImageValues {
  uint32_t type = 0;
  uint32_t driver = 0;
  std::string backgroundFile;
  RECT rect{};
  COLORREF backgroundColor = 0;
  uint32_t flags1 = 0;
  uint32_t keyUpper = 0;
  uint32_t keyLower = 0;
  COLORREF keyColor = 0;
  std::string keyImage;
  uint32_t keyDriver = 0;
  std::string maskFile;
  COLORREF maskColor = 0;
  bool operator==(const ImageValues&) const = default;
};

// What an image shows, as far as it can be told without composing it.
struct ImageStamp {
  bool current = false;  // false: the image shows something that changes unseen
  uint64_t generation = 0;                 // IMGINFO::Generation
  ImageValues values;
  int64_t second = 0;                      // of the clock, for an image that shows it; else 0
  std::vector<uint32_t> frames;            // the frame count of each device the image shows
  std::vector<platform::FileVersion> files;  // each picture file it reads
  bool operator==(const ImageStamp&) const = default;
};

struct SharedPicture {
  struct Encoding {
    int format = -1;  // GetImageType's
    int quality = 0;
    SharedBytes bytes;
  };
  // Held while composing and encoding, so callers of the same moment wait for one result.
  std::mutex mutex;
  bool valid = false;
  ImageStamp stamp;
  std::vector<Encoding> encodings;
  uint64_t compositions = 0;
};
