// Fill rates of the CPU rasteriser in megapixels per second: the vector
// triangle kernels and their scalar twins per kernel key and on fixed scenes,
// full-screen sprites with their fast shapes and pixel by pixel, on one and
// eight workers, and whole draws through the backend.
//
// Every scene tiles a 640 x 448 frame with triangles in pairs, so each pass
// covers each pixel once; depth tests pass again on every pass. Each run's
// label holds a hash of local memory after one pass, which must not depend on
// the number of workers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "gs/gs_worker_pool.h"
#include "gs/raster/sprite_setup.h"
#include "gs/raster/triangle_setup.h"

namespace {

constexpr uint32_t kFrameWidth = 640;
constexpr uint32_t kFrameHeight = 448;
constexpr uint32_t kDepthPage = 150;
constexpr uint32_t kTexturePage = 300;
constexpr uint32_t kTextureSize = 64;
constexpr uint64_t kPixelsPerPass = uint64_t{kFrameWidth} * kFrameHeight;

struct SceneOptions {
  uint32_t cell = kFrameWidth;  // triangle pairs of cell x cell pixels; the frame for one pair
  bool textured = false;
  bool bilinear = false;
  bool gouraud = false;
  bool fog = false;
  bool alphaTest = false;
  bool blend = false;
  bool frameMask = false;
};

struct Scene {
  std::string name;
  SceneOptions options;
  int32_t key = -1;  // the kernel key the scene must choose, when it names one
};

GSDrawState sceneState(const SceneOptions& options) {
  GSDrawState state;
  GSContext& context = state.context;
  context.frame = GSFrame{0, kFrameWidth / 64, 0x00, options.frameMask ? 0xFF000000u : 0u};
  context.zbuf = GSZbuf{kDepthPage, 0x30, 0};
  context.scissor = GSScissor{0, kFrameWidth - 1, 0, kFrameHeight - 1};
  context.test = (1u << 16) | (2u << 17);
  if (options.alphaTest) {
    context.test |= 1 | (5 << 1) | (0x20 << 4);  // GEQUAL 0x20, KEEP
  }
  context.alpha = 0 | (1 << 2) | (0 << 4) | (1 << 6);  // (Cs - Cd) * As + Cd
  context.tex0.tbp0 = kTexturePage * 32;
  context.tex0.tbw = kTextureSize / 64;
  context.tex0.tw = 6;
  context.tex0.th = 6;
  context.tex0.tcc = 1;
  state.texWidth = kTextureSize;
  state.texHeight = kTextureSize;
  state.bilinear = options.bilinear ? 1 : 0;
  state.prim.type = 3;
  state.prim.iip = options.gouraud ? 1 : 0;
  state.prim.tme = options.textured ? 1 : 0;
  state.prim.fst = 1;
  state.prim.fge = options.fog ? 1 : 0;
  state.prim.abe = options.blend ? 1 : 0;
  state.fogcol = GSFogColor{0x40, 0x60, 0x80};
  return state;
}

GSVertex sceneVertex(const SceneOptions& options, uint32_t x, uint32_t y) {
  GSVertex v;
  v.x = static_cast<float>(x);
  v.y = static_cast<float>(y);
  v.z = options.gouraud ? 1000.0 + x * 31 + y * 17 : 1000.0;
  v.u = static_cast<uint16_t>(x * 16);
  v.v = static_cast<uint16_t>(y * 16);
  v.r = options.gouraud ? static_cast<uint8_t>(x * 255 / kFrameWidth) : 0x80;
  v.g = options.gouraud ? static_cast<uint8_t>(y * 255 / kFrameHeight) : 0x80;
  v.b = 0x80;
  v.a = options.gouraud ? static_cast<uint8_t>((x + y) % 0x81) : 0x80;
  v.fog = static_cast<uint8_t>((x * 3 + y) % 256);
  return v;
}

std::vector<GSPrimitive> sceneTriangles(const SceneOptions& options) {
  const GSDrawState state = sceneState(options);
  std::vector<GSPrimitive> triangles;
  const uint32_t cellHeight = std::min(options.cell, kFrameHeight);
  for (uint32_t y = 0; y < kFrameHeight; y += cellHeight) {
    for (uint32_t x = 0; x < kFrameWidth; x += options.cell) {
      const uint32_t right = x + options.cell;
      const uint32_t bottom = y + cellHeight;
      const uint32_t corners[2][3][2] = {{{x, y}, {right, y}, {x, bottom}}, {{right, y}, {right, bottom}, {x, bottom}}};
      for (const auto& triangle : corners) {
        GSPrimitive primitive;
        primitive.drawState = state;
        primitive.vertexCount = 3;
        for (int i = 0; i < 3; ++i) {
          primitive.vertices[i] = sceneVertex(options, triangle[i][0], triangle[i][1]);
        }
        triangles.push_back(primitive);
      }
    }
  }
  return triangles;
}

GSWorkerPool& poolOf(int32_t workers) {
  static std::map<int32_t, std::unique_ptr<GSWorkerPool>> pools;
  std::unique_ptr<GSWorkerPool>& pool = pools[workers];
  if (!pool) {
    pool = std::make_unique<GSWorkerPool>(workers);
  }
  return *pool;
}

struct SceneTexture {
  uint32_t page;
  uint32_t width;
  uint32_t height;
};

// A backend with its scenes' textures: random colours, alphas up to 0x80.
// Everything below the first texture page is frame or depth.
struct SceneBackend {
  explicit SceneBackend(std::initializer_list<SceneTexture> textures = {{kTexturePage, kTextureSize, kTextureSize}})
      : buffersEnd(textures.begin()->page) {
    backend.attachVram(vram.data(), static_cast<uint32_t>(vram.size()));
    uint32_t seed = 12345;
    for (const SceneTexture& texture : textures) {
      std::vector<uint8_t> texels(size_t{texture.width} * texture.height * 4);
      for (size_t i = 0; i < texels.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        texels[i] = static_cast<uint8_t>(i % 4 == 3 ? (seed >> 24) % 0x81 : seed >> 24);
      }
      GSTransferRegs regs;
      regs.dbp = texture.page * 32;
      regs.dbw = static_cast<uint8_t>(texture.width / 64);
      regs.dpsm = 0x00;
      regs.rrw = static_cast<uint16_t>(texture.width);
      regs.rrh = static_cast<uint16_t>(texture.height);
      backend.beginTransfer(regs);
      backend.writeTransfer(texels.data(), static_cast<uint32_t>(texels.size()));
      buffersEnd = std::min(buffersEnd, texture.page);
    }
  }

