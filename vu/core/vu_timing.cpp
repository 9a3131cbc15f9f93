// The scoreboard and the result queues: when a pair may issue, when its
// results become readable, and the retirement of delayed results. Writer
// sequence numbers keep an older, slower write from landing over a newer one.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "vu/core/vu_instruction_table.h"
#include "vu/core/vu_pair_end.h"
#include "vu/core/vu_jit_op.h"
#include "vu/jit/vu_jit.h"
#include "vu/vu_core.h"

namespace {
// Being the largest value, it loses against every real ready cycle, so lowerNextPipelineEvent and
// std::min need no special case for an empty pipeline.
constexpr uint64_t kNoEvent = ~uint64_t{0};
// One bit per record, so 16 VF writes can wait at once, against 8 in the queues with a 0xFF mask
// and 2 in the EFU. The full test has to come before std::countr_one, which would otherwise give
// an entry past the last record.
constexpr uint32_t kVfQueueFull = 0xFFFF;
constexpr uint32_t kVfQueueFullCode = static_cast<uint32_t>(-9);
constexpr uint32_t kStoreQueueFullCode = static_cast<uint32_t>(-4);
constexpr uint32_t kEfuFullCode = static_cast<uint32_t>(-7);
constexpr uint32_t kViQueueFullCode = static_cast<uint32_t>(-10);
constexpr uint32_t kAccQueueFullCode = static_cast<uint32_t>(-11);
constexpr uint32_t kAllViRecords = 0xFF;
constexpr uint32_t kAllAccRecords = 0xFF;
constexpr uint32_t kAllFlagRecords = 0xFF;
constexpr uint32_t kAllStoreRecords = 0xFF;
constexpr uint32_t kBothEfuRecords = 0x3;
constexpr uint32_t kFdivStatusBits = 0x30;
constexpr uint64_t kFlagLatency = 4;
constexpr uint64_t kUpperLatency = 4;  // every upper VF result
// One past the highest record index (7), so it can stand for "none due" in retireFlagWrites;
// kNoEfuRecord does the same for entries 0 and 1.
constexpr uint32_t kNoFlagRecord = 8;
constexpr uint32_t kNoEfuRecord = 2;

template <typename Visit>
void forEachLane(uint8_t laneMask, Visit visit) {
    for (uint32_t lane = 0; lane < 4; ++lane) {
        if ((laneMask & vuLaneMask(lane)) != 0) {
            visit(lane);
        }
    }
}

template <typename Visit>
void forEachBit(uint32_t mask, Visit visit) {
    // The mask is a copy, so a visitor may clear bits of the caller's mask while the walk goes on,
    // which retireDue does. A mask of 0b1010 visits 1, then 3.
    while (mask != 0) {
        const auto bit = static_cast<uint32_t>(std::countr_zero(mask));
        visit(bit);
        mask &= mask - 1;
    }
}

// Applies and frees every queued record whose cycle has come.
template <typename Record, size_t Count, typename Apply>
void retireDue(Record (&records)[Count], uint32_t& mask, uint64_t now, Apply apply) {
    // The walk follows entry order, not age. With several records due at once an older one may
    // come last, which is why the VF, VI and ACC callers compare sequence numbers before they
    // write.
    forEachBit(mask, [&](uint32_t entry) {
        Record& record = records[entry];
        if (record.readyCycle <= now) {
            apply(record);
            record.active = 0;
            mask &= ~(1u << entry);
        }
    });
}

// The latest ready cycle of the lanes in the mask.
inline uint64_t latestLane(const uint64_t (&ready)[4], uint8_t laneMask) {
    // Bit 8 of the mask is lane 0 and bit 1 is lane 3, so mask 0xA looks at ready[0] and ready[2].
    // An empty mask gives 0, which can't raise a caller's maximum.
    uint64_t latest = 0;
    if ((laneMask & 8) != 0) latest = ready[0];
    if ((laneMask & 4) != 0) latest = std::max(latest, ready[1]);
    if ((laneMask & 2) != 0) latest = std::max(latest, ready[2]);
    if ((laneMask & 1) != 0) latest = std::max(latest, ready[3]);
    return latest;
}

// Overwrites the old stamp even when that one is later: a reader waits for the newest writer of
// the lane, not for a slower write that it replaced.
inline void stampLanes(uint64_t (&ready)[4], uint8_t laneMask, uint64_t cycle) {
    if ((laneMask & 8) != 0) ready[0] = cycle;
    if ((laneMask & 4) != 0) ready[1] = cycle;
    if ((laneMask & 2) != 0) ready[2] = cycle;
    if ((laneMask & 1) != 0) ready[3] = cycle;
}
}  // namespace

