#pragma once
// The compile of one block, shared by the compiler's files: block formation,
// the block's frame and ends (vu_block_compiler.cpp), the timing plan and
// the timing code around each pair (vu_block_timing.cpp), the upper
// operations with their result checks and flags (vu_block_upper.cpp), and
// the lower operations with the write-back (vu_block_lower.cpp).
//
// A block runs its pairs in order and writes every result at issue; the
// timing code delays a pair until what it reads has landed, so it reads what
// the interpreter's delayed writes would give it. Rare conditions branch to
// slow paths after the block's end, which come back to the next instruction.

#include <array>
#include <cstdint>
#include <vector>

#include "vu/jit/vu_jit.h"

class VuCore;

inline constexpr uint32_t kVuBlockMaxPairs = 64;
// A block enters only with this many cycles per pair and the slack left
// before the cycle limit; no pair takes more than 4 without a unit wait.
inline constexpr uint32_t kVuBlockCyclesPerPair = 5;
inline constexpr uint32_t kVuBlockSlack = 16;

// Frame slots of block code (offsets from rsp).
namespace vu_block_frame {
inline constexpr int32_t kUpperResult = 32;  // xmm0 across calls, callback results
inline constexpr int32_t kCallResult = 48;
inline constexpr int32_t kBranchSlot = 64;  // the branch's chosen slot, or a VI value before its write
inline constexpr int32_t kStoreAddress = 68;
}  // namespace vu_block_frame

// The timing plan of one pair.
struct JitInstrPlan {
    uint32_t stallCycles;  // known at compile time (runs without exact flags)
    uint8_t checkVf;
    uint8_t checkVi;
    uint8_t checkVfLanes[4];  // per source entry
    uint16_t checkViMask;
    uint8_t publishUpper;  // ready cycles into the scoreboard, vfReadyMax raised
    uint8_t publishLower;
    uint8_t stampViWrite;  // a fast VI write over a slow one that may be in flight
};

enum class JitSlowPathKind : uint8_t {
    CleanOperand,    // xmm `reg` cleaned in place
    CleanBroadcast,  // VF `vf` cleaned, lane `lane` broadcast into xmm `reg`
    UpperResult,     // vujitUpperResult with mode `extra`
    StoreGuard,      // a running XGKICK stepped before a store
    WaitForUnit,     // the lower unit's issue rule; the block leaves at the limit
    QWait,           // a due FDIV result lands
    Divide,          // DIV, SQRT, RSQRT through the runtime
    Ftoi,            // FTOI with saturation
    CommitFlags,     // flag records due by the clock
    LeaveAfterPair,  // too little budget for the rest of the block
};

struct JitSlowPath {
    JitSlowPathKind kind;
    uint64_t jumpPatch;  // rel32 field of the jump that leads here
    uint64_t resume;     // where the path jumps back
    uint32_t pair;
    uint8_t reg;
    uint8_t vf;
    uint8_t lane;
    uint8_t extra;
    uint8_t saveXmm0;
};

struct JitLocalLink {
    uint64_t jumpPatch;
    uint32_t slot;
};

enum class JitBlockEnd : uint8_t { EBit, Branch, Cut, Chain };

class VuBlockCompiler {
public:
    VuBlockCompiler(VuJit& jit, VuCore& core, uint32_t startSlot, uint8_t exactFlags);

    // The block's entry; null when its first pair cannot be compiled.
    // `overflow` is set, and nothing is kept, when its code passed the
    // buffer's capacity.
    const uint8_t* compile(bool& overflow);

private:
    // ---- Formation and the block's frame ----
    bool formBlock();
    bool unfit(uint32_t slot) const;
    uint32_t nextSlot(uint32_t slot) const;
    void emitPair(uint32_t pair);
    void emitBlockEnd();
    void emitBailOut();
    void emitSlowPaths();
    void emitSlowPathBody(const JitSlowPath& path);
    void emitLinkStubs(std::vector<VuJitLink>& newLinks);
    void backPatch();
    void emitChainTo(uint32_t slot);
    void emitLeaveBefore(uint32_t pair, uint32_t code);
    void storeResumeState(uint32_t pair);

