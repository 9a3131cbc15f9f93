// The timing of compiled pairs. Results are written at issue, so a pair that
// reads a register still in flight is held until the producer's ready cycle:
// by a stall known at compile time (runs without exact flags, where the
// producer lies in the block at a known distance) or by run-time reads of
// the unit's scoreboard. Ready cycles reach the scoreboard only where a later
// check, a block exit or the interpreter can see them. The units' own waits
// (FDIV, EFU, WAITP, a running XGKICK) come before the pair as the
// interpreter's issue rule has them; a wait that reaches the cycle limit
// leaves the block without issuing the pair, and after such a wait the rest
// of the block must still fit in the budget.

#include <algorithm>

#include "vu/core/vu_instruction_table.h"
#include "vu/jit/vu_block_compiler.h"

namespace {
using namespace x64;
using namespace vu_jit_field;
namespace of = vu_op_flag;
namespace lk = vu_lower_kind;
namespace wf = vu_wait_flag;

constexpr uint32_t kFmacLatency = 4;
constexpr uint32_t kWindow = 3;  // pairs a 4-cycle result can still be in flight for
constexpr uint8_t kUnitWaits = wf::kFdiv | wf::kEfu | wf::kWaitP | wf::kXgkick;

uint32_t registerBits(const VuJitOp& op) { return ((1u << op.upperDestReg) | (1u << op.lowerDestReg)) & ~1u; }

uint8_t firstLaneOf(uint8_t mask) {
    for (uint32_t lane = 0; lane < 4; ++lane) {
        if ((mask & vuLaneMask(lane)) != 0) return vuLaneMask(lane);
    }
    return 0;
}

bool isStatusRead(uint8_t kind) { return kind == lk::kFseq || kind == lk::kFsand || kind == lk::kFsor; }
bool isClipRead(uint8_t kind) {
    return kind == lk::kFceq || kind == lk::kFcand || kind == lk::kFcor || kind == lk::kFcget;
}
bool isLongOperation(uint8_t kind) {
    return (kind >= lk::kDiv && kind <= lk::kWaitq) || kind == lk::kXgkick || (kind >= lk::kEsadd && kind <= lk::kWaitp);
}
}  // namespace

bool VuBlockCompiler::waitsForUnit(uint32_t pair) const { return (op(pair).waitFlags & kUnitWaits) != 0; }

void VuBlockCompiler::planTiming() {
    plans.fill(JitInstrPlan{});
    if (exact != 0) {
        planExactFlagsChecks();
    } else {
        planFastChecks();
    }
    planPublication();
    planViStamps();
}

// With exact flags every wait is checked at run time: the first three pairs
// (a producer of the block before may be in flight) and readers of a result
// of the three pairs before them.
void VuBlockCompiler::planExactFlagsChecks() {
    for (uint32_t pair = 0; pair < pairCount; ++pair) {
        const VuJitOp& reader = op(pair);
        JitInstrPlan& plan = plans[pair];
        bool vfNear = pair < kWindow;
        bool viNear = pair < kWindow;
        for (uint32_t back = 1; back <= kWindow && back <= pair; ++back) {
            const VuJitOp& writer = op(pair - back);
            vfNear |= (reader.vfReadMask & registerBits(writer)) != 0;
            viNear |= (writer.opFlags & of::kSlowViWrite) != 0 && ((reader.viReadMask >> writer.viWritten) & 1) != 0;
        }
        if (reader.sourceCount != 0 && vfNear) {
            plan.checkVf = 1;
            std::copy(reader.sourceMasks, reader.sourceMasks + 4, plan.checkVfLanes);
        }
        if (reader.viReadMask != 0 && viNear) {
            plan.checkVi = 1;
            plan.checkViMask = reader.viReadMask;
        }
    }
}

