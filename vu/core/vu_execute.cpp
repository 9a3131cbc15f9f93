// The execution driver: binds a run, decides whether the program can read its
// MAC and status flags (which picks the host rounding and the interpreter
// variant), runs the budget, and drains the pipelines and a running XGKICK
// when the program ends. Odd bindings take a generic stepping loop over the
// single-step executors.

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>

#include "common/env_flags.h"
#include "vu/core/vu_instruction_table.h"
#include "vu/core/vu_jit_op.h"
#include "vu/core/vu_pair_end.h"
#include "vu/interp/vu_host_float_mode.h"
#include "vu/jit/vu_jit.h"
#include "vu/vu_core.h"
#include "vu/vu_profile.h"

// Totals added to by execute after each profiled run of the unit with index 1. Relaxed ordering is
// enough for plain counters, but a reader can't use them to order other memory. The capped count
// goes up when a run spends its whole budget without the program ending.
std::atomic<uint64_t> vuProfileCycles{0};
std::atomic<uint64_t> vuProfileCapped{0};
std::atomic<uint64_t> vu1ProfileMicros{0};

namespace {
constexpr uint32_t kJrOpcode = 0x24;
constexpr uint32_t kJalrOpcode = 0x25;
constexpr uint32_t kBOpcode = 0x20;
constexpr uint32_t kBalOpcode = 0x21;
constexpr uint32_t kFirstConditionalOpcode = 0x28;
constexpr uint32_t kLastConditionalOpcode = 0x2F;
// 0x4000 bytes at 8 bytes per pair is 2048 pairs; a larger binding goes to the generic loop.
constexpr uint32_t kFastRouteMicroSize = 0x4000;
constexpr uint32_t kQuadword = 16;
constexpr uint32_t kXgkickCyclesPerQuadword = 2;
constexpr uint64_t kCompiledBudget = 4096;  // also the budget from which dead flags are skipped

// JR and JALR are left out because their target sits in a register and the walk can't follow it;
// readsFlags answers for them instead.
bool isBranchOpcode(uint32_t opcode) {
    return opcode == kBOpcode || opcode == kBalOpcode ||
           (opcode >= kFirstConditionalOpcode && opcode <= kLastConditionalOpcode);
}

// The start slot's reachable code, walked breadth first.
class FlagNeedWalk {
public:
    // The slot count must not be zero, since wrap divides by it, and must not exceed kVuSlotCount,
    // the size of the queue and the seen set.
    FlagNeedWalk(const VuJit& table, uint32_t slotCount) : table(table), slotCount(slotCount) {}

