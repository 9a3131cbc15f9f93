// Sound clips: VAG images the game read from disc, decoded and kept by guest
// address, played as raylib sounds when a sound-library request names them.
#include <algorithm>
#include <cstring>

#include "audio/host_audio_player.h"
#include "audio/movie_audio_stream.h"
#include "audio/vag_decoder.h"

namespace {

// Keeping the low 25 bits lets addresses that differ only above them share one clip: 0x80123456
// becomes 0x123456.
constexpr uint32_t kGuestAddressMask = 0x1FFFFFF;
constexpr uint32_t kMinVagBytes = 48;
constexpr int32_t kDefaultClipRate = 44100;
constexpr size_t kRecentClipLimit = 32;
constexpr size_t kMaxOtherSounds = 3;
constexpr uint32_t kLongClipSeconds = 5;
constexpr uint32_t kSoundServiceId = 0x80000701;
constexpr uint32_t kPlayClipFunction = 0x8010;
constexpr uint32_t kPlayClipFunctionGroup = 0x8100;
constexpr uint32_t kMinRequestBytes = 20;
constexpr uint32_t kVoiceCount = 24;
constexpr uint32_t kLowestClipAddress = 4096;
constexpr float kUnitPitch = 4096.0f;

// Writes `bytes` little-endian bytes of value at out and returns the next position.
uint8_t* putLittleEndian(uint8_t* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) *out++ = static_cast<uint8_t>(value >> (8 * i));
  return out;
}

uint8_t* putTag(uint8_t* out, const char* tag) {
  std::memcpy(out, tag, 4);
  return out + 4;
}

// Accepts function 0x8010 and the range 0x8100 to 0x81FF, since the group test ignores the low
// byte.
bool isClipRequest(uint32_t serviceId, uint32_t function) {
  return serviceId == kSoundServiceId &&
         (function == kPlayClipFunction || (function & 0xFFFFFF00u) == kPlayClipFunctionGroup);
}

