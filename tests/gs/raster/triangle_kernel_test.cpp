// The vector triangle kernels against their scalar twins, their edge cases,
// and the kernel key the set-up chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gs/gs_worker_pool.h"
#include "gs/raster/triangle_setup.h"
#include "tests/gs/gs_cpu_backend_fixture.h"
#include "tests/gs/split_timings.h"

namespace {

// Draws triangles through the vector kernels and checks the memory they leave, either against the
// scalar kernels run on a copy or against pixel values worked out by hand. The fixture holds one
// primitive and one seeded generator; helpers fill the primitive's state and vertices, the backend
// turns it into a plan, and the plan's key picks both kernels. The corner-case tests skip planning
// and hand a kernel a set-up built by columnSetup. The last tests draw whole scenes through the
// backend on pools of one and eight workers and compare hashes of local memory.
constexpr uint32_t kFrameWidth = 4;  // 256 pixels
constexpr uint32_t kRows = 128;
constexpr uint32_t kDepthPage = 100;
constexpr uint32_t kTexturePage = 200;
constexpr uint32_t kPageBytes = 8192;
// A page holds 64 x 32 pixels of 32 bits, so 4 * 128 / 32 = 16 pages cover the frame. The frame
// then takes pages 0 to 15 and depth 100 to 115, clear of each other and of the texture at page
// 200.
constexpr uint32_t kBufferPages = kFrameWidth * kRows / 32;

enum class Texturing { None, FstPoint, FstBilinear, StqPoint, StqBilinear };

struct KernelCase {
  const char* name;
  Texturing texturing;
  bool clamp;
};

// Triangles over most of the frame, one per kernel key of every kernel case.
struct LargeTriangles {
  // Reseeds the generator for each scene, so two calls with equal fields draw identical triangles.
  uint64_t seed = 0;
  float oddKeysBottom = 131.0f;  // the lowest corner of the odd keys' triangles
  uint32_t frameWidth = kFrameWidth;
};

// Folds in each byte before the multiply, so the result depends on the order of the bytes as well
// as their values. The product wraps modulo 2^64, which is well defined for unsigned types.
uint64_t hashBytes(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (const uint8_t byte : bytes) {
    hash = (hash ^ byte) * 1099511628211ull;
  }
  return hash;
}

class TriangleKernelTest : public GSCpuBackendFixture {
 public:
  // Sets the state that most tests start from: a 256 x 128 scissor, 32-bit depth, and a depth test
  // enabled (bit 16) with method 2, GEQUAL (bits 17 and 18).
  TriangleKernelTest() {
    GSContext& context = primitive.drawState.context;
    context.frame = GSFrame{0, kFrameWidth, 0x00, 0};
    context.scissor = GSScissor{0, 255, 0, kRows - 1};
    context.zbuf = GSZbuf{kDepthPage, 0x30, 0};
    context.test = (1u << 16) | (2u << 17);
    primitive.drawState.prim.type = 3;
    primitive.vertexCount = 3;
  }

  // A 64 x 32 PSMCT32 texture; the alpha is one value when uniformAlpha >= 0.
  void uploadTexture(int uniformAlpha) {
    std::vector<uint8_t> texels(64 * 32 * 4);
    for (size_t i = 0; i < texels.size(); ++i) {
      // Alpha bytes draw a random number too before being replaced, so the generator advances
      // equally with or without a uniform alpha.
      texels[i] = static_cast<uint8_t>(random());
      if (i % 4 == 3 && uniformAlpha >= 0) texels[i] = static_cast<uint8_t>(uniformAlpha);
    }
    upload(uploadRegs(0x00, kTexturePage * 32, 1, 0, 0, 64, 32), texels);
    GSDrawState& state = primitive.drawState;
    // Clears the whole register, so callers must set tfx and tcc after this call; setting them
    // earlier would lose them. Base addresses count 256-byte blocks, 32 to a page, and tw and th
    // are the logarithms of 64 and 32.
    state.context.tex0 = GSTex0{};
    state.context.tex0.tbp0 = kTexturePage * 32;
    state.context.tex0.tbw = 1;
    state.context.tex0.tw = 6;
    state.context.tex0.th = 5;
    state.texWidth = 64;
    state.texHeight = 32;
  }

  // Random frame and depth words; alphas of at most 0x80 when lowAlpha.
  void fillBuffers(bool lowAlpha) {
    for (uint32_t page : {0u, kDepthPage}) {
      for (uint32_t byte = 0; byte < kBufferPages * kPageBytes; ++byte) {
        uint8_t value = static_cast<uint8_t>(random());
        // Only the frame's top byte is an alpha; depth words keep their full random range. The
        // mask keeps destination alpha below 0x80, so a blend by it never scales a difference up.
        if (page == 0 && lowAlpha && byte % 4 == 3) value &= 0x7F;
        vram[page * kPageBytes + byte] = value;
      }
    }
  }

  GSContext& context() { return primitive.drawState.context; }

  // A DECAL, TCC texture of one alpha under a (Cs - Cd) * As + Cd blend.
  void texturedBlend(uint8_t alpha) {
    // With alpha 0x80 the factor is 0x80 / 0x80 = 1 and the blend returns the source, which lets
    // the set-up drop it; with 0x40 the destination still counts for half.
    uploadTexture(alpha);
    primitive.drawState.prim.tme = 1;
    primitive.drawState.prim.fst = 1;
    primitive.drawState.prim.abe = 1;
    context().tex0.tfx = 1;
    context().tex0.tcc = 1;
    context().alpha = 0 | (1 << 2) | (0 << 4) | (1 << 6);
  }

  uint32_t random() { return static_cast<uint32_t>(generator()); }
  // The divisor must not be zero. Every call consumes one generator step, so adding or removing a
  // call changes all the random cases that follow it in the same test.
  uint32_t below(uint32_t n) { return random() % n; }

