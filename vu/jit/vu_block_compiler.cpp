// Blocks of compiled pairs: a straight run of at most 64 pairs from a slot,
// ending at an E bit or a branch with its delay slot, before a pair that
// cannot be compiled, or after 64 pairs. A block tests the budget at its
// entry (5 cycles per pair and 16 more must remain) and chains straight to
// the blocks after it; rare conditions leave the main line for slow paths
// placed after the block. The buffer keeps a reserve for the largest block:
// with less room left every block of both tables is dropped first.

#include "vu/jit/vu_block_compiler.h"

#include "vu/jit/vu_jit_callbacks.h"
#include "vu/vu_core.h"

namespace {
using namespace x64;
using namespace vu_jit_field;
using namespace vu_block_frame;
namespace of = vu_op_flag;

constexpr uint64_t kBlockReserve = 0x10000;

uint8_t broadcastLane(uint8_t lane) { return static_cast<uint8_t>(lane * 0x55); }
}  // namespace

const uint8_t* VuJit::compileBlock(VuCore& core, uint32_t startSlot, uint8_t exactFlags) {
    if (!ensureCodeBuffer()) {
        return nullptr;
    }
    if (writePos + kBlockReserve > codeCapacity) {
        flushBlocks();
    }
    // A block that passed the capacity is compiled once more into an empty
    // buffer, else the interpreter keeps its slot.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool overflow = false;
        const uint8_t* code = VuBlockCompiler(*this, core, startSlot, exactFlags).compile(overflow);
        if (!overflow) {
            return code;
        }
        if (writePos == preludeEnd) {
            return nullptr;
        }
        flushBlocks();
    }
    return nullptr;
}

VuBlockCompiler::VuBlockCompiler(VuJit& jit, VuCore& core, uint32_t startSlot, uint8_t exactFlags)
    : jit(jit), core(core), e(jit.emitterAt(jit.writePos)), startSlot(startSlot), exact(exactFlags != 0 ? 1 : 0) {}

uint32_t VuBlockCompiler::nextSlot(uint32_t slot) const { return (slot + 1) & jit.runState.slotMask; }

bool VuBlockCompiler::unfit(uint32_t slot) const {
    const VuJitOp& candidate = jit.ops[slot];
    return (candidate.opFlags & of::kReserved) != 0 || candidate.upperKind == vu_upper_kind::kUndecodable ||
           candidate.lowerKind == vu_lower_kind::kUndecodable;
}

bool VuBlockCompiler::formBlock() {
    uint32_t slot = startSlot;
    for (;;) {
        if (unfit(slot)) {
            end = JitBlockEnd::Cut;
            return pairCount != 0;
        }
        const uint16_t flags = jit.ops[slot].opFlags;
        if ((flags & (of::kEBit | of::kBranch)) != 0) {
            const uint32_t delaySlot = nextSlot(slot);
            const bool delayFits = !unfit(delaySlot) && (jit.ops[delaySlot].opFlags & (of::kEBit | of::kBranch)) == 0;
            if (!delayFits || pairCount + 2 > kVuBlockMaxPairs) {
                end = JitBlockEnd::Cut;
                return pairCount != 0;
            }
            slots[pairCount++] = slot;
            slots[pairCount++] = delaySlot;
            end = (flags & of::kEBit) != 0 ? JitBlockEnd::EBit : JitBlockEnd::Branch;
            return true;
        }
        slots[pairCount++] = slot;
        if (nextSlot(slot) == startSlot || pairCount == kVuBlockMaxPairs) {
            end = JitBlockEnd::Chain;
            return true;
        }
        slot = nextSlot(slot);
    }
}

