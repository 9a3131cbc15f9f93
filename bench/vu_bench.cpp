// A VU1 transform loop fed and started by VIF1 (UNPACK of the vertices,
// MSCAL), its packet kicked to PATH1, in VU cycles per host second. The fast
// variant must run 100 M cycles a second or more on one core, so that a 3D
// frame's VU1 programs (up to 1.5 M cycles) fit in 16.7 ms.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "runtime/ps2_runtime.h"
#include "tests/vu/vu_transform_program.h"

namespace {

constexpr uint32_t kVertexCount = 64;
constexpr float kMatrix[16] = {1.5f, 0.1f, 0, 0, -0.2f, 1.25f, 0, 0, 0, 0.3f, 1, 0.01f, 320, 224, 8, 1};

std::vector<float> vertices() {
    std::vector<float> out;
    for (uint32_t n = 0; n < kVertexCount; ++n) {
        out.insert(out.end(), {static_cast<float>(n) - 32.0f, static_cast<float>(n % 7) * 3.0f, 10.0f + n, 1.0f});
    }
    return out;
}

void BM_Vu1Transform(benchmark::State& state) {
    const bool exact = state.range(0) != 0;
    auto runtime = std::make_unique<PS2Runtime>();
    if (!runtime->memory.initialize() || !runtime->syncCoreSubsystems()) {
        state.SkipWithError("no guest memory");
        return;
    }
    uint64_t kickedBytes = 0;
    const auto sink = [&](const uint8_t*, uint32_t size) { kickedBytes += size; };
    runtime->gifArbiter.sink = sink;
    runtime->memory.dma.gifPacketSink = sink;
    const std::vector<float> input = vertices();
    const std::vector<uint32_t> packet = vuTransformVifPacket(vuTransformProgram(exact), kMatrix, input.data(),
                                                              kVertexCount);
    const auto* bytes = reinterpret_cast<const uint8_t*>(packet.data());
    const auto size = static_cast<uint32_t>(packet.size() * 4);
    const uint64_t startCycle = runtime->vu1.cycleInternal;
    for (auto _ : state) {
        runtime->memory.processVif1Packet(bytes, size);
    }
    const uint64_t cycles = runtime->vu1.cycleInternal - startCycle;
    state.counters["vu_cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.counters["cycles_per_program"] = static_cast<double>(cycles) / static_cast<double>(state.iterations());
    state.counters["flags_exact"] = runtime->vu1.flagsExact;
    benchmark::DoNotOptimize(kickedBytes);
}
BENCHMARK(BM_Vu1Transform)->Arg(0)->Arg(1)->ArgName("exact");

}  // namespace

BENCHMARK_MAIN();
