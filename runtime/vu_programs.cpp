// The starts of micro programs: VU1's by VIF1 MSCAL, MSCALF and MSCNT through
// the callbacks in guest memory, VU0's by the guest's VCALLMS and VCALLMSR
// with the VU0 registers of the guest context copied in and back.

#include <chrono>
#include <cstring>

#include "common/env_flags.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"
#include "vu/vu_profile.h"

// Raised by runVu0Micro only while profiling. Each counted call also raises exactly one of the two
// VI1 counters below.
std::atomic<uint64_t> vu0ProfileCalls{0};
std::atomic<uint64_t> vu0ProfileVi1Set{0};
std::atomic<uint64_t> vu0ProfileVi1Clear{0};

namespace {
constexpr uint32_t kVu0MemoryBytes = 0x1000;
constexpr uint32_t kVu1MemoryBytes = 0x4000;
constexpr uint32_t kVu0Budget = 4096;
constexpr uint32_t kVu1Budget = 0x10000;
constexpr uint32_t kOneBits = 0x3F800000;
constexpr uint32_t kRandomBits = 0x7FFFFF;
constexpr uint32_t kVu1DStopBit = 1u << 9;
constexpr uint32_t kVu1TStopBit = 1u << 10;
constexpr uint32_t kVu0DStopBit = 1u << 1;
constexpr uint32_t kVu0TStopBit = 1u << 2;
constexpr uint32_t kVpuStatKeptBits = 0xFF00;

// The setting is read on the first call and kept, so a later change has no effect.
bool profiling() {
  static const bool enabled = isProfilingEnabled();
  return enabled;
}

// Falls back to the main context when there is no scheduler, or when it has no current guest
// thread.
R5900Context& currentContext(PS2Runtime& runtime) {
  if (EeScheduler* scheduler = runtime.scheduler()) {
    if (R5900Context* ctx = scheduler->currentGuestContext()) return *ctx;
  }
  return runtime.mainContext;
}

// One VU1 run from the VIF, timed while profiling, with its stops reported in VPU-STAT.
template <typename Run>
void runVu1(PS2Runtime& runtime, Run run) {
  R5900Context& ctx = currentContext(runtime);
  // FBRST holds VU1's D and T stop enables in bits 10 and 11; copyContextToVu0 takes VU0's from
  // bits 2 and 3. They are set before each run because the guest may have changed them.
  runtime.vu1.dbitEnable = (ctx.vu0Fbrst >> 10) & 1;
  runtime.vu1.tbitEnable = (ctx.vu0Fbrst >> 11) & 1;
  const VuRunBindings bindings{runtime.memory.vu1Micro(), kVu1MemoryBytes, runtime.memory.vu1Data(),
                               kVu1MemoryBytes,           &runtime.gs,     &runtime.memory.vuPort};
  const auto start = std::chrono::steady_clock::now();
  run(bindings);
  // Whole microseconds are added, so a run shorter than one adds 0.
  if (profiling()) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    vu1ProfileMicros.fetch_add(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()),
        std::memory_order_relaxed);
  }
  // Both bits are cleared first so that they describe this run alone; the VU0 bits in the same
  // register stay as they are.
  ctx.vpuStat &= ~(kVu1DStopBit | kVu1TStopBit);
  if (runtime.vu1.dbitStopped != 0) ctx.vpuStat |= kVu1DStopBit;
  if (runtime.vu1.tbitStopped != 0) ctx.vpuStat |= kVu1TStopBit;
}

// The outcome reported when a program cannot run: Q and each lane of R become 1.0 and the flags
// zero, while the vector and integer registers keep their values.
void resetVu0Results(R5900Context& ctx) {
  ctx.vu0Q = kOneBits;
  for (uint32_t& lane : ctx.vu0R.u32) lane = kOneBits;
  ctx.vu0Status = 0;
  ctx.vu0Mac = 0;
  ctx.vu0Clip = 0;
  ctx.vu0ClipCopy = 0;
  ctx.vpuStat = 0;
  ctx.vpuStatExtension = 0;
}

void copyContextToVu0(const R5900Context& ctx, VuCore& vu0) {
  // Clears pipeline, stop and branch state left by an earlier run before the guest's registers are
  // loaded.
  vu0.resetPipelines();
  vu0.ebitPending = vu0.dtStopPending = vu0.dbitStopped = vu0.tbitStopped = 0;
  vu0.branchPending = 0;
  vu0.branchTarget = vu0.branchDelay = 0;
  for (uint32_t reg = 0; reg < 32; ++reg) std::memcpy(vu0.vf[reg].u32, ctx.vf[reg].u32, sizeof(vu0.vf[reg]));
  std::memcpy(vu0.acc.u32, ctx.vu0Acc.u32, sizeof(vu0.acc));
  // The guest's 16-bit integers are sign-extended for the core: 0xFFFF becomes 0xFFFFFFFF.
  // copyVu0ToContext cuts them back to 0xFFFF.
  for (uint32_t reg = 0; reg < 16; ++reg) vu0.vi[reg] = static_cast<uint32_t>(int32_t{static_cast<int16_t>(ctx.vi[reg])});
  vu0.q = ctx.vu0Q;
  vu0.p = ctx.vu0P;
  vu0.i = ctx.vu0I;
  // Keeps the 23 fraction bits and forces the exponent of 1.0, so R read as a float lies from 1.0
  // up to but not including 2.0.
  vu0.r = (ctx.vu0R.u32[0] & kRandomBits) | kOneBits;
  vu0.tpc = ctx.vu0MicroStart;
  vu0.macFlag = ctx.vu0Mac;
  vu0.clipFlag = ctx.vu0Clip;
  vu0.statusFlag = ctx.vu0Status;
  vu0.itop = ctx.vu0Itop;
  vu0.dbitEnable = (ctx.vu0Fbrst >> 2) & 1;
  vu0.tbitEnable = (ctx.vu0Fbrst >> 3) & 1;
  // Register 0 is constant, VF0 being (0, 0, 0, 1) and VI0 zero. Setting it after the copy
  // overrides whatever the context held.
  vu0.vf[0] = VuVector{{0, 0, 0, kOneBits}};
  vu0.vi[0] = 0;
}