  void clearBuffers() { std::fill(vram.begin(), vram.begin() + buffersEnd * 8192, uint8_t{0}); }

  uint64_t memoryHash() const {
    uint64_t hash = 1469598103934665603ull;
    for (const uint8_t byte : vram) {
      hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
  }

  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes, 0);
  GSCpuBackend backend;
  uint32_t buffersEnd;
};

enum class Runner { Vector, Twin, Draw };

// One pass of a scene: planned triangles through one kernel set, or whole draws.
class ScenePass {
 public:
  ScenePass(SceneBackend& target, const Scene& scene, Runner runner)
      : target_(target), triangles_(sceneTriangles(scene.options)), runner_(runner) {
    plans_.resize(triangles_.size());
    for (size_t i = 0; i < triangles_.size(); ++i) {
      if (!target_.backend.planTriangle(triangles_[i], plans_[i]) || !plans_[i].fastPath) {
        problem_ = "a triangle left the fast path";
      } else if (scene.key >= 0 && plans_[i].key != static_cast<uint32_t>(scene.key)) {
        problem_ = "the scene chose key " + std::to_string(plans_[i].key);
      }
    }
  }

  const std::string& problem() const { return problem_; }

  void run(GSWorkerPool& pool) {
    if (runner_ == Runner::Draw) {
      target_.backend.setWorkerPool(pool);
      for (const GSPrimitive& triangle : triangles_) {
        target_.backend.drawPrimitive(triangle);
      }
      return;
    }
    for (const TrianglePlan& plan : plans_) {
      const TriangleSetup& setup = plan.generic.setup;
      const TriangleRowKernel kernel =
          runner_ == Runner::Vector ? triangleAvx2Kernel(plan.key) : triangleScalarKernel(plan.key);
      const int32_t lastRow = setup.y0 + plan.height - 1;
      auto rows = [&setup, kernel](int32_t first, int32_t last) { kernel(setup, first, last); };
      if (plan.parallel) {
        pool.parallelRows(setup.y0, lastRow, rows);
      } else {
        rows(setup.y0, lastRow);
      }
    }
  }

