// Compiled code against the interpreter: random valid programs of both
// units (every upper form, loads and stores, a bounded loop, forward
// branches, JR, FDIV and EFU, flag reads, CLIP, XGKICK of a well-formed
// packet, integer loads overwritten before they land), the programs that
// once ended apart, the interpreter's timing programs and the transform
// program, run from identical states by the exact interpreter and the JIT
// with exact flags, and, where no flag is read, by the fast interpreter and
// the JIT without flags. Each pair of engines ends in the same state, also
// when every run is cut by a budget and continued.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/vu/vu_engine_comparison.h"
#include "tests/vu/vu_step_rig.h"
#include "tests/vu/vu_transform_program.h"

namespace {

constexpr uint32_t kSeedsPerChoice = 1500;  // per unit, with and without flag reads
constexpr uint32_t kShards = 10;
constexpr uint32_t kSeedsPerShard = kSeedsPerChoice / kShards;

class VuRandomPrograms : public testing::TestWithParam<std::tuple<uint32_t, bool, uint32_t>> {};

TEST_P(VuRandomPrograms, EndAsTheInterpreterLeavesThem) {
    const auto [unit, readsFlags, shard] = GetParam();
    const uint32_t first = 1 + shard * kSeedsPerShard;
    for (uint32_t seed = first; seed < first + kSeedsPerShard; ++seed) {
        const std::string difference = vuRandomProgramDifference(seed, unit, readsFlags);
        ASSERT_TRUE(difference.empty()) << difference;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, VuRandomPrograms,
                         testing::Combine(testing::Values(0u, 1u), testing::Bool(), testing::Range(0u, kShards)),
                         [](const testing::TestParamInfo<VuRandomPrograms::ParamType>& info) {
                             return "VU" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "ReadingFlags" : "") + "Shard" +
                                    std::to_string(std::get<2>(info.param));
                         });

// Random programs that once ended apart, and why.
constexpr const char* kWriteOverLoad =
    "a branch after a write over an ILW or ILWR in flight read the loaded value, not the one before the load";
constexpr const char* kLoadAtHandOver =
    "an ILW or ILWR in flight when compiled code handed over to the interpreter had already landed";
constexpr const char* kFssetAfterFdiv =
    "a stall passing an FDIV result and a later FSSET landed the FSSET first, so IS or DS stayed set";

struct EndedApart {
    uint32_t unit;
    bool readsFlags;
    uint32_t seed;
    const char* cause;
};

constexpr EndedApart kEndedApart[] = {
    {0, false, 1, kWriteOverLoad},          {0, true, 1, kWriteOverLoad},
    {1, false, 2, kWriteOverLoad},          {1, true, 2, kWriteOverLoad},
    {0, true, 438, kLoadAtHandOver},        {1, false, 915, kLoadAtHandOver},
    {1, false, 947, kLoadAtHandOver},       {1, false, 1066, kLoadAtHandOver},
    {1, true, 165, kLoadAtHandOver},        {1, true, 876, kLoadAtHandOver},
    {0, true, 1004545, kFssetAfterFdiv},    {0, true, 1004747, kFssetAfterFdiv},
    {0, true, 1006290, kFssetAfterFdiv},    {0, true, 1009650, kFssetAfterFdiv},
    {0, true, 1009750, kFssetAfterFdiv},    {0, true, 1013881, kFssetAfterFdiv},
    {0, true, 1017933, kFssetAfterFdiv},    {0, true, 1020870, kFssetAfterFdiv},
    {0, true, 1024181, kFssetAfterFdiv},    {0, true, 1027637, kFssetAfterFdiv},
    {0, true, 1032165, kFssetAfterFdiv},    {0, true, 1047750, kFssetAfterFdiv},
    {0, true, 1048492, kFssetAfterFdiv},    {1, true, 1005925, kFssetAfterFdiv},
    {1, true, 1018269, kFssetAfterFdiv},    {1, true, 1020214, kFssetAfterFdiv},
    {1, true, 1027409, kFssetAfterFdiv},
};

TEST(VuEngineEquality, ProgramsThatOnceEndedApartEndTheSame) {
    for (const EndedApart& row : kEndedApart) {
        EXPECT_EQ(vuRandomProgramDifference(row.seed, row.unit, row.readsFlags), "") << row.cause;
    }
}

// The interpreter's timing cases; those without an E bit are padded and
// ended.
TEST(VuEngineEquality, TheInterpretersTimingProgramsEndTheSame) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;  // a lower of "" makes the upper a label
    const struct {
        const char* name;
        Pairs pairs;
        uint32_t startAddress = 0;
        uint32_t endAddress = 0;  // of a program with its own E bit
    } cases[] = {
        {"a MUL reading an ADD", {{"ADD.xyzw VF1, VF2, VF3", "NOP"}, {"MUL.xyzw VF4, VF1, VF5", "NOP"}}},
        {"MADD right after MULA", {{"MULAx.xyzw ACC, VF1, VF2", "NOP"}, {"MADDy.xyzw VF3, VF1, VF2", "NOP"}}},
        {"FSAND 1 to 5 pairs after an ADD",
         {{"ADD.xyz VF1, VF0, VF0", "FSAND VI1, 0x001"}, {"NOP", "FSAND VI2, 0x001"}, {"NOP", "FSAND VI3, 0x001"},
          {"NOP", "FSAND VI4, 0x001"}, {"NOP", "FSAND VI5, 0x001"}, {"NOP", "FSAND VI6, 0x001"}}},
        {"CLIP with FCSET", {{"CLIPw.xyz VF1, VF2", "FCSET 0x123456"}, {"NOP", "NOP"}, {"NOP", "FCGET VI1"}}},
        {"FSSET with ADD", {{"ADD.xyz VF1, VF0, VF0", "FSSET 0xFC0"}}},
        {"IADD waits for ILW", {{"NOP", "ILW.x VI1, 0(VI0)"}, {"NOP", "IADD VI2, VI1, VI1"}}},
        {"IBNE compares the value before IADDIU",
         {{"NOP", "IADDIU VI1, VI1, 1"}, {"NOP", "IBNE VI1, VI0, taken"}, {"NOP", "NOP"},
          {"NOP", "IADDIU VI2, VI0, 1"}, {"taken", ""}, {"NOP", "IADDIU VI3, VI0, 1"}}},
        {"an E bit on VU1's last pair", {{"NOP[E]", "NOP"}, {"NOP", "IADDIU VI2, VI0, 1"}}, 0x3FF8, 8},
        {"an E bit on a branch ends at its target",
         {{"NOP[E]", "B target"}, {"NOP", "IADDIU VI2, VI0, 1"}, {"NOP[E]", "IADDIU VI3, VI0, 1"}, {"NOP", "NOP"},
          {"target", ""}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}},
         0, 32},
    };
    for (const auto& row : cases) {
        VuProgramCase c;
        c.name = row.name;
        c.startAddress = row.startAddress;
        for (const auto& [upper, lower] : row.pairs) {
            if (lower.empty()) {
                c.program.label(upper);
            } else {
                c.program.pair(upper, lower);
            }
        }
        c.endAddress = row.endAddress;
        if (row.endAddress == 0) {
            for (int pad = 0; pad < 8; ++pad) c.program.pair("NOP");
            c.program.pair("NOP[E]").pair("NOP");
            c.endAddress = 8 * c.program.pairCount();
        }
        for (uint32_t reg = 1; reg < 32; ++reg) {
            c.vf[reg] = VuVector{{vuBits(reg * 1.5f), vuBits(-0.25f * reg), vuBits(reg + 0.5f), vuBits(2.0f)}};
        }
        EXPECT_EQ(vuEngineDifference(c, kVuExactInterpreter, kVuExactJit), "");
        EXPECT_EQ(vuEngineDifference(c, kVuFastInterpreter, kVuFastJit), "");
    }
}