    // Returns true as soon as a flag reader turns up. If the walk runs dry, it still returns true
    // when no slot with the E bit was reached, because the program then has no known end. False
    // therefore means both that an end was found and that nothing reached reads the flags.
    bool needed(uint32_t start) {
        enqueue(start);
        bool endSeen = false;
        while (head < tail) {
            const uint32_t slot = queue[head++];
            const VuJitOp& op = table.ops[slot];
            if (readsFlags(slot)) {
                return true;
            }
            const uint32_t delaySlot = wrap(int64_t{slot} + 1);
            // The pair after the E bit still runs, so it is checked for a flag read, but nothing
            // beyond it belongs to this path.
            if ((op.opFlags & vu_op_flag::kEBit) != 0) {
                endSeen = true;
                if (readsFlags(delaySlot)) {
                    return true;
                }
                continue;
            }
            const uint32_t opcode = vu_field::lowerOpcode(op.lowerWord);
            // With an immediate in the lower word, the opcode bits are just part of a number and
            // must not be taken for a branch.
            if (op.lowerKind != vu_lower_kind::kImmediate && isBranchOpcode(opcode)) {
                // The offset counts pairs from the one after the branch: slot 10 with offset -4
                // leads to 10 + 1 - 4 = 7.
                enqueue(wrap(int64_t{slot} + 1 + vuLowerImmediate(VuLowerImmediate::Offset11, op.lowerWord)));
                // The delay slot is only looked at, not queued. Queuing it would also walk on to
                // its successor as if the branch were absent, which is wrong for a plain B.
                if (readsFlags(delaySlot)) {
                    return true;
                }
                // A conditional branch may fall through to the pair after the delay slot, and a
                // subroutine called by BAL normally returns there through a JR that the walk can't
                // follow.
                if (opcode != kBOpcode) {
                    enqueue(wrap(int64_t{slot} + 2));
                }
                continue;
            }
            enqueue(delaySlot);
        }
        return !endSeen;
    }

private:
    // C++ gives the remainder the sign of the dividend, so a negative one is shifted up: with 2048
    // slots, -3 becomes 2045 and 2048 becomes 0.
    uint32_t wrap(int64_t slot) const {
        const int64_t count = slotCount;
        const int64_t rest = slot % count;
        return static_cast<uint32_t>(rest < 0 ? rest + count : rest);
    }
    // A slot enters the queue once at most. That ends the walk on looping programs and keeps tail
    // within the array, so the queue needs no wraparound.
    void enqueue(uint32_t slot) {
        if (!seen.test(slot)) {
            seen.set(slot);
            queue[tail++] = static_cast<uint16_t>(slot);
        }
    }
    // A register jump may land anywhere, so it counts as a reader whenever the program reads flags
    // in any place.
    bool readsFlags(uint32_t slot) const {
        const VuJitOp& op = table.ops[slot];
        if (op.lowerKind == vu_lower_kind::kImmediate) {
            return false;
        }
        const uint32_t opcode = vu_field::lowerOpcode(op.lowerWord);
        return vu_field::readsFlagsOpcode(opcode) ||
               ((opcode == kJrOpcode || opcode == kJalrOpcode) && table.programReadsFlags != 0);
    }

    const VuJit& table;
    uint32_t slotCount;
    std::bitset<kVuSlotCount> seen;
    std::array<uint16_t, kVuSlotCount> queue{};
    uint32_t head = 0;
    uint32_t tail = 0;
};

bool profiling() {
    // The setting is asked for once, on the first call, and kept for the life of the process.
    static const bool enabled = isProfilingEnabled();
    return enabled;
}
}  // namespace

// Walks the code once per start slot and keeps the answer in the jit tables. The answer describes
// the slots as they were during the walk, so it has to go back to kUnknown when they change.
uint8_t VuCore::flagNeedVerdict(uint32_t startSlot, uint32_t slotCount) {
    uint8_t& verdict = jit->flagNeedBySlot[startSlot];
    if (verdict == vu_flag_need::kUnknown) {
        FlagNeedWalk walk(*jit, slotCount);
        verdict = walk.needed(startSlot) ? vu_flag_need::kNeeded : vu_flag_need::kNotNeeded;
    }
    return verdict;
}

