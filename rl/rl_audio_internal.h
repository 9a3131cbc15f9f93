// The audio buffers behind streams and sounds, shared by the device's mixer and the
// stream and sound calls. Everything here is guarded by audioMutex().
#pragma once

#include <mutex>
#include <vector>

#include "rl/raylib.h"

// Frames are kept as interleaved stereo floats at the buffer's own sample rate; the
// mixer resamples to the device rate (times the pitch) while it consumes them.
struct rAudioBuffer {
    bool isStream = false;
    unsigned int sampleRate = 0;
    std::vector<float> frames;
    unsigned int sizeInFrames = 0;
    unsigned int cursor = 0;
    bool processed[2] = {true, true};
    bool playing = false;
    bool paused = false;
    float volume = 1.0f;
    float pitch = 1.0f;
    double phase = 1.0;
    float previous[2] = {0, 0};
    float current[2] = {0, 0};
};

namespace rl_detail {

std::mutex& audioMutex();
bool audioReadyLocked();
unsigned int audioDeviceRateLocked();
int audioDefaultStreamSizeLocked();
void registerAudioBufferLocked(rAudioBuffer* buffer);
void unregisterAudioBufferLocked(rAudioBuffer* buffer);

}  // namespace rl_detail