// Goes through the same operation record as the other overload, so the two forms can't disagree
// about a stall.
uint64_t VuCore::issueCycle(const VuDecodedPair& pair) const { return issueCycle(buildJitOp(pair, 0)); }

// Only computes the cycle and changes no state; stallUntil does the waiting. The result is never
// below cycleInternal, and each source or wait flag can only push it later. With the clock at 100
// and sources ready at 98 and 103, the pair issues at 103.
uint64_t VuCore::issueCycle(const VuJitOp& op) const {
    uint64_t earliest = cycleInternal;
    // vfReadyMax is raised with each stamp in markResultReady and not lowered there, so it bounds
    // the lane stamps from above. Once the clock has reached it no source can delay the pair and
    // the loop is skipped. A new place that stamps lanes has to raise it too.
    if (cycleInternal < vfReadyMax) {
        for (uint32_t entry = 0; entry < op.sourceCount; ++entry) {
            earliest = std::max(earliest, latestLane(vfReady[op.sourceRegs[entry]], op.sourceMasks[entry]));
        }
    }
    if (cycleInternal < viReadyMax) {
        forEachBit(op.viReadMask, [&](uint32_t reg) { earliest = std::max(earliest, viReady[reg]); });
    }
    if (cycleInternal < accReadyMax && op.accReadMask != 0) {
        earliest = std::max(earliest, latestLane(accReady, op.accReadMask));
    }
    if (op.waitFlags == 0) {
        return earliest;
    }
    // readyCycle keeps its old value after the result has landed, so busy decides whether it
    // counts.
    if ((op.waitFlags & vu_wait_flag::kFdiv) != 0 && fdiv.busy != 0) {
        earliest = std::max(earliest, fdiv.readyCycle);
    }
    // The two waits differ by a cycle. A result queued at 100 with latency 12 is ready at 112 and
    // sets efuFreeCycle to 111: another EFU operation may issue at 111, while a kWaitP operation
    // is held until 112 by the loop below.
    if ((op.waitFlags & (vu_wait_flag::kEfu | vu_wait_flag::kWaitP)) != 0) {
        earliest = std::max(earliest, efuFreeCycle);
    }
    if ((op.waitFlags & vu_wait_flag::kWaitP) != 0) {
        for (const VuScalarResult& result : efu) {
            if (result.busy != 0) {
                earliest = std::max(earliest, result.readyCycle);
            }
        }
    }
    // The end of the transfer isn't worked out here, so the answer is just the next cycle at the
    // earliest. While the transfer stays active, asking again at that cycle gives one more.
    if ((op.waitFlags & vu_wait_flag::kXgkick) != 0 && xgkickActive != 0) {
        earliest = std::max(earliest, cycleInternal + 1);
    }
    return earliest;
}

void VuCore::markResultReady(const VuDecodedPair& pair) { markResultReady(buildJitOp(pair, 0)); }

