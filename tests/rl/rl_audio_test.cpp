// Audio streams, sounds and WAV decoding on the silent device, whose clock the
// tests drive by hand, so nothing depends on a sound card or on timing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rl/raylib.h"
#include "rl/rl_silent_audio.h"
#include "tests/platform/generous_wait.h"

namespace {

// Gives each test an open silent device that moves only when the test advances it. The asserts in
// SetUp keep the test body from running without that device, and TearDown closes it so that a
// later test can start with none.
class RlSilentAudio : public ::testing::Test {
protected:
    void SetUp() override {
        SetTraceLogLevel(LOG_ERROR);
        // Comes before InitAudioDevice, which picks the device to open.
        rlForceSilentAudioDevice(true);
        InitAudioDevice();
        ASSERT_TRUE(IsAudioDeviceReady());
        ASSERT_TRUE(rlIsSilentAudioDevice());
    }
    void TearDown() override { CloseAudioDevice(); }
};

// The buffer size is a global default that LoadAudioStream picks up, so it is set just for this
// load and then put back to 0 for later streams.
AudioStream openStream(unsigned int rate, int bufferFrames) {
    SetAudioStreamBufferSizeDefault(bufferFrames);
    AudioStream stream = LoadAudioStream(rate, 16, 2);
    SetAudioStreamBufferSizeDefault(0);
    return stream;
}

// Feeds the stream whenever a buffer is free while the device runs for deviceFrames;
// returns the frames handed over after the first two buffers.
long long framesConsumed(AudioStream stream, int bufferFrames, int deviceFrames) {
    // Two samples for each frame, as the streams here are stereo.
    std::vector<int16_t> samples(static_cast<size_t>(bufferFrames) * 2, 1000);
    while (IsAudioStreamProcessed(stream)) UpdateAudioStream(stream, samples.data(), bufferFrames);
    PlayAudioStream(stream);
    long long submitted = 0;
    // Steps of 64 device frames are short beside a buffer: even at 96000 Hz a step uses 128 of
    // 1024 frames, so a refill comes before both buffers run dry.
    for (int step = 0; step < deviceFrames; step += 64) {
        rlAdvanceSilentAudioDevice(64);
        // A buffer becomes free only when the device has played it, so what is refilled here
        // measures what was consumed, in whole buffers.
        while (IsAudioStreamProcessed(stream)) {
            UpdateAudioStream(stream, samples.data(), bufferFrames);
            submitted += bufferFrames;
        }
    }
    return submitted;
}

TEST_F(RlSilentAudio, StreamIsConsumedAtItsOwnRate) {
    EXPECT_EQ(rlGetAudioDeviceSampleRate(), 48000u);
    struct Case {
        unsigned int rate;
        long long perDeviceSecond;
    };
    for (const Case& c : {Case{48000, 48000}, Case{24000, 24000}, Case{96000, 96000}}) {
        AudioStream stream = openStream(c.rate, 1024);
        ASSERT_NE(stream.buffer, nullptr);
        const long long consumed = framesConsumed(stream, 1024, 48000);
        // The count moves by 1024 at a time, so two buffers are allowed either way; 23 refills at
        // 24000 Hz make 23552, which is close enough.
        EXPECT_NEAR(consumed, c.perDeviceSecond, 2048) << c.rate << " Hz";
        EXPECT_TRUE(IsAudioStreamPlaying(stream));
        UnloadAudioStream(stream);
    }
}

TEST_F(RlSilentAudio, UpdateNeedsAFreeBufferThatHoldsTheFrames) {
    AudioStream stream = openStream(48000, 256);
    std::vector<int16_t> samples(512 * 2, 0);
    EXPECT_TRUE(IsAudioStreamProcessed(stream));
    UpdateAudioStream(stream, samples.data(), 512);  // more than one buffer holds: refused
    EXPECT_TRUE(IsAudioStreamProcessed(stream));
    UpdateAudioStream(stream, samples.data(), 256);
    // The refused update took nothing and the full one took one of the two buffers, so one is
    // still free.
    EXPECT_TRUE(IsAudioStreamProcessed(stream));
    UpdateAudioStream(stream, samples.data(), 100);  // a short update is padded with silence
    EXPECT_FALSE(IsAudioStreamProcessed(stream));
    UpdateAudioStream(stream, samples.data(), 256);  // both full: ignored
    PlayAudioStream(stream);
    // At 48000 Hz a stream frame lasts one device frame. After 255 the first buffer of 256 has a
    // frame left; the two more below carry the device past its end.
    rlAdvanceSilentAudioDevice(255);
    EXPECT_FALSE(IsAudioStreamProcessed(stream));
    rlAdvanceSilentAudioDevice(2);
    EXPECT_TRUE(IsAudioStreamProcessed(stream));
    StopAudioStream(stream);
    EXPECT_FALSE(IsAudioStreamPlaying(stream));
    UnloadAudioStream(stream);
}

// Builds a WAV file in memory, a 44-byte header and then the samples. Layouts the decoder must
// reject are written as readily as good ones.
std::vector<unsigned char> wavImage(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t frames) {
    // Bytes in one frame, rounded down: 24-bit stereo gives 6, and 12-bit mono gives 1.
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
    const uint32_t dataBytes = frames * blockAlign;
    std::vector<unsigned char> out;
    // Writes the low byte first, as RIFF requires: 8000 in four bytes is 40 1F 00 00 in hex.
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    auto tag = [&](const char* text) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(text[i]));
    };
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field, so the header counts for 44 - 8 = 36.
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * blockAlign, 4);
    put(blockAlign, 2);
    put(bits, 2);
    tag("data");
    put(dataBytes, 4);
    // The pattern wraps at 256, so byte 37 holds 259 - 256 = 3.
    for (uint32_t i = 0; i < dataBytes; ++i) out.push_back(static_cast<unsigned char>(i * 7));
    return out;
}

