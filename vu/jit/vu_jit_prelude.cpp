// The fixed code at the start of the buffer: the exit every block leaves
// through, the miss stub of empty table slots, the entry with its dispatch,
// and the routines blocks call for special float lanes and due flags.

#include <cstddef>
#include <iterator>

#include "vu/jit/vu_jit.h"
#include "vu/jit/vu_jit_callbacks.h"

namespace {
using namespace x64;
using namespace vu_jit_field;

// The callee-saved registers generated code uses, in push order.
constexpr uint8_t kSavedRegisters[] = {kRbx, kRbp, kRdi, kRsi, kR12, kR13, kR14, kR15};

// The few instructions of the prelude outside the emitter's menu.
void push(X64Emitter& e, uint8_t reg) {
    if (reg > 7) e.byte(0x41);
    e.byte(static_cast<uint8_t>(0x50 + (reg & 7)));
}

void pop(X64Emitter& e, uint8_t reg) {
    if (reg > 7) e.byte(0x41);
    e.byte(static_cast<uint8_t>(0x58 + (reg & 7)));
}

void ret(X64Emitter& e) { e.byte(0xC3); }

// rax = rax * 3, a step of indexing the 24-byte flag records.
void timesThree(X64Emitter& e) {
    e.byte(0x48);
    e.byte(0x8D);
    e.modRmSib(kRax, kRax, kRax, 1, 0);
}

// r8 = rbp + rax * 8 + disp.
void leaR8Scaled(X64Emitter& e, int32_t disp) {
    e.byte(0x4C);
    e.byte(0x8D);
    e.modRmSib(kR8, kRbp, kRax, 3, disp);
}

void jumpThroughTable(X64Emitter& e, uint8_t table, uint8_t byteOffset) {
    e.byte(0xFF);
    e.modRmSib(4, table, byteOffset, 0, 0);
}

// Home space and the alignment of a call made from inside a called routine.
constexpr int32_t kRuntimeCallFrame = 40;

int32_t recordField(size_t offset) { return static_cast<int32_t>(offset); }
static_assert(sizeof(JitFlagRecord) == 24);
}  // namespace