// Has to run while cycleInternal is the pair's issue cycle, as all latencies count from it. It
// only feeds the scoreboard that issueCycle reads; the values travel separately through the
// queues.
void VuCore::markResultReady(const VuJitOp& op) {
    const uint64_t now = cycleInternal;
    // Register 0 gets no stamp, here and for the upper and VI results below, so reading it never
    // stalls on these writes.
    if (op.lowerDestReg != 0) {
        const uint64_t ready = now + op.lowerLatency;
        stampLanes(vfReady[op.lowerDestReg], op.lowerDestMask, ready);
        vfReadyMax = std::max(vfReadyMax, ready);
    }
    // Stamped after the lower result, so where both halves name the same register and lane, the
    // upper latency is the one that holds.
    if (op.upperDestReg != 0) {
        const uint64_t ready = now + kUpperLatency;
        stampLanes(vfReady[op.upperDestReg], op.upperDestMask, ready);
        vfReadyMax = std::max(vfReadyMax, ready);
    }
    if (op.viWritten != 0) {
        const uint64_t ready = now + op.viLatency;
        viReady[op.viWritten] = ready;
        viReadyMax = std::max(viReadyMax, ready);
    }
    if (op.accWriteMask != 0) {
        stampLanes(accReady, op.accWriteMask, now + 1);
        accReadyMax = std::max(accReadyMax, now + 1);
    }
}

// Takes a copy of the value and makes this write the newest for its lanes. If write 5 to a lane is
// due at cycle 20 and write 6 to it at cycle 14, vfSeq holds 6 from then on; write 6 lands at 14
// and write 5 finds a different number at 20 and is dropped for that lane only.
void VuCore::queueVfWrite(uint8_t reg, uint8_t laneMask, const VuVector& value, uint32_t latency) {
    if (reg == 0 || laneMask == 0) {
        return;
    }
    // A full queue loses the write: it is reported, and neither the register nor its sequence
    // number changes.
    if (vfQueueMask == kVfQueueFull) {
        reportReserved(false, kVfQueueFullCode);
        return;
    }
    // The lowest free entry: a mask of 0b0111 gives 3, and one of 0b0101 gives 1.
    const auto entry = static_cast<uint32_t>(std::countr_one(vfQueueMask));
    VuDelayedVfWrite& record = vfQueue[entry];
    record.active = 1;
    record.readyCycle = cycleInternal + latency;
    // One counter serves VF, VI and ACC. Records are matched by equality alone, so the gaps each
    // of them sees do no harm.
    record.sequence = ++writeSequence;
    record.reg = reg;
    record.laneMask = laneMask;
    std::memcpy(record.lanes, value.u32, sizeof(record.lanes));
    vfQueueMask |= 1u << entry;
    forEachLane(laneMask, [&](uint32_t lane) { vfSeq[reg][lane] = record.sequence; });
    lowerNextPipelineEvent(record.readyCycle);
}

// Like the VF queue, but with one sequence number for the whole register. The value is kept as
// passed in and sign-extended when it lands.
void VuCore::queueViWrite(uint8_t reg, uint32_t value, uint32_t latency) {
    if (reg == 0) {
        return;
    }
    if (viQueueMask == kAllViRecords) {
        reportReserved(false, kViQueueFullCode);
        return;
    }
    const auto entry = static_cast<uint32_t>(std::countr_one(viQueueMask));
    VuDelayedViWrite& record = viQueue[entry];
    record = VuDelayedViWrite{cycleInternal + latency, ++writeSequence, value, reg, 1};
    viQueueMask |= 1u << entry;
    viSeq[reg] = record.sequence;
    lowerNextPipelineEvent(record.readyCycle);
}

void VuCore::queueAccWrite(uint8_t laneMask, const VuVector& value) {
    if (accQueueMask == kAllAccRecords) {
        reportReserved(true, kAccQueueFullCode);
        return;
    }
    const auto entry = static_cast<uint32_t>(std::countr_one(accQueueMask));
    VuDelayedAccWrite& record = accQueue[entry];
    // Matches the stamp of now + 1 that markResultReady gives the accumulator lanes.
    record.readyCycle = cycleInternal + 1;
    record.sequence = ++writeSequence;
    std::memcpy(record.lanes, value.u32, sizeof(record.lanes));
    record.laneMask = laneMask;
    record.active = 1;
    accQueueMask |= 1u << entry;
    forEachLane(laneMask, [&](uint32_t lane) { accSeq[lane] = record.sequence; });
    lowerNextPipelineEvent(record.readyCycle);
}

