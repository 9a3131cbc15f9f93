/*
 * Tests the unit's clock by calling its timing methods directly instead of running programs.
 * Decoded pairs are stamped and asked for their issue cycle, and result queues are filled by hand,
 * after which idleCycle or stallUntil moves the clock and the tests look at what has landed. Every
 * queue has a mask of occupied records that must agree with the records' own active fields, so
 * tests that fill a record set its mask bit too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "tests/gs/gif_packet_builder.h"
#include "tests/vu/vu_micro_encoder.h"
#include "tests/vu/vu_test_memory.h"
#include "vu/vu_core.h"

namespace {

// GoogleTest builds a new fixture for each test, so core and memory are shared only among the
// cases inside one test; the loops over cases reset the core themselves.
class VuTimingTest : public ::testing::Test {
protected:
    VuDecodedPair decode(const char* upper, const char* lower) const {
        const uint64_t words = vu_encoder::pair(upper, lower);
        uint8_t bytes[8];
        std::memcpy(bytes, &words, sizeof(bytes));
        return core.decodePair(bytes, 0);
    }

    // The pair issues this cycle; the clock moves on by one.
    void issue(const VuDecodedPair& pair) {
        // Stamps before the clock moves, so latencies count from the issue cycle: an ADD issued at
        // 0 is ready at 4, while the next pair could issue at 1. Nothing is executed, only timing
        // is recorded.
        core.markResultReady(pair);
        core.idleCycle();
    }

    VuTestMemory memory{1};
    VuCore core{1};
};

TEST_F(VuTimingTest, DependentPairsWaitForTheResultsTheyRead) {
    const struct {
        const char* firstUpper;
        const char* firstLower;
        const char* secondUpper;
        const char* secondLower;
        // 1 means no wait, as the clock already stands there after the first pair.
        uint64_t issue;  // of the second pair, the first having issued at cycle 0
    } cases[] = {
        {"ADD.xyzw VF1, VF2, VF3", "NOP", "MUL.xyzw VF4, VF1, VF2", "NOP", 4},
        {"ADD.x VF1, VF2, VF3", "NOP", "MUL.y VF4, VF1, VF2", "NOP", 1},
        {"ADD.xyzw VF1, VF2, VF3", "NOP", "NOP", "SQ.w VF1, 0(VI2)", 4},
        {"MULA.xyzw ACC, VF1, VF2", "NOP", "MADD.xyzw VF3, VF1, VF2", "NOP", 1},
        {"NOP", "ILW.x VI1, 0(VI2)", "NOP", "IADD VI3, VI1, VI2", 4},
        {"NOP", "IADDIU VI1, VI1, 1", "NOP", "IBNE VI1, VI2, 1", 1},
        {"NOP", "LQI.xyzw VF1, (VI2++)", "NOP", "IADD VI3, VI2, VI2", 1},
        {"NOP", "LQI.xyzw VF1, (VI2++)", "ADD.x VF3, VF1, VF1", "NOP", 4},
        {"NOP", "MFIR.x VF1, VI2", "NOP", "MTIR VI3, VF1x", 4},
        {"NOP", "LOI 1.0", "ADDi.x VF1, VF0, I", "NOP", 1},
        // Upper and lower name one register: only the upper's lanes are stamped.
        {"ADD.x VF1, VF2, VF3", "MOVE.y VF1, VF4", "ADD.y VF5, VF1, VF1", "NOP", 1},
        {"ADD.x VF1, VF2, VF3", "MOVE.y VF1, VF4", "ADD.x VF5, VF1, VF1", "NOP", 4},
    };
    for (const auto& c : cases) {
        core.reset();
        issue(decode(c.firstUpper, c.firstLower));
        const VuDecodedPair second = decode(c.secondUpper, c.secondLower);
        const uint64_t at = core.issueCycle(second);
        EXPECT_EQ(at, c.issue) << c.firstLower << " then " << c.secondUpper << " / " << c.secondLower;
        core.stallUntil(at);
        EXPECT_EQ(core.cycleInternal, at);
        // Asking again after the stall must give the same cycle; a later answer would make the
        // pair wait twice.
        EXPECT_EQ(core.issueCycle(second), at);
    }
}

// Each case fakes a busy unit at cycle 0 by writing its record: ready cycle first, active mark
// last. An inactive record holds nothing up even with a ready cycle of 7, and WAITP waits for the
// later of two results, 20 rather than 15. For a busy XGKICK the answer is just the next cycle,
// not the end of the transfer.
TEST_F(VuTimingTest, LowerUnitsWaitWhileBusy) {
    const struct {
        std::function<void(VuCore&)> busy;
        const char* lower;
        uint64_t issue;
    } cases[] = {
        {[](VuCore& vu) { vu.fdiv = {7, 0, 0, 1}; }, "DIV Q, VF1x, VF2x", 7},
        {[](VuCore& vu) { vu.fdiv = {7, 0, 0, 1}; }, "WAITQ", 7},
        {[](VuCore& vu) { vu.fdiv = {13, 0, 0, 1}; }, "RSQRT Q, VF1x, VF2x", 13},
        {[](VuCore& vu) { vu.fdiv = {7, 0, 0, 1}; }, "IADD VI1, VI2, VI3", 0},
        {[](VuCore& vu) { vu.fdiv = {7, 0, 0, 0}; }, "WAITQ", 0},
        {[](VuCore& vu) { vu.efuFreeCycle = 12; }, "ESADD P, VF1", 12},
        {[](VuCore& vu) { vu.efuFreeCycle = 12; }, "WAITP", 12},
        {[](VuCore& vu) {
             vu.efu[0] = {20, 0, 0, 1};
             vu.efu[1] = {15, 0, 0, 1};
         },
         "WAITP", 20},
        {[](VuCore& vu) { vu.xgkickActive = 1; }, "XGKICK VI1", 1},
    };
    for (const auto& c : cases) {
        core.reset();
        core.fdiv = {};
        core.efu[0] = core.efu[1] = {};
        c.busy(core);
        EXPECT_EQ(core.issueCycle(decode("NOP", c.lower)), c.issue) << c.lower;
        // The kick was only a flag with no packet behind it, so it is taken back before the core
        // is used again.
        core.xgkickActive = 0;
    }
}

TEST_F(VuTimingTest, ADirectWriteOutlivesAnOlderQueuedWriteToItsLane) {
    for (const bool direct : {true, false}) {
        core.reset();
        core.queueVfWrite(1, 0x8, VuVector{{0x3F800000, 0, 0, 0}}, 4);
        core.idleCycle();
        if (direct) {
            core.vf[1].u32[0] = 0x40000000;
            core.supersedeQueuedVfWrites(1, 0x8);
        }
        core.stallUntil(10);
        EXPECT_EQ(core.vf[1].u32[0], direct ? 0x40000000u : 0x3F800000u);
        EXPECT_EQ(core.vfQueueMask, 0u);
    }
}

TEST_F(VuTimingTest, TheSeventeenthOutstandingVfWriteHalts) {
    // Sixteen different registers fill the sixteen records, so no write can replace another.
    for (uint8_t n = 0; n < 16; ++n) {
        core.queueVfWrite(static_cast<uint8_t>(1 + n), 0xF, VuVector{}, 6);
    }
    EXPECT_EQ(core.halted, 0);
    // Set so that the report's pc can be recognised as coming from tpc.
    core.tpc = 0x28;
    testing::internal::CaptureStderr();
    core.queueVfWrite(20, 0xF, VuVector{}, 6);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VU1 reserved lower] cycle=0 pc=0x28 instruction=0xfffffff7\n");
    EXPECT_EQ(core.halted, 1);
    // The refused write leaves the sixteen queued ones in place.
    EXPECT_EQ(core.vfQueueMask, 0xFFFFu);
}

TEST_F(VuTimingTest, AStallDuringXgkickSkipsAheadWithOneCopyStep) {
    // The chain starts two quadwords before the end of data memory, so the
    // data copied in the one step wraps to address 0.
    GifPacketBuilder packet;
    // Format 2 is IMAGE, so ten loops mean ten data quadwords: 11 quadwords or 176 bytes with the
    // tag.
    packet.tag({.nloop = 10, .eop = true, .flg = 2, .nreg = 0});
    for (uint64_t n = 0; n < 10; ++n) packet.quadword(n, ~n);
    const std::vector<uint8_t>& chain = packet.bytes();
    // 0x3FE0 is quadword address 0x3FE times 16. The first 32 bytes fit below 0x4000, the rest go
    // to address 0 onwards.
    for (size_t offset = 0; offset < chain.size(); ++offset) memory.data[(0x3FE0 + offset) % 0x4000] = chain[offset];
    core.prepareRun(memory.bindings());
    core.stallUntil(10);
    core.startXgkick(0x3FE);

    core.stallUntil(20);
    EXPECT_EQ(core.cycleInternal, 20u);
    EXPECT_EQ(core.cycle, 20u);
    // Credit 1 from the start, 9 for the skipped cycles, 1 from the step: the
    // tag and four data quadwords, one cycle left over.
    EXPECT_EQ(core.xgkickCopied, 80u);
    // A quadword costs two cycles of credit: 11 pays for five and leaves 1.
    EXPECT_EQ(core.xgkickCredit, 1u);
    // 80 of the 176 bytes are copied, so the kick goes on.
    EXPECT_EQ(core.xgkickActive, 1);
    EXPECT_TRUE(std::equal(chain.begin(), chain.begin() + 80, core.xgkickBuffer.begin()));
}

// The newer result can sit in the lower record; landing both in one stall
// still leaves it in P.
TEST_F(VuTimingTest, EfuResultsDueInOneStallLandOldestFirst) {
    // Record 0 is due at 30 with 2.0, record 1 at 23 with 1.0. Landing them in record order would
    // leave the older 1.0 in P.
    core.efu[0] = {30, 0x40000000, 0, 1};
    core.efu[1] = {23, 0x3F800000, 0, 1};
    core.efuMask = 0x3;
    core.stallUntil(40);
    EXPECT_EQ(core.p, 0x40000000u);
    EXPECT_EQ(core.efuMask, 0u);
}

TEST_F(VuTimingTest, ADelayedStorePastTheDataMemoryIsDropped) {
    // The first address is the last quadword that fits; the second would run 8 bytes past the end.
    for (const uint32_t address : {0x4000u - 16, 0x4000u - 8}) {
        std::fill(memory.data.begin(), memory.data.end(), 0);
        core.prepareRun(memory.bindings());
        core.storeQueue[3] = {core.cycleInternal + 1, address, {1, 2, 3, 4}, 0xF, 1};
        core.storeQueueMask = 1u << 3;
        core.idleCycle();
        EXPECT_EQ(core.storeQueueMask, 0u);
        EXPECT_EQ(core.storeQueue[3].active, 0);
        const bool fits = address + 16 <= 0x4000;
        uint32_t last;
        std::memcpy(&last, memory.data.data() + 0x4000 - 4, 4);
        // Lane w, 4, belongs in the last word when the store fits. From 0x3FF8 that word would
        // take lane y, so 0 rather than 2 shows that the store is dropped whole, not cut at the
        // end.
        EXPECT_EQ(last, fits ? 4u : 0u) << std::hex << address;
    }
}

// Fills several queues with different ready cycles and steps one cycle at a time, checking both
// that a result lands on its cycle and that others have not landed early.
TEST_F(VuTimingTest, QueuedResultsLandAtTheirReadyCycle) {
    core.flagPipe[2] = {3, 0, 0x1234, 0x3, 0x8, 0, 1, 1, 1, 0, 0};
    core.flagPipeMask = 1u << 2;
    core.flagPipeNextReady = 3;
    core.fdiv = {2, 0x40000000, 0x20, 1};
    core.efu[1] = {4, 0x3F000000, 0, 1};
    core.efuMask = 2;
    // The queued VI write below carries the same sequence number, 5, which marks it as the latest
    // for VI3.
    core.viSeq[3] = 5;
    core.viQueue[0] = {2, 5, 0x8001, 3, 1};
    core.viQueueMask = 1;
    // One slot holds two results: lane x alone for VF1 and all four lanes for VF2.
    core.fmacSlots[3] = {3, VuVector{{7, 7, 7, 7}}, VuVector{{9, 9, 9, 9}}, 1, 0x8, 2, 0xF, };
    core.fmacSlotMask = 1u << 3;
    core.pendingAcc = VuVector{{5, 6, 7, 8}};
    core.pendingAccMask = 0x1;
    core.pendingAccReady = 1;

    core.idleCycle();  // 1
    // Mask 0x1 is lane w, so 8 arrives there and x stays 0.
    EXPECT_EQ(core.acc.u32[3], 8u);
    EXPECT_EQ(core.acc.u32[0], 0u);
    EXPECT_EQ(core.q, kVuOneBits);
    core.idleCycle();  // 2
    EXPECT_EQ(core.q, 0x40000000u);
    EXPECT_EQ(core.statusFlag, 0x820u);  // D and its sticky copy
    // The 16-bit value 0x8001 is sign-extended into the 32-bit register.
    EXPECT_EQ(core.vi[3], 0xFFFF8001u);
    EXPECT_EQ(core.vf[1].u32[0], 0u);
    EXPECT_EQ(core.macFlag, 0u);
    core.idleCycle();  // 3
    EXPECT_EQ(core.macFlag, 0x1234u);
    // The FDIV bits stay while the new ones join: 0x3 as current flags, and 0x3 | 0x8 = 0xB moved
    // up six bits as sticky ones, 0x2C0.
    EXPECT_EQ(core.statusFlag, 0x820u | 0x3 | ((0x3 | 0x8) << 6));
    EXPECT_EQ(core.flagPipeNextReady, 0u);
    EXPECT_EQ(core.vf[1].u32[0], 7u);
    EXPECT_EQ(core.vf[1].u32[1], 0u);
    EXPECT_EQ(core.vf[2].u32[3], 9u);
    EXPECT_EQ(core.p, 0u);
    core.idleCycle();  // 4
    EXPECT_EQ(core.p, 0x3F000000u);
    EXPECT_FALSE(core.pipelinesBusy());
}

}  // namespace
