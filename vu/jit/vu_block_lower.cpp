// The lower operations of compiled pairs and the pair's write-back. VI
// values are kept sign-extended in their 32-bit slots (flag reads
// zero-extended); data-memory addresses are (value * 16) & the data mask.
// A lower VF result is built in xmm4 and written after the upper result, so
// the lower half reads the registers as the pair found them. Branches leave
// their chosen slot in the frame for the block's end.

#include "vu/core/vu_instruction_table.h"
#include "vu/jit/vu_block_compiler.h"
#include "vu/jit/vu_jit_callbacks.h"

namespace {
using namespace x64;
using namespace vu_jit_field;
using namespace vu_block_frame;
namespace of = vu_op_flag;
namespace lk = vu_lower_kind;

// Lane i takes source lane i + 1 and lane 3 takes lane 0: the selector's two-bit fields, lowest
// first, are 1, 2, 3, 0.
constexpr uint8_t kRotateLeftOneLane = 0x39;  // (y, z, w, x)
constexpr uint32_t kClipBits = 0xFFFFFF;
constexpr uint32_t kStatusBits = 0xFFF;
// Added to the issue cycle for the ready stamp of an ILW or ILWR, so a load issued at cycle 10 is
// ready at 14.
constexpr uint32_t kSlowViLatency = 4;

// These kinds leave their result in xmm4 for emitWriteBack to store. A kind that builds a VF
// result but is absent here would have it dropped; the other kinds write their VI, flag, memory or
// queue state directly in emitLower.
bool writesLowerResult(uint8_t kind) {
    switch (kind) {
        case lk::kLq:
        case lk::kLqi:
        case lk::kLqd:
        case lk::kMove:
        case lk::kMr32:
        case lk::kMfir:
        case lk::kMfp:
        case lk::kRnext:
        case lk::kRget:
            return true;
        default:
            return false;
    }
}

// Depends on the enumerators from kIbeq to kIbgez being contiguous; emitLower also indexes its
// sign-test table by distance from kIbltz.
bool isConditionalBranch(uint8_t kind) { return kind >= lk::kIbeq && kind <= lk::kIbgez; }

const void* callback(auto function) { return reinterpret_cast<const void*>(function); }
}  // namespace

// Must agree with the kinds for which emitLower emits emitRuntimeCall. MFP counts although its
// call is jumped over at run time when the EFU mask is zero. Slow paths, such as those of DIV and
// the stores, are not counted here.
bool VuBlockCompiler::lowerCallsRuntime(uint8_t kind) const {
    switch (kind) {
        case lk::kFcset:
        case lk::kFsset:
        case lk::kXgkick:
        case lk::kRnext:
        case lk::kRget:
        case lk::kRinit:
        case lk::kRxor:
        case lk::kMfp:
            return true;
        default:
            return vuIsEfuOperation(kind);
    }
}

// The old value of a VI register an integer write changes, for a branch in
// the next pair: in the frame for one in this block, in the unit for one in
// the next block.
bool VuBlockCompiler::savesBackupForNext(uint32_t pair) const {
    // The last pair has no successor in this block; emitViBackup hands its old value over through
    // the unit instead.
    if (pair + 1 >= pairCount) return false;
    const VuJitOp& writer = op(pair);
    const VuJitOp& branch = op(pair + 1);
    return (writer.opFlags & of::kViAluWrite) != 0 && writer.viWritten != 0 && (branch.opFlags & of::kBranch) != 0 &&
           ((branch.viReadMask >> writer.viWritten) & 1) != 0;
}

// Reads the register's slot, so it has to be emitted before the pair's own VI write. VI0 needs no
// backup, as writes to it are dropped.
void VuBlockCompiler::emitViBackup(uint32_t pair) {
    const VuJitOp& writer = op(pair);
    if ((writer.opFlags & of::kViAluWrite) == 0 || writer.viWritten == 0) {
        return;
    }
    const bool forNext = savesBackupForNext(pair);
    // At most one of the two cases holds, since savesBackupForNext is false for the last pair.
    const bool forNextBlock = pair == pairCount - 1;
    if (!forNext && !forNextBlock) {
        return;
    }
    loadValueBeforeWrite(pair);
    if (forNext) {
        // The frame slot is shared: it holds the old VI value until the branch in the next pair
        // has read it through loadBranchVi, and then receives that branch's chosen slot.
        e.store32(kRsp, kBranchSlot, kRax);
    }
    if (forNextBlock) {
        e.store32(kRsi, field(kViBackupValue), kRax);
        e.storeImm8(kRsi, field(kViBackupReg), writer.viWritten);
        e.storeImm8(kRsi, field(kViBackupValid), 1);
    }
}