const uint8_t* VuBlockCompiler::compile(bool& overflow) {
    overflow = false;
    if (!formBlock()) {
        return nullptr;
    }
    planTiming();
    entry = e.position;
    e.lea64(kRax, kR13, static_cast<int32_t>(kVuBlockCyclesPerPair * pairCount + kVuBlockSlack));
    e.cmpReg64(kRax, kR14);
    bailOutPatch = e.jccForward(cc::kAboveOrEqual);
    for (uint32_t pair = 0; pair < pairCount; ++pair) {
        emitPair(pair);
    }
    emitBlockEnd();
    emitBailOut();
    emitSlowPaths();
    std::vector<VuJitLink> newLinks;
    emitLinkStubs(newLinks);
    if (e.position > e.capacity) {
        overflow = true;
        return nullptr;
    }
    std::vector<VuJitLink>& pending = jit.pendingLinks[exact];
    pending.insert(pending.end(), newLinks.begin(), newLinks.end());
    backPatch();
    jit.writePos = e.position;
    return executable(entry);
}

void VuBlockCompiler::emitPair(uint32_t pair) {
    emitOperandChecks(pair);
    emitUnitWait(pair);
    emitReadGuards(pair);
    emitUpper(pair);
    const bool keepUpper = upperLive && lowerCallsRuntime(op(pair).lowerKind);
    if (keepUpper) {
        e.vmovupsStore(kRsp, kUpperResult, 0);
    }
    emitViBackup(pair);
    emitLower(pair);
    if (keepUpper) {
        e.vmovupsLoad(0, kRsp, kUpperResult);
    }
    emitWriteBack(pair);
    emitPublication(pair);
    emitClock(pair);
    emitRemainingBudgetCheck(pair);
}

// A VI value saved for a branch of the next block survives only the pair
// that saved it.
void VuBlockCompiler::emitBlockEnd() {
    const uint32_t last = pairCount - 1;
    const VuJitOp& lastOp = op(last);
    if ((lastOp.opFlags & of::kViAluWrite) == 0 || lastOp.viWritten == 0) {
        e.storeImm8(kRsi, field(kViBackupValid), 0);
    }
    const uint32_t after = nextSlot(slots[last]);
    switch (end) {
        case JitBlockEnd::EBit: {
            // A branch on the E-bit pair is taken before the end.
            if ((op(last - 1).opFlags & of::kBranch) != 0) {
                e.load32(kRax, kRsp, kBranchSlot);
                e.shlImm32(kRax, 3);
                e.store32(kRbx, field(kTpc), kRax);
            } else {
                e.storeImm32(kRbx, field(kTpc), after * 8);
            }
            emitRuntimeCall(reinterpret_cast<const void*>(&vujitEndProgram));
            e.movImm32(kRax, vu_jit_exit::kStopped);
            e.jumpTo(jit.jitExit);
            return;
        }
        case JitBlockEnd::Cut:
            e.storeImm32(kRbx, field(kTpc), after * 8);
            e.movImm32(kRax, vu_jit_exit::kHandOver);
            e.jumpTo(jit.jitExit);
            return;
        case JitBlockEnd::Chain:
            emitChainTo(after);
            return;
        case JitBlockEnd::Branch:
            emitBranch(last - 1);
            return;
    }
}

void VuBlockCompiler::emitBailOut() {
    e.patchRel32(bailOutPatch, e.position);
    e.storeImm32(kRbx, field(kTpc), startSlot * 8);
    e.movImm32(kRax, vu_jit_exit::kHandOver);
    e.jumpTo(jit.jitExit);
}

void VuBlockCompiler::emitChainTo(uint32_t slot) {
    if (slot == startSlot) {
        e.jumpTo(executable(entry));
        return;
    }
    const uint8_t* target = jit.blockTables[exact][slot];
    if (target != jit.jitMissStub) {
        e.jumpTo(target);
        return;
    }
    links.push_back({e.jmpForward(), slot});
}