// Without exact flags a producer in the block at a known distance gives a
// stall of (latency - age) cycles at compile time. Where the distance is not
// known (a run-time check or a call in between) or a producer of the block
// before may still be in flight, the pair checks the scoreboard instead.
void VuBlockCompiler::planFastChecks() {
    std::array<uint32_t, kVuBlockMaxPairs> age{};
    std::array<bool, kVuBlockMaxPairs> known{};
    uint32_t blockCycles = 0;
    for (uint32_t pair = 0; pair < pairCount; ++pair) {
        const VuJitOp& reader = op(pair);
        JitInstrPlan& plan = plans[pair];
        int32_t vfProducer[4] = {-1, -1, -1, -1};
        uint8_t producerLane[4] = {};
        int32_t viProducer[16];
        std::fill(std::begin(viProducer), std::end(viProducer), -1);
        bool mixed = false;
        bool reads = false;
        for (uint32_t entry = 0; entry < reader.sourceCount; ++entry) {
            const uint8_t reg = reader.sourceRegs[entry];
            const uint8_t lanes = reader.sourceMasks[entry];
            if (reg == 0 || lanes == 0) continue;
            reads = true;
            for (uint32_t back = pair; back-- > 0;) {
                const VuJitOp& writer = op(back);
                const bool upperHit = writer.upperDestReg == reg && (writer.upperDestMask & lanes) != 0 &&
                                      age[back] < kFmacLatency;
                const bool lowerHit = writer.lowerDestReg == reg && (writer.lowerDestMask & lanes) != 0 &&
                                      age[back] < writer.lowerLatency &&
                                      writer.lowerLatency >= (upperHit ? kFmacLatency : 0);
                if (!upperHit && !lowerHit) continue;
                mixed |= lowerHit && writer.lowerLatency != kFmacLatency;
                if (vfProducer[entry] < 0) {
                    vfProducer[entry] = static_cast<int32_t>(back);
                    producerLane[entry] =
                        firstLaneOf((lowerHit ? writer.lowerDestMask : writer.upperDestMask) & lanes);
                }
            }
        }
        // The nearest write of a VI register decides: a fast one has landed.
        for (uint32_t reg = 1; reg < 16; ++reg) {
            if (((reader.viReadMask >> reg) & 1) == 0) continue;
            reads = true;
            for (uint32_t back = pair; back-- > 0;) {
                const VuJitOp& writer = op(back);
                if (writer.viWritten != reg) continue;
                if ((writer.opFlags & of::kSlowViWrite) != 0 && age[back] < writer.viLatency) {
                    viProducer[reg] = static_cast<int32_t>(back);
                    mixed |= writer.viLatency != kFmacLatency;
                }
                break;
            }
        }
        if (reads) {
            int32_t stall = 0;
            bool allKnown = true;
            const auto consider = [&](int32_t producer, uint32_t latency) {
                if (producer < 0) return;
                if (!known[producer]) {
                    allKnown = false;
                    return;
                }
                stall = std::max(stall, static_cast<int32_t>(latency) - static_cast<int32_t>(age[producer]));
            };
            for (uint32_t entry = 0; entry < 4; ++entry) {
                const int32_t producer = vfProducer[entry];
                consider(producer, producer < 0 ? 0 : std::max<uint32_t>(kFmacLatency, op(producer).lowerLatency));
            }
            for (uint32_t reg = 1; reg < 16; ++reg) {
                consider(viProducer[reg], viProducer[reg] < 0 ? 0 : op(viProducer[reg]).viLatency);
            }
            const bool fixed = !mixed && allKnown;
            const bool earlierBlockMayCount = blockCycles < kFmacLatency && blockCycles + stall < kFmacLatency;
            if (!fixed || earlierBlockMayCount) {
                for (uint32_t entry = 0; entry < reader.sourceCount; ++entry) {
                    const uint8_t reg = reader.sourceRegs[entry];
                    const uint8_t lanes = reader.sourceMasks[entry];
                    if (reg == 0 || lanes == 0) continue;
                    if (vfProducer[entry] >= 0 && !mixed) {
                        plan.checkVfLanes[entry] = producerLane[entry];
                    } else if (vfProducer[entry] >= 0 || blockCycles < kFmacLatency) {
                        plan.checkVfLanes[entry] = lanes;
                    } else {
                        continue;
                    }
                    plan.checkVf = 1;
                    for (uint32_t back = 1; back <= kWindow && back <= pair; ++back) {
                        const VuJitOp& writer = op(pair - back);
                        plans[pair - back].publishUpper |= writer.upperDestReg == reg;
                        plans[pair - back].publishLower |= writer.lowerDestReg == reg;
                    }
                }
                for (uint32_t reg = 1; reg < 16; ++reg) {
                    if (((reader.viReadMask >> reg) & 1) != 0 && (viProducer[reg] >= 0 || blockCycles < kFmacLatency)) {
                        plan.checkViMask = static_cast<uint16_t>(plan.checkViMask | (1u << reg));
                    }
                }
                plan.checkVi = plan.checkViMask != 0 ? 1 : 0;
                std::fill(known.begin(), known.begin() + pair, false);
            } else {
                plan.stallCycles = static_cast<uint32_t>(stall);
                blockCycles += plan.stallCycles;
                for (uint32_t earlier = 0; earlier < pair; ++earlier) age[earlier] += plan.stallCycles;
            }
        }
        const VuUpperInfo* row = jit.upperRows[slots[pair]];
        const bool readsQ = row != nullptr && row->second == VuUpperSecond::Q;
        if ((reader.waitFlags & wf::kFdiv) != 0 || readsQ || isStatusRead(reader.lowerKind) ||
            reader.lowerKind == lk::kMfp || isLongOperation(reader.lowerKind)) {
            std::fill(known.begin(), known.begin() + pair, false);
        }
        known[pair] = true;
        age[pair] = 0;
        ++blockCycles;
        for (uint32_t earlier = 0; earlier <= pair; ++earlier) ++age[earlier];
    }
}