// The first of words 3 to 6 inside the request that can be a clip's address.
bool requestedClipAddress(const uint8_t* send, uint32_t sendSize, uint32_t& address) {
  // A word is tried only if it lies wholly inside the request: with 20 bytes, words 3 and 4 are
  // read, while word 5 would end at byte 24 and is not. Values below 4096 or above the address
  // mask are passed over.
  for (uint32_t word = 3; word <= 6 && (word + 1) * 4 <= sendSize; ++word) {
    const uint32_t value = readLittleEndian32(send + word * 4);
    if (value >= kLowestClipAddress && value <= kGuestAddressMask) {
      address = value;
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<uint8_t> buildWavImage(const int16_t* samples, size_t count, uint32_t rate) {
  constexpr size_t kWavHeaderBytes = 44;
  const auto dataBytes = static_cast<uint32_t>(count * 2);
  std::vector<uint8_t> image(kWavHeaderBytes + dataBytes);
  uint8_t* out = putTag(image.data(), "RIFF");
  // The RIFF size leaves out its own field and the tag before it, so 1000 samples give 2000 data
  // bytes, 2036 here and an image of 2044 bytes.
  out = putLittleEndian(out, dataBytes + 36, 4);
  out = putTag(out, "WAVE");
  out = putTag(out, "fmt ");
  out = putLittleEndian(out, 16, 4);
  // Format 1 is plain PCM, and the next field is the channel count. One 16-bit channel makes a
  // frame 2 bytes and a second rate * 2 bytes.
  out = putLittleEndian(out, 1, 2);
  out = putLittleEndian(out, 1, 2);
  out = putLittleEndian(out, rate, 4);
  out = putLittleEndian(out, rate * 2, 4);
  out = putLittleEndian(out, 2, 2);
  out = putLittleEndian(out, 16, 2);
  out = putTag(out, "data");
  out = putLittleEndian(out, dataBytes, 4);
  if (count != 0) std::memcpy(out, samples, count * 2);
  return image;
}

void HostAudioPlayer::cacheVagClip(const uint8_t* image, uint32_t size, uint32_t guestAddress) {
  if (image == nullptr || size < kMinVagBytes) return;
  CachedClip clip;
  int32_t rate = kDefaultClipRate;
  // Decoding runs before the lock is taken, so it does not hold up playback, and a failed decode
  // leaves the cache as it was.
  if (!decodeVag(image, size, clip.samples, rate)) return;
  clip.sampleRate = static_cast<uint32_t>(rate);
  const uint32_t key = guestAddress & kGuestAddressMask;
  std::lock_guard lock(mutex_);
  clips_[key] = clip;
  lastClipAddress_ = key;
  // The map already has its own copy, so the clip can be moved here. The two recent queues must
  // grow and shrink together, because startClip reads both with one index.
  recentClips_.push_back(std::move(clip));
  recentClipAddresses_.push_back(key);
  if (recentClips_.size() > kRecentClipLimit) {
    recentClips_.pop_front();
    recentClipAddresses_.pop_front();
  }
}

// Returns a copy, which stays valid after the lock is released even if the map entry is replaced.
std::optional<CachedClip> HostAudioPlayer::cachedClip(uint32_t guestAddress) {
  std::lock_guard lock(mutex_);
  const auto found = clips_.find(guestAddress & kGuestAddressMask);
  if (found == clips_.end()) return std::nullopt;
  return found->second;
}

void HostAudioPlayer::observeSoundRpc(uint32_t serviceId, uint32_t function, const uint8_t* send,
                                      uint32_t sendSize) {
  if (!isClipRequest(serviceId, function) || send == nullptr || sendSize < kMinRequestBytes) return;
  const uint32_t word0 = readLittleEndian32(send);
  const uint32_t word1 = readLittleEndian32(send + 4);
  // Word 1 wins if it is below 24, otherwise word 0 is tried: word 1 = 0x100 with word 0 = 5 gives
  // voice 5. If neither fits, -1 keeps startClip from using the recent clips.
  const int voice = word1 < kVoiceCount ? static_cast<int>(word1) : word0 < kVoiceCount ? static_cast<int>(word0) : -1;
  const uint16_t pitchValue = static_cast<uint16_t>(send[8] | (send[9] << 8));
  const float pitch = pitchValue == 0 ? 1.0f : kUnitPitch / static_cast<float>(pitchValue);
  uint32_t address = 0;
  if (!requestedClipAddress(send, sendSize, address)) {
    // This lock ends with the block, because startClip takes the same mutex itself.
    std::lock_guard lock(mutex_);
    address = lastClipAddress_;
  }
  startClip(address, pitch, 1.0f, voice);
}

void HostAudioPlayer::startClip(uint32_t guestAddress, float pitch, float volume, int voiceIndex) {
  std::lock_guard lock(mutex_);
  // The exact address is tried first, then the recent clip at the voice's index (0 is the oldest
  // kept), then the clip cached last. The address changes along with the choice, so that
  // playPcmClipLocked looks for duplicates of the clip that will really sound.
  uint32_t address = guestAddress & kGuestAddressMask;
  const CachedClip* clip = nullptr;
  if (const auto found = clips_.find(address); found != clips_.end()) {
    clip = &found->second;
  } else if (voiceIndex >= 0 && static_cast<size_t>(voiceIndex) < recentClips_.size()) {
    clip = &recentClips_[static_cast<size_t>(voiceIndex)];
    address = recentClipAddresses_[static_cast<size_t>(voiceIndex)];
  } else if (const auto last = clips_.find(lastClipAddress_); last != clips_.end()) {
    clip = &last->second;
    address = lastClipAddress_;
  }
  if (clip == nullptr || clip->samples.empty()) return;
  // At 44100 Hz a clip is long from 220501 samples on, and a long clip silences the others. The
  // product is taken in 64 bits so that it cannot wrap.
  const bool longClip = uint64_t{clip->sampleRate} * kLongClipSeconds < clip->samples.size();
  playPcmClipLocked(address, *clip, pitch, volume, longClip);
}

void HostAudioPlayer::playPcmClip(uint32_t guestAddress, const CachedClip& clip, float pitch, float volume,
                                  bool stopOthers) {
  std::lock_guard lock(mutex_);
  playPcmClipLocked(guestAddress, clip, pitch, volume, stopOthers);
}

// The caller must hold mutex_, which guards the list of playing sounds.
void HostAudioPlayer::playPcmClipLocked(uint32_t guestAddress, const CachedClip& clip, float pitch, float volume,
                                        bool stopOthers) {
  if (!isAudioDeviceReady() || clip.samples.empty()) return;
  std::vector<ClipSound>& sounds = movieStream_->sounds;
  // Finished sounds are unloaded first, so they neither count toward the limit nor block a replay
  // of their address.
  const auto finished = std::remove_if(sounds.begin(), sounds.end(), [](ClipSound& sound) {
    if (IsSoundPlaying(sound.sound)) return false;
    UnloadSound(sound.sound);
    return true;
  });
  sounds.erase(finished, sounds.end());
  for (const ClipSound& sound : sounds) {
    // A clip that is still playing is not restarted, and the new pitch and volume are dropped with
    // the request.
    if (sound.guestAddress == guestAddress) return;
  }
  if (stopOthers) {
    for (ClipSound& sound : sounds) releaseClipSound(sound);
    sounds.clear();
  }
  // With four sounds still playing the oldest is released, and the new one brings the count back
  // to four.
  while (sounds.size() > kMaxOtherSounds) {
    releaseClipSound(sounds.front());
    sounds.erase(sounds.begin());
  }
  const std::vector<uint8_t> image = buildWavImage(clip.samples.data(), clip.samples.size(), clip.sampleRate);
  Wave wave = LoadWaveFromMemory(".wav", image.data(), static_cast<int>(image.size()));
  if (wave.frameCount == 0) {
    UnloadWave(wave);
    return;
  }
  // The sound gets its own copy of the samples, so the wave can be unloaded before playback
  // starts.
  Sound sound = LoadSoundFromWave(wave);
  UnloadWave(wave);
  SetSoundPitch(sound, pitch);
  SetSoundVolume(sound, volume);
  sounds.push_back({sound, guestAddress});
  PlaySound(sound);
}