  // Positions run from -20 to just under 280 across and from -10 to just under 140 down in
  // sixteenths of a pixel, so triangles also cross the scissor on all sides. Callers that need a
  // certain shape overwrite x and y afterwards.
  void randomVertex(int index, bool lowColour, Texturing texturing) {
    GSVertex& v = primitive.vertices[index];
    v.x = static_cast<float>(below(300 * 16)) / 16.0f - 20.0f;
    v.y = static_cast<float>(below(150 * 16)) / 16.0f - 10.0f;
    // A double holds every 32-bit integer exactly, so no depth value is rounded here.
    v.z = static_cast<double>(random());
    const uint32_t limit = lowColour ? 0x81 : 0x100;
    v.r = static_cast<uint8_t>(below(limit));
    v.g = static_cast<uint8_t>(below(limit));
    v.b = static_cast<uint8_t>(below(limit));
    v.a = static_cast<uint8_t>(below(limit));
    v.fog = static_cast<uint8_t>(random());
    // Texel coordinates are in sixteenths and reach three texture widths and heights, which makes
    // both repeat and clamp act.
    v.u = static_cast<uint16_t>(below(64 * 16 * 3));
    v.v = static_cast<uint16_t>(below(32 * 16 * 3));
    v.s = static_cast<float>(below(3000)) / 1000.0f - 1.0f;
    v.t = static_cast<float>(below(3000)) / 1000.0f - 1.0f;
    // Keeping q between 0.5 and 2 stays away from division by values near zero;
    // TexelFetchCornerCases covers those.
    v.q = texturing == Texturing::StqPoint || texturing == Texturing::StqBilinear
              ? 0.5f + static_cast<float>(below(1500)) / 1000.0f
              : 1.0f;
  }