    // ---- Timing ----
    void planTiming();
    void planExactFlagsChecks();
    void planFastChecks();
    void planPublication();
    void planViStamps();
    bool waitsForUnit(uint32_t pair) const;
    void emitOperandChecks(uint32_t pair);
    void emitUnitWait(uint32_t pair);
    void emitReadGuards(uint32_t pair);
    void emitPublication(uint32_t pair);
    void emitClock(uint32_t pair);
    void emitRemainingBudgetCheck(uint32_t pair);

    // ---- Upper operations ----
    void emitUpper(uint32_t pair);
    bool upperCompiled(const VuJitOp& op) const;
    void emitArithmetic(uint32_t pair, const VuUpperInfo& row);
    void loadVfOperand(uint32_t pair, uint8_t xmm, uint8_t vf);
    void loadSecondOperand(uint32_t pair, uint8_t xmm, const VuUpperInfo& row);
    void loadAccOperand(uint32_t pair, uint8_t xmm);
    void finishUpperResult(uint32_t pair, bool fused, bool crosswise);
    void emitSpecialResultTest(uint32_t pair);
    void emitExactFlags(uint32_t pair, bool fused, bool crosswise);
    void emitDenormalLanes(uint8_t gpr);
    void emitModerateLanes(uint8_t source, uint8_t gpr, bool zeroToo);
    void emitQueueUpperFlags();

    // ---- Lower operations and write-back ----
    void emitLower(uint32_t pair);
    bool lowerCallsRuntime(uint8_t kind) const;
    void emitViBackup(uint32_t pair);
    void emitBranch(uint32_t pair);
    bool savesBackupForNext(uint32_t pair) const;
    void loadValueBeforeWrite(uint32_t pair);
    void loadBranchVi(uint32_t pair, uint8_t gpr, uint8_t vi);
    void emitSaveBeforeLoad(uint8_t reg);
    void emitLoadQuad(uint32_t pair);
    void emitStoreQuad(uint32_t pair);
    void emitStepAddress(uint8_t vi, int32_t delta, bool before);
    void emitDataAddress();
    void emitStoreGuard(uint32_t pair);
    void emitIntegerOp(const VuJitOp& op);
    void emitFlagRead(uint32_t pair);
    void emitDivide(uint32_t pair);
    void emitWriteBack(uint32_t pair);
    void storeMasked(int32_t disp, uint8_t mask, uint8_t xmm);
    void markLowerResult(const VuJitOp& op, uint32_t sourceClean);

    // ---- Shared pieces ----
    void emitRuntimeCall(const void* function);
    uint64_t addSlowPath(JitSlowPath path, uint8_t condition);
    JitSlowPath slowPath(JitSlowPathKind kind, uint32_t pair) const;
    const VuJitOp& op(uint32_t pair) const { return jit.ops[slots[pair]]; }
    int32_t field(uint32_t id) const { return static_cast<int32_t>(jit.fieldOffsets[id]); }
    int32_t vfDisp(uint32_t reg) const { return static_cast<int32_t>(16 * reg); }
    int32_t viDisp(uint32_t reg) const { return field(vu_jit_field::kVi) + static_cast<int32_t>(4 * reg); }
    const uint8_t* executable(uint64_t offset) const { return jit.codeBase + offset; }

    VuJit& jit;
    VuCore& core;
    X64Emitter e;
    uint32_t startSlot;
    uint8_t exact;
    uint32_t pairCount = 0;
    std::array<uint32_t, kVuBlockMaxPairs> slots{};
    std::array<JitInstrPlan, kVuBlockMaxPairs> plans{};
    JitBlockEnd end = JitBlockEnd::Chain;
    std::vector<JitSlowPath> slowPaths;
    std::vector<JitLocalLink> links;
    uint64_t entry = 0;
    uint64_t bailOutPatch = 0;
    uint32_t knownClean = 1;  // VF0
    bool accKnownClean = false;
    bool upperLive = false;  // xmm0 holds the pair's upper result
};
