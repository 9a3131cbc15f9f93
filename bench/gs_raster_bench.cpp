// Triangle fill rates of the CPU rasteriser in megapixels per second: the
// vector kernels and their scalar twins per kernel key and on fixed scenes,
// on one and eight workers, and whole draws through the backend.
//
// Every scene tiles a 640 x 448 frame with triangles in pairs, so each pass
// covers each pixel once; depth tests pass again on every pass. Each run's
// label holds a hash of local memory after one pass, which must not depend on
// the number of workers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "gs/gs_worker_pool.h"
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

// A backend with the scene's texture: random colours, alphas up to 0x80.
struct SceneBackend {
  SceneBackend() {
    backend.attachVram(vram.data(), static_cast<uint32_t>(vram.size()));
    std::vector<uint8_t> texels(kTextureSize * kTextureSize * 4);
    uint32_t seed = 12345;
    for (size_t i = 0; i < texels.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      texels[i] = static_cast<uint8_t>(i % 4 == 3 ? (seed >> 24) % 0x81 : seed >> 24);
    }
    GSTransferRegs regs;
    regs.dbp = kTexturePage * 32;
    regs.dbw = kTextureSize / 64;
    regs.dpsm = 0x00;
    regs.rrw = kTextureSize;
    regs.rrh = kTextureSize;
    backend.beginTransfer(regs);
    backend.writeTransfer(texels.data(), static_cast<uint32_t>(texels.size()));
  }

  void clearBuffers() { std::fill(vram.begin(), vram.begin() + kTexturePage * 8192, uint8_t{0}); }

  uint64_t memoryHash() const {
    uint64_t hash = 1469598103934665603ull;
    for (const uint8_t byte : vram) {
      hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
  }

  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes, 0);
  GSCpuBackend backend;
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

void fillRate(benchmark::State& state, const Scene& scene, Runner runner, int32_t workers) {
  SceneBackend target;
  ScenePass pass(target, scene, runner);
  if (!pass.problem().empty()) {
    state.SkipWithError(pass.problem().c_str());
    return;
  }
  GSWorkerPool& pool = poolOf(workers);
  for (auto _ : state) {
    pass.run(pool);
    benchmark::ClobberMemory();
  }
  state.counters["Mpx/s"] = benchmark::Counter(
      static_cast<double>(kPixelsPerPass) * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);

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

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    Runner runner;
  } runners[] = {{"vector", Runner::Vector}, {"twin", Runner::Twin}, {"draw", Runner::Draw}};
  for (const Scene& scene : scenes()) {
    for (const auto& runner : runners) {
      for (const int32_t workers : {1, 8}) {
        const std::string name = scene.name + "/" + runner.name + "/workers:" + std::to_string(workers);
        benchmark::RegisterBenchmark(name.c_str(),
                                     [scene, runner = runner.runner, workers](benchmark::State& state) {
                                       fillRate(state, scene, runner, workers);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