// eax = the register as the interpreter holds it before the write: while a
// load to it may be in flight (the pairs that stamp its ready cycle), the
// value from before the load.
void VuBlockCompiler::loadValueBeforeWrite(uint32_t pair) {
    const uint8_t reg = op(pair).viWritten;
    e.load32(kRax, kRbx, viDisp(reg));
    // Without a stamp no slow load to this register can still be in flight, so the slot already
    // holds the right value.
    if (plans[pair].stampViWrite == 0) {
        return;
    }
    // With a load issued at cycle 10 and ready at 14, a write at cycle 12 takes the saved value
    // from before the load, while one at cycle 14 or later jumps over that and keeps the slot's
    // value.
    e.cmpReg64Mem(kR13, kRsi, field(kViReady) + static_cast<int32_t>(8 * reg));
    const uint64_t landed = e.jccForward(cc::kAboveOrEqual);
    e.load32(kRax, kRbp, field(kViBeforeLoad) + static_cast<int32_t>(4 * reg));
    e.patchRel32(landed, e.position);
}

// Picks the value a branch must see: zero for VI0, the backup in the frame if the pair before
// changed the register, otherwise the register itself, which for the block's first pair may be
// replaced by the unit's backup. Only `gpr` is written, so a second operand can be loaded without
// losing the first.
void VuBlockCompiler::loadBranchVi(uint32_t pair, uint8_t gpr, uint8_t vi) {
    if (vi == 0) {
        e.xorReg32(gpr, gpr);
        return;
    }
    if (pair > 0 && savesBackupForNext(pair - 1) && op(pair - 1).viWritten == vi) {
        // The low half is sign-extended again because flag reads store zero-extended values: a
        // slot holding 0x00008000 must count as negative for IBLTZ.
        e.movsxLoad16(gpr, kRsp, kBranchSlot);
        return;
    }
    e.movsxLoad16(gpr, kRbx, viDisp(vi));
    // A backup in the unit comes from the last pair of the preceding block, so it concerns this
    // block's first pair alone.
    if (pair != 0) {
        return;
    }
    // The backup replaces the value just loaded only if it is valid and names this very register;
    // both jumps land behind the replacement.
    e.cmpMemImm8(kRsi, field(kViBackupValid), 0);
    const uint64_t noBackup = e.jccForward(cc::kEqual);
    e.cmpMemImm8(kRsi, field(kViBackupReg), vi);
    const uint64_t otherRegister = e.jccForward(cc::kNotEqual);
    e.movsxLoad16(gpr, kRsi, field(kViBackupValue));
    e.patchRel32(noBackup, e.position);
    e.patchRel32(otherRegister, e.position);
}

// The register's value from before the load, unless an earlier load to it
// is still in flight (the interpreter's register has not changed since).
void VuBlockCompiler::emitSaveBeforeLoad(uint8_t reg) {
    // Skipping the save while a load is in flight keeps the older value. The caller must run this
    // before it writes the register and its new ready cycle, and must not need eax afterwards.
    e.cmpReg64Mem(kR13, kRsi, field(kViReady) + static_cast<int32_t>(8 * reg));
    const uint64_t inFlight = e.jccForward(cc::kBelow);
    e.load32(kRax, kRbx, viDisp(reg));
    e.store32(kRbp, field(kViBeforeLoad) + static_cast<int32_t>(4 * reg), kRax);
    e.patchRel32(inFlight, e.position);
}

// Turns the quadword index in eax into a byte offset. Masking after the shift makes negative
// indexes wrap: -1 becomes 0xFFFFFFF0, which a mask of 0xFFF would turn into 0xFF0.
void VuBlockCompiler::emitDataAddress() {
    e.shlImm32(kRax, 4);
    e.andReg32(kRax, kR12);
}

// eax = VI `vi` before (LQD, SQD: after) a step by `delta`, which VI0 never takes.
void VuBlockCompiler::emitStepAddress(uint8_t vi, int32_t delta, bool before) {
    e.load32(kRax, kRbx, viDisp(vi));
    if (vi == 0) {
        return;
    }
    if (before) {
        e.addImm32(kRax, delta);
        // The step wraps at 16 bits and the slot stays sign-extended: 0x7FFF + 1 is stored as
        // -32768.
        e.movsxReg16(kRax, kRax);
        e.store32(kRbx, viDisp(vi), kRax);
        return;
    }
    // The new value goes through ecx so that eax keeps the address from before the step.
    e.lea32(kRcx, kRax, delta);
    e.movsxReg16(kRcx, kRcx);
    e.store32(kRbx, viDisp(vi), kRcx);
}

// Leaves for the StoreGuard path while an XGKICK is active. Callers place it after the address is
// in eax but before they load the data to store, and xmm0 is marked for saving when it holds an
// upper result not yet written back.
void VuBlockCompiler::emitStoreGuard(uint32_t pair) {
    e.cmpMemImm8(kRsi, field(kXgkickActive), 0);
    JitSlowPath path = slowPath(JitSlowPathKind::StoreGuard, pair);
    path.saveXmm0 = upperLive ? 1 : 0;
    addSlowPath(path, cc::kNotEqual);
}