// What the interpreter would hold before `pair` issues: tpc at it, a branch
// taken after it when it is the delay slot, the end after it when it is the
// E bit's delay slot.
void VuBlockCompiler::storeResumeState(uint32_t pair) {
    e.storeImm32(kRbx, field(kTpc), slots[pair] * 8);
    e.storeImm8(kRsi, field(kViBackupValid), 0);
    if (pair != pairCount - 1 || end == JitBlockEnd::Cut || end == JitBlockEnd::Chain) {
        return;
    }
    if (end == JitBlockEnd::EBit) {
        e.storeImm8(kRbx, field(kStopBytes), 1);
    }
    if ((op(pair - 1).opFlags & of::kBranch) != 0) {
        e.load32(kRax, kRsp, kBranchSlot);
        e.shlImm32(kRax, 3);
        e.store32(kRbx, field(kBranchTarget), kRax);
        e.storeImm8(kRbx, field(kBranchPending), 1);
        e.storeImm32(kRbx, field(kBranchDelay), 0);
    }
}

// Leaves the block with `pair` not issued.
void VuBlockCompiler::emitLeaveBefore(uint32_t pair, uint32_t code) {
    storeResumeState(pair);
    e.movImm32(kRax, code);
    e.jumpTo(jit.jitExit);
}

void VuBlockCompiler::emitRuntimeCall(const void* function) {
    e.store64(kRsi, field(kCycleInternal), kR13);
    e.store32(kRbp, field(kSpecialVfMask), kR15);
    e.movReg64(kRcx, kRsi);
    e.callTo(function);
    e.load64(kR13, kRsi, field(kCycleInternal));
    e.load32(kR15, kRbp, field(kSpecialVfMask));
}

JitSlowPath VuBlockCompiler::slowPath(JitSlowPathKind kind, uint32_t pair) const {
    JitSlowPath path{};
    path.kind = kind;
    path.pair = pair;
    return path;
}

// The jump to the path (conditional, or always with condition 0xFF); the
// path comes back to the instruction after it.
uint64_t VuBlockCompiler::addSlowPath(JitSlowPath path, uint8_t condition) {
    path.jumpPatch = condition == 0xFF ? e.jmpForward() : e.jccForward(condition);
    path.resume = e.position;
    slowPaths.push_back(path);
    return path.jumpPatch;
}

void VuBlockCompiler::emitSlowPaths() {
    // Paths of paths may be added while emitting, so index rather than iterate.
    for (size_t index = 0; index < slowPaths.size(); ++index) {
        const JitSlowPath path = slowPaths[index];
        e.patchRel32(path.jumpPatch, e.position);
        if (path.saveXmm0 != 0) {
            e.vmovupsStore(kRsp, kUpperResult, 0);
        }
        emitSlowPathBody(path);
        if (path.kind == JitSlowPathKind::LeaveAfterPair || path.kind == JitSlowPathKind::WaitForUnit) {
            continue;
        }
        if (path.saveXmm0 != 0) {
            e.vmovupsLoad(0, kRsp, kUpperResult);
        }
        e.jumpTo(executable(path.resume));
    }
}

