// Fill rates of the CPU rasteriser in megapixels per second: the vector
// triangle kernels and their scalar twins per kernel key and on fixed scenes,
// full-screen sprites with their fast shapes and pixel by pixel (and a sprite
// reading its own frame bilinearly with its groups' texels read as runs or
// lane by lane), and whole draws through the backend. Each runs on one worker
// and on the process's pool (sized by the processors it may run on) in turns
// within one benchmark, which reports both rates and the pool's as a multiple
// of one worker's ("x_one"); run with repetitions for its spread. The
// after_load cases first draw for half a second with every processor the
// process may use also busy ("split_load": the share of jobs split then),
// then stop the load and measure, "split" showing whether the pool splits
// again.
//
// Every scene tiles a 640 x 448 frame with triangles in pairs, so each pass
// covers each pixel once; depth tests pass again on every pass. Each run's
// label holds a hash of local memory after one pass, which must not depend on
// the number of workers.
//
// The anchor: a plain scalar loop doing, per pixel of the frame, what the
// textured scenes do, through the backend's own address functions: the texel
// (or its four bilinear neighbours) read from the swizzled PSMCT32 texture,
// the GEQUAL test against the PSMZ32 depth buffer, and the depth and colour
// stores. It leaves the same memory as the kernels; each textured scene also
// reports its rate as a multiple of the anchor's ("x_anchor"), a figure that
// depends much less on the machine than the rates do.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "gs/gs_worker_pool.h"
#include "gs/raster/sprite_setup.h"
#include "gs/raster/texture_sampling.h"
#include "gs/raster/triangle_setup.h"
#include "platform/platform.h"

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