void VuBlockCompiler::emitStoreQuad(uint32_t pair) {
    const VuJitOp& store = op(pair);
    emitDataAddress();
    emitStoreGuard(pair);
    e.vmovupsLoad(1, kRbx, vfDisp(store.lowerFs));
    // A partial store merges with the quadword in memory. The mask has x in its highest bit while
    // the blend has it in its lowest, so a mask of 0xC (x and y) becomes the immediate 0x3, taking
    // those lanes from xmm1 and the rest from memory.
    if (store.lowerDest != 0xF) {
        e.vmovupsLoadIndexed(3, kRdi, kRax);
        e.vblendps(1, 3, 1, vuReverseLanes(store.lowerDest));
    }
    e.vmovupsStoreIndexed(kRdi, kRax, 1);
}

void VuBlockCompiler::emitLoadQuad(uint32_t pair) {
    // A load to VF0 is dropped, but LQI and LQD have already stepped their address register by
    // this point.
    if (op(pair).lowerDestReg == 0) {
        return;
    }
    emitDataAddress();
    e.vmovupsLoadIndexed(4, kRdi, kRax);
}

void VuBlockCompiler::emitIntegerOp(const VuJitOp& lower) {
    // Cuts the 32-bit result back to 16 bits and extends it, which keeps the slot rule after a
    // carry or borrow out of the low half.
    const auto writeSigned = [&](uint8_t reg) {
        e.movsxReg16(kRax, kRax);
        e.store32(kRbx, viDisp(reg), kRax);
    };
    // The immediate forms write `lowerIt` and are finished here; the register forms below write
    // `lowerId`. Each group tests its own target for VI0.
    switch (lower.lowerKind) {
        case lk::kIaddiu:
        case lk::kIaddi:
        case lk::kIsubiu:
            if (lower.lowerIt == 0) return;
            e.load32(kRax, kRbx, viDisp(lower.lowerIs));
            e.addImm32(kRax, lower.lowerKind == lk::kIsubiu ? -lower.lowerImmediate : lower.lowerImmediate);
            writeSigned(lower.lowerIt);
            return;
        default:
            break;
    }
    if (lower.lowerId == 0) return;
    e.load32(kRax, kRbx, viDisp(lower.lowerIs));
    e.load32(kRcx, kRbx, viDisp(lower.lowerIt));
    switch (lower.lowerKind) {
        case lk::kIadd: e.addReg32(kRax, kRcx); break;
        case lk::kIsub: e.subReg32(kRax, kRcx); break;
        case lk::kIand: e.andReg32(kRax, kRcx); break;
        // Every register form without a case of its own is emitted as IOR, so a new kind needs its
        // own case above.
        default: e.orReg32(kRax, kRcx); break;
    }
    writeSigned(lower.lowerId);
}

// FC*, FS* and FM*: results are zero-extended, the clip and status compares
// into 0 or 1.
void VuBlockCompiler::emitFlagRead(uint32_t pair) {
    const VuJitOp& lower = op(pair);
    const uint8_t kind = lower.lowerKind;
    const auto immediate = static_cast<uint32_t>(lower.lowerImmediate);
    // The three clip compares have VI1 as their fixed target; the other flag reads, FCGET among
    // them, name it in `lowerIt`.
    const bool toVi1 = kind == lk::kFceq || kind == lk::kFcand || kind == lk::kFcor;
    const uint8_t target = toVi1 ? 1 : lower.lowerIt;
    if (target == 0) return;
    const auto compareInto = [&](uint8_t condition) {
        e.setcc(condition, kRcx);
        e.store32(kRbx, viDisp(target), kRcx);
    };
    // setcc writes just the low byte, so ecx is cleared beforehand. It has to happen before the
    // compare, because the xor itself changes the CPU flags.
    e.xorReg32(kRcx, kRcx);
    switch (kind) {
        case lk::kFceq:
            e.load32(kRax, kRbx, field(kClipFlag));
            e.andImm32(kRax, kClipBits);
            e.cmpImm32(kRax, immediate);
            return compareInto(cc::kEqual);
        case lk::kFcand:
            e.load32(kRax, kRbx, field(kClipFlag));
            e.testImm32(kRax, immediate);
            return compareInto(cc::kNotEqual);
        // Gives 1 only if flag and immediate together cover all 24 bits: 0xFFF000 with an
        // immediate of 0x000FFF gives 1, with 0x000FFE it gives 0.
        case lk::kFcor:
            e.load32(kRax, kRbx, field(kClipFlag));
            e.orImm32(kRax, immediate);
            e.andImm32(kRax, kClipBits);
            e.cmpImm32(kRax, kClipBits);
            return compareInto(cc::kEqual);
        case lk::kFseq:
            e.load32(kRax, kRbx, field(kStatusFlag));
            e.andImm32(kRax, kStatusBits);
            e.cmpImm32(kRax, immediate);
            return compareInto(cc::kEqual);
        case lk::kFmeq:
            // The VI value is zero-extended for the compare: a slot holding 0xFFFF8000 has to
            // match a MAC flag of 0x8000.
            e.movzxLoad16(kRax, kRbx, viDisp(lower.lowerIs));
            e.cmpReg32Mem(kRax, kRbx, field(kMacFlag));
            return compareInto(cc::kEqual);
        default:
            break;
    }
    switch (kind) {
        case lk::kFcget:
            e.load32(kRax, kRbx, field(kClipFlag));
            e.andImm32(kRax, 0xFFF);
            break;
        case lk::kFsand:
            e.load32(kRax, kRbx, field(kStatusFlag));
            e.andImm32(kRax, immediate & 0xFFFF);
            break;
        case lk::kFsor:
            e.load32(kRax, kRbx, field(kStatusFlag));
            e.orImm32(kRax, immediate);
            e.andImm32(kRax, kStatusBits);
            break;
        case lk::kFmand:
            e.movzxLoad16(kRax, kRbx, viDisp(lower.lowerIs));
            e.load32(kRcx, kRbx, field(kMacFlag));
            // The zero-extended VI operand already limits the result to 16 bits, whereas the OR of
            // FMOR needs a cut afterwards.
            e.andReg32(kRax, kRcx);
            break;
        default:  // FMOR
            e.movzxLoad16(kRax, kRbx, viDisp(lower.lowerIs));
            e.load32(kRcx, kRbx, field(kMacFlag));
            e.orReg32(kRax, kRcx);
            e.movzxReg16(kRax, kRax);
            break;
    }
    e.store32(kRbx, viDisp(target), kRax);
}

