// The sprite kernels' fast shapes against the pixel-by-pixel paths, the
// texel source each sprite takes, the row pieces, the flat and textured end
// points, page copies and parallel runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gs/gs_profile.h"
#include "gs/gs_worker_pool.h"
#include "gs/raster/raster_profile.h"
#include "gs/raster/sprite_setup.h"
#include "tests/gs/gs_cpu_backend_fixture.h"
#include "tests/gs/split_timings.h"

namespace {

// Profiling on for this program, so the texel-source counters count.
const bool kProfilingRequested = setenv("VORLANE_PROFILE", "1", 1) == 0;

// FBW counts units of 64 pixels, so 12 gives 768 columns. The regions below do not overlap: the
// frame takes pages 0 to 23, depth 100 to 123, and the textures start at 200, so drawing within
// the frame and depth buffers cannot change the texels of a separate texture.
constexpr uint32_t kFrameWidth = 12;  // 768 pixels
constexpr uint32_t kFrameRows = 64;
constexpr uint32_t kDepthPage = 100;
constexpr uint32_t kBigTexturePage = 200;    // 512 x 512 PSMCT32, 128 pages
constexpr uint32_t kSmallTexturePage = 400;  // 64 x 64 PSMCT32
constexpr uint32_t kTexture16Page = 420;     // 64 x 64 PSMCT16
constexpr uint32_t kTexture8Page = 430;      // 128 x 128 PSMT8
constexpr uint32_t kPageBytes = 8192;
// A 32-bit page holds 64 by 32 pixels, so 12 pages across and 64 / 32 = 2 page rows make 24 pages
// for the frame and as many for depth.
constexpr uint32_t kBufferPages = kFrameWidth * kFrameRows / 32;

// A backend with its own local memory, for drawing the same sprite twice.
struct SpriteTarget {
  // vram is declared before backend, so it is built first and outlives it. The backend works on
  // this vector's own storage through the pointer, which is why the tests can write vram directly
  // and why the vector must keep its size and buffer.
  SpriteTarget() { backend.attachVram(vram.data(), static_cast<uint32_t>(vram.size())); }
  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes, 0);
  GSCpuBackend backend;
};

// Turns off the shortcuts planSprite may have chosen, so the row kernels fall back to single
// pixels. The texel source stays as planned. A new fast flag in SpriteSetup has to be cleared here
// too, or the reference would run the very code it should check.
void clearFastShapes(SpriteSetup& s) {
  s.simple = 0;
  s.pureCopy = 0;
  s.vectorPath = 0;
  s.flatFast = 0;
  s.flatBlendFast = 0;
  s.flatVector = 0;
  s.pageCache = nullptr;
  s.prefetched = 0;
}

// Draws the sprite pixel by pixel on this thread, with no page copy.
void drawReference(GSCpuBackend& backend, const GSPrimitive& primitive) {
  SpritePlan plan;
  // The lock covers the rows as well as the plan, so nothing that takes the same mutex can come
  // between the plan and the rows made from it.
  std::lock_guard<std::mutex> lock(backend.mutex());
  // When planSprite returns false the reference writes nothing, so the comparison then demands
  // that drawPrimitive leave memory unchanged too.
  if (!backend.planSprite(primitive, plan)) return;
  clearFastShapes(plan.setup);
  const SpriteSetup& s = plan.setup;
  if (plan.textured) {
    spriteTexturedRows(s, s.y0c, s.y1c);
  } else {
    spriteFlatRows(s, s.y0c, s.y1c);
  }
}

// Each test starts from a sprite (primitive type 6) on a PSMCT32 frame, with a scissor of the full
// 768 by 64 pixels and depth writes masked by zmsk = 1. Tests set the corners with rectangle, add
// colour or texture, then change single fields. plan() shows which shapes were chosen and draw()
// runs them.
class SpriteKernelTest : public GSCpuBackendFixture {
 protected:
  SpriteKernelTest() {
    GSContext& context = primitive.drawState.context;
    context.frame = GSFrame{0, kFrameWidth, 0x00, 0};
    context.scissor = GSScissor{0, kFrameWidth * 64 - 1, 0, kFrameRows - 1};
    context.zbuf = GSZbuf{kDepthPage, 0x30, 1};
    primitive.drawState.prim.type = 6;
    primitive.vertexCount = 2;
    vertex(1, 0, 0).r = 0x80;
  }

  GSVertex& vertex(int index, float x, float y) {
    GSVertex& v = primitive.vertices[index];
    v.x = x;
    v.y = y;
    return v;
  }

  void rectangle(float x0, float y0, float x1, float y1) {
    vertex(0, x0, y0);
    vertex(1, x1, y1);
  }

  // The word is laid out like a PSMCT32 pixel: 0x80402010 gives r 0x10, g 0x20, b 0x40 and a 0x80.
  // It goes to vertex 1 because a sprite takes its flat colour and depth from its second vertex.
  void colour(uint32_t rgba, double z = 0) {
    GSVertex& v = primitive.vertices[1];
    v.r = static_cast<uint8_t>(rgba);
    v.g = static_cast<uint8_t>(rgba >> 8);
    v.b = static_cast<uint8_t>(rgba >> 16);
    v.a = static_cast<uint8_t>(rgba >> 24);
    v.z = z;
  }

  // A textured FST sprite whose texels run from (u0, v0) at the top left, one per pixel.
  void texture(uint8_t psm, uint32_t page, uint8_t tbw, uint8_t tw, uint8_t th, float u0 = 0, float v0 = 0) {
    // Call this after rectangle, because the end coordinates come from the corner positions
    // already stored. u and v count sixteenths of a texel: a sprite from x 3 to 43 with u0 = 10
    // gets u 160 and (10 + 40) * 16 = 800. Moving the corners afterwards would stretch the
    // texture.
    GSDrawState& state = primitive.drawState;
    state.prim.tme = 1;
    state.prim.fst = 1;
    GSTex0& tex0 = state.context.tex0;
    tex0.tbp0 = page * 32;
    tex0.tbw = tbw;
    tex0.psm = psm;
    tex0.tw = tw;
    tex0.th = th;
    // tfx 1 is DECAL, which takes the texel colour unchanged, and tcc 1 takes the texel's alpha as
    // well.
    tex0.tfx = 1;
    tex0.tcc = 1;
    state.texWidth = static_cast<uint16_t>(1u << tw);
    state.texHeight = static_cast<uint16_t>(1u << th);
    const GSVertex& p0 = primitive.vertices[0];
    const GSVertex& p1 = primitive.vertices[1];
    primitive.vertices[0].u = static_cast<uint16_t>(u0 * 16);
    primitive.vertices[0].v = static_cast<uint16_t>(v0 * 16);
    primitive.vertices[1].u = static_cast<uint16_t>((u0 + p1.x - p0.x) * 16);
    primitive.vertices[1].v = static_cast<uint16_t>((v0 + p1.y - p0.y) * 16);
  }