VuFlagWrite* VuCore::queueFlagWrite(bool upperHalf, uint32_t fullCode) {
    return queueFlagWriteAt(cycleInternal + kFlagLatency, upperHalf, fullCode);
}

// Returns the one record for a ready cycle, so writers whose flags land together share it and fill
// in their own fields. The caller sets the values and the sets... fields through the pointer, and
// has to handle null, which means the pipe was full and the code was reported. The pointer is good
// only until the record retires.
VuFlagWrite* VuCore::queueFlagWriteAt(uint64_t ready, bool upperHalf, uint32_t fullCode) {
    for (uint32_t pending = flagPipeMask; pending != 0; pending &= pending - 1) {
        VuFlagWrite& record = flagPipe[std::countr_zero(pending)];
        if (record.readyCycle == ready) {
            return &record;
        }
    }
    if ((flagPipeMask & kAllFlagRecords) == kAllFlagRecords) {
        reportReserved(upperHalf, fullCode);
        return nullptr;
    }
    const auto entry = static_cast<uint32_t>(std::countr_one(flagPipeMask));
    // Cleared in full, so a reused entry can't carry the sets... fields of its former owner into
    // commitFlagWrite.
    VuFlagWrite& record = flagPipe[entry] = VuFlagWrite{};
    record.readyCycle = ready;
    // Needs a ready cycle of at least kFlagLatency, since the subtraction is unsigned.
    record.issueCycle = ready - kFlagLatency;
    record.active = 1;
    flagPipeMask |= 1u << entry;
    // Zero stands for an empty pipe, so it has to be tested apart from the comparison, which it
    // would always win.
    if (flagPipeNextReady == 0 || ready < flagPipeNextReady) {
        flagPipeNextReady = ready;
    }
    return &record;
}

// There is one record, and starting a divide replaces it. A result still under way would be lost,
// so issue has to have waited for it through the kFdiv flag.
void VuCore::startFdiv(uint32_t value, uint32_t flags, uint32_t latency) {
    fdiv = VuScalarResult{cycleInternal + latency, vuCleanFloatBits(value), flags & kFdivStatusBits, 1};
    lowerNextPipelineEvent(fdiv.readyCycle);
}

void VuCore::queueEfuResult(uint32_t value, uint32_t latency) {
    // Two records are enough for the overlap of one cycle that efuFreeCycle allows: the old result
    // still waits while the next operation starts.
    if (efuMask == kBothEfuRecords) {
        reportReserved(false, kEfuFullCode);
        return;
    }
    const auto entry = static_cast<uint32_t>(std::countr_one(efuMask));
    efu[entry] = VuScalarResult{cycleInternal + latency, vuCleanFloatBits(value), 0, 1};
    efuMask |= 1u << entry;
    // The unit takes its next operation a cycle before this result lands.
    efuFreeCycle = cycleInternal + latency - 1;
    lowerNextPipelineEvent(efu[entry].readyCycle);
}

void VuCore::storeQuad(uint32_t address, const VuVector& value, uint8_t laneMask) {
    // The sum is taken in 64 bits: an address of 0xFFFFFFF8 plus 16 would wrap to 8 in 32 bits and
    // pass. A store out of range is dropped without a report.
    if (dataMemory == nullptr || uint64_t{address} + 16 > dataSize) {
        return;
    }
    // Writing at once is allowed only with no transfer reading memory and no store waiting. Past a
    // waiting store, the older data would land over the newer a cycle later.
    if (xgkickActive == 0 && storeQueueMask == 0) {
        VuVector quadword;
        std::memcpy(quadword.u32, dataMemory + address, sizeof(quadword));
        vuMergeLanes(quadword, value.u32, laneMask);
        std::memcpy(dataMemory + address, quadword.u32, sizeof(quadword));
        return;
    }
    if (storeQueueMask == kAllStoreRecords) {
        reportReserved(false, kStoreQueueFullCode);
        return;
    }
    const auto entry = static_cast<uint32_t>(std::countr_one(storeQueueMask));
    VuDelayedStore& store = storeQueue[entry];
    store.readyCycle = cycleInternal + 1;
    store.address = address;
    std::memcpy(store.lanes, value.u32, sizeof(store.lanes));
    store.laneMask = laneMask;
    store.active = 1;
    storeQueueMask |= 1u << entry;
    lowerNextPipelineEvent(store.readyCycle);
}

