// The PS2 float fast paths run at thousands of generated call sites: each
// should stay within a few nanoseconds of the bare host operation.

#include <benchmark/benchmark.h>

#include <array>

#include "runtime/ps2_float.h"

namespace {

// Positive values from 0.5 to 64.25 in steps of 0.25, all exact in a float. None is zero, so the
// division benchmark never divides by zero, and sums, products and quotients of neighbours stay
// far from overflow and underflow.
std::array<float, 256> ordinaryOperands() {
    std::array<float, 256> values{};
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = 0.5f + static_cast<float>(i) * 0.25f;
    }
    return values;
}

// The operation is a template argument, so the compiler knows the callee and can inline it.
template <float (*Operation)(float, float)>
void binaryFastPath(benchmark::State& state) {
    const std::array<float, 256> values = ordinaryOperands();
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps at the array's 256 entries: i = 255 pairs 64.25 with 0.5.
        benchmark::DoNotOptimize(Operation(values[i & 255], values[(i + 1) & 255]));
        ++i;
    }
}

// The baseline: same operands and loop as binaryFastPath, so the difference is the operation's own
// cost.
void hostAdd(benchmark::State& state) {
    const std::array<float, 256> values = ordinaryOperands();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(values[i & 255] + values[(i + 1) & 255]);
        ++i;
    }
}

void vectorAddFastPath(benchmark::State& state) {
    GuestQuadword a;
    GuestQuadword b;
    for (int lane = 0; lane < 4; ++lane) {
        a.f32[lane] = 1.5f + static_cast<float>(lane);
        b.f32[lane] = -0.25f * static_cast<float>(lane);
    }
    for (auto _ : state) {
        // Makes the compiler treat a as changed, which keeps the add inside the loop.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(ps2VectorAdd(a, b));
    }
}

void addSlowPath(benchmark::State& state) {
    // The largest finite IEEE single; doubled, it overflows on the host.
    const float largest = std::bit_cast<float>(0x7F7FFFFFu);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ps2FloatAdd(largest, largest));
    }
}

}  // namespace

BENCHMARK(hostAdd);
BENCHMARK(binaryFastPath<ps2FloatAdd>)->Name("ps2FloatAdd");
BENCHMARK(binaryFastPath<ps2FloatMul>)->Name("ps2FloatMul");
BENCHMARK(binaryFastPath<ps2FloatDiv>)->Name("ps2FloatDiv");
BENCHMARK(vectorAddFastPath);
BENCHMARK(addSlowPath);

BENCHMARK_MAIN();