// DIV, SQRT and RSQRT of normal operands inline; special or zero operands
// (and a negative radicand) take the runtime's exact rules.
void VuBlockCompiler::emitDivide(uint32_t pair) {
    const VuJitOp& lower = op(pair);
    const uint32_t slot = slots[pair];
    const bool squareRoot = lower.lowerKind == lk::kSqrt;
    // Holds indexes rather than references, because later additions to `slowPaths` may move its
    // elements; the resume points are filled in at the end.
    std::vector<size_t> exactPaths;
    const auto exactIf = [&](uint8_t condition) {
        JitSlowPath path = slowPath(JitSlowPathKind::Divide, pair);
        path.saveXmm0 = upperLive ? 1 : 0;
        addSlowPath(path, condition);
        exactPaths.push_back(slowPaths.size() - 1);
    };
    // Bits of the operand registers in the r15 set of possibly special registers, without VF0;
    // SQRT has no numerator. DIV of VF3 by VF5 tests 0x28, and if just VF0 is involved no test is
    // emitted.
    const uint32_t specials = ((1u << lower.lowerFt) | (squareRoot ? 0 : 1u << lower.lowerFs)) & ~1u;
    if (specials != 0) {
        e.testImm32(kR15, specials);
        exactIf(cc::kNotEqual);
    }
    const int32_t numerator = vfDisp(lower.lowerFs) + 4 * lower.fsf;
    e.load32(kRcx, kRbx, vfDisp(lower.lowerFt) + 4 * lower.ftf);
    e.movReg32(kRax, kRcx);
    // A divisor's sign does not matter to the range test, so it is removed. SQRT and RSQRT keep
    // it, which sends a negative radicand to the exact path: -4.0 is 0xC0800000, giving 0xC0000000
    // below, above the limit.
    if (lower.lowerKind == lk::kDiv) {
        e.andImm32(kRax, 0x7FFFFFFF);
    }
    // One unsigned compare covers both ends of the normal range. 1.0 (0x3F800000) becomes
    // 0x3F000000 and passes; zero wraps to 0xFF800000 and an all-ones exponent (0x7F800000)
    // becomes 0x7F000000, so both leave for the exact path.
    e.addImm32(kRax, -0x00800000);
    e.cmpImm32(kRax, 0x7F000000);
    exactIf(cc::kAboveOrEqual);
    e.vmovdFromGpr(5, kRcx);
    // All three forms end with the quotient or root in xmm4, used here as scratch: these kinds are
    // not in writesLowerResult, so nothing writes it to a VF register. xmm0 stays untouched for
    // the upper result.
    if (lower.lowerKind == lk::kDiv) {
        e.vmovssLoad(4, kRbx, numerator);
        e.vexOpSs(ops::kDivps, 4, 4, 5);
    } else if (squareRoot) {
        e.vsqrtss(4, 5, 5);
    } else {
        e.vsqrtss(5, 5, 5);
        e.vmovssLoad(4, kRbx, numerator);
        e.vexOpSs(ops::kDivps, 4, 4, 5);
    }
    e.vmovdToGpr(kRax, 4);
    if (exact != 0) {
        // A denormal quotient is queued as a signed zero.
        e.testImm32(kRax, 0x7F800000);
        // A nonzero exponent skips the flush; otherwise only the sign bit is kept, so 0x80000001
        // becomes 0x80000000.
        const uint64_t normal = e.jccForward(cc::kNotEqual);
        e.andImm32(kRax, 0x80000000);
        e.patchRel32(normal, e.position);
    }
    e.store32(kRsi, field(kFdivValue), kRax);
    e.storeImm32(kRsi, field(kFdivFlags), 0);
    // The result is queued, not written to Q: value, flags, ready cycle and the busy mark. At
    // cycle 100 with a latency of 7 it is ready at 107.
    e.lea64(kRax, kR13, jit.lowerRows[slot]->latency);
    e.store64(kRsi, field(kFdivReadyCycle), kRax);
    e.storeImm8(kRsi, field(kFdivBusy), 1);
    // The next pipeline event is kept at the earliest cycle known, so it is lowered to this ready
    // cycle but not raised.
    e.cmpReg64Mem(kRax, kRbp, field(kNextPipelineEvent));
    const uint64_t notSooner = e.jccForward(cc::kAboveOrEqual);
    e.store64(kRbp, field(kNextPipelineEvent), kRax);
    e.patchRel32(notSooner, e.position);
    // The exact paths resume behind the queueing above, so the inline result does not overwrite
    // what they produced.
    for (size_t index : exactPaths) slowPaths[index].resume = e.position;
}

