/*
 * Checks which variant a run takes, how it resumes across budgets, and under which host rounding
 * it computes and delivers. Each test loads a micro program into a rig, starts it and reads the
 * end state from the rig's core and memory. The host control word is shared state: a guard object
 * sets it around a run and puts it back. The last two tests use the transform program, one to
 * compare sliced runs with a whole one, the other to decode its packet.
 */
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vu/vu_run_rig.h"
#include "tests/vu/vu_transform_program.h"

namespace {

constexpr uint32_t kCallerMxcsr = 0x3F80;  // round down, exceptions masked
// Four columns of four: for vertex 1, (-4, 2, 0.5, 1), x = 2 * -4 + 10 = 2 and w = 2 * 1 = 2.
constexpr float kMatrix[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 10, 20, 0, 2};
constexpr float kVertices[] = {1, 1, 1, 1, -4, 2, 0.5f, 1, 8, -8, 2, 1};
constexpr uint32_t kVertexCount = 3;
// Both variants of the program are expected to end here, so the one that reads flags must keep the
// same number of 8-byte pairs.
const uint32_t kTransformEnd = vuTransformProgram().pairCount() * 8;  // the program ends at its last pair

class HostControlWord {
public:
    explicit HostControlWord(uint32_t word) : saved(_mm_getcsr()) { _mm_setcsr(word); }
    ~HostControlWord() { _mm_setcsr(saved); }

private:
    uint32_t saved;
};

// A denormal operand the host reads as 0 only under denormals-are-zero, and a
// sum whose last bit shows the rounding.
void loadFloatProbe(VuRunRig& rig) {
    VuMicroProgram program;
    // With the denormal kept, the product would be 2^-139 * 2^127 = 2^-12, not 0. The sum lies
    // halfway between 0x3F800001 and 0x3F800002, and rounding to nearest would give the even
    // 0x3F800002.
    program.pair("MUL.x VF3, VF1, VF2").pair("ADD.y VF3, VF1, VF2").pair("NOP[E]").pair("NOP");
    rig.load(program);
    rig.core().vf[1] = VuVector{{0x00000400, std::bit_cast<uint32_t>(1.0f), 0, 0}};  // 2^-139
    rig.core().vf[2] = VuVector{{0x7F000000, 0x34400000, 0, 0}};                     // 2^127, 1.5 * 2^-23
}

TEST(VuExecute, AProgramReadingNoFlagsRunsFastAndEndsAsTheExactVariant) {
    for (uint32_t unit : {1u, 0u}) {
        SCOPED_TRACE("VU" + std::to_string(unit));
        const HostControlWord caller(kCallerMxcsr);
        VuRunRig rig(unit);
        loadFloatProbe(rig);
        rig.start();
        // The program reads no flags, so VU1 takes the fast variant, while VU0 is expected to run
        // exact even then.
        EXPECT_EQ(rig.core().flagsExact, unit == 1 ? 0 : 1);
        EXPECT_EQ(rig.core().vf[3].u32[0], 0u) << "the denormal operand counts as 0";
        EXPECT_EQ(rig.core().vf[3].u32[1], 0x3F800001u) << "1 + 1.5 * 2^-23 rounds toward zero";
        EXPECT_EQ(_mm_getcsr(), kCallerMxcsr);
    }
}

TEST(VuExecute, TheFlagNeedOfTheStartSlotChoosesTheVariant) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> pairs;
        uint32_t start;
        uint8_t flagsExact;
    } cases[] = {
        {"no flag reader before the end", {{"NOP[E]", "NOP"}, {"NOP", "NOP"}, {"NOP", "FSAND VI1, 0x1"}}, 0, 0},
        {"a flag reader in the delay slot", {{"NOP[E]", "NOP"}, {"NOP", "FMAND VI1, VI2"}}, 0, 1},
        {"a flag reader on the taken path",
         {{"NOP", "IBEQ VI0, VI0, 2"}, {"NOP", "NOP"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}, {"NOP", "FSEQ VI1, 0x1"}},
         0, 1},
        {"a flag reader only before the start slot", {{"NOP", "FSOR VI1, 0x1"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}}, 8,
         0},
        {"no reachable end", {{"NOP", "B -1"}, {"NOP", "NOP"}}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VuMicroProgram program;
        for (const auto& [upper, lower] : c.pairs) program.pair(upper, lower);
        VuRunRig rig(1);
        rig.load(program);
        // The last case loops for ever, so only the budget of 64 ends its run.
        rig.start(64, c.start);
        EXPECT_EQ(rig.core().flagsExact, c.flagsExact);
    }
}