TEST(VuEngineEquality, TheTransformProgramEndsTheSameInAllFourEngines) {
    constexpr float kMatrix[16] = {1.5f, 0.1f, 0, 0, -0.2f, 1.25f, 0, 0, 0, 0.3f, 1, 0.01f, 320, 224, 8, 1};
    std::vector<float> vertices;
    for (uint32_t n = 0; n < 64; ++n) vertices.insert(vertices.end(), {n - 32.0f, (n % 7) * 3.0f, 10.0f + n, 1.0f});
    for (const bool readsFlags : {false, true}) {
        VuProgramCase c;
        c.name = readsFlags ? "transform reading flags" : "transform";
        c.program = vuTransformProgram(readsFlags);
        c.endAddress = c.program.pairCount() * 8;
        c.vf[0] = VuVector{{0, 0, 0, kVuOneBits}};
        c.data.resize(0x4000);
        vuWriteTransformInput(c.data.data(), kMatrix, vertices.data(), 64);
        EXPECT_EQ(vuEngineDifference(c, kVuExactInterpreter, kVuExactJit), "");
        if (!readsFlags) {
            EXPECT_EQ(vuEngineDifference(c, kVuFastInterpreter, kVuFastJit), "");
            EXPECT_EQ(vuEngineDifference(c, kVuExactInterpreter, kVuFastJit), "");
        }
    }
}

}  // namespace