// For a write that goes to the register directly: the new number makes every queued write to these
// lanes stale. The records stay queued and are freed at their cycle without effect. With an empty
// queue there is nothing to outrun and the counter is left alone.
void VuCore::supersedeQueuedVfWrites(uint8_t reg, uint8_t laneMask) {
    if (vfQueueMask == 0) {
        return;
    }
    const uint64_t sequence = ++writeSequence;
    forEachLane(laneMask, [&](uint32_t lane) { vfSeq[reg][lane] = sequence; });
}

void VuCore::supersedeQueuedViWrite(uint8_t reg) {
    if (viQueueMask != 0) {
        viSeq[reg] = ++writeSequence;
    }
}

bool VuCore::pipelinesBusy() const {
    return fmacSlotMask != 0 || pendingAccMask != 0 || flagPipeMask != 0 || efuMask != 0 || storeQueueMask != 0 ||
           vfQueueMask != 0 || viQueueMask != 0 || accQueueMask != 0 || fdiv.busy != 0;
}

// Lands everything due up to cycleInternal, so the clock has to be moved first. It copes with a
// clock that moved by several cycles, under the conditions that stallUntil checks.
void VuCore::retirePipelines() {
    const uint64_t now = cycleInternal;
    if (!pipelinesBusy()) {
        // Kept current even with nothing queued, since retireFmacSlots walks on from here and
        // would otherwise start at cycles long past.
        lastCommitCycle = now;
        if (jit) {
            jit->nextPipelineEvent = kNoEvent;
        }
        return;
    }
    // After a stall that passed several cycles the writes land in cycle
    // order, as they do cycle by cycle: FSSET replaces the sticky bits of an
    // FDIV result due before it, and keeps those of one due after it.
    if (flagPipeMask != 0 && now >= flagPipeNextReady) {
        // With flags due at 9 and 12, an FDIV result due at 10 and the clock at 14, the order is
        // flags 9, FDIV, flags 12. Flags due in the same cycle as the FDIV result land before it,
        // which is also the order when both are due now.
        if (fdiv.busy != 0 && fdiv.readyCycle < now) {
            retireFlagWrites(fdiv.readyCycle);
            retireFdiv(now);
        }
        retireFlagWrites(now);
    }
    retireFdiv(now);
    retireEfu(now);
    retireStores(now);
    retireFmacSlots(now);
    retireVfQueue(now);
    retireViQueue(now);
    retireAccWrites(now);
    // Comes last, because it looks at what is still queued after all the retirements above.
    recomputeNextPipelineEvent();
}

// Records due together land oldest first, so the newest value of each flag
// is the one that stays.
void VuCore::retireFlagWrites(uint64_t now) {
    // Each round picks the earliest due record and commits it, until none is due. The scan starts
    // afresh each time because commitFlagWrite clears the record's bit.
    for (;;) {
        uint32_t due = kNoFlagRecord;
        forEachBit(flagPipeMask, [&](uint32_t entry) {
            if (flagPipe[entry].readyCycle <= now &&
                (due == kNoFlagRecord || flagPipe[entry].readyCycle < flagPipe[due].readyCycle)) {
                due = entry;
            }
        });
        if (due == kNoFlagRecord) {
            break;
        }
        commitFlagWrite(due);
    }
    // Zero again means an empty pipe, as queueFlagWriteAt expects.
    uint64_t nextReady = 0;
    forEachBit(flagPipeMask, [&](uint32_t entry) {
        const uint64_t ready = flagPipe[entry].readyCycle;
        nextReady = nextReady == 0 ? ready : std::min(nextReady, ready);
    });
    flagPipeNextReady = nextReady;
}