// Results still in flight where the block may be left (at its end, around a
// unit wait) or where a run-time check reads them (exact flags) go into the
// scoreboard, with its maximum raised for the interpreter.
void VuBlockCompiler::planPublication() {
    for (uint32_t pair = 0; pair < pairCount; ++pair) {
        const VuJitOp& writer = op(pair);
        const uint32_t written = registerBits(writer);
        if (written == 0) continue;
        bool publish = pair + kWindow >= pairCount || (waitsForUnit(pair) && pair + 1 < pairCount);
        for (uint32_t ahead = 1; ahead <= kWindow && pair + ahead < pairCount; ++ahead) {
            const VuJitOp& later = op(pair + ahead);
            publish |= waitsForUnit(pair + ahead);
            publish |= exact != 0 && ((later.vfReadMask & written) != 0 || (later.opFlags & of::kEfu) != 0);
        }
        JitInstrPlan& plan = plans[pair];
        plan.publishUpper |= publish && writer.upperDestReg != 0;
        plan.publishLower |= publish && writer.lowerDestReg != 0;
        plan.publishUpper &= writer.upperDestReg != 0;
        plan.publishLower &= writer.lowerDestReg != 0;
    }
}

// A fast VI write must overwrite the ready cycle of a slow write (ILW) to the
// same register that may still be in flight.
void VuBlockCompiler::planViStamps() {
    for (uint32_t pair = 0; pair < pairCount; ++pair) {
        const VuJitOp& writer = op(pair);
        if (writer.viWritten == 0 || (writer.opFlags & of::kSlowViWrite) != 0) continue;
        bool stamp = pair < kWindow;
        for (uint32_t back = 1; back <= kWindow && back <= pair; ++back) {
            const VuJitOp& earlier = op(pair - back);
            stamp |= (earlier.opFlags & of::kSlowViWrite) != 0 && earlier.viWritten == writer.viWritten;
        }
        plans[pair].stampViWrite = stamp ? 1 : 0;
    }
}

void VuBlockCompiler::emitOperandChecks(uint32_t pair) {
    const JitInstrPlan& plan = plans[pair];
    const VuJitOp& reader = op(pair);
    if (plan.stallCycles != 0) {
        e.addImm64(kR13, static_cast<int32_t>(plan.stallCycles));
    }
    const bool checks = plan.checkVf != 0 || plan.checkVi != 0;
    if (exact != 0 && checks) {
        e.movReg64(kRdx, kR13);
    }
    const auto waitFor = [&](int32_t disp) {
        e.cmpReg64Mem(kR13, kRsi, disp);
        e.cmovReg64Mem(cc::kBelow, kR13, kRsi, disp);
    };
    if (plan.checkVf != 0) {
        for (uint32_t entry = 0; entry < reader.sourceCount; ++entry) {
            const uint8_t reg = reader.sourceRegs[entry];
            if (reg == 0) continue;
            for (uint32_t lane = 0; lane < 4; ++lane) {
                if ((plan.checkVfLanes[entry] & vuLaneMask(lane)) != 0) {
                    waitFor(field(kVfReady) + static_cast<int32_t>(32 * reg + 8 * lane));
                }
            }
        }
    }
    for (uint32_t reg = 1; reg < 16 && plan.checkVi != 0; ++reg) {
        if (((plan.checkViMask >> reg) & 1) != 0) {
            waitFor(field(kViReady) + static_cast<int32_t>(8 * reg));
        }
    }
    // A stall may pass several cycles' flag records; the per-cycle check
    // after each pair looks at one.
    if (exact != 0 && checks) {
        e.cmpReg64(kR13, kRdx);
        const uint64_t noStall = e.jccForward(cc::kBelowOrEqual);
        e.cmpMemImm8(kRbp, field(kPendingFlagMask), 0);
        addSlowPath(slowPath(JitSlowPathKind::CommitFlags, pair), cc::kNotEqual);
        e.patchRel32(noStall, e.position);
    }
}

