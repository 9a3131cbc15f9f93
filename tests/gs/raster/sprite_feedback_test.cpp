// Sprites that read their own frame with bilinear filtering: the groups of 8
// that read two runs of texels per row with one weight set against groups
// whose lanes each read their own texels, and the groups against single
// columns where the sprite does not read what it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "gs/raster/sprite_setup.h"

namespace {

constexpr uint32_t kPageBytes = 8192;
constexpr uint32_t kDepthPage = 64;
constexpr uint32_t kCheckedBytes = 128 * kPageBytes;  // every frame and depth page the sprites touch

struct SpriteTarget {
  SpriteTarget() { backend.attachVram(vram.data(), static_cast<uint32_t>(vram.size())); }
  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes, 0);
  GSCpuBackend backend;
};

enum class FeedbackPath { AsPlanned, EachLane, EachColumn };

SpritePlan planFeedbackSprite(SpriteTarget& target, const GSPrimitive& sprite) {
  SpritePlan plan;
  std::lock_guard<std::mutex> lock(target.backend.mutex());
  if (target.backend.planSprite(sprite, plan)) {
    EXPECT_EQ(plan.setup.source, SpriteTexelSource::FrameFeedback);
    EXPECT_FALSE(plan.parallel);
  }
  return plan;
}

// Draws the sprite on this thread, its groups as planned, with every lane
// reading its own texels, or column by column.
void drawFeedbackSprite(SpriteTarget& target, const GSPrimitive& sprite, FeedbackPath path) {
  SpritePlan plan;
  std::lock_guard<std::mutex> lock(target.backend.mutex());
  if (!target.backend.planSprite(sprite, plan)) return;
  SpriteSetup& s = plan.setup;
  if (path == FeedbackPath::EachLane) s.feedbackRuns = 0;
  if (path == FeedbackPath::EachColumn) s.vectorPath = 0;
  spriteTexturedRows(s, s.y0c, s.y1c);
}

void randomWords(std::vector<uint8_t>& vram, std::mt19937& generator) {
  for (uint32_t byte = 0; byte < kCheckedBytes; byte += 4) {
    const uint32_t word = generator();
    std::memcpy(&vram[byte], &word, 4);
  }
}

struct FeedbackShape {
  uint32_t fbw = 8;
  int32_t firstRow = 0;  // rows the sprite may write
  int32_t lastRow = 63;
  uint8_t maxTh = 9;     // texture heights up to 1 << maxTh
  bool tbwIsFbw = false;
};

// Bilinear sprites whose texture is their frame: whole-texel steps mostly,
// texel coordinates near the texture's edges and past them, under REPEAT and
// CLAMP, texture widths around 16, STQ coordinates whose fractions sit just
// below a 1/256 step, and the pipeline around the groups at random.
class RandomFeedbackSprites {
 public:
  RandomFeedbackSprites(uint32_t seed, FeedbackShape shape) : generator_(seed), shape_(shape) {}

  uint32_t below(uint32_t n) { return generator_() % n; }
  bool chance(uint32_t percent) { return below(100) < percent; }

