/*
 * Drives the code that the VU JIT generates and checks the state it leaves in VuCore and runState.
 * The fixture builds the code buffer first, because entry points such as jitEntry, jitMissStub and
 * commitDueFlags are used straight from the VuJit. Some tests then enter that code through the
 * assembly helpers or a cast function pointer, after setting the block table, clock and masks by
 * hand. Others go through run, flushBlocks or prepareRun and read back what these set up. Cases
 * that need untouched state build a rig of their own inside the loop.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/vu/vu_jit_rig.h"
#include "vu/jit/vu_jit_callbacks.h"
#include "vu/interp/vu_float.h"
#include "vu/jit/x64_emitter.h"

// Calls an entry of generated code as the execution driver does, with every
// register the entry must keep set to a pattern of its own, and writes what
// those registers hold afterwards to `after`: rbx, rbp, rdi, rsi, r12-r15,
// then the two halves of xmm6.
extern "C" uint32_t vuJitTestEnter(const uint8_t* entry, VuCore* core, uint8_t* dataMemory, uint64_t cycleLimit,
                                   VuJit* jit, uint64_t* after);
// Calls a prelude routine as a block does: rsi = the unit, rbp = the VuJit,
// rbx = the VF array, r13 = the clock, xmm6 = the exponent mask, lanes in and
// out of xmm0.
extern "C" void vuJitTestRoutine(const uint8_t* routine, VuJit* jit, VuVector* lanes, uint64_t clock,
                                 uint8_t* vfArray, const VuVector* exponentMask, VuCore* core);

// Both helpers are themselves called under the System V convention. vuJitTestEnter moves its
// arguments to rcx, rdx, r8 and r9 and reserves 32 bytes of shadow space, as the Microsoft x64
// convention asks of a caller; under it rdi, rsi and xmm6 are callee-saved too. Seven pushes
// there, and four pushes plus 8 bytes in vuJitTestRoutine, leave rsp 16-byte aligned at the call.
// The core argument of vuJitTestRoutine comes on the stack, at rsp + 48: 40 bytes pushed or
// reserved, then the return address. Another push changes both the alignment and that offset.
asm(R"(
    .text
    .p2align 4
vuJitTestEnter:
    .intel_syntax noprefix
    push rbx
    push rbp
    push r12
    push r13
    push r14
    push r15
    push r9
    sub rsp, 32
    mov rax, rdi
    mov r9, r8
    mov r8, rcx
    mov rcx, rsi
    movabs rbx, 0x1111111111111111
    movabs rbp, 0x2222222222222222
    movabs rdi, 0x3333333333333333
    movabs rsi, 0x4444444444444444
    movabs r12, 0x5555555555555555
    movabs r13, 0x6666666666666666
    movabs r14, 0x7777777777777777
    movabs r15, 0x8888888888888888
    movabs r10, 0x9999999999999999
    movq xmm6, r10
    movabs r10, 0xAAAAAAAAAAAAAAAA
    pinsrq xmm6, r10, 1
    call rax
    add rsp, 32
    pop r9
    mov QWORD PTR [r9], rbx
    mov QWORD PTR [r9 + 8], rbp
    mov QWORD PTR [r9 + 16], rdi
    mov QWORD PTR [r9 + 24], rsi
    mov QWORD PTR [r9 + 32], r12
    mov QWORD PTR [r9 + 40], r13
    mov QWORD PTR [r9 + 48], r14
    mov QWORD PTR [r9 + 56], r15
    movq QWORD PTR [r9 + 64], xmm6
    pextrq QWORD PTR [r9 + 72], xmm6, 1
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbp
    pop rbx
    ret

    .p2align 4
vuJitTestRoutine:
    push rbx
    push rbp
    push r13
    push rdx
    sub rsp, 8
    mov rbp, rsi
    mov rsi, QWORD PTR [rsp + 48]
    mov r13, rcx
    mov rbx, r8
    movups xmm6, XMMWORD PTR [r9]
    movups xmm0, XMMWORD PTR [rdx]
    call rdi
    add rsp, 8
    pop rdx
    movups XMMWORD PTR [rdx], xmm0
    pop r13
    pop rbp
    pop rbx
    ret
    .att_syntax prefix
)");

namespace {
using namespace x64;

// The same constants as in vuJitTestEnter, in the order in which it stores the registers to
// `after`; a change on one side needs the same change on the other.
constexpr uint64_t kSentinels[] = {0x1111111111111111, 0x2222222222222222, 0x3333333333333333, 0x4444444444444444,
                                   0x5555555555555555, 0x6666666666666666, 0x7777777777777777, 0x8888888888888888,
                                   0x9999999999999999, 0xAAAAAAAAAAAAAAAA};
const char* const kSavedNames[] = {"rbx", "rbp", "rdi", "rsi", "r12", "r13", "r14", "r15", "xmm6 low", "xmm6 high"};

class VuJitRuntimeTest : public testing::Test {
protected:
    // An assertion here stops the test body from calling through entry points that were not built.
    void SetUp() override { ASSERT_TRUE(jit.ensureCodeBuffer()); }

    static uint8_t* vfArray(VuJitRig& unit) { return reinterpret_cast<uint8_t*>(unit.core.vf); }

    VuJitRig rig;
    // Bound to the rig's VuJit, so rig has to be declared, and thus constructed, before it.
    VuJit& jit = rig.jit();
};

TEST_F(VuJitRuntimeTest, EnteringAndLeavingKeepsTheCalleeSavedRegistersAndXmm6) {
    rig.prepareEntry(1);
    rig.core.cycleInternal = 1234;
    uint64_t after[10] = {};
    // The clock of 1234 lies below the limit of 5000, so the entry goes on to dispatch rather than
    // having a spent budget to deal with.
    const uint32_t code = vuJitTestEnter(jit.jitEntry, &rig.core, rig.memory.data.data(), 5000, &jit, after);
    EXPECT_EQ(code, vu_jit_exit::kMiss) << "every slot holds the miss stub";
    for (uint32_t n = 0; n < 10; ++n) {
        EXPECT_EQ(after[n], kSentinels[n]) << kSavedNames[n];
    }
    EXPECT_EQ(rig.core.cycleInternal, 1234u);
    // cycle was not set by the test; it gets its value when the exit writes the clock back.
    EXPECT_EQ(rig.core.cycle, 1234u);
}

// A hand-made block at tpc's slot: it moves the clock, marks VF7 special and
// leaves with the hand-over code, as compiled blocks do.
TEST_F(VuJitRuntimeTest, TheEntryDispatchesOnTheSlotOfTpcAndTheExitStoresTheClock) {
    rig.prepareEntry(0);
    jit.runState.slotCount = 512;
    // With 512 slots the mask is 511, so the tpc set below, (512 + 3) * 8, wraps: 515 & 511 = 3,
    // the slot that receives the block.
    jit.runState.slotMask = 511;
    X64Emitter e = jit.emitterAt(jit.writePos);
    const uint8_t* block = jit.codeBase + e.position;
    // Inside a block r13 is the clock and r15 the mask of special VF registers. The exit stores
    // both: 100 + 5 = 105, and 0x2 | 0x80 = 0x82.
    e.addImm64(kR13, 5);
    e.orImm32(kR15, 1u << 7);
    e.movImm64(kRax, vu_jit_exit::kHandOver);
    e.jumpTo(jit.jitExit);
    // Moves the write position past the hand-made block, so that code emitted later does not
    // overwrite it.
    jit.writePos = e.position;
    jit.blockTables[0][3] = block;
    rig.core.tpc = (512 + 3) * 8;
    rig.core.cycleInternal = 100;
    jit.runState.specialVfMask = 0x2;

    const auto entry = reinterpret_cast<VuJitEntry>(jit.jitEntry);
    EXPECT_EQ(entry(&rig.core, rig.memory.data.data(), 5000, &jit), vu_jit_exit::kHandOver);
    EXPECT_EQ(rig.core.cycleInternal, 105u);
    EXPECT_EQ(rig.core.cycle, 105u);
    EXPECT_EQ(jit.runState.specialVfMask, 0x82u);
    // The block was entered only in table 0. Slot 3 of table 1 still holds the miss stub, so the
    // same tpc now leaves with kMiss.
    jit.currentTable = jit.blockTables[1];
    EXPECT_EQ(entry(&rig.core, rig.memory.data.data(), 5000, &jit), vu_jit_exit::kMiss) << "the other table";
}

TEST_F(VuJitRuntimeTest, AFlushPointsBothTablesAtTheMissStubAndEmptiesTheBuffer) {
    jit.blockTables[0][5] = jit.codeBase + jit.preludeEnd;
    // Slot 2047 is the last of the table, which shows that the flush reaches its end. These
    // pointers are only compared and never called.
    jit.blockTables[1][2047] = jit.codeBase + jit.preludeEnd;
    jit.pendingLinks[1].push_back({9, 0x100});
    jit.writePos = jit.preludeEnd + 0x4000;
    jit.flushBlocks();
    for (const auto& table : jit.blockTables) {
        for (const uint8_t* code : table) ASSERT_EQ(code, jit.jitMissStub);
    }
    EXPECT_TRUE(jit.pendingLinks[0].empty() && jit.pendingLinks[1].empty());
    // The flush rewinds to preludeEnd and not to the start of the buffer: the entry, exit and miss
    // stub lie before it and stay in use.
    EXPECT_EQ(jit.writePos, jit.preludeEnd);

    // So does a rebuilt decode cache: the blocks were the old program's.
    jit.blockTables[0][5] = jit.codeBase + jit.preludeEnd;
    // The new pair goes to slot 0, yet the entry in slot 5 is dropped as well: a new program
    // clears more than the slots that changed.
    rig.memory.load(VuMicroProgram().pair("NOP", "IADDIU VI1, VI0, 1"));
    rig.core.prepareRun(rig.memory.bindings());
    EXPECT_EQ(jit.blockTables[0][5], jit.jitMissStub);
}

TEST_F(VuJitRuntimeTest, TheSlotCountFollowsTheMicroSize) {
    const struct {
        uint32_t microSize;
        // The size divided by 8, capped at 2048: 16392 gives 2049 and is cut to 2048. 12288 gives
        // 1536, which is no power of two and so cannot be wrapped with a mask of slots - 1; 7
        // bytes do not hold even one pair.
        uint32_t slots;  // 0: nothing runs
    } rows[] = {{16384, 2048}, {4096, 512}, {16392, 2048}, {1u << 20, 2048}, {12288, 0}, {7, 0}};
    constexpr uint32_t kUndecodableUpper = 0x30;
    for (const auto& row : rows) {
        VuJitRig unit;
        unit.memory.load(VuMicroProgram().raw(kUndecodableUpper, 0), 0x40);
        unit.core.prepareRun(unit.memory.bindings());
        unit.core.tpc = 0x40;
        bool ended = false;
        unit.jit().run(unit.core, unit.memory.data.data(), 0x4000, row.microSize, 1, 9000, ended);
        EXPECT_FALSE(ended);
        EXPECT_EQ(unit.core.tpc, 0x40u) << "no block compiles, so nothing runs";
        if (row.slots != 0) {
            EXPECT_EQ(unit.jit().runState.slotCount, row.slots) << row.microSize;
            EXPECT_EQ(unit.jit().runState.slotMask, row.slots - 1) << row.microSize;
            EXPECT_EQ(unit.jit().runState.cycleLimit, 9000u) << row.microSize;
        } else {
            // A refused size returns before the limit is stored, so cycleLimit still has the
            // kFarLimit that the rig's constructor set.
            EXPECT_NE(unit.jit().runState.cycleLimit, 9000u) << row.microSize << " runs nothing";
        }
    }
}

// Exponent 255 needs cleaning in both modes; a denormal only where the host
// does not read it as zero. VF0 is never marked.
TEST_F(VuJitRuntimeTest, SpecialRegistersAreMarkedForTheRunsMode) {
    const struct {
        uint8_t exactFlags;
        uint32_t specialVfMask;
        // VF5 holds a NaN and is marked in both modes; VF3 and ACC hold denormals and are marked
        // only with exact flags. VF6, with a negative zero and the smallest normal number, stays
        // unmarked, and so does VF0 despite its infinity.
        uint32_t accSpecial;
    } rows[] = {{0, 1u << 5, 0}, {1, (1u << 3) | (1u << 5), 1}};
    for (const auto& row : rows) {
        VuJitRig unit;
        unit.core.vf[0] = VuVector{{0x7F800000, 0, 0, 0}};
        unit.core.vf[3] = VuVector{{0, 0, 0x80000001, 0}};
        unit.core.vf[5] = VuVector{{0, 0xFFC00000, 0, 0}};
        unit.core.vf[6] = VuVector{{0x80000000, 0x00800000, 0, 0}};
        unit.core.acc = VuVector{{0, 0, 0, 0x00000010}};
        bool ended = false;
        unit.jit().run(unit.core, unit.memory.data.data(), 0x4000, 0x4000, row.exactFlags, 9000, ended);
        EXPECT_EQ(unit.jit().runState.specialVfMask, row.specialVfMask) << int{row.exactFlags};
        EXPECT_EQ(unit.jit().runState.accSpecial, row.accSpecial) << int{row.exactFlags};
        EXPECT_EQ(unit.jit().currentTable, unit.jit().blockTables[row.exactFlags]);
    }
}

TEST_F(VuJitRuntimeTest, IAndQAreCleanedForCompiledCode) {
    const struct {
        uint32_t value;
        // A denormal becomes zero, while infinity and NaN become the largest finite number with
        // their sign kept: 0xFF800000 turns into 0xFF7FFFFF. 1.0 passes unchanged.
        uint32_t cleaned;
    } rows[] = {{0x00000001, 0}, {0xFF800000, 0xFF7FFFFF}, {0x7FC00000, 0x7F7FFFFF}, {0x3F800000, 0x3F800000}};
    for (const auto& row : rows) {
        VuJitRig unit;
        unit.core.i = row.value;
        unit.core.q = row.value;
        bool ended = false;
        unit.jit().run(unit.core, unit.memory.data.data(), 0x4000, 0x4000, 1, 9000, ended);
        EXPECT_EQ(unit.jit().runState.clampedI, row.cleaned) << std::hex << row.value;
        EXPECT_EQ(unit.jit().runState.clampedQ, row.cleaned) << std::hex << row.value;
        EXPECT_EQ(unit.core.i, row.value) << "the register itself stays";
    }
}

// The two cleaning routines give what the float rules give for both modes;
// lanes with nothing to clean take the quick way through.
TEST_F(VuJitRuntimeTest, TheCleaningRoutinesAgreeWithTheFloatRules) {
    const VuVector inputs[] = {
        {{0x3F800000, 0x00000000, 0x80000000, 0xC0400000}},  // nothing special
        {{0x7F800000, 0xFFC00001, 0x00000001, 0x3F800000}},  // infinity, NaN, denormal
        {{0x80400000, 0x00000000, 0x12345678, 0x807FFFFF}},  // negative denormals
        {{0x7F7FFFFF, 0xFF7FFFFF, 0x00800000, 0x80800000}},  // the edges of the normal range
    };
    for (const VuVector& input : inputs) {
        VuVector clamped = input;
        vuJitTestRoutine(jit.clampInfNanLanes, &jit, &clamped, 0, vfArray(rig), &jit.expMask, &rig.core);
        VuVector normalized = input;
        vuJitTestRoutine(jit.normalizeFloatLanes, &jit, &normalized, 0, vfArray(rig), &jit.expMask,
                         &rig.core);
        const VuVector fast = vuCleanOperands(input, false);
        const VuVector exact = vuCleanOperands(input, true);
        for (uint32_t lane = 0; lane < 4; ++lane) {
            // Compared as bits, since as floats a NaN would differ from itself and the two zeros
            // would be equal.
            EXPECT_EQ(clamped.u32[lane], fast.u32[lane]) << std::hex << input.u32[lane];
            EXPECT_EQ(normalized.u32[lane], exact.u32[lane]) << std::hex << input.u32[lane];
        }
    }
}

// The record of slot clock & 7 is committed when it is pending and due, with
// the rule of the callbacks' commit.
TEST_F(VuJitRuntimeTest, TheDueFlagRoutineCommitsTheClocksRecordAsTheCallbacksDo) {
    using namespace vu_jit_flag;
    // Both records are due at clock 20. They differ in their valid bits, so that the MAC, status
    // and clip parts are tried in one and kStatusHigh alone in the other.
    const JitFlagRecord records[] = {{20, 0x00F0, 0x3, 0x8, 0, 0xABCDEF, kMac | kStatus | kClip},
                                     {20, 0, 0, 0, 0x540, 0, kStatusHigh}};
    const struct {
        uint64_t clock;
        bool pending;
        // Clocks 20 and 28 both select slot 4, and at 28 the record is overdue but still commits.
        // Clock 19 selects slot 3, where the record is found pending but not yet due.
        bool commits;
    } rows[] = {{20, true, true}, {28, true, true}, {19, true, false}, {20, false, false}};
    for (const JitFlagRecord& record : records) {
        for (const auto& row : rows) {
            VuJitRig unit;
            VuJit& table = unit.jit();
            // SetUp prepared only the fixture's own rig; this unit needs its own buffer before
            // commitDueFlags can be called.
            ASSERT_TRUE(table.ensureCodeBuffer());
            const auto slot = static_cast<uint32_t>(row.clock & 7);
            table.pendingFlags[slot] = record;
            // Bit 7 stands for another slot's record. It has to survive: for slot 4 the mask goes
            // from 0x90 to 0x80.
            table.runState.pendingFlagMask = row.pending ? (1u << slot) | 0x80 : 0x80;
            unit.core.statusFlag = 0x421;
            unit.core.macFlag = 0x1;
            unit.core.clipFlag = 0x1;
            VuJitRig reference;
            reference.jit().pendingFlags[4] = record;
            reference.jit().runState.pendingFlagMask = 1u << 4;
            reference.core.statusFlag = 0x421;
            reference.core.macFlag = 0x1;
            reference.core.clipFlag = 0x1;
            // The largest possible clock makes the reference record due whatever its own clock is.
            vujitCommitFlagsUpTo(reference.core, ~uint64_t{0});

            // The helper loads and stores xmm0 through this pointer in any case, so it needs a
            // real vector even though the lanes play no part here.
            VuVector unused{};
            vuJitTestRoutine(table.commitDueFlags, &table, &unused, row.clock, vfArray(unit), &table.expMask,
                             &unit.core);
            const std::string what = std::to_string(record.valid) + " at " + std::to_string(row.clock);
            if (row.commits) {
                EXPECT_EQ(table.runState.pendingFlagMask, 0x80u) << what;
                EXPECT_EQ(unit.core.macFlag, reference.core.macFlag) << what;
                EXPECT_EQ(unit.core.statusFlag, reference.core.statusFlag) << what;
                EXPECT_EQ(unit.core.clipFlag, reference.core.clipFlag) << what;
                // Committing also clears the valid bits of the record, not just its bit in the
                // pending mask.
                EXPECT_EQ(table.pendingFlags[slot].valid, 0) << what;
            } else {
                EXPECT_EQ(table.pendingFlags[slot].valid, record.valid) << what;
                EXPECT_EQ(unit.core.macFlag, 0x1u) << what;
                EXPECT_EQ(unit.core.statusFlag, 0x421u) << what;
            }
        }
    }
}
}  // namespace
