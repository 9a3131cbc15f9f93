/*
 * Checks the image's header, then turns each 16-byte block into 28 samples, every one the scaled
 * nibble plus a prediction from the two samples before it. That history runs on across blocks, so
 * they must be decoded in order from the first. The second byte of a block is not read, so no flag
 * there ends the decoding.
 */
#include "audio/vag_decoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kHeaderBytes = 48;
constexpr uint32_t kBlockBytes = 16;
constexpr uint32_t kSamplesPerBlock = 28;
constexpr int32_t kDefaultRate = 44100;

uint32_t readBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

bool hasVagMagic(const uint8_t* image) {
  return std::memcmp(image, "VAGp", 4) == 0 || std::memcmp(image, "pGAV", 4) == 0;
}

// The prediction from the last two outputs, divided with truncation toward
// zero; filters 5 to 7 predict nothing.
int32_t predict(int32_t filter, int32_t h1, int32_t h2) {
  // Division and shift differ below zero: filter 1 with h1 = -1 gives -28 / 64 = 0 here, while
  // decodeBlock of the voice engine shifts and gets -1.
  switch (filter) {
    case 1: return (60 * h1 + 32) / 64;
    case 2: return (115 * h1 - 52 * h2 + 32) / 64;
    case 3: return (98 * h1 - 55 * h2 + 32) / 64;
    case 4: return (122 * h1 - 60 * h2 + 32) / 64;
    default: return 0;
  }
}

}  // namespace

bool decodeVag(const uint8_t* image, uint32_t size, std::vector<int16_t>& samples, int32_t& rate) {
  if (image == nullptr || size < kHeaderBytes || !hasVagMagic(image)) return false;
  const uint32_t headerRate = readBigEndian32(image + 16);
  rate = headerRate == 0 ? kDefaultRate : static_cast<int32_t>(headerRate);
  // Rounds up in 64 bits: 17 bytes ask for 2 blocks, and a size near 2^32 cannot wrap.
  const uint64_t wanted = (uint64_t{readBigEndian32(image + 12)} + kBlockBytes - 1) / kBlockBytes;
  const uint64_t blocks = std::min<uint64_t>(wanted, (size - kHeaderBytes) / kBlockBytes);
  samples.clear();
  samples.reserve(blocks * kSamplesPerBlock);
  int32_t h1 = 0;
  int32_t h2 = 0;
  for (uint64_t block = 0; block < blocks; ++block) {
    const uint8_t* p = image + kHeaderBytes + block * kBlockBytes;
    const int32_t shiftNibble = p[0] & 0xF;
    const int32_t shift = shiftNibble > 12 ? 9 : shiftNibble;
    const int32_t filter = (p[0] & 0x70) <= 0x40 ? (p[0] >> 4) & 7 : 0;
    for (uint32_t j = 0; j < kSamplesPerBlock; ++j) {
      const uint8_t byte = p[2 + j / 2];
      const int32_t nibble = (j % 2 == 0 ? byte & 0xF : byte >> 4);
      const int32_t signedNibble = nibble >= 8 ? nibble - 16 : nibble;
      // The clamped value is what feeds the history. Nibble 0xF with shift 4 adds -1 x 256.
      const int32_t value = std::clamp(signedNibble * (1 << (12 - shift)) + predict(filter, h1, h2), -32768, 32767);
      samples.push_back(static_cast<int16_t>(value));
      h2 = h1;
      h1 = value;
    }
  }
  return true;
}
