/*
 * Makes sure guest RAM and the core subsystems exist, then programs the IPU through its
 * memory-mapped registers and input FIFO. The table load either runs at once on the caller's
 * context or waits in the completion of a nested guest call, so it follows the game's own routine
 * when there is one. Both paths end in the same register sequence and a result of 0.
 */
#include <cstdint>
#include <utility>

#include "kernel/ee_scheduler.h"
#include "kernel/guest_invocation.h"
#include "kernel/r5900_context.h"
#include "runtime/calling_convention.h"
#include "runtime/ps2_runtime.h"
#include "stubs/ps2_stubs.h"

// IPU set-up: reset the unit and feed it the decoder tables that the game
// keeps in its own data. When the game's own set-up routine is translated,
// it runs first as a nested guest call.
namespace ps2_stubs {
namespace {

constexpr uint32_t kIpuCmd = 0x10002000;
constexpr uint32_t kIpuCtrl = 0x10002010;
constexpr uint32_t kIpuInFifo = 0x10007010;
constexpr uint32_t kIpuCtrlReset = 0x40000000;
constexpr uint32_t kCmdSetIqIntra = 0x50000000;
constexpr uint32_t kCmdSetIqNonIntra = 0x58000000;
constexpr uint32_t kCmdSetVq = 0x60000000;
constexpr uint32_t kCmdSetThresholds = 0x90000000;

constexpr uint32_t kGameIpuSetup = 0x126428;
constexpr uint32_t kQuantiserTables = 0x1721E0;
constexpr uint32_t kNonIntraQuadword = 0x172220;
constexpr uint32_t kVqColourTable = 0x172230;

// The order matters: table data goes into the FIFO before the command that consumes it, so moving
// a command above its feeds would leave it without its input.
void ipuResetAndLoadTables(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  PS2Memory& memory = runtime->memory;
  const auto feed = [&](uint32_t address) {
    memory.write128OrThrow(kIpuInFifo, runtime->load128(rdram, ctx, address));
  };
  memory.write32OrThrow(kIpuCtrl, kIpuCtrlReset);
  memory.write32OrThrow(kIpuCmd, 0);
  // The end address is included: 0x1721E0 to 0x172220 in steps of 16 gives five quadwords, four
  // for the intra matrix and the first of the non-intra one. With the three copies below, eight
  // are queued.
  for (uint32_t address = kQuantiserTables; address <= kNonIntraQuadword; address += 16) feed(address);
  // The non-intra matrix is the last quadword four times over.
  for (uint32_t copy = 0; copy < 3; ++copy) feed(kNonIntraQuadword);
  memory.write32OrThrow(kIpuCmd, kCmdSetIqIntra);
  memory.write32OrThrow(kIpuCmd, kCmdSetIqNonIntra);
  feed(kVqColourTable);
  feed(kVqColourTable + 16);
  memory.write32OrThrow(kIpuCmd, kCmdSetVq);
  memory.write32OrThrow(kIpuCmd, kCmdSetThresholds);
  memory.write32OrThrow(kIpuCtrl, kIpuCtrlReset);
  memory.write32OrThrow(kIpuCmd, 0);
  setResultS32(ctx, 0);
}

}  // namespace

void sceIpuInit(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime == nullptr) return;
  // Guest RAM is created here, at 32 MiB, when nothing has set it up yet.
  if (runtime->memory.rdram() == nullptr && !runtime->memory.initialize(0x2000000)) {
    setResultS32(ctx, -1);
    return;
  }
  if (!runtime->syncCoreSubsystems()) {
    setResultS32(ctx, -1);
    return;
  }
  uint8_t* guestRam = runtime->memory.rdram();
  EeScheduler* scheduler = runtime->scheduler();
  if (!runtime->hasGuestFunction(kGameIpuSetup) || scheduler == nullptr) {
    ipuResetAndLoadTables(guestRam, ctx, runtime);
    return;
  }
  scheduler->enterKernelCall(ctx, guestRam);
  GuestInvocation invocation;
  invocation.kind = GuestInvocationKind::LibraryPreCall;
  // The registers below are changed in a copy, so the caller's own pc, a0, sp and ra are not
  // overwritten by this set-up.
  invocation.context = *ctx;
  invocation.context.pc = kGameIpuSetup;
  invocation.context.r[kRegA0].u64[0] = 1;
  invocation.context.r[kRegSp].u64[0] = 0;
  invocation.context.r[kRegRa].u64[0] = 0;
  // Captures by value because the lambda is moved away with the invocation. The result goes into
  // the resumed context it is handed, not into ctx.
  invocation.completion = [guestRam, runtime](R5900Context&, R5900Context& resumed) {
    ipuResetAndLoadTables(guestRam, &resumed, runtime);
  };
  scheduler->runNestedInvocation(std::move(invocation));
}

}  // namespace ps2_stubs