  // A draw state whose set-up chooses key; bilinear draws keep every source of
  // a one-level texel difference from growing past one level.
  void randomState(uint32_t key, const KernelCase& kernelCase) {
    // The key's bits ask for the general path (1), the blend (2), fog (4) and the alpha test (8).
    // The set-up may still simplify a random state to another key or draw nothing, so callers that
    // need an exact key must compare the plan's key and try again.
    GSDrawState& state = primitive.drawState;
    GSContext& context = state.context;
    const bool textured = kernelCase.texturing != Texturing::None;
    const bool bilinear =
        kernelCase.texturing == Texturing::FstBilinear || kernelCase.texturing == Texturing::StqBilinear;
    state.prim = GSPrimAttributes{};
    state.prim.type = 3;
    state.prim.iip = 1;
    state.prim.tme = textured ? 1 : 0;
    state.prim.fst = kernelCase.texturing == Texturing::FstPoint || kernelCase.texturing == Texturing::FstBilinear;
    state.bilinear = bilinear ? 1 : 0;
    if (textured) {
      // Must come before tfx and tcc are set, because the upload clears tex0. Bilinear draws get
      // one alpha of at most 0x80 for the whole texture, so filtering can't make the alpha, and
      // with it the blend factor, differ between the kernels.
      uploadTexture(bilinear ? static_cast<int>(below(0x81)) : -1);
      context.tex0.tfx = static_cast<uint8_t>(below(2));
      context.tex0.tcc = context.tex0.tfx == 1 ? 1 : static_cast<uint8_t>(below(2));
      // Bits 0 and 1 hold the horizontal wrap mode and bits 2 and 3 the vertical one, with 1 for
      // clamp: a clamping case always clamps columns and, half the time, rows as well.
      context.clamp = kernelCase.clamp ? (below(2) == 0 ? 1u : 1u | 4u) : 0;
    }
    const bool generalPath = (key & 1) != 0;
    context.frame.fbmsk = 0;
    context.zbuf = GSZbuf{kDepthPage, static_cast<uint8_t>(below(2) == 0 ? 0x30 : 0x31), 0};
    uint32_t ztst = 2 + below(2);
    uint32_t zte = 1;
    // Each branch breaks one condition of the plain path: a frame mask, masked depth writes, the
    // depth test off, or method 1, ALWAYS.
    if (generalPath) {
      switch (below(4)) {
        // Bilinear draws mask whole channels only. A mask on single bits could magnify a one-level
        // difference: with bit 7 protected and clear in memory, 0x7F stays 0x7F but 0x80 becomes
        // 0. Other draws take any mask, with bit 0 set so that it is never empty.
        case 0: context.frame.fbmsk = bilinear ? 0x00FF00FFu << (8 * below(2)) : random() | 1; break;
        case 1: context.zbuf.zmsk = 1; break;
        case 2: zte = 0; break;
        default: ztst = 1; break;
      }
      if (below(8) == 0) context.frame.fbmsk = 0xFFFFFFFFu;
    }
    uint64_t test = (uint64_t{zte} << 16) | (uint64_t{ztst} << 17);
    if ((key & 8) != 0) {
      // Methods 2 to 7 leave out NEVER and ALWAYS, whose outcome needs no test per pixel. A
      // reference of at least 1 also avoids LESS than 0, which no alpha can pass.
      const uint32_t atst = 2 + below(6);
      const uint32_t aref = 1 + below(200);
      test |= 1 | (atst << 1) | (aref << 4) | (uint64_t{below(4)} << 12);
    }
    context.test = test;
    state.prim.fge = (key & 4) != 0 ? 1 : 0;
    // Braced initialisers are evaluated left to right, so the three random calls keep a fixed
    // order on every compiler.
    state.fogcol =
        GSFogColor{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
    state.prim.abe = (key & 2) != 0 ? 1 : 0;
    // Half the blends have the common form (Cs - Cd) * C + Cd; the rest pick each term freely,
    // within the limits for bilinear draws.
    const bool normal = below(2) == 0;
    const uint64_t a = normal ? 0 : below(3);
    const uint64_t b = normal ? 1 : below(3);
    const uint64_t c = below(3);
    // Bilinear draws never add the source as D: in (Cs - 0) * C + Cs a one-level difference could
    // come out as two. Keeping FIX below 0x80 holds that factor under 1 for the same reason.
    const uint64_t d = normal ? 1 : bilinear ? 1 + below(2) : below(3);
    const uint64_t fix = bilinear ? below(0x80) : below(0x100);
    context.alpha = a | (b << 2) | (c << 4) | (d << 6) | (fix << 32);
    context.fba = below(4) == 0 ? 1 : 0;
  }

  // Draws them on the pool from cleared memory; returns the hash of memory
  // and counts the triangles planned for the pool.
  uint64_t drawLargeTriangles(GSWorkerPool& pool, const LargeTriangles& scene, int& parallelRuns);

  GSPrimitive primitive;
  // The fixture is built anew for each test, so every test starts from this seed and gives the
  // same cases whether it runs alone or with the others.
  std::mt19937_64 generator{12345};
};

// Frame and depth words that differ at all, and those that differ by more
// than channelTolerance in a frame channel or at all in depth.
struct Difference {
  uint32_t words = 0;
  uint32_t beyondTolerance = 0;
};

// Both buffers must reach the end of the depth pages. With a tolerance of 2, a frame word whose
// red is 0x10 in one and 0x12 in the other counts in words only; a depth word that differs by 1
// counts in both fields.
Difference compareBuffers(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channelTolerance) {
  Difference difference;
  for (uint32_t page : {0u, kDepthPage}) {
    for (uint32_t byte = page * kPageBytes; byte < (page + kBufferPages) * kPageBytes; byte += 4) {
      if (std::memcmp(&a[byte], &b[byte], 4) == 0) continue;
      ++difference.words;
      bool beyond = page != 0;
      for (uint32_t i = 0; i < 4; ++i) {
        // The bytes are promoted to int before the subtraction, so a negative difference doesn't
        // wrap.
        beyond = beyond || std::abs(a[byte + i] - b[byte + i]) > channelTolerance;
      }
      difference.beyondTolerance += beyond ? 1 : 0;
    }
  }
  return difference;
}

// Seven cases times sixteen keys make 112 triangles for each large scene, a number the thresholds
// of the pool tests rest on. The order matters too, since the cases draw from one random sequence.
const KernelCase kKernelCases[] = {
    {"untextured", Texturing::None, false},
    {"fst_point_repeat", Texturing::FstPoint, false},
    {"fst_point_clamp", Texturing::FstPoint, true},
    {"fst_bilinear_repeat", Texturing::FstBilinear, false},
    {"fst_bilinear_clamp", Texturing::FstBilinear, true},
    {"stq_point", Texturing::StqPoint, false},
    {"stq_bilinear_clamp", Texturing::StqBilinear, true},
};

uint64_t TriangleKernelTest::drawLargeTriangles(GSWorkerPool& pool, const LargeTriangles& scene, int& parallelRuns) {
  backend.setWorkerPool(pool);
  // Seeding and clearing first make the result independent of whatever was drawn before, so calls
  // can be compared in any order.
  generator.seed(scene.seed);
  std::fill(vram.begin(), vram.end(), 0);
  for (const KernelCase& kernelCase : kKernelCases) {
    for (uint32_t key = 0; key < 16; ++key) {
      randomState(key, kernelCase);
      context().frame.fbw = scene.frameWidth;
      // The full triangle covers about (270 * 135 - 7 * 13) / 2 = 18,180 pixels before the scissor
      // trims it. With a bottom of 100 the odd keys' triangles cover about (270 * 104 - 91) / 2 =
      // 13,995.
      const float bottom = key % 2 == 0 ? 131.0f : scene.oddKeysBottom;
      const float corners[3][2] = {{-8, -4}, {262, 3}, {5, bottom}};
      for (int i = 0; i < 3; ++i) {
        randomVertex(i, false, kernelCase.texturing);
        // Rotating the corners by the key changes which vertex comes first but keeps the winding.
        // Only the positions are replaced; colour, depth and texture coordinates stay random.
        primitive.vertices[i].x = corners[(i + key) % 3][0];
        primitive.vertices[i].y = corners[(i + key) % 3][1];
      }
      TrianglePlan plan;
      // Adds to the caller's count without resetting it, so two scenes drawn with one counter
      // reach at most 224.
      parallelRuns += backend.planTriangle(primitive, plan) && plan.parallel ? 1 : 0;
      backend.drawPrimitive(primitive);
    }
  }
  return hashBytes(vram);
}

// The twins give the bilinear weights' remainder to the lower right texel, the
// vector kernels to the upper left: two weight units move between them, so a
// channel may differ by two levels.
constexpr int kBilinearTolerance = 2;
// Perspective coordinates come from a reciprocal estimate in the vector kernels
// and a division in the twins: a pixel near a texel boundary may take its
// neighbour. At most this share of the bounding box may differ beyond the
// filter's tolerance.
constexpr double kStqDifferingShare = 0.001;

// The vector kernel in 8-row bands into local memory, the twin into a copy.
Difference drawWithBothKernels(const TrianglePlan& plan, std::vector<uint8_t>& vram, std::vector<uint8_t>& twin,
                               int channelTolerance) {
  // The copy must be taken before the vector kernel draws, so that both kernels test and blend
  // against the same old contents. The twin buffer must already be as large as vram.
  std::memcpy(twin.data(), vram.data(), vram.size());
  const TriangleSetup& vectorSetup = plan.generic.setup;
  TriangleSetup twinSetup = plan.generic.setup;
  twinSetup.vram = twin.data();
  const int32_t lastRow = vectorSetup.y0 + plan.height - 1;
  // Bands start on multiples of 8 and are trimmed to the triangle. With y0 = 13 and a height of 20
  // the last row is 32, and the calls cover rows 13 to 15, 16 to 23, 24 to 31 and 32 alone.
  for (int32_t band = vectorSetup.y0 & ~7; band <= lastRow; band += 8) {
    triangleAvx2Kernel(plan.key)(vectorSetup, std::max(band, vectorSetup.y0), std::min(band + 7, lastRow));
  }
  triangleScalarKernel(plan.key)(twinSetup, twinSetup.y0, lastRow);
  return compareBuffers(vram, twin, channelTolerance);
}

TEST_F(TriangleKernelTest, VectorKernelsMatchTheirTwinsForEveryKey) {
  std::vector<uint8_t> twin(vram.size());
  for (const KernelCase& kernelCase : kKernelCases) {
    const bool bilinear =
        kernelCase.texturing == Texturing::FstBilinear || kernelCase.texturing == Texturing::StqBilinear;
    const bool stq = kernelCase.texturing == Texturing::StqPoint || kernelCase.texturing == Texturing::StqBilinear;
    for (uint32_t key = 0; key < 16; ++key) {
      int drawn = 0;
      // Forty attempts allow for states that simplify to another key and for triangles that draw
      // nothing.
      for (int attempt = 0; attempt < 40 && drawn < 4; ++attempt) {
        randomState(key, kernelCase);
        for (int i = 0; i < 3; ++i) randomVertex(i, bilinear, kernelCase.texturing);
        TrianglePlan plan;
        // The plan must be checked before its key is used, and only a fast-path plan with the
        // wanted key counts as a draw of this case.
        if (!backend.planTriangle(primitive, plan) || plan.key != key || !plan.fastPath) continue;
        ++drawn;
        fillBuffers(bilinear);
        const Difference difference = drawWithBothKernels(plan, vram, twin, bilinear ? kBilinearTolerance : 0);
        const std::string where = std::string(kernelCase.name) + " key " + std::to_string(key);
        if (stq) {
          // The limit scales with the bounding box: a box of 200 x 100 pixels allows 20 differing
          // words.
          EXPECT_LE(difference.beyondTolerance, kStqDifferingShare * plan.width * plan.height) << where;
        } else {
          EXPECT_EQ(difference.beyondTolerance, 0u) << where;
        }
      }
      // Without this check a key that the set-up never chose would pass with nothing compared.
      EXPECT_EQ(drawn, 4) << kernelCase.name << " key " << key;
    }
  }
}

// Triangles a few blocks wide test every lane against the edges instead of
// searching each row's span; pixel centres on an edge are the cases where the
// two could part.
TEST_F(TriangleKernelTest, NarrowTrianglesMatchTheirTwins) {
  std::vector<uint8_t> twin(vram.size());
  const KernelCase cases[] = {{"untextured", Texturing::None, false}, {"fst_point", Texturing::FstPoint, false}};
  for (const KernelCase& kernelCase : cases) {
    int drawn = 0;
    for (int attempt = 0; attempt < 400; ++attempt) {
      randomState(below(16), kernelCase);
      const float left = static_cast<float>(below(200));
      const float top = static_cast<float>(below(100));
      const float size = static_cast<float>(4 + below(30));
      const bool onCentres = below(2) == 0;
      for (int i = 0; i < 3; ++i) {
        randomVertex(i, false, kernelCase.texturing);
        GSVertex& v = primitive.vertices[i];
        const float x = left + static_cast<float>(below(static_cast<uint32_t>(size) * 16)) / 16.0f;
        const float y = top + static_cast<float>(below(static_cast<uint32_t>(size) * 16)) / 16.0f;
        // Snapping to half-integers puts corners exactly on pixel centres, where an edge value can
        // be exactly zero and the fill rule decides.
        v.x = onCentres ? std::floor(x) + 0.5f : x;
        v.y = onCentres ? std::floor(y) + 0.5f : y;
      }
      // Horizontal edges narrow a band's rows once, vertical ones its columns.
      if (below(3) == 0) primitive.vertices[1].y = primitive.vertices[0].y;
      // Copying a coordinate after the snap keeps it on a centre. These edits can also flatten a
      // triangle to nothing, so plans that fail are skipped.
      if (below(3) == 0) primitive.vertices[2].x = primitive.vertices[0].x;
      TrianglePlan plan;
      if (!backend.planTriangle(primitive, plan) || !plan.fastPath) continue;
      ++drawn;
      fillBuffers(false);
      const Difference difference = drawWithBothKernels(plan, vram, twin, 0);
      EXPECT_EQ(difference.words, 0u) << kernelCase.name << " attempt " << attempt;
    }
    // At least half of the 400 attempts must reach the kernels, or the comparison would say
    // little.
    EXPECT_GE(drawn, 200) << kernelCase.name;
  }
}

// One texel per pixel along the rows, as 2-D art is mapped: texels that run
// along a texture row are read at once, those that wrap or clamp inside a
// group one by one, and both give the twin's pixels.
TEST_F(TriangleKernelTest, TexelRunsMatchTheTwin) {
  std::vector<uint8_t> twin(vram.size());
  const KernelCase cases[] = {{"repeat", Texturing::FstPoint, false}, {"clamp", Texturing::FstPoint, true}};
  for (const KernelCase& kernelCase : cases) {
    int drawn = 0;
    // Shifts 16 to 19 repeat keys 0 to 3 at other texture offsets.
    for (uint32_t shift = 0; shift < 20; ++shift) {
      randomState(shift & 15, kernelCase);
      const float corners[3][2] = {{3, 2}, {250, 9}, {11, 120}};
      for (int i = 0; i < 3; ++i) {
        randomVertex(i, false, kernelCase.texturing);
        GSVertex& v = primitive.vertices[i];
        v.x = corners[i][0];
        v.y = corners[i][1];
        // The texel column is the pixel's column plus a constant, so u rises by 16 sixteenths per
        // pixel. Moving three columns per shift takes the start through all remainders modulo 8,
        // and a span of up to 250 pixels runs past the 64-texel row in either wrap mode.
        v.u = static_cast<uint16_t>((corners[i][0] + static_cast<float>(shift * 3)) * 16);
        v.v = static_cast<uint16_t>((corners[i][1] + static_cast<float>(shift)) * 16);
      }
      TrianglePlan plan;
      if (!backend.planTriangle(primitive, plan) || !plan.fastPath) continue;
      ++drawn;
      fillBuffers(false);
      const Difference difference = drawWithBothKernels(plan, vram, twin, 0);
      EXPECT_EQ(difference.words, 0u) << kernelCase.name << " shift " << shift;
    }
    EXPECT_GE(drawn, 15) << kernelCase.name;
  }
}

// A flat set-up covering columns left..right of every row inside a box of
// columns boxLeft..boxRight, on a 64-pixel-wide frame at page 0.
TriangleSetup columnSetup(uint8_t* vram, int32_t boxLeft, int32_t boxRight, int32_t left, int32_t right) {
  // Edge values belong to the centre of the box's first pixel and are positive inside. For a box
  // from 8 and columns 13 to 17, edge0 starts at 8.5 - 13 = -4.5 and reaches 0.5 at column 13;
  // edge1 starts at 18 - 8.5 = 9.5, is 0.5 at column 17 and -0.5 at 18.
  TriangleSetup s;
  s.vram = vram;
  s.x0 = boxLeft;
  s.x1 = boxRight;
  const float centre = static_cast<float>(boxLeft) + 0.5f;
  s.edge0 = centre - static_cast<float>(left);
  s.edge0Dx = 1;
  s.edge0InvDx = 1;
  s.edge1 = static_cast<float>(right + 1) - centre;
  s.edge1Dx = -1;
  s.edge1InvDx = -1;
  // A constant positive value lets the third edge accept every pixel, so the other two alone bound
  // the columns.
  s.edge2 = 1;
  s.zBase = kDepthPage * 32;
  // GEQUAL with a depth of 5 passes over the 0 or 1 that callers leave in the depth buffer; a
  // larger stored value would reject the pixel.
  s.depthTest = 2;
  s.zWrite = 1;
  s.z = 5;
  s.flatR = 0x11;
  s.flatG = 0x22;
  s.flatB = 0x33;
  s.flatA = 0x44;
  return s;
}

// One texel coordinate for every pixel of a set-up; textureOnlyColour shows the texel.
void sampleEverywhere(TriangleSetup& s, const std::vector<uint32_t>& texels, float u, float v) {
  // Keeps a pointer into texels, so the vector must outlive the kernel call and must not be
  // resized before it. It has to hold the full 64 x 32 texels that the masks can address.
  s.textured = 1;
  s.textureOnlyColour = 1;
  s.uvPrecomputed = 1;
  s.simpleWrap = 1;
  s.texels = texels.data();
  s.texWidth = 64;
  s.texHeight = 32;
  s.texWidthLog2 = 6;
  s.texMaskU = 63;
  s.texMaskV = 31;
  s.u = u;
  s.v = v;
}

TEST_F(TriangleKernelTest, GroupsWriteOnlyTheirSpansLanes) {
  // The spans cross from one block of 8 columns to the next, stay inside one block, fill the box
  // and cover a single column. Checking columns 0 to 31 also catches writes outside the box of 8
  // to 23.
  const std::pair<int32_t, int32_t> spans[] = {{13, 17}, {10, 12}, {8, 23}, {16, 16}};
  for (const auto& [left, right] : spans) {
    std::fill(vram.begin(), vram.end(), 0);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 32; ++x) backend.writePixel(0x00, 0, 1, x, y, 0xA5A5A5A5u);
    }
    const TriangleSetup setup = columnSetup(vram.data(), 8, 23, left, right);
    triangleAvx2Kernel(0)(setup, 0, 7);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 32; ++x) {
        const bool inside = static_cast<int32_t>(x) >= left && static_cast<int32_t>(x) <= right;
        EXPECT_EQ(backend.readPixel(0x00, 0, 1, x, y), inside ? 0x44332211u : 0xA5A5A5A5u) << left << ".." << right;
        EXPECT_EQ(backend.readPixel(0x30, kDepthPage * 32, 1, x, y), inside ? 5u : 0u) << left << ".." << right;
      }
    }
  }
}