  void uploadRandom(uint8_t psm, uint32_t page, uint8_t bw, uint16_t width, uint16_t height) {
    // PSMCT16 takes 2 bytes a pixel and PSMT8 one. Other formats count as 4, so a packed 24-bit or
    // a 4-bit format would need its own case here.
    const uint32_t bytesPerPixel = psm == 0x02 ? 2 : psm == 0x13 ? 1 : 4;
    std::vector<uint8_t> bytes(size_t{width} * height * bytesPerPixel);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
    upload(uploadRegs(psm, page * 32, bw, 0, 0, width, height), bytes);
  }

  uint32_t frame(uint32_t x, uint32_t y) { return backend.readPixel(0x00, 0, kFrameWidth, x, y); }
  uint32_t depthWord(uint32_t x, uint32_t y) { return backend.readPixel(0x30, kDepthPage * 32, kFrameWidth, x, y); }

  // Plans without drawing. The mutex is released before the caller sees the plan, so the tests
  // just read its flags and compare pageCache with null. std::mutex is not recursive, so the
  // caller must not already hold it.
  SpritePlan plan() {
    SpritePlan result;
    std::lock_guard<std::mutex> lock(backend.mutex());
    EXPECT_TRUE(backend.planSprite(primitive, result));
    return result;
  }

  void draw() { backend.drawPrimitive(primitive); }

  GSPrimitive primitive;
  std::mt19937 generator{2024};
};

// Random draw states over every texel source, frame and depth format, test
// and blend the fast shapes handle or refuse.
class RandomSprites {
 public:
  // The seed fixes the whole sequence, and each helper call advances the generator, so adding or
  // moving one changes the later sprites and with them the coverage counts of the test that uses
  // this class.
  explicit RandomSprites(uint32_t seed) : generator_(seed) {}

  uint32_t below(uint32_t n) { return generator_() % n; }
  bool chance(uint32_t percent) { return below(100) < percent; }

  GSPrimitive next() {
    GSPrimitive p;
    GSDrawState& state = p.drawState;
    GSContext& context = state.context;
    p.vertexCount = 2;
    state.prim.type = 6;
    // Seven in ten frames are PSMCT32; PSMZ32, PSMCT16 and PSMCT24 get one each.
    const uint32_t framePick = below(10);
    const uint8_t framePsm = framePick < 7 ? 0x00 : framePick == 7 ? 0x30 : framePick == 8 ? 0x02 : 0x01;
    context.frame = GSFrame{0, kFrameWidth, framePsm, 0};
    // Half of these masks protect just the alpha byte and half are arbitrary bits. The fully
    // masked frame is set separately below, because random bits would practically never produce
    // it.
    if (chance(20)) context.frame.fbmsk = chance(50) ? 0xFF000000u : generator_();
    if (chance(3)) context.frame.fbmsk = 0xFFFFFFFFu;
    context.scissor = GSScissor{0, kFrameWidth * 64 - 1, 0, kFrameRows - 1};
    const uint8_t depthFormats[] = {0x30, 0x31, 0x32};
    // PSMZ16, the third format, comes up in a third of 15 percent of the sprites, about one in
    // twenty.
    context.zbuf = GSZbuf{kDepthPage, depthFormats[below(chance(85) ? 2 : 3)], static_cast<uint8_t>(below(2))};
    uint64_t test = 0;
    // TEST holds ZTE in bit 16 and ZTST in bits 17 and 18. 1 + below(3) gives ALWAYS, GEQUAL or
    // GREATER and leaves out NEVER, which would draw nothing and so compare nothing.
    if (chance(70)) test |= (uint64_t{1} << 16) | (uint64_t{1 + below(3)} << 17);
    // ATST in bits 1 to 3 starts at 2, so NEVER and ALWAYS stay out. AREF follows in bits 4 to 11,
    // and AFAIL, which says what a failing pixel still writes, in bits 12 and 13.
    if (chance(25))
      test |= 1 | (uint64_t{2 + below(6)} << 1) | (uint64_t{below(256)} << 4) | (uint64_t{below(4)} << 12);
    if (chance(5)) test |= (uint64_t{1} << 14) | (uint64_t{below(2)} << 15);
    context.test = test;
    state.prim.abe = chance(50) ? 1 : 0;
    const bool normal = chance(60);
    // ALPHA selects A, B, C and D in two bits each, for (A - B) * C + D, with FIX from bit 32. The
    // normal case is (Cs - Cd) * C + Cd with C still at random; the other two in five mix all the
    // selectors.
    context.alpha = (normal ? 0 : below(3)) | (uint64_t{normal ? 1 : below(3)} << 2) | (uint64_t{below(4)} << 4) |
                    (uint64_t{normal ? 1 : below(3)} << 6) | (uint64_t{below(256)} << 32);
    context.fba = chance(20) ? 1 : 0;
    state.pabe = chance(5) ? 1 : 0;
    state.prim.fge = chance(8) ? 1 : 0;
    state.fogcol = GSFogColor{static_cast<uint8_t>(below(256)), static_cast<uint8_t>(below(256)), 0x40};
    state.texa =
        GSTexa{static_cast<uint8_t>(below(256)), static_cast<uint8_t>(below(2)), static_cast<uint8_t>(below(256))};

    // One in three large enough for the worker pool.
    const bool large = chance(33);
    // A large sprite is at most 699 wide and starts at column 63.5 at the latest, so it ends
    // within the 768 columns, though its rows can pass 64. A small one can start at column 766 and
    // run far past the scissor, which exercises the clipping.
    const float width = static_cast<float>(large ? 400 + below(300) : 1 + below(700));
    const float height = static_cast<float>(large ? 32 + below(32) : 1 + below(48));
    const float x0 = static_cast<float>(below(large ? 64 : kFrameWidth * 64 - 1)) + (chance(30) ? 0.5f : 0.0f);
    const float y0 = static_cast<float>(below(large ? 4 : kFrameRows));
    // Swapping the corners puts vertex 0 at the bottom right. texture() still gives vertex 0 the
    // lower coordinates, so the texels then run backwards across the screen.
    const bool flipped = chance(10);
    GSVertex& a = p.vertices[flipped ? 1 : 0];
    GSVertex& b = p.vertices[flipped ? 0 : 1];
    a.x = x0;
    a.y = y0;
    b.x = x0 + width;
    b.y = y0 + height;
    GSVertex& last = p.vertices[1];
    // 0x80 is a factor of one for MODULATE, since the product is shifted right by 7, so grey
    // sprites leave the texel colour as it is.
    const bool grey = chance(40);
    last.r = grey ? 0x80 : static_cast<uint8_t>(below(256));
    last.g = grey ? 0x80 : static_cast<uint8_t>(below(256));
    last.b = grey ? 0x80 : static_cast<uint8_t>(below(256));
    last.a = grey && chance(50) ? 0x80 : static_cast<uint8_t>(below(256));
    last.z = static_cast<double>(generator_());
    last.fog = static_cast<uint8_t>(below(256));
    if (chance(25)) {
      return p;
    }
    texture(p, width, height);
    return p;
  }

