// The CPU side of the Vulkan draw path per synthetic frame: translating
// primitives into the batch and recording it at the flush, with the draws,
// render passes, submissions and downloads the frame costs. The GPU's own
// time is left out: on the software device it is rasterisation, which the
// frame boundary waits for outside the measured time.
//
// Frames: 20,000 sprites of one state (at most 2 draws), 100,000 triangles
// of one state through drawTriangleList, and 20,000 sprites that take turns
// with 8 textures decoded from GS memory, each sprite a texture change that
// the binding memo answers after the first frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "gs/gs_local_memory.h"
#include "gs/vulkan/gs_vulkan_backend.h"
#include "gs/vulkan/vulkan_backend_impl.h"
#include "tests/gs/vulkan/vulkan_call_counter.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFrameWidth = 640;
constexpr uint32_t kFrameHeight = 448;

GSDrawState frameState(uint8_t type) {
  GSDrawState state;
  state.context.frame = {0, kFrameWidth / 64, gs_psm::CT32, 0};
  state.context.scissor = {0, kFrameWidth - 1, 0, kFrameHeight - 1};
  state.context.zbuf = {150, gs_psm::Z32, 1};
  state.prim.type = type;
  return state;
}

GSVertex vertexAt(float x, float y, uint32_t i) {
  GSVertex vertex;
  vertex.x = x;
  vertex.y = y;
  vertex.r = static_cast<uint8_t>(i);
  vertex.g = static_cast<uint8_t>(i >> 8);
  vertex.b = 0x40;
  vertex.a = 0x80;
  return vertex;
}

struct Backend {
  Backend() : backend(1, 1) { backend.attachVram(vram.data(), kGSLocalMemoryBytes); }
  // The frame boundary: the recorded work is submitted and finished.
  void endFrame() {
    GSVulkanBackend::Impl& impl = *backend.impl();
    std::lock_guard lock(impl.mutex);
    impl.submitFrame(true);
  }

  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes);
  GSVulkanBackend backend;
};

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Runs frames and reports per frame what they recorded and the CPU time of
// translation (per primitive) and flush.
// prepare writes GS memory before the first frame.
template <typename Translate>
void runFrames(benchmark::State& state, uint64_t primitives, Translate&& translate,
               const std::function<void(std::vector<uint8_t>&)>& prepare = nullptr) {
  Backend target;
  if (prepare) prepare(target.vram);
  if (!target.backend.isVulkanReady()) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  VulkanCallCounter counter(target.backend.impl()->device.vk);
  double translating = 0.0;
  double flushing = 0.0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    translate(target.backend);
    const Clock::time_point translated = Clock::now();
    target.backend.flush();
    const Clock::time_point flushed = Clock::now();
    target.endFrame();
    translating += seconds(translated - start);
    flushing += seconds(flushed - translated);
    state.SetIterationTime(seconds(flushed - start));
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["draws"] = static_cast<double>(counter.draws) / frames;
  state.counters["render_passes"] = static_cast<double>(counter.renderPasses) / frames;
  state.counters["submissions"] = static_cast<double>(counter.submissions) / frames;
  state.counters["downloads"] = static_cast<double>(counter.downloads) / frames;
  state.counters["translate_ns_per_primitive"] = translating * 1e9 / (frames * static_cast<double>(primitives));
  state.counters["flush_us"] = flushing * 1e6 / frames;
}

// Sprite i of a frame's rows of 4 x 4 sprites.
GSPrimitive spriteAt(uint32_t i, const GSDrawState& drawState) {
  const float x = static_cast<float>((i * 8) % (kFrameWidth - 4));
  const float y = static_cast<float>((i / 80) % (kFrameHeight - 4));
  GSPrimitive sprite;
  sprite.drawState = drawState;
  sprite.vertices[0] = vertexAt(x, y, i);
  sprite.vertices[1] = vertexAt(x + 4, y + 4, i);
  sprite.vertexCount = 2;
  return sprite;
}

void equalStateSprites(benchmark::State& state) {
  const GSDrawState drawState = frameState(6);
  std::vector<GSPrimitive> sprites(20000);
  for (uint32_t i = 0; i < sprites.size(); ++i) sprites[i] = spriteAt(i, drawState);
  runFrames(state, sprites.size(), [&](GSVulkanBackend& backend) {
    for (const GSPrimitive& sprite : sprites) backend.drawPrimitive(sprite);
  });
}

void triangleList(benchmark::State& state) {
  const GSDrawState drawState = frameState(3);
  constexpr uint32_t kTriangles = 100000;
  std::vector<GSVertex> vertices;
  vertices.reserve(3 * kTriangles);
  for (uint32_t i = 0; i < kTriangles; ++i) {
    const float x = static_cast<float>((i * 6) % (kFrameWidth - 6));
    const float y = static_cast<float>((i / 100) % (kFrameHeight - 6));
    vertices.push_back(vertexAt(x, y, i));
    vertices.push_back(vertexAt(x + 5, y, i));
    vertices.push_back(vertexAt(x, y + 5, i));
  }
  runFrames(state, kTriangles,
            [&](GSVulkanBackend& backend) { backend.drawTriangleList(drawState, vertices.data(), kTriangles); });
}

void spritesOverEightTextures(benchmark::State& state) {
  constexpr uint32_t kTextures = 8;
  constexpr uint32_t kTextureSize = 64;
  constexpr uint32_t kFirstTexturePage = 200;
  std::vector<GSPrimitive> sprites(20000);
  for (uint32_t i = 0; i < sprites.size(); ++i) {
    GSDrawState drawState = frameState(6);
    drawState.prim.tme = 1;
    drawState.prim.fst = 1;
    const uint32_t page = kFirstTexturePage + 2 * (i % kTextures);
    drawState.context.tex0 = {.tbp0 = page * 32, .tbw = 1, .psm = gs_psm::CT32, .tw = 6, .th = 6, .tcc = 1};
    drawState.texWidth = kTextureSize;
    drawState.texHeight = kTextureSize;
    sprites[i] = spriteAt(i, drawState);
    sprites[i].vertices[1].u = kTextureSize * 16;
    sprites[i].vertices[1].v = kTextureSize * 16;
  }
  runFrames(
      state, sprites.size(),
      [&](GSVulkanBackend& backend) {
        for (const GSPrimitive& sprite : sprites) backend.drawPrimitive(sprite);
      },
      [&](std::vector<uint8_t>& vram) {
        for (uint32_t texture = 0; texture < kTextures; ++texture) {
          for (uint32_t texel = 0; texel < kTextureSize * kTextureSize; ++texel) {
            gsWritePixel(vram.data(), gs_psm::CT32, (kFirstTexturePage + 2 * texture) * 32, 1, texel % kTextureSize,
                         texel / kTextureSize, 0xFF000000u | (texel * 2654435761u + texture));
          }
        }
      });
}

}  // namespace

BENCHMARK(spritesOverEightTextures)
    ->Name("frame/20000_sprites_over_8_textures")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(equalStateSprites)->Name("frame/20000_equal_state_sprites")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(triangleList)->Name("frame/100000_triangles_as_a_list")->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