// Rows go in pairs that share their lines; a band that starts on an odd row
// or ends on an even one leaves the other row of its pair as it was.
TEST_F(TriangleKernelTest, RowsOutsideTheBandKeepTheirWords) {
  // Rows 3 to 4 take half of two pairs, 1 to 6 have whole pairs between two halves, and 2 and 5
  // are the first and the second row of a pair alone.
  const std::pair<int32_t, int32_t> bands[] = {{3, 4}, {1, 6}, {2, 2}, {5, 5}};
  // Four blocks are tested lane by lane, eight take each row's span.
  for (const int32_t right : {31, 63}) {
    for (const auto& [first, last] : bands) {
      std::fill(vram.begin(), vram.end(), 0);
      for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
          backend.writePixel(0x00, 0, 1, x, y, 0xA5A5A5A5u);
          // A depth of 1 lets the new depth of 5 pass and still shows whether an outside row was
          // overwritten.
          backend.writePixel(0x30, kDepthPage * 32, 1, x, y, 1);
        }
      }
      const TriangleSetup setup = columnSetup(vram.data(), 0, right, 0, right);
      triangleAvx2Kernel(0)(setup, first, last);
      for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
          const bool inside = y >= first && y <= last && x <= right;
          const auto ux = static_cast<uint32_t>(x);
          const auto uy = static_cast<uint32_t>(y);
          EXPECT_EQ(backend.readPixel(0x00, 0, 1, ux, uy), inside ? 0x44332211u : 0xA5A5A5A5u)
              << right << ": " << first << ".." << last;
          EXPECT_EQ(backend.readPixel(0x30, kDepthPage * 32, 1, ux, uy), inside ? 5u : 1u)
              << right << ": " << first << ".." << last;
        }
      }
    }
  }
}

