// The audio device and its mixer: SDL2 when a device opens, otherwise the silent
// device, which consumes at the device rate on its own clock so that producers
// pacing themselves on processed buffers keep running without a sound card.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "platform/platform.h"
#include "rl/rl_audio_internal.h"
#include "rl/rl_bounded_call.h"
#include "rl/rl_silent_audio.h"

namespace {

constexpr unsigned int deviceChannels = 2;
constexpr unsigned int preferredRate = 48000;
constexpr int mixChunkFrames = 1024;
// A sound server that stops answering costs the sound, never the start or
// the exit: the open waits as long as the game waits for a device to play,
// the close about a second.
constexpr std::chrono::milliseconds openLimit{3000};
constexpr std::chrono::milliseconds closeLimit{1000};

struct AudioSystem {
    std::mutex mutex;
    bool ready = false;
    bool silent = false;
    // An SDL open or close still runs on a thread left to the exit: SDL's
    // audio is not touched again in this process.
    bool sdlLeftRunning = false;
    bool forceSilent = false;
    bool manualClock = false;
    float masterVolume = 1.0f;
    unsigned int deviceRate = preferredRate;
    int defaultStreamSize = 0;
    std::vector<rAudioBuffer*> buffers;
    SDL_AudioDeviceID device = 0;
    std::thread silentThread;
    std::atomic<bool> stopSilent{false};
};

// Never destroyed: a device open or close left to the exit may still reach it.
AudioSystem& audio() {
    static AudioSystem* system = new AudioSystem;
    return *system;
}

// Next source frame of a buffer; false once a sound has played to its end.
bool readSourceFrame(rAudioBuffer& buffer, float frame[2]) {
    if (buffer.isStream) {
        const unsigned int subSize = buffer.sizeInFrames / 2;
        const unsigned int sub = buffer.cursor / subSize;
        if (buffer.processed[sub]) {
            // An empty stream plays silence and waits for data.
            frame[0] = frame[1] = 0.0f;
            return true;
        }
        std::memcpy(frame, &buffer.frames[static_cast<size_t>(buffer.cursor) * 2], sizeof(float) * 2);
        ++buffer.cursor;
        if (buffer.cursor % subSize == 0) buffer.processed[sub] = true;
        buffer.cursor %= buffer.sizeInFrames;
        return true;
    }
    if (buffer.cursor >= buffer.sizeInFrames) return false;
    std::memcpy(frame, &buffer.frames[static_cast<size_t>(buffer.cursor) * 2], sizeof(float) * 2);
    ++buffer.cursor;
    return true;
}

void stopAtEnd(rAudioBuffer& buffer) {
    buffer.playing = false;
    buffer.cursor = 0;
    buffer.phase = 1.0;
    buffer.previous[0] = buffer.previous[1] = buffer.current[0] = buffer.current[1] = 0.0f;
}

void mixBuffer(rAudioBuffer& buffer, float* out, int frames, unsigned int deviceRate) {
    const double step = static_cast<double>(buffer.sampleRate) * buffer.pitch / deviceRate;
    for (int i = 0; i < frames && buffer.playing; ++i) {
        while (buffer.phase >= 1.0) {
            buffer.previous[0] = buffer.current[0];
            buffer.previous[1] = buffer.current[1];
            if (!readSourceFrame(buffer, buffer.current)) {
                stopAtEnd(buffer);
                return;
            }
            buffer.phase -= 1.0;
        }
        const auto t = static_cast<float>(buffer.phase);
        out[i * 2] += (buffer.previous[0] + (buffer.current[0] - buffer.previous[0]) * t) * buffer.volume;
        out[i * 2 + 1] += (buffer.previous[1] + (buffer.current[1] - buffer.previous[1]) * t) * buffer.volume;
        buffer.phase += step;
    }
}

void mixLocked(float* out, int frames) {
    AudioSystem& system = audio();
    std::fill(out, out + static_cast<size_t>(frames) * deviceChannels, 0.0f);
    for (rAudioBuffer* buffer : system.buffers) {
        if (buffer->playing && !buffer->paused && buffer->pitch > 0.0f) mixBuffer(*buffer, out, frames, system.deviceRate);
    }
    for (int i = 0; i < frames * static_cast<int>(deviceChannels); ++i) {
        out[i] = std::clamp(out[i] * system.masterVolume, -1.0f, 1.0f);
    }
}

// Mixes the frames and discards them, or hands them to mixed.
void consumeFrames(int frames, float* mixed = nullptr) {
    float scratch[mixChunkFrames * deviceChannels];
    std::lock_guard lock(audio().mutex);
    while (frames > 0) {
        const int chunk = std::min(frames, mixChunkFrames);
        float* out = mixed != nullptr ? mixed : scratch;
        mixLocked(out, chunk);
        if (mixed != nullptr) mixed += static_cast<size_t>(chunk) * deviceChannels;
        frames -= chunk;
    }
}

bool manualSilentClock() {
    std::lock_guard lock(audio().mutex);
    return audio().ready && audio().silent && audio().manualClock;
}

// Only the open device mixes: one whose close was left running must not
// take the streams of the silent device after it.
void sdlCallback(void*, Uint8* stream, int length) {
    std::lock_guard lock(audio().mutex);
    if (audio().device == 0) {
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    mixLocked(reinterpret_cast<float*>(stream), length / static_cast<int>(sizeof(float) * deviceChannels));
}

void silentClockLoop() {
    AudioSystem& system = audio();
    const auto start = std::chrono::steady_clock::now();
    long long consumed = 0;
    while (!system.stopSilent.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto due = static_cast<long long>(elapsed * system.deviceRate);
        consumeFrames(static_cast<int>(std::min<long long>(due - consumed, system.deviceRate)));
        consumed = due;
    }
}

// A user without sound should learn why, whatever the log level.
void reportNoSoundDevice(const std::string& reason) {
    std::fprintf(stderr, "AUDIO: No sound device opened (%s); the game plays silently\n", reason.c_str());
}

struct SdlOpening {
    SDL_AudioDeviceID device = 0;
    unsigned int rate = 0;
    std::string error;  // why none opened
};

// SDL keeps its error per thread: read on the thread that failed.
std::string sdlError() { return std::string("SDL: ") + SDL_GetError(); }

// Runs on a thread of its own and touches nothing of the audio system, so
// that it may outlive the wait for it.
SdlOpening openSdlDevice() {
    // SDL would turn SIGINT and SIGTERM into quit events that no one reads
    // here (the window is GLFW's), so the program could not be stopped.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {0, 0, sdlError()};
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(preferredRate);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = deviceChannels;
    wanted.samples = 512;
    wanted.callback = sdlCallback;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        SdlOpening failed{0, 0, sdlError()};
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return failed;
    }
    return {device, static_cast<unsigned int>(obtained.freq), {}};
}

// The device opens paused, so one that opened too late never plays; only
// its close is left, which may block as long as the open did.
void closeLateSdlDevice(SdlOpening& late) {
    if (late.device != 0) SDL_CloseAudioDevice(late.device);
}

bool openSdlDeviceWithinLimit(AudioSystem& system) {
    if (system.sdlLeftRunning) {
        reportNoSoundDevice("an earlier one has not closed");
        return false;
    }
    const std::optional<SdlOpening> opening =
        rl_detail::callWithin<SdlOpening>(openLimit, openSdlDevice, closeLateSdlDevice);
    if (!opening) {
        system.sdlLeftRunning = true;
        reportNoSoundDevice("the sound server did not answer within " + std::to_string(openLimit.count() / 1000) + " s");
        return false;
    }
    if (opening->device == 0) {
        reportNoSoundDevice(opening->error);
        return false;
    }
    system.device = opening->device;
    system.deviceRate = opening->rate;
    return true;
}

// SDL's close tells its device thread to end and waits for it, but the
// thread may sit in its wait for the sound server's next request, which a
// server holding a long buffer (an idle null sink: two seconds) sends that
// late. Ending that wait lets the thread see the close at once.
void wakeSdlDeviceThread() { platform::interruptThreadsNamed("SDLAudioP"); }

void closeSdlDeviceWithinLimit(AudioSystem& system) {
    SDL_AudioDeviceID device = 0;
    {
        std::lock_guard lock(system.mutex);
        device = std::exchange(system.device, 0);
    }
    const auto closed = rl_detail::callWithin<bool>(
        closeLimit,
        [device] {
            SDL_CloseAudioDevice(device);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return true;
        },
        [](bool&) {}, wakeSdlDeviceThread);
    if (closed) return;
    system.sdlLeftRunning = true;
    std::fprintf(stderr,
                 "AUDIO: The sound device did not close within %lld s (the sound server does not answer); it is left "
                 "to the program's exit\n",
                 static_cast<long long>(closeLimit.count() / 1000));
}

}  // namespace

