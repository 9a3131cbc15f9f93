#pragma once
// One vector unit in micro mode, VU0 or VU1: its registers and control words,
// the decode cache of its micro program, the queues that hold results back by
// their latency, the XGKICK staging state, the bindings of the current run
// and its JIT. The micro and data memories belong to guest memory.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "vu/core/vu_decoded_pair.h"
#include "vu/core/vu_pipeline_records.h"

class GS;
struct VuJit;
struct VuLowerInfo;
struct VuUpperOutcome;
struct VuJitOp;

// Guest memory as the vector units reach it: their micro memories with the
// counters that change on every write to them, and PATH1 for XGKICK.
class VuMemoryPort {
public:
    // The unit's own micro memory; null before guest memory exists.
    virtual const uint8_t* microMemory(uint32_t unit) const = 0;
    virtual uint64_t microGeneration(uint32_t unit) const = 0;
    // A GIF packet chain on PATH1; it has reached the GS when the call returns.
    virtual void submitPath1(const uint8_t* data, uint32_t size) = 0;

protected:
    ~VuMemoryPort() = default;
};

// What a run is handed. The data memory, GS and memory stay bound after the
// run, for an XGKICK transfer that outlives it.
struct VuRunBindings {
    const uint8_t* microMemory = nullptr;
    uint32_t microSize = 0;
    uint8_t* dataMemory = nullptr;
    uint32_t dataSize = 0;
    GS* gs = nullptr;
    VuMemoryPort* memory = nullptr;
};

struct VuJitDeleter {
    void operator()(VuJit* jit) const;
};

// Which engines runs may use. A run takes its flag mode from the program and
// compiled code wherever it can; tests and benchmarks pin both to compare
// the engines.
enum class VuFlagMode : uint8_t { FromProgram, Exact, Fast };
struct VuEnginePolicy {
    VuFlagMode flags = VuFlagMode::FromProgram;
    bool compiledCode = true;
};

inline constexpr uint32_t kVuOneBits = 0x3F800000;  // 1.0
inline constexpr uint32_t kVuXgkickBufferSize = 65536;
inline constexpr uint32_t kVuDecodedSlots = 2048;

// The architectural registers, which a reset clears in one piece. Floats are
// held as their bit patterns.
struct VuRegisters {
    VuVector vf[32];  // VF0 reads as (0, 0, 0, 1.0)
    uint32_t vi[16];  // 16-bit values in 32-bit slots; VI0 reads as 0
    VuVector acc;
    uint32_t q;
    uint32_t p;
    uint32_t i;
    uint32_t r;    // 23 random bits under the exponent of 1.0
    uint32_t tpc;  // byte address of the next pair
    uint32_t macFlag;
    uint32_t clipFlag;    // four 6-bit judgements, newest in bits 0-5
    uint32_t statusFlag;  // Z S U O I D, their sticky copies in bits 6-11
    uint64_t cycle;       // published copy of cycleInternal
    uint8_t ebitPending;  // the run ends after the next pair
    uint8_t dtStopPending;
    uint8_t dbitEnable;
    uint8_t tbitEnable;
    uint8_t dbitStopped;
    uint8_t tbitStopped;
    uint32_t top;
    uint32_t itop;
    uint8_t branchPending;
    uint32_t branchTarget;
    uint32_t branchDelay;  // pairs still to run before the branch is taken
};

class VuCore : public VuRegisters {
public:
    explicit VuCore(uint8_t unitIndex);
    VuCore(const VuCore&) = delete;
    VuCore& operator=(const VuCore&) = delete;

    // ---- Lifecycle ----
    // Clears the registers and the pipelines; the decode cache stays valid.
    void reset();
    void resetPipelines();
    // A fresh program at the start address; queued results and branch and
    // stop state of an earlier run are dropped.
    void startMicroProgram(const VuRunBindings& bindings, uint32_t startAddress, uint32_t startTop, uint32_t startItop,
                           uint32_t cycleBudget);
    // Resumes at tpc with everything in flight as it was.
    void continueMicroProgram(const VuRunBindings& bindings, uint32_t newTop, uint32_t newItop, uint32_t cycleBudget);
    // Binds the run's memories and brings the decode cache up to date; true
    // when the micro memory is the unit's own, which the cache then describes.
    bool prepareRun(const VuRunBindings& bindings);
    VuJit* ensureJit();

    // ---- Running ----
    // Runs from tpc until the program ends or the budget is used up; the
    // outcome is in the unit (tpc, registers, the stop bytes, halted, cycle).
    void execute(const VuRunBindings& bindings, uint32_t cycleBudget);
    // The interpreter over the decoded ops, never issuing a pair at or past
    // endCycle; ended becomes 1 when the program ends. The exact variant
    // computes the flags a program may read, the fast one none.
    void runExactInterpreter(const VuRunBindings& bindings, uint64_t endCycle, uint8_t& ended);
    void runFastInterpreter(const VuRunBindings& bindings, uint64_t endCycle, uint8_t& ended);