// Frees the record but leaves flagPipeNextReady alone; retireFlagWrites brings that up to date
// after its last commit.
void VuCore::commitFlagWrite(uint32_t entry) {
    VuFlagWrite& record = flagPipe[entry];
    if (record.setsMac != 0) {
        macFlag = record.mac;
    }
    if (record.setsStatus != 0) {
        statusFlag = vuMergeStatusFlags(statusFlag, record.status, record.stickyExtra);
    }
    // Runs after the merge, so a record with both fields set works on the merged word. Both steps
    // read the same record.status.
    if (record.setsStickyStatus != 0) {
        statusFlag = vuSetStickyStatus(statusFlag, record.status);
    }
    if (record.setsClip != 0) {
        clipFlag = record.clip;
    }
    record.active = 0;
    flagPipeMask &= ~(1u << entry);
}

void VuCore::commitFlagWritesInOrder() {
    if (flagPipeMask != 0) {
        // With the largest cycle as "now" every record counts as due, so the whole pipe drains,
        // still oldest first. A running FDIV isn't touched.
        retireFlagWrites(~uint64_t{0});
    }
}

// Gives 0 when no flag write is queued.
uint64_t VuCore::latestQueuedFlagReady() const {
    uint64_t latest = 0;
    forEachBit(flagPipeMask, [&](uint32_t entry) { latest = std::max(latest, flagPipe[entry].readyCycle); });
    return latest;
}

void VuCore::retireFdiv(uint64_t now) {
    if (fdiv.busy == 0 || fdiv.readyCycle > now) {
        return;
    }
    q = fdiv.value;
    const uint32_t invalidOrDivide = fdiv.flags & 0x30;
    // 0xFCF clears the current bits 4 and 5 and keeps the sticky ones; the shift by 6 adds the new
    // flags to sticky bits 10 and 11. A status of 0x410 with flags 0x20 becomes 0x400 | 0x20 |
    // 0x800 = 0xC20.
    statusFlag = (statusFlag & 0xFCF) | invalidOrDivide | (invalidOrDivide << 6);
    fdiv.busy = 0;
}

// Two results due at once (after a stall) land in their order, so P keeps
// the newer whichever record holds it.
void VuCore::retireEfu(uint64_t now) {
    for (;;) {
        uint32_t due = kNoEfuRecord;
        forEachBit(efuMask, [&](uint32_t entry) {
            if (efu[entry].readyCycle <= now && (due == kNoEfuRecord || efu[entry].readyCycle < efu[due].readyCycle)) {
                due = entry;
            }
        });
        if (due == kNoEfuRecord) {
            return;
        }
        p = efu[due].value;
        efu[due].busy = 0;
        efuMask &= ~(1u << due);
    }
}

void VuCore::retireStores(uint64_t now) {
    // The range is tested against the memory as it is at landing. Only the chosen lanes are
    // written, four bytes each, so the others keep whatever memory holds by then.
    retireDue(storeQueue, storeQueueMask, now, [&](const VuDelayedStore& store) {
        if (dataMemory != nullptr && uint64_t{store.address} + 16 <= dataSize) {
            uint8_t* target = dataMemory + store.address;
            forEachLane(store.laneMask, [&](uint32_t lane) { std::memcpy(target + 4 * lane, &store.lanes[lane], 4); });
        }
    });
}

// Visits each cycle since the last commit in turn, at most eight of them. From 100 to 103 it
// retires 101, 102 and 103; from 100 to 120 it stops after 108.
void VuCore::retireFmacSlots(uint64_t now) {
    if (fmacSlotMask != 0 && now > lastCommitCycle) {
        const uint64_t last = std::min(lastCommitCycle + 8, now);
        for (uint64_t due = lastCommitCycle + 1; due <= last; ++due) {
            retireFmacSlot(due);
        }
    }
    lastCommitCycle = now;
}

void VuCore::retireVfQueue(uint64_t now) {
    retireDue(vfQueue, vfQueueMask, now, [&](const VuDelayedVfWrite& record) {
        forEachLane(record.laneMask, [&](uint32_t lane) {
            // Decided lane by lane: a record may have lost x to a newer write and still be the
            // newest for y.
            if (vfSeq[record.reg][lane] == record.sequence) {
                vf[record.reg].u32[lane] = record.lanes[lane];
            }
        });
    });
}

