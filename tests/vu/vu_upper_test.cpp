/*
 * Runs single upper instructions on a fresh VuStepRig and compares registers and flags bit for
 * bit. Results can be read right after the step, but MAC, status and clip flags arrive four cycles
 * later, so the tests idle before they read those. The table covers arithmetic and conversions;
 * separate tests cover VF0, the outer product, overlapping CLIPs and reserved encodings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/vu/vu_step_rig.h"

namespace {

// No row computes a 7, so a 7 in a result means that the lane was not written.
constexpr VuVector kUntouched = vuLanes(7, 7, 7, 7);

// Compares bits, not floats, so -0 and +0 count as different and integer results need no
// conversion.
void expectLanes(const VuVector& actual, const VuVector& expected, const std::string& what) {
    for (uint32_t lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(actual.u32[lane], expected.u32[lane]) << what << " lane " << "xyzw"[lane] << std::hex;
    }
}

struct UpperRow {
    const char* instruction;  // VF1 and VF2 in, VF3 or ACC out
    VuVector fs;
    VuVector ft;
    float i;
    float q;
    VuVector result;  // VF3, or ACC for the accumulator forms; both start untouched
    // Four bits per condition with x highest: zero in bits 0-3, sign in bits 4-7. A negative y
    // gives 0x40, a zero w gives 0x1.
    uint32_t mac;     // four cycles later; 0xFFFF where nothing sets it
};

// The accumulator starts at 7, so MADDAy with ft.y = 2 gives 7 + 1 * 2 = 9 in x. Conversions cut
// towards zero and saturate: -3.7 becomes -3, and 2^31 becomes 0x7FFFFFFF. ITOF0 of 0x7FFFFFFF
// stays at 0x4EFFFFFF, just below 2^31. ABS turns an infinity pattern into the largest finite
// value and a denormal into 0.
const UpperRow kUpperRows[] = {
    {"MULx.xyz VF3, VF1, VF2", vuLanes(1, 2, 3, 4), vuLanes(10, 20, 30, 40), 0, 0, vuLanes(10, 20, 30, 7), 0},
    {"ADDq.xy VF3, VF1, Q", vuLanes(1, -2, 3, 4), {}, 0, 0.5f, vuLanes(1.5f, -1.5f, 7, 7), 0x40},
    {"SUBi.w VF3, VF1, I", vuLanes(0, 0, 0, 1), {}, 1, 0, vuLanes(7, 7, 7, 0), 0x1},
    {"MADDAy.xyzw ACC, VF1, VF2", vuLanes(1, 2, 3, 4), vuLanes(0, 2, 0, 0), 0, 0, vuLanes(9, 11, 13, 15), 0},
    // The second operand wins unless fs is greater (less): MAX(-0, +0) = +0.
    {"MAX.xyzw VF3, VF1, VF2", vuLanes(-0.0f, 1, -1, 5), vuLanes(0, 2, -2, 5), 0, 0, vuLanes(0, 2, -1, 5), 0xFFFF},
    {"MINIi.xyzw VF3, VF1, I", vuLanes(-0.0f, 1, -1, 5), {}, 0, 0, vuLanes(0, 0, -1, 0), 0xFFFF},
    {"ABS.xyzw VF3, VF1", {{vuBits(-1), 0xFF800000, 0x80000000, 0x80000001}}, {}, 0, 0,
     {{vuBits(1), 0x7F7FFFFF, 0, 0}}, 0xFFFF},
    {"ITOF0.xyzw VF3, VF1", {{0x80000000, 0x7FFFFFFF, 1, 0xFFFFFFFF}}, {}, 0, 0,
     {{0xCF000000, 0x4EFFFFFF, vuBits(1), vuBits(-1)}}, 0xFFFF},
    {"ITOF4.xyzw VF3, VF1", {{24, static_cast<uint32_t>(-8), 0, 1}}, {}, 0, 0, vuLanes(1.5f, -0.5f, 0, 0.0625f), 0xFFFF},
    {"ITOF12.xy VF3, VF1", {{4096, 6144}}, {}, 0, 0, vuLanes(1, 1.5f, 7, 7), 0xFFFF},
    {"ITOF15.xy VF3, VF1", {{32768, static_cast<uint32_t>(-16384)}}, {}, 0, 0, vuLanes(1, -0.5f, 7, 7), 0xFFFF},
    // 2^31, -2^31, -2^31 - 256 and -3.7.
    {"FTOI0.xyzw VF3, VF1", {{0x4F000000, 0xCF000000, 0xCF000001, vuBits(-3.7f)}}, {}, 0, 0,
     {{0x7FFFFFFF, 0x80000000, 0x80000000, 0xFFFFFFFD}}, 0xFFFF},
    // 2^28, -2^28, 1.5 and an infinity pattern.
    {"FTOI4.xyzw VF3, VF1", {{0x4D800000, 0xCD800000, vuBits(1.5f), 0x7F800000}}, {}, 0, 0,
     {{0x7FFFFFFF, 0x80000000, 24, 0x7FFFFFFF}}, 0xFFFF},
    {"FTOI12.xy VF3, VF1", vuLanes(0.5f, -1.25f, 0, 0), {}, 0, 0,
     {{2048, static_cast<uint32_t>(-5120), vuBits(7), vuBits(7)}}, 0xFFFF},
    {"FTOI15.xy VF3, VF1", vuLanes(1, 0.5f, 0, 0), {}, 0, 0, {{32768, 16384, vuBits(7), vuBits(7)}}, 0xFFFF},
};

TEST(VuUpperTest, InstructionsComputeTheirLanesAndFlags) {
    for (const UpperRow& row : kUpperRows) {
        VuStepRig rig(1);
        VuCore& core = rig.core;
        core.vf[1] = row.fs;
        core.vf[2] = row.ft;
        core.vf[3] = core.acc = kUntouched;
        core.i = vuBits(row.i);
        core.q = vuBits(row.q);
        // Preset so that an instruction that leaves the MAC flag alone can be told from one that
        // clears it.
        core.macFlag = 0xFFFF;
        rig.upper(row.instruction);
        rig.landFlags();
        const bool toAcc = std::string(row.instruction).find("ACC") != std::string::npos;
        expectLanes(toAcc ? core.acc : core.vf[3], row.result, row.instruction);
        // The destination not named by the instruction must keep its sevens.
        expectLanes(toAcc ? core.vf[3] : core.acc, kUntouched, row.instruction);
        EXPECT_EQ(core.macFlag, row.mac) << row.instruction;
    }
}

TEST(VuUpperTest, Vf0KeepsItsValueWhileFlagsAreProduced) {
    VuStepRig rig(1);
    rig.core.vf[1] = vuLanes(0, 0, 0, 1);
    rig.core.vf[2] = vuLanes(0, 0, 0, -3);
    rig.upper("ADD.w VF0, VF1, VF2");
    rig.landFlags();
    expectLanes(rig.core.vf[0], vuLanes(0, 0, 0, 1), "VF0");
    // 1 - 3 = -2 sets the sign bit of w, although the result itself is discarded.
    EXPECT_EQ(rig.core.macFlag, 0x10u);
    // The sign flag 0x2 and its sticky copy, 0x2 moved up six bits to 0x80.
    EXPECT_EQ(rig.core.statusFlag, 0x82u);

    // No lanes: no result and no flag write.
    rig.upper("ADD VF3, VF1, VF2");
    // The earlier ADD's flags have already landed, so any bit here would come from this
    // instruction.
    EXPECT_EQ(rig.core.flagPipeMask, 0u);
}

TEST(VuUpperTest, OuterProductFormsGiveTheCrossProduct) {
    VuStepRig rig(1);
    rig.core.vf[1] = vuLanes(1, 2, 3, 9);
    rig.core.vf[2] = vuLanes(4, 5, 6, 9);
    rig.core.vf[3] = kUntouched;
    rig.upper("OPMULA.xyzw ACC, VF1, VF2");
    // Each lane multiplies the other two axes: 2 * 6, 3 * 4 and 1 * 5, with w cleared.
    expectLanes(rig.core.acc, vuLanes(12, 12, 5, 0), "ACC");
    // The operands are swapped to subtract the opposite products: 12 - 5 * 3 = -3, 12 - 6 * 1 = 6
    // and 5 - 4 * 2 = -3. Lane w is not selected and keeps its 7.
    rig.upper("OPMSUB.xyz VF3, VF2, VF1");
    rig.landFlags();
    expectLanes(rig.core.vf[3], vuLanes(-3, 6, -3, 7), "VF1 x VF2");
    // Sign bits of x (0x80) and z (0x20).
    EXPECT_EQ(rig.core.macFlag, 0xA0u);
}

// Each CLIP shifts the clip flag by one judgement of six bits.
TEST(VuUpperTest, ClipOnConsecutiveCyclesShiftsTheClipFlag) {
    VuStepRig rig(1);
    VuCore& core = rig.core;
    core.vf[1] = vuLanes(2, -2, 0.5f, 0);
    core.vf[2] = vuLanes(0, 0, 0, 1);
    // Against w = 0 the threshold is the largest denormal pattern.
    core.vf[4] = {{vuBits(1), 0x00000001, 0, 0}};
    core.vf[5] = {};
    core.vf[6] = vuLanes(-0.5f, 3, -3, 0);
    // The magnitude of w is the limit, so -2 judges against 2: -0.5 is inside, 3 and -3 are
    // outside.
    core.vf[7] = vuLanes(0, 0, 0, -2);
    rig.upper("CLIPw.xyz VF1, VF2");  // x+ y-
    rig.idle(1);
    rig.upper("CLIPw.xyz VF4, VF5");  // x+
    rig.idle(1);
    rig.upper("CLIPw.xyz VF6, VF7");  // y+ z-
    // The shadow holds all three judgements at once, oldest highest: 0x09 << 12, 0x01 << 6 and
    // 0x24 make 0x9064.
    EXPECT_EQ(core.clipShadow, 0x9064u);
    rig.idle(2);
    // Cycle 4: only the first CLIP, issued at 0, has reached the visible flag. The third, issued
    // at 2, follows at 6.
    EXPECT_EQ(core.clipFlag, 0x09u);
    rig.idle(2);
    EXPECT_EQ(core.clipFlag, 0x9064u);
}

// When the low six bits are 0x3C or more, the index is bits 6 and up times four plus the low two
// bits: 0x2BF gives 10 * 4 + 3 = 43.
TEST(VuUpperTest, ReservedSecondTableIndicesHalt) {
    const struct {
        uint32_t word;
        bool reserved;
    } cases[] = {
        {0x2BF, true},   // index 43
        {0x33D, true},   // index 49
        {0x2FF, false},  // index 47, NOP
        {0x33C, false},  // index 48, NOP
        {0x30, true},    // function 48
        {0x3B, true},    // function 59
    };
    for (const auto& c : cases) {
        VuStepRig rig(1);
        testing::internal::CaptureStderr();
        rig.core.stepUpper(c.word);
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rig.core.halted, c.reserved ? 1 : 0) << std::hex << c.word;
        char expected[96];
        std::snprintf(expected, sizeof(expected), "[VU1 reserved upper] cycle=0 pc=0x0 instruction=0x%x\n", c.word);
        // A NOP must also stay silent, so its expected text is empty.
        EXPECT_EQ(line, c.reserved ? expected : "") << std::hex << c.word;
    }
}

}  // namespace