    // After a pair: tpc moves on (wrapping at the end of micro memory), a
    // pending branch is taken once its delay slot ran, and the E, D and T
    // bits are applied; true when the program ends with this pair.
    bool finishPair(uint32_t microSize, uint8_t eBit, uint8_t dBit, uint8_t tBit, bool lowerBranches);

    // ---- Save states ----
    // The unit's payload: registers, every queued result and a running
    // XGKICK. A load checks the whole payload before changing the unit and
    // leaves the memories unbound and the decode cache to be rebuilt.
    void saveState(std::vector<uint8_t>& out) const;
    bool loadState(const uint8_t* data, size_t size, size_t& offset);

    // ---- Decoding ----
    VuOperandInfo describeUpper(uint32_t word) const;
    VuOperandInfo describeLower(uint32_t word) const;
    VuDecodedPair decodePair(const uint8_t* microMemory, uint32_t address) const;
    VuJitOp buildJitOp(const VuDecodedPair& pair, uint32_t slot) const;
    void rebuildDecodeCache(const uint8_t* microMemory, uint32_t microSize, const VuMemoryPort* memoryPort,
                            uint64_t generation);

    // ---- Timing ----
    uint64_t issueCycle(const VuDecodedPair& pair) const;
    uint64_t issueCycle(const VuJitOp& op) const;
    void markResultReady(const VuDecodedPair& pair);
    void markResultReady(const VuJitOp& op);
    void queueVfWrite(uint8_t reg, uint8_t laneMask, const VuVector& value, uint32_t latency);
    void queueViWrite(uint8_t reg, uint32_t value, uint32_t latency);
    // An accumulator result one cycle from now, in the lowest free record.
    void queueAccWrite(uint8_t laneMask, const VuVector& value);
    // A direct write to these lanes: older queued writes to them must not land.
    void supersedeQueuedVfWrites(uint8_t reg, uint8_t laneMask);
    void supersedeQueuedViWrite(uint8_t reg);
    bool pipelinesBusy() const;
    void retirePipelines();
    // The fixed-latency VF writes and the pending ACC write due now.
    void retireFmacSlot(uint64_t now);
    void retirePendingAcc(uint64_t now);
    // Every queued flag write at once, oldest first.
    void commitFlagWritesInOrder();
    uint64_t latestQueuedFlagReady() const;
    void idleCycle();
    void stallUntil(uint64_t targetCycle);

    // ---- Instructions ----
    // One half of a pair. Register results are written at once (the caller
    // delays them by their latency); flags, FDIV and EFU results and stores
    // go through their queues. stepLower reads tpc as the pair's address.
    void stepUpper(uint32_t word);
    void stepLower(uint32_t word);
    // The same for a word whose table row the caller looked up, valid on
    // this unit.
    void stepLower(uint32_t word, const VuLowerInfo& row);
    // CLIP's judgement of fs against |w|, shifted into the clip flag four
    // cycles from now, and the MAC and status flags of an upper result.
    void queueClipJudgement(const VuVector& fs, uint32_t w);
    // The judgement shifted into clipShadow alone; returns the new value.
    uint32_t shiftClipJudgement(const VuVector& fs, uint32_t w);
    void queueUpperFlags(const VuUpperOutcome& outcome);

    // ---- Result queues ----
    // The flag write landing four cycles from now. Writes of one cycle share
    // a record, so a later value replaces an earlier one of its kind; null
    // when all records are taken, after halting with fullCode.
    VuFlagWrite* queueFlagWrite(bool upperHalf, uint32_t fullCode);
    // The same for a write landing at readyCycle.
    VuFlagWrite* queueFlagWriteAt(uint64_t readyCycle, bool upperHalf, uint32_t fullCode);
    // The FDIV and EFU results are cleaned as they are queued.
    void startFdiv(uint32_t value, uint32_t flags, uint32_t latency);
    void queueEfuResult(uint32_t value, uint32_t latency);
    // The FDIV result into Q with its status bits, once due; the due EFU
    // results into P, oldest first.
    void retireFdiv(uint64_t now);
    void retireEfu(uint64_t now);
    // The lanes of the mask into data memory at a byte address, a cycle late
    // while an XGKICK transfer runs or older stores wait; an access past the
    // end of data memory is dropped.
    void storeQuad(uint32_t address, const VuVector& value, uint8_t laneMask);

    // ---- XGKICK ----
    void startXgkick(uint32_t viValue);
    void stepXgkick();

    // Writes the reserved-instruction line and halts the unit; a full queue
    // reports a negative code in place of the word.
    void reportReserved(bool upperHalf, uint32_t word);

    uint32_t programAddressMask() const { return index == 1 ? 0x3FFFu : 0xFFFu; }