 private:
  void texture(GSPrimitive& p, float width, float height) {
    GSDrawState& state = p.drawState;
    GSContext& context = state.context;
    GSTex0& tex0 = context.tex0;
    state.prim.tme = 1;
    state.bilinear = chance(35) ? 1 : 0;
    struct Texture {
      uint8_t psm;
      uint32_t page;
      uint8_t tbw, tw, th;
    };
    // The small page is read both as PSMCT32 and as PSMZ32, which arranges its pixels differently,
    // and the last two entries read page 0, the frame being drawn, as 32-bit and 16-bit texels.
    const Texture textures[] = {
        {0x00, kSmallTexturePage, 1, 6, 6}, {0x00, kBigTexturePage, 8, 9, 9}, {0x01, kBigTexturePage, 4, 8, 8},
        {0x30, kSmallTexturePage, 1, 6, 6}, {0x02, kTexture16Page, 1, 6, 6}, {0x00, 0, kFrameWidth, 10, 6},
        {0x02, 0, kFrameWidth, 10, 6},
    };
    // The big texture in one case of three: the pages large sprites prefetch.
    const Texture& t = textures[chance(33) ? 1 : below(sizeof(textures) / sizeof(textures[0]))];
    tex0.tbp0 = t.page * 32;
    tex0.tbw = t.tbw;
    tex0.psm = t.psm;
    tex0.tw = t.tw;
    tex0.th = t.th;
    tex0.tcc = static_cast<uint8_t>(below(2));
    tex0.tfx = static_cast<uint8_t>(chance(90) ? below(2) : 2 + below(2));
    state.texWidth = static_cast<uint16_t>(1u << t.tw);
    state.texHeight = static_cast<uint16_t>(1u << t.th);
    const uint64_t wms = chance(90) ? below(2) : 2 + below(2);
    const uint64_t wmt = chance(90) ? below(2) : 2 + below(2);
    // WMS and WMT fill the low four bits, then MINU, MAXU, MINV and MAXV take ten bits each from
    // bit 4. The minimum stays below 64 while the maximum reaches 1023, so the region modes meet
    // reversed bounds as well as bounds past the texture.
    context.clamp = wms | (wmt << 2) | (uint64_t{below(64)} << 4) | (uint64_t{below(1024)} << 14) |
                    (uint64_t{below(64)} << 24) | (uint64_t{below(1024)} << 34);
    state.prim.fst = chance(85) ? 1 : 0;
    GSVertex& a = p.vertices[0];
    GSVertex& b = p.vertices[1];
    // Whole-texel steps, a scale, or any coordinates at all.
    const float scale = chance(50) ? 1.0f : chance(50) ? 0.5f * static_cast<float>(1 + below(4)) : 0.37f;
    // The largest u is (1099.5 + 700 * 2) * 16 = 39992, which fits in 16 bits. Negative starts
    // become 0 in unit() because u and v are unsigned, while s and t keep them.
    const float u0 = static_cast<float>(below(1200)) - 100.0f + (chance(20) ? 0.5f : 0.0f);
    const float v0 = static_cast<float>(below(600)) - 50.0f;
    const auto unit = [](float c) { return static_cast<uint16_t>(std::max(c, 0.0f) * 16.0f); };
    a.u = unit(u0);
    a.v = unit(v0);
    b.u = unit(u0 + width * scale);
    b.v = unit(v0 + height * scale);
    const float texW = state.texWidth;
    const float texH = state.texHeight;
    a.s = u0 / texW;
    a.t = v0 / texH;
    a.q = 1.0f;
    // s and t are multiplied by this q, so dividing by q at this corner gives back the intended
    // texel whatever q is.
    b.q = chance(80) ? 1.0f : 0.5f + static_cast<float>(below(100)) / 100.0f;
    b.s = (u0 + width * scale) / texW * b.q;
    b.t = (v0 + height * scale) / texH * b.q;
  }

  std::mt19937 generator_;
};

// Frame and depth words at random, alphas below 0x80 in one case of two.
void randomBuffers(std::vector<uint8_t>& vram, std::mt19937& generator) {
  // The words go straight into the vector without passing through the backend, so the caller has
  // to reset the caches afterwards. The mask applies to the frame alone: clearing bit 31 keeps
  // each stored alpha at 0x7F or below, so destination alpha tests meet uniform as well as mixed
  // alpha bits.
  const uint32_t alphaMask = generator() % 2 == 0 ? 0x7FFFFFFFu : 0xFFFFFFFFu;
  for (uint32_t page : {0u, kDepthPage}) {
    for (uint32_t byte = page * kPageBytes; byte < (page + kBufferPages) * kPageBytes; byte += 4) {
      const uint32_t word = generator() & (page == 0 ? alphaMask : 0xFFFFFFFFu);
      std::memcpy(&vram[byte], &word, 4);
    }
  }
}