void VuBlockCompiler::emitUnitWait(uint32_t pair) {
    const uint8_t waits = op(pair).waitFlags;
    if ((waits & wf::kFdiv) != 0) {
        e.cmpMemImm8(kRsi, field(kFdivBusy), 0);
    } else if ((waits & wf::kWaitP) != 0) {
        e.cmpMemImm32(kRsi, field(kEfuMask), 0);
    } else if ((waits & wf::kEfu) != 0) {
        e.cmpReg64Mem(kR13, kRsi, field(kEfuFreeCycle));
        addSlowPath(slowPath(JitSlowPathKind::WaitForUnit, pair), cc::kBelow);
        return;
    } else if ((waits & wf::kXgkick) != 0) {
        e.cmpMemImm8(kRsi, field(kXgkickActive), 0);
    } else {
        return;
    }
    addSlowPath(slowPath(JitSlowPathKind::WaitForUnit, pair), cc::kNotEqual);
}

// A due FDIV result lands before Q or the status flag is read (it changes
// both); without exact flags nothing commits the clip records each cycle, so
// the due ones commit before the clip flag is read.
void VuBlockCompiler::emitReadGuards(uint32_t pair) {
    const VuJitOp& reader = op(pair);
    const VuUpperInfo* row = jit.upperRows[slots[pair]];
    if (upperCompiled(reader) && row != nullptr && row->second == VuUpperSecond::Q) {
        e.cmpMemImm8(kRsi, field(kFdivBusy), 0);
        const uint64_t idle = e.jccForward(cc::kEqual);
        e.cmpReg64Mem(kR13, kRsi, field(kFdivReadyCycle));
        addSlowPath(slowPath(JitSlowPathKind::QWait, pair), cc::kAboveOrEqual);
        e.patchRel32(idle, e.position);
    }
    if (isStatusRead(reader.lowerKind)) {
        e.cmpMemImm8(kRsi, field(kFdivBusy), 0);
        addSlowPath(slowPath(JitSlowPathKind::QWait, pair), cc::kNotEqual);
    }
    if (exact == 0 && isClipRead(reader.lowerKind)) {
        e.cmpMemImm8(kRbp, field(kPendingFlagMask), 0);
        addSlowPath(slowPath(JitSlowPathKind::CommitFlags, pair), cc::kNotEqual);
    }
}

void VuBlockCompiler::emitPublication(uint32_t pair) {
    const JitInstrPlan& plan = plans[pair];
    const VuJitOp& writer = op(pair);
    const auto publish = [&](uint8_t reg, uint8_t mask, uint32_t latency) {
        e.lea64(kRax, kR13, static_cast<int32_t>(latency));
        for (uint32_t lane = 0; lane < 4; ++lane) {
            if ((mask & vuLaneMask(lane)) != 0) {
                e.store64(kRsi, field(kVfReady) + static_cast<int32_t>(32 * reg + 8 * lane), kRax);
            }
        }
        e.cmpReg64Mem(kRax, kRsi, field(kVfReadyMax));
        const uint64_t notLater = e.jccForward(cc::kBelowOrEqual);
        e.store64(kRsi, field(kVfReadyMax), kRax);
        e.patchRel32(notLater, e.position);
    };
    if (plan.publishUpper != 0) {
        publish(writer.upperDestReg, writer.upperDestMask, kFmacLatency);
    }
    if (plan.publishLower != 0) {
        publish(writer.lowerDestReg, writer.lowerDestMask, writer.lowerLatency);
    }
    if (plan.stampViWrite != 0) {
        e.lea64(kRax, kR13, 1);
        e.store64(kRsi, field(kViReady) + static_cast<int32_t>(8 * writer.viWritten), kRax);
    }
}

void VuBlockCompiler::emitClock(uint32_t) {
    e.addImm64(kR13, 1);
    if (exact != 0) {
        e.cmpMemImm8(kRbp, field(kPendingFlagMask), 0);
        const uint64_t none = e.jccForward(cc::kEqual);
        e.callTo(jit.commitDueFlags);
        e.patchRel32(none, e.position);
    }
}

// After a unit wait the entry's allowance no longer covers the rest of the
// block: with too little budget left the interpreter goes on from the next
// pair.
void VuBlockCompiler::emitRemainingBudgetCheck(uint32_t pair) {
    if (!waitsForUnit(pair) || pair + 1 >= pairCount) {
        return;
    }
    const uint32_t rest = pairCount - 1 - pair;
    e.lea64(kRax, kR13, static_cast<int32_t>(kVuBlockCyclesPerPair * rest + kVuBlockSlack));
    e.cmpReg64(kRax, kR14);
    addSlowPath(slowPath(JitSlowPathKind::LeaveAfterPair, pair), cc::kAboveOrEqual);
}