void copyVu0ToContext(const VuCore& vu0, R5900Context& ctx) {
  for (uint32_t reg = 0; reg < 32; ++reg) std::memcpy(ctx.vf[reg].u32, vu0.vf[reg].u32, sizeof(ctx.vf[reg]));
  std::memcpy(ctx.vu0Acc.u32, vu0.acc.u32, sizeof(ctx.vu0Acc));
  for (uint32_t reg = 0; reg < 16; ++reg) ctx.vi[reg] = static_cast<uint16_t>(vu0.vi[reg]);
  ctx.vu0Q = vu0.q;
  ctx.vu0P = vu0.p;
  ctx.vu0I = vu0.i;
  // The core has a single R, which is repeated in each lane; copyContextToVu0 reads back lane 0
  // alone.
  for (uint32_t& lane : ctx.vu0R.u32) lane = vu0.r;
  ctx.vu0Mac = vu0.macFlag;
  ctx.vu0Clip = vu0.clipFlag;
  ctx.vu0ClipCopy = vu0.clipFlag;
  ctx.vu0Status = static_cast<uint16_t>(vu0.statusFlag);
  ctx.vu0Itop = vu0.itop;
  ctx.vu0Tpc = vu0.tpc;
  // The next start address also takes the program counter as the run left it.
  ctx.vu0MicroStart = vu0.tpc;
  // Bits 8 to 15 belong to VU1, including the stop bits that runVu1 sets, and survive. The rest is
  // replaced by the D and T stops of this VU0 run.
  ctx.vpuStat = (ctx.vpuStat & kVpuStatKeptBits) | (vu0.tbitStopped != 0 ? kVu0TStopBit : 0) |
                (vu0.dbitStopped != 0 ? kVu0DStopBit : 0);
  ctx.vpuStatExtension = 0;
  // The constants are restored on the way back too, so the guest never sees a changed register 0.
  std::memset(ctx.vf[0].u32, 0, sizeof(ctx.vf[0]));
  ctx.vf[0].u32[3] = kOneBits;
  ctx.vi[0] = 0;
}
}  // namespace

// The callbacks capture this runtime by pointer, so they must not be called once it is gone or has
// moved.
void PS2Runtime::installVuCallbacks() {
  memory.vuStartCallback = [this](uint32_t startAddress, uint32_t top, uint32_t itop) {
    // Capturing by reference works because runVu1 calls the lambda before it returns.
    runVu1(*this, [&](const VuRunBindings& bindings) {
      vu1.startMicroProgram(bindings, startAddress, top, itop, kVu1Budget);
    });
  };
  memory.vuContinueCallback = [this](uint32_t top, uint32_t itop) {
    runVu1(*this, [&](const VuRunBindings& bindings) { vu1.continueMicroProgram(bindings, top, itop, kVu1Budget); });
  };
}

void PS2Runtime::runVu0Micro(R5900Context* ctx, uint32_t start) {
  // An instruction pair is 8 bytes, so the start is rounded down: 0x13 becomes 0x10.
  const uint32_t pairStart = start & ~7u;
  if (memory.vu0Micro() == nullptr || memory.vu0Data() == nullptr || pairStart + 8 > kVu0MemoryBytes) {
    resetVu0Results(*ctx);
    return;
  }
  // The core works on its own registers: without this copy it would see those of the last run, and
  // without the copy back the guest would miss the results.
  copyContextToVu0(*ctx, vu0);
  const VuRunBindings bindings{memory.vu0Micro(), kVu0MemoryBytes, memory.vu0Data(),
                               kVu0MemoryBytes,   &gs,             &memory.vuPort};
  // VU0 has no TOP value to pass, hence 0; the budget bounds a program that does not end by
  // itself.
  vu0.startMicroProgram(bindings, pairStart, 0, ctx->vu0Itop, kVu0Budget);
  copyVu0ToContext(vu0, *ctx);
  if (profiling()) {
    vu0ProfileCalls.fetch_add(1, std::memory_order_relaxed);
    (vu0.vi[1] != 0 ? vu0ProfileVi1Set : vu0ProfileVi1Clear).fetch_add(1, std::memory_order_relaxed);
  }
}

void PS2Runtime::vu0CallMicro(uint8_t*, R5900Context* ctx, uint32_t start) { runVu0Micro(ctx, start); }
