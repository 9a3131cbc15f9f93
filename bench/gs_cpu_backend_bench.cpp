// Upload and fill rates of the GS CPU backend, in megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gs/gs_cpu_backend.h"

namespace {

// vram is declared first, so it exists before backend and is destroyed after it; the backend is
// given a pointer into it.
struct AttachedBackend {
  AttachedBackend() { backend.attachVram(vram.data(), static_cast<uint32_t>(vram.size())); }
  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes, 0);
  GSCpuBackend backend;
};

void reportMegapixels(benchmark::State& state, uint64_t pixelsPerIteration) {
  state.counters["Mpixels/s"] = benchmark::Counter(
      static_cast<double>(pixelsPerIteration) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
}

void uploadFrame(benchmark::State& state, uint8_t psm, uint32_t dsax) {
  AttachedBackend target;
  const uint16_t width = 512;
  const uint16_t height = 448;
  // Rounded up to whole bytes; at 4 bits a pixel the frame takes (4 x 512 x 448 + 7) / 8 = 114688.
  const uint32_t bytes = (uint32_t{gsFormatLayout(psm).hostBits} * width * height + 7) / 8;
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(i * 131);
  }
  GSTransferRegs regs;
  regs.dbp = 0;
  // In units of 64 pixels: 8 x 64 is the width of 512.
  regs.dbw = 8;
  regs.dpsm = psm;
  regs.dsax = static_cast<uint16_t>(dsax);
  regs.rrw = width;
  regs.rrh = height;
  regs.trxdir = 0;
  for (auto _ : state) {
    // Each upload is set up anew, so the timing includes beginTransfer.
    target.backend.beginTransfer(regs);
    target.backend.writeTransfer(data.data(), bytes);
    benchmark::DoNotOptimize(target.vram.data());
  }
  reportMegapixels(state, uint64_t{width} * height);
}

void fillFrame(benchmark::State& state, uint8_t psm, uint32_t fbmsk, uint16_t x0) {
  AttachedBackend target;
  GSContext context;
  context.frame.fbp = 0;
  context.frame.fbw = 10;
  context.frame.psm = psm;
  context.frame.fbmsk = fbmsk;
  // Scissor bounds are inclusive, so a row has 640 - x0 pixels: 630 with x0 = 10, or 282240 over
  // the 448 rows.
  context.scissor = {x0, 639, 0, 447};
  for (auto _ : state) {
    benchmark::DoNotOptimize(target.backend.fillFrame(context, 0x80402010u));
  }
  reportMegapixels(state, uint64_t{640u - x0} * 448);
}

}  // namespace

BENCHMARK_CAPTURE(uploadFrame, PSMCT32, gs_psm::CT32, 0);
// The same upload from column 3 on, so its left edge no longer falls on a block boundary.
BENCHMARK_CAPTURE(uploadFrame, PSMCT32_unaligned, gs_psm::CT32, 3);
BENCHMARK_CAPTURE(uploadFrame, PSMCT24, gs_psm::CT24, 0);
BENCHMARK_CAPTURE(uploadFrame, PSMCT16, gs_psm::CT16, 0);
BENCHMARK_CAPTURE(uploadFrame, PSMT8, gs_psm::T8, 0);
BENCHMARK_CAPTURE(uploadFrame, PSMT4, gs_psm::T4, 0);
BENCHMARK_CAPTURE(fillFrame, PSMCT32_whole_pages, gs_psm::CT32, 0, 0);
BENCHMARK_CAPTURE(fillFrame, PSMCT32_ragged, gs_psm::CT32, 0, 10);
// Set mask bits protect the frame: the top byte of each pixel has to keep its value.
BENCHMARK_CAPTURE(fillFrame, PSMCT32_masked, gs_psm::CT32, 0xFF000000u, 0);
BENCHMARK_CAPTURE(fillFrame, PSMCT16, gs_psm::CT16, 0, 0);

BENCHMARK_MAIN();