TEST_F(RlSilentAudio, SoundFromWavPlaysOnceForItsLengthTimesPitch) {
    struct Case {
        float pitch;
        int deviceFramesToFinish;
    };
    // 4800 frames at 24 kHz last 9600 device frames; pitch 2 halves that.
    for (const Case& c : {Case{1.0f, 9600}, Case{2.0f, 4800}}) {
        const std::vector<unsigned char> file = wavImage(24000, 1, 16, 4800);
        Wave wave = LoadWaveFromMemory(".wav", file.data(), static_cast<int>(file.size()));
        ASSERT_EQ(wave.frameCount, 4800u);
        Sound sound = LoadSoundFromWave(wave);
        // The wave is released before the sound plays, so the sound must not depend on the wave's
        // samples.
        UnloadWave(wave);
        ASSERT_NE(sound.stream.buffer, nullptr);
        // The length is counted at the device's 48000 Hz, twice the 4800 frames of the 24000 Hz
        // file.
        EXPECT_EQ(sound.frameCount, 9600u);
        SetSoundPitch(sound, c.pitch);
        SetSoundVolume(sound, 0.5f);
        PlaySound(sound);
        // Stops 64 frames short of the end and then goes 64 past it: at pitch 1 the sound still
        // plays at 9536 and is over at 9664.
        rlAdvanceSilentAudioDevice(c.deviceFramesToFinish - 64);
        EXPECT_TRUE(IsSoundPlaying(sound)) << "pitch " << c.pitch;
        rlAdvanceSilentAudioDevice(128);
        EXPECT_FALSE(IsSoundPlaying(sound)) << "pitch " << c.pitch;
        PlaySound(sound);
        EXPECT_TRUE(IsSoundPlaying(sound));
        StopSound(sound);
        EXPECT_FALSE(IsSoundPlaying(sound));
        UnloadSound(sound);
    }
}