// Every engine state the loop leaves between slices: stalls, FDIV, the flag
// queue, the VI back-up and a running XGKICK.
struct TransformRun {
    explicit TransformRun(bool readFlags) {
        rig.load(vuTransformProgram(readFlags));
        vuWriteTransformInput(rig.memory.data.data(), kMatrix, kVertices, kVertexCount);
    }
    VuRunRig rig{1};
};

void expectSameEnd(VuRunRig& split, VuRunRig& whole) {
    const VuCore& a = split.core();
    const VuCore& b = whole.core();
    // Registers are compared as bits, so -0 and 0 or two NaN patterns count as different. The
    // clock has to match too: a pause between slices may not cost a cycle.
    EXPECT_EQ(std::memcmp(a.vf, b.vf, sizeof a.vf), 0);
    EXPECT_EQ(std::memcmp(a.vi, b.vi, sizeof a.vi), 0);
    EXPECT_EQ(a.q, b.q);
    EXPECT_EQ(a.cycle, b.cycle);
    EXPECT_EQ(a.tpc, b.tpc);
    EXPECT_EQ(split.memory.chains, whole.memory.chains);
    EXPECT_EQ(split.memory.data, whole.memory.data);
}

TEST(VuExecute, BudgetsWithContinuesEndAsOneLongRun) {
    for (bool readFlags : {false, true}) {
        TransformRun whole(readFlags);
        whole.rig.start();
        ASSERT_TRUE(whole.rig.endedAt(kTransformEnd));
        ASSERT_EQ(whole.rig.memory.chains.size(), 1u);
        EXPECT_EQ(whole.rig.memory.chains[0].size(), 16u * (1 + kVertexCount));
        // Slices of 1 pause the run at each cycle, so it also stops inside stalls and during the
        // transfer.
        for (uint32_t slice : {1u, 3u, 7u, 40u}) {
            SCOPED_TRACE("slices of " + std::to_string(slice) + (readFlags ? ", exact" : ", fast"));
            TransformRun split(readFlags);
            split.rig.start(slice);
            split.rig.resumeUntilEnded(slice, kTransformEnd);
            expectSameEnd(split.rig, whole.rig);
        }
    }
}

TEST(VuExecute, TheTransformProgramsPacketReachesPath1UnderTheCallersRounding) {
    const HostControlWord caller(kCallerMxcsr);
    TransformRun run(false);
    run.rig.start();
    ASSERT_EQ(run.rig.memory.chains.size(), 1u);
    ASSERT_EQ(run.rig.memory.deliveryMxcsr.size(), 1u);
    EXPECT_EQ(run.rig.memory.deliveryMxcsr[0], kCallerMxcsr) << "not the run's rounding and flush-to-zero";
    const std::vector<uint8_t>& chain = run.rig.memory.chains[0];
    // Vertex 1: (2*-4 + 10, 3*2 + 20, 0.5, 2) / 2 = (1, 13, 0.25) in 12.4 fixed point.
    int32_t second[4];
    // Bytes 0 to 15 hold the packet's first quadword and 16 to 31 vertex 0, so vertex 1 starts at
    // 32.
    std::memcpy(second, chain.data() + 32, sizeof second);
    EXPECT_EQ(second[0], 16);
    EXPECT_EQ(second[1], 13 * 16);
    EXPECT_EQ(second[2], 4);
    EXPECT_EQ(second[3], 2 * 16) << "w is not divided";
}

}  // namespace
