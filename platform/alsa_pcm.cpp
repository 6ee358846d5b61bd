#include "platform/alsa_pcm.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <mutex>

namespace platform {
namespace {

void QuietHandler(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_t* Pcm(void* p) { return static_cast<snd_pcm_t*>(p); }

}  // namespace

void SilenceAlsaErrors() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&QuietHandler); });
}

AlsaPcm::~AlsaPcm() { Close(); }

bool AlsaPcm::Open(const std::string& device, unsigned rate, unsigned channels, unsigned bits) {
  SilenceAlsaErrors();
  Close();
  snd_pcm_format_t format;
  switch (bits) {
    case 8: format = SND_PCM_FORMAT_U8; break;
    case 16: format = SND_PCM_FORMAT_S16_LE; break;
    case 24: format = SND_PCM_FORMAT_S24_3LE; break;
    case 32: format = SND_PCM_FORMAT_S32_LE; break;
    default: return false;
  }
  if (channels == 0 || channels > 32 || rate == 0) return false;
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
  if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, 100000) < 0) {
    snd_pcm_close(pcm);
    return false;
  }
  pcm_ = pcm;
  frameBytes_ = channels * bits / 8;
  rate_ = rate;
  return true;
}

void AlsaPcm::Close() {
  if (pcm_) {
    snd_pcm_drop(Pcm(pcm_));
    snd_pcm_close(Pcm(pcm_));
  }
  pcm_ = nullptr;
}

bool AlsaPcm::Play(const void* data, size_t bytes, const Event* stop) {
  if (!pcm_ || frameBytes_ == 0) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  snd_pcm_uframes_t left = bytes / frameBytes_;
  // Written in slices of about 50 ms, so that a stop request is seen between them.
  const snd_pcm_uframes_t slice = rate_ / 20 ? rate_ / 20 : 1;
  snd_pcm_prepare(Pcm(pcm_));
  while (left > 0) {
    if (stop && stop->IsSet()) {
      snd_pcm_drop(Pcm(pcm_));
      return true;
    }
    const snd_pcm_uframes_t n = left < slice ? left : slice;
    const snd_pcm_sframes_t written = snd_pcm_writei(Pcm(pcm_), p, n);
    if (written < 0) {
      if (snd_pcm_recover(Pcm(pcm_), static_cast<int>(written), 1) < 0) return false;
      continue;
    }
    p += static_cast<size_t>(written) * frameBytes_;
    left -= static_cast<snd_pcm_uframes_t>(written);
  }
  if (stop && stop->IsSet()) {
    snd_pcm_drop(Pcm(pcm_));
    return true;
  }
  snd_pcm_drain(Pcm(pcm_));
  return true;
}

}  // namespace platform
