#pragma once
// The runtime functions compiled blocks call: the operations they leave to
// the runtime (FDIV on its exact path, EFU, FTOI with special inputs, the R
// register, CLIP and the flag writes, XGKICK, the program end) and the
// bookkeeping that keeps the JIT's delayed state in step with the unit's
// pipelines. They follow the convention of generated code (ms_abi), so its
// pinned registers survive them. Those that work on an instruction take its
// slot and read the slot's op.

#include <cstdint>

class VuCore;

// Delayed flag writes: commit the records due by `cycle` in ready order, or
// move all pending records into the unit's flag pipeline at the run's end.
[[gnu::ms_abi]] void vujitCommitFlagsUpTo(VuCore& core, uint64_t cycle);
[[gnu::ms_abi]] void vujitHandOverFlags(VuCore& core);
[[gnu::ms_abi]] void vujitClip(VuCore& core, uint32_t slot);
[[gnu::ms_abi]] void vujitSetClip(VuCore& core, uint32_t value);
[[gnu::ms_abi]] void vujitSetStatus(VuCore& core, uint32_t value);
// An upper result the block computed, read back afterwards. Mode bit 1 clear:
// the destination lanes are cleaned. Set: the exact flags are queued and the
// lanes replaced where the rules say; bit 0 adds the multiply stage's sticky
// bits of the fused forms.
[[gnu::ms_abi]] void vujitUpperResult(VuCore& core, uint32_t slot, uint32_t result[4], uint32_t mode);

// The FDIV unit: DIV, SQRT and RSQRT issue after waiting for a busy unit
// (WAITQ only waits); nothing issues at the cycle limit.
[[gnu::ms_abi]] void vujitDivide(VuCore& core, uint32_t slot);
[[gnu::ms_abi]] void vujitWaitQ(VuCore& core, bool stall);
// Waits as the interpreter's issue rule does for the unit the slot's lower
// operation needs, up to the cycle limit.
[[gnu::ms_abi]] void vujitWaitForUnit(VuCore& core, uint32_t slot);
// The EFU: its operations and WAITP.
[[gnu::ms_abi]] void vujitLowerOp(VuCore& core, uint32_t slot);
[[gnu::ms_abi]] void vujitWaitP(VuCore& core, bool stall);
[[gnu::ms_abi]] void vujitRetireP(VuCore& core);
[[gnu::ms_abi]] void vujitFtoi(VuCore& core, uint32_t slot, int32_t out[4]);
// RNEXT, RGET, RINIT and RXOR; RNEXT and RGET put R in all four lanes of out
// when it is not null.
[[gnu::ms_abi]] void vujitRandom(VuCore& core, uint32_t slot, uint32_t* out);

// XGKICK: the running transfer stepped up to the clock, the data-memory
// window it reads next with the cycle of its next step, and a new transfer.
[[gnu::ms_abi]] void vujitSyncXgkick(VuCore& core);
[[gnu::ms_abi]] void vujitUpdateXgkickWindow(VuCore& core);
[[gnu::ms_abi]] void vujitXgkick(VuCore& core, uint32_t slot);

// The E-bit end: the clock moves past every register result in flight, and
// everything queued lands.
[[gnu::ms_abi]] void vujitEndProgram(VuCore& core);