TEST(RlWave, DecodesLayoutsAndRejectsMalformedData) {
    struct Case {
        const char* name;
        std::vector<unsigned char> file;
        const char* type;
        unsigned int frames;
    };
    std::vector<unsigned char> truncated = wavImage(8000, 2, 16, 100);
    // 100 stereo frames take 400 bytes; 360 are left, which make the 90 whole frames expected
    // below.
    truncated.resize(truncated.size() - 40);  // data chunk claims more than is there
    std::vector<unsigned char> headerOnly = wavImage(8000, 1, 16, 10);
    // The cut falls right after the length of the format chunk, so none of its fields are there.
    headerOnly.resize(20);
    std::vector<unsigned char> notRiff = wavImage(8000, 1, 16, 10);
    std::memcpy(notRiff.data(), "RIFX", 4);
    // A frame count of 0 marks a file that must be rejected. The upper-case ".WAV" shows that the
    // case of the type does not matter.
    const Case cases[] = {
        {"mono 16-bit", wavImage(22050, 1, 16, 50), ".wav", 50},
        {"stereo 8-bit", wavImage(11025, 2, 8, 30), ".WAV", 30},
        {"stereo 24-bit", wavImage(48000, 2, 24, 20), ".wav", 20},
        {"truncated data keeps whole frames", truncated, ".wav", 90},
        {"wrong file type", wavImage(8000, 1, 16, 10), ".ogg", 0},
        {"header only", headerOnly, ".wav", 0},
        {"not RIFF", notRiff, ".wav", 0},
        {"12-bit samples", wavImage(8000, 1, 12, 10), ".wav", 0},
        {"six channels", wavImage(8000, 6, 16, 10), ".wav", 0},
    };
    SetTraceLogLevel(LOG_NONE);
    for (const Case& c : cases) {
        Wave wave = LoadWaveFromMemory(c.type, c.file.data(), static_cast<int>(c.file.size()));
        EXPECT_EQ(wave.frameCount, c.frames) << c.name;
        EXPECT_EQ(wave.data != nullptr, c.frames > 0) << c.name;
        if (wave.data) {
            // Every accepted depth comes out as 16 bits, the 8-bit and 24-bit files included.
            EXPECT_EQ(wave.sampleSize, 16u) << c.name;
        }
        UnloadWave(wave);
    }
}

TEST(RlAudioDevice, WithoutADeviceStreamsAndSoundsHaveNoBuffer) {
    SetTraceLogLevel(LOG_NONE);
    // Relies on earlier tests having closed their device, since the state is shared by the whole
    // process.
    ASSERT_FALSE(IsAudioDeviceReady());
    AudioStream stream = LoadAudioStream(48000, 16, 2);
    EXPECT_EQ(stream.buffer, nullptr);
    EXPECT_FALSE(IsAudioStreamProcessed(stream));
    const std::vector<unsigned char> file = wavImage(8000, 1, 16, 10);
    // Decoding needs no device; only the sound made from the wave goes without a buffer.
    Wave wave = LoadWaveFromMemory(".wav", file.data(), static_cast<int>(file.size()));
    Sound sound = LoadSoundFromWave(wave);
    EXPECT_EQ(sound.stream.buffer, nullptr);
    PlaySound(sound);
    EXPECT_FALSE(IsSoundPlaying(sound));
    UnloadWave(wave);
}

TEST(RlAudioDevice, SilentDeviceRunsOnItsOwnClock) {
    SetTraceLogLevel(LOG_ERROR);
    // With false, nothing in this test advances the clock, so the wait at the end succeeds only if
    // the device moves by itself.
    rlForceSilentAudioDevice(false);
    InitAudioDevice();
    ASSERT_TRUE(rlIsSilentAudioDevice());
    AudioStream stream = openStream(48000, 480);
    std::vector<int16_t> samples(480 * 2, 0);
    while (IsAudioStreamProcessed(stream)) UpdateAudioStream(stream, samples.data(), 480);
    PlayAudioStream(stream);
    // Ten milliseconds of audio; the bound only guards against a hang.
    EXPECT_TRUE(eventually([&] { return IsAudioStreamProcessed(stream); }));
    UnloadAudioStream(stream);
    CloseAudioDevice();
}

}  // namespace
