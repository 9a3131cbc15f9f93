/*
 * Checks when the CPU backend reuses a decoded texture and when it decodes again. Each test
 * fetches a texture, changes a register field, local memory, the CLUT or the cache itself, and
 * fetches again. An equal serial means the cached entry was reused, a different one that the
 * texture was decoded anew. Uploads go through the backend, which drops the affected entries,
 * while single pixels count only after a texture flush.
 */
#include <gtest/gtest.h>

#include "tests/gs/gs_cpu_backend_fixture.h"

namespace {

class GSTextureCacheTest : public GSCpuBackendFixture {
 protected:
  // Sets only the fields that place and size the texture; all others keep their defaults, so a
  // test can vary one at a time.
  static GSDrawState textureState(uint8_t psm, uint32_t tbp0, uint8_t tbw, uint16_t width, uint16_t height) {
    GSDrawState state;
    state.context.tex0.tbp0 = tbp0;
    state.context.tex0.tbw = tbw;
    state.context.tex0.psm = psm;
    state.texWidth = width;
    state.texHeight = height;
    return state;
  }

  struct Fetched {
    const uint32_t* texels;
    uint64_t serial;
  };

  Fetched fetch(const GSDrawState& state) {
    uint64_t serial = 0;
    uint64_t keyHash = 0;
    int32_t width = 0;
    int32_t height = 0;
    const uint32_t* texels = backend.fetchTexture(state, serial, keyHash, width, height);
    return {texels, serial};
  }