// Each round gives both backends the same memory and sprite, lets drawPrimitive choose its shapes
// on one and runs drawReference on the other, then compares all of local memory. Comparing more
// than the frame also catches writes outside the buffers.
TEST_F(SpriteKernelTest, FastShapesDrawWhatThePixelByPixelPathsDraw) {
  uploadRandom(0x00, kBigTexturePage, 8, 512, 512);
  uploadRandom(0x00, kSmallTexturePage, 1, 64, 64);
  uploadRandom(0x02, kTexture16Page, 1, 64, 64);
  SpriteTarget reference;
  std::memcpy(reference.vram.data(), vram.data(), vram.size());
  RandomSprites sprites(99);
  uint32_t sources[6] = {};
  uint32_t vectorTextured = 0;
  uint32_t vectorFlat = 0;
  for (int index = 0; index < 300; ++index) {
    const GSPrimitive sprite = sprites.next();
    randomBuffers(vram, generator);
    // Copying up to the end of depth page 123 is enough: the sprites do not write the textures
    // from page 200 on, which were copied once before the loop.
    std::memcpy(reference.vram.data(), vram.data(), kDepthPage * kPageBytes + kBufferPages * kPageBytes);
    // Some sprites use the frame as their texture, so a cache kept from the previous round could
    // hold texels that randomBuffers has since replaced.
    backend.resetCaches();
    reference.backend.resetCaches();
    primitive = sprite;
    SpritePlan planned;
    {
      std::lock_guard<std::mutex> lock(backend.mutex());
      if (backend.planSprite(sprite, planned)) {
        if (planned.textured) ++sources[static_cast<int>(planned.setup.source)];
        vectorTextured += planned.textured && planned.setup.vectorPath != 0 ? 1 : 0;
        vectorFlat += !planned.textured && planned.setup.flatVector != 0 ? 1 : 0;
      }
    }
    backend.drawPrimitive(sprite);
    drawReference(reference.backend, sprite);
    ASSERT_EQ(std::memcmp(vram.data(), reference.vram.data(), vram.size()), 0)
        << "sprite " << index << ": " << sprite.vertices[0].x << "," << sprite.vertices[0].y << " to "
        << sprite.vertices[1].x << "," << sprite.vertices[1].y << " tex0.psm " << int(sprite.drawState.context.tex0.psm)
        << " source " << int(planned.setup.source) << " tme " << int(sprite.drawState.prim.tme);
  }
  // Agreement proves little about a path that was not taken, so each of the six sources needs at
  // least 5 sprites, and the vector kernels need 50 textured and 30 flat ones. A change to
  // RandomSprites that misses these limits has narrowed the test.
  for (int source = 0; source < 6; ++source) {
    EXPECT_GE(sources[source], 5u) << "source " << source;
  }
  EXPECT_GE(vectorTextured, 50u);
  EXPECT_GE(vectorFlat, 30u);
}

TEST_F(SpriteKernelTest, TexelSourcesAndTheirCounters) {
  // Stops the test at once when profiling is off, since the counter checks below would otherwise
  // all fail for that one reason.
  ASSERT_TRUE(kProfilingRequested && gsCpuProfilingEnabled());
  // The values index byCounter, so the two lists must keep the same order. Several sources share a
  // counter: General, DecodedBilinear and FrameFeedback are all expected under FB.
  enum Counter { C, D32, D16, FB, NT };
  // Some cases sit on either side of a limit: 128 x 64 is 8192 pixels and takes decoded texels,
  // while 8191 pixels stay direct. No texels are uploaded, since the source and the counters are
  // all that is checked.
  const struct {
    const char* name;
    uint8_t psm;
    uint32_t page;
    uint8_t tbw, tw, th, bilinear;
    float width, height;
    SpriteTexelSource source;
    Counter counter;
  } cases[] = {
      {"512 x 512 point", 0x00, kBigTexturePage, 8, 9, 9, 0, 64, 64, SpriteTexelSource::Direct32, D32},
      {"512 x 512 bilinear at 256 x 128", 0x00, kBigTexturePage, 8, 9, 9, 1, 256, 128,
       SpriteTexelSource::DecodedBilinear, FB},
      {"512 x 512 bilinear at 64 x 64", 0x00, kBigTexturePage, 8, 9, 9, 1, 64, 64, SpriteTexelSource::General, FB},
      {"256 x 256 point at 8192 pixels", 0x00, kBigTexturePage, 4, 8, 8, 0, 128, 64, SpriteTexelSource::DecodedPoint,
       C},
      {"256 x 256 point at 8191 pixels", 0x00, kBigTexturePage, 4, 8, 8, 0, 1, 8191, SpriteTexelSource::Direct32, D32},
      {"PSMT8 128 x 128", 0x13, kTexture8Page, 2, 7, 7, 0, 16, 16, SpriteTexelSource::DecodedPoint, C},
      {"PSMCT16 point", 0x02, kTexture16Page, 1, 6, 6, 0, 16, 16, SpriteTexelSource::Direct16, D16},
      {"the frame, point", 0x00, 0, kFrameWidth, 10, 6, 0, 64, 64, SpriteTexelSource::Direct32, D32},
      {"the frame, bilinear", 0x00, 0, kFrameWidth, 10, 6, 1, 64, 64, SpriteTexelSource::FrameFeedback, FB},
      {"untextured", 0, 0, 0, 0, 0, 0, 16, 16, SpriteTexelSource::General, NT},
  };
  GSRasterProfileCounters& counters = gsRasterProfileCounters();
  std::atomic<uint64_t>* byCounter[] = {&counters.spriteCopies, &counters.spriteDirect32, &counters.spriteDirect16,
                                        &counters.spriteFeedback, &counters.spriteUntextured};
  for (const auto& c : cases) {
    primitive.drawState = GSDrawState{};
    primitive.drawState.prim.type = 6;
    primitive.drawState.context.frame = GSFrame{0, kFrameWidth, 0x00, 0};
    // The scissor reaches row 8191 so that the sprite one pixel wide keeps its full height; the
    // fixture's 64 rows would cut it to 64 pixels.
    primitive.drawState.context.scissor = GSScissor{0, 2047, 0, 8191};
    primitive.drawState.context.zbuf = GSZbuf{kDepthPage, 0x30, 1};
    rectangle(0, 0, c.width, c.height);
    const bool textured = c.counter != NT;
    if (textured) {
      texture(c.psm, c.page, c.tbw, c.tw, c.th);
      primitive.drawState.bilinear = c.bilinear;
      EXPECT_EQ(plan().setup.source, c.source) << c.name;
    }
    // Cleared between plan() and draw(), so anything counted while planning is left out and one
    // draw must add exactly one count to one counter.
    for (std::atomic<uint64_t>* counter : byCounter) counter->exchange(0);
    draw();
    for (int counter = C; counter <= NT; ++counter) {
      EXPECT_EQ(byCounter[counter]->load(), counter == c.counter ? 1u : 0u) << c.name << ", counter " << counter;
    }
  }
}