namespace rl_detail {

std::mutex& audioMutex() { return audio().mutex; }

bool audioReadyLocked() { return audio().ready; }

unsigned int audioDeviceRateLocked() { return audio().deviceRate; }

int audioDefaultStreamSizeLocked() { return audio().defaultStreamSize; }

void registerAudioBufferLocked(rAudioBuffer* buffer) { audio().buffers.push_back(buffer); }

void unregisterAudioBufferLocked(rAudioBuffer* buffer) {
    auto& buffers = audio().buffers;
    buffers.erase(std::remove(buffers.begin(), buffers.end(), buffer), buffers.end());
}

}  // namespace rl_detail

extern "C" {

void InitAudioDevice(void) {
    AudioSystem& system = audio();
    std::unique_lock lock(system.mutex);
    if (system.ready) {
        TraceLog(LOG_WARNING, "AUDIO: Device is already initialized");
        return;
    }
    system.deviceRate = preferredRate;
    system.silent = system.forceSilent || !openSdlDeviceWithinLimit(system);
    system.ready = true;
    if (system.silent) {
        TraceLog(LOG_INFO, "AUDIO: No sound device opened; using the silent device at %u Hz", system.deviceRate);
        if (!system.manualClock) {
            system.stopSilent.store(false, std::memory_order_release);
            system.silentThread = std::thread(silentClockLoop);
        }
        return;
    }
    lock.unlock();
    SDL_PauseAudioDevice(system.device, 0);
    TraceLog(LOG_INFO, "AUDIO: Device initialized successfully (SDL %s, %u Hz, stereo)", SDL_GetCurrentAudioDriver(),
             system.deviceRate);
}

void CloseAudioDevice(void) {
    AudioSystem& system = audio();
    if (!IsAudioDeviceReady()) return;
    if (system.silentThread.joinable()) {
        system.stopSilent.store(true, std::memory_order_release);
        system.silentThread.join();
    }
    if (system.device != 0) closeSdlDeviceWithinLimit(system);
    std::lock_guard lock(system.mutex);
    system.ready = false;
    system.silent = false;
    TraceLog(LOG_INFO, "AUDIO: Device closed successfully");
}

bool IsAudioDeviceReady(void) {
    std::lock_guard lock(audio().mutex);
    return audio().ready;
}

void SetMasterVolume(float volume) {
    std::lock_guard lock(audio().mutex);
    audio().masterVolume = volume;
}

float GetMasterVolume(void) {
    std::lock_guard lock(audio().mutex);
    return audio().masterVolume;
}

void SetAudioStreamBufferSizeDefault(int size) {
    std::lock_guard lock(audio().mutex);
    audio().defaultStreamSize = size;
}

void rlForceSilentAudioDevice(bool manualClock) {
    std::lock_guard lock(audio().mutex);
    audio().forceSilent = true;
    audio().manualClock = manualClock;
}

bool rlIsSilentAudioDevice(void) {
    std::lock_guard lock(audio().mutex);
    return audio().ready && audio().silent;
}

void rlAdvanceSilentAudioDevice(int frames) {
    if (manualSilentClock()) consumeFrames(frames);
}

void rlMixSilentAudioDevice(float* mixed, int frames) {
    if (mixed != nullptr && manualSilentClock()) consumeFrames(frames, mixed);
}

int rlFreeAudioStreamBuffers(void) {
    std::lock_guard lock(audio().mutex);
    int free = 0;
    for (const rAudioBuffer* buffer : audio().buffers) {
        if (buffer->isStream && buffer->playing) free += int{buffer->processed[0]} + int{buffer->processed[1]};
    }
    return free;
}

unsigned int rlGetAudioDeviceSampleRate(void) {
    std::lock_guard lock(audio().mutex);
    return audio().deviceRate;
}

}  // extern "C"