  void uploadWords(uint32_t bp, uint8_t bw, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t word) {
    // CT32 takes four bytes per pixel, so the loop below writes one copy of word for each pixel.
    std::vector<uint8_t> data(size_t{w} * h * 4);
    for (size_t i = 0; i < data.size(); i += 4) {
      std::memcpy(&data[i], &word, 4);
    }
    upload(uploadRegs(gs_psm::CT32, bp, bw, x, y, w, h), data);
  }
};

TEST_F(GSTextureCacheTest, KeyTakesTexaButNotSamplingState) {
  GSDrawState state = textureState(gs_psm::CT32, 0, 1, 16, 16);
  const Fetched first = fetch(state);
  const Fetched again = fetch(state);
  EXPECT_EQ(again.texels, first.texels);
  EXPECT_EQ(again.serial, first.serial);

  // These fields say how texels are filtered, wrapped and combined, not what is decoded, so
  // changing them must still hit the same entry.
  GSDrawState sampling = state;
  sampling.context.clamp = 0x3FF;
  sampling.context.tex0.tfx = 2;
  sampling.context.tex0.tcc = 1;
  sampling.bilinear = 1;
  EXPECT_EQ(fetch(sampling).serial, first.serial);

  GSDrawState otherTexa = state;
  otherTexa.texa.ta0 = 0x80;
  const uint64_t texaSerial = fetch(otherTexa).serial;
  EXPECT_NE(texaSerial, first.serial) << "TEXA is part of the key even for PSMCT32";
  EXPECT_EQ(fetch(state).serial, first.serial) << "both stay cached";
  EXPECT_EQ(fetch(otherTexa).serial, texaSerial);
}

TEST_F(GSTextureCacheTest, WritesDropOnlyTexturesThatReadTheWrittenBlocks) {
  // 32 x 32 of a 64-wide page: only the 16 blocks of the left half are read.
  const GSDrawState halfPage = textureState(gs_psm::CT32, 32, 1, 32, 32);
  const uint64_t serial = fetch(halfPage).serial;
  uploadWords(32, 1, 32, 0, 32, 32, 0x11111111u);
  EXPECT_EQ(fetch(halfPage).serial, serial) << "the right half of its page";

  // Covers exactly one 8 x 8 block inside the part read. Texel (8, 8), index 8 * 32 + 8 = 264,
  // takes the new word, while texel 0 lies in another block and stays 0.
  uploadWords(32, 1, 8, 8, 8, 8, 0x22222222u);
  const Fetched refetched = fetch(halfPage);
  EXPECT_NE(refetched.serial, serial);
  EXPECT_EQ(refetched.texels[8 * 32 + 8], 0x22222222u);
  EXPECT_EQ(refetched.texels[0], 0u);

  // 32 pages tall: the texture keeps only a page bitmap, so any block of any of its pages drops it.
  const GSDrawState tall = textureState(gs_psm::CT32, 64 * 32, 1, 32, 1024);
  const uint64_t tallSerial = fetch(tall).serial;
  EXPECT_EQ(backend.textureCache().entries[backend.textureCache().lastHitEntry].pageCount, kGSTexCacheManyPages);
  // Column 56 is right of the 32 columns read and row 100 is in the fourth page (100 / 32 = 3). No
  // texel changes, yet the page's bit is enough to drop the entry.
  uploadWords(64 * 32, 1, 56, 100, 8, 8, 0x33333333u);
  EXPECT_NE(fetch(tall).serial, tallSerial);
}

TEST_F(GSTextureCacheTest, SinglePixelWritesReachTheCacheAtTextureFlush) {
  const GSDrawState state = textureState(gs_psm::CT32, 0, 1, 8, 8);
  const uint64_t serial = fetch(state).serial;
  backend.writePixel(gs_psm::CT32, 0, 1, 3, 3, 0xDEADBEEFu);
  // The pixel is already in local memory, but the cached copy still shows 0 until the flush.
  const Fetched stale = fetch(state);
  EXPECT_EQ(stale.serial, serial);
  EXPECT_EQ(stale.texels[3 * 8 + 3], 0u);

  backend.textureFlush();
  const Fetched fresh = fetch(state);
  EXPECT_NE(fresh.serial, serial);
  EXPECT_EQ(fresh.texels[3 * 8 + 3], 0xDEADBEEFu);
}

TEST_F(GSTextureCacheTest, ClutChangeRedecodesOnlyTexturesUsingTheChangedBlock) {
  constexpr uint32_t kClutBase = 0x2000;
  GSTex0 load;
  load.psm = gs_psm::T8;
  load.cpsm = gs_psm::CT32;
  load.cbp = kClutBase;
  load.cld = 1;
  for (uint32_t i = 0; i < 256; ++i) {
    gsWritePixel(vram.data(), gs_psm::CT32, kClutBase, 1, i % 16, i / 16, 0xFF000000u | i);
  }
  // The palette must be loaded before either fetch, because indexed textures take their colours
  // from the loaded CLUT.
  backend.loadClut(load, {});

  GSDrawState fourBit = textureState(gs_psm::T4, 0, 2, 16, 16);
  fourBit.context.tex0.cpsm = gs_psm::CT32;
  // With 16 colours per CSA step, this texture uses entries 3 * 16 = 48 to 63 and so block 3
  // alone. The 8-bit texture below uses all 256 entries, block 5 included.
  fourBit.context.tex0.csa = 3;
  GSDrawState eightBit = textureState(gs_psm::T8, 64, 2, 16, 16);
  eightBit.context.tex0.cpsm = gs_psm::CT32;
  const uint64_t fourBitSerial = fetch(fourBit).serial;
  const uint64_t eightBitSerial = fetch(eightBit).serial;

  // Palette entries 80-95 make up CLUT block 5; CSM1 stores entry i at the
  // position with bits 3 and 4 of i exchanged.
  for (uint32_t i = 80; i < 96; ++i) {
    // For i = 80 the terms are 64, 0 and 8, so the entry is stored at position 72, which is pixel
    // (8, 4).
    const uint32_t position = (i & ~0x18u) | ((i & 0x08u) << 1) | ((i & 0x10u) >> 1);
    gsWritePixel(vram.data(), gs_psm::CT32, kClutBase, 1, position % 16, position / 16, 0xFF00FF00u | i);
  }
  // The registers are the same as in the first load, so only the changed colours can cause a new
  // decode.
  backend.loadClut(load, {});
  EXPECT_EQ(fetch(fourBit).serial, fourBitSerial);
  EXPECT_NE(fetch(eightBit).serial, eightBitSerial);
}

TEST_F(GSTextureCacheTest, FullCacheReplacesTheLeastRecentlyUsedEntry) {
  // Each base block gives a different key, so the loop fills entry i with the texture at block i.
  for (uint32_t i = 0; i < GSTextureCache::kEntryCount; ++i) {
    fetch(textureState(gs_psm::CT32, i, 1, 1, 1));
  }
  // Using entries 0 and 2 again leaves 1 as the oldest and 3 as the next oldest, the order in
  // which the two new textures below must replace them.
  fetch(textureState(gs_psm::CT32, 0, 1, 1, 1));
  fetch(textureState(gs_psm::CT32, 2, 1, 1, 1));

  fetch(textureState(gs_psm::CT32, 9000, 1, 1, 1));
  const GSTextureCache& cache = backend.textureCache();
  EXPECT_EQ(cache.lastHitEntry, 1u) << "entry 1 was used longest ago";
  EXPECT_EQ(cache.entries[1].key.tbp0, 9000u);
  fetch(textureState(gs_psm::CT32, 9001, 1, 1, 1));
  EXPECT_EQ(cache.lastHitEntry, 3u);

  const uint64_t serial = fetch(textureState(gs_psm::CT32, 0, 1, 1, 1)).serial;
  EXPECT_EQ(cache.lastHitEntry, 0u) << "the recently used texture stays";
  EXPECT_EQ(cache.entries[0].serial, serial);
}

TEST_F(GSTextureCacheTest, ResetForgetsEveryTexture) {
  const GSDrawState state = textureState(gs_psm::CT32, 0, 1, 4, 4);
  const uint64_t serial = fetch(state).serial;
  backend.reset();
  const uint64_t afterReset = fetch(state).serial;
  // Serials must not start over after a reset, or a new decode could pass for the old one.
  EXPECT_NE(afterReset, serial);
  backend.resetCaches();
  EXPECT_NE(fetch(state).serial, afterReset);
}

TEST_F(GSTextureCacheTest, FetchWithoutMemoryOrSizeGivesNothing) {
  GSDrawState state = textureState(gs_psm::CT32, 0, 1, 4, 4);
  state.texHeight = 0;
  // The outputs start with values other than the expected ones, so the checks prove that the
  // failing fetch wrote all four.
  uint64_t serial = 1;
  uint64_t keyHash = 1;
  int32_t width = 0;
  int32_t height = 7;
  EXPECT_EQ(backend.fetchTexture(state, serial, keyHash, width, height), nullptr);
  EXPECT_EQ(serial, 0u);
  EXPECT_EQ(keyHash, 0u);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 0);

  GSCpuBackend detached;
  // With a valid size again, only the lack of attached memory can make this fetch fail.
  state.texHeight = 4;
  EXPECT_EQ(detached.fetchTexture(state, serial, keyHash, width, height), nullptr);
}

}  // namespace