// A row from x0 to x1, both included, splits into a lead before fullFirst, groups of 8 up to
// fullEnd, and a tail from fullEnd to x1. Groups start at multiples of 8. With masked ends, a lead
// of three columns (5 to 7) takes one masked step, but two columns (6 and 7) go singly. Where no
// group fits, both bounds are x1 + 1 and the whole row is lead.
TEST(SpriteRowPiecesTest, LeadsFullGroupsAndTails) {
  const struct {
    int32_t x0, x1;
    bool maskedEnds;
    SpriteRowPieces expected;
  } cases[] = {
      {5, 20, true, {8, 16, true, true}},      // 5-7 masked, 8-15, 16-20 masked
      {6, 20, true, {8, 16, false, true}},     // 6 and 7 one by one
      {1, 5, true, {6, 6, true, false}},       // the whole row is its lead
      {16, 25, true, {16, 24, false, false}},  // no lead, 24 and 25 one by one
      {5, 7, true, {8, 8, false, false}},      // under 4 columns
      {3, 636, false, {8, 632, false, false}}, // the clear: 3-7, runs of 8, 632-636
      {0, 15, false, {0, 16, false, false}},
      {3, 9, false, {10, 10, false, false}},   // under 8 columns
  };
  for (const auto& c : cases) {
    const SpriteRowPieces pieces = spriteRowPieces(c.x0, c.x1, c.maskedEnds);
    EXPECT_EQ(pieces.fullFirst, c.expected.fullFirst) << c.x0 << ".." << c.x1;
    EXPECT_EQ(pieces.fullEnd, c.expected.fullEnd) << c.x0 << ".." << c.x1;
    EXPECT_EQ(pieces.leadMasked, c.expected.leadMasked) << c.x0 << ".." << c.x1;
    EXPECT_EQ(pieces.tailMasked, c.expected.tailMasked) << c.x0 << ".." << c.x1;
  }
}

TEST_F(SpriteKernelTest, FlatClearFillsRunsAndKeepsTheTopDepthByteOfPsmz24) {
  for (const uint8_t zmsk : {1, 0}) {
    std::fill(vram.begin(), vram.end(), 0);
    for (uint32_t x = 0; x < 640; ++x) {
      // PSMZ32 and PSMZ24 place their words alike, so writing and reading through 0x30 plants and
      // then shows the top byte that a PSMZ24 draw must leave alone.
      backend.writePixel(0x30, kDepthPage * 32, kFrameWidth, x, 2, 0xAB000000u | x);
    }
    primitive.drawState.context.zbuf = GSZbuf{kDepthPage, 0x31, zmsk};
    rectangle(3, 2, 637, 3);
    colour(0x80402010, 0x123456);
    EXPECT_EQ(plan().setup.flatFast, 1) << int(zmsk);
    draw();
    for (uint32_t x = 0; x < 640; ++x) {
      const bool inside = x >= 3 && x <= 636;
      EXPECT_EQ(frame(x, 2), inside ? 0x80402010u : 0u) << x;
      // Column 10 becomes 0xAB123456 when depth is written and stays 0xAB00000A when it is masked.
      // Columns 0 to 2 and 637 to 639 show that the runs stop at both edges.
      const uint32_t depth = inside && zmsk == 0 ? 0x123456u : x;
      EXPECT_EQ(depthWord(x, 2), 0xAB000000u | depth) << x;
    }
  }
}

// FIX 0x40 is a half, since the blend shifts its product right by 7. From 0x10 the step is -1024
// >> 7 = -8, and from 0x11 it is -1088 >> 7 = -9 because the shift rounds down, so both end at 8.
// Dividing toward zero would leave 9 in the odd columns.
TEST_F(SpriteKernelTest, FlatFadeFloorsHalfTheDistance) {
  GSDrawState& state = primitive.drawState;
  state.prim.abe = 1;
  state.context.alpha = 0 | (1 << 2) | (2 << 4) | (1 << 6) | (uint64_t{0x40} << 32);  // (Cs - Cd) * FIX + Cd
  for (uint32_t x = 0; x < 48; ++x) {
    backend.writePixel(0x00, 0, kFrameWidth, x, 0, x % 2 == 0 ? 0x80101010u : 0x80111111u);
  }
  rectangle(3, 0, 43, 1);
  colour(0x80000000);
  EXPECT_EQ(plan().setup.flatBlendFast, 1);
  draw();
  for (uint32_t x = 3; x < 43; ++x) {
    EXPECT_EQ(frame(x, 0), 0x80080808u) << x;
  }
  EXPECT_EQ(frame(43, 0), 0x80111111u);
}