void VuBlockCompiler::emitSlowPathBody(const JitSlowPath& path) {
    using K = JitSlowPathKind;
    const uint32_t slot = slots[path.pair];
    const uint8_t* cleaning = exact != 0 ? jit.normalizeFloatLanes : jit.clampInfNanLanes;
    switch (path.kind) {
        case K::CleanOperand:
            if (path.reg != 0) e.vmovapsReg(0, path.reg);
            e.callTo(cleaning);
            if (path.reg != 0) e.vmovapsReg(path.reg, 0);
            return;
        case K::CleanBroadcast:
            e.vmovupsLoad(0, kRbx, vfDisp(path.vf));
            e.callTo(cleaning);
            e.vpshufd(path.reg, 0, broadcastLane(path.lane));
            return;
        case K::UpperResult:
            e.vmovupsStore(kRsp, kUpperResult, 0);
            e.movImm32(kRdx, slot);
            e.lea64(kR8, kRsp, kUpperResult);
            e.movImm32(kR9, path.extra);
            emitRuntimeCall(reinterpret_cast<const void*>(&vujitUpperResult));
            e.vmovupsLoad(0, kRsp, kUpperResult);
            return;
        case K::StoreGuard: {
            // Only a store into what the transfer reads next, or a transfer
            // whose step is due, needs it brought up to date.
            e.store32(kRsp, kStoreAddress, kRax);
            e.cmpMemImm8(kRbp, field(kXgkickStepTimed), 0);
            const uint64_t untimed = e.jccForward(cc::kEqual);
            e.cmpReg64Mem(kR13, kRbp, field(kXgkickNextStep));
            const uint64_t stepDue = e.jccForward(cc::kAboveOrEqual);
            e.cmpReg32Mem(kRax, kRbp, field(kXgkickWindowEnd));
            const uint64_t pastWindow = e.jccForward(cc::kAboveOrEqual);
            e.lea32(kRcx, kRax, 16);
            e.cmpReg32Mem(kRcx, kRbp, field(kXgkickWindowStart));
            const uint64_t beforeWindow = e.jccForward(cc::kBelowOrEqual);
            e.patchRel32(untimed, e.position);
            e.patchRel32(stepDue, e.position);
            emitRuntimeCall(reinterpret_cast<const void*>(&vujitSyncXgkick));
            e.patchRel32(pastWindow, e.position);
            e.patchRel32(beforeWindow, e.position);
            e.load32(kRax, kRsp, kStoreAddress);
            return;
        }
        case K::WaitForUnit: {
            e.movImm32(kRdx, slot);
            emitRuntimeCall(reinterpret_cast<const void*>(&vujitWaitForUnit));
            e.cmpReg64(kR13, kR14);
            const uint64_t atLimit = e.jccForward(cc::kAboveOrEqual);
            e.jumpTo(executable(path.resume));
            e.patchRel32(atLimit, e.position);
            emitLeaveBefore(path.pair, vu_jit_exit::kStopped);
            return;
        }
        case K::QWait:
            e.movImm32(kRdx, path.extra);
            emitRuntimeCall(reinterpret_cast<const void*>(&vujitWaitQ));
            return;
        case K::Divide:
            e.movImm32(kRdx, slot);
            emitRuntimeCall(reinterpret_cast<const void*>(&vujitDivide));
            return;
        case K::Ftoi:
            e.movImm32(kRdx, slot);
            e.lea64(kR8, kRsp, kUpperResult);
            emitRuntimeCall(reinterpret_cast<const void*>(&vujitFtoi));
            e.vmovupsLoad(0, kRsp, kUpperResult);
            return;
        case K::CommitFlags:
            e.movReg64(kRdx, kR13);
            emitRuntimeCall(reinterpret_cast<const void*>(&vujitCommitFlagsUpTo));
            return;
        case K::LeaveAfterPair: {
            storeResumeState(path.pair + 1);
            e.movImm32(kRax, vu_jit_exit::kStopped);
            e.cmpReg64(kR13, kR14);
            const uint64_t atLimit = e.jccForward(cc::kAboveOrEqual);
            e.movImm32(kRax, vu_jit_exit::kHandOver);
            e.patchRel32(atLimit, e.position);
            e.jumpTo(jit.jitExit);
            return;
        }
    }
}

// A chain to a slot without a block goes through a stub that returns a miss
// with tpc at the slot, until that block is compiled and patched in.
void VuBlockCompiler::emitLinkStubs(std::vector<VuJitLink>& newLinks) {
    for (const JitLocalLink& link : links) {
        e.patchRel32(link.jumpPatch, e.position);
        newLinks.push_back({link.slot, static_cast<uint32_t>(link.jumpPatch)});
        e.storeImm32(kRbx, field(kTpc), link.slot * 8);
        e.jumpTo(jit.jitMissStub);
    }
}

void VuBlockCompiler::backPatch() {
    std::vector<VuJitLink>& pending = jit.pendingLinks[exact];
    for (size_t index = 0; index < pending.size();) {
        if (pending[index].slot != startSlot) {
            ++index;
            continue;
        }
        e.patchRel32(pending[index].patchPosition, entry);
        pending[index] = pending.back();
        pending.pop_back();
    }
}
