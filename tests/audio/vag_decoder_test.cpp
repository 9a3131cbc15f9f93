/*
 * Builds small VAG images in memory with vagImage and checks what decodeVag makes of them. The
 * tests go from the outside in: first the header and the number of blocks, then refused input,
 * then single sample values, then the history that links one block to the next. Each decode
 * returns samples and a rate through references, so the tests fill these beforehand to see whether
 * a call replaced them or left them alone.
 */
#include "audio/vag_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/audio/audio_test_streams.h"

namespace {

TEST(VagDecoderTest, HeaderRateAndBlockCount) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    int32_t rate;
    size_t samples;
  };
  // A rate of 0 in the header falls back to 44100. The sample count follows the blocks that are
  // really there: 17 bytes round up to two blocks of 16, but with one present the result is 28
  // samples, not 56.
  const std::vector<Case> cases = {
      {"header only", vagImage(0, 0, {}), 44100, 0},
      {"rate 22050", vagImage(16, 22050, {{0x00}}), 22050, 28},
      {"size 17 asks two blocks, one present", vagImage(17, 0, {{0x00}}), 44100, 28},
      {"reversed magic", vagImage(32, 0, {{0x00}, {0x00}}, "pGAV"), 44100, 56},
      {"partial block ignored", [] {
         std::vector<uint8_t> image = vagImage(32, 0, {{0x00}});
         image.resize(image.size() + 15, 0);
         return image;
       }(),
       44100, 28},
  };
  for (const Case& c : cases) {
    // Old contents must go: a decoder that appended would give 31 samples for one block instead of
    // 28.
    std::vector<int16_t> samples = {1, 2, 3};
    int32_t rate = 0;
    ASSERT_TRUE(decodeVag(c.image.data(), static_cast<uint32_t>(c.image.size()), samples, rate)) << c.name;
    EXPECT_EQ(rate, c.rate) << c.name;
    EXPECT_EQ(samples.size(), c.samples) << c.name;
  }
}

TEST(VagDecoderTest, RefusesWithoutTouchingTheOutputs) {
  const std::vector<uint8_t> good = vagImage(16, 0, {{0x00}});
  std::vector<uint8_t> badMagic = good;
  badMagic[0] = 'X';
  std::vector<int16_t> samples = {7};
  int32_t rate = 5;
  EXPECT_FALSE(decodeVag(nullptr, 64, samples, rate));
  // One byte less than the 48-byte header.
  EXPECT_FALSE(decodeVag(good.data(), 47, samples, rate));
  EXPECT_FALSE(decodeVag(badMagic.data(), static_cast<uint32_t>(badMagic.size()), samples, rate));
  EXPECT_EQ(samples, std::vector<int16_t>{7});
  EXPECT_EQ(rate, 5);
}

TEST(VagDecoderTest, SampleValues) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    size_t index;
    int16_t value;
  };
  // The first byte holds the filter in its high nibble and the shift in its low one; data starts
  // at the third byte. A nibble is signed and scaled by 4096 before the shift, so 1 at shift 9
  // gives 4096 >> 9 = 8. The two negative predictions tell division from an arithmetic shift,
  // which would give -2 and -4 instead of -1 and -3.
  const std::vector<Case> cases = {
      {"nibble 8, shift 12", {0x0C, 0, 0x08}, 0, -8},
      {"nibble 8, shift 0", {0x00, 0, 0x08}, 0, -32768},
      {"high nibble is the odd sample", {0x0C, 0, 0x70}, 1, 7},
      {"shift 13 reads as 9", {0x0D, 0, 0x01}, 0, 8},
      // h1 = -2 (nibble 0xE, shift 12), then filter 1 adds (60 * -2 + 32) / 64 = -1.
      {"filter 1 rounds toward zero", {0x1C, 0, 0x0E}, 1, -1},
      {"filter 5 predicts nothing", {0x5C, 0, 0x1E}, 1, 1},
      // (115 * -2 + 32) / 64 = -198 / 64.
      {"filter 2", {0x2C, 0, 0x0E}, 1, -3},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> image = vagImage(16, 0, {c.block});
    std::vector<int16_t> samples;
    int32_t rate = 0;
    ASSERT_TRUE(decodeVag(image.data(), static_cast<uint32_t>(image.size()), samples, rate)) << c.name;
    EXPECT_EQ(samples[c.index], c.value) << c.name;
  }
}

TEST(VagDecoderTest, HistoryCarriesAcrossBlocksAndClamps) {
  // Block 1 ends on 7 * 4096 = 28672; block 2 starts with filter 1 and nibble 7:
  // 28672 + (60 * 28672 + 32) / 64 clamps to 32767.
  std::vector<uint8_t> first = {0x00, 0};
  // Fills the 14 data bytes with nibble 7 at shift 0 and filter 0, so all 28 samples are 28672.
  first.resize(16, 0x77);
  const std::vector<uint8_t> image = vagImage(32, 0, {first, {0x10, 0, 0x07}});
  std::vector<int16_t> samples;
  int32_t rate = 0;
  ASSERT_TRUE(decodeVag(image.data(), static_cast<uint32_t>(image.size()), samples, rate));
  EXPECT_EQ(samples[27], 28672);
  EXPECT_EQ(samples[28], 32767);
}

}  // namespace