// Red 0x80 over black with the vertex alpha 0x40 gives 0x80 * 0x40 >> 7 = 0x40, and the stored
// alpha is 0x40 | 0x80 = 0xC0. Were bit seven set before the blend, the factor would be 0xC0 and
// red would come out as 0xC0.
TEST_F(SpriteKernelTest, FbaBlendsByTheVertexAlphaAndWritesItWithBitSevenOnEveryPath) {
  const struct {
    const char* name;
    uint64_t test;
    bool blendFast, vector;
  } cases[] = {
      {"normal blend runs", 0, true, true},
      {"groups behind a depth test", (1u << 16) | (2u << 17), false, true},
      {"pixel by pixel behind a destination alpha test", 1u << 14, false, false},
  };
  GSDrawState& state = primitive.drawState;
  state.prim.abe = 1;
  state.context.alpha = 0 | (1 << 2) | (0 << 4) | (1 << 6);  // (Cs - Cd) * As + Cd
  state.context.fba = 1;
  for (const auto& c : cases) {
    // Each case needs zeroed memory: the last one passes where the stored alpha bit is 0, and the
    // pixels of the case before it have that bit set. The second case needs a stored depth no
    // greater than its own 1.
    std::fill(vram.begin(), vram.end(), 0);
    state.context.test = c.test;
    rectangle(5, 0, 31, 2);
    colour(0x40000080, 1);
    const SpritePlan planned = plan();
    EXPECT_EQ(planned.setup.flatBlendFast, c.blendFast) << c.name;
    EXPECT_EQ(planned.setup.flatVector, c.vector) << c.name;
    draw();
    for (uint32_t x = 5; x < 31; ++x) {
      EXPECT_EQ(frame(x, 1), 0xC0000040u) << c.name << ", column " << x;
    }
  }
}

// The second and third pairs straddle 0x80000000, where a signed comparison gives the opposite
// answer, as 0x80000000 would look negative. The first pair is equal, which GREATER refuses.
// Depths are doubles because a float cannot hold 4294967295 exactly.
TEST_F(SpriteKernelTest, FlatGreaterComparesDepthsUnsigned) {
  const struct {
    uint32_t stored;
    double depth;
    bool passes;
  } cases[] = {
      {0xFFFFFFFFu, 4294967295.0, false}, {0x7FFFFFFFu, 2147483648.0, true}, {0x80000000u, 2147483647.0, false}};
  primitive.drawState.context.test = (1u << 16) | (3u << 17);
  for (const auto& c : cases) {
    std::fill(vram.begin(), vram.end(), 0);
    for (uint32_t x = 0; x < 40; ++x) backend.writePixel(0x30, kDepthPage * 32, kFrameWidth, x, 0, c.stored);
    rectangle(5, 0, 35, 1);
    colour(0x80000077, c.depth);
    EXPECT_EQ(plan().setup.flatVector, 1);
    draw();
    for (uint32_t x = 5; x < 35; ++x) {
      EXPECT_EQ(frame(x, 0), c.passes ? 0x80000077u : 0u) << c.stored << ", column " << x;
    }
  }
}

// 0xF8 >> 3 is 31 in each channel and alpha 0x80 sets the top bit, which makes 0xFFFF. Column 40
// is the first one outside the sprite.
TEST_F(SpriteKernelTest, Psmct16FramesGoPixelByPixel) {
  primitive.drawState.context.frame.psm = 0x02;
  rectangle(0, 0, 40, 4);
  colour(0x80F8F8F8);
  const SpritePlan planned = plan();
  EXPECT_EQ(planned.setup.flatFast + planned.setup.flatBlendFast + planned.setup.flatVector, 0);
  draw();
  EXPECT_EQ(backend.readPixel(0x02, 0, kFrameWidth, 20, 2), 0xFFFFu);
  EXPECT_EQ(backend.readPixel(0x02, 0, kFrameWidth, 40, 2), 0u);
}

// At 256 by 8 pixels the sprite takes decoded texels, and at 40 by 8 it reads them directly. The
// last case modulates and writes depth, so it counts as a simple store but not as a pure copy.
TEST_F(SpriteKernelTest, PureCopiesAndSimpleStores) {
  uploadRandom(0x00, kSmallTexturePage, 1, 64, 64);
  const struct {
    const char* name;
    float width;
    uint8_t tfx, tcc, zmsk;
    SpriteTexelSource source;
    bool pureCopy;
  } cases[] = {
      {"decoded copy", 256, 1, 1, 1, SpriteTexelSource::DecodedPoint, true},
      {"decoded copy, vertex alpha", 256, 1, 0, 1, SpriteTexelSource::DecodedPoint, true},
      {"direct32 copy", 40, 1, 1, 1, SpriteTexelSource::Direct32, true},
      {"direct32 copy, vertex alpha", 40, 1, 0, 1, SpriteTexelSource::Direct32, true},
      {"simple store with depth, vertex alpha", 40, 0, 0, 0, SpriteTexelSource::Direct32, false},
  };
  for (const auto& c : cases) {
    // Just the frame pages are cleared between cases, so the case that writes depth has to come
    // last; the ones before it expect a depth of 0.
    std::fill(vram.begin(), vram.begin() + kBufferPages * kPageBytes, 0);
    rectangle(3, 0, 3 + c.width, 8);
    colour(0x33808080, 7);
    texture(0x00, kSmallTexturePage, 1, 6, 6, 10, 5);
    primitive.drawState.context.tex0.tfx = c.tfx;
    primitive.drawState.context.tex0.tcc = c.tcc;
    primitive.drawState.context.zbuf.zmsk = c.zmsk;
    const SpritePlan planned = plan();
    EXPECT_EQ(planned.setup.source, c.source) << c.name;
    EXPECT_EQ(planned.setup.simple, 1) << c.name;
    EXPECT_EQ(planned.setup.pureCopy, c.pureCopy) << c.name;
    draw();
    for (uint32_t x = 3; x < 3 + static_cast<uint32_t>(c.width); x += 7) {
      // Column 3 shows texel 10, and REPEAT wraps at 64: column 59 reads (56 + 10) & 63 = 2. Row 4
      // reads texel row 5 + 4 = 9.
      const uint32_t texel = backend.readPixel(0x00, kSmallTexturePage * 32, 1, (x - 3 + 10) & 63, 5 + 4);
      EXPECT_EQ(frame(x, 4), c.tcc != 0 ? texel : (texel & 0xFFFFFFu) | 0x33000000u) << c.name << ", column " << x;
      EXPECT_EQ(depthWord(x, 4), c.zmsk == 0 ? 7u : 0u) << c.name;
    }
  }
}