// Runs from tpc until the program ends, the unit halts or the budget is spent. The order matters:
// flagsExact must be final before the host float mode is built from it, and finished results must
// land before either route starts.
void VuCore::execute(const VuRunBindings& bindings, uint32_t cycleBudget) {
    const bool known = prepareRun(bindings);
    const uint32_t slotCount = std::min(bindings.microSize / 8, kVuDecodedSlots);
    flagsExact = 1;
    // Other units keep exact flags unless the policy says otherwise. The modulo brings a tpc
    // beyond micro memory back into range: with 2048 slots, tpc 0x4008 is pair 2049 and starts at
    // slot 1.
    if (index == 1 && known && slotCount != 0) {
        const uint32_t startSlot = (tpc / 8) % slotCount;
        flagsExact = flagNeedVerdict(startSlot, slotCount) == vu_flag_need::kNeeded ? 1 : 0;
    }
    // A policy other than FromProgram overrides the verdict in both directions.
    if (enginePolicy.flags != VuFlagMode::FromProgram) {
        flagsExact = enginePolicy.flags == VuFlagMode::Exact ? 1 : 0;
    }
    skipDeadFlags = index == 1 && cycleBudget >= kCompiledBudget ? 1 : 0;
    const VuHostFloatMode floatMode(flagsExact != 0);
    callerMxcsr = floatMode.callerWord();
    callerMxcsrValid = 1;
    const uint64_t startCycle = cycleInternal;
    const uint64_t endCycle = startCycle + cycleBudget;
    uint8_t ended = 0;
    retirePipelines();
    earlierFlagsReady = latestQueuedFlagReady();

    // The fast engines get only aligned code in known micro memory and a data memory whose size is
    // a power of two and at least one quadword. Anything else takes the generic loop.
    const bool fastRoute = known && tpc % 8 == 0 && slotCount != 0 && bindings.microSize <= kFastRouteMicroSize &&
                           dataMemory != nullptr && dataSize >= kQuadword && std::has_single_bit(dataSize);
    if (fastRoute) {
        setVf0();
        vi[0] = 0;
        if (compiledCodeMayRun(endCycle)) {
            bool stopped = false;
            jit->run(*this, dataMemory, dataSize, bindings.microSize, flagsExact, endCycle, stopped);
            ended = stopped ? 1 : 0;
            // Compiled code lands Q and P only where it reads them; what came
            // due lands before the interpreter goes on.
            retirePipelines();
        }
        // The interpreter spends what compiled code left of the budget, or all of it when compiled
        // code could not start.
        if (ended == 0 && cycleInternal < endCycle && halted == 0) {
            if (flagsExact != 0) {
                runExactInterpreter(bindings, endCycle, ended);
            } else {
                runFastInterpreter(bindings, endCycle, ended);
            }
        }
    } else {
        runGenericLoop(bindings, endCycle, ended);
    }
    // Only a finished program is drained. A run stopped by its budget leaves its queued results
    // and a running XGKICK in place for the next call.
    if (ended != 0) {
        endProgram();
    }
    if (index == 1 && profiling()) {
        vuProfileCycles.fetch_add(cycleInternal - startCycle, std::memory_order_relaxed);
        if (ended == 0 && cycleInternal >= endCycle) {
            vuProfileCapped.fetch_add(1, std::memory_order_relaxed);
        }
    }
    cycle = cycleInternal;
    callerMxcsrValid = 0;
}

// Compiled code starts only with nothing in flight, no branch, end or stop
// pending and enough budget for its entry tests to matter.
bool VuCore::compiledCodeMayRun(uint64_t endCycle) const {
    const bool nothingQueued = flagPipeMask == 0 && efuMask == 0 && storeQueueMask == 0 && vfQueueMask == 0 &&
                               viQueueMask == 0 && accQueueMask == 0 && fmacSlotMask == 0 && pendingAccMask == 0;
    const bool nothingPending = dbitEnable == 0 && tbitEnable == 0 && branchPending == 0 && dtStopPending == 0 &&
                                ebitPending == 0 && fdiv.busy == 0 && xgkickActive == 0;
    // The order test comes before the subtraction because the cycles are unsigned and an endCycle
    // in the past would wrap to a huge budget.
    return enginePolicy.compiledCode && index <= 1 && halted == 0 && nothingQueued && nothingPending &&
           endCycle > cycleInternal && endCycle - cycleInternal >= kCompiledBudget;
}

