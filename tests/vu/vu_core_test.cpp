/*
 * Checks the core's lifecycle, its decode cache and its VuJit, with VuTestMemory supplying the
 * bindings of a run. The lifecycle tests bring a unit into a known non-reset state with dirty,
 * then look at what a reset, a start or a continue restores, replaces or keeps. Their runs get a
 * cycle budget of 0, so no pair executes and the fields read as the call left them. The cache
 * tests call prepareRun and change the micro memory between calls; the generation counter and the
 * size then decide whether the pairs are decoded again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "tests/vu/vu_micro_encoder.h"
#include "tests/vu/vu_test_memory.h"
#include "vu/jit/vu_jit.h"
#include "vu/vu_core.h"

namespace {

void expectResetRegisters(const VuCore& core) {
    for (uint32_t reg = 0; reg < 32; ++reg) {
        for (uint32_t lane = 0; lane < 4; ++lane) {
            // VF0 is the constant register (0, 0, 0, 1), so its w lane is the one VF lane that is
            // not zero after a reset.
            const uint32_t expected = reg == 0 && lane == 3 ? kVuOneBits : 0;
            EXPECT_EQ(core.vf[reg].u32[lane], expected) << "VF" << reg << " lane " << lane;
        }
    }
    for (uint32_t reg = 0; reg < 16; ++reg) EXPECT_EQ(core.vi[reg], 0u) << "VI" << reg;
    for (uint32_t lane = 0; lane < 4; ++lane) EXPECT_EQ(core.acc.u32[lane], 0u);
    EXPECT_EQ(core.q, kVuOneBits);
    EXPECT_EQ(core.r, kVuOneBits);
    const uint64_t zeroWords[] = {core.p,           core.i,         core.tpc,           core.macFlag,
                                  core.clipFlag,    core.statusFlag, core.cycle,        core.ebitPending,
                                  core.dtStopPending, core.dbitEnable, core.tbitEnable,  core.dbitStopped,
                                  core.tbitStopped, core.top,       core.itop,          core.branchPending,
                                  core.branchTarget, core.branchDelay, core.cycleInternal, core.vfQueueMask,
                                  core.fdiv.busy,   core.xgkickActive, core.halted};
    for (uint64_t word : zeroWords) EXPECT_EQ(word, 0u);
    // A reset unit computes exact flags until prepareRun has seen a program that can do without
    // them.
    EXPECT_EQ(core.flagsExact, 1);
}

// A unit with every kind of state changed.
void dirty(VuCore& core) {
    // Each value set here differs from the reset value of its field, so a field that reset forgets
    // makes expectResetRegisters fail. A field added to VuCore needs a line here and one in that
    // check.
    core.vf[0].u32[0] = 5;
    core.vf[7].u32[2] = 0x40000000;
    core.vi[3] = 9;
    core.acc.u32[1] = 0x3F800000;
    core.q = core.p = core.i = core.r = 0x12345678;
    core.tpc = 0x100;
    core.macFlag = 0xFFFF;
    core.clipFlag = 0xFFFFFF;
    core.statusFlag = 0xFFF;
    core.cycle = core.cycleInternal = 500;
    core.ebitPending = core.dtStopPending = core.dbitEnable = core.tbitEnable = 1;
    core.dbitStopped = core.tbitStopped = core.branchPending = 1;
    core.top = core.itop = core.branchTarget = core.branchDelay = 7;
    // Queued through the core's own method so that vfQueueMask is set along with the entry; the
    // continue test finds this single write as mask 1.
    core.queueVfWrite(2, 0xF, VuVector{{1, 2, 3, 4}}, 4);
    core.fdiv = {600, 1, 0, 1};
    core.xgkickActive = 1;
    core.halted = 1;
    core.flagsExact = 0;
}

TEST(VuCoreLifecycle, ConstructionAndResetGiveTheResetValues) {
    for (uint8_t unit : {0, 1}) {
        VuCore core(unit);
        EXPECT_EQ(core.index, unit);
        expectResetRegisters(core);
        dirty(core);
        core.reset();
        expectResetRegisters(core);
    }
}

TEST(VuCoreLifecycle, StartMasksTheAddressByTheUnitsMicroMemory) {
    // tpc is a byte address that wraps at the size of micro memory: 0x5008 & 0x3FFF = 0x1008 on
    // VU1 with 16 KB, 0x1FF8 & 0xFFF = 0xFF8 on VU0 with 4 KB. The last two rows are in range and
    // stay as they are.
    const struct {
        uint8_t unit;
        uint32_t start;
        uint32_t tpc;
    } cases[] = {{1, 0x5008, 0x1008}, {0, 0x1FF8, 0xFF8}, {1, 0x3FF8, 0x3FF8}, {0, 0x0008, 0x0008}};
    for (const auto& c : cases) {
        VuTestMemory memory(c.unit);
        VuCore core(c.unit);
        core.startMicroProgram(memory.bindings(), c.start, 0x12, 0x34, 0);
        EXPECT_EQ(core.tpc, c.tpc) << std::hex << c.start;
        EXPECT_EQ(core.top, 0x12u);
        EXPECT_EQ(core.itop, 0x34u);
    }
}

TEST(VuCoreLifecycle, StartDropsWhatAnEarlierRunLeftButKeepsTheRegisters) {
    VuTestMemory memory(1);
    VuCore core(1);
    dirty(core);
    core.startMicroProgram(memory.bindings(), 0x40, 0, 0, 0);
    // dirty wrote 5 into VF0; a start puts the constant back but leaves VF7, VI3 and the status
    // flags as the earlier program left them.
    EXPECT_EQ(core.vf[0].u32[0], 0u);
    EXPECT_EQ(core.vf[0].u32[3], kVuOneBits);
    EXPECT_EQ(core.vf[7].u32[2], 0x40000000u);
    EXPECT_EQ(core.vi[3], 9u);
    EXPECT_EQ(core.statusFlag, 0xFFFu);
    // The internal clock runs on across programs and is not set back to 0 by a start.
    EXPECT_EQ(core.cycleInternal, 500u);
    EXPECT_EQ(core.dbitEnable, 1);  // set by the caller for each run
    const uint64_t cleared[] = {core.ebitPending, core.dtStopPending, core.dbitStopped, core.tbitStopped,
                                core.branchPending, core.branchTarget, core.branchDelay, core.vfQueueMask,
                                core.fdiv.busy,  core.xgkickActive, core.halted};
    for (uint64_t value : cleared) EXPECT_EQ(value, 0u);
}

TEST(VuCoreLifecycle, ContinueKeepsPendingStateAndAHalt) {
    VuTestMemory memory(1);
    VuCore core(1);
    dirty(core);
    core.continueMicroProgram(memory.bindings(), 0x21, 0x43, 0);
    EXPECT_EQ(core.tpc, 0x100u);
    EXPECT_EQ(core.top, 0x21u);
    EXPECT_EQ(core.itop, 0x43u);
    // A run can stop between a branch and its delay slot, or between an E bit and the pair after
    // it, so a continue has to keep both pending marks, just as it keeps tpc and the queued VF
    // write.
    EXPECT_EQ(core.branchPending, 1);
    EXPECT_EQ(core.ebitPending, 1);
    EXPECT_EQ(core.vfQueueMask, 1u);
    EXPECT_EQ(core.halted, 1);
    // The D and T stop marks are cleared here, unlike the pending state above.
    EXPECT_EQ(core.dbitStopped, 0);
    EXPECT_EQ(core.tbitStopped, 0);
}

TEST(VuCoreLifecycle, ARunBindsItsMemories) {
    VuTestMemory memory(1);
    VuCore core(1);
    EXPECT_TRUE(core.prepareRun(memory.bindings()));
    EXPECT_EQ(core.dataMemory, memory.data.data());
    EXPECT_EQ(core.dataSize, 0x4000u);
    EXPECT_EQ(core.memory, &memory);

    // Micro memory the unit does not know is run without the decode cache.
    std::vector<uint8_t> elsewhere(0x4000, 0);
    VuRunBindings foreign = memory.bindings();
    // The bindings differ from the unit's own in the micro memory pointer alone, which is enough
    // to make prepareRun return false and leave decodeValid at 0. The VuJit is created all the
    // same.
    foreign.microMemory = elsewhere.data();
    VuCore other(1);
    EXPECT_FALSE(other.prepareRun(foreign));
    EXPECT_EQ(other.decodeValid, 0);
    EXPECT_NE(other.jit, nullptr);
}

uint32_t decodedUpper(const VuCore& core, uint32_t slot) { return core.decoded[slot].upperWord; }

TEST(VuCoreDecodeCache, FollowsTheGenerationAndSurvivesAReset) {
    VuTestMemory memory(1);
    VuCore core(1);
    memory.load(VuMicroProgram().pair("ADD.x VF1, VF2, VF3").pair("NOP[E]"));
    core.prepareRun(memory.bindings());
    ASSERT_EQ(core.decodeValid, 1);
    EXPECT_EQ(decodedUpper(core, 0), vu_encoder::upperWord("ADD.x VF1, VF2, VF3"));
    EXPECT_EQ(core.jit->ops[1].upperKind, vu_upper_kind::kNop);
    EXPECT_EQ(core.jit->decodeKeyGeneration, memory.generation);

    // Bytes changed behind the counter's back stay unseen while the key matches.
    const uint32_t mul = vu_encoder::upperWord("MUL.x VF1, VF2, VF3");
    // The upper word is the second half of the little-endian pair, hence offset 4. The generation
    // is left alone on purpose: the reset and prepareRun that follow must still show the old ADD.
    std::memcpy(memory.micro.data() + 4, &mul, 4);
    core.reset();
    core.prepareRun(memory.bindings());
    EXPECT_EQ(decodedUpper(core, 0), vu_encoder::upperWord("ADD.x VF1, VF2, VF3"));

    // Code that writes micro memory has to raise the generation, or the unit goes on with the
    // pairs it decoded before.
    ++memory.generation;
    core.prepareRun(memory.bindings());
    EXPECT_EQ(decodedUpper(core, 0), mul);
    EXPECT_EQ(core.jit->ops[0].upperKind, vu_upper_kind::kMul);

    // A different size is another key too.
    const uint32_t add = vu_encoder::upperWord("ADD.x VF1, VF2, VF3");
    std::memcpy(memory.micro.data() + 4, &add, 4);
    VuRunBindings smaller = memory.bindings();
    // The generation stays the same here, so the ADD just written becomes visible through the
    // changed size alone.
    smaller.microSize = 0x2000;
    core.prepareRun(smaller);
    EXPECT_EQ(decodedUpper(core, 0), add);
    EXPECT_EQ(core.decodeKeyMicroSize, 0x2000u);
}

TEST(VuCoreDecodeCache, VuOneWithoutFlagReadersRunsWithoutExactFlags) {
    // VU1 drops exact flags when no pair reads them, and an FMAND brings them back. VU0 keeps them
    // even for a program without a reader.
    const struct {
        uint8_t unit;
        const char* lower;
        uint8_t exact;
    } cases[] = {{1, "NOP", 0}, {1, "FMAND VI1, VI2", 1}, {0, "NOP", 1}};
    for (const auto& c : cases) {
        VuTestMemory memory(c.unit);
        VuCore core(c.unit);
        memory.load(VuMicroProgram().pair("ADD.x VF1, VF2, VF3", c.lower).pair("NOP[E]"));
        core.prepareRun(memory.bindings());
        EXPECT_EQ(core.flagsExact, c.exact) << c.lower;
        EXPECT_EQ(core.jit->programReadsFlags, c.exact) << c.lower;
    }
}

TEST(VuCoreJit, CreatedOnceAlignedAndKeptByAReset) {
    VuCore core(0);
    EXPECT_EQ(core.jit, nullptr);
    VuJit* jit = core.ensureJit();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(jit) % 64, 0u);
    // Before any program is decoded the flags count as read, and the next pipeline event is the
    // largest 64-bit value, later than any cycle the clock reaches in practice.
    EXPECT_EQ(jit->programReadsFlags, 1);
    EXPECT_EQ(jit->nextPipelineEvent, ~uint64_t{0});
    core.reset();
    EXPECT_EQ(core.ensureJit(), jit);
}

}  // namespace
