// The interpreter: one pair per cycle over the decoded ops, with the unit's
// pipelines. Upper results wait in the fixed-latency slots for four cycles,
// accumulator results one, flags four in their queue; a pair whose sources
// are still in flight stalls until they land. The exact variant computes the
// flags that can be read, the fast one none, under the host rounding the
// driver chose; both compute through the shared float rules and the
// single-step lower executor.
//
// The common pair reads no register in flight and has no wait condition, so
// it skips the ready-cycle arithmetic: the registers in flight are tracked as
// a bit set per slot.

#include <algorithm>
#include <bit>

#include "vu/core/vu_instruction_table.h"
#include "vu/core/vu_pair_end.h"
#include "vu/interp/vu_upper.h"
#include "vu/jit/vu_jit.h"
#include "vu/vu_core.h"

namespace {
namespace lk = vu_lower_kind;
namespace uk = vu_upper_kind;
using namespace vu_op_flag;

constexpr uint32_t kFlagLatency = 4;

template <bool Exact>
class InterpreterRun {
public:
    InterpreterRun(VuCore& core, uint32_t microSize, uint64_t endCycle, uint8_t& ended)
        : core(core), table(*core.jit), microSize(microSize), endCycle(endCycle), ended(ended),
          skipAllowed(Exact && core.skipDeadFlags != 0), writtenAtIssueUntil(core.vfReadyMax) {}

    void run();

private:
    void trackSlotsInFlight();
    uint32_t registersInFlight() const;
    bool mustWait(const VuJitOp& op) const;
    bool waitForOperands(const VuJitOp& op);
    void stallTo(uint64_t target);
    void issueUpper(const VuJitOp& op, uint32_t slot);
    void issueLower(const VuJitOp& op, uint32_t slot);
    void noteViWrite(const VuJitOp& op, uint32_t oldValue);
    [[gnu::always_inline]] inline void finishCycle();
    VuFmacSlot& resultSlot(uint32_t latency);

