// WAV images in memory (RIFF "WAVE" with a "fmt " and a "data" chunk) decoded to
// 16-bit samples. The bytes are outside input: every chunk is bounds-checked.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "rl/raylib.h"

namespace {

// Decodes a WAV image held in memory into a newly allocated block of interleaved 16-bit samples.
// LoadWaveFromMemory lets findChunks walk the chunk list, which fills a WaveFormat and a view of
// the sample bytes; supported then has to accept the format before its numbers are used for
// dividing and stepping. toSample16 converts one sample at a time, and UnloadWave frees the block.
constexpr uint16_t formatPcm = 1;
constexpr uint16_t formatFloat = 3;
constexpr uint16_t formatExtensible = 0xFFFE;

struct WaveFormat {
    uint16_t encoding = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

// Borrows the caller's bytes without owning them, so it must not outlive the image.
struct ByteView {
    const unsigned char* data;
    uint64_t size;
};

// Least significant byte first: 44 AC gives 0xAC44 = 44100.
uint16_t read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The casts come before the shifts because a top byte of 0x80 or more would not fit a signed int
// when shifted by 24.
uint32_t read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// An extensible chunk shorter than 26 bytes keeps the extensible code as its encoding, which
// supported then refuses.
bool parseFormat(ByteView chunk, WaveFormat& format) {
    if (chunk.size < 16) return false;
    format.encoding = read16(chunk.data);
    format.channels = read16(chunk.data + 2);
    format.sampleRate = read32(chunk.data + 4);
    format.blockAlign = read16(chunk.data + 12);
    format.bitsPerSample = read16(chunk.data + 14);
    // The extensible form names the real encoding in the first word of its sub-format.
    if (format.encoding == formatExtensible && chunk.size >= 26) format.encoding = read16(chunk.data + 24);
    return true;
}

bool supported(const WaveFormat& format) {
    const bool pcm = format.encoding == formatPcm &&
                     (format.bitsPerSample == 8 || format.bitsPerSample == 16 || format.bitsPerSample == 24 ||
                      format.bitsPerSample == 32);
    // The blockAlign test below makes frames tightly packed, 4 bytes for 16-bit stereo, and rules
    // out zero, so LoadWaveFromMemory can divide by it.
    const bool floating = format.encoding == formatFloat && format.bitsPerSample == 32;
    return (pcm || floating) && (format.channels == 1 || format.channels == 2) && format.sampleRate > 0 &&
           format.blockAlign == format.channels * (format.bitsPerSample / 8);
}

int16_t toSample16(const unsigned char* p, const WaveFormat& format) {
    if (format.encoding == formatFloat) {
        float value = 0;
        // Sample data may lie at any address, so the float is copied out instead of read through a
        // cast pointer.
        std::memcpy(&value, p, sizeof(value));
        // NaN passes through clamp unchanged and has no defined integer conversion, so it becomes
        // silence first.
        value = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
        return static_cast<int16_t>(value * 32767.0f);
    }
    switch (format.bitsPerSample) {
        // 8-bit samples are unsigned around 128: 0 gives -32768 and 255 gives 32512. Wider ones
        // are signed and keep their top two bytes, so 56 34 12 gives 0x1234.
        case 8: return static_cast<int16_t>((p[0] - 128) << 8);
        case 16: return static_cast<int16_t>(read16(p));
        case 24: return static_cast<int16_t>(read16(p + 1));
        default: return static_cast<int16_t>(read16(p + 2));
    }
}

// Chunks may come in either order, and a later one of the same kind replaces the earlier. The
// total size in the RIFF header is not consulted.
bool findChunks(ByteView file, WaveFormat& format, ByteView& samples) {
    if (file.size < 12 || std::memcmp(file.data, "RIFF", 4) != 0 || std::memcmp(file.data + 8, "WAVE", 4) != 0) return false;
    bool haveFormat = false;
    bool haveData = false;
    uint64_t offset = 12;
    while (offset + 8 <= file.size) {
        const unsigned char* header = file.data + offset;
        // Cannot wrap below zero, because the loop condition guarantees the 8 header bytes.
        const uint64_t available = file.size - offset - 8;
        uint64_t chunkSize = read32(header + 4);
        const ByteView chunk{header + 8, chunkSize < available ? chunkSize : available};
        if (std::memcmp(header, "fmt ", 4) == 0) {
            haveFormat = parseFormat(chunk, format);
        } else if (std::memcmp(header, "data", 4) == 0) {
            // A data chunk cut short by the end of the image keeps the samples it has.
            samples = chunk;
            haveData = true;
        }
        // Chunks are padded to even length: 5 bytes at offset 12 put the next at 12 + 8 + 5 + 1 =
        // 26. The declared size is used, so a chunk that was cut short ends the loop.
        offset += 8 + chunkSize + (chunkSize & 1);
    }
    return haveFormat && haveData;
}

}  // namespace

extern "C" {

Wave LoadWaveFromMemory(const char* fileType, const unsigned char* fileData, int dataSize) {
    Wave wave{};
    if (fileType == nullptr || strcasecmp(fileType, ".wav") != 0) {
        TraceLog(LOG_WARNING, "WAVE: Data format not supported");
        return wave;
    }
    if (fileData == nullptr || dataSize <= 0) return wave;
    WaveFormat format;
    ByteView samples{nullptr, 0};
    if (!findChunks(ByteView{fileData, static_cast<uint64_t>(dataSize)}, format, samples) || !supported(format)) {
        TraceLog(LOG_WARNING, "WAVE: Failed to load WAV data");
        return wave;
    }
    // An incomplete last frame is dropped: 10 bytes at 4 per frame give 2 frames.
    const uint64_t frames = samples.size / format.blockAlign;
    if (frames == 0) return wave;
    const uint64_t sampleCount = frames * format.channels;
    // Allocated with malloc to match the free in UnloadWave. The samples are copied, so the caller
    // may release fileData afterwards.
    auto* decoded = static_cast<int16_t*>(std::malloc(sampleCount * sizeof(int16_t)));
    if (decoded == nullptr) return wave;
    const unsigned int bytesPerSample = format.bitsPerSample / 8;
    for (uint64_t i = 0; i < sampleCount; ++i) decoded[i] = toSample16(samples.data + i * bytesPerSample, format);
    wave.frameCount = static_cast<unsigned int>(frames);
    wave.sampleRate = format.sampleRate;
    wave.sampleSize = 16;
    wave.channels = format.channels;
    wave.data = decoded;
    return wave;
}

void UnloadWave(Wave wave) { std::free(wave.data); }

}  // extern "C"