// Lets queued results land first and then plays the rest of the XGKICK, adding the cycles to the
// clock even past the run's budget. Without data memory the transfer is left as it stands.
void VuCore::endProgram() {
    while (pipelinesBusy()) {
        idleCycle();
    }
    while (xgkickActive != 0 && dataMemory != nullptr && dataSize != 0) {
        uint32_t cycles = kXgkickCyclesPerQuadword;
        // Grants enough cycles for the rest of the known packet at once: 64 bytes left are 4
        // quadwords, so 8 cycles. With less than a quadword left, the step gets 2 cycles, and the
        // subtraction can't go below zero.
        if (xgkickPacketEnd >= xgkickCopied + kQuadword) {
            cycles = kXgkickCyclesPerQuadword * ((xgkickPacketEnd - xgkickCopied) / kQuadword);
        }
        cycleInternal += cycles;
        xgkickCredit = cycles;
        cycle = cycleInternal;
        stepXgkick();
    }
    ebitPending = 0;
    dtStopPending = 0;
    pendingDStop = 0;
    pendingTStop = 0;
}

void VuCore::runGenericLoop(const VuRunBindings& bindings, uint64_t endCycle, uint8_t& ended) {
    // The sum is made in 64 bits so that a tpc near the top of its range can't wrap and pass the
    // test. A tpc beyond the binding leaves the loop with ended still 0.
    while (ended == 0 && cycleInternal < endCycle && halted == 0 && uint64_t{tpc} + 8 <= bindings.microSize) {
        stepGenericPair(bindings, endCycle, ended);
    }
}