void VuJit::generatePrelude() {
    X64Emitter e = emitterAt(0);
    const auto field = [this](uint32_t id) { return static_cast<int32_t>(fieldOffsets[id]); };
    const auto here = [&] { return codeBase + e.position; };

    // The exit: the clock and the special-VF mask go back to their homes.
    jitExit = here();
    e.store64(kRsi, field(kCycleInternal), kR13);
    e.store64(kRbx, field(kCycle), kR13);
    e.store32(kRbp, field(kSpecialVfMask), kR15);
    e.vmovupsLoad(6, kRsp, kVuJitSavedXmm6);
    e.addImm64(kRsp, kVuJitFrameSize);
    for (auto reg = std::end(kSavedRegisters); reg != std::begin(kSavedRegisters);) {
        pop(e, *--reg);
    }
    ret(e);

    jitMissStub = here();
    e.movImm32(kRax, vu_jit_exit::kMiss);
    e.jumpTo(jitExit);

    // The entry: (unit, data memory, cycle limit, VuJit) in rcx, rdx, r8, r9.
    jitEntry = here();
    for (const uint8_t reg : kSavedRegisters) {
        push(e, reg);
    }
    e.addImm64(kRsp, -static_cast<int32_t>(kVuJitFrameSize));
    e.vmovupsStore(kRsp, kVuJitSavedXmm6, 6);
    e.movReg64(kRsi, kRcx);
    e.movReg64(kRdi, kRdx);
    e.movReg64(kR14, kR8);
    e.movReg64(kRbp, kR9);
    e.vmovupsLoad(6, kRbp, field(kExpMask));
    e.lea64(kRbx, kRsi, field(kUnitVf));
    e.load32(kR12, kRbp, field(kDataMask));
    e.load64(kR13, kRsi, field(kCycleInternal));
    e.load32(kR15, kRbp, field(kSpecialVfMask));
    // The table slot of tpc as a byte offset: tpc & (slot mask << 3).
    e.load32(kRcx, kRbp, field(kSlotMask));
    e.shlImm32(kRcx, 3);
    e.load32(kRax, kRbx, field(kTpc));
    e.andReg32(kRax, kRcx);
    e.load64(kRcx, kRbp, field(kCurrentTable));
    jumpThroughTable(e, kRcx, kRax);

    // xmm0 lanes with exponent 255 become the signed largest float;
    // clobbers xmm4 and xmm5.
    clampInfNanLanes = here();
    e.vexOp66(op66::kPand, 4, 0, 6);
    e.vexOp66(op66::kPcmpeqd, 4, 4, 6);
    e.vptest(4, 4);
    const uint64_t clampWork = e.jccForward(cc::kNotEqual);
    ret(e);
    e.patchRel32(clampWork, e.position);
    e.vexOp66Mem(op66::kPand, 5, 0, kRbp, field(kSignMask));
    e.vexOp66Mem(op66::kPor, 5, 5, kRbp, field(kMaxFloat));
    e.vexOp66(op66::kPand, 5, 5, 4);
    e.vexOp66(op66::kPandn, 0, 4, 0);
    e.vexOp66(op66::kPor, 0, 0, 5);
    ret(e);

    // As above, and lanes with exponent 0 keep only their sign; zeros take
    // the fast way out. Clobbers xmm4 and xmm5.
    normalizeFloatLanes = here();
    e.vexOp66(op66::kPand, 4, 0, 6);
    e.vexOp66(op66::kPcmpeqd, 5, 4, 6);
    e.vexOp66Mem(op66::kPcmpeqd, 4, 4, kRbp, field(kZeroVector));
    e.vexOp66Mem(op66::kPand, 4, 4, kRbp, field(kAbsMask));
    e.vptest(4, 0);
    const uint64_t denormalWork = e.jccForward(cc::kNotEqual);
    e.vptest(5, 5);
    const uint64_t infinityWork = e.jccForward(cc::kNotEqual);
    ret(e);
    e.patchRel32(denormalWork, e.position);
    e.patchRel32(infinityWork, e.position);
    e.vexOp66(op66::kPor, 4, 4, 5);
    e.vexOp66Mem(op66::kPand, 4, 4, kRbp, field(kAbsMask));
    e.vexOp66(op66::kPandn, 0, 4, 0);
    e.vexOp66Mem(op66::kPand, 5, 5, kRbp, field(kMaxFloat));
    e.vexOp66(op66::kPor, 0, 0, 5);
    ret(e);

    // The flag record of ring slot r13 & 7, when it is pending and due;
    // clobbers eax, ecx, edx and r8, and every volatile register when the
    // record goes to the runtime.
    commitDueFlags = here();
    e.movReg32(kRax, kR13);
    e.andImm32(kRax, 7);
    e.load32(kRcx, kRbp, field(kPendingFlagMask));
    e.bitTest32(kRcx, kRax);
    const uint64_t notPending = e.jccForward(cc::kAboveOrEqual);
    e.movReg32(kRdx, kRax);
    timesThree(e);
    leaR8Scaled(e, field(kPendingFlags));
    e.cmpReg64Mem(kR13, kR8, recordField(offsetof(JitFlagRecord, readyCycle)));
    const uint64_t notDue = e.jccForward(cc::kBelow);
    // An FSSET record replaces sticky bits a due FDIV result also sets: the
    // runtime lands them in cycle order.
    e.movzxLoad8(kRax, kR8, recordField(offsetof(JitFlagRecord, valid)));
    e.testImm32(kRax, vu_jit_flag::kStatusHigh);
    const uint64_t noStickySet = e.jccForward(cc::kEqual);
    e.cmpMemImm8(kRsi, field(kFdivBusy), 0);
    const uint64_t fdivIdle = e.jccForward(cc::kEqual);
    e.addImm64(kRsp, -kRuntimeCallFrame);
    e.movReg64(kRcx, kRsi);
    e.movReg64(kRdx, kR13);
    e.callTo(reinterpret_cast<const void*>(&vujitCommitFlagsUpTo));
    e.addImm64(kRsp, kRuntimeCallFrame);
    ret(e);
    e.patchRel32(noStickySet, e.position);
    e.patchRel32(fdivIdle, e.position);
    e.bitReset32(kRcx, kRdx);
    e.store32(kRbp, field(kPendingFlagMask), kRcx);
    e.movzxLoad8(kRax, kR8, recordField(offsetof(JitFlagRecord, valid)));
    e.storeImm8(kR8, recordField(offsetof(JitFlagRecord, valid)), 0);

    e.testImm32(kRax, vu_jit_flag::kMac);
    const uint64_t noMac = e.jccForward(cc::kEqual);
    e.movzxLoad16(kRcx, kR8, recordField(offsetof(JitFlagRecord, mac)));
    e.store32(kRbx, field(kMacFlag), kRcx);
    e.patchRel32(noMac, e.position);

    // status = (status & 0xFF0) | z | ((sticky | z) << 6)
    e.testImm32(kRax, vu_jit_flag::kStatus);
    const uint64_t noStatus = e.jccForward(cc::kEqual);
    e.movzxLoad16(kRcx, kR8, recordField(offsetof(JitFlagRecord, statusZsuo)));
    e.andImm32(kRcx, 0xF);
    e.movzxLoad16(kRdx, kR8, recordField(offsetof(JitFlagRecord, statusSticky)));
    e.orReg32(kRdx, kRcx);
    e.shlImm32(kRdx, 6);
    e.orReg32(kRdx, kRcx);
    e.load32(kRcx, kRbx, field(kStatusFlag));
    e.andImm32(kRcx, 0xFF0);
    e.orReg32(kRcx, kRdx);
    e.store32(kRbx, field(kStatusFlag), kRcx);
    e.patchRel32(noStatus, e.position);

    e.testImm32(kRax, vu_jit_flag::kStatusHigh);
    const uint64_t noStatusHigh = e.jccForward(cc::kEqual);
    e.load32(kRcx, kRbx, field(kStatusFlag));
    e.andImm32(kRcx, 0x3F);
    e.movzxLoad16(kRdx, kR8, recordField(offsetof(JitFlagRecord, statusHigh)));
    e.orReg32(kRcx, kRdx);
    e.store32(kRbx, field(kStatusFlag), kRcx);
    e.patchRel32(noStatusHigh, e.position);

    e.testImm32(kRax, vu_jit_flag::kClip);
    const uint64_t noClip = e.jccForward(cc::kEqual);
    e.load32(kRcx, kR8, recordField(offsetof(JitFlagRecord, clip)));
    e.store32(kRbx, field(kClipFlag), kRcx);
    e.patchRel32(noClip, e.position);
    e.patchRel32(notPending, e.position);
    e.patchRel32(notDue, e.position);
    ret(e);

    preludeEnd = e.position;
    writePos = preludeEnd;
}
