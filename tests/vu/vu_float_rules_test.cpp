#include <gtest/gtest.h>

#include <cstdint>

#include "tests/vu/vu_scalar_rows.h"
#include "tests/vu/vu_step_rig.h"

namespace {

using namespace vu_test_values;
using namespace vu_scalar_rows;

void expectLanes(const VuVector& actual, const VuVector& expected, const char* what) {
    for (uint32_t lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(actual.u32[lane], expected.u32[lane]) << what << " lane " << "xyzw"[lane] << std::hex;
    }
}

struct FlagRow {
    const char* instruction;  // writes VF3 from VF1, VF2 and ACC
    bool exact;
    VuVector fs;
    VuVector ft;
    VuVector acc;
    VuVector result;  // VF3 starts at zero
    uint32_t mac;     // four cycles later; the MAC flag starts as 0xFFFF
    uint32_t status;
};

// MAC bits: Z of x, y, z, w in 3..0, S in 7..4, U in 11..8, O in 15..12.
// Status: Z S U O in bits 0-3, the sticky copies in 6-9.
const FlagRow kFlagRows[] = {
    {"ADD.x VF3, VF1, VF2", true, {{kMax}}, {{kMax}}, {}, {{kMax}}, 0x8000, 0x208},
    {"MUL.x VF3, VF1, VF2", true, vuLanes(1e-30f, 0, 0, 0), vuLanes(1e-30f, 0, 0, 0), {}, {}, 0x0808, 0x145},
    {"ADD.x VF3, VF1, VF2", true, vuLanes(2, 0, 0, 0), vuLanes(-2, 0, 0, 0), {}, {}, 0x0008, 0x041},
    {"MUL.x VF3, VF1, VF2", true, vuLanes(-0.0f, 0, 0, 0), vuLanes(5, 0, 0, 0), {}, {{0x80000000}}, 0x0088, 0x0C3},
    // The sum is exact; only the product MAX x 2 overflows, in the sticky bits.
    {"MADD.x VF3, VF1, VF2", true, {{kMax}}, vuLanes(2, 0, 0, 0), {{kNegativeMax}}, {{kMax}}, 0, 0x200},
    // Infinity and NaN patterns are read as the signed largest finite value.
    {"MUL.x VF3, VF1, VF2", true, {{kInfinity}}, vuLanes(0.5f, 0, 0, 0), {}, {{0x7EFFFFFF}}, 0, 0},
    {"ADD.x VF3, VF1, VF2", true, {{0xFFC00000}}, {}, {}, {{kNegativeMax}}, 0x0080, 0x082},
    // A denormal operand is a zero.
    {"MUL.x VF3, VF1, VF2", true, {{0x00000001}}, {{0x71800000}}, {}, {}, 0x0008, 0x041},
    // Rounding toward zero: 1 + 1.5 ulp keeps one ulp.
    {"ADD.x VF3, VF1, VF2", true, vuLanes(1, 0, 0, 0), {{0x34400000}}, {}, {{0x3F800001}}, 0, 0},
    // Each lane in its own MAC bits: x zero, y negative, w overflows negatively.
    {"SUB.xyzw VF3, VF1, VF2", true, {{vuBits(1), vuBits(1), vuBits(3), kNegativeMax}},
     {{vuBits(1), vuBits(2), vuBits(1), kMax}}, {}, {{0, vuBits(-1), vuBits(2), kNegativeMax}}, 0x1058, 0x2CB},
    // Products of different signs raise the sticky S only.
    {"MADD.x VF3, VF1, VF2", true, vuLanes(-2, 0, 0, 0), vuLanes(3, 0, 0, 0), vuLanes(10, 0, 0, 0),
     vuLanes(4, 0, 0, 0), 0, 0x080},
    {"MSUB.x VF3, VF1, VF2", true, vuLanes(2, 0, 0, 0), vuLanes(3, 0, 0, 0), vuLanes(1, 0, 0, 0),
     vuLanes(-5, 0, 0, 0), 0x0080, 0x082},
    // Fast mode: exponent 255 becomes the largest finite value, no flag moves.
    {"ADD.x VF3, VF1, VF2", false, {{kMax}}, {{kMax}}, {}, {{kMax}}, 0xFFFF, 0},
    {"ADD.x VF3, VF1, VF2", false, {{kInfinity}}, vuLanes(1, 0, 0, 0), {}, {{kMax}}, 0xFFFF, 0},
    {"MUL.x VF3, VF1, VF2", false, vuLanes(1e-30f, 0, 0, 0), vuLanes(1e-30f, 0, 0, 0), {}, {}, 0xFFFF, 0},
};

TEST(VuFloatRulesTest, ResultsAndFlagsFollowTheUnitsRules) {
    for (const FlagRow& row : kFlagRows) {
        VuStepRig rig(1, row.exact);
        rig.core.vf[1] = row.fs;
        rig.core.vf[2] = row.ft;
        rig.core.acc = row.acc;
        rig.core.macFlag = 0xFFFF;
        rig.upper(row.instruction);
        rig.landFlags();
        const std::string what = std::string(row.instruction) + (row.exact ? " exact" : " fast");
        expectLanes(rig.core.vf[3], row.result, what.c_str());
        EXPECT_EQ(rig.core.macFlag, row.mac) << what;
        EXPECT_EQ(rig.core.statusFlag, row.status) << what;
    }
}

TEST(VuFloatRulesTest, FlagsLandFourCyclesAfterTheInstruction) {
    VuStepRig rig(1);
    rig.core.vf[1] = vuLanes(-1, 0, 0, 0);
    rig.upper("ADD.x VF3, VF1, VF0");
    rig.idle(3);
    EXPECT_EQ(rig.core.macFlag, 0u);
    rig.idle(1);
    EXPECT_EQ(rig.core.macFlag, 0x80u);
    EXPECT_EQ(rig.core.statusFlag, 0x82u);
}

// FSSET and FCSET replace what an upper instruction of the same pair writes
// to the same flag; the rest of its write stays.
TEST(VuFloatRulesTest, FlagSetsOfAPairReplaceTheUpperWrite) {
    VuStepRig rig(1);
    rig.core.statusFlag = 0x005;
    rig.core.vf[1] = vuLanes(-1, 0, 0, 0);
    rig.upper("ADD.x VF3, VF1, VF0");
    rig.lower("FSSET 0xFC0");
    rig.landFlags();
    EXPECT_EQ(rig.core.macFlag, 0x80u);
    EXPECT_EQ(rig.core.statusFlag, 0xFC5u);

    rig.core.vf[1] = vuLanes(2, 0, 0, 0);
    rig.core.vf[2] = vuLanes(0, 0, 0, 1);
    rig.upper("CLIPw.xyz VF1, VF2");
    rig.lower("FCSET 0xABCDEF");
    rig.landFlags();
    EXPECT_EQ(rig.core.clipFlag, 0xABCDEFu);
    EXPECT_EQ(rig.core.clipShadow, 0xABCDEFu);
}

TEST(VuFloatRulesTest, FdivResultsAndTheirStatusLandAfterTheirLatency) {
    for (const FdivRow& row : kFdivRows) {
        VuStepRig rig(1);
        rig.core.vf[1] = vuLanes(row.numerator, 0, 0, 0);
        rig.core.vf[2] = vuLanes(row.denominator, 0, 0, 0);
        rig.lower(row.instruction);
        rig.idle(row.latency - 1);
        EXPECT_EQ(rig.core.q, kVuOneBits) << row.instruction << " " << row.numerator << " " << row.denominator;
        rig.idle(1);
        EXPECT_EQ(rig.core.q, row.q) << row.instruction << " " << row.numerator << " " << row.denominator;
        EXPECT_EQ(rig.core.statusFlag, row.status) << row.instruction << " " << row.numerator;
    }
}

TEST(VuFloatRulesTest, EfuResultsLandInPAfterTheirLatency) {
    for (const EfuRow& row : kEfuRows) {
        VuStepRig rig(1);
        rig.core.p = 0xDEADBEEF;
        rig.core.vf[1] = row.fs;
        rig.lower(row.instruction);
        EXPECT_EQ(rig.core.efuFreeCycle, row.latency - 1) << row.instruction;
        rig.idle(row.latency - 1);
        EXPECT_EQ(rig.core.p, 0xDEADBEEFu) << row.instruction;
        rig.idle(1);
        EXPECT_EQ(rig.core.p, row.p) << row.instruction << " " << std::hex << row.fs.u32[0];
    }
}

}  // namespace