TEST_F(TriangleKernelTest, AHorizontalEdgeOutsideTheBandTouchesNothing) {
  for (const float dEdy : {1.0f, -1.0f}) {
    std::fill(vram.begin(), vram.end(), 0x5A);
    const uint64_t before = hashBytes(vram);
    TriangleSetup setup = columnSetup(vram.data(), 0, 31, 0, 31);
    // The edge stays negative over rows 0 to 7 in both directions: it rises from -100 to -93 or
    // falls from -1 to -8.
    setup.edge2 = dEdy > 0 ? -100.0f : -1.0f;
    setup.edge2Dy = dEdy;
    // ALWAYS is needed here: the filled depth words of 0x5A5A5A5A would reject a depth of 5 under
    // GEQUAL, and the test would pass even if the edge were ignored.
    setup.depthTest = 1;
    triangleAvx2Kernel(1)(setup, 0, 7);
    EXPECT_EQ(hashBytes(vram), before) << dEdy;
  }
}

TEST_F(TriangleKernelTest, SmallBandsGoToTheTwin) {
  // At u = v = 0.5 + 1/256 the twin weights the texel at (1, 1) by 2, the vector kernel by 0.
  std::vector<uint32_t> texels(64 * 32, 0xFF000000u);
  texels[64 + 1] = 0xFF0000FFu;
  // Red tells which kernel ran. The twin gives 255 * 2 / 256, cut to 1, and the vector kernel 0.
  // Six columns by 4 rows, 24 pixels, go to the twin; 5 rows, 30 pixels, do not.
  const struct {
    int32_t rows;
    uint32_t red;
  } cases[] = {{4, 1}, {5, 0}};
  for (const auto& c : cases) {
    std::fill(vram.begin(), vram.end(), 0);
    TriangleSetup setup = columnSetup(vram.data(), 10, 15, 10, 15);
    sampleEverywhere(setup, texels, 0.50390625f, 0.50390625f);
    setup.bilinear = 1;
    triangleAvx2Kernel(0)(setup, 0, c.rows - 1);
    EXPECT_EQ(backend.readPixel(0x00, 0, 1, 12, 0), 0xFF000000u | c.red) << c.rows << " rows";
  }
}

