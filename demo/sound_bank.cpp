// Writes the demo's sound bank as C for the guest build: a 440 Hz tone as a
// looping ADPCM period, a short falling chirp and a 30 ms blip, encoded here
// in the SPU2's block format: demo_sound_bank <output.c>.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBlockSamples = 28;
constexpr uint32_t kBlockBytes = 16;
constexpr uint32_t kBankAlignment = 64;
constexpr double kOutputRate = 48000.0;
constexpr uint32_t kPitchOne = 4096;
constexpr double kPi = 3.14159265358979323846;

constexpr uint8_t kLoopEnd = 0x1;
constexpr uint8_t kRepeat = 0x2;
constexpr uint8_t kLoopStart = 0x4;

// One period of the tone over four blocks, played at the pitch that makes it 440 Hz.
constexpr uint32_t kToneHertz = 440;
constexpr uint32_t kTonePeriodSamples = 4 * kBlockSamples;
constexpr double kToneAmplitude = 12000.0;
// A third of a second at 24 kHz, falling from 1800 Hz to 300 Hz as it fades.
constexpr double kChirpRate = 24000.0;
constexpr double kChirpSeconds = 0.3;
constexpr double kChirpAmplitude = 14000.0;
// A 1 kHz blip of 30 ms, 1440 frames at 48 kHz: 52 blocks played at the
// pitch that fits them in, and a silent one after them that ends the sound
// (the voice stops as it reaches the block with the end flag).
constexpr double kBlipHertz = 1000.0;
constexpr uint32_t kBlipFrames = 1440;
constexpr uint32_t kBlipSamples = 52 * kBlockSamples;
constexpr double kBlipRate = kOutputRate * kBlipSamples / kBlipFrames;
constexpr double kBlipAmplitude = 12000.0;

// The decoder's predictor pairs, in sixty-fourths.
constexpr std::array<std::array<int32_t, 2>, 5> kPredictors = {{{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}}};

struct Decoder {
  int32_t history1 = 0;
  int32_t history2 = 0;
};

int32_t clampToSample(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// The samples as the SPU2 decodes a block with this filter and shift, the
// nibbles chosen nearest each sample; its squared error from them.
struct Trial {
  std::array<int8_t, kBlockSamples> nibbles{};
  Decoder after;
  double error = 0.0;
};

Trial tryBlock(const std::array<int16_t, kBlockSamples>& samples, Decoder decoder, uint32_t filter, uint32_t shift) {
  Trial trial;
  const int32_t step = 1 << (12 - shift);
  for (uint32_t i = 0; i < kBlockSamples; ++i) {
    const int64_t sum = int64_t{kPredictors[filter][0]} * decoder.history1 +
                        int64_t{kPredictors[filter][1]} * decoder.history2 + 32;
    const int64_t predicted = sum >> 6;
    const double wanted = (samples[i] - predicted) / static_cast<double>(step);
    const int32_t nibble = static_cast<int32_t>(std::clamp(std::lround(wanted), -8L, 7L));
    const int32_t decoded = clampToSample(predicted + int64_t{nibble} * step);
    trial.nibbles[i] = static_cast<int8_t>(nibble);
    trial.error += (decoded - samples[i]) * double(decoded - samples[i]);
    decoder.history2 = decoder.history1;
    decoder.history1 = decoded;
  }
  trial.after = decoder;
  return trial;
}

// The best block over the filters up to lastFilter and every shift.
std::array<uint8_t, kBlockBytes> encodeBlock(const std::array<int16_t, kBlockSamples>& samples, Decoder& decoder,
                                             uint8_t flags, uint32_t lastFilter) {
  Trial best;
  best.error = std::numeric_limits<double>::infinity();
  uint32_t bestFilter = 0;
  uint32_t bestShift = 0;
  for (uint32_t filter = 0; filter <= lastFilter; ++filter) {
    for (uint32_t shift = 0; shift <= 12; ++shift) {
      Trial trial = tryBlock(samples, decoder, filter, shift);
      if (trial.error < best.error) {
        best = trial;
        bestFilter = filter;
        bestShift = shift;
      }
    }
  }
  decoder = best.after;
  std::array<uint8_t, kBlockBytes> block{};
  block[0] = static_cast<uint8_t>(bestShift | (bestFilter << 4));
  block[1] = flags;
  for (uint32_t i = 0; i < kBlockSamples; ++i) {
    block[2 + i / 2] |= static_cast<uint8_t>((best.nibbles[i] & 0xF) << (i % 2 * 4));
  }
  return block;
}

struct Sound {
  std::vector<int16_t> samples;
  uint32_t pitch;
  bool loops;
};

// Blocks of a sound: a loop's first block predicts nothing, so that it
// decodes the same on every pass; the last block ends the sound or its loop.
void appendSound(const Sound& sound, std::vector<uint8_t>& bank) {
  Decoder decoder;
  const uint32_t blocks = static_cast<uint32_t>((sound.samples.size() + kBlockSamples - 1) / kBlockSamples);
  for (uint32_t n = 0; n < blocks; ++n) {
    std::array<int16_t, kBlockSamples> samples{};
    for (uint32_t i = 0; i < kBlockSamples && n * kBlockSamples + i < sound.samples.size(); ++i) {
      samples[i] = sound.samples[n * kBlockSamples + i];
    }
    uint8_t flags = 0;
    if (n == 0 && sound.loops) flags |= kLoopStart;
    if (n + 1 == blocks) flags |= sound.loops ? kLoopEnd | kRepeat : kLoopEnd;
    const auto block = encodeBlock(samples, decoder, flags, n == 0 && sound.loops ? 0 : 4);
    bank.insert(bank.end(), block.begin(), block.end());
  }
}

uint32_t pitchFor(double sampleRate) { return static_cast<uint32_t>(std::lround(sampleRate / kOutputRate * kPitchOne)); }

Sound tone() {
  Sound sound{{}, pitchFor(double{kToneHertz} * kTonePeriodSamples), true};
  for (uint32_t i = 0; i < kTonePeriodSamples; ++i) {
    sound.samples.push_back(static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(2 * kPi * i / kTonePeriodSamples))));
  }
  return sound;
}

