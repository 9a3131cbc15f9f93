/*
 * Calls the functions that compiled blocks call back into, without running a block, and checks the
 * state they leave, mostly against the interpreter. A JIT rig decodes one pair into slot 0 and the
 * test sets registers, clock and cycle limit by hand; a step rig gives the reference. Flags queue
 * first as JIT records, which a commit lands by cycle or a hand-over moves to the core's flag
 * pipeline. Q and P results stay in the fdiv and efu entries until the clock reaches them, so a
 * test commits or waits before it compares landed values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/gs/gif_packet_builder.h"
#include "tests/vu/vu_jit_rig.h"
#include "tests/vu/vu_scalar_rows.h"
#include "tests/vu/vu_step_rig.h"
#include "vu/core/vu_jit_op.h"
#include "vu/jit/vu_jit_callbacks.h"

namespace {
using namespace vu_scalar_rows;

constexpr uint32_t kAllOnes = 0xFFFFFFFF;

void expectLanes(const uint32_t* actual, const VuVector& expected, const std::string& what) {
    for (uint32_t lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(actual[lane], expected.u32[lane]) << what << " lane " << "xyzw"[lane] << std::hex;
    }
}

// Commits what the JIT queued as the run's end does.
void commitAll(VuJitRig& rig) { vujitCommitFlagsUpTo(rig.core, ~uint64_t{0}); }

// The interpreter's FDIV and a block's call give the same queued result,
// which lands with the same Q and status.
TEST(VuJitCallbacksTest, DivideQueuesTheInterpretersFdivResult) {
    for (const FdivRow& row : kFdivRows) {
        const std::string what = std::string(row.instruction) + " " + std::to_string(row.numerator) + " " +
                                 std::to_string(row.denominator);
        VuJitRig rig("NOP", row.instruction);
        rig.core.vf[1] = vuLanes(row.numerator, 0, 0, 0);
        rig.core.vf[2] = vuLanes(row.denominator, 0, 0, 0);
        rig.core.cycleInternal = 50;
        VuStepRig reference(1);
        reference.core.vf[1] = rig.core.vf[1];
        reference.core.vf[2] = rig.core.vf[2];
        reference.core.cycleInternal = 50;
        reference.lower(row.instruction);

        // Only queues the result: issued at 50 with a latency of 7 it is due at 57, and Q changes
        // once vujitWaitQ has moved the clock there.
        vujitDivide(rig.core, 0);
        EXPECT_EQ(rig.core.fdiv.readyCycle, 50u + row.latency) << what;
        EXPECT_EQ(rig.core.fdiv.value, reference.core.fdiv.value) << what;
        EXPECT_EQ(rig.core.fdiv.flags, reference.core.fdiv.flags) << what;
        vujitWaitQ(rig.core, true);
        EXPECT_EQ(rig.core.cycleInternal, 50u + row.latency) << what;
        EXPECT_EQ(rig.core.q, row.q) << what;
        // The run state keeps a Q of its own, which has to change together with the core's.
        EXPECT_EQ(rig.jit().runState.clampedQ, row.q) << what;
        EXPECT_EQ(rig.core.statusFlag, row.status) << what;
        EXPECT_EQ(rig.core.fdiv.busy, 0) << what;
    }
}

// A second DIV waits for the first result, which lands first; at the cycle
// limit it waits up to the limit and issues nothing.
TEST(VuJitCallbacksTest, DivideWaitsForABusyUnitButNotPastTheLimit) {
    for (const uint64_t limit : {uint64_t{1000}, uint64_t{55}}) {
        VuJitRig rig("NOP", "DIV Q, VF1x, VF2x");
        rig.jit().runState.cycleLimit = limit;
        rig.core.vf[1] = vuLanes(1, 0, 0, 0);
        rig.core.vf[2] = vuLanes(4, 0, 0, 0);
        rig.core.cycleInternal = 50;
        // A result of 3.0 due at 57. With the limit at 1000 the new DIV issues at 57, after Q took
        // 3.0, and is due at 57 + 7 = 64 with 1 / 4. With the limit at 55 the clock stops there,
        // so the old entry and Q's initial 1.0 remain.
        rig.core.fdiv = {57, vuBits(3), 0, 1};
        vujitDivide(rig.core, 0);
        if (limit > 57) {
            EXPECT_EQ(rig.core.q, vuBits(3));
            EXPECT_EQ(rig.core.fdiv.readyCycle, 64u);
            EXPECT_EQ(rig.core.fdiv.value, vuBits(0.25f));
        } else {
            EXPECT_EQ(rig.core.cycleInternal, 55u);
            EXPECT_EQ(rig.core.fdiv.readyCycle, 57u) << "not issued";
            EXPECT_EQ(rig.core.q, kVuOneBits);
        }
    }
}

bool compiledEfuOperation(const char* instruction) {
    VuJitRig rig("NOP", instruction);
    const uint8_t kind = rig.jit().ops[0].lowerKind;
    // Relies on the kinds from kEsadd to kErcpr being numbered in one run; an instruction outside
    // that range makes the test below skip its row.
    return kind >= vu_lower_kind::kEsadd && kind <= vu_lower_kind::kErcpr;
}

TEST(VuJitCallbacksTest, EfuOperationsGiveTheInterpretersResultAndLatency) {
    for (const EfuRow& row : kEfuRows) {
        if (!compiledEfuOperation(row.instruction)) {
            continue;
        }
        VuJitRig rig("NOP", row.instruction);
        rig.core.vf[1] = row.fs;
        rig.core.cycleInternal = 30;
        vujitLowerOp(rig.core, 0);
        // Issued at 30, the result is due at 30 + latency in the first free entry, and the unit is
        // free one cycle sooner.
        EXPECT_EQ(rig.core.efu[0].readyCycle, 30u + row.latency) << row.instruction;
        EXPECT_EQ(rig.core.efuFreeCycle, 30u + row.latency - 1) << row.instruction;
        vujitWaitP(rig.core, true);
        EXPECT_EQ(rig.core.cycleInternal, 30u + row.latency) << row.instruction;
        EXPECT_EQ(rig.core.p, row.p) << row.instruction << " " << std::hex << row.fs.u32[0];
    }
}

// The next EFU operation waits until the unit is free, a cycle before the
// result lands; P then still holds the older value.
TEST(VuJitCallbacksTest, AnEfuOperationWaitsForTheUnitAndMfpSeesOnlyLandedResults) {
    VuJitRig rig("NOP", "ERCPR P, VF1x");
    rig.core.vf[1] = vuLanes(4, 0, 0, 0);
    // A result of 7.0 due at 40, with the unit free at 39. vujitRetireP at 30 finds nothing due.
    // ERCPR then waits until 39 and, with entry 0 still in use, goes to entry 1, due at 39 + 12 =
    // 51. The last wait lands 7.0 first and 1 / 4 over it.
    rig.core.efu[0] = {40, vuBits(7), 0, 1};
    rig.core.efuMask = 1;
    rig.core.efuFreeCycle = 39;
    rig.core.cycleInternal = 30;
    vujitRetireP(rig.core);
    EXPECT_EQ(rig.core.p, 0u);
    vujitLowerOp(rig.core, 0);
    EXPECT_EQ(rig.core.cycleInternal, 39u);
    EXPECT_EQ(rig.core.efu[1].readyCycle, 51u);
    EXPECT_EQ(rig.core.p, 0u);
    vujitWaitP(rig.core, true);
    EXPECT_EQ(rig.core.cycleInternal, 51u);
    EXPECT_EQ(rig.core.p, vuBits(0.25f)) << "the newer result lands last";
}

TEST(VuJitCallbacksTest, FtoiSaturatesAsTheInterpreterDoes) {
    const char* const upper = "FTOI4.xyzw VF2, VF1";
    const VuVector inputs[] = {
        vuLanes(134217728.0f, -134217728.0f, 1.99f, -0.5f),  // +-2^27 scaled by 16 leave the range
        {{0x7F800000, 0xFFFFFFFF, 0x00000001, vuBits(-2.5f)}},
    };
    for (const VuVector& input : inputs) {
        VuJitRig rig(upper);
        rig.core.vf[1] = input;
        int32_t out[4];
        vujitFtoi(rig.core, 0, out);
        VuStepRig reference(1);
        reference.core.vf[1] = input;
        reference.upper(upper);
        uint32_t lanes[4];
        std::memcpy(lanes, out, sizeof lanes);
        expectLanes(lanes, reference.core.vf[2], "FTOI4");
    }
    // Fixed values as well, so an error shared with the interpreter would still show: 2^27 * 16 =
    // 2^31 is one more than INT32_MAX.
    VuJitRig rig(upper);
    rig.core.vf[1] = inputs[0];
    int32_t out[4];
    vujitFtoi(rig.core, 0, out);
    EXPECT_EQ(out[0], INT32_MAX);
    EXPECT_EQ(out[1], INT32_MIN);
}

TEST(VuJitCallbacksTest, TheRandomRegisterStepsAsTheInterpretersDoes) {
    VuJitRig seed("NOP", "RINIT R, VF1x");
    seed.core.vf[1] = VuVector{{kAllOnes, 0, 0, 0}};
    // RINIT writes no vector register, so there is no output to pass. R takes the low 23 bits of
    // the source under 0x3F800000: all ones give 0x3FFFFFFF.
    vujitRandom(seed.core, 0, nullptr);
    EXPECT_EQ(seed.core.r, 0x3FFFFFFFu);

    // RXOR changes the low 23 bits: 0x7FFFFF ^ 0x246800 = 0x5B97FF, which gives 0x3FDB97FF. It has
    // no vector result, so out must keep the 0xDEADBEEF it is filled with; RGET copies R and
    // leaves it unchanged.
    const struct {
        const char* instruction;
        uint32_t r;
        uint32_t out;  // all four lanes
    } rows[] = {
        {"RNEXT.xyzw VF2, R", 0x3FFFFFFE, 0x3FFFFFFE},
        {"RGET.xyzw VF2, R", 0x3FFFFFFF, 0x3FFFFFFF},
        {"RXOR R, VF1y", 0x3FDB97FF, 0xDEADBEEF},
    };
    for (const auto& row : rows) {
        VuJitRig rig("NOP", row.instruction);
        rig.core.r = 0x3FFFFFFF;
        rig.core.vf[1] = VuVector{{0, 0x00246800, 0, 0}};
        uint32_t out[4] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
        vujitRandom(rig.core, 0, out);
        VuStepRig reference(1);
        reference.core.r = 0x3FFFFFFF;
        reference.core.vf[1] = rig.core.vf[1];
        reference.lower(row.instruction);
        EXPECT_EQ(rig.core.r, reference.core.r) << row.instruction;
        EXPECT_EQ(rig.core.r, row.r) << row.instruction;
        expectLanes(out, vuSplat(row.out), row.instruction);
    }
}

// With w = 0 the threshold is the largest denormal: 1.0 lies beyond it, the
// smallest denormal does not.
TEST(VuJitCallbacksTest, ClipJudgesLikeTheInterpreterWhenWIsZero) {
    const VuVector inputs[] = {vuLanes(1, 0, 0, 0), VuVector{{0x00000001, 0, 0, 0}}, vuLanes(-2, 3, -0.0f, 0)};
    for (const VuVector& fs : inputs) {
        VuJitRig rig("CLIPw.xyz VF1, VF2");
        rig.core.vf[1] = fs;
        // An older judgement in the low bits, so the comparison also covers what the new one does
        // to it. VF2 is left at zero, which makes w 0.
        rig.core.clipFlag = rig.core.clipShadow = 0x3;
        vujitClip(rig.core, 0);
        EXPECT_EQ(rig.core.clipFlag, 0x3u) << "four cycles later";
        vujitCommitFlagsUpTo(rig.core, rig.core.cycleInternal + 4);
        VuStepRig reference(1);
        reference.core.vf[1] = fs;
        reference.core.clipFlag = reference.core.clipShadow = 0x3;
        reference.upper("CLIPw.xyz VF1, VF2");
        reference.landFlags();
        EXPECT_EQ(rig.core.clipFlag, reference.core.clipFlag) << std::hex << fs.u32[0];
    }
    VuJitRig rig("CLIPw.xyz VF1, VF2");
    rig.core.vf[1] = inputs[0];
    vujitClip(rig.core, 0);
    commitAll(rig);
    EXPECT_EQ(rig.core.clipFlag, 0x1u);
}

TEST(VuJitCallbacksTest, FlagRecordsCommitInReadyOrderUpToTheCycle) {
    VuJitRig rig;
    VuJit& jit = rig.jit();
    const auto place = [&](uint64_t ready, uint32_t clip) {
        // The low three bits of the ready cycle choose the slot: 12 goes to 4 and 10 to 2. Cycles
        // 8 apart would meet in one slot, so the ones used here lie closer together.
        const auto slot = static_cast<uint32_t>(ready & 7);
        jit.pendingFlags[slot] = JitFlagRecord{ready, 0, 0, 0, 0, clip, vu_jit_flag::kClip};
        jit.runState.pendingFlagMask |= 1u << slot;
    };
    place(12, 0x12);
    place(10, 0x10);
    vujitCommitFlagsUpTo(rig.core, 11);
    EXPECT_EQ(rig.core.clipFlag, 0x10u);
    EXPECT_EQ(jit.runState.pendingFlagMask, 1u << 4) << "the record for 12 waits";

    // Ready order, not slot order: 17 lies in slot 1, 15 in slot 7.
    place(17, 0x17);
    place(15, 0x15);
    // Lands 12, 15 and 17. In slot order it would be 17, 12, 15, and clipFlag would end as 0x15.
    commitAll(rig);
    EXPECT_EQ(rig.core.clipFlag, 0x17u);
    EXPECT_EQ(jit.runState.pendingFlagMask, 0u);
}

// FSSET after an upper instruction of the same pair: the MAC write lands,
// the status merge does not, and the sticky bits take FSSET's value.
TEST(VuJitCallbacksTest, SetStatusAfterAnUpperResultOfTheSameCycleKeepsOnlyItsMac) {
    const char* const upper = "ADD.xz VF3, VF1, VF2";
    VuJitRig rig(upper, "FSSET 0x540");
    rig.core.vf[1] = vuLanes(-1, 5, 2, 0);
    rig.core.vf[2] = vuLanes(0, 1, -2, 0);
    rig.core.statusFlag = 0x005;
    // What a block would pass: the plain sums of the lanes. Only x and z are in the mask: -1 sets
    // S of x (0x80) and 0 sets Z of z (0x02), so the MAC flag is 0x82.
    uint32_t result[4] = {vuBits(-1), vuBits(6), vuBits(0), 0};
    vujitUpperResult(rig.core, 0, result, 2);
    // Has to follow vujitUpperResult, whose record for the same cycle it changes. The old 0x005
    // stays in the low bits and 0x540 fills the sticky ones: 0x545.
    vujitSetStatus(rig.core, 0x540);
    commitAll(rig);

    VuStepRig reference(1);
    reference.core.vf[1] = rig.core.vf[1];
    reference.core.vf[2] = rig.core.vf[2];
    reference.core.statusFlag = 0x005;
    reference.upper(upper);
    reference.lower("FSSET 0x540");
    reference.landFlags();
    EXPECT_EQ(rig.core.macFlag, reference.core.macFlag);
    EXPECT_EQ(rig.core.macFlag, 0x82u);
    EXPECT_EQ(rig.core.statusFlag, reference.core.statusFlag);
    EXPECT_EQ(rig.core.statusFlag, 0x545u);
}

// Exact flags replace the lanes the rules replace, as the interpreter's
// result; without them the lanes of the mask are only cleaned.
TEST(VuJitCallbacksTest, AnUpperResultIsFinishedAsTheInterpreterFinishesIt) {
    const char* const upper = "MADD.xyw VF3, VF1, VF2";
    // Each lane of the mask meets another rule: the product in x underflows, y overflows from the
    // largest finite value times 2, and w gives 3 * -1 + 3 = 0.
    const VuVector fs = VuVector{{vuBits(1e-30f), 0x7F7FFFFF, vuBits(2), vuBits(3)}};
    const VuVector ft = VuVector{{vuBits(1e-30f), vuBits(2), vuBits(2), vuBits(-1)}};
    const VuVector acc = vuLanes(0, 1, 1, 3);
    VuStepRig reference(1);
    reference.core.vf[1] = fs;
    reference.core.vf[2] = ft;
    reference.core.acc = acc;
    reference.upper(upper);
    reference.landFlags();

    VuJitRig rig(upper);
    rig.core.vf[1] = fs;
    rig.core.vf[2] = ft;
    rig.core.acc = acc;
    // What the block's fused multiply-add gives under rounding toward zero;
    // z lies outside the mask and is left alone.
    uint32_t result[4] = {0, 0x7F7FFFFF, 0x7F800000, 0};
    vujitUpperResult(rig.core, 0, result, 3);
    commitAll(rig);
    for (const uint32_t lane : {0u, 1u, 3u}) {
        EXPECT_EQ(result[lane], reference.core.vf[3].u32[lane]) << "xyzw"[lane];
    }
    EXPECT_EQ(result[2], 0x7F800000u);
    EXPECT_EQ(rig.core.macFlag, reference.core.macFlag);
    EXPECT_EQ(rig.core.statusFlag, reference.core.statusFlag);

    uint32_t fast[4] = {0x7F800000, 0x00000001, 0xFF800001, 0x7F800000};
    // The same op without exact flags: in x, y and w infinity becomes the largest finite value and
    // the denormal 0, while z, outside the mask, keeps its NaN pattern.
    vujitUpperResult(rig.core, 0, fast, 0);
    expectLanes(fast, VuVector{{0x7F7FFFFF, 0, 0x7F800000 | 0x80000001, 0x7F7FFFFF}}, "cleaned");
}

TEST(VuJitCallbacksTest, XgkickStartsAtTheQuadwordOfViMaskedByTheDataMemory) {
    VuJitRig rig("NOP", "XGKICK VI1");
    // Quadword 0x0401 is byte 0x4010; masked to 16 KB with 0x3FFF it becomes 0x10.
    rig.core.vi[1] = 0x0401;
    rig.core.cycleInternal = 70;
    vujitXgkick(rig.core, 0);
    EXPECT_EQ(rig.core.xgkickActive, 1);
    EXPECT_EQ(rig.core.xgkickStart, 0x10u);
    const JitRunState& state = rig.jit().runState;
    EXPECT_EQ(state.lastXgkickCycle, 70u);
    EXPECT_EQ(state.xgkickStepTimed, 1);
    EXPECT_EQ(state.xgkickWindowStart, 0x10u) << "the tag comes next";
    EXPECT_EQ(state.xgkickWindowEnd, 0x20u);
    EXPECT_EQ(state.xgkickNextStep, 71u);
}

// Stepped to the clock in one go, the transfer is where the interpreter's
// cycle-by-cycle copy has it, and its window is the data still to copy.
TEST(VuJitCallbacksTest, ARunningTransferSyncsToTheClockAsTheInterpreterCopiesIt) {
    GifPacketBuilder packet;
    // Image data: one tag and 8 quadwords, 9 * 16 = 144 bytes, so the window has to end at 0x1000
    // + 144.
    packet.tag({.nloop = 8, .eop = true, .flg = 2, .nreg = 0});
    for (int n = 0; n < 8; ++n) packet.quadword(n, n);
    const std::vector<uint8_t>& chain = packet.bytes();
    VuJitRig rig("NOP", "XGKICK VI1");
    VuStepRig reference(1);
    for (VuCore* core : {&rig.core, &reference.core}) {
        std::memcpy(core->dataMemory + 0x1000, chain.data(), chain.size());
        core->vi[1] = 0x100;
    }
    vujitXgkick(rig.core, 0);
    reference.lower("XGKICK VI1");
    rig.core.cycleInternal += 9;
    vujitSyncXgkick(rig.core);
    reference.idle(9);
    EXPECT_EQ(rig.core.xgkickCopied, reference.core.xgkickCopied);
    EXPECT_EQ(rig.core.xgkickCredit, reference.core.xgkickCredit);
    EXPECT_EQ(rig.core.xgkickPacketEnd, reference.core.xgkickPacketEnd);
    const JitRunState& state = rig.jit().runState;
    EXPECT_EQ(state.xgkickWindowStart, 0x1000u + rig.core.xgkickCopied);
    EXPECT_EQ(state.xgkickWindowEnd, 0x1000u + 9 * 16);
    // Each quadword still to copy takes two cycles, less the credit already gathered. With 64
    // bytes copied and no credit, 80 would remain, and the step would come at 9 + 10 = 19.
    EXPECT_EQ(state.xgkickNextStep, 9u + 2 * (9 * 16 - rig.core.xgkickCopied) / 16 - rig.core.xgkickCredit);

    // A second XGKICK finishes the first transfer before it starts.
    rig.core.vi[1] = 0x200;
    vujitXgkick(rig.core, 0);
    ASSERT_EQ(rig.memory.chains.size(), 1u);
    EXPECT_EQ(rig.memory.chains[0], chain);
    EXPECT_EQ(rig.core.xgkickStart, 0x2000u);
}

TEST(VuJitCallbacksTest, TheProgramEndMovesTheClockPastResultsInFlightEvenPastTheLimit) {
    VuJitRig rig;
    rig.jit().runState.cycleLimit = 105;
    rig.core.cycleInternal = 100;
    // The clip flags are due at 104, P at 110 and the last vector register at 120. The limit of
    // 105 does not hold the end back: the clock goes to the latest of them, 120, and all of them
    // land.
    rig.core.vfReadyMax = 120;
    rig.core.viReadyMax = 104;
    rig.core.efu[0] = {110, vuBits(2), 0, 1};
    rig.core.efuMask = 1;
    vujitSetClip(rig.core, 0x42);
    vujitEndProgram(rig.core);
    EXPECT_EQ(rig.jit().runState.programEnded, 1u);
    EXPECT_EQ(rig.core.cycleInternal, 120u);
    EXPECT_EQ(rig.core.cycle, 120u);
    EXPECT_EQ(rig.core.clipFlag, 0x42u);
    EXPECT_EQ(rig.core.p, vuBits(2));
    EXPECT_EQ(rig.jit().runState.pendingFlagMask, 0u);
}

// A record becomes one write of the unit's flag pipeline, merged into a
// write of the same cycle; with no entry left the unit halts and says so.
TEST(VuJitCallbacksTest, HandedOverRecordsMergeByCycleOrHaltTheUnit) {
    VuJitRig rig("ADD.x VF3, VF1, VF2");
    rig.core.cycleInternal = 40;
    uint32_t result[4] = {vuBits(-1), 0, 0, 0};
    rig.core.vf[1] = vuLanes(-1, 0, 0, 0);
    vujitUpperResult(rig.core, 0, result, 2);
    // Issued in the same cycle as the upper result, so both share one record, due at 44; the FSSET
    // a cycle later gets its own, due at 45.
    vujitClip(rig.core, 0);
    rig.core.cycleInternal = 41;
    vujitSetStatus(rig.core, 0xFC0);
    vujitHandOverFlags(rig.core);
    EXPECT_EQ(rig.jit().runState.pendingFlagMask, 0u);
    ASSERT_EQ(rig.core.flagPipeMask, 0x3u) << "one write per record";
    const VuFlagWrite& first = rig.core.flagPipe[0];
    EXPECT_EQ(first.readyCycle, 44u);
    // Taken from the record, not from the clock, which already stands at 41.
    EXPECT_EQ(first.issueCycle, 40u);
    EXPECT_TRUE(first.setsMac && first.setsStatus && first.setsClip && !first.setsStickyStatus);
    EXPECT_EQ(rig.core.flagPipe[1].readyCycle, 45u);
    EXPECT_TRUE(rig.core.flagPipe[1].setsStickyStatus && !rig.core.flagPipe[1].setsStatus);
    EXPECT_EQ(rig.core.flagPipeNextReady, 44u);
    // Five cycles from 41 pass both writes. At 44 the ADD gives S and sticky S, 0x082; at 45 FSSET
    // replaces the sticky bits, which makes 0xFC2.
    for (int n = 0; n < 5; ++n) rig.core.idleCycle();
    EXPECT_EQ(rig.core.macFlag, 0x80u);
    EXPECT_EQ(rig.core.statusFlag, 0xFC2u);

    VuJitRig full;
    for (uint32_t entry = 0; entry < 8; ++entry) {
        full.core.cycleInternal = entry;
        // Fills all eight entries with writes due at 4 to 11. The clip set at 7 then finds the
        // write for 11, while the one set at 8 is due at 12 and finds neither a match nor a free
        // entry.
        full.core.queueFlagWrite(true, kAllOnes)->setsMac = 1;
    }
    full.core.cycleInternal = 7;
    vujitSetClip(full.core, 0x1);
    full.core.cycleInternal = 8;
    vujitSetClip(full.core, 0x2);
    testing::internal::CaptureStderr();
    vujitHandOverFlags(full.core);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(full.core.flagPipe[7].setsClip) << "merged into the write of cycle 11";
    EXPECT_EQ(full.core.halted, 1);
    EXPECT_EQ(report, "[VU1 reserved upper] cycle=8 pc=0x0 instruction=0xfffffff8\n");
    // The JIT's records are cleared even though one of them found no place.
    EXPECT_EQ(full.jit().runState.pendingFlagMask, 0u);
}
}  // namespace
