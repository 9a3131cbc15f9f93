// The long engine comparison: 100,000 random programs per unit (half of them
// reading flags), each against the interpreter at every compared budget, in
// shards that CTest runs side by side. Every program that ends apart is
// named, not only the first.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/vu/vu_engine_comparison.h"

namespace {
constexpr uint32_t kFirstSeed = 1000001;  // clear of the suite's seeds
constexpr uint32_t kSeedsPerChoice = 50000;
constexpr uint32_t kShards = 20;
constexpr uint32_t kSeedsPerShard = kSeedsPerChoice / kShards;

class VuEngineLongRun : public testing::TestWithParam<std::tuple<uint32_t, bool, uint32_t>> {};

TEST_P(VuEngineLongRun, EveryProgramEndsAsTheInterpreterLeavesIt) {
    const auto [unit, readsFlags, shard] = GetParam();
    const uint32_t first = kFirstSeed + shard * kSeedsPerShard;
    for (uint32_t seed = first; seed < first + kSeedsPerShard; ++seed) {
        const std::string difference = vuRandomProgramDifference(seed, unit, readsFlags);
        EXPECT_TRUE(difference.empty()) << difference;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, VuEngineLongRun,
                         testing::Combine(testing::Values(0u, 1u), testing::Bool(), testing::Range(0u, kShards)),
                         [](const testing::TestParamInfo<VuEngineLongRun::ParamType>& info) {
                             return "VU" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "ReadingFlags" : "") + "Shard" +
                                    std::to_string(std::get<2>(info.param));
                         });
}  // namespace