TEST_F(TriangleKernelTest, TexelFetchCornerCases) {
  std::vector<uint32_t> texels(64 * 32);
  for (uint32_t i = 0; i < texels.size(); ++i) {
    const uint32_t column = i % 64;
    // Red marks the first and last columns, green is four times the row, blue the column.
    texels[i] = 0xFF000000u | (column << 16) | ((i / 64 * 4) << 8) | (column == 0 ? 0xFF : column == 63 ? 0x00 : 0x40);
  }
  // For perspective cases u and v hold s and t already scaled to texels. With q 2, 70.5 / 2 =
  // 35.25 and 3.5 / 2 = 1.75 pick column 35 of row 1; with q taken as 1, column 70 wraps to 6. The
  // bilinear repeat at 64.0 lies halfway between columns 63 and 0, so blue is 63 / 2 = 31 (0x1F)
  // and red 255 / 2 = 127 (0x7F).
  const struct {
    const char* name;
    float u, v, q;
    uint8_t perspective, bilinear, clamp;
    uint32_t expected;
  } cases[] = {
      {"q 0 uses 1", 70.5f, 3.5f, 0.0f, 1, 0, 0, texels[3 * 64 + 6]},
      {"q 1e-20 uses 1", 70.5f, 3.5f, 1e-20f, 1, 0, 0, texels[3 * 64 + 6]},
      {"q -1e-20 uses 1", 70.5f, 3.5f, -1e-20f, 1, 0, 0, texels[3 * 64 + 6]},
      {"q 2 divides", 70.5f, 3.5f, 2.0f, 1, 0, 0, texels[1 * 64 + 35]},
      {"bilinear repeat joins the last column to the first", 64.0f, 2.5f, 1, 0, 1, 0, 0xFF1F087Fu},
      {"bilinear clamp below 0.5 stays on column 0", 0.25f, 2.5f, 1, 0, 1, 1, texels[2 * 64]},
      {"a NaN column repeats to column 0", std::nanf(""), 3.5f, 1, 0, 0, 0, texels[3 * 64]},
      {"a NaN column clamps to column 0", std::nanf(""), 3.5f, 1, 0, 0, 1, texels[3 * 64]},
      {"an infinite column repeats to column 0", INFINITY, 3.5f, 1, 0, 0, 0, texels[3 * 64]},
      {"an infinite column clamps to the last", INFINITY, 3.5f, 1, 0, 0, 1, texels[3 * 64 + 63]},
      {"a column below -2^24 repeats to column 0", -1e9f, 3.5f, 1, 0, 0, 0, texels[3 * 64]},
  };
  for (const auto& c : cases) {
    std::fill(vram.begin(), vram.end(), 0);
    TriangleSetup setup = columnSetup(vram.data(), 0, 15, 0, 15);
    sampleEverywhere(setup, texels, c.u, c.v);
    // Must follow sampleEverywhere, which marks the coordinates as already divided; here the
    // kernel has to divide by q itself.
    if (c.perspective != 0) {
      setup.uvPrecomputed = 0;
      setup.s = c.u;
      setup.t = c.v;
      setup.q = c.q;
    }
    setup.bilinear = c.bilinear;
    setup.clampS = c.clamp;
    triangleAvx2Kernel(0)(setup, 0, 7);
    EXPECT_EQ(backend.readPixel(0x00, 0, 1, 9, 3), c.expected) << c.name;
  }
}

