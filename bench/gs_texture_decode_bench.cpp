// Texture decode rates of the GS CPU backend on one core, in megatexels per
// second: the fast paths of the indexed formats against the per-texel loop
// they must equal. The textures sit at a page-aligned base with an even TBW,
// as games place them, so the column paths apply.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gs/gs_local_memory.h"
#include "gs/gs_texture_decode.h"

namespace {

using Decoder = void (*)(const GSTextureDecodeJob&, int32_t, int32_t);

void decodeRate(benchmark::State& state, uint8_t psm, uint32_t size, Decoder decoder) {
  std::mt19937 random(60);
  std::vector<uint8_t> vram(kGSLocalMemoryBytes);
  for (uint8_t& byte : vram) {
    byte = static_cast<uint8_t>(random());
  }
  std::vector<uint32_t> palette(256);
  for (uint32_t& colour : palette) {
    colour = static_cast<uint32_t>(random());
  }
  std::vector<uint32_t> texels(size_t{size} * size);
  GSTextureDecodeJob job;
  job.texels = texels.data();
  job.width = size;
  job.tbp0 = 64 * kGSBlocksPerPage;
  job.tbw = size / 64;
  job.psm = psm;
  job.vram = vram.data();
  job.palette = palette.data();
  for (auto _ : state) {
    decoder(job, 0, static_cast<int32_t>(size) - 1);
    benchmark::DoNotOptimize(texels.data());
    benchmark::ClobberMemory();
  }
  state.counters["Mtexels/s"] = benchmark::Counter(
      static_cast<double>(size) * size * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void registerDecodeRates(const char* name, uint8_t psm, uint32_t size) {
  benchmark::RegisterBenchmark((std::string(name) + "/fast").c_str(), decodeRate, psm, size, &gsDecodeTextureRows);
  benchmark::RegisterBenchmark((std::string(name) + "/per_texel").c_str(), decodeRate, psm, size,
                               &gsDecodeTextureRowsPerTexel);
}

}  // namespace

int main(int argc, char** argv) {
  registerDecodeRates("t8_256x256", gs_psm::T8, 256);
  registerDecodeRates("t8_512x512", gs_psm::T8, 512);
  registerDecodeRates("t4_512x512", gs_psm::T4, 512);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
