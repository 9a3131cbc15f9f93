// A VU1 transform loop fed and started by VIF1 (UNPACK of the vertices,
// MSCAL) after one MPG, its packet kicked to PATH1, in VU cycles per host
// second, by each engine: the exact and the fast interpreter, and compiled
// code with and without exact flags. The exact engines run the program that
// reads the status flag, the others the one that reads none; all four must
// end in the same state (the flags aside) or the benchmark fails. The fast
// interpreter must run 100 M cycles a second or more on one core, so that a
// 3D frame's VU1 programs (up to 1.5 M cycles) fit in 16.7 ms, and compiled
// code at least 5 times as many as the exact interpreter.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/ps2_runtime.h"
#include "tests/vu/vu_transform_program.h"

namespace {

constexpr uint32_t kVertexCount = 64;
constexpr float kMatrix[16] = {1.5f, 0.1f, 0, 0, -0.2f, 1.25f, 0, 0, 0, 0.3f, 1, 0.01f, 320, 224, 8, 1};
constexpr uint32_t kFlagReadResult = 5;  // VI5: the status the exact program reads

struct Engine {
    VuEnginePolicy policy;
    bool readsFlags;
};
constexpr std::array<Engine, 4> kEngines = {{
    {{VuFlagMode::Exact, false}, true},
    {{VuFlagMode::Fast, false}, false},
    {{VuFlagMode::Exact, true}, true},
    {{VuFlagMode::Fast, true}, false},
}};

std::vector<float> vertices() {
    std::vector<float> out;
    for (uint32_t n = 0; n < kVertexCount; ++n) {
        out.insert(out.end(), {static_cast<float>(n) - 32.0f, static_cast<float>(n % 7) * 3.0f, 10.0f + n, 1.0f});
    }
    return out;
}

// A runtime with the engine's program in VU1 micro memory, whose GIF paths
// end in a recording sink.
class TransformRig {
public:
    explicit TransformRig(const Engine& engine) : input(vertices()) {
        ready = runtime->memory.initialize() && runtime->syncCoreSubsystems();
        if (!ready) return;
        const auto sink = [this](const uint8_t* data, uint32_t size) { kicked.assign(data, data + size); };
        runtime->gifArbiter.sink = sink;
        runtime->memory.dma.gifPacketSink = sink;
        runtime->vu1.enginePolicy = engine.policy;
        send(vuTransformVifPacket(vuTransformProgram(engine.readsFlags), kMatrix, input.data(), kVertexCount));
        start = vuTransformStartPacket(kMatrix, input.data(), kVertexCount);
    }

    void send(const std::vector<uint32_t>& words) {
        runtime->memory.processVif1Packet(reinterpret_cast<const uint8_t*>(words.data()),
                                          static_cast<uint32_t>(words.size() * 4));
    }
    void runOnce() { send(start); }

    std::unique_ptr<PS2Runtime> runtime = std::make_unique<PS2Runtime>();
    std::vector<float> input;
    std::vector<uint32_t> start;
    std::vector<uint8_t> kicked;
    bool ready = false;
};

// What a run leaves that does not depend on whether flags were computed.
bool sameEndState(TransformRig& a, TransformRig& b) {
    const VuCore& x = a.runtime->vu1;
    const VuCore& y = b.runtime->vu1;
    bool same = std::memcmp(x.vf, y.vf, sizeof x.vf) == 0 && x.cycle == y.cycle && x.tpc == y.tpc &&
                a.kicked == b.kicked &&
                std::memcmp(a.runtime->memory.vu1Data(), b.runtime->memory.vu1Data(), 0x4000) == 0;
    for (uint32_t reg = 1; reg < 16; ++reg) {
        same &= reg == kFlagReadResult || x.vi[reg] == y.vi[reg];
    }
    return same;
}

void BM_Vu1Transform(benchmark::State& state) {
    const Engine& engine = kEngines[static_cast<size_t>(state.range(0))];
    TransformRig rig(engine);
    TransformRig reference(kEngines[0]);
    if (!rig.ready || !reference.ready) {
        state.SkipWithError("no guest memory");
        return;
    }
    reference.runOnce();
    rig.runOnce();
    if (!sameEndState(rig, reference)) {
        state.SkipWithError("the engine ends in another state than the exact interpreter");
        return;
    }
    const uint64_t startCycle = rig.runtime->vu1.cycleInternal;
    for (auto _ : state) {
        rig.runOnce();
    }
    const uint64_t cycles = rig.runtime->vu1.cycleInternal - startCycle;
    state.counters["vu_cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.counters["cycles_per_program"] = static_cast<double>(cycles) / static_cast<double>(state.iterations());
    state.counters["flags_exact"] = rig.runtime->vu1.flagsExact;
    benchmark::DoNotOptimize(rig.kicked.data());
}
BENCHMARK(BM_Vu1Transform)
    ->ArgName("engine")
    ->Arg(0)  // exact interpreter
    ->Arg(1)  // fast interpreter
    ->Arg(2)  // compiled, exact flags
    ->Arg(3);  // compiled, no flags

}  // namespace

BENCHMARK_MAIN();