TEST_F(TriangleKernelTest, FogAndBlendEndPoints) {
  // Fog weighs the source by fog and the fog colour by 255 - fog, over 256. At fog 255 blue is
  // 0x20 * 255 / 256, cut to 0x1F; at fog 0 it is 0x10 * 255 / 256, cut to 0x0F. Alpha stays at
  // 0x44 in every case.
  const struct {
    const char* name;
    uint32_t key;
    uint8_t fog;
    uint8_t blendC, fix;
    uint32_t expected;
  } cases[] = {
      {"fog 255 takes a channel of 255 to 254", 4, 255, 0, 0, 0x441F7FFEu},
      {"fog 0 gives 255/256 of the fog colour", 4, 0, 0, 0, 0x440F7FFEu},
      {"FIX 0x80 gives the source", 2, 0, 2, 0x80, 0x442080FFu},
      // ((0xFF - 0x50) * 0x44 >> 7) + 0x50, ((0x80 - 0xC0) * 0x44 >> 7) + 0xC0, ((0x20 - 0xA0) * 0x44 >> 7) + 0xA0.
      {"As 0x44 mixes", 2, 0, 0, 0, 0x445C9EACu},
  };
  for (const auto& c : cases) {
    std::fill(vram.begin(), vram.end(), 0);
    // Only row 0 gets a destination colour, and the pixel read back lies in that row.
    for (uint32_t x = 0; x < 16; ++x) backend.writePixel(0x00, 0, 1, x, 0, 0x30A0C050u);
    TriangleSetup setup = columnSetup(vram.data(), 0, 15, 0, 15);
    setup.flatR = 0xFF;
    setup.flatG = 0x80;
    setup.flatB = 0x20;
    setup.fogColorR = 0xFF;
    setup.fogColorG = 0x80;
    setup.fogColorB = 0x10;
    // Fog and blend fields are filled for every case; the key decides which of them the kernel
    // uses.
    setup.constFog = 1;
    setup.flatFog = c.fog;
    setup.blendA = 0;
    setup.blendB = 1;
    setup.blendC = c.blendC;
    setup.blendD = 1;
    setup.blendFix = c.fix;
    setup.blendNormal = 1;
    triangleAvx2Kernel(c.key)(setup, 0, 7);
    EXPECT_EQ(backend.readPixel(0x00, 0, 1, 5, 0), c.expected) << c.name;
  }
}

