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

// What an image shows, as far as it can be told without composing it.
struct ImageStamp {
  bool current = false;          // false: the image shows something that changes on its own
  int64_t second = 0;            // of the clock
  std::vector<uint32_t> frames;  // the frame count of each device the image shows
  std::string content;           // its settings and overlay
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