// Issues one pair. Both halves must see the registers as they were before the pair, so each result
// is taken out, the old value put back, and the new one queued until its latency has passed.
void VuCore::stepGenericPair(const VuRunBindings& bindings, uint64_t endCycle, uint8_t& ended) {
    // The tables describe aligned pairs of the unit's own micro memory. For any other binding or
    // address the pair is decoded again on each step.
    const bool cached = decodeValid != 0 && decodeKeyMicroMemory == bindings.microMemory && memory != nullptr &&
                        bindings.microMemory == memory->microMemory(index) && tpc % 8 == 0 &&
                        tpc / 8 < kVuDecodedSlots;
    const VuDecodedPair pair = cached ? decoded[tpc / 8] : decodePair(bindings.microMemory, tpc);
    const VuJitOp op = cached ? jit->ops[tpc / 8] : buildJitOp(pair, tpc / 8);
    const uint8_t skip = cached ? jit->skipBitsBySlot[tpc / 8] : 0;
    // When both halves are reserved, the upper one is reported. The pair has no effect and takes
    // no cycle.
    if (pair.upper.reserved != 0 || pair.lower.reserved != 0) {
        const bool upperHalf = pair.upper.reserved != 0;
        reportReserved(upperHalf, upperHalf ? pair.upperWord : pair.lowerWord);
        return;
    }
    const VuOperandInfo& upper = pair.upper;
    const VuOperandInfo& lower = pair.lower;
    // A cheap test that spares most pairs the issueCycle call; EFU operations and waits for P go
    // through it even when no register is pending.
    const bool mayStall = cycleInternal < vfReadyMax || cycleInternal < viReadyMax || cycleInternal < accReadyMax ||
                          fdiv.busy != 0 || xgkickActive != 0 || lower.unit == VuUnit::Efu || lower.waitP != 0;
    if (mayStall) {
        // The issue cycle is asked for again after each stall, until it no longer lies ahead. A
        // stall reaching the end of the budget is cut there and the pair stays unissued, so the
        // next run starts with it again.
        for (uint64_t target = issueCycle(op); target > cycleInternal; target = issueCycle(op)) {
            if (target >= endCycle) {
                stallUntil(endCycle);
                break;
            }
            stallUntil(target);
        }
        if (cycleInternal >= endCycle) {
            return;
        }
    }

    const bool upperRuns = (skip & vu_skip_bit::kUpperNop) == 0;
    const bool lowerRuns = pair.iBit == 0 && (skip & vu_skip_bit::kLowerNop) == 0;
    const uint8_t viDest = pair.lowerViDest;
    const uint32_t viOld = vi[viDest];
    const uint8_t upperReg = upperRuns ? upper.writeReg : 0;
    // If both halves write the same VF register, the upper result wins. The lower write then goes
    // under bothReg, whose old value is restored further down.
    const uint8_t lowerReg =
        lowerRuns && lower.writeReg != 0 && lower.writeReg != pair.bothWriteReg ? lower.writeReg : 0;
    const uint8_t bothReg = lowerRuns ? pair.bothWriteReg : 0;
    const uint8_t accMask = upperRuns ? upper.accWriteMask : 0;
    const VuVector oldUpper = vf[upperReg];
    const VuVector oldLower = vf[lowerReg];
    const VuVector oldBoth = vf[bothReg];
    const VuVector oldAcc = acc;

    VuVector newUpper{};
    // The upper half runs first and its result is lifted out again, so the lower half reads the
    // old register.
    if (upperRuns) {
        stepUpper(pair.upperWord);
        newUpper = vf[upperReg];
        vf[upperReg] = oldUpper;
    }
    if (pair.iBit != 0) {
        i = vuCleanFloatBits(pair.lowerWord);
    } else if (lowerRuns) {
        stepLower(pair.lowerWord);
    }

    if (lowerReg != 0) {
        const VuVector newLower = vf[lowerReg];
        const uint32_t latency = lower.vfWriteLatency();
        if (latency > 1) {
            vf[lowerReg] = oldLower;
            queueVfWrite(lowerReg, lower.writeMask, newLower, latency);
        } else {
            // A result with latency 1 stays where it is. Older queued writes to the same lanes
            // must be dropped, or they would land later and overwrite it.
            supersedeQueuedVfWrites(lowerReg, lower.writeMask);
        }
    }
    if (bothReg != 0) {
        vf[bothReg] = bothReg == upperReg ? oldUpper : oldBoth;
    }
    if (upperReg != 0) {
        const uint32_t latency = upper.vfWriteLatency();
        if (latency > 1) {
            queueVfWrite(upperReg, upper.writeMask, newUpper, latency);
        } else {
            vuMergeLanes(vf[upperReg], newUpper.u32, upper.writeMask);
            supersedeQueuedVfWrites(upperReg, upper.writeMask);
        }
    }
    if (accMask != 0) {
        const VuVector newAcc = acc;
        acc = oldAcc;
        queueAccWrite(accMask, newAcc);
    }
    // Cleared only after the lower half has run, because a branch in this pair may need the backup
    // left by the pair before.
    viBackupValid = 0;
    if (viDest != 0) {
        const uint32_t latency = lower.viWriteLatency();
        if (latency > 1) {
            const uint32_t newValue = vi[viDest];
            vi[viDest] = viOld;
            queueViWrite(viDest, newValue, latency);
        } else {
            supersedeQueuedViWrite(viDest);
        }
    }
    if ((skip & (vu_skip_bit::kUpperNop | vu_skip_bit::kLowerNop)) !=
        (vu_skip_bit::kUpperNop | vu_skip_bit::kLowerNop)) {
        markResultReady(op);
    }
    // If this pair raises a VI register from 3 to 4, a branch in the next pair still compares 3.
    if (viDest != 0 && lower.writesViAlu != 0) {
        viBackupValue = viOld;
        viBackupReg = viDest;
        viBackupValid = 1;
    }
    // The single steps may have written VF0 or VI0, so their constants are put back before the
    // next pair reads them.
    setVf0();
    vi[0] = 0;

    if (finishPair(bindings.microSize, pair.eBit, pair.dBit, pair.tBit, lower.unit == VuUnit::Branch)) {
        ended = 1;
    }
    // The clock moves before the pipelines retire, so results due in the new cycle are visible to
    // the next pair.
    ++cycleInternal;
    cycle = cycleInternal;
    if (pipelinesBusy()) {
        retirePipelines();
    } else {
        lastCommitCycle = cycleInternal;
    }
    if (xgkickActive != 0) {
        stepXgkick();
    }
}