TEST_F(TriangleKernelTest, PixelCentresOnLeftAndTopEdgesAreDrawn) {
  // With depth neither tested nor written, coverage alone decides which pixels change.
  context().zbuf.zmsk = 1;
  context().test = 0;
  // Vertices on pixel centres: (10.5, 10.5), (20.5, 10.5), (10.5, 20.5) and its mirror.
  const struct {
    float corners[3][2];
    bool (*inside)(int32_t x, int32_t y);
  } triangles[] = {
      {{{10.5f, 10.5f}, {20.5f, 10.5f}, {10.5f, 20.5f}},
       [](int32_t x, int32_t y) { return x >= 10 && y >= 10 && x + y < 30; }},
      {{{20.5f, 10.5f}, {20.5f, 20.5f}, {10.5f, 20.5f}},
       [](int32_t x, int32_t y) { return x < 20 && y < 20 && x + y >= 30; }},
  };
  for (const auto& triangle : triangles) {
    std::fill(vram.begin(), vram.end(), 0);
    for (int i = 0; i < 3; ++i) {
      primitive.vertices[i] = GSVertex{};
      primitive.vertices[i].x = triangle.corners[i][0];
      primitive.vertices[i].y = triangle.corners[i][1];
      // Nonzero colour and alpha make a drawn pixel differ from cleared memory.
      primitive.vertices[i].a = 0x80;
      primitive.vertices[i].r = 0x80;
    }
    backend.drawPrimitive(primitive);
    for (int32_t y = 0; y < 32; ++y) {
      for (int32_t x = 0; x < 32; ++x) {
        const uint32_t pixel =
            backend.readPixel(0x00, 0, kFrameWidth, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        EXPECT_EQ(pixel != 0, triangle.inside(x, y)) << x << "," << y;
      }
    }
  }
}

TEST_F(TriangleKernelTest, TheKernelKeyFollowsTheDrawState) {
  using Configure = void (*)(TriangleKernelTest&);
  // The expected key is compared only for fast-path plans, so the 0 in the other rows is a filler.
  // Lambdas without captures convert to the plain function pointer and reach the fixture through
  // their argument.
  const struct {
    const char* name;
    Configure configure;
    bool draws;
    bool fastPath;
    uint32_t key;
  } cases[] = {
      {"GEQUAL with depth and colour written", [](TriangleKernelTest&) {}, true, true, 0},
      {"ZTE 0 takes the general path", [](TriangleKernelTest& t) { t.context().test = 0; }, true, true, 1},
      {"DECAL and TCC over an opaque texture drop the blend", [](TriangleKernelTest& t) { t.texturedBlend(0x80); },
       true, true, 0},
      {"DECAL and TCC over a translucent texture keep it", [](TriangleKernelTest& t) { t.texturedBlend(0x40); }, true,
       true, 2},
      {"LESS than 0 with KEEP draws nothing", [](TriangleKernelTest& t) { t.context().test |= 1 | (2 << 1); }, false,
       false, 0},
      {"flat alpha 0x40 against GEQUAL 0x80 with KEEP draws nothing",
       [](TriangleKernelTest& t) { t.context().test |= 1 | (5 << 1) | (0x80 << 4); }, false, false, 0},
      {"GREATER than 0 still tests",
       [](TriangleKernelTest& t) {
         // Interpolated alpha runs from 0 at the first vertex to 0x40 at the others, so the set-up
         // can't settle the test for the whole triangle and must keep key bit 8.
         t.context().test |= 1 | (6 << 1);
         t.primitive.drawState.prim.iip = 1;
         t.primitive.vertices[0].a = 0;
       },
       true, true, 8},
      {"a texture at the frame's address takes the generic kernel",
       [](TriangleKernelTest& t) {
         t.texturedBlend(0x80);
         t.context().tex0.tbp0 = 0;
       },
       true, false, 0},
  };
  for (const auto& c : cases) {
    // Each case starts over, because the configure functions change state that would leak into the
    // next one. The fresh draw state also drops the constructor's settings, so they are set again
    // before configure runs.
    backend.reset();
    std::fill(vram.begin(), vram.end(), 0);
    primitive.drawState = GSDrawState{};
    primitive.drawState.prim.type = 3;
    context().frame = GSFrame{0, kFrameWidth, 0x00, 0};
    context().scissor = GSScissor{0, 255, 0, kRows - 1};
    context().zbuf = GSZbuf{kDepthPage, 0x30, 0};
    context().test = (1u << 16) | (2u << 17);
    const float corners[3][2] = {{4, 4}, {60, 8}, {10, 50}};
    for (int i = 0; i < 3; ++i) {
      primitive.vertices[i] = GSVertex{};
      primitive.vertices[i].x = corners[i][0];
      primitive.vertices[i].y = corners[i][1];
      primitive.vertices[i].r = 0x80;
      primitive.vertices[i].a = 0x40;
      primitive.vertices[i].u = static_cast<uint16_t>(corners[i][0] * 16);
      primitive.vertices[i].v = static_cast<uint16_t>(corners[i][1] * 16);
    }
    c.configure(*this);
    TrianglePlan plan;
    const bool draws = backend.planTriangle(primitive, plan);
    // Stops the test on a mismatch, since the plan's fields mean nothing for a triangle that isn't
    // drawn.
    ASSERT_EQ(draws, c.draws) << c.name;
    if (draws) {
      EXPECT_EQ(plan.fastPath, c.fastPath) << c.name;
      EXPECT_TRUE(!c.fastPath || plan.key == c.key) << c.name << ": key " << plan.key;
      continue;
    }
    // A rejected triangle is also drawn for real: pixel (12, 12), inside its outline, must stay 0,
    // and neither buffer's first page may be marked dirty.
    backend.drawPrimitive(primitive);
    EXPECT_EQ(backend.readPixel(0x00, 0, kFrameWidth, 12, 12), 0u) << c.name;
    EXPECT_FALSE(backend.dirtySets().rects.page(0) || backend.dirtySets().rects.page(kDepthPage)) << c.name;
  }
}

TEST_F(TriangleKernelTest, LargeTrianglesGiveTheSameMemoryOnOneAndEightWorkers) {
  GSWorkerPool one(1);
  GSWorkerPool eight(8, everyJobSplits(), GSCostMode::Fixed);
  int parallelRuns = 0;
  // The order in which the two arguments are evaluated is unspecified, which does no harm because
  // each call seeds and clears for itself and only adds to the count.
  EXPECT_EQ(drawLargeTriangles(one, {777}, parallelRuns), drawLargeTriangles(eight, {777}, parallelRuns));
  // Two scenes of 112 triangles make 224 at most. This check and the next one prove that the bands
  // were really split; otherwise equal hashes would show nothing about parallel drawing.
  EXPECT_GT(parallelRuns, 200);
  EXPECT_GT(eight.splitJobs(), 100u);
}

// Triangles of about 18,000 and 14,000 pixels, on a pool that splits jobs
// from 16,384: both sides of its choice draw what one worker draws.
TEST_F(TriangleKernelTest, TrianglesOnBothSidesOfThePoolsChoiceGiveTheSameMemory) {
  GSWorkerPool one(1);
  GSWorkerPool eight(8, jobsSplitFrom(16384), GSCostMode::Fixed);
  // A named scene is needed because the commas inside braces would split the macro's arguments.
  const LargeTriangles scene{779, 100.0f};
  int parallelRuns = 0;
  EXPECT_EQ(drawLargeTriangles(one, scene, parallelRuns), drawLargeTriangles(eight, scene, parallelRuns));
  // Half of the 112 triangles, 56, lie on each side of the pool's limit, so both counts must pass
  // 50.
  EXPECT_GT(eight.splitJobs(), 50u);
  EXPECT_GT(eight.aloneJobs(), 50u);
}

// A scissor wider than the frame buffer: its last columns wrap into the pages
// of rows further down, which another band draws.
TEST_F(TriangleKernelTest, TrianglesWiderThanTheirBufferGiveTheSameMemoryOnOneAndEightWorkers) {
  GSWorkerPool one(1);
  GSWorkerPool eight(8, everyJobSplits(), GSCostMode::Fixed);
  // Half the width makes the buffer 128 pixels wide under a scissor of 256. Column 130 of row 0
  // then shares its word with column 2 of row 32, so the order in which bands write shows in the
  // result.
  const LargeTriangles scene{778, 131.0f, kFrameWidth / 2};
  int parallelRuns = 0;
  const uint64_t drawnByOne = drawLargeTriangles(one, scene, parallelRuns);
  // The timing of the workers varies between runs, so several rounds give a wrong order more
  // chances to show.
  for (int round = 0; round < 4; ++round) {
    EXPECT_EQ(drawnByOne, drawLargeTriangles(eight, scene, parallelRuns)) << round;
  }
}

}  // namespace
