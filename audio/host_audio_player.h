#pragma once
// Sound played straight on the host, beside the emulated SPU2: the PCM track
// of the game's movies (with the clock the movie pictures follow) and short
// clips decoded from the "VAGp" files the game reads, started by its sound
// requests. Without an open audio device nothing plays and the clock reads -1.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

struct CachedClip {
  std::vector<int16_t> samples;  // mono
  uint32_t sampleRate = 0;
};

// A copy of the player's bookkeeping.
struct HostAudioStatus {
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t interleave = 0;
  uint32_t bodyRemaining = 0;
  bool bodySeen = false;
  bool headerAccepted = false;
  bool unsupported = false;
  bool streamCreated = false;
  bool streamStarted = false;
  size_t pendingBytes = 0;
  size_t queuedSamples = 0;
  uint64_t bytesSubmitted = 0;
  uint64_t framesSubmitted = 0;
  uint32_t lastClipAddress = 0;
  std::vector<uint32_t> recentClipAddresses;
  // The guest addresses of the clip sounds still playing, oldest first.
  std::vector<uint32_t> playingClipAddresses;
};

struct MovieAudioStream;

class HostAudioPlayer {
 public:
  HostAudioPlayer();
  ~HostAudioPlayer();
  HostAudioPlayer(const HostAudioPlayer&) = delete;
  HostAudioPlayer& operator=(const HostAudioPlayer&) = delete;

  void setAudioDeviceReady(bool ready) { deviceReady_.store(ready, std::memory_order_release); }
  bool isAudioDeviceReady() const { return deviceReady_.load(std::memory_order_acquire); }

  // Movie audio: an "SShd" header chunk, then an "SSbd" body of blocks of
  // interleave bytes of left samples followed by as many of right samples.
  void submitMovieAudio(const uint8_t* data, size_t length);
  // length bytes at base + (guestOffset & 0x1FFFFFF), kept inside 32 MiB.
  void queueMovieAudio(const uint8_t* base, uint32_t guestOffset, uint32_t length);
  void pumpMovieAudio();
  // Seconds since the movie audio began to play, or -1.
  double moviePlaybackSeconds();
  // Drops the movie stream, its bytes and its parsed header for the next movie.
  void resetMovieAudio();

  // Clips, keyed by guest address masked with 0x1FFFFFF.
  void cacheVagClip(const uint8_t* image, uint32_t size, uint32_t guestAddress);
  // A sound-library request; only clip playback requests start anything.
  void observeSoundRpc(uint32_t serviceId, uint32_t function, const uint8_t* send, uint32_t sendSize);
  // voiceIndex -1 when the request named none.
  void startClip(uint32_t guestAddress, float pitch, float volume, int voiceIndex);
  void playPcmClip(uint32_t guestAddress, const CachedClip& clip, float pitch, float volume, bool stopOthers);

  // Stops and releases the movie stream and every clip sound; the clip cache stays.
  void stopAll();

  HostAudioStatus status();
  std::optional<CachedClip> cachedClip(uint32_t guestAddress);
  std::vector<int16_t> queuedMovieSamples();

 private:
  void resetMovieAudioLocked();
  void submitQueuedBlocksLocked(bool fromPump);
  void restartStoppedStreamLocked();
  void playPcmClipLocked(uint32_t guestAddress, const CachedClip& clip, float pitch, float volume, bool stopOthers);

  std::unique_ptr<MovieAudioStream> movieStream_;
  std::atomic<bool> deviceReady_{false};
  uint32_t lastClipAddress_ = 0;
  std::deque<CachedClip> recentClips_;
  std::deque<uint32_t> recentClipAddresses_;
  std::unordered_map<uint32_t, CachedClip> clips_;
  std::mutex mutex_;
};

// A 44-byte RIFF header (mono, 16 bits) followed by the samples.
std::vector<uint8_t> buildWavImage(const int16_t* samples, size_t count, uint32_t rate);
