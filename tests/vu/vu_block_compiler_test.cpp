// How pairs become blocks: which first pairs are refused, where a block ends,
// how blocks chain and link, and when the code buffer is emptied.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/vu/vu_jit_rig.h"

namespace {

constexpr uint32_t kUndecodableUpper = 0x30;

VuMicroProgram nops(uint32_t count) {
    VuMicroProgram program;
    for (uint32_t n = 0; n < count; ++n) program.pair("NOP");
    return program;
}

VuMicroProgram nopsThenEnd(uint32_t count) {
    VuMicroProgram program = nops(count);
    program.pair("NOP[E]").pair("NOP");
    return program;
}

const uint8_t* missStub(VuJitRig& rig) { return rig.jit().jitMissStub; }

TEST(VuBlockCompiler, AFirstPairThatCannotRunCompiledGetsNoBlock) {
    const struct {
        const char* name;
        VuMicroProgram program;
        uint32_t unit;
        bool compiles;
    } cases[] = {
        {"an EFU operation on VU0", VuMicroProgram().pair("NOP", "ESADD P, VF1").pair("NOP[E]").pair("NOP"), 0, false},
        {"the same on VU1", VuMicroProgram().pair("NOP", "ESADD P, VF1").pair("NOP[E]").pair("NOP"), 1, true},
        {"an undecodable upper word", VuMicroProgram().raw(kUndecodableUpper, 0).pair("NOP[E]").pair("NOP"), 1, false},
        {"a branch whose delay slot cannot be compiled", VuMicroProgram().pair("NOP", "B 4").raw(kUndecodableUpper, 0),
         1, false},
        {"an E bit whose delay slot branches", VuMicroProgram().pair("NOP[E]").pair("NOP", "B 4"), 1, false},
    };
    for (const auto& c : cases) {
        for (const uint8_t exact : {0, 1}) {
            VuJitRig rig(c.program, c.unit);
            rig.prepareEntry(exact);
            EXPECT_EQ(rig.jit().compileBlock(rig.core, 0, exact) != nullptr, c.compiles) << c.name;
        }
    }
}

TEST(VuBlockCompiler, ABranchThatWouldMakeTheBlockLongerThan64PairsCutsItBeforeTheBranch) {
    for (const uint32_t before : {62u, 63u}) {
        SCOPED_TRACE(std::to_string(before) + " pairs before the branch");
        VuMicroProgram program = nops(before);
        program.pair("NOP", "B far").pair("NOP");
        for (uint32_t pad = 0; pad < 10; ++pad) program.pair("NOP");
        program.label("far").pair("NOP[E]").pair("NOP");
        VuJitRig rig(program);
        rig.prepareEntry(1);
        rig.jit().blockTables[1][0] = rig.jit().compileBlock(rig.core, 0, 1);
        const uint32_t code = rig.enter();
        if (before == 62) {
            EXPECT_EQ(code, vu_jit_exit::kMiss) << "64 pairs with the delay slot fit; the target is missing";
            EXPECT_EQ(rig.core.tpc, (before + 12) * 8);
            EXPECT_EQ(rig.core.cycleInternal, 64u);
        } else {
            EXPECT_EQ(code, vu_jit_exit::kHandOver);
            EXPECT_EQ(rig.core.tpc, 63u * 8) << "the interpreter goes on at the branch";
            EXPECT_EQ(rig.core.cycleInternal, 63u);
        }
    }
}

// The first block chains into a stub until the block after it exists, then
// straight into it.
TEST(VuBlockCompiler, SixtyFourPlainPairsChainToTheNextBlock) {
    VuJitRig rig(nopsThenEnd(70));
    rig.prepareEntry(0);
    VuJit& jit = rig.jit();
    jit.blockTables[0][0] = jit.compileBlock(rig.core, 0, 0);
    EXPECT_EQ(rig.enter(), vu_jit_exit::kMiss);
    EXPECT_EQ(rig.core.tpc, 64u * 8);
    EXPECT_EQ(rig.core.cycleInternal, 64u);
    ASSERT_EQ(jit.pendingLinks[0].size(), 1u);
    jit.blockTables[0][64] = jit.compileBlock(rig.core, 64, 0);
    EXPECT_TRUE(jit.pendingLinks[0].empty()) << "the new block patched the link";

    rig.core.tpc = 0;
    rig.core.cycleInternal = 0;
    EXPECT_EQ(rig.enter(), vu_jit_exit::kStopped) << "block 0 ran straight on into block 64 and the end";
    EXPECT_EQ(rig.core.tpc, 72u * 8);
    EXPECT_EQ(rig.core.cycleInternal, 72u);
}

// Three pairs: the entry test wants 5 * 3 + 16 cycles left. The clock grows
// by 3 each time round, so the last loop that enters starts at 4062.
TEST(VuBlockCompiler, ASelfLoopChainsToItsOwnEntryAndTestsTheBudgetEachTime) {
    VuJitRig rig(VuMicroProgram().label("loop").pair("NOP", "IADDIU VI1, VI1, 1").pair("NOP", "B loop").pair("NOP"));
    rig.prepareEntry(1, 4096);
    rig.jit().blockTables[1][0] = rig.jit().compileBlock(rig.core, 0, 1);
    EXPECT_EQ(rig.enter(), vu_jit_exit::kHandOver);
    EXPECT_EQ(rig.core.tpc, 0u);
    EXPECT_EQ(rig.core.cycleInternal, 4065u);
    EXPECT_EQ(rig.core.vi[1], 1355u);
    EXPECT_EQ(std::count(rig.jit().blockTables[1], rig.jit().blockTables[1] + kVuSlotCount, missStub(rig)),
              kVuSlotCount - 1)
        << "one block, entered again and again";
    EXPECT_TRUE(rig.jit().pendingLinks[1].empty());
}

// JR dispatches through the table: a slot without a block is a miss once;
// once compiled, every later JR to it jumps straight in. The loop runs the
// JR three times.
TEST(VuBlockCompiler, AJrToAMissingBlockMissesOnceAndLaterJrsEnterDirectly) {
    VuMicroProgram program;
    program.pair("NOP", "IADDIU VI1, VI0, 5")
        .pair("NOP", "IADDIU VI2, VI0, 3")
        .pair("NOP")
        .label("jump")
        .pair("NOP", "JR VI1")
        .pair("NOP")
        .pair("NOP", "ISUBIU VI2, VI2, 1")
        .pair("NOP")
        .pair("NOP", "IBNE VI2, VI0, jump")
        .pair("NOP")
        .pair("NOP[E]")
        .pair("NOP");
    VuJitRig rig(program);
    rig.prepareEntry(1);
    VuJit& jit = rig.jit();
    std::string misses;
    for (int entries = 0; entries < 10; ++entries) {
        const uint32_t slot = rig.core.tpc / 8;
        if (jit.blockTables[1][slot] == missStub(rig)) jit.blockTables[1][slot] = jit.compileBlock(rig.core, slot, 1);
        const uint32_t code = rig.enter();
        if (code != vu_jit_exit::kMiss) {
            EXPECT_EQ(code, vu_jit_exit::kStopped);
            break;
        }
        misses += std::to_string(rig.core.tpc / 8) + " ";
    }
    EXPECT_EQ(misses, "5 3 9 ");
    EXPECT_EQ(rig.core.vi[2], 0u);
    EXPECT_EQ(rig.core.tpc, 11u * 8);
}

// The buffer keeps 0x10000 bytes for the next block; with less, every block
// and every pending link of both tables is dropped first.
TEST(VuBlockCompiler, TheBufferIsEmptiedWhenLessThanTheReserveIsLeft) {
    for (const uint64_t left : {0x10000u, 0xFFFFu}) {
        SCOPED_TRACE(std::to_string(left) + " bytes left");
        VuJitRig rig(nopsThenEnd(64));
        rig.prepareEntry(0);
        VuJit& jit = rig.jit();
        jit.blockTables[0][0] = jit.compileBlock(rig.core, 0, 0);
        ASSERT_EQ(jit.pendingLinks[0].size(), 1u) << "block 0 waits for block 64";
        jit.writePos = jit.codeCapacity - left;
        const uint8_t* block = jit.compileBlock(rig.core, 64, 0);
        if (left == 0x10000) {
            EXPECT_EQ(block, jit.codeBase + jit.codeCapacity - left);
            EXPECT_TRUE(jit.pendingLinks[0].empty()) << "block 0's link was patched";
            EXPECT_NE(jit.blockTables[0][0], missStub(rig));
        } else {
            EXPECT_EQ(block, jit.codeBase + jit.preludeEnd);
            EXPECT_TRUE(jit.pendingLinks[0].empty()) << "the link went with the flush";
            EXPECT_EQ(jit.blockTables[0][0], missStub(rig));
        }
    }
}

// A block must fit whole: with no room even in an empty buffer there is no
// block and the interpreter runs the slot.
TEST(VuBlockCompiler, ABlockThatDoesNotFitIsNeverEntered) {
    VuJitRig rig(nopsThenEnd(8));
    rig.prepareEntry(1);
    VuJit& jit = rig.jit();
    jit.codeCapacity = jit.preludeEnd + 16;
    EXPECT_EQ(jit.compileBlock(rig.core, 0, 1), nullptr);
    EXPECT_EQ(jit.writePos, jit.preludeEnd);
}

}  // namespace