// MODULATE computes texel * 0x80 >> 7, which is the texel again. With TCC 1 the alpha follows the
// same rule, and with TCC 0 both functions store the vertex alpha 0x80.
TEST_F(SpriteKernelTest, ModulateByHalfEqualsDecal) {
  uploadRandom(0x00, kSmallTexturePage, 1, 64, 64);
  for (const float width : {256.0f, 40.0f}) {
    for (const uint8_t tcc : {0, 1}) {
      std::fill(vram.begin(), vram.begin() + kBufferPages * kPageBytes, 0);
      rectangle(3, 0, 3 + width, 8);
      colour(0x80808080);
      texture(0x00, kSmallTexturePage, 1, 6, 6, 3, 1);
      primitive.drawState.context.tex0.tcc = tcc;
      draw();
      const std::vector<uint8_t> decal(vram.begin(), vram.begin() + kBufferPages * kPageBytes);
      // Clearing the frame between the two draws means that a second draw which writes nothing
      // cannot pass on the pixels of the first.
      std::fill(vram.begin(), vram.begin() + kBufferPages * kPageBytes, 0);
      primitive.drawState.context.tex0.tfx = 0;
      EXPECT_EQ(plan().setup.texIdentity, 1);
      draw();
      EXPECT_TRUE(std::equal(decal.begin(), decal.end(), vram.begin())) << width << " TCC " << int(tcc);
    }
  }
}

TEST_F(SpriteKernelTest, WholeTexelStepsWrapInsideAGroup) {
  uploadRandom(0x00, kSmallTexturePage, 1, 64, 64);
  // Columns 8..15 read texels 60..63 and 0..3 under REPEAT.
  for (const float width : {256.0f, 24.0f}) {
    std::fill(vram.begin(), vram.begin() + kBufferPages * kPageBytes, 0);
    // Column 8 is a group boundary and both widths are multiples of 8, so each row consists of
    // whole groups, and the first wrap from texel 63 to 0 falls after the fourth pixel of the
    // first group.
    rectangle(8, 0, 8 + width, 8);
    texture(0x00, kSmallTexturePage, 1, 6, 6, 60, 2);
    const SpritePlan planned = plan();
    EXPECT_EQ(planned.setup.unitStepU, 1);
    EXPECT_EQ(planned.setup.vectorPath, 1);
    draw();
    for (uint32_t x = 8; x < 8 + static_cast<uint32_t>(width); ++x) {
      EXPECT_EQ(frame(x, 3), backend.readPixel(0x00, kSmallTexturePage * 32, 1, (x - 8 + 60) & 63, 5))
          << width << ", column " << x;
    }
  }
}

TEST_F(SpriteKernelTest, Psmz24DepthTestsAndKeepsTheTopByte) {
  uploadRandom(0x00, kSmallTexturePage, 1, 64, 64);
  for (uint32_t x = 0; x < 64; ++x) {
    // The top byte is above the depth but takes no part: only the low 24 bits compare.
    backend.writePixel(0x30, kDepthPage * 32, kFrameWidth, x, 1,
                       (x < 32 ? 0xFF000000u : 0x00000000u) | (x % 2 == 0 ? 0x10u : 0x30u));
  }
  GSContext& context = primitive.drawState.context;
  context.zbuf = GSZbuf{kDepthPage, 0x31, 0};
  context.test = (1u << 16) | (3u << 17);  // GREATER
  rectangle(0, 0, 64, 4);
  colour(0x80808080, 0x20);
  texture(0x00, kSmallTexturePage, 1, 6, 6);
  EXPECT_EQ(plan().setup.vectorPath, 1);
  draw();
  for (uint32_t x = 0; x < 64; ++x) {
    const bool passes = x % 2 == 0;
    const uint32_t top = x < 32 ? 0xFF000000u : 0;
    // Depth 0x20 lies between the stored 0x10 and 0x30, so the even columns pass: column 0 goes
    // from 0xFF000010 to 0xFF000020 and column 1 stays at 0xFF000030. If the top byte were
    // compared, the first 32 columns would all fail.
    EXPECT_EQ(depthWord(x, 1), top | (passes ? 0x20u : 0x30u)) << x;
    EXPECT_EQ(frame(x, 1), passes ? backend.readPixel(0x00, kSmallTexturePage * 32, 1, x, 1) : 0u) << x;
  }
}

// Draws once so that the page copy is in use, changes texel (5, 6) in one of three ways and draws
// again. Texels map one to one from (0, 0), so frame pixel (5, 6) would still show the old texel
// if the copy had survived.
TEST_F(SpriteKernelTest, APageCopyIsDroppedWhenItsPageIsWritten) {
  const struct {
    const char* name;
    int write;
  } cases[] = {{"transfer", 0}, {"draw", 1}, {"pixel write", 2}};
  for (const auto& c : cases) {
    // A fresh upload in each round replaces the texel left by the previous case, so the expected
    // value has to come from this round's write.
    uploadRandom(0x00, kSmallTexturePage, 1, 64, 64);
    rectangle(0, 0, 16, 16);
    texture(0x00, kSmallTexturePage, 1, 6, 6);
    // The draw case replaces the whole draw state and moves the corners, so the textured sprite is
    // kept for the second draw.
    const GSPrimitive copy = primitive;
    draw();
    ASSERT_EQ(plan().setup.source, SpriteTexelSource::Direct32);
    ASSERT_NE(plan().setup.pageCache, nullptr);
    const uint32_t changed = 0x12345678u;
    if (c.write == 0) {
      upload(uploadRegs(0x00, kSmallTexturePage * 32, 1, 5, 6, 1, 1), {0x78, 0x56, 0x34, 0x12});
    } else if (c.write == 1) {
      primitive.drawState = GSDrawState{};
      primitive.drawState.prim.type = 6;
      // Points the frame at the texture's own page, one unit of 64 pixels wide. The scissor then
      // cuts the rectangle to pixel (5, 6), so the draw changes the same single texel as the other
      // two writes.
      primitive.drawState.context.frame = GSFrame{kSmallTexturePage, 1, 0x00, 0};
      primitive.drawState.context.scissor = GSScissor{5, 5, 6, 6};
      rectangle(0, 0, 64, 32);
      colour(changed);
      draw();
    } else {
      backend.writePixel(0x00, kSmallTexturePage * 32, 1, 5, 6, changed);
    }
    primitive = copy;
    draw();
    EXPECT_EQ(frame(5, 6), changed) << c.name;
  }
}