// The process's own pool for its size, others made on first use.
GSWorkerPool& poolOf(int32_t workers) {
  if (workers == GSWorkerPool::instance().workerCount()) {
    return GSWorkerPool::instance();
  }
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
        pool.parallelRows(setup.y0, lastRow, plan.pixels, rows);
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

// Checks that one worker and the pool leave the same memory after one pass;
// the label holds that memory's hash.
template <typename Pass>
void checkSameMemory(benchmark::State& state, SceneBackend& target, Pass& pass, GSWorkerPool& pool) {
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

double megapixelsOf(uint64_t pixelsPerPass, int64_t passes) {
  return static_cast<double>(pixelsPerPass) * static_cast<double>(passes) / 1e6;
}

// Times passes on one worker; returns the rate in megapixels per second.
template <typename Pass>
double measureOneWorker(benchmark::State& state, SceneBackend& target, Pass& pass, uint64_t pixelsPerPass) {
  GSWorkerPool& pool = poolOf(1);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    pass.run(pool);
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double megapixels = megapixelsOf(pixelsPerPass, state.iterations());
  state.counters["Mpx/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsRate);
  checkSameMemory(state, target, pass, pool);
  return elapsed.count() > 0 ? megapixels / elapsed.count() : 0;
}

template <typename Pass>
double secondsOfPasses(Pass& pass, GSWorkerPool& pool, int64_t passes) {
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < passes; ++i) {
    pass.run(pool);
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Long enough for a burst of draws, as a frame brings them: the pool's
// workers start each block asleep, since the other block outlasts their spin.
constexpr double kBlockSeconds = 0.005;

// The share of the pool's jobs it split, and how long its workers take to wake.
void reportPoolChoices(benchmark::State& state, const GSWorkerPool& pool, uint64_t split, uint64_t alone) {
  state.counters["split"] = split + alone > 0 ? static_cast<double>(split) / static_cast<double>(split + alone) : 0;
  state.counters["wake_us"] = pool.timings().wakeNanos / 1000;
}

struct PoolAgainstOne {
  double oneRate = 0;   // megapixels per second
  double poolRate = 0;
};

// Each iteration times a block of passes on one worker and as many on the
// process's pool, taking turns at going first, so both meet the same machine.
template <typename Pass>
PoolAgainstOne measurePoolAgainstOne(benchmark::State& state, SceneBackend& target, Pass& pass,
                                     uint64_t pixelsPerPass) {
  GSWorkerPool& one = poolOf(1);
  GSWorkerPool& pool = GSWorkerPool::instance();
  const double firstPass = secondsOfPasses(pass, one, 1);
  const int64_t passesPerBlock = std::max<int64_t>(1, static_cast<int64_t>(kBlockSeconds / std::max(firstPass, 1e-6)));
  const uint64_t splitBefore = pool.splitJobs();
  const uint64_t aloneBefore = pool.aloneJobs();
  double oneSeconds = 0;
  double poolSeconds = 0;
  bool oneFirst = true;
  for (auto _ : state) {
    double onOne = 0;
    double onPool = 0;
    if (oneFirst) {
      onOne = secondsOfPasses(pass, one, passesPerBlock);
      onPool = secondsOfPasses(pass, pool, passesPerBlock);
    } else {
      onPool = secondsOfPasses(pass, pool, passesPerBlock);
      onOne = secondsOfPasses(pass, one, passesPerBlock);
    }
    oneSeconds += onOne;
    poolSeconds += onPool;
    state.SetIterationTime(onOne + onPool);
    oneFirst = !oneFirst;
  }
  const double megapixels = megapixelsOf(pixelsPerPass, state.iterations() * passesPerBlock);
  PoolAgainstOne rates;
  rates.oneRate = oneSeconds > 0 ? megapixels / oneSeconds : 0;
  rates.poolRate = poolSeconds > 0 ? megapixels / poolSeconds : 0;
  state.counters["one_Mpx/s"] = rates.oneRate;
  state.counters["pool_Mpx/s"] = rates.poolRate;
  state.counters["x_one"] = rates.oneRate > 0 ? rates.poolRate / rates.oneRate : 0;
  state.counters["workers"] = pool.workerCount();
  reportPoolChoices(state, pool, pool.splitJobs() - splitBefore, pool.aloneJobs() - aloneBefore);
  checkSameMemory(state, target, pass, pool);
  return rates;
}

// Busy threads, one per processor the process may use, while it lives.
class ExtraLoad {
 public:
  ExtraLoad() {
    for (unsigned i = 0; i < platform::usableProcessorCount(); ++i) {
      threads_.emplace_back([this] {
        uint64_t spins = 0;
        while (!stop_.load(std::memory_order_relaxed)) {
          benchmark::DoNotOptimize(++spins);
        }
      });
    }
  }
  ~ExtraLoad() {
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread& thread : threads_) {
      thread.join();
    }
  }
  ExtraLoad(const ExtraLoad&) = delete;
  ExtraLoad& operator=(const ExtraLoad&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

constexpr double kLoadSeconds = 0.5;

// Passes on the process's pool for kLoadSeconds with every processor it may
// use also busy with other threads; returns the share of its jobs it split.
template <typename Pass>
double splitShareUnderLoad(Pass& pass) {
  GSWorkerPool& pool = GSWorkerPool::instance();
  const uint64_t splitBefore = pool.splitJobs();
  const uint64_t aloneBefore = pool.aloneJobs();
  const ExtraLoad load;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < kLoadSeconds) {
    pass.run(pool);
    benchmark::ClobberMemory();
  }
  const double split = static_cast<double>(pool.splitJobs() - splitBefore);
  const double all = split + static_cast<double>(pool.aloneJobs() - aloneBefore);
  return all > 0 ? split / all : 0;
}

enum class AnchorFetch { Point, Bilinear };

// The anchor's pass over the frame of the textured scenes: one row address
// per texture row and per 64-pixel span of the frame and depth rows, one
// table lookup per word read or written, as a plain renderer walks memory.
class AnchorPass {
 public:
  AnchorPass(SceneBackend& target, AnchorFetch fetch) : target_(target), fetch_(fetch) {}

  void run(GSWorkerPool&) {
    // The textured scenes draw at one depth.
    const uint32_t depth = static_cast<uint32_t>(sceneVertex({}, 0, 0).z);
    const uint32_t bufferWidth = kFrameWidth / 64;
    for (uint32_t y = 0; y < kFrameHeight; ++y) {
      // Texel coordinates at the pixel's centre, as the scenes' UV planes give them.
      const float v = static_cast<float>(y) + 0.5f;
      const TexelRows texels = texelRowsAt(v);
      for (uint32_t spanStart = 0; spanStart < kFrameWidth; spanStart += 64) {
        const GSRowAddress frame = gsPixelRowAddress(gs_psm::CT32, 0, bufferWidth, spanStart, y);
        const GSRowAddress depthRow = gsPixelRowAddress(gs_psm::Z32, kDepthPage * 32, bufferWidth, spanStart, y);
        for (uint32_t x = spanStart; x < spanStart + 64; ++x) {
          const float u = static_cast<float>(x) + 0.5f;
          const uint32_t colour = fetch_ == AnchorFetch::Point ? pointTexel(texels, u) : bilinearTexel(texels, u);
          const uint32_t depthAddress = depthRow.base + depthRow.row[x % 64];
          if (depth >= word(depthAddress)) {
            gsWriteUnit(target_.vram.data(), GSPixelStorage::Word, depthAddress, depth);
            gsWriteUnit(target_.vram.data(), GSPixelStorage::Word, frame.base + frame.row[x % 64], colour);
          }
        }
      }
    }
  }

 private:
  static constexpr int32_t kTexelMask = static_cast<int32_t>(kTextureSize) - 1;

  // The texture rows a frame row reads: one for point sampling, two for bilinear.
  struct TexelRows {
    GSRowAddress top;
    GSRowAddress bottom;
    uint32_t fv = 0;
  };

  static GSRowAddress texelRow(int32_t y) {
    return gsPixelRowAddress(gs_psm::CT32, kTexturePage * 32, kTextureSize / 64, 0,
                             static_cast<uint32_t>(y & kTexelMask));
  }

  TexelRows texelRowsAt(float v) const {
    TexelRows rows;
    if (fetch_ == AnchorFetch::Point) {
      rows.top = texelRow(static_cast<int32_t>(v));
      return rows;
    }
    const float y0 = std::floor(v - 0.5f);
    rows.fv = std::min(static_cast<uint32_t>((v - 0.5f - y0) * 256.0f), 255u);
    rows.top = texelRow(static_cast<int32_t>(y0));
    rows.bottom = texelRow(static_cast<int32_t>(y0) + 1);
    return rows;
  }

  uint32_t word(uint32_t address) const { return gsReadUnit(target_.vram.data(), GSPixelStorage::Word, address); }

  uint32_t texel(const GSRowAddress& row, int32_t x) const { return word(row.base + row.row[x & kTexelMask]); }

  uint32_t pointTexel(const TexelRows& rows, float u) const { return texel(rows.top, static_cast<int32_t>(u)); }

  uint32_t bilinearTexel(const TexelRows& rows, float u) const {
    const float x0 = std::floor(u - 0.5f);
    const uint32_t fu = std::min(static_cast<uint32_t>((u - 0.5f - x0) * 256.0f), 255u);
    const int32_t x = static_cast<int32_t>(x0);
    return bilinearWeighted(texel(rows.top, x), texel(rows.top, x + 1), texel(rows.bottom, x),
                            texel(rows.bottom, x + 1), fu, rows.fv);
  }

  SceneBackend& target_;
  AnchorFetch fetch_;
};

// The anchor's best rate of this process, by fetch; 0 until it has run.
double& anchorRate(AnchorFetch fetch) {
  static double rates[2] = {};
  return rates[static_cast<int>(fetch)];
}

Scene anchorScene(AnchorFetch fetch) {
  return fetch == AnchorFetch::Point ? Scene{"large_textured_point", {.textured = true}}
                                     : Scene{"large_textured_bilinear", {.textured = true, .bilinear = true}};
}

void anchorFillRate(benchmark::State& state, AnchorFetch fetch) {
  SceneBackend target;
  AnchorPass pass(target, fetch);
  const double rate = measureOneWorker(state, target, pass, kPixelsPerPass);
  anchorRate(fetch) = std::max(anchorRate(fetch), rate);
  const uint64_t anchorHash = target.memoryHash();
  target.clearBuffers();
  ScenePass kernel(target, anchorScene(fetch), Runner::Draw);
  kernel.run(poolOf(1));
  if (target.memoryHash() != anchorHash) {
    state.SkipWithError("the anchor leaves other memory than the kernels");
  }
}

// After a phase of extra load ("split_load": the share of jobs split during
// it), whether the pool splits again and how fast it is against one worker.
template <typename Pass>
void afterLoad(benchmark::State& state, SceneBackend& target, Pass& pass, uint64_t pixelsPerPass) {
  state.counters["split_load"] = splitShareUnderLoad(pass);
  measurePoolAgainstOne(state, target, pass, pixelsPerPass);
}

void fillRateAfterLoad(benchmark::State& state, const Scene& scene) {
  SceneBackend target;
  ScenePass pass(target, scene, Runner::Draw);
  afterLoad(state, target, pass, kPixelsPerPass);
}

void fillRate(benchmark::State& state, const Scene& scene, Runner runner) {
  SceneBackend target;
  ScenePass pass(target, scene, runner);
  if (!pass.problem().empty()) {
    state.SkipWithError(pass.problem().c_str());
    return;
  }
  const PoolAgainstOne rates = measurePoolAgainstOne(state, target, pass, kPixelsPerPass);
  const double anchor = anchorRate(scene.options.bilinear ? AnchorFetch::Bilinear : AnchorFetch::Point);
  if (scene.options.textured && anchor > 0) {
    state.counters["x_anchor"] = rates.oneRate / anchor;
  }
}

// Full-screen sprites: a clear, a fade, copies and blends of textures read
// through page copies (a 1024 x 512 texture) or decoded (64 x 64, tiled), and
// the frame read as its own 1024 x 512 bilinear texture, a fraction of a
// texel off.
constexpr uint32_t kSpriteSmallTexturePage = 200;
constexpr uint32_t kSpriteBigTexturePage = 256;

struct SpriteScene {
  std::string name;
  bool textured = false;
  bool bigTexture = false;
  bool bilinear = false;
  bool blend = false;
  SpriteTexelSource source = SpriteTexelSource::General;
  bool feedback = false;
  uint32_t height = kFrameHeight;  // rows from the top of the frame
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
  if (scene.feedback) {
    tex0.tbp0 = 0;
    tex0.tbw = kFrameWidth / 64;
  }
  GSVertex& last = sprite.vertices[1];
  last.x = static_cast<float>(kFrameWidth);
  last.y = static_cast<float>(scene.height);
  // Whole-texel steps, or the small texture stretched over the frame.
  const bool stretched = scene.bilinear;
  last.u = static_cast<uint16_t>((stretched ? kTextureSize : kFrameWidth) * 16);
  last.v = static_cast<uint16_t>((stretched ? kTextureSize : kFrameHeight) * 16);
  if (scene.feedback) {
    // Whole-texel steps from (3.25, 1.75): every texel a blend of four.
    sprite.vertices[0].u = 52;
    sprite.vertices[0].v = 28;
    last.u = static_cast<uint16_t>(52 + kFrameWidth * 16);
    last.v = static_cast<uint16_t>(28 + kFrameHeight * 16);
  }
  last.r = scene.textured ? 0x70 : 0x20;
  last.g = 0x80;
  last.b = scene.textured ? 0x90 : 0x40;
  last.a = 0x80;
  return sprite;
}

enum class SpriteRunner { Draw, EachLane, PixelByPixel };

// One pass: the sprite drawn through the backend, or planned and drawn with
// its frame-feedback groups reading each lane's texels on their own, or with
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
    if (runner_ == SpriteRunner::EachLane) {
      s.feedbackRuns = 0;
    } else {
      s.simple = s.pureCopy = s.vectorPath = 0;
      s.flatFast = s.flatBlendFast = s.flatVector = 0;
      s.pageCache = nullptr;
      s.prefetched = 0;
    }
    auto rows = [&s, textured = plan.textured](int32_t first, int32_t last) {
      textured ? spriteTexturedRows(s, first, last) : spriteFlatRows(s, first, last);
    };
    if (plan.parallel) {
      pool.parallelRows(s.y0c, s.y1c, s.pixels, rows);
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

void spriteFillRate(benchmark::State& state, const SpriteScene& scene, SpriteRunner runner) {
  SceneBackend target({{kSpriteSmallTexturePage, kTextureSize, kTextureSize}, {kSpriteBigTexturePage, 1024, 512}});
  SpritePass pass(target, scene, runner);
  if (!pass.problem().empty()) {
    state.SkipWithError(pass.problem().c_str());
    return;
  }
  measurePoolAgainstOne(state, target, pass, uint64_t{kFrameWidth} * scene.height);
}

void spriteFillRateAfterLoad(benchmark::State& state, const SpriteScene& scene) {
  SceneBackend target({{kSpriteSmallTexturePage, kTextureSize, kTextureSize}, {kSpriteBigTexturePage, 1024, 512}});
  SpritePass pass(target, scene, SpriteRunner::Draw);
  afterLoad(state, target, pass, uint64_t{kFrameWidth} * scene.height);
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
      {"sprite_feedback_bilinear", true, true, true, false, SpriteTexelSource::FrameFeedback, true},
      // Two 32-row runs of the cheapest rows: about as long as handing them out.
      {"sprite_clear_48_rows", false, false, false, false, SpriteTexelSource::General, false, 48},
  };
}

std::vector<Scene> scenes() {
  std::vector<Scene> list = {
      {"tiny_32px_gouraud", {.cell = 8, .gouraud = true}},
      {"small_16x16_textured_point", {.cell = 16, .textured = true}},
      {"small_16x16_textured_bilinear", {.cell = 16, .textured = true, .bilinear = true}},
      // Large enough for the pool to weigh, each of about 12,800 pixels.
      {"medium_160x160_gouraud", {.cell = 160, .gouraud = true}},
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

// One benchmark of a scene and a runner: one worker against the process's pool.
template <typename Rate>
void registerFillRate(const std::string& scene, const char* runner, Rate rate) {
  const std::string name = scene + "/" + runner + "/pool_vs_one";
  benchmark::RegisterBenchmark(name.c_str(), rate)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// The pool's choices are made anew after the load: a fixed number of blocks
// each, one measurement per repetition.
constexpr int64_t kBlocksAfterLoad = 100;

void registerAfterLoad() {
  const Scene triangles{"large_textured_point", {.textured = true}};
  benchmark::RegisterBenchmark((triangles.name + "/draw/after_load").c_str(),
                               [triangles](benchmark::State& state) { fillRateAfterLoad(state, triangles); })
      ->UseManualTime()
      ->Iterations(kBlocksAfterLoad)
      ->Unit(benchmark::kMillisecond);
  for (const SpriteScene& sprite : spriteScenes()) {
    if (sprite.name != "sprite_clear" && sprite.name != "sprite_clear_48_rows") continue;
    benchmark::RegisterBenchmark((sprite.name + "/draw/after_load").c_str(),
                                 [sprite](benchmark::State& state) { spriteFillRateAfterLoad(state, sprite); })
        ->UseManualTime()
        ->Iterations(kBlocksAfterLoad)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [name, fetch] : {std::pair{"anchor_scalar_point", AnchorFetch::Point},
                                    std::pair{"anchor_scalar_bilinear", AnchorFetch::Bilinear}}) {
    benchmark::RegisterBenchmark((std::string(name) + "/workers:1").c_str(),
                                 [fetch](benchmark::State& state) { anchorFillRate(state, fetch); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  const struct {
    const char* name;
    Runner runner;
  } runners[] = {{"vector", Runner::Vector}, {"twin", Runner::Twin}, {"draw", Runner::Draw}};
  for (const Scene& scene : scenes()) {
    for (const auto& runner : runners) {
      registerFillRate(scene.name, runner.name, [scene, runner = runner.runner](benchmark::State& state) {
        fillRate(state, scene, runner);
      });
    }
  }
  const struct {
    const char* name;
    SpriteRunner runner;
  } spriteRunners[] = {{"draw", SpriteRunner::Draw},
                       {"per_lane", SpriteRunner::EachLane},
                       {"pixel_by_pixel", SpriteRunner::PixelByPixel}};
  for (const SpriteScene& scene : spriteScenes()) {
    for (const auto& runner : spriteRunners) {
      if (runner.runner == SpriteRunner::EachLane && !scene.feedback) continue;
      registerFillRate(scene.name, runner.name, [scene, runner = runner.runner](benchmark::State& state) {
        spriteFillRate(state, scene, runner);
      });
    }
  }
  registerAfterLoad();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