 private:
  SceneBackend& target_;
  std::vector<GSPrimitive> triangles_;
  std::vector<TrianglePlan> plans_;
  Runner runner_;
  std::string problem_;
};

// Times passes on the pool, then checks that one worker and this many leave
// the same memory; the label holds that memory's hash.
template <typename Pass>
void measurePasses(benchmark::State& state, SceneBackend& target, Pass& pass, int32_t workers,
                   uint64_t pixelsPerPass) {
  GSWorkerPool& pool = poolOf(workers);
  for (auto _ : state) {
    pass.run(pool);
    benchmark::ClobberMemory();
  }
  state.counters["Mpx/s"] = benchmark::Counter(
      static_cast<double>(pixelsPerPass) * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);

  target.clearBuffers();
  pass.run(poolOf(1));
  const uint64_t oneWorker = target.memoryHash();
  target.clearBuffers();
  pass.run(pool);
  const uint64_t hash = target.memoryHash();
  char label[32];
  std::snprintf(label, sizeof(label), "hash=%016llx", static_cast<unsigned long long>(hash));
  state.SetLabel(label);
  if (hash != oneWorker) {
    state.SkipWithError("local memory differs from the one-worker pass");
  }
}

void fillRate(benchmark::State& state, const Scene& scene, Runner runner, int32_t workers) {
  SceneBackend target;
  ScenePass pass(target, scene, runner);
  if (!pass.problem().empty()) {
    state.SkipWithError(pass.problem().c_str());
    return;
  }
  measurePasses(state, target, pass, workers, kPixelsPerPass);
}

// Full-screen sprites: a clear, a fade, copies and blends of textures read
// through page copies (a 1024 x 512 texture) or decoded (64 x 64, tiled).
constexpr uint32_t kSpriteSmallTexturePage = 200;
constexpr uint32_t kSpriteBigTexturePage = 256;

struct SpriteScene {
  std::string name;
  bool textured = false;
  bool bigTexture = false;
  bool bilinear = false;
  bool blend = false;
  SpriteTexelSource source = SpriteTexelSource::General;
};

GSPrimitive spritePrimitive(const SpriteScene& scene) {
  GSPrimitive sprite;
  sprite.vertexCount = 2;
  GSDrawState& state = sprite.drawState;
  GSContext& context = state.context;
  context.frame = GSFrame{0, kFrameWidth / 64, 0x00, 0};
  context.zbuf = GSZbuf{kDepthPage, 0x30, 1};
  context.scissor = GSScissor{0, kFrameWidth - 1, 0, kFrameHeight - 1};
  state.prim.type = 6;
  state.prim.tme = scene.textured ? 1 : 0;
  state.prim.fst = 1;
  state.prim.abe = scene.blend ? 1 : 0;
  state.bilinear = scene.bilinear ? 1 : 0;
  // Textures: (Cs - Cd) * As + Cd; the flat fade: (Cs - Cd) * 0x40 + Cd.
  context.alpha = scene.textured ? (0 | (1 << 2) | (0 << 4) | (1 << 6)) : (0 | (1 << 2) | (2 << 4) | (1 << 6)) |
                                                                             (uint64_t{0x40} << 32);
  GSTex0& tex0 = context.tex0;
  tex0.tbp0 = (scene.bigTexture ? kSpriteBigTexturePage : kSpriteSmallTexturePage) * 32;
  tex0.tbw = scene.bigTexture ? 16 : 1;
  tex0.tw = scene.bigTexture ? 10 : 6;
  tex0.th = scene.bigTexture ? 9 : 6;
  tex0.tcc = 1;
  tex0.tfx = scene.blend ? 0 : 1;
  state.texWidth = static_cast<uint16_t>(1u << tex0.tw);
  state.texHeight = static_cast<uint16_t>(1u << tex0.th);
  GSVertex& last = sprite.vertices[1];
  last.x = static_cast<float>(kFrameWidth);
  last.y = static_cast<float>(kFrameHeight);
  // Whole-texel steps, or the small texture stretched over the frame.
  const bool stretched = scene.bilinear;
  last.u = static_cast<uint16_t>((stretched ? kTextureSize : kFrameWidth) * 16);
  last.v = static_cast<uint16_t>((stretched ? kTextureSize : kFrameHeight) * 16);
  last.r = scene.textured ? 0x70 : 0x20;
  last.g = 0x80;
  last.b = scene.textured ? 0x90 : 0x40;
  last.a = 0x80;
  return sprite;
}

enum class SpriteRunner { Draw, PixelByPixel };

// One pass: the sprite drawn through the backend, or planned and drawn with
// the fast shapes and page copies turned off.
class SpritePass {
 public:
  SpritePass(SceneBackend& target, const SpriteScene& scene, SpriteRunner runner)
      : target_(target), sprite_(spritePrimitive(scene)), runner_(runner) {
    SpritePlan plan;
    std::lock_guard<std::mutex> lock(target_.backend.mutex());
    if (!target_.backend.planSprite(sprite_, plan) || (scene.textured && plan.setup.source != scene.source)) {
      problem_ = "the sprite took another texel source";
    }
  }

  const std::string& problem() const { return problem_; }

