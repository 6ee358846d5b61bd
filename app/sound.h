#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/worker_thread.h"
#include "platform/alsa_pcm.h"
#include "platform/event.h"

// The built-in sounds.
enum : uint16_t { kSoundMotion = 210, kSoundPublish = 253 };

// One parsed WAV sound: the format block (the 16 bytes of the "fmt " chunk, a 2-byte
// count of extra bytes and the extra bytes) and the samples of the "data" chunk.
// A file whose chunk sizes reach past what it holds is refused, not trusted.
class CWaveData {
 public:
  virtual ~CWaveData() = default;

  bool LoadFile(const char* path);
  bool LoadMemory(const void* data, size_t size);
  // A built-in sound of type "WAVE".
  bool LoadResource(uint16_t id, const char* type = "WAVE");

  uint16_t FormatTag() const;
  uint16_t Channels() const;
  uint32_t SamplesPerSecond() const;
  uint16_t BlockAlign() const;
  uint16_t BitsPerSample() const;

  std::vector<uint8_t> format;
  std::vector<uint8_t> samples;

 private:
  bool Parse(const uint8_t* data, size_t size);
};

// The playback device and the format it is open for. Play blocks the calling thread
// (the sound thread) until the sound has been played or stop is set.
class CWavePlayer {
 public:
  CWavePlayer() = default;
  virtual ~CWavePlayer() { Close(); }

  // device null: the player's device ("default"; tests name "null").
  virtual bool Open(const char* device, uint32_t rate, uint16_t channels, uint16_t bits);
  virtual bool Play(const CWaveData& data, const platform::Event* stop = nullptr);
  virtual void Close();

  bool IsOpen() const { return pcm_.IsOpen(); }
  uint32_t Rate() const { return rate_; }
  uint16_t ChannelCount() const { return channels_; }
  uint16_t Bits() const { return bits_; }
  int OpenCount() const { return opens_; }

  std::string m_device = "default";

 protected:
  // Writes the samples to the open device; the seam for tests.
  virtual bool WriteSamples(const uint8_t* data, size_t size, const platform::Event* stop);

 private:
  platform::AlsaPcm pcm_;
  uint32_t rate_ = 0;
  uint16_t channels_ = 0, bits_ = 0;
  int opens_ = 0;
};

// Plays the program's notification sounds on a thread of its own: callers hand over
// one request and never wait. A request that comes while another waits replaces it;
// one that comes while a sound plays is played after it. Callable from any thread.
class CSoundThread : public CWorkerThread {
 public:
  explicit CSoundThread(std::unique_ptr<CWavePlayer> player = nullptr);
  ~CSoundThread() override;

  bool PlayResource(uint16_t id);
  bool PlayFile(const char* path);

  CWavePlayer& Player() { return *player_; }
  // Requests taken and played (or found unplayable), for tests.
  int Handled() const { return handled_.load(); }

 protected:
  bool InitThread(void* user) override;
  bool DoThread(void* user) override;
  bool EndThread(void* user) override;

 private:
  bool Request(uint16_t id, const char* path);

  std::unique_ptr<CWavePlayer> player_;
  platform::Event playEvent_;
  std::mutex mutex_;
  std::mutex startMutex_;  // requests come from several threads; one of them starts the thread
  uint16_t id_ = 0;
  std::string path_;
  CWaveData wave_;
  std::atomic<int> handled_{0};
};