  GSPrimitive next() {
    GSPrimitive p;
    p.vertexCount = 2;
    GSDrawState& state = p.drawState;
    GSContext& context = state.context;
    state.prim.type = 6;
    state.prim.tme = 1;
    state.bilinear = 1;
    context.frame = GSFrame{0, shape_.fbw, 0x00, 0};
    if (chance(10)) context.frame.fbmsk = chance(50) ? 0xFF000000u : generator_();
    context.scissor = GSScissor{0, static_cast<uint16_t>(shape_.fbw * 64 - 1), 0, 63};
    context.zbuf = GSZbuf{kDepthPage, static_cast<uint8_t>(chance(50) ? 0x30 : 0x31), static_cast<uint8_t>(below(2))};
    uint64_t test = 0;
    if (chance(40)) test |= (uint64_t{1} << 16) | (uint64_t{1 + below(3)} << 17);
    if (chance(20)) test |= 1 | (uint64_t{2 + below(6)} << 1) | (uint64_t{below(256)} << 4);
    context.test = test;
    // A PSMZ32 frame is written word by word only while no alpha test can fail.
    if ((test & 1) == 0 && chance(10)) context.frame.psm = 0x30;
    state.prim.abe = chance(40) ? 1 : 0;
    context.alpha = below(3) | (uint64_t{below(3)} << 2) | (uint64_t{below(3)} << 4) | (uint64_t{below(3)} << 6) |
                    (uint64_t{below(256)} << 32);
    context.fba = chance(10) ? 1 : 0;
    state.texa = GSTexa{static_cast<uint8_t>(below(256)), static_cast<uint8_t>(below(2)), 0};

    GSTex0& tex0 = context.tex0;
    tex0.tbp0 = 0;
    tex0.tbw = static_cast<uint8_t>(shape_.tbwIsFbw || chance(70) ? shape_.fbw : 1 + below(16));
    tex0.psm = chance(85) ? 0x00 : 0x01;
    const uint8_t widths[] = {3, 4, 4, 5, 5, 6, 8, 10};
    tex0.tw = widths[below(sizeof(widths))];
    tex0.th = static_cast<uint8_t>(below(shape_.maxTh + 1u));
    tex0.tfx = static_cast<uint8_t>(below(2));
    tex0.tcc = static_cast<uint8_t>(below(2));
    state.texWidth = static_cast<uint16_t>(1u << tex0.tw);
    state.texHeight = static_cast<uint16_t>(1u << tex0.th);
    context.clamp = below(2) | (uint64_t{below(2)} << 2);

    const auto width = static_cast<float>(chance(60) ? 1 + below(40) : 1 + below(300));
    const auto height = static_cast<float>(1 + below(6));
    const float x0 = static_cast<float>(below(shape_.fbw * 64)) + (chance(20) ? 0.0625f * below(16) : 0.0f);
    const float y0 = static_cast<float>(shape_.firstRow + static_cast<int32_t>(below(
                                            static_cast<uint32_t>(shape_.lastRow - shape_.firstRow + 1))));
    const float lastY = std::min(y0 + height, static_cast<float>(shape_.lastRow + 1));
    GSVertex& a = p.vertices[0];
    GSVertex& b = p.vertices[1];
    a.x = x0;
    a.y = y0;
    b.x = x0 + width;
    b.y = lastY;
    b.r = static_cast<uint8_t>(below(256));
    b.g = static_cast<uint8_t>(below(256));
    b.b = static_cast<uint8_t>(below(256));
    b.a = static_cast<uint8_t>(below(256));
    b.z = static_cast<double>(generator_());
    const float scale = chance(85) ? 1.0f : 0.5f + 0.25f * static_cast<float>(below(5));
    if (chance(80)) {
      state.prim.fst = 1;
      const float u0 = edgeCoordinate(state.texWidth) + 0.0625f * static_cast<float>(below(16));
      const float v0 = static_cast<float>(below(2u * state.texHeight)) + 0.0625f * static_cast<float>(below(16));
      a.u = static_cast<uint16_t>(u0 * 16);
      a.v = static_cast<uint16_t>(v0 * 16);
      b.u = static_cast<uint16_t>((u0 + width * scale) * 16);
      b.v = static_cast<uint16_t>((v0 + (lastY - y0)) * 16);
    } else {
      state.prim.fst = 0;
      const float texW = state.texWidth;
      const float texH = state.texHeight;
      const float u0 = edgeCoordinate(state.texWidth) - (chance(50) ? 64.0f : 0.0f) + justBelowAStep();
      const float v0 = static_cast<float>(below(2u * state.texHeight)) + justBelowAStep();
      a.s = u0 / texW;
      a.t = v0 / texH;
      b.s = (u0 + width * scale) / texW;
      b.t = (v0 + (lastY - y0)) / texH;
    }
    return p;
  }

 private:
  // Whole texel columns close to 0, to the last 9 texels and to the width,
  // or anywhere within two widths.
  float edgeCoordinate(uint32_t texWidth) {
    const int32_t w = static_cast<int32_t>(texWidth);
    const int32_t near[] = {0, w - 10, w - 9, w - 8, w - 1, w, 2 * w - 9};
    const int32_t column = chance(60) ? near[below(7)] + static_cast<int32_t>(below(3)) - 1
                                      : static_cast<int32_t>(below(2 * texWidth));
    return static_cast<float>(std::max(column, 0));
  }

  // A fraction just below a multiple of 1/256, by a few units of the last place.
  float justBelowAStep() {
    const float step = static_cast<float>(1 + below(255)) / 256.0f;
    return step - std::ldexp(1.0f, -static_cast<int>(12 + below(12)));
  }

  std::mt19937 generator_;
  FeedbackShape shape_;
};

// How many of the sprites drawn by compareWithPlanned took the runs, and how
// many of those had STQ coordinates.
struct RunCounts {
  uint32_t sprites = 0;
  uint32_t stq = 0;
};

