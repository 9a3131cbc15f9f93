/*
 * Checks the texture decoder against slower references. One reference works out each texel from
 * the pixel reader, the CLUT lookup and the TEXA rule; the other is the decoder's own per-texel
 * loop, run on the same job as the fast paths. Fixture tests decode through the backend's cache
 * and worker pool, so the palette has to be loaded before the lookup. The others fill a
 * GSTextureDecodeJob directly. Random memory and layouts come from fixed seeds, which lets a
 * failure be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gs/gs_texture_decode.h"
#include "gs/gs_worker_pool.h"
#include "gs/raster/expand_texa_alpha.h"
#include "tests/gs/gs_cpu_backend_fixture.h"
#include "tests/gs/split_timings.h"

namespace {

// In order TA0, AEM and TA1. The two alphas differ, so a mix-up between them shows in the result.
constexpr GSTexa kTexa{0x40, 1, 0xC0};

// Moves each 5-bit channel to the top of its byte and leaves the low three bits and alpha at 0:
// 0x7FFF becomes 0x00F8F8F8, as 31 << 3 is 0xF8.
uint32_t colour16(uint32_t h) {
  return ((h & 31u) << 3) | (((h >> 5) & 31u) << 11) | (((h >> 10) & 31u) << 19);
}

// Texels of these formats are palette indexes, which the reference has to send through the CLUT.
bool isIndexed(uint8_t psm) {
  return psm == gs_psm::T8 || psm == gs_psm::T4 || psm == gs_psm::T8H || psm == gs_psm::T4HL || psm == gs_psm::T4HH;
}

class GSTextureDecodeTest : public GSCpuBackendFixture {
 protected:
  // Textures large enough for the pool decode in bands on four workers.
  GSTextureDecodeTest() { backend.setWorkerPool(pool); }

  GSWorkerPool pool{4, everyJobSplits(), GSCostMode::Fixed};
  static GSDrawState drawState(const GSTex0& tex0, uint16_t width, uint16_t height, GSTexa texa = kTexa) {
    GSDrawState state;
    state.context.tex0 = tex0;
    state.texWidth = width;
    state.texHeight = height;
    state.texa = texa;
    return state;
  }

  std::vector<uint32_t> decode(const GSDrawState& state) {
    // The lookup returns a pointer to texels the backend owns. Copying them under its lock gives
    // the caller a result that later lookups cannot change.
    std::lock_guard lock(backend.mutex());
    const uint32_t* texels = backend.lookupTexture(state);
    return std::vector<uint32_t>(texels, texels + size_t{state.texWidth} * state.texHeight);
  }

  // One texel worked out from the pixel readers, the CLUT lookup and the TEXA rule.
  uint32_t referenceTexel(const GSDrawState& state, uint32_t x, uint32_t y) const {
    // Goes round the decoder and its cache by reading the pixel straight from memory, so an error
    // in the fast address steps cannot appear on both sides of the comparison.
    const GSTex0& t = state.context.tex0;
    const uint32_t v = gsReadPixel(vram.data(), t.psm, t.tbp0, t.tbw, x, y);
    switch (t.psm) {
      case gs_psm::CT32:
      case gs_psm::Z32: return v;
      // Z24 skips the TEXA step that CT24 goes through, so its alpha does not come from TA0.
      case gs_psm::Z24: return v;
      case gs_psm::CT24: return expandTexaAlpha(state.texa, gs_psm::CT24, v);
      case gs_psm::CT16:
      case gs_psm::CT16S:
        // Bit 15 is passed on as bit 31 of the expanded colour, where it selects between TA0 and
        // TA1. CT16S uses the CT16 rule, because the two differ only in where pixels lie in
        // memory.
        return expandTexaAlpha(state.texa, gs_psm::CT16, colour16(v) | ((v & 0x8000u) != 0 ? 0x80000000u : 0));
      case gs_psm::Z16:
      case gs_psm::Z16S: return colour16(v) | ((v & 0x8000u) != 0 ? 0x80000000u : 0);
      default:
        if (isIndexed(t.psm)) {
          return backend.clutLookup(state, static_cast<uint8_t>(v), t.cpsm, t.csm, t.csa, t.psm);
        }
        // Formats without a decoder must fill the texture with this marker, as the PSM 3 case
        // checks.
        return kGSUndecodableTexel;
    }
  }
};

// One texture layout to decode. The base is counted in blocks and the buffer width in units of 64
// pixels; the last three fields matter only to indexed formats.
struct DecodeCase {
  const char* name;
  uint8_t psm;
  uint32_t tbp0;
  uint8_t tbw;
  uint16_t width;
  uint16_t height;
  uint8_t cpsm;
  uint8_t csm;
  uint8_t csa;
};

TEST_F(GSTextureDecodeTest, EveryFormatMatchesThePerTexelRule) {
  std::mt19937 random(7);
  // Random bytes serve both as texels and as palettes, since the CLUT is loaded from the same
  // memory.
  for (uint8_t& byte : vram) {
    byte = static_cast<uint8_t>(random());
  }
  const DecodeCase cases[] = {
      {"CT32 page-aligned", gs_psm::CT32, 64, 1, 64, 32, 0, 0, 0},
      {"CT32 block offset", gs_psm::CT32, 37, 3, 128, 64, 0, 0, 0},
      {"CT32 on the pool", gs_psm::CT32, 0, 4, 256, 256, 0, 0, 0},
      {"CT32 TBW 0", gs_psm::CT32, 32, 0, 128, 64, 0, 0, 0},
      {"Z32", gs_psm::Z32, 96, 2, 64, 64, 0, 0, 0},
      {"CT24", gs_psm::CT24, 128, 1, 64, 32, 0, 0, 0},
      {"Z24", gs_psm::Z24, 160, 1, 32, 32, 0, 0, 0},
      {"CT16", gs_psm::CT16, 192, 1, 64, 64, 0, 0, 0},
      {"CT16S", gs_psm::CT16S, 200, 2, 128, 16, 0, 0, 0},
      {"Z16", gs_psm::Z16, 256, 1, 64, 64, 0, 0, 0},
      {"Z16S", gs_psm::Z16S, 288, 1, 64, 32, 0, 0, 0},
      {"T8 CT32 CLUT", gs_psm::T8, 320, 2, 128, 64, gs_psm::CT32, 0, 0},
      {"T8 at block 8", gs_psm::T8, 8, 2, 64, 64, gs_psm::CT16, 0, 0},
      {"T8 odd TBW", gs_psm::T8, 384, 3, 256, 128, gs_psm::CT32, 0, 0},
      {"T8 on the pool", gs_psm::T8, 512, 4, 256, 256, gs_psm::CT32, 0, 0},
      {"T8 CSM2", gs_psm::T8, 640, 2, 64, 32, gs_psm::CT16, 1, 0},
      {"T4 CT32 CLUT", gs_psm::T4, 704, 2, 128, 128, gs_psm::CT32, 0, 3},
      {"T4 CT16 CLUT high CSA", gs_psm::T4, 768, 2, 64, 64, gs_psm::CT16, 0, 21},
      {"T8H", gs_psm::T8H, 832, 1, 64, 32, gs_psm::CT32, 0, 0},
      {"T4HL", gs_psm::T4HL, 864, 1, 64, 32, gs_psm::CT16, 0, 2},
      {"T4HH", gs_psm::T4HH, 896, 1, 64, 32, gs_psm::CT32, 0, 1},
      {"no decoder (PSM 3)", 3, 928, 1, 16, 16, 0, 0, 0},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    GSTex0 tex0;
    tex0.tbp0 = c.tbp0;
    tex0.tbw = c.tbw;
    tex0.psm = c.psm;
    tex0.cpsm = c.cpsm;
    tex0.csm = c.csm;
    tex0.csa = c.csa;
    tex0.cbp = 0x3000;
    tex0.cld = 1;
    GSTexClut texclut;
    // Used by CSM2, which reads the palette along a row: 4 * 64 = 256 pixels, enough for all 256
    // entries.
    texclut.cbw = 4;
    // Reloaded for each case, as the palette format, storage mode and offset change between them.
    backend.loadClut(tex0, texclut);
    const GSDrawState state = drawState(tex0, c.width, c.height);
    const std::vector<uint32_t> texels = decode(state);
    size_t mismatches = 0;
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        const uint32_t expected = referenceTexel(state, x, y);
        // The count goes up only for a wrong texel. The first three are printed and the rest just
        // counted, so a broken format does not flood the output.
        if (texels[size_t{y} * c.width + x] != expected && ++mismatches <= 3) {
          ADD_FAILURE() << "texel (" << x << ", " << y << ") " << std::hex << texels[size_t{y} * c.width + x]
                        << " expected " << expected;
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
  // Only the two 256 x 256 textures, 65,536 texels each, are expected to split; the 256 x 128 one
  // with 32,768 is not.
  EXPECT_EQ(pool.splitJobs(), 2u) << "the two textures on the pool";
}

// One stored pixel and the texel it must become under the given TEXA.
struct TexelCase {
  const char* name;
  uint8_t psm;
  uint32_t stored;
  GSTexa texa;
  uint32_t expected;
};

TEST_F(GSTextureDecodeTest, ColourAndAlphaExpansion) {
  // AEM clears alpha only when the whole pixel is zero: 0x0000 gives 0, but 0x8000 has its top bit
  // set and takes TA1, 0xC0. In 0x7FFF each channel is 31, which becomes 0xF8, and the clear top
  // bit selects TA0, giving 0x40F8F8F8.
  const TexelCase cases[] = {
      {"CT16 top bit with AEM takes TA1", gs_psm::CT16, 0x8000, {0x40, 1, 0xC0}, 0xC0000000u},
      {"CT16 black with AEM is transparent", gs_psm::CT16, 0x0000, {0x40, 1, 0xC0}, 0x00000000u},
      {"CT16 black without AEM takes TA0", gs_psm::CT16, 0x0000, {0x40, 0, 0xC0}, 0x40000000u},
      {"CT16 channels shift by three", gs_psm::CT16S, 0x7FFF, {0x40, 0, 0xC0}, 0x40F8F8F8u},
      {"Z16 ignores TEXA", gs_psm::Z16, 0xFFFF, {0x11, 1, 0x22}, 0x80F8F8F8u},
      {"CT24 black with AEM whatever its top byte", gs_psm::CT24, 0xAB000000u, {0x40, 1, 0xC0}, 0x00000000u},
      {"CT24 red 1 takes TA0", gs_psm::CT24, 0x00000001u, {0x40, 1, 0xC0}, 0x40000001u},
      {"Z24 keeps 24 bits and alpha 0", gs_psm::Z24, 0xFF123456u, {0x40, 0, 0xC0}, 0x00123456u},
      {"CT32 alpha as stored", gs_psm::CT32, 0xFF123456u, {0x40, 0, 0xC0}, 0xFF123456u},
  };
  uint32_t tbp0 = 0;
  for (const TexelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Moves on by one page of 32 blocks. gsWritePixel changes memory without telling the backend,
    // so reusing an address could bring back the cached texel of an earlier case.
    tbp0 += 32;
    gsWritePixel(vram.data(), c.psm, tbp0, 1, 0, 0, c.stored);
    GSTex0 tex0;
    tex0.tbp0 = tbp0;
    tex0.tbw = 1;
    tex0.psm = c.psm;
    EXPECT_EQ(decode(drawState(tex0, 1, 1, c.texa))[0], c.expected);
  }
}

// A texture somewhere in local memory: any page, any block of it, any width
// from 8 to 1024 (multiples of the column widths and others), odd and even TBW.
struct RandomTexture {
  uint32_t tbp0;
  uint32_t tbw;
  uint32_t width;
  uint32_t height;
};

RandomTexture randomTexture(std::mt19937& random, uint32_t blockOffset) {
  static constexpr uint32_t kWidths[] = {8, 16, 24, 32, 48, 64, 96, 128, 160, 256, 512, 1024};
  RandomTexture texture;
  // A quarter of them start in the last two pages, so they wrap to the start of memory.
  const uint32_t page = random() % 4 == 0 ? kGSPageCount - 1 - random() % 2 : random() % kGSPageCount;
  // The block offset is left to the caller, because a base at the start of a page and one inside
  // it take different decode paths.
  texture.tbp0 = page * kGSBlocksPerPage + blockOffset;
  // A quarter take any value from 0 to 63, including widths narrower than the texture; the others
  // lie between 2 and 21.
  texture.tbw = random() % 4 == 0 ? random() % 64 : 2 * (1 + random() % 10) + random() % 2;
  texture.width = random() % 2 == 0 ? kWidths[random() % std::size(kWidths)] : 8 + random() % 1017;
  // Limits the work per texture: a width of 1024 allows 65536 / 1024 + 8 = 72 rows, while narrow
  // textures stop at 256.
  texture.height = 1 + random() % std::min<uint32_t>(256, 65536 / texture.width + 8);
  return texture;
}

// Sized for 8-bit indexes; 4-bit textures use only the first 16 colours.
std::vector<uint32_t> randomColours(std::mt19937& random) {
  std::vector<uint32_t> colours(256);
  std::generate(colours.begin(), colours.end(), [&] { return static_cast<uint32_t>(random()); });
  return colours;
}

// Decodes the rows in bands of 1 to 13 rows, so bands start and end at every row of a column.
void decodeInRandomBands(const GSTextureDecodeJob& job, uint32_t height, std::mt19937& random) {
  for (int32_t first = 0; first < static_cast<int32_t>(height);) {
    // Both ends are inclusive. With 20 rows, a band that starts at 13 and draws 12 would end at 25
    // and is cut to 19, after which first becomes 20 and the loop ends.
    const int32_t last = std::min<int32_t>(first + static_cast<int32_t>(random() % 13), static_cast<int32_t>(height) - 1);
    gsDecodeTextureRows(job, first, last);
    first = last + 1;
  }
}

// The first texel where two decodes differ, as text; empty when they agree.
std::string firstDifference(const std::vector<uint32_t>& fast, const std::vector<uint32_t>& reference,
                            uint32_t width) {
  // Walks the length of fast, so reference must hold at least as many texels.
  const auto [a, b] = std::mismatch(fast.begin(), fast.end(), reference.begin());
  if (a == fast.end()) {
    return {};
  }
  // The index counts texels row by row: in a texture 32 wide, index 264 is texel (8, 8).
  const size_t index = static_cast<size_t>(a - fast.begin());
  std::ostringstream text;
  text << "texel (" << index % width << ", " << index / width << ") " << std::hex << *a << " per texel " << *b;
  return text.str();
}

TEST(GSTextureDecodeFastPaths, EqualThePerTexelLoopEverywhere) {
  std::mt19937 random(60);
  // Uses its own memory and no backend, so neither the cache nor the pool has a part in the
  // result.
  std::vector<uint8_t> vram(kGSLocalMemoryBytes);
  std::generate(vram.begin(), vram.end(), [&] { return static_cast<uint8_t>(random()); });
  const std::vector<uint32_t> palette = randomColours(random);
  const uint8_t formats[] = {gs_psm::T8, gs_psm::T4, gs_psm::CT32, gs_psm::Z32, gs_psm::CT24, gs_psm::Z24};
  // Block offset 0 takes the column paths, so it gets more cases.
  for (uint32_t blockOffset = 0; blockOffset < kGSBlocksPerPage; ++blockOffset) {
    // Makes 160 + 31 * 12 = 532 textures in all.
    for (int round = 0; round < (blockOffset == 0 ? 160 : 12); ++round) {
      const RandomTexture texture = randomTexture(random, blockOffset);
      GSTextureDecodeJob job;
      job.width = texture.width;
      job.tbp0 = texture.tbp0;
      job.tbw = texture.tbw;
      job.psm = formats[random() % std::size(formats)];
      job.vram = vram.data();
      job.palette = palette.data();
      // The job takes TA0 already shifted to the alpha byte, ready to be combined with a colour.
      job.ta0 = (random() & 0xFFu) << 24;
      job.aem = random() % 2 == 0;
      // The two buffers start with different fill values, so a texel that a decoder leaves
      // unwritten shows up as a difference.
      std::vector<uint32_t> reference(size_t{texture.width} * texture.height, 0xDEADBEEFu);
      std::vector<uint32_t> fast(reference.size(), 0xBEEFDEADu);
      job.texels = reference.data();
      gsDecodeTextureRowsPerTexel(job, 0, static_cast<int32_t>(texture.height) - 1);
      // Only the target changes between the two runs; every other field of the job stays the same.
      job.texels = fast.data();
      decodeInRandomBands(job, texture.height, random);
      const std::string difference = firstDifference(fast, reference, texture.width);
      // Stops at the first bad texture and prints its layout, which is enough to rebuild the job.
      ASSERT_TRUE(difference.empty()) << "PSM 0x" << std::hex << job.psm << std::dec << " TBP0 " << job.tbp0
                                      << " TBW " << job.tbw << " " << texture.width << " x " << texture.height << ": "
                                      << difference;
    }
  }
}

struct ClutCase {
  const char* name;
  uint8_t psm;
  uint8_t cpsm;
  uint8_t csm;
};

// Through the texture cache, whose large textures decode in bands on the
// worker pool, against the per-texel loop over the same CLUT's colours.
TEST_F(GSTextureDecodeTest, IndexedTexturesOfEveryClutKindEqualThePerTexelLoop) {
  std::mt19937 random(61);
  std::generate(vram.begin(), vram.end(), [&] { return static_cast<uint8_t>(random()); });
  const ClutCase cases[] = {
      {"T8 CSM1 32-bit CLUT", gs_psm::T8, gs_psm::CT32, 0}, {"T8 CSM1 16-bit CLUT", gs_psm::T8, gs_psm::CT16, 0},
      {"T8 CSM2 32-bit CLUT", gs_psm::T8, gs_psm::CT32, 1}, {"T8 CSM2 16-bit CLUT", gs_psm::T8, gs_psm::CT16, 1},
      {"T4 CSM1 32-bit CLUT", gs_psm::T4, gs_psm::CT32, 0}, {"T4 CSM1 16-bit CLUT", gs_psm::T4, gs_psm::CT16, 0},
      {"T4 CSM2 32-bit CLUT", gs_psm::T4, gs_psm::CT32, 1}, {"T4 CSM2 16-bit CLUT", gs_psm::T4, gs_psm::CT16, 1},
  };
  for (const ClutCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 24; ++round) {
      // One round in three starts at a random block of its page, the others at the first block.
      const RandomTexture texture = randomTexture(random, round % 3 == 0 ? random() % kGSBlocksPerPage : 0);
      GSTex0 tex0;
      tex0.tbp0 = texture.tbp0;
      tex0.tbw = static_cast<uint8_t>(texture.tbw);
      tex0.psm = c.psm;
      tex0.cpsm = c.cpsm;
      tex0.csm = c.csm;
      tex0.csa = static_cast<uint8_t>(random() % 32);
      // Any of the 16,384 blocks of local memory, so palettes may also start near its end.
      tex0.cbp = random() % 16384;
      tex0.cld = 1;
      GSTexClut texclut;
      texclut.cbw = static_cast<uint8_t>(1 + random() % 8);
      texclut.cou = static_cast<uint8_t>(random() % 4);
      texclut.cov = static_cast<uint16_t>(random() % 256);
      // Has to come before both clutLookup and decode, which must see the same palette.
      backend.loadClut(tex0, texclut);
      const GSDrawState state =
          drawState(tex0, static_cast<uint16_t>(texture.width), static_cast<uint16_t>(texture.height));
      std::vector<uint32_t> colours(256);
      // A 4-bit texel can select 16 colours, so the other entries of the vector stay 0 and unused.
      for (uint32_t i = 0; i < (c.psm == gs_psm::T4 ? 16u : 256u); ++i) {
        // The lookup already applies CSA, the storage mode and the colour format. The result is a
        // flat table that the per-texel loop can index with the raw texel value.
        colours[i] = backend.clutLookup(state, static_cast<uint8_t>(i), c.cpsm, c.csm, tex0.csa, c.psm);
      }
      std::vector<uint32_t> reference(size_t{texture.width} * texture.height);
      GSTextureDecodeJob job;
      job.texels = reference.data();
      job.width = texture.width;
      job.tbp0 = tex0.tbp0;
      job.tbw = tex0.tbw;
      job.psm = c.psm;
      job.vram = vram.data();
      job.palette = colours.data();
      gsDecodeTextureRowsPerTexel(job, 0, static_cast<int32_t>(texture.height) - 1);
      // The left side goes through the cache and perhaps the pool, the right side is the plain
      // loop, so a difference may come from any of the faster steps.
      const std::string difference = firstDifference(decode(state), reference, texture.width);
      ASSERT_TRUE(difference.empty()) << "TBP0 " << tex0.tbp0 << " TBW " << job.tbw << " " << texture.width << " x "
                                      << texture.height << ": " << difference;
    }
  }
}

TEST_F(GSTextureDecodeTest, FourBitTexelsTakeLowNibbleFirst) {
  GSTex0 tex0;
  tex0.tbp0 = 64;
  tex0.tbw = 2;
  tex0.psm = gs_psm::T4;
  // T4 addresses count nibbles, so address / 2 is the byte and an even address is its low half.
  const uint32_t address = gsPixelAddress(gs_psm::T4, tex0.tbp0, tex0.tbw, 0, 0);
  ASSERT_EQ(address % 2, 0u);
  // The odd nibble of the first texel's byte belongs to a texel further down its block.
  uint32_t odd = 1;
  // Searches the 32 x 16 texels of the block for the one stored in the high half of the same byte.
  // The size check comes first, so the search ends even when nothing matches.
  while (odd < 32 * 16 && gsPixelAddress(gs_psm::T4, tex0.tbp0, tex0.tbw, odd % 32, odd / 32) != address + 1) {
    ++odd;
  }
  ASSERT_LT(odd, 32u * 16);
  // The low nibble, 5, belongs to texel 0 and selects 0x55; the high nibble, 10, belongs to texel
  // odd and selects 0xAA. Swapped nibbles would exchange the two results.
  vram[address / 2] = 0xA5;
  const uint32_t palette[16] = {0, 1, 2, 3, 4, 0x55, 6, 7, 8, 9, 0xAA};
  std::vector<uint32_t> texels(32 * 16);
  GSTextureDecodeJob job;
  job.texels = texels.data();
  job.width = 32;
  job.tbp0 = tex0.tbp0;
  job.tbw = tex0.tbw;
  job.psm = tex0.psm;
  job.vram = vram.data();
  job.palette = palette;
  // The last row is inclusive, so rows 0 to 15 decode exactly one block.
  gsDecodeTextureRows(job, 0, 15);
  EXPECT_EQ(texels[0], 0x55u);
  EXPECT_EQ(texels[odd], 0xAAu);
}

}  // namespace