  void run(GSWorkerPool& pool) {
    target_.backend.setWorkerPool(pool);
    if (runner_ == SpriteRunner::Draw) {
      target_.backend.drawPrimitive(sprite_);
      return;
    }
    std::lock_guard<std::mutex> lock(target_.backend.mutex());
    SpritePlan plan;
    target_.backend.planSprite(sprite_, plan);
    SpriteSetup& s = plan.setup;
    s.simple = s.pureCopy = s.vectorPath = 0;
    s.flatFast = s.flatBlendFast = s.flatVector = 0;
    s.pageCache = nullptr;
    s.prefetched = 0;
    auto rows = [&s, textured = plan.textured](int32_t first, int32_t last) {
      textured ? spriteTexturedRows(s, first, last) : spriteFlatRows(s, first, last);
    };
    if (plan.parallel) {
      pool.parallelRows(s.y0c, s.y1c, rows);
    } else {
      rows(s.y0c, s.y1c);
    }
  }

 private:
  SceneBackend& target_;
  GSPrimitive sprite_;
  SpriteRunner runner_;
  std::string problem_;
};

void spriteFillRate(benchmark::State& state, const SpriteScene& scene, SpriteRunner runner, int32_t workers) {
  SceneBackend target({{kSpriteSmallTexturePage, kTextureSize, kTextureSize}, {kSpriteBigTexturePage, 1024, 512}});
  SpritePass pass(target, scene, runner);
  if (!pass.problem().empty()) {
    state.SkipWithError(pass.problem().c_str());
    return;
  }
  measurePasses(state, target, pass, workers, kPixelsPerPass);
}

std::vector<SpriteScene> spriteScenes() {
  return {
      {"sprite_clear"},
      {"sprite_fade", false, false, false, true},
      {"sprite_copy_direct32", true, true, false, false, SpriteTexelSource::Direct32},
      {"sprite_copy_decoded", true, false, false, false, SpriteTexelSource::DecodedPoint},
      {"sprite_alpha_direct32", true, true, false, true, SpriteTexelSource::Direct32},
      {"sprite_alpha_decoded", true, false, false, true, SpriteTexelSource::DecodedPoint},
      {"sprite_stretch_bilinear", true, false, true, false, SpriteTexelSource::DecodedBilinear},
  };
}

std::vector<Scene> scenes() {
  std::vector<Scene> list = {
      {"tiny_32px_gouraud", {.cell = 8, .gouraud = true}},
      {"small_16x16_textured_point", {.cell = 16, .textured = true}},
      {"small_16x16_textured_bilinear", {.cell = 16, .textured = true, .bilinear = true}},
      {"large_gouraud_depth", {.gouraud = true}},
      {"large_textured_point", {.textured = true}},
      {"large_textured_bilinear", {.textured = true, .bilinear = true}},
      {"large_fog_alpha_test", {.textured = true, .gouraud = true, .fog = true, .alphaTest = true}},
  };
  for (int32_t key = 0; key < 16; ++key) {
    SceneOptions options{.textured = true,
                         .fog = (key & 4) != 0,
                         .alphaTest = (key & 8) != 0,
                         .blend = (key & 2) != 0,
                         .frameMask = (key & 1) != 0};
    char name[32];
    std::snprintf(name, sizeof(name), "key_%02d_large_textured", key);
    list.push_back({name, options, key});
  }
  return list;
}

// One benchmark per worker count for a scene and a runner.
template <typename Rate>
void registerFillRates(const std::string& scene, const char* runner, Rate rate) {
  for (const int32_t workers : {1, 8}) {
    const std::string name = scene + "/" + runner + "/workers:" + std::to_string(workers);
    benchmark::RegisterBenchmark(name.c_str(), [rate, workers](benchmark::State& state) { rate(state, workers); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    Runner runner;
  } runners[] = {{"vector", Runner::Vector}, {"twin", Runner::Twin}, {"draw", Runner::Draw}};
  for (const Scene& scene : scenes()) {
    for (const auto& runner : runners) {
      registerFillRates(scene.name, runner.name,
                        [scene, runner = runner.runner](benchmark::State& state, int32_t workers) {
                          fillRate(state, scene, runner, workers);
                        });
    }
  }
  const struct {
    const char* name;
    SpriteRunner runner;
  } spriteRunners[] = {{"draw", SpriteRunner::Draw}, {"pixel_by_pixel", SpriteRunner::PixelByPixel}};
  for (const SpriteScene& scene : spriteScenes()) {
    for (const auto& runner : spriteRunners) {
      registerFillRates(scene.name, runner.name,
                        [scene, runner = runner.runner](benchmark::State& state, int32_t workers) {
                          spriteFillRate(state, scene, runner, workers);
                        });
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
