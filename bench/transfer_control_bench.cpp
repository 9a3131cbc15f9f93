// The common path of a guest call: one budget subtraction, one cache hit and
// an indirect call. A guest call should cost a few nanoseconds.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/dispatch_table.h"
#include "runtime/ps2_runtime.h"

namespace {

void returnsToRa(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = ctx->r[31].u32[0]; }

void BM_TransferControlCall(benchmark::State& state) {
  std::vector<GuestFunction> slots(64, returnsToRa);
  registerMainDispatchTable({0x100000, 0x100100, 64, slots.data()});
  PS2Runtime runtime;
  R5900Context ctx{};
  ctx.resetForBoot();
  ctx.r[31].u32[0] = 0x100018;
  for (auto _ : state) {
    runtime.cycleBudget = 0x7FFFFFFF;
    const bool returned =
        runtime.transferControl(nullptr, &ctx, 0x100040, 0x100010, 0x100018, TransferKind::DirectCall, "JAL");
    benchmark::DoNotOptimize(returned);
  }
}
BENCHMARK(BM_TransferControlCall);

void BM_ChargeCyclesFast(benchmark::State& state) {
  PS2Runtime runtime;
  for (auto _ : state) {
    runtime.cycleBudget = 0x7FFFFFFF;
    benchmark::DoNotOptimize(chargeCyclesFast(&runtime, 32));
  }
}
BENCHMARK(BM_ChargeCyclesFast);

}  // namespace
