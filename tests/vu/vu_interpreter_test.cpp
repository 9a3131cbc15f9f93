/*
 * Checks the interpreter's timing: when a pair issues, when flag, Q and integer results become
 * visible, and how end, stop and reserved instructions leave the unit. A test builds a short
 * program, loads it into a rig, presets registers on the core where it needs them, then runs it
 * under a cycle budget and reads the core. Without stalls a pair takes one cycle, so the NOPs
 * between two instructions set their distance in cycles.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/runtime_log.h"
#include "tests/vu/vu_run_rig.h"
#include "tests/vu/vu_step_rig.h"

namespace {

// Pads a program with NOPs and ends it, so no budget below runs off its end.
VuMicroProgram& ending(VuMicroProgram& program) {
    // Changes the program it is given and returns the same object for use in load, so it is called
    // once, after the last real pair.
    for (int pad = 0; pad < 8; ++pad) program.pair("NOP");
    return program.pair("NOP[E]").pair("NOP");
}

TEST(VuInterpreter, PairsIssueWhenTheirOperandsHaveLanded) {
    // The ADD issues in cycle 0 and its result lands at 4, so after a budget of 4 (cycles 0 to 3)
    // the MUL still waits at address 8. Four pairs apart, the MUL issues in cycle 4, and a budget
    // of 5 leaves tpc at 5 * 8 = 40.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> pairs;
        uint32_t budget;
        uint32_t tpcAtBudget;  // the waiting pair, or where the run got to
    } cases[] = {
        {"a MUL reading an ADD waits until c + 4",
         {{"ADD.xyzw VF1, VF2, VF3", "NOP"}, {"MUL.xyzw VF4, VF1, VF5", "NOP"}}, 4, 8},
        {"a reader four pairs later does not wait",
         {{"ADD.xyzw VF1, VF2, VF3", "NOP"}, {"NOP", "NOP"}, {"NOP", "NOP"}, {"NOP", "NOP"},
          {"MUL.xyzw VF4, VF1, VF5", "NOP"}},
         5, 40},
        {"MADD right after MULA does not wait",
         {{"MULAx.xyzw ACC, VF1, VF2", "NOP"}, {"MADDy.xyzw VF3, VF1, VF2", "NOP"}}, 2, 16},
        {"IADD waits four cycles for ILW", {{"NOP", "ILW.x VI1, 0(VI0)"}, {"NOP", "IADD VI2, VI1, VI1"}}, 4, 8},
        {"the lower half reads the register before the upper result",
         {{"ADD.xyzw VF1, VF2, VF3", "MOVE.xyzw VF4, VF1"}}, 1, 8},
    };
    for (const auto& c : cases) {
        for (uint32_t unit : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.name) + " on VU" + std::to_string(unit));
            VuMicroProgram program;
            for (const auto& [upper, lower] : c.pairs) program.pair(upper, lower);
            VuRunRig rig(unit);
            rig.load(ending(program));
            rig.start(c.budget);
            EXPECT_EQ(rig.core().tpc, c.tpcAtBudget);
            EXPECT_EQ(rig.core().cycleInternal, c.budget) << "the clock stops at the end of the budget";
            // One more cycle has to issue the waiting pair, so a wait may not start anew when a
            // run resumes.
            rig.resume(1);
            EXPECT_EQ(rig.core().tpc, c.tpcAtBudget + 8) << "the next run issues the pair at once";
        }
    }
}

TEST(VuInterpreter, UpperFlagsReachFlagReadersFourCyclesLater) {
    for (uint32_t distance = 1; distance <= 5; ++distance) {
        SCOPED_TRACE("FSAND " + std::to_string(distance) + " pairs after the ADD");
        VuMicroProgram program;
        program.pair("ADD.xyz VF1, VF0, VF0");  // zero in x, y and z: Z
        // One NOP fewer than distance puts FSAND in cycle distance. The ADD of cycle 0 lands its
        // flags at 4, so distances 1 to 3 read the old 0, and 4 and 5 read Z.
        for (uint32_t pad = 1; pad < distance; ++pad) program.pair("NOP");
        program.pair("NOP", "FSAND VI1, 0x001");
        VuRunRig rig(1);
        rig.load(ending(program));
        rig.start();
        EXPECT_EQ(rig.core().vi[1], distance >= 4 ? 1u : 0u);
        EXPECT_EQ(rig.core().flagsExact, 1);
    }
}

TEST(VuInterpreter, FlagWritesOfOnePairShareTheirCycle) {
    VuRunRig clip(0);
    VuMicroProgram clipAndSet;
    clipAndSet.pair("CLIPw.xyz VF1, VF2", "FCSET 0x123456");
    clip.load(ending(clipAndSet));
    clip.start();
    EXPECT_EQ(clip.core().clipFlag, 0x123456u) << "FCSET's value, four cycles after the pair";

    VuRunRig sticky(0);
    // S (0x002) with sticky Z and S. The ADD alone would turn the current bits into Z; since the
    // FSSET of its pair replaces its status write, 0x002 stays and 0xFC0 takes over the sticky
    // bits.
    sticky.core().statusFlag = 0x0C2;
    VuMicroProgram addAndSet;
    addAndSet.pair("ADD.xyz VF1, VF0, VF0", "FSSET 0xFC0");
    sticky.load(ending(addAndSet));
    sticky.start();
    EXPECT_EQ(sticky.core().statusFlag, 0xFC2u) << "FSSET's sticky bits, the current bits kept";
    EXPECT_EQ(sticky.core().macFlag, 0xEu) << "the ADD's zero lanes";
}

// DIV 1 / 0 at cycle 0 sets D and DS at cycle 7; FSSET 0 clears the sticky
// bits four cycles after it issues. A stall that passes both lands them in
// cycle order, as stepping each cycle does; compiled code agrees.
TEST(VuInterpreter, AStallLandsAnFdivResultAndFssetInCycleOrder) {
    constexpr uint32_t kDs = 0x800;
    const struct {
        const char* name;
        uint32_t fssetPair;  // FSSET with an ADD of VF2 beside it
        bool stall;          // the next pair reads VF2
        bool dsSet;
    } cases[] = {
        {"FSSET due at 8 after the result at 7, one stall over both", 4, true, false},
        {"FSSET due at 8 after the result at 7, no stall", 4, false, false},
        {"FSSET due at 7 with the result", 3, true, true},
        {"FSSET due at 6 before the result at 7, one stall over both", 2, true, true},
    };
    for (const auto& c : cases) {
        VuMicroProgram program;
        program.pair("NOP", "DIV Q, VF1x, VF0x");
        // FSSET issues in cycle fssetPair and lands 4 later. From 4 it lands at 8, after the
        // result at 7, and clears DS; from 3 and 2 it lands at 7 and 6, and DS stays set. In the
        // same cycle the FDIV status wins.
        for (uint32_t pad = 1; pad < c.fssetPair; ++pad) program.pair("NOP");
        program.pair("ADD.xyzw VF2, VF1, VF1", "FSSET 0");
        // VF2 lands 4 cycles after the ADD, so reading it stalls the MUL; VF1 is not written here
        // and lets it issue at once.
        program.pair(c.stall ? "MUL.xyzw VF3, VF2, VF2" : "MUL.xyzw VF3, VF1, VF1");
        ending(program);
        for (const uint32_t unit : {0u, 1u}) {
            for (const VuFlagMode flags : {VuFlagMode::Exact, VuFlagMode::Fast}) {
                for (const bool compiled : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + " on VU" + std::to_string(unit) +
                                 (flags == VuFlagMode::Exact ? ", exact flags" : ", no flags") +
                                 (compiled ? ", compiled" : ""));
                    VuRunRig rig(unit);
                    rig.load(program);
                    rig.core().vf[1] = vuLanes(1.0f, 1.0f, 1.0f, 1.0f);
                    // Chosen before start. DS has to come out the same in all four combinations,
                    // so FSSET and the FDIV status count even where upper flags are not kept.
                    rig.core().enginePolicy = {flags, compiled};
                    rig.start();
                    EXPECT_EQ(rig.core().statusFlag & kDs, c.dsSet ? kDs : 0u);
                }
            }
        }
    }
}

TEST(VuInterpreter, ABranchReadsTheRegisterFromBeforeTheIntegerWriteBeforeIt) {
    VuMicroProgram program;
    // VI1 goes from 0 to 1, but the IBNE right behind still compares the 0 with VI0, falls
    // through, and VI2 becomes 1. Reading the new value would take the branch and leave 2.
    program.pair("NOP", "IADDIU VI1, VI1, 1")
        .pair("NOP", "IBNE VI1, VI0, taken")
        .pair("NOP")
        .pair("NOP[E]", "IADDIU VI2, VI0, 1")
        .pair("NOP")
        .label("taken")
        .pair("NOP[E]", "IADDIU VI2, VI0, 2")
        .pair("NOP");
    VuRunRig rig(1);
    rig.load(program);
    rig.start();
    EXPECT_EQ(rig.core().vi[1], 1u);
    EXPECT_EQ(rig.core().vi[2], 1u) << "the branch compared 0 with VI0";
}

TEST(VuInterpreter, EndAndStopBits) {
    // An E bit at 0 runs the pair at 8 and ends with tpc 16; a D stop at 0 leaves tpc 8 and the
    // next pair not run. On a branch the stop waits for the delay slot, so tpc is the target, pair
    // 4 at 32. A start at 0x3FF8 wraps to 0 for the delay slot and ends at 8.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> pairs;  // "target" names a label before a pair
        uint32_t start;
        uint8_t dEnable;
        uint8_t tEnable;
        uint32_t tpc;
        uint8_t dStopped;
        uint8_t tStopped;
        uint32_t delaySlotRan;  // VI2
    } cases[] = {
        {"an E bit runs its delay slot",
         {{"NOP[E]", "NOP"}, {"NOP", "IADDIU VI2, VI0, 1"}, {"NOP", "IADDIU VI3, VI0, 1"}}, 0, 0, 0, 16, 0, 0, 1},
        {"an E bit on VU1's last pair takes its delay slot from 0",
         {{"NOP[E]", "NOP"}, {"NOP", "IADDIU VI2, VI0, 1"}, {"NOP", "IADDIU VI3, VI0, 1"}}, 0x3FF8, 0, 0, 8, 0, 0, 1},
        {"a D bit stops after its pair",
         {{"NOP[D]", "NOP"}, {"NOP", "IADDIU VI2, VI0, 1"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}}, 0, 1, 0, 8, 1, 0, 0},
        {"a disabled D bit does nothing",
         {{"NOP[D]", "NOP"}, {"NOP", "IADDIU VI2, VI0, 1"}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}}, 0, 0, 1, 32, 0, 0, 1},
        {"a D bit on a branch stops after the delay slot",
         {{"NOP[D]", "B target"}, {"NOP", "IADDIU VI2, VI0, 1"}, {"NOP[E]", "IADDIU VI3, VI0, 1"}, {"NOP", "NOP"},
          {"target", ""}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}},
         0, 1, 0, 32, 1, 0, 1},
        {"a T bit on a branch stops after the delay slot",
         {{"NOP[T]", "B target"}, {"NOP", "IADDIU VI2, VI0, 1"}, {"NOP[E]", "IADDIU VI3, VI0, 1"}, {"NOP", "NOP"},
          {"target", ""}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}},
         0, 0, 1, 32, 0, 1, 1},
        {"E and D on a branch: the E bit wins",
         {{"NOP[ED]", "B target"}, {"NOP", "IADDIU VI2, VI0, 1"}, {"NOP[E]", "IADDIU VI3, VI0, 1"}, {"NOP", "NOP"},
          {"target", ""}, {"NOP[E]", "NOP"}, {"NOP", "NOP"}},
         0, 1, 0, 32, 0, 0, 1},
        {"E and D without a branch: the D stop comes at once",
         {{"NOP[ED]", "NOP"}, {"NOP", "IADDIU VI2, VI0, 1"}, {"NOP", "NOP"}}, 0, 1, 0, 8, 1, 0, 0},
    };
    for (const auto& c : cases) {
        for (uint32_t unit : {0u, 1u}) {
            // VU0 has 4 KB of program memory, so a start on VU1's last pair does not exist there.
            if (c.start >= 0x1000 && unit == 0) continue;
            SCOPED_TRACE(std::string(c.name) + " on VU" + std::to_string(unit));
            VuMicroProgram program;
            for (const auto& [upper, lower] : c.pairs) {
                // An empty lower half marks a label, so a pair that does nothing there must name
                // NOP.
                if (*lower == '\0') {
                    program.label(upper);
                } else {
                    program.pair(upper, lower);
                }
            }
            VuRunRig rig(unit);
            rig.load(program, c.start);
            rig.core().dbitEnable = c.dEnable;
            rig.core().tbitEnable = c.tEnable;
            rig.start(0x10000, c.start);
            EXPECT_EQ(rig.core().tpc, c.tpc);
            EXPECT_EQ(rig.core().dbitStopped, c.dStopped);
            EXPECT_EQ(rig.core().tbitStopped, c.tStopped);
            EXPECT_EQ(rig.core().vi[2], c.delaySlotRan);
            EXPECT_EQ(rig.core().vi[3], 0u) << "nothing after the end ran";
            // Results in flight have landed by the time the unit stops, also when a D or T bit
            // ends the run.
            EXPECT_FALSE(rig.core().pipelinesBusy());
            EXPECT_EQ(rig.core().ebitPending, 0);
        }
    }
}

TEST(VuInterpreter, AReservedInstructionHaltsTheUnitWithALineOnStderrAndInTheLog) {
    VuMicroProgram program;
    // ESADD belongs to the EFU, which only VU1 has, so VU0 takes it as reserved. The IADDIU before
    // it uses cycle 0, hence cycle=1 and pc=0x8 in the line.
    program.pair("NOP", "IADDIU VI1, VI0, 1").pair("NOP", "ESADD P, VF1").pair("NOP", "IADDIU VI2, VI0, 1");
    VuRunRig rig(0);
    rig.load(ending(program));
    testing::internal::CaptureStderr();
    rig.start();
    const std::string printed = testing::internal::GetCapturedStderr();
    char expected[96];
    std::snprintf(expected, sizeof expected, "[VU0 reserved lower] cycle=1 pc=0x8 instruction=0x%x\n",
                  vu_encoder::lowerWord("ESADD P, VF1"));
    EXPECT_EQ(printed, expected);
    ASSERT_FALSE(snapshotRuntimeLog().empty());
    EXPECT_EQ(snapshotRuntimeLog().back().text, expected);
    EXPECT_EQ(rig.core().halted, 1);
    EXPECT_EQ(rig.core().vi[2], 0u);
    rig.resume(100);
    EXPECT_EQ(rig.core().tpc, 8u) << "a halted unit runs nothing until it is started again";
}

}  // namespace

namespace {

TEST(VuInterpreter, AFullFlagQueueTakesAWriteOfAQueuedCycleElseHaltsTheUnit) {
    const struct {
        uint64_t firstReady;  // the other seven records follow it at 100, 101, ...
        uint8_t halted;
    } cases[] = {{4, 0}, {99, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstReady);
        VuMicroProgram program;
        program.pair("ADD.xyz VF1, VF0, VF0").pair("NOP[E]").pair("NOP");
        VuRunRig rig(0);
        rig.load(program);
        VuCore& core = rig.core();
        for (uint32_t entry = 0; entry < 8; ++entry) {
            core.flagPipe[entry] = VuFlagWrite{};
            // The ADD issues in cycle 0 and its flags are due at 4. With a record for 4 queued
            // they merge into it; with 99 to 106 queued no entry matches and none is free, so the
            // unit halts.
            core.flagPipe[entry].readyCycle = entry == 0 ? c.firstReady : 99 + entry;
            core.flagPipe[entry].active = 1;
        }
        core.flagPipeMask = 0xFF;
        // Has to be the earliest ready cycle in the queue, here entry 0's in both cases, since the
        // records are placed by hand and not queued through the core.
        core.flagPipeNextReady = c.firstReady;
        testing::internal::CaptureStderr();
        rig.resume(0x1000);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(core.halted, c.halted);
        if (c.halted != 0) {
            EXPECT_EQ(printed, "[VU0 reserved upper] cycle=0 pc=0x0 instruction=0xffffffff\n");
        } else {
            EXPECT_EQ(core.macFlag, 0xEu) << "the ADD's flags landed with the record of their cycle";
            // The records due up to cycle 106 have landed as well, though the program has only
            // three pairs: its end waits for results in flight.
            EXPECT_EQ(core.flagPipeMask, 0u);
        }
    }
}

}  // namespace