// Large sprites on four workers and on one give the same memory: prefetched
// page copies, decoded texels, flat rows, and the frame read as its own
// texture (which stays on one thread); sprites of 62 and 40 rows also on a
// pool that splits only the taller ones.
TEST(SpriteParallelTest, FourWorkersDrawWhatOneDraws) {
  SpriteTarget one;
  SpriteTarget four;
  SpriteTarget tallOnly;
  GSWorkerPool pool1(1);
  GSWorkerPool pool4(4, everyJobSplits(), GSCostMode::Fixed);
  // The sprites cover 697 columns: 62 rows make 43214 pixels and 40 rows make 27880, on either
  // side of 32768.
  GSWorkerPool tallPool(4, jobsSplitFrom(32768), GSCostMode::Fixed);
  one.backend.setWorkerPool(pool1);
  four.backend.setWorkerPool(pool4);
  tallOnly.backend.setWorkerPool(tallPool);
  std::mt19937 generator(7);
  for (uint32_t byte = 0; byte < kGSLocalMemoryBytes; byte += 4) {
    const uint32_t word = generator();
    std::memcpy(&one.vram[byte], &word, 4);
  }
  // The vectors have equal sizes, so the assignment copies into the existing buffer and the
  // pointer given to attachVram stays good.
  four.vram = one.vram;
  tallOnly.vram = one.vram;
  one.backend.resetCaches();
  four.backend.resetCaches();
  tallOnly.backend.resetCaches();

  // A frame narrower than the scissor wraps its last columns into the pages
  // of rows another band draws, so such sprites stay on one thread.
  const struct {
    const char* name;
    uint8_t tme, bilinear, abe;
    uint32_t page;
    uint8_t tbw, tw;
    // At half width a frame row is 6 pages, so column 384 of row 0 falls on page 6, the same page
    // as column 0 of row 32.
    uint32_t fbw;
  } cases[] = {
      {"prefetched direct32", 1, 0, 1, kBigTexturePage, 8, 9, kFrameWidth},
      {"decoded bilinear", 1, 1, 1, kSmallTexturePage, 1, 6, kFrameWidth},
      {"the frame, point", 1, 0, 0, 0, kFrameWidth, 10, kFrameWidth},
      {"the frame, bilinear", 1, 1, 1, 0, kFrameWidth, 10, kFrameWidth},
      {"flat blend", 0, 0, 1, 0, 0, 0, kFrameWidth},
      {"decoded bilinear past the buffer width", 1, 1, 1, kSmallTexturePage, 1, 6, kFrameWidth / 2},
      {"flat blend past the buffer width", 0, 0, 1, 0, 0, 0, kFrameWidth / 2},
  };
  for (const auto& c : cases) {
    GSPrimitive p;
    p.vertexCount = 2;
    GSDrawState& state = p.drawState;
    state.prim = GSPrimAttributes{6, 0, c.tme, 0, c.abe, 0, 1, 0, 0};
    state.bilinear = c.bilinear;
    state.context.frame = GSFrame{0, c.fbw, 0x00, 0};
    state.context.scissor = GSScissor{0, kFrameWidth * 64 - 1, 0, kFrameRows - 1};
    state.context.zbuf = GSZbuf{kDepthPage, 0x30, 0};
    state.context.alpha = 0 | (1 << 2) | (0 << 4) | (1 << 6);
    const uint8_t th = c.page == kBigTexturePage ? 9 : 6;
    state.context.tex0 = GSTex0{c.page * 32, c.tbw, 0x00, c.tw, th, 1, 0};
    state.texWidth = static_cast<uint16_t>(1u << c.tw);
    state.texHeight = static_cast<uint16_t>(1u << th);
    p.vertices[0].x = 3;
    p.vertices[0].y = 1;
    p.vertices[0].u = 5 * 16;
    p.vertices[1].x = 700;
    p.vertices[1].y = 63;
    // The 697 columns and 62 rows map to as many texels, u from 5 to 702 and v from 0 to 62. The
    // shorter sprite below keeps this v range, so its 40 rows step 1.55 texels each.
    p.vertices[1].u = (5 + 697) * 16;
    p.vertices[1].v = 62 * 16;
    p.vertices[1].r = 0x90;
    p.vertices[1].a = 0x50;
    p.vertices[1].z = 77;
    SpritePlan planned;
    {
      std::lock_guard<std::mutex> lock(four.backend.mutex());
      ASSERT_TRUE(four.backend.planSprite(p, planned));
    }
    // Reading the frame being drawn makes a row depend on what other rows have already written, so
    // splitting such a sprite would let the thread order show in the result.
    EXPECT_EQ(planned.parallel, (c.page != 0 || c.tme == 0) && c.fbw == kFrameWidth) << c.name;
    EXPECT_EQ(planned.setup.prefetched, c.page == kBigTexturePage) << c.name;
    for (const float bottom : {63.0f, 41.0f}) {
      p.vertices[1].y = bottom;
      one.backend.drawPrimitive(p);
      four.backend.drawPrimitive(p);
      tallOnly.backend.drawPrimitive(p);
      // Memory carries over from case to case, so a difference can show up again in later ones;
      // the first case reported is the one to look at.
      EXPECT_EQ(std::memcmp(one.vram.data(), four.vram.data(), kGSLocalMemoryBytes), 0) << c.name << bottom;
      EXPECT_EQ(std::memcmp(one.vram.data(), tallOnly.vram.data(), kGSLocalMemoryBytes), 0) << c.name << bottom;
    }
  }
  // The third pool must have split some jobs and run others whole, otherwise its comparisons would
  // cover just one of the two behaviours.
  EXPECT_GT(tallPool.splitJobs(), 0u);
  EXPECT_GT(tallPool.aloneJobs(), 0u);
}

}  // namespace
