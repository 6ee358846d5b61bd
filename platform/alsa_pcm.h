#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/event.h"

namespace platform {

// One ALSA playback device for interleaved PCM. Where no device exists it fails quietly:
// ALSA's own error printing is switched off for the process.
class AlsaPcm {
 public:
  AlsaPcm() = default;
  ~AlsaPcm();
  AlsaPcm(const AlsaPcm&) = delete;
  AlsaPcm& operator=(const AlsaPcm&) = delete;

  // bitsPerSample 8 (unsigned), 16, 24 (packed) or 32 (signed, little-endian).
  bool Open(const std::string& device, unsigned rate, unsigned channels, unsigned bitsPerSample);
  void Close();
  bool IsOpen() const { return pcm_ != nullptr; }
  // Plays whole frames and waits until they have been played. Returns early (dropping
  // the rest) when stop is set. False on a device error.
  bool Play(const void* data, size_t bytes, const Event* stop);

 private:
  void* pcm_ = nullptr;
  unsigned frameBytes_ = 0;
  unsigned rate_ = 0;
};

// Whether ALSA's library (loaded at the first sound, not with the program) can be used;
// `why` says why not. Once loaded, ALSA prints none of its errors ("cannot find card '0'").
bool AlsaAvailable(std::string* why = nullptr);

}  // namespace platform
