/*
 * Plays PCM through libasound, whose functions are looked up at run time in one table shared by
 * the process. AlsaPcm::Open picks the sample format and keeps the frame size and rate, from which
 * Play works out how many frames to write and how large each slice is. Play blocks its caller
 * until the sound has ended or the stop event is seen, and may be called again on the same open
 * device.
 */
#include "platform/alsa_pcm.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <string>

#include "platform/late_library.h"

namespace platform {
namespace {

void QuietHandler(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_t* Pcm(void* p) { return static_cast<snd_pcm_t*>(p); }

// libasound, loaded at the first sound rather than with the program. Its errors are kept
// quiet from the moment it is loaded.
struct AlsaLibrary : LateTable {
  // decltype takes each signature from ALSA's header, so the pointers match the real functions
  // without linking to the library.
  decltype(&::snd_lib_error_set_handler) set_error_handler = nullptr;
  decltype(&::snd_pcm_open) open = nullptr;
  decltype(&::snd_pcm_set_params) set_params = nullptr;
  decltype(&::snd_pcm_close) close = nullptr;
  decltype(&::snd_pcm_drop) drop = nullptr;
  decltype(&::snd_pcm_drain) drain = nullptr;
  decltype(&::snd_pcm_prepare) prepare = nullptr;
  decltype(&::snd_pcm_writei) writei = nullptr;
  decltype(&::snd_pcm_recover) recover = nullptr;
};

const AlsaLibrary& Alsa() {
  // A static local is initialised once, even when several threads ask first, so the library is
  // loaded and its handler set a single time.
  static const AlsaLibrary library = [] {
    AlsaLibrary a = LoadLateTable<AlsaLibrary>("libasound.so.2", [](LateLibrary& lib, AlsaLibrary& t) {
      lib.Find("snd_lib_error_set_handler", t.set_error_handler)
          .Find("snd_pcm_open", t.open)
          .Find("snd_pcm_set_params", t.set_params)
          .Find("snd_pcm_close", t.close)
          .Find("snd_pcm_drop", t.drop)
          .Find("snd_pcm_drain", t.drain)
          .Find("snd_pcm_prepare", t.prepare)
          .Find("snd_pcm_writei", t.writei)
          .Find("snd_pcm_recover", t.recover);
    });
    if (a.usable) a.set_error_handler(&QuietHandler);
    return a;
  }();
  return library;
}

}  // namespace

bool AlsaAvailable(std::string* why) { return Alsa().Ready(why); }

AlsaPcm::~AlsaPcm() { Close(); }

bool AlsaPcm::Open(const std::string& device, unsigned rate, unsigned channels, unsigned bits) {
  // A failed Open therefore leaves the object closed, even if a device was open before.
  Close();
  if (!AlsaAvailable()) return false;
  snd_pcm_format_t format;
  switch (bits) {
    case 8: format = SND_PCM_FORMAT_U8; break;
    case 16: format = SND_PCM_FORMAT_S16_LE; break;
    // Packed into three bytes, which the frame size below relies on.
    case 24: format = SND_PCM_FORMAT_S24_3LE; break;
    case 32: format = SND_PCM_FORMAT_S32_LE; break;
    default: return false;
  }
  if (channels == 0 || channels > 32 || rate == 0) return false;
  snd_pcm_t* pcm = nullptr;
  if (Alsa().open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
  // The 1 lets ALSA resample when the device lacks this rate; 100000 is the wanted latency in
  // microseconds.
  if (Alsa().set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, 100000) < 0) {
    // pcm_ is not set yet, so Close would not release this handle.
    Alsa().close(pcm);
    return false;
  }
  pcm_ = pcm;
  // 16-bit stereo gives 2 * 16 / 8 = 4 bytes, packed 24-bit stereo 6.
  frameBytes_ = channels * bits / 8;
  rate_ = rate;
  return true;
}

void AlsaPcm::Close() {
  if (pcm_) {
    // Discards what is still queued, so closing does not wait for it to play.
    Alsa().drop(Pcm(pcm_));
    Alsa().close(Pcm(pcm_));
  }
  pcm_ = nullptr;
}

bool AlsaPcm::Play(const void* data, size_t bytes, const Event* stop) {
  if (!pcm_ || frameBytes_ == 0) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Bytes after the last whole frame are ignored: 10 bytes of 4-byte frames play as 2 frames.
  snd_pcm_uframes_t left = bytes / frameBytes_;
  // Written in slices of about 50 ms, so that a stop request is seen between them.
  const snd_pcm_uframes_t slice = rate_ / 20 ? rate_ / 20 : 1;
  // An earlier Play leaves the stream stopped by drain or drop, and it takes no data until it is
  // prepared again.
  Alsa().prepare(Pcm(pcm_));
  while (left > 0) {
    if (stop && stop->IsSet()) {
      Alsa().drop(Pcm(pcm_));
      // Being stopped is not a device error, so the result is true.
      return true;
    }
    const snd_pcm_uframes_t n = left < slice ? left : slice;
    const snd_pcm_sframes_t written = Alsa().writei(Pcm(pcm_), p, n);
    if (written < 0) {
      // Recovers from an underrun or a suspend. p and left have not moved, so the same slice is
      // written again.
      if (Alsa().recover(Pcm(pcm_), static_cast<int>(written), 1) < 0) return false;
      continue;
    }
    // writei may take fewer frames than asked; the rest goes out in the next round.
    p += static_cast<size_t>(written) * frameBytes_;
    left -= static_cast<snd_pcm_uframes_t>(written);
  }
  // Asked once more because drain cannot be interrupted by the event and waits until the queued
  // frames have been played.
  if (stop && stop->IsSet()) {
    Alsa().drop(Pcm(pcm_));
    return true;
  }
  Alsa().drain(Pcm(pcm_));
  return true;
}

}  // namespace platform
