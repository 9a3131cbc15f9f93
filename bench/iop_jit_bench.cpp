// One IOP loop (a buffer copy, a checksum in a called function, branches)
// through the interpreter and through the code translator, in IOP cycles per
// host second. The IOP runs 36,864,000 cycles a second: both must beat that
// on one core, the translator by several times.

#include <benchmark/benchmark.h>

#include <vector>

#include "iop_code/iop_loop.h"
#include "tests/iop/fake_iop_host.h"
#include "tests/iop/translation_switch.h"

namespace {

using namespace zuno::iop;
namespace program = iop_code::iop_loop;

constexpr double kIopCyclesPerSecond = 36864000.0;
// The core's longest slice of a thread.
constexpr uint32_t kSlice = 4096;

void BM_IopLoop(benchmark::State& state) {
  const bool translate = state.range(0) != 0;
  FakeIopHost host;
  auto emulator = makeEmulator(host, translate);
  if (translate && !emulator->jit.enabled()) {
    state.SkipWithError("no executable memory for the translator");
    return;
  }
  std::vector<uint32_t> source(64);
  for (uint32_t i = 0; i < source.size(); ++i) source[i] = i * 0x9E3779B9u;
  emulator->memory.writeBlock(program::kBase, program::kWords, sizeof program::kWords);
  emulator->memory.writeBlock(program::source, source.data(), source.size() * 4);
  IopCpuState cpu;
  cpu.pc = program::loop_main;
  const uint64_t begin = emulator->instructionsExecuted;
  for (auto _ : state) emulator->runCpu(cpu, kSlice);
  const auto cycles = static_cast<double>(emulator->instructionsExecuted - begin);
  state.counters["iop_cycles_per_second"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
  state.counters["times_real_iop"] = benchmark::Counter(cycles / kIopCyclesPerSecond, benchmark::Counter::kIsRate);
  benchmark::DoNotOptimize(cpu.gpr[19]);
}
BENCHMARK(BM_IopLoop)->Arg(0)->Arg(1)->ArgName("translated");

}  // namespace

BENCHMARK_MAIN();