void VuCore::retireViQueue(uint64_t now) {
    retireDue(viQueue, viQueueMask, now, [&](const VuDelayedViWrite& record) {
        if (viSeq[record.reg] == record.sequence) {
            vi[record.reg] = vuSignExtend16(record.value);
        }
    });
}

void VuCore::retireAccWrites(uint64_t now) {
    // Pending accumulator results go before the queued ones. This order holds within one call
    // only, so orderedWorkQueued reports when both kinds are waiting.
    retirePendingAcc(now);
    retireDue(accQueue, accQueueMask, now, [&](const VuDelayedAccWrite& record) {
        forEachLane(record.laneMask, [&](uint32_t lane) {
            if (accSeq[lane] == record.sequence) {
                acc.u32[lane] = record.lanes[lane];
            }
        });
    });
}

// Only ever moves the event earlier, which is enough when a record is added. Moving it later takes
// the full scan in recomputeNextPipelineEvent.
void VuCore::lowerNextPipelineEvent(uint64_t readyCycle) {
    if (jit && readyCycle < jit->nextPipelineEvent) {
        jit->nextPipelineEvent = readyCycle;
    }
}

// Takes the minimum over the FDIV and the five queues scanned below. Flag records, FMAC slots and
// pending accumulator results don't enter it, so the event says nothing about when those are due.
void VuCore::recomputeNextPipelineEvent() {
    if (!jit) {
        return;
    }
    uint64_t next = fdiv.busy != 0 ? fdiv.readyCycle : kNoEvent;
    const auto consider = [&](uint32_t mask, const auto& records) {
        forEachBit(mask, [&](uint32_t entry) { next = std::min(next, records[entry].readyCycle); });
    };
    consider(efuMask, efu);
    consider(storeQueueMask, storeQueue);
    consider(vfQueueMask, vfQueue);
    consider(viQueueMask, viQueue);
    consider(accQueueMask, accQueue);
    jit->nextPipelineEvent = next;
}

// The order matters: the clock moves, then due results and stores land, then the transfer takes
// its step, so it copies memory that already holds this cycle's stores.
void VuCore::idleCycle() {
    ++cycleInternal;
    cycle = cycleInternal;
    retirePipelines();
    if (xgkickActive != 0) {
        stepXgkick();
    }
}

// A retirement over several cycles lands all due FMAC slots before any VF queue record, and
// pending accumulator results before queued ones, whatever their cycles. With both kinds waiting,
// that could differ from going cycle by cycle.
bool VuCore::orderedWorkQueued() const {
    return (fmacSlotMask != 0 && vfQueueMask != 0) || (pendingAccMask != 0 && accQueueMask != 0);
}

void VuCore::stallUntil(uint64_t targetCycle) {
    if (cycleInternal >= targetCycle) {
        return;
    }
    // A transfer with stores waiting has to go step by step too, so that each quadword is copied
    // before or after a store just as the cycles have it. Otherwise the clock can jump.
    const bool jump = !orderedWorkQueued() && (xgkickActive == 0 || storeQueueMask == 0);
    if (!jump) {
        while (cycleInternal < targetCycle) {
            idleCycle();
        }
        return;
    }
    // At least 1 because of the early return, so the subtraction below can't wrap. A stall from
    // 100 to 106 skips 6 cycles: 5 are added to the credit and stepXgkick adds the sixth, enough
    // for three quadwords.
    const uint64_t skipped = targetCycle - cycleInternal;
    cycleInternal = targetCycle;
    cycle = targetCycle;
    retirePipelines();
    if (xgkickActive != 0) {
        // The last skipped cycle's credit comes with the step.
        const uint64_t credit = uint64_t{xgkickCredit} + skipped - 1;
        xgkickCredit = static_cast<uint32_t>(std::min<uint64_t>(credit, UINT32_MAX));
        stepXgkick();
    }
}