    uint8_t index;
    uint8_t flagsExact = 1;
    // The run's exact variant computes only the flags something reads: VU1
    // with a budget of at least 4096 cycles, decided once for all engines.
    uint8_t skipDeadFlags = 0;
    VuEnginePolicy enginePolicy;
    std::unique_ptr<VuJit, VuJitDeleter> jit;

    std::array<VuDecodedPair, kVuDecodedSlots> decoded{};
    const uint8_t* decodeKeyMicroMemory = nullptr;
    const VuMemoryPort* decodeKeyMemory = nullptr;
    uint32_t decodeKeyMicroSize = 0;
    uint64_t decodeKeyGeneration = 0;
    uint8_t decodeValid = 0;

    VuFlagWrite flagPipe[8]{};
    VuScalarResult fdiv{};
    VuScalarResult efu[2]{};
    VuDelayedStore storeQueue[8]{};
    VuDelayedVfWrite vfQueue[16]{};
    VuDelayedViWrite viQueue[8]{};
    VuDelayedAccWrite accQueue[8]{};

    std::array<uint8_t, kVuXgkickBufferSize> xgkickBuffer{};
    uint32_t xgkickStart = 0;      // data-memory byte address of the chain
    uint32_t xgkickSubmitEnd = 0;  // staged length up to the end-of-packet tag's data
    uint32_t xgkickCopied = 0;     // bytes staged, a multiple of 16
    uint32_t xgkickPacketEnd = 0;  // where the current tag's data ends; 0: a tag is next
    uint32_t xgkickCredit = 0;     // cycles available for copying, 2 per quadword
    uint64_t xgkickStartCycle = 0;
    uint8_t xgkickActive = 0;
    uint8_t xgkickEop = 0;

    // The first cycle each lane or register may be read, and the writer
    // sequence number of its newest queued write.
    uint64_t vfReady[32][4]{};
    uint64_t viReady[16]{};
    uint64_t accReady[4]{};
    uint64_t vfSeq[32][4]{};
    uint64_t viSeq[16]{};
    uint64_t accSeq[4]{};
    VuFmacSlot fmacSlots[8]{};
    VuVector pendingAcc{};
    uint64_t pendingAccReady = 0;
    uint64_t lastCommitCycle = 0;
    uint8_t fmacSlotMask = 0;
    uint8_t pendingAccMask = 0;
    uint64_t cycleInternal = 0;
    uint64_t writeSequence = 0;
    uint64_t vfReadyMax = 0;
    uint64_t viReadyMax = 0;
    uint64_t accReadyMax = 0;
    uint64_t flagPipeNextReady = 0;  // 0: nothing queued
    // The last ready cycle of the flag writes queued before the current run
    // began; 0 when there were none.
    uint64_t earlierFlagsReady = 0;
    uint64_t efuFreeCycle = 0;
    uint32_t flagPipeMask = 0;
    uint32_t efuMask = 0;
    uint32_t storeQueueMask = 0;
    uint32_t vfQueueMask = 0;
    uint32_t viQueueMask = 0;
    uint32_t accQueueMask = 0;
    uint32_t clipShadow = 0;  // newest clip value, judgements in flight included
    uint32_t currentUpper = 0;
    uint32_t viBackupValue = 0;
    uint8_t viBackupReg = 0;
    uint8_t viBackupValid = 0;

    uint8_t* dataMemory = nullptr;
    uint32_t dataSize = 0;
    GS* gs = nullptr;
    VuMemoryPort* memory = nullptr;
    uint8_t halted = 0;
    uint8_t pendingDStop = 0;
    uint8_t pendingTStop = 0;
    // The caller's host control word while a run is in progress: packets it
    // delivers are drawn under it.
    uint32_t callerMxcsr = 0;
    uint8_t callerMxcsrValid = 0;

private:
    void clearRegisters();
    void setVf0();
    bool orderedWorkQueued() const;
    void retireFlagWrites(uint64_t now);
    void commitFlagWrite(uint32_t entry);
    void retireStores(uint64_t now);
    void retireFmacSlots(uint64_t now);
    void retireVfQueue(uint64_t now);
    void retireViQueue(uint64_t now);
    void retireAccWrites(uint64_t now);
    void lowerNextPipelineEvent(uint64_t readyCycle);
    void recomputeNextPipelineEvent();
    uint8_t flagNeedVerdict(uint32_t startSlot, uint32_t slotCount);
    bool compiledCodeMayRun(uint64_t endCycle) const;
    void runGenericLoop(const VuRunBindings& bindings, uint64_t endCycle, uint8_t& ended);
    void stepGenericPair(const VuRunBindings& bindings, uint64_t endCycle, uint8_t& ended);
    void endProgram();
    void computeFlagLiveness(uint32_t slotCount);
    void stageFromDataMemory(uint32_t size);
    void stepXgkickTag();
    void finishXgkickData();
    void deliverXgkick();
    void overflowXgkick();
};
