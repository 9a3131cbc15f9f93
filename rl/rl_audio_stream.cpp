// Audio streams (two sub-buffers the producer refills once the mixer has consumed
// one) and sounds (one whole buffer played once), with raylib's semantics.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rl/rl_audio_internal.h"

namespace {

// Converts caller-supplied samples into stereo float buffers and controls how those buffers are
// played. Loading checks the layout, fills a new buffer and registers it; for a stream, later
// updates refill whichever half is marked processed, and playing or stopping only changes flags
// and positions. Buffer fields are read and written here under audioMutex(), the lock shared with
// the mixer. A failed load returns a handle whose buffer is null, and the other calls accept that
// handle and do nothing or return false.
constexpr unsigned int streamRefreshRate = 30;

// Both loaders must pass this check before converting: sampleAt takes every size other than 8 and
// 16 as a 32-bit float, and convertToStereo reads no more than two channels.
bool supportedLayout(unsigned int sampleSize, unsigned int channels) {
    return (sampleSize == 8 || sampleSize == 16 || sampleSize == 32) && (channels == 1 || channels == 2);
}

// The index counts samples, not bytes or frames. Unsigned 8-bit data is centred on 128, so 0 gives
// -1.0, 128 gives 0.0 and 255 gives about 0.992; signed 16-bit -32768 gives -1.0.
float sampleAt(const unsigned char* data, size_t index, unsigned int sampleSize) {
    switch (sampleSize) {
        case 8: return (static_cast<float>(data[index]) - 128.0f) / 128.0f;
        case 16: {
            int16_t value = 0;
            // Copying the bytes avoids an unaligned read, since the caller's data is only known as
            // a byte pointer.
            std::memcpy(&value, data + index * 2, sizeof(value));
            return static_cast<float>(value) / 32768.0f;
        }
        default: {
            float value = 0;
            std::memcpy(&value, data + index * 4, sizeof(value));
            return value;
        }
    }
}

// Interleaved samples of 1 or 2 channels to stereo float frames.
void convertToStereo(const void* source, unsigned int frames, unsigned int sampleSize, unsigned int channels, float* target) {
    const auto* data = static_cast<const unsigned char*>(source);
    for (size_t frame = 0; frame < frames; ++frame) {
        // In stereo, frame 3 reads samples 6 and 7; in mono it reads sample 3 and uses it for both
        // sides. The target therefore needs room for two floats per frame whatever the source
        // layout.
        const float left = sampleAt(data, frame * channels, sampleSize);
        const float right = channels == 2 ? sampleAt(data, frame * channels + 1, sampleSize) : left;
        target[frame * 2] = left;
        target[frame * 2 + 1] = right;
    }
}

// Rewinds and clears the resampling state to a new buffer's values, so nothing of an earlier run
// carries over. The processed flags are left alone, which keeps data that was queued before
// playing started.
void restartBuffer(rAudioBuffer& buffer) {
    buffer.playing = true;
    buffer.paused = false;
    buffer.cursor = 0;
    buffer.phase = 1.0;
    buffer.previous[0] = buffer.previous[1] = buffer.current[0] = buffer.current[1] = 0.0f;
}

void stopBuffer(rAudioBuffer& buffer) {
    // A buffer that is not playing keeps its flags, so stopping an idle stream does not discard
    // halves filled in advance.
    if (!buffer.playing) return;
    buffer.playing = false;
    buffer.paused = false;
    buffer.cursor = 0;
    // Both halves become free, so the next update starts again at the front. Volume and pitch
    // survive a stop.
    buffer.processed[0] = buffer.processed[1] = true;
}

// The buffer leaves the registry under the lock before it is deleted, so the mixer cannot be using
// it when its memory goes. Handles are passed by value, so the caller's copy still holds the old
// pointer and must not be used again.
void unloadBuffer(rAudioBuffer* buffer) {
    if (buffer == nullptr) return;
    {
        std::lock_guard lock(rl_detail::audioMutex());
        rl_detail::unregisterAudioBufferLocked(buffer);
    }
    delete buffer;
}

}  // namespace

