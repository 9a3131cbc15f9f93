/*
 * Checks how a VU core executes lower instructions: most tests poke registers straight into
 * rig.core, assemble one text instruction through VuStepRig, step it, and compare the resulting
 * registers, memory, branch state or stderr line. Table tests outside the memory fixture build a
 * new rig per row, so rows cannot affect one another. The memory fixture keeps one rig for a whole
 * table, and its loops set up the state a row depends on again before stepping. Lane values are
 * compared as raw bits, which exposes a wrong sign extension or a write outside the lane mask.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "tests/gs/gif_packet_builder.h"
#include "tests/vu/vu_step_rig.h"

namespace {

// Filler for a target register. No source operand holds 7.0, so a lane that still reads vuBits(7)
// was left alone by the instruction's lane mask.
constexpr VuVector kUntouched = vuLanes(7, 7, 7, 7);

// Compares bits rather than floats, because many expected lanes hold integers, and a float
// comparison would mishandle NaN patterns and the sign of zero.
void expectLanes(const VuVector& actual, const VuVector& expected, const std::string& what) {
    for (uint32_t lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(actual.u32[lane], expected.u32[lane]) << what << " lane " << "xyzw"[lane] << std::hex;
    }
}

// Builds the line the core must print to stderr when it halts. Cycle and pc are fixed at zero, so
// it fits only an instruction stepped first on a new rig.
std::string reservedLine(uint32_t unit, const char* half, uint32_t word) {
    char line[96];
    std::snprintf(line, sizeof(line), "[VU%u reserved %s] cycle=0 pc=0x0 instruction=0x%x\n", unit, half, word);
    return line;
}

// VI2 = 5, VI3 = -2, VI4 = 0x80F0 as a negative 16-bit value, the flags and
// TOP words set, VF1.w = 0x12348765.
void primeIntegers(VuCore& core) {
    core.vi[2] = 5;
    core.vi[3] = 0xFFFFFFFE;
    core.vi[4] = 0xFFFF80F0;
    // Stored without sign extension, unlike VI3 and VI4: the MFIR row that reads VI5 expects
    // 0xFFFF8000, so the move itself has to extend from bit 15.
    core.vi[5] = 0x8000;
    core.macFlag = 0x80F0;
    core.statusFlag = 0x2C3;
    core.clipFlag = 0x123456;
    // Both words have bits above the low ten set, so XTOP must give 0x3FF and XITOP 0x001 once the
    // value is cut to ten bits.
    core.top = 0x7FF;
    core.itop = 0x401;
    core.vf[1] = {{vuBits(1), vuBits(2), vuBits(3), 0x12348765}};
}

// The operands are picked so that a wrong width shows. FMEQ matches VI4 = 0xFFFF80F0 with a MAC
// flag of 0x80F0, so only 16 bits may be compared. FCOR yields 1 only when the OR fills all 24
// bits: 0x123456 | 0xEDCBA9 = 0xFFFFFF, while 0xEDCBA8 leaves bit 0 clear. The VI0 row proves that
// a write to register 0 is dropped.
TEST(VuLowerTest, IntegerAndFlagInstructionsWriteTheirViRegister) {
    const struct {
        const char* instruction;
        uint32_t reg;
        uint32_t value;  // VI registers keep 16-bit results sign-extended
    } rows[] = {
        {"IADD VI1, VI2, VI3", 1, 3},
        {"ISUB VI1, VI3, VI2", 1, 0xFFFFFFF9},
        {"IAND VI1, VI2, VI3", 1, 4},
        {"IOR VI1, VI2, VI3", 1, 0xFFFFFFFF},
        {"IADDI VI1, VI2, -6", 1, 0xFFFFFFFF},
        {"ISUBIU VI1, VI2, 6", 1, 0xFFFFFFFF},
        {"IADDIU VI1, VI3, 0x7FFF", 1, 0x7FFD},
        {"IADD VI0, VI2, VI2", 0, 0},
        {"MTIR VI1, VF1w", 1, 0xFFFF8765},
        {"XTOP VI1", 1, 0x3FF},
        {"XITOP VI1", 1, 0x001},
        // Flag reads are zero-extended.
        {"FSAND VI1, 0xFFF", 1, 0x2C3},
        {"FSOR VI1, 0x004", 1, 0x2C7},
        {"FSEQ VI1, 0x2C3", 1, 1},
        {"FSEQ VI1, 0x2C2", 1, 0},
        {"FMAND VI1, VI3", 1, 0x80F0},
        {"FMOR VI1, VI2", 1, 0x80F5},
        {"FMEQ VI1, VI4", 1, 1},
        {"FCEQ VI1, 0x123456", 1, 1},
        {"FCOR VI1, 0xEDCBA9", 1, 1},
        {"FCOR VI1, 0xEDCBA8", 1, 0},
        {"FCAND VI1, 0x000001", 1, 0},
        {"FCGET VI7", 7, 0x456},
    };
    for (const auto& row : rows) {
        VuStepRig rig(1);
        primeIntegers(rig.core);
        rig.lower(row.instruction);
        EXPECT_EQ(rig.core.vi[row.reg], row.value) << row.instruction;
    }
}

// MR32 rotates the lanes, so x receives y and w receives x. The last row aims at VF0, which must
// keep its constant 0, 0, 0, 1 even under a full mask.
TEST(VuLowerTest, MovesWriteTheMaskedLanesOfTheirTarget) {
    const struct {
        const char* instruction;
        uint32_t reg;
        VuVector value;
    } rows[] = {
        {"MOVE.xz VF4, VF1", 4, {{vuBits(1), vuBits(7), vuBits(3), vuBits(7)}}},
        {"MR32.xyzw VF4, VF1", 4, {{vuBits(2), vuBits(3), 0x12348765, vuBits(1)}}},
        {"MFIR.yw VF4, VI3", 4, {{vuBits(7), 0xFFFFFFFE, vuBits(7), 0xFFFFFFFE}}},
        {"MFIR.xyzw VF4, VI5", 4, {{0xFFFF8000, 0xFFFF8000, 0xFFFF8000, 0xFFFF8000}}},
        {"RGET.x VF4, R", 4, {{0x3F812345, vuBits(7), vuBits(7), vuBits(7)}}},
        {"MFP.z VF4, P", 4, {{vuBits(7), vuBits(7), 0x40490FDB, vuBits(7)}}},
        {"MOVE.xyzw VF0, VF1", 0, vuLanes(0, 0, 0, 1)},
    };
    for (const auto& row : rows) {
        VuStepRig rig(1);
        primeIntegers(rig.core);
        rig.core.vf[4] = kUntouched;
        rig.core.r = 0x3F812345;
        rig.core.p = 0x40490FDB;
        rig.lower(row.instruction);
        expectLanes(rig.core.vf[row.reg], row.value, row.instruction);
    }
}

// Fills data memory with a recognisable pattern: each word holds 0xA0000000 plus its own index, so
// a wrong address shows in the value itself. Byte 0x3FF0, for example, holds 0xA0000FFC.
class VuLowerMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t word = 0; word < rig.memory.size / 4; ++word) {
            const uint32_t value = 0xA0000000 | word;
            std::memcpy(rig.memory.data.data() + 4 * word, &value, 4);
        }
        // Quadword 3 gets different halves in each lane, so the integer loads show which half they
        // take and whether they extend its sign: 0xABCD becomes 0xFFFFABCD, 0x0123 stays positive.
        const uint32_t lanes[4] = {0x11111111, 0x2222ABCD, 0x33330123, 0x44444444};
        std::memcpy(rig.memory.data.data() + 0x30, lanes, sizeof(lanes));
    }

    uint32_t dataWord(uint32_t address) const {
        uint32_t value;
        std::memcpy(&value, rig.memory.data.data() + address, 4);
        return value;
    }

    VuStepRig rig{1};
};

// Addresses count quadwords and wrap at the end of memory: VI2 = 0 with offset -1 reads byte
// 0x3FF0. LQI reads before it steps VI2, LQD steps first, so 4 becomes 3 and reads byte 0x30. When
// an integer load names two lanes, the expected value is that of the earlier lane, z for ".zw" and
// x for ".xz".
TEST_F(VuLowerMemoryTest, LoadsWrapAroundDataMemory) {
    const struct {
        const char* instruction;
        uint32_t vi2;
        VuVector vf5;    // starts untouched
        uint32_t vi1;    // ILW, ILWR
        uint32_t vi2After;
    } rows[] = {
        // (0x3FF + 1) * 16 wraps to 0.
        {"LQ.xyzw VF5, 1(VI2)", 0x3FF, {{0xA0000000, 0xA0000001, 0xA0000002, 0xA0000003}}, 0, 0x3FF},
        {"LQ.yw VF5, -1(VI2)", 0, {{vuBits(7), 0xA0000FFD, vuBits(7), 0xA0000FFF}}, 0, 0},
        {"LQI.x VF5, (VI2++)", 0x3FF, {{0xA0000FFC, vuBits(7), vuBits(7), vuBits(7)}}, 0, 0x400},
        {"LQD.x VF5, (--VI2)", 4, {{0x11111111, vuBits(7), vuBits(7), vuBits(7)}}, 0, 3},
        {"ILW.y VI1, 0(VI2)", 3, kUntouched, 0xFFFFABCD, 3},
        {"ILW.zw VI1, 1(VI2)", 2, kUntouched, 0x0123, 2},
        {"ILW.w VI1, 0(VI2)", 3, kUntouched, 0x4444, 3},
        {"ILWR.xz VI1, (VI2)", 3, kUntouched, 0x1111, 3},
    };
    for (const auto& row : rows) {
        VuCore& core = rig.core;
        // The rig lives on across rows, so the registers a load may change are reset here.
        core.vf[5] = kUntouched;
        core.vi[1] = 0;
        core.vi[2] = row.vi2;
        rig.lower(row.instruction);
        expectLanes(core.vf[5], row.vf5, row.instruction);
        EXPECT_EQ(core.vi[1], row.vi1) << row.instruction;
        EXPECT_EQ(core.vi[2], row.vi2After) << row.instruction;
    }
}

// With VI0 as the pointer, both forms must use address 0 and leave VI0 at zero. A decrement that
// took effect would send the store to 0x3FF0 instead of word 0xC.
TEST_F(VuLowerMemoryTest, LqiAndSqiNeverStepVi0) {
    rig.lower("LQI.xyzw VF1, (VI0++)");
    expectLanes(rig.core.vf[1], {{0xA0000000, 0xA0000001, 0xA0000002, 0xA0000003}}, "LQI");
    rig.core.vf[2] = vuLanes(1, 2, 3, 4);
    rig.lower("SQD.w VF2, (--VI0)");
    EXPECT_EQ(rig.core.vi[0], 0u);
    EXPECT_EQ(dataWord(0xC), vuBits(4));
    EXPECT_EQ(dataWord(0x0), 0xA0000000u);
}

// ISW and ISWR store the low 16 bits zero-extended, so VI2 = -2 lands as 0xFFFE. SQ with offset -2
// from VI3 = 0 wraps to 0x3FE0, and lanes outside the mask must keep their pattern words.
TEST_F(VuLowerMemoryTest, StoresWriteTheirMaskedLanes) {
    const struct {
        const char* instruction;
        uint32_t address;  // of the quadword written
        uint32_t lanes[4];
        uint32_t vi3After;
    } rows[] = {
        {"SQ.xz VF1, -2(VI3)", 0x3FE0, {0x3F800000, 0xA0000FF9, 0x40400000, 0xA0000FFB}, 0},
        {"SQI.w VF1, (VI3++)", 0x0, {0xA0000000, 0xA0000001, 0xA0000002, 0x40800000}, 1},
        {"SQD.xyzw VF1, (--VI3)", 0x3FF0, {0x3F800000, 0x40000000, 0x40400000, 0x40800000}, 0xFFFFFFFF},
        {"ISW.yw VI2, 1(VI3)", 0x10, {0xA0000004, 0xFFFE, 0xA0000006, 0xFFFE}, 0},
        {"ISWR.x VI2, (VI3)", 0x0, {0xFFFE, 0xA0000001, 0xA0000002, 0xA0000003}, 0},
    };
    for (const auto& row : rows) {
        // Restores the memory pattern that the previous row's store overwrote.
        SetUp();
        rig.core.vf[1] = vuLanes(1, 2, 3, 4);
        rig.core.vi[2] = 0xFFFFFFFE;
        rig.core.vi[3] = 0;
        rig.lower(row.instruction);
        for (uint32_t lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(dataWord(row.address + 4 * lane), row.lanes[lane]) << row.instruction << " lane " << lane;
        }
        EXPECT_EQ(rig.core.vi[3], row.vi3After) << row.instruction;
    }
}

TEST_F(VuLowerMemoryTest, StoresWaitACycleWhileXgkickRuns) {
    GifPacketBuilder packet;
    // The tag announces eight loops of image data, enough to keep the transfer running while the
    // next store is issued.
    packet.tag({.nloop = 8, .eop = true, .flg = 2, .nreg = 0});
    const std::vector<uint8_t>& chain = packet.bytes();
    std::memcpy(rig.memory.data.data() + 0x1000, chain.data(), chain.size());
    // XGKICK takes a quadword address, so 0x100 starts at byte 0x1000.
    rig.core.vi[1] = 0x100;
    rig.lower("XGKICK VI1");
    EXPECT_EQ(rig.core.xgkickActive, 1);
    EXPECT_EQ(rig.core.xgkickStart, 0x1000u);
    rig.core.vf[1] = vuLanes(1, 2, 3, 4);
    rig.lower("SQ.x VF1, 0x20(VI0)");
    // The store targets 0x20 * 16 = 0x200. Right after it the old pattern word (index 0x80) must
    // still be there, and one idle step later the new value.
    EXPECT_EQ(dataWord(0x200), 0xA0000080u);
    rig.idle(1);
    EXPECT_EQ(dataWord(0x200), vuBits(1));
}

// Relative targets count 8-byte pairs from the one after the branch: 0x100 + 8 + 3 * 8 = 0x120.
// The link is the pair index after the delay slot, (0x100 + 16) / 8 = 0x22. Targets wrap to the
// unit's micro memory, so 0x3FF8 + 16 becomes 0x8 on VU1. A branch not taken must leave target and
// delay at zero.
TEST(VuLowerTest, BranchesSetTheirTargetAndLink) {
    const struct {
        uint32_t unit;
        uint32_t tpc;
        const char* instruction;
        bool taken;
        uint32_t target;
        uint32_t vi15;  // the link register, 0 when not linked
    } rows[] = {
        {1, 0x100, "BAL VI15, 3", true, 0x120, 0x22},
        {1, 0x3FF8, "B 1", true, 0x8, 0},
        {1, 0x0, "B -1", true, 0x0, 0},
        {0, 0x0, "JR VI1", true, 0x0, 0},  // VI1 = 0x1000: 0x8000 wraps on VU0
        {1, 0x40, "JALR VI15, VI2", true, 0x28, 0xA},
        {1, 0x0, "IBEQ VI2, VI3, 2", false, 0, 0},
        {1, 0x0, "IBNE VI2, VI3, 2", true, 0x18, 0},
        {1, 0x0, "IBLTZ VI3, 2", true, 0x18, 0},
        {1, 0x0, "IBGEZ VI3, 2", false, 0, 0},
        {1, 0x0, "IBGTZ VI0, 2", false, 0, 0},
        {1, 0x0, "IBLEZ VI0, 2", true, 0x18, 0},
    };
    for (const auto& row : rows) {
        VuStepRig rig(row.unit);
        rig.core.tpc = row.tpc;
        rig.core.vi[1] = 0x1000;
        rig.core.vi[2] = 5;
        rig.core.vi[3] = 0xFFFFFFFE;
        rig.lower(row.instruction);
        EXPECT_EQ(rig.core.branchPending, row.taken ? 1 : 0) << row.instruction;
        EXPECT_EQ(rig.core.branchTarget, row.target) << row.instruction;
        EXPECT_EQ(rig.core.branchDelay, row.taken ? 1u : 0u) << row.instruction;
        EXPECT_EQ(rig.core.vi[15], row.vi15) << row.instruction;
    }
}

// 0x7FFF + 0x7FFF = 0xFFFE, which is -2 as a 16-bit value, so the branch must be taken even though
// both addends were positive.
TEST(VuLowerTest, IaddiuWrapsToANegativeValueThatIbltzTakes) {
    VuStepRig rig(1);
    rig.lower("IADDIU VI1, VI0, 0x7FFF");
    rig.lower("IADDIU VI2, VI1, 0x7FFF");
    EXPECT_EQ(rig.core.vi[2] & 0xFFFF, 0xFFFEu);
    rig.lower("IBLTZ VI2, 4");
    EXPECT_EQ(rig.core.branchPending, 1);
    EXPECT_EQ(rig.core.branchTarget, 0x28u);
}

// A branch right after an integer write compares the value from before it.
TEST(VuLowerTest, BranchesReadTheViBackup) {
    VuStepRig rig(1);
    rig.core.vi[1] = 5;
    rig.core.vi[2] = 5;
    // The backup holds 4 while VI1 already holds 5. IBNE against VI2 = 5 is therefore taken only
    // if it reads the backup, and the IADD below must read the live 5 to reach 10.
    rig.core.viBackupValue = 4;
    rig.core.viBackupReg = 1;
    rig.core.viBackupValid = 1;
    rig.lower("IBNE VI1, VI2, 1");
    EXPECT_EQ(rig.core.branchPending, 1);
    rig.core.branchPending = 0;
    rig.lower("IADD VI3, VI1, VI2");
    EXPECT_EQ(rig.core.vi[3], 10u);
}

TEST(VuLowerTest, FcandSeesAClipJudgementOnceItLands) {
    VuStepRig rig(1);
    // x = 2 lies beyond w = 1, which sets the lowest clip bit, while y and z lie inside. Three
    // idle steps are too few for the first FCAND to see it.
    rig.core.vf[1] = vuLanes(2, 0, 0, 0);
    rig.core.vf[2] = vuLanes(0, 0, 0, 1);
    rig.upper("CLIPw.xyz VF1, VF2");
    rig.idle(3);
    rig.lower("FCAND VI1, 0x000001");
    EXPECT_EQ(rig.core.vi[1], 0u);
    rig.idle(1);
    rig.lower("FCAND VI1, 0x000001");
    EXPECT_EQ(rig.core.vi[1], 1u);
}

TEST(VuLowerTest, TheRRegisterStepsItsShiftRegister) {
    VuStepRig rig(1);
    rig.core.vf[1] = {{0, 0, 0xFFFFFFFF, 0}};
    rig.lower("RINIT R, VF1z");
    // R keeps the low 23 bits under the exponent of 1.0. RNEXT shifts the all-ones pattern left
    // and brings in a 0, giving 0x3FFFFFFE, and writes that new value to VF2. RXOR then gives
    // 0x7FFFFE ^ 0x400001 = 0x3FFFFF in the low bits.
    EXPECT_EQ(rig.core.r, 0x3FFFFFFFu);
    rig.lower("RNEXT.xyzw VF2, R");
    EXPECT_EQ(rig.core.r, 0x3FFFFFFEu);
    expectLanes(rig.core.vf[2], {{0x3FFFFFFE, 0x3FFFFFFE, 0x3FFFFFFE, 0x3FFFFFFE}}, "RNEXT");
    rig.core.vf[1] = {{0x00400001, 0, 0, 0}};
    rig.lower("RXOR R, VF1x");
    EXPECT_EQ(rig.core.r, 0x3FBFFFFFu);
}

TEST(VuLowerTest, Vu1OnlyInstructionsAreReservedOnVu0) {
    const char* const instructions[] = {
        "ESADD P, VF1", "ERSADD P, VF1", "ELENG P, VF1", "ERLENG P, VF1", "EATANxy P, VF1", "EATANxz P, VF1",
        "ESUM P, VF1", "ESQRT P, VF1x", "ERSQRT P, VF1x", "ERCPR P, VF1x", "ESIN P, VF1x", "EATAN P, VF1x",
        "EEXP P, VF1x", "WAITP", "MFP.x VF2, P", "XGKICK VI1",
    };
    for (const char* instruction : instructions) {
        const uint32_t word = vu_encoder::lowerWord(instruction);
        for (const uint32_t unit : {0u, 1u}) {
            VuStepRig rig(unit);
            // Capturing starts before the step because the message is part of the result: VU0 must
            // halt and print the word, VU1 must run on in silence.
            testing::internal::CaptureStderr();
            rig.core.stepLower(word);
            const std::string line = testing::internal::GetCapturedStderr();
            EXPECT_EQ(rig.core.halted, unit == 0 ? 1 : 0) << instruction << " on VU" << unit;
            EXPECT_EQ(line, unit == 0 ? reservedLine(0, "lower", word) : "") << instruction;
        }
    }
}

// Each row fills one queue completely before stepping an instruction that needs a slot in it. The
// core must then halt and print a negative code where the instruction word would normally stand.
TEST(VuLowerTest, AFullQueueHaltsWithItsCode) {
    const auto fillFlagPipe = [](VuCore& core) {
        // All eight entries become ready only from cycle 100 on, so none can drain and free a slot
        // during the step.
        for (uint32_t entry = 0; entry < 8; ++entry) core.flagPipe[entry] = {100 + entry, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
        core.flagPipeMask = 0xFF;
        core.flagPipeNextReady = 100;
    };
    const struct {
        std::function<void(VuCore&)> fill;
        bool upper;
        const char* instruction;
        int32_t code;
    } rows[] = {
        {fillFlagPipe, true, "ADD.x VF1, VF1, VF1", -1},
        {fillFlagPipe, false, "FSSET 0x40", -2},
        {fillFlagPipe, true, "CLIPw.xyz VF1, VF2", -3},
        {fillFlagPipe, false, "FCSET 1", -6},
        {[](VuCore& core) {
             core.efu[0] = core.efu[1] = {50, 0, 0, 1};
             core.efuMask = 3;
         },
         false, "ESUM P, VF1", -7},
        {[](VuCore& core) {
             // The kick must be marked active, since it is what makes a store queue up instead of
             // writing at once.
             core.xgkickActive = 1;
             core.storeQueueMask = 0xFF;
         },
         false, "SQ.xyzw VF1, 0(VI0)", -4},
    };
    for (const auto& row : rows) {
        VuStepRig rig(1);
        row.fill(rig.core);
        testing::internal::CaptureStderr();
        if (row.upper) {
            rig.upper(row.instruction);
        } else {
            rig.lower(row.instruction);
        }
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rig.core.halted, 1) << row.instruction;
        // The code is printed as an unsigned word, so -4 appears as 0xfffffffc.
        EXPECT_EQ(line, reservedLine(1, row.upper ? "upper" : "lower", static_cast<uint32_t>(row.code)))
            << row.instruction;
    }
}

}  // namespace