// Emits the lower operation's work. VF results stay in xmm4 until emitWriteBack, while VI, memory
// and flag effects take place at once. Kinds not handled in the switch are sorted below into
// conditional branches, flag reads and EFU operations.
void VuBlockCompiler::emitLower(uint32_t pair) {
    const VuJitOp& lower = op(pair);
    const uint32_t slot = slots[pair];
    const uint8_t kind = lower.lowerKind;
    switch (kind) {
        // Any waiting these need comes from the pair's wait flags through emitUnitWait.
        case lk::kNop:
        case lk::kWaitq:
        case lk::kWaitp:
            return;
        case lk::kImmediate:
            e.storeImm32(kRbx, field(kI), lower.iImmediate);
            e.storeImm32(kRbp, field(kClampedI), lower.iImmediate);
            return;
        case lk::kLq:
            e.load32(kRax, kRbx, viDisp(lower.lowerIs));
            e.addImm32(kRax, lower.lowerImmediate);
            return emitLoadQuad(pair);
        case lk::kLqi:
            emitStepAddress(lower.lowerIs, 1, false);
            return emitLoadQuad(pair);
        case lk::kLqd:
            emitStepAddress(lower.lowerIs, -1, true);
            return emitLoadQuad(pair);
        // The quad stores take their address register from `lowerIt` and their data from
        // `lowerFs`; the quad loads take the address from `lowerIs`.
        case lk::kSq:
            e.load32(kRax, kRbx, viDisp(lower.lowerIt));
            e.addImm32(kRax, lower.lowerImmediate);
            return emitStoreQuad(pair);
        case lk::kSqi:
            emitStepAddress(lower.lowerIt, 1, false);
            return emitStoreQuad(pair);
        case lk::kSqd:
            emitStepAddress(lower.lowerIt, -1, true);
            return emitStoreQuad(pair);
        case lk::kIlw:
        case lk::kIlwr:
            // With VI0 as target neither the load nor its ready stamp is emitted.
            if (lower.lowerIt == 0) return;
            e.load32(kRax, kRbx, viDisp(lower.lowerIs));
            if (kind == lk::kIlw) e.addImm32(kRax, lower.lowerImmediate);
            emitDataAddress();
            e.lea64Sib(kRdx, kRdi, kRax, 0, 0);
            // `fsf` picks the word of the quadword, whose low 16 bits are the loaded value. It
            // goes to ecx because emitSaveBeforeLoad uses eax.
            e.movsxLoad16(kRcx, kRdx, 4 * lower.fsf);
            // The old value must be saved before the register and its ready cycle are overwritten;
            // the save tests the ready cycle of the earlier load.
            emitSaveBeforeLoad(lower.lowerIt);
            e.store32(kRbx, viDisp(lower.lowerIt), kRcx);
            // The register already holds the new value; the stamp is what makes later readers wait
            // for the load's latency.
            e.lea64(kRax, kR13, kSlowViLatency);
            e.store64(kRsi, field(kViReady) + static_cast<int32_t>(8 * lower.lowerIt), kRax);
            // The maximum covers all VI ready cycles, so it may only be raised.
            e.cmpReg64Mem(kRax, kRsi, field(kViReadyMax));
            {
                const uint64_t notLater = e.jccForward(cc::kBelowOrEqual);
                e.store64(kRsi, field(kViReadyMax), kRax);
                e.patchRel32(notLater, e.position);
            }
            return;
        case lk::kIsw:
        case lk::kIswr:
            e.load32(kRax, kRbx, viDisp(lower.lowerIs));
            if (kind == lk::kIsw) e.addImm32(kRax, lower.lowerImmediate);
            emitDataAddress();
            emitStoreGuard(pair);
            // Each chosen lane receives the 16-bit value zero-extended to a word: -1 is stored as
            // 0x0000FFFF.
            e.movzxLoad16(kRcx, kRbx, viDisp(lower.lowerIt));
            e.lea64Sib(kRdx, kRdi, kRax, 0, 0);
            for (uint32_t lane = 0; lane < 4; ++lane) {
                if ((lower.lowerDest & vuLaneMask(lane)) != 0) e.store32(kRdx, static_cast<int32_t>(4 * lane), kRcx);
            }
            return;
        case lk::kIaddiu:
        case lk::kIsubiu:
        case lk::kIadd:
        case lk::kIsub:
        case lk::kIaddi:
        case lk::kIand:
        case lk::kIor:
            return emitIntegerOp(lower);
        case lk::kMove:
            // The whole register is read now, before the upper result of the pair can change it;
            // the lane mask is applied in the write-back.
            if (lower.lowerDestReg != 0) e.vmovupsLoad(4, kRbx, vfDisp(lower.lowerFs));
            return;
        case lk::kMr32:
            if (lower.lowerDestReg == 0) return;
            e.vmovupsLoad(4, kRbx, vfDisp(lower.lowerFs));
            e.vpshufd(4, 4, kRotateLeftOneLane);
            return;
        case lk::kMtir:
            if (lower.lowerIt == 0) return;
            e.movsxLoad16(kRax, kRbx, vfDisp(lower.lowerFs) + 4 * lower.fsf);
            e.store32(kRbx, viDisp(lower.lowerIt), kRax);
            return;
        case lk::kMfir:
            if (lower.lowerDestReg == 0) return;
            // Extending again from 16 bits matters after a flag read, whose slot is zero-extended:
            // 0x8000 arrives as 0xFFFF8000 in the lanes.
            e.movsxLoad16(kRax, kRbx, viDisp(lower.lowerIs));
            e.vmovdFromGpr(4, kRax);
            e.vpshufd(4, 4, 0);
            return;
        case lk::kXtop:
        case lk::kXitop:
            if (lower.lowerIt == 0) return;
            e.load32(kRax, kRbx, field(kind == lk::kXtop ? kTop : kItop));
            e.andImm32(kRax, 0x3FF);
            e.store32(kRbx, viDisp(lower.lowerIt), kRax);
            return;
        case lk::kFcset:
        case lk::kFsset:
            e.movImm32(kRdx, static_cast<uint32_t>(lower.lowerImmediate));
            emitRuntimeCall(kind == lk::kFcset ? callback(&vujitSetClip) : callback(&vujitSetStatus));
            return;
        case lk::kDiv:
        case lk::kSqrt:
        case lk::kRsqrt:
            return emitDivide(pair);
        case lk::kRnext:
        case lk::kRget:
        case lk::kRinit:
        case lk::kRxor: {
            // RNEXT and RGET pass a frame address for the result. With VF0 as destination, and for
            // RINIT and RXOR, the pointer is null, yet the call is still made.
            const bool result = (kind == lk::kRnext || kind == lk::kRget) && lower.lowerDestReg != 0;
            e.movImm32(kRdx, slot);
            if (result) {
                e.lea64(kR8, kRsp, kCallResult);
            } else {
                e.xorReg32(kR8, kR8);
            }
            emitRuntimeCall(callback(&vujitRandom));
            if (result) e.vmovupsLoad(4, kRsp, kCallResult);
            return;
        }
        case lk::kMfp: {
            // Queued EFU results get their chance to retire before P is read; an empty queue skips
            // the call.
            e.cmpMemImm32(kRsi, field(kEfuMask), 0);
            const uint64_t nothingQueued = e.jccForward(cc::kEqual);
            emitRuntimeCall(callback(&vujitRetireP));
            e.patchRel32(nothingQueued, e.position);
            if (lower.lowerDestReg != 0) e.vbroadcastssMem(4, kRbx, field(kP));
            return;
        }
        case lk::kXgkick:
            e.movImm32(kRdx, slot);
            emitRuntimeCall(callback(&vujitXgkick));
            return;
        case lk::kB:
        case lk::kBal:
            // The link is the slot after the delay slot: a BAL in slot 10 links 12.
            if (kind == lk::kBal && lower.lowerIt != 0) e.storeImm32(kRbx, viDisp(lower.lowerIt), slot + 2);
            e.storeImm32(kRsp, kBranchSlot, (lower.branchTarget / 8) & jit.runState.slotMask);
            return;
        case lk::kJr:
        case lk::kJalr:
            // The target is read before JALR writes its link, so a JALR using one register for
            // both jumps to the old value.
            loadBranchVi(pair, kRax, lower.lowerIs);
            e.movzxReg16(kRax, kRax);
            e.andImm32(kRax, jit.runState.slotMask);
            e.store32(kRsp, kBranchSlot, kRax);
            if (kind == lk::kJalr && lower.lowerIt != 0) e.storeImm32(kRbx, viDisp(lower.lowerIt), slot + 2);
            return;
        default:
            break;
    }
    if (isConditionalBranch(kind)) {
        uint8_t condition = cc::kEqual;
        loadBranchVi(pair, kRax, lower.lowerIs);
        if (kind == lk::kIbeq || kind == lk::kIbne) {
            // Both operands must be loaded before the chosen slot is stored below, since either
            // may come from the backup in that same frame slot.
            loadBranchVi(pair, kRdx, lower.lowerIt);
            condition = kind == lk::kIbeq ? cc::kEqual : cc::kNotEqual;
        } else {
            // The order follows the enumerators from kIbltz: less, greater, less or equal, greater
            // or equal, against zero.
            constexpr uint8_t kSignTests[] = {cc::kLess, cc::kGreater, cc::kLessOrEqual, cc::kGreaterOrEqual};
            condition = kSignTests[kind - lk::kIbltz];
        }
        // Both candidate slots are loaded ahead of the compare, so nothing comes between its flags
        // and the conditional move. ecx starts as the fall-through and is replaced if the branch
        // is taken.
        e.movImm32(kRcx, (slot + 2) & jit.runState.slotMask);
        e.movImm32(kR8, (lower.branchTarget / 8) & jit.runState.slotMask);
        if (kind == lk::kIbeq || kind == lk::kIbne) {
            e.cmpReg32(kRax, kRdx);
        } else {
            e.testReg32(kRax, kRax);
        }
        e.cmovReg32(condition, kRcx, kR8);
        e.store32(kRsp, kBranchSlot, kRcx);
        return;
    }
    if (kind >= lk::kFceq && kind <= lk::kFcget) {
        return emitFlagRead(pair);
    }
    if (vuIsEfuOperation(kind)) {
        e.movImm32(kRdx, slot);
        emitRuntimeCall(callback(&vujitLowerOp));
    }
}

