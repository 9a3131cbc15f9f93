// Guest instructions per host second of generated code: a compute-heavy kit
// program (integer loops, memory traffic, calls) runs through the dispatcher.
// The console's EE executes at most 294.912 M instructions per second.
#include <benchmark/benchmark.h>

#include "runtime/generated_code.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace compute_measured {
void registerGuestTable();
}
namespace compute_counted {
void registerGuestTable();
}

namespace {

// The number of guest instructions one run of main executes, from the
// counting build of the same program.
uint64_t guestInstructionsPerRun() {
  compute_counted::registerGuestTable();
  guest_code::executedGuestInstructions = 0;
  runMainAndReadResults(COMPUTE_ELF);
  return guest_code::executedGuestInstructions;
}

void RecompiledComputeProgram(benchmark::State& state) {
  const uint64_t instructions = guestInstructionsPerRun();
  compute_measured::registerGuestTable();
  GuestProgramHarness harness(COMPUTE_ELF);
  const uint32_t main = harness.symbolAddress("main");
  for (auto _ : state) {
    harness.call(main);
    benchmark::DoNotOptimize(harness.context().r[2].u64[0]);
  }
  state.counters["guest_instructions_per_second"] = benchmark::Counter(
      static_cast<double>(instructions) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["times_ee_peak"] = benchmark::Counter(
      static_cast<double>(instructions) * static_cast<double>(state.iterations()) / 294.912e6,
      benchmark::Counter::kIsRate);
}

BENCHMARK(RecompiledComputeProgram)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