extern "C" {

AudioStream LoadAudioStream(unsigned int sampleRate, unsigned int sampleSize, unsigned int channels) {
    AudioStream stream{nullptr, nullptr, sampleRate, sampleSize, channels};
    if (sampleRate == 0 || !supportedLayout(sampleSize, channels)) {
        TraceLog(LOG_WARNING, "STREAM: Unsupported stream layout (%u Hz, %u bits, %u channels)", sampleRate, sampleSize, channels);
        return stream;
    }
    std::lock_guard lock(rl_detail::audioMutex());
    if (!rl_detail::audioReadyLocked()) {
        TraceLog(LOG_WARNING, "STREAM: Failed to load audio buffer, stream could not be created");
        return stream;
    }
    const int requested = rl_detail::audioDefaultStreamSizeLocked();
    // A positive configured size is used as it is; otherwise each half lasts a thirtieth of a
    // second at the device rate, for example 48000 / 30 = 1600 frames.
    const unsigned int subSize = requested > 0 ? static_cast<unsigned int>(requested)
                                               : rl_detail::audioDeviceRateLocked() / streamRefreshRate;
    auto* buffer = new rAudioBuffer;
    buffer->isStream = true;
    buffer->sampleRate = sampleRate;
    buffer->sizeInFrames = subSize * 2;
    // Each frame takes two floats, so halves of 1600 frames make 3200 frames and 6400 floats, all
    // silent until the first update.
    buffer->frames.assign(static_cast<size_t>(buffer->sizeInFrames) * 2, 0.0f);
    rl_detail::registerAudioBufferLocked(buffer);
    stream.buffer = buffer;
    TraceLog(LOG_INFO, "STREAM: Initialized successfully (%u Hz, %u bit, %s)", sampleRate, sampleSize,
             channels == 1 ? "Mono" : "Stereo");
    return stream;
}

void UnloadAudioStream(AudioStream stream) { unloadBuffer(stream.buffer); }

void UpdateAudioStream(AudioStream stream, const void* data, int frameCount) {
    if (stream.buffer == nullptr || data == nullptr || frameCount < 0) return;
    std::lock_guard lock(rl_detail::audioMutex());
    rAudioBuffer& buffer = *stream.buffer;
    // With both halves still waiting to be played the new data is dropped, so producers ask
    // IsAudioStreamProcessed first; it tests the same flags.
    if (!buffer.processed[0] && !buffer.processed[1]) {
        TraceLog(LOG_WARNING, "STREAM: Buffer not available for updating");
        return;
    }
    const unsigned int subSize = buffer.sizeInFrames / 2;
    if (static_cast<unsigned int>(frameCount) > subSize) {
        TraceLog(LOG_WARNING, "STREAM: Attempting to write too many frames to buffer");
        return;
    }
    unsigned int target = buffer.processed[0] ? 0 : 1;
    if (buffer.processed[0] && buffer.processed[1]) {
        // Both halves free: start again from the front.
        target = 0;
        buffer.cursor = 0;
    }
    // The offset is in floats: with halves of 1600 frames, the second half starts at float 3200.
    float* frames = &buffer.frames[static_cast<size_t>(target) * subSize * 2];
    convertToStereo(data, static_cast<unsigned int>(frameCount), stream.sampleSize, stream.channels, frames);
    // A short update is padded with silence so that old audio in the rest of the half is not heard
    // again. A frameCount of 0 makes the whole half silent.
    std::fill(frames + static_cast<size_t>(frameCount) * 2, frames + static_cast<size_t>(subSize) * 2, 0.0f);
    // Clearing the flag hands the half over for playback, so it comes after the samples and
    // padding are written.
    buffer.processed[target] = false;
}

bool IsAudioStreamProcessed(AudioStream stream) {
    if (stream.buffer == nullptr) return false;
    std::lock_guard lock(rl_detail::audioMutex());
    return stream.buffer->processed[0] || stream.buffer->processed[1];
}

void PlayAudioStream(AudioStream stream) {
    if (stream.buffer == nullptr) return;
    std::lock_guard lock(rl_detail::audioMutex());
    restartBuffer(*stream.buffer);
}

void StopAudioStream(AudioStream stream) {
    if (stream.buffer == nullptr) return;
    std::lock_guard lock(rl_detail::audioMutex());
    stopBuffer(*stream.buffer);
}

bool IsAudioStreamPlaying(AudioStream stream) {
    if (stream.buffer == nullptr) return false;
    std::lock_guard lock(rl_detail::audioMutex());
    return stream.buffer->playing && !stream.buffer->paused;
}

void SetAudioStreamVolume(AudioStream stream, float volume) {
    if (stream.buffer == nullptr) return;
    std::lock_guard lock(rl_detail::audioMutex());
    stream.buffer->volume = volume;
}

Sound LoadSoundFromWave(Wave wave) {
    Sound sound{};
    if (wave.data == nullptr || wave.frameCount == 0 || wave.sampleRate == 0 || !supportedLayout(wave.sampleSize, wave.channels)) {
        return sound;
    }
    std::lock_guard lock(rl_detail::audioMutex());
    if (!rl_detail::audioReadyLocked()) {
        TraceLog(LOG_WARNING, "SOUND: Failed to create buffer");
        return sound;
    }
    auto* buffer = new rAudioBuffer;
    buffer->sampleRate = wave.sampleRate;
    buffer->sizeInFrames = wave.frameCount;
    buffer->frames.resize(static_cast<size_t>(wave.frameCount) * 2);
    convertToStereo(wave.data, wave.frameCount, wave.sampleSize, wave.channels, buffer->frames.data());
    rl_detail::registerAudioBufferLocked(buffer);
    const unsigned int deviceRate = rl_detail::audioDeviceRateLocked();
    // The handle describes the sound at the device rate as 32-bit stereo, while the buffer itself
    // keeps the wave's own rate for the mixer to resample from.
    sound.stream = AudioStream{buffer, nullptr, deviceRate, 32, 2};
    // The length is restated in device frames: 22050 frames at 44100 Hz become 24000 at 48000 Hz.
    // The product needs 64 bits, since 100000 * 48000 already exceeds the unsigned 32-bit range.
    sound.frameCount = static_cast<unsigned int>(static_cast<uint64_t>(wave.frameCount) * deviceRate / wave.sampleRate);
    return sound;
}

void UnloadSound(Sound sound) { unloadBuffer(sound.stream.buffer); }

// A sound has a single buffer and position, so playing it again while it is heard restarts it
// instead of overlapping.
void PlaySound(Sound sound) {
    if (sound.stream.buffer == nullptr) return;
    std::lock_guard lock(rl_detail::audioMutex());
    restartBuffer(*sound.stream.buffer);
}

void StopSound(Sound sound) {
    if (sound.stream.buffer == nullptr) return;
    std::lock_guard lock(rl_detail::audioMutex());
    stopBuffer(*sound.stream.buffer);
}

bool IsSoundPlaying(Sound sound) { return IsAudioStreamPlaying(sound.stream); }

void SetSoundVolume(Sound sound, float volume) { SetAudioStreamVolume(sound.stream, volume); }

void SetSoundPitch(Sound sound, float pitch) {
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // pitches.
    if (sound.stream.buffer == nullptr || !(pitch > 0.0f)) return;
    std::lock_guard lock(rl_detail::audioMutex());
    sound.stream.buffer->pitch = pitch;
}

}  // extern "C"