    VuCore& core;
    VuJit& table;
    uint32_t microSize;
    uint64_t endCycle;
    uint8_t& ended;
    bool skipAllowed;
    // Compiled code writes results at issue; until the last of them is
    // ready only the scoreboard knows which registers are in flight.
    uint64_t writtenAtIssueUntil;
    uint32_t slotRegisters[8]{};  // VF registers each fixed-latency slot will write
    uint32_t slotUnion = 0;
};

template <bool Exact>
void InterpreterRun<Exact>::trackSlotsInFlight() {
    slotUnion = 0;
    for (uint32_t entry = 0; entry < 8; ++entry) {
        if ((core.fmacSlotMask & (1u << entry)) == 0) {
            slotRegisters[entry] = 0;
            continue;
        }
        const VuFmacSlot& slot = core.fmacSlots[entry];
        slotRegisters[entry] = ((1u << slot.upperReg) | (1u << slot.lowerReg)) & ~1u;
        slotUnion |= slotRegisters[entry];
    }
}

template <bool Exact>
uint32_t InterpreterRun<Exact>::registersInFlight() const {
    uint32_t registers = slotUnion;
    for (uint32_t pending = core.vfQueueMask; pending != 0; pending &= pending - 1) {
        registers |= 1u << core.vfQueue[std::countr_zero(pending)].reg;
    }
    return registers;
}

template <bool Exact>
bool InterpreterRun<Exact>::mustWait(const VuJitOp& op) const {
    const uint64_t now = core.cycleInternal;
    return (op.vfReadMask & registersInFlight()) != 0 || (op.sourceCount != 0 && now < writtenAtIssueUntil) ||
           (op.viReadMask != 0 && now < core.viReadyMax) ||
           (op.accReadMask != 0 && now < core.accReadyMax) || op.waitFlags != 0;
}

// False when the budget ends first: the clock stops at the end cycle and the
// pair waits for the next run.
// Nothing issues while the pair waits, so the ready cycles it waits for stay
// put; only a running XGKICK is looked at again each cycle.
template <bool Exact>
bool InterpreterRun<Exact>::waitForOperands(const VuJitOp& op) {
    for (;;) {
        const uint64_t target = core.issueCycle(op);
        if (target <= core.cycleInternal) {
            return true;
        }
        if (target >= endCycle) {
            stallTo(endCycle);
            return false;
        }
        stallTo(target);
        if ((op.waitFlags & vu_wait_flag::kXgkick) == 0) {
            return true;
        }
    }
}

// A stall jumps the clock: the fixed-latency slots land in cycle order, then
// whatever else came due. A running XGKICK (which copies every cycle, between
// stores) and the delayed VF and ACC writes (which must land in order with
// the slots) take the stall cycle by cycle.
template <bool Exact>
void InterpreterRun<Exact>::stallTo(uint64_t target) {
    if (core.xgkickActive != 0 || core.vfQueueMask != 0 || core.accQueueMask != 0) {
        while (core.cycleInternal < target) {
            finishCycle();
        }
        return;
    }
    if (core.fmacSlotMask != 0) {
        const uint64_t last = std::min(core.lastCommitCycle + 8, target);
        for (uint64_t due = core.lastCommitCycle + 1; due <= last && core.fmacSlotMask != 0; ++due) {
            const auto entry = static_cast<uint32_t>(due & 7);
            if ((core.fmacSlotMask & (1u << entry)) != 0) {
                core.retireFmacSlot(due);
                if ((core.fmacSlotMask & (1u << entry)) == 0) slotRegisters[entry] = 0;
            }
        }
        slotUnion = 0;
        for (uint32_t registers : slotRegisters) slotUnion |= registers;
    }
    core.cycleInternal = target;
    core.cycle = target;
    core.lastCommitCycle = target;
    if (core.pendingAccMask != 0) {
        core.retirePendingAcc(target);
    }
    if ((core.flagPipeMask != 0 && target >= core.flagPipeNextReady) || target >= table.nextPipelineEvent) {
        core.retirePipelines();
    }
}

template <bool Exact>
VuFmacSlot& InterpreterRun<Exact>::resultSlot(uint32_t latency) {
    const uint64_t ready = core.cycleInternal + latency;
    const auto entry = static_cast<uint32_t>(ready & 7);
    VuFmacSlot& slot = core.fmacSlots[entry];
    if ((core.fmacSlotMask & (1u << entry)) == 0) {
        slot.upperReg = slot.upperMask = slot.lowerReg = slot.lowerMask = 0;
        core.fmacSlotMask = static_cast<uint8_t>(core.fmacSlotMask | (1u << entry));
        slotRegisters[entry] = 0;
    }
    slot.readyCycle = ready;
    return slot;
}

template <bool Exact>
void InterpreterRun<Exact>::issueUpper(const VuJitOp& op, uint32_t slot) {
    if (op.upperKind == uk::kNop) {
        return;
    }
    const bool flagsRead = !skipAllowed || (op.opFlags & kFlagResults) != 0;
    if ((op.opFlags & kNoUpperEffect) != 0 && (!Exact || !flagsRead)) {
        return;
    }
    core.currentUpper = op.upperWord;
    const VuUpperInfo& row = *table.upperRows[slot];
    if (row.operation == VuUpperOperation::Clip) {
        core.queueClipJudgement(core.vf[op.fs], core.vf[op.ft].u32[3]);
        return;
    }
    if (op.dest == 0) {
        return;
    }
    const VuUpperOutcome outcome = vuComputeUpper(core, row, op.upperWord, Exact);
    if (Exact && outcome.setsFlags && flagsRead) {
        core.queueUpperFlags(outcome);
    }
    if (op.accWriteMask != 0) {
        core.retirePendingAcc(~uint64_t{0});
        core.pendingAcc = outcome.value;
        core.pendingAccMask = op.accWriteMask;
        core.pendingAccReady = core.cycleInternal + 1;
        if (core.accQueueMask != 0) {
            const uint64_t sequence = ++core.writeSequence;
            for (uint32_t lane = 0; lane < 4; ++lane) {
                if ((op.accWriteMask & vuLaneMask(lane)) != 0) core.accSeq[lane] = sequence;
            }
        }
        return;
    }
    if (op.upperDestReg != 0) {
        VuFmacSlot& slot = resultSlot(kFlagLatency);
        slot.upperReg = op.upperDestReg;
        slot.upperMask = op.upperDestMask;
        slot.upperValue = outcome.value;
        const auto entry = static_cast<uint32_t>(slot.readyCycle & 7);
        slotRegisters[entry] |= 1u << op.upperDestReg;
        slotUnion |= 1u << op.upperDestReg;
    }
}

// The single-step executor writes a VF result at once; it is moved into its
// slot and the register keeps its value until the slot lands. A result for
// the upper's register is dropped.
template <bool Exact>
void InterpreterRun<Exact>::issueLower(const VuJitOp& op, uint32_t slot) {
    const uint8_t writeReg = op.lowerDestReg != 0 ? op.lowerDestReg : op.bothWriteReg;
    if (writeReg == 0) {
        core.stepLower(op.lowerWord, *table.lowerRows[slot]);
        return;
    }
    const VuVector old = core.vf[writeReg];
    core.stepLower(op.lowerWord, *table.lowerRows[slot]);
    const VuVector result = core.vf[writeReg];
    core.vf[writeReg] = old;
    if (op.lowerDestReg != 0) {
        VuFmacSlot& target = resultSlot(op.lowerLatency);
        target.lowerReg = op.lowerDestReg;
        target.lowerMask = op.lowerDestMask;
        target.lowerValue = result;
        const auto entry = static_cast<uint32_t>(target.readyCycle & 7);
        slotRegisters[entry] |= 1u << op.lowerDestReg;
        slotUnion |= 1u << op.lowerDestReg;
    }
}

// ILW and ILWR land late through the VI queue; a direct write makes older
// queued writes to the register void. The next pair's branch reads the value
// from before an integer write.
template <bool Exact>
void InterpreterRun<Exact>::noteViWrite(const VuJitOp& op, uint32_t oldValue) {
    core.viBackupValid = 0;
    const uint8_t reg = op.viWritten;
    if (reg == 0) {
        return;
    }
    if (op.viLatency > 1) {
        const uint32_t newValue = core.vi[reg];
        core.vi[reg] = oldValue;
        core.queueViWrite(reg, newValue, op.viLatency);
    } else {
        core.supersedeQueuedViWrite(reg);
    }
    if ((op.opFlags & kViAluWrite) != 0) {
        core.viBackupValue = oldValue;
        core.viBackupReg = reg;
        core.viBackupValid = 1;
    }
}

template <bool Exact>
inline void InterpreterRun<Exact>::finishCycle() {
    const uint64_t now = ++core.cycleInternal;
    core.cycle = now;
    if (core.pendingAccMask != 0) {
        core.retirePendingAcc(now);
    }
    const auto entry = static_cast<uint32_t>(now & 7);
    if ((core.fmacSlotMask & (1u << entry)) != 0) {
        core.retireFmacSlot(now);
        if ((core.fmacSlotMask & (1u << entry)) == 0) {
            slotRegisters[entry] = 0;
            slotUnion = 0;
            for (uint32_t registers : slotRegisters) slotUnion |= registers;
        }
    } else {
        core.lastCommitCycle = now;
    }
    if ((core.flagPipeMask != 0 && now >= core.flagPipeNextReady) || now >= table.nextPipelineEvent) {
        core.retirePipelines();
    }
    if (core.xgkickActive != 0) {
        core.stepXgkick();
    }
}

template <bool Exact>
void InterpreterRun<Exact>::run() {
    trackSlotsInFlight();
    if (core.cycleInternal >= endCycle) {
        return;
    }
    while (core.halted == 0 && core.tpc + 8 <= microSize) {
        const uint32_t slot = core.tpc >> 3;
        const VuJitOp& op = table.ops[slot];
        if ((op.opFlags & kReserved) != 0) {
            const bool upperHalf = core.decoded[slot].upper.reserved != 0;
            core.reportReserved(upperHalf, upperHalf ? op.upperWord : op.lowerWord);
            break;
        }
        if (mustWait(op) && !waitForOperands(op)) {
            break;
        }
        const uint32_t viOld = core.vi[op.viWritten];
        issueUpper(op, slot);
        if (op.lowerKind == lk::kImmediate) {
            core.i = op.iImmediate;
        } else if (op.lowerKind != lk::kNop && op.lowerKind != lk::kWaitq && op.lowerKind != lk::kWaitp) {
            issueLower(op, slot);
        }
        noteViWrite(op, viOld);
        if ((op.upperDestReg | op.lowerDestReg | op.viWritten | op.accWriteMask) != 0) {
            core.markResultReady(op);
        }
        const bool stop = core.finishPair(microSize, op.opFlags & kEBit, op.dBit, op.tBit, (op.opFlags & kBranch) != 0);
        finishCycle();
        if (stop) {
            ended = 1;
            break;
        }
        if (core.cycleInternal >= endCycle) {
            break;
        }
    }
    // The run's own flag writes (compiled code's among them) land at once
    // when the program ended; while writes queued before the run are still
    // in flight, all keep their order by draining.
    if (ended != 0 && core.cycleInternal >= core.earlierFlagsReady) {
        core.commitFlagWritesInOrder();
    }
}
}  // namespace

void VuCore::runExactInterpreter(const VuRunBindings& bindings, uint64_t endCycle, uint8_t& ended) {
    InterpreterRun<true>(*this, bindings.microSize, endCycle, ended).run();
}

void VuCore::runFastInterpreter(const VuRunBindings& bindings, uint64_t endCycle, uint8_t& ended) {
    InterpreterRun<false>(*this, bindings.microSize, endCycle, ended).run();
}