// Draws random sprites as planned and by the other path from the same
// memory, which must be left the same.
RunCounts compareWithPlanned(FeedbackPath other, uint32_t seed, FeedbackShape shape, int count) {
  SpriteTarget planned;
  SpriteTarget reference;
  std::mt19937 generator(seed);
  RandomFeedbackSprites sprites(seed + 1000, shape);
  RunCounts runs;
  for (int index = 0; index < count; ++index) {
    if (index % 250 == 0) {
      randomWords(planned.vram, generator);
      std::memcpy(reference.vram.data(), planned.vram.data(), kCheckedBytes);
    }
    const GSPrimitive sprite = sprites.next();
    const SpritePlan plan = planFeedbackSprite(planned, sprite);
    const bool takesRuns = plan.setup.feedbackRuns != 0 && plan.setup.vectorPath != 0;
    runs.sprites += takesRuns ? 1 : 0;
    runs.stq += takesRuns && sprite.drawState.prim.fst == 0 ? 1 : 0;
    drawFeedbackSprite(planned, sprite, FeedbackPath::AsPlanned);
    drawFeedbackSprite(reference, sprite, other);
    if (std::memcmp(planned.vram.data(), reference.vram.data(), kCheckedBytes) != 0) {
      ADD_FAILURE() << "sprite " << index << ": x " << sprite.vertices[0].x << ".." << sprite.vertices[1].x
                    << ", y " << sprite.vertices[0].y << ".." << sprite.vertices[1].y << ", u " << plan.setup.uFirst
                    << " by " << plan.setup.dudx << ", texture width " << sprite.drawState.texWidth << ", wrap "
                    << int(plan.setup.view.wrapS) << ", fst " << int(sprite.drawState.prim.fst);
      break;
    }
  }
  return runs;
}

TEST(SpriteFeedbackTest, RunsWithOneWeightSetDrawWhatLanesWithTheirOwnWeightsDraw) {
  const RunCounts runs = compareWithPlanned(FeedbackPath::EachLane, 68, FeedbackShape{}, 4000);
  EXPECT_GE(runs.sprites, 1500u);
  EXPECT_GE(runs.stq, 200u);
}

// Texel rows 0..31 of a 1024-pixel frame lie in other pages than its rows
// 32..63, which the sprites write: no pixel reads what the sprite wrote.
TEST(SpriteFeedbackTest, GroupsDrawWhatSingleColumnsDrawWhenNoTexelIsWritten) {
  const RunCounts runs = compareWithPlanned(FeedbackPath::EachColumn, 6868, FeedbackShape{16, 32, 63, 5, true}, 2000);
  EXPECT_GE(runs.sprites, 700u);
  EXPECT_GE(runs.stq, 100u);
}

// The runs need a PSMCT32 texture, whole-texel steps and a power-of-two
// width of at least 16; the groups themselves need only the vector path.
TEST(SpriteFeedbackTest, RunsAreTakenUnderExactlyTheirConditions) {
  const struct {
    const char* name;
    uint8_t psm, tw;
    float scale;
    bool runs;
  } cases[] = {
      {"PSMCT32, 16 wide", 0x00, 4, 1.0f, true},   {"PSMCT32, 1024 wide", 0x00, 10, 1.0f, true},
      {"PSMCT32, 8 wide", 0x00, 3, 1.0f, false},   {"PSMCT24", 0x01, 6, 1.0f, false},
      {"half-texel steps", 0x00, 6, 0.5f, false},  {"two-texel steps", 0x00, 6, 2.0f, false},
  };
  SpriteTarget target;
  for (const auto& c : cases) {
    GSPrimitive p;
    p.vertexCount = 2;
    GSDrawState& state = p.drawState;
    state.prim = GSPrimAttributes{6, 0, 1, 0, 0, 0, 1, 0, 0};
    state.bilinear = 1;
    state.context.frame = GSFrame{0, 8, 0x00, 0};
    state.context.scissor = GSScissor{0, 511, 0, 63};
    state.context.zbuf = GSZbuf{kDepthPage, 0x30, 1};
    state.context.tex0 = GSTex0{0, 8, c.psm, c.tw, 5, 1, 1};
    state.texWidth = static_cast<uint16_t>(1u << c.tw);
    state.texHeight = 32;
    p.vertices[0].x = 3;
    p.vertices[1].x = 203;
    p.vertices[1].y = 4;
    p.vertices[0].u = 8;
    p.vertices[1].u = static_cast<uint16_t>(8 + 200 * 16 * c.scale);
    p.vertices[1].v = 4 * 16;
    const SpritePlan plan = planFeedbackSprite(target, p);
    EXPECT_EQ(plan.setup.vectorPath, 1) << c.name;
    EXPECT_EQ(plan.setup.feedbackRuns, c.runs) << c.name;
  }
}

}  // namespace