// The block's end after a branch and its delay slot.
void VuBlockCompiler::emitBranch(uint32_t pair) {
    // The direct branches chain to a target known at compile time; JR and JALR find theirs in the
    // frame.
    const VuJitOp& branch = op(pair);
    const uint32_t target = (branch.branchTarget / 8) & jit.runState.slotMask;
    switch (branch.lowerKind) {
        case lk::kB:
        case lk::kBal:
            return emitChainTo(target);
        case lk::kJr:
        case lk::kJalr:
            e.load32(kRax, kRsp, kBranchSlot);
            // TPC is a byte address, eight per slot, while the table is indexed by the slot
            // itself: slot 5 stores 40 and jumps through entry 5.
            e.movReg32(kRcx, kRax);
            e.shlImm32(kRcx, 3);
            e.store32(kRbx, field(kTpc), kRcx);
            e.load64(kRcx, kRbp, field(kCurrentTable));
            e.jumpIndexed(kRcx, kRax);
            return;
        default:
            break;
    }
    const uint32_t fallThrough = (slots[pair] + 2) & jit.runState.slotMask;
    // A branch to its own fall-through leads to one place either way, so no test is needed.
    if (target == fallThrough) {
        return emitChainTo(target);
    }
    // The frame holds one of exactly two slots, so anything but the fall-through means taken.
    e.cmpMemImm32(kRsp, kBranchSlot, fallThrough);
    const uint64_t taken = e.jccForward(cc::kNotEqual);
    emitChainTo(fallThrough);
    e.patchRel32(taken, e.position);
    emitChainTo(target);
}