Sound chirp() {
  Sound sound{{}, pitchFor(kChirpRate), false};
  const uint32_t count = static_cast<uint32_t>(kChirpRate * kChirpSeconds);
  double phase = 0.0;
  for (uint32_t i = 0; i < count; ++i) {
    const double t = i / kChirpRate;
    const double hertz = 1800.0 * std::pow(300.0 / 1800.0, t / kChirpSeconds);
    phase += 2 * kPi * hertz / kChirpRate;
    const double envelope = std::min(1.0, t / 0.005) * std::exp(-t * 8.0);
    sound.samples.push_back(static_cast<int16_t>(std::lround(kChirpAmplitude * envelope * std::sin(phase))));
  }
  return sound;
}

Sound blip() {
  Sound sound{{}, pitchFor(kBlipRate), false};
  for (uint32_t i = 0; i < kBlipSamples; ++i) {
    sound.samples.push_back(static_cast<int16_t>(std::lround(kBlipAmplitude * std::sin(2 * kPi * kBlipHertz * i / kBlipRate))));
  }
  sound.samples.resize(kBlipSamples + kBlockSamples, 0);
  return sound;
}

// Where each sound begins in the bank, in bytes.
struct BankLayout {
  size_t chirpOffset = 0;
  size_t blipOffset = 0;
};

std::string bankSource(const std::vector<uint8_t>& bank, const BankLayout& layout, const Sound& toneSound,
                       const Sound& chirpSound, const Sound& blipSound) {
  std::string text = "/* Generated by demo_sound_bank: the demo's tone, chirp and blip as SPU2 ADPCM. */\n";
  const auto constant = [&](const char* name, size_t value) {
    text += "const unsigned int " + std::string(name) + " = " + std::to_string(value) + ";\n";
  };
  constant("demo_tone_hertz", kToneHertz);
  constant("demo_tone_offset", 0);
  constant("demo_tone_pitch", toneSound.pitch);
  constant("demo_chirp_offset", layout.chirpOffset);
  constant("demo_chirp_pitch", chirpSound.pitch);
  constant("demo_blip_hertz", static_cast<size_t>(kBlipHertz));
  constant("demo_blip_offset", layout.blipOffset);
  constant("demo_blip_pitch", blipSound.pitch);
  constant("demo_sound_bank_size", bank.size());
  text += "const unsigned char demo_sound_bank[] __attribute__((aligned(64))) = {";
  for (size_t at = 0; at < bank.size(); ++at) {
    char byte[16];
    std::snprintf(byte, sizeof byte, "%s0x%02X,", at % 16 == 0 ? "\n    " : " ", bank[at]);
    text += byte;
  }
  return text + "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_sound_bank <output.c>\n");
    return 1;
  }
  const Sound toneSound = tone();
  const Sound chirpSound = chirp();
  const Sound blipSound = blip();
  std::vector<uint8_t> bank;
  BankLayout layout;
  appendSound(toneSound, bank);
  layout.chirpOffset = bank.size();
  appendSound(chirpSound, bank);
  layout.blipOffset = bank.size();
  appendSound(blipSound, bank);
  bank.resize((bank.size() + kBankAlignment - 1) / kBankAlignment * kBankAlignment, 0);
  const std::string text = bankSource(bank, layout, toneSound, chirpSound, blipSound);
  std::FILE* out = std::fopen(argv[1], "w");
  bool written = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out != nullptr && std::fclose(out) != 0) written = false;
  if (!written) std::fprintf(stderr, "demo_sound_bank: cannot write %s\n", argv[1]);
  return written ? 0 : 1;
}