// Writes just the lanes in `mask`, where 8 is x and 1 is w. With several but not all lanes, `xmm`
// itself is blended and no longer holds the bare result afterwards.
void VuBlockCompiler::storeMasked(int32_t disp, uint8_t mask, uint8_t xmm) {
    switch (mask) {
        case 0xF:
            e.vmovupsStore(kRbx, disp, xmm);
            return;
        case 0x8:
        case 0x4:
        case 0x2:
        case 0x1: {
            const uint8_t lane = mask == 8 ? 0 : mask == 4 ? 1 : mask == 2 ? 2 : 3;
            e.vextractpsStore(kRbx, disp + 4 * lane, xmm, lane);
            return;
        }
        default:
            // For a mask of 0xC the immediate is 0xC again: lanes 2 and 3 (z and w) come from
            // memory, and the full store puts them back unchanged.
            e.vblendpsMem(xmm, xmm, kRbx, disp, static_cast<uint8_t>(~vuReverseLanes(mask) & 0xF));
            e.vmovupsStore(kRbx, disp, xmm);
            return;
    }
}

// Stores the upper result first and the lower one second, so the lower wins in a lane both write
// and its blend picks up the upper's other lanes. `knownClean` tracks at compile time which bits
// of r15 are sure to be zero, sparing repeated clears.
void VuBlockCompiler::emitWriteBack(uint32_t pair) {
    const VuJitOp& both = op(pair);
    // A copy takes its source's special bit as the pair found it, before
    // the upper result of the same pair changes it.
    const uint32_t cleanBefore = knownClean;
    const bool copies = both.lowerDestReg != 0 && (both.lowerKind == lk::kMove || both.lowerKind == lk::kMr32);
    if (copies) {
        // ecx must keep this copy until markLowerResult tests it; the stores between do not use
        // ecx.
        e.movReg32(kRcx, kR15);
    }
    if (upperLive) {
        const VuUpperInfo& row = *jit.upperRows[slots[pair]];
        if (row.target == VuUpperTarget::Acc) {
            storeMasked(field(kAcc), both.dest, 0);
            // A partial write leaves the mark alone, since the lanes it did not touch may still be
            // special.
            if (both.dest == 0xF && !accKnownClean) {
                e.storeImm32(kRbp, field(kAccSpecial), 0);
                accKnownClean = true;
            }
        } else {
            storeMasked(vfDisp(both.fd), both.dest, 0);
            const uint32_t bit = 1u << both.fd;
            // Integer results can have any bit pattern, including those of special floats, so the
            // register is marked without a test.
            if (row.operation == VuUpperOperation::FloatToInteger) {
                e.orImm32(kR15, bit);
                knownClean &= ~bit;
            } else if (both.dest == 0xF && (knownClean & bit) == 0) {
                // Only a full write clears the bit; after a partial one the older lanes still
                // decide.
                e.andImm32(kR15, ~bit);
                knownClean |= bit;
            }
        }
    }
    if (both.lowerDestReg != 0 && writesLowerResult(both.lowerKind)) {
        storeMasked(vfDisp(both.lowerDestReg), both.lowerDestMask, 4);
        markLowerResult(both, cleanBefore);
    }
}

// The special-VF bit of a lower result's register: a full load is tested,
// a copy takes the source's bit (from ecx and `sourceClean`, as they stood
// before the pair), anything else may be special.
void VuBlockCompiler::markLowerResult(const VuJitOp& lower, uint32_t sourceClean) {
    const uint8_t reg = lower.lowerDestReg;
    const uint32_t bit = 1u << reg;
    const bool full = lower.lowerDestMask == 0xF;
    switch (lower.lowerKind) {
        case lk::kLq:
        case lk::kLqi:
        case lk::kLqd: {
            // Loaded data is unknown at compile time, so the register does not count as known
            // clean even if the run-time test below finds nothing.
            knownClean &= ~bit;
            // A partial load is marked special untested, as the blended store has changed xmm4 and
            // the older lanes may be special too.
            if (!full) {
                e.orImm32(kR15, bit);
                return;
            }
            e.andImm32(kR15, ~bit);
            // xmm5 marks each lane in which all the bits selected by xmm6 are set.
            e.vexOp66(op66::kPand, 3, 4, 6);
            e.vexOp66(op66::kPcmpeqd, 5, 3, 6);
            // With exact flags a lane with none of the xmm6 bits set but a nonzero magnitude also
            // counts, which catches denormals; a signed zero does not.
            if (exact != 0) {
                e.vexOp66Mem(op66::kPcmpeqd, 3, 3, kRbp, field(kZeroVector));
                e.vexOp66(op66::kPand, 3, 3, 4);
                e.vexOp66Mem(op66::kPand, 3, 3, kRbp, field(kAbsMask));
                e.vexOp66(op66::kPor, 5, 5, 3);
            }
            // The zero flag is set when no lane was marked, and the bit cleared above then stays
            // clear.
            e.vptest(5, 5);
            const uint64_t clean = e.jccForward(cc::kEqual);
            e.orImm32(kR15, bit);
            e.patchRel32(clean, e.position);
            return;
        }
        case lk::kMove:
        case lk::kMr32: {
            const uint8_t source = lower.lowerFs;
            if (source == reg) {
                return;
            }
            // The source may be special, so its old bit in ecx decides at run time. A full copy
            // clears the target's bit first; a partial one can only add to it. VF0 counts as a
            // clean source.
            if (source != 0 && ((sourceClean >> source) & 1) == 0) {
                knownClean &= ~bit;
                if (full) e.andImm32(kR15, ~bit);
                e.testImm32(kRcx, 1u << source);
                const uint64_t clean = e.jccForward(cc::kEqual);
                e.orImm32(kR15, bit);
                e.patchRel32(clean, e.position);
            } else if (full && (knownClean & bit) == 0) {
                e.andImm32(kR15, ~bit);
                knownClean |= bit;
            }
            return;
        }
        // MFIR, MFP, RNEXT and RGET arrive here; their results are marked without a test, which at
        // worst sends a later DIV, SQRT or RSQRT to its exact path.
        default:
            e.orImm32(kR15, bit);
            knownClean &= ~bit;
            return;
    }
}
