#include <gtest/gtest.h>

#include "kernel/ee_scheduler.h"
#include "runtime/dispatch_table.h"
#include "tests/kernel/kernel_test_support.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

struct Probe {
  int doneCalls = 0;
  int serviceCalls = 0;
  int64_t result = 0;
  uint32_t sp = 0;
  uint32_t handler = 0;
};
Probe probe;

// A host replacement in the binding form: it continues at ra and hands the
// work to the guest handler as a nested call, which never returns here.
void hostKernelService(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ctx->pc = ctx->r[kRa].u32[0];
  if (++probe.serviceCalls > 1) {
    ADD_FAILURE() << "the service ran again after its call resumed";
    runtime->requestStop();
    return;
  }
  EeScheduler& scheduler = *runtime->scheduler();
  scheduler.enterKernelCall(ctx, rdram);
  GuestInvocation call;
  call.kind = GuestInvocationKind::SyscallOverride;
  call.context = *ctx;
  call.context.pc = probe.handler;
  call.context.r[kSp].u64[0] = 0;
  call.context.r[kRa] = GuestQuadword{};
  call.completion = [](R5900Context& finished, R5900Context& resumed) { resumed.r[kV0] = finished.r[kV0]; };
  scheduler.runNestedInvocation(std::move(call));
}

void hostKernelDone(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  ++probe.doneCalls;
  probe.result = ctx->r[kA0].s64[0];
  probe.sp = ctx->r[kSp].u32[0];
  runtime->requestStop();
}

void replaceGuestFunction(uint32_t address, GuestFunction function) {
  MainDispatchTable& table = mainDispatchTable();
  ASSERT_GE(address, table.start);
  ASSERT_LT(address, table.end);
  table.slots[(address - table.start) / 4] = function;
  bumpDispatchGeneration();
}

void runKernelMain(GuestProgramHarness& program) {
  R5900Context boot;
  boot.resetForBoot();
  boot.pc = program.symbolAddress("kernel_main");
  boot.r[28].u64[0] = program.symbolAddress("_gp");
  boot.r[kSp].u64[0] = GuestProgramHarness::kStackTop;
  program.runtime().scheduler()->resetAndAttach(program.rdram(), &boot);
  runLoopWithWatchdog(program.runtime());
}

// The service unwinds the host stack of three generated functions with
// EeDispatcherTransfer; the loop runs the guest handler on its own stack and
// resumes the chain at the service's return address.
TEST(GuestProgramUnwind, NestedCallUnwindsThroughGeneratedFunctionsAndTheChainResumes) {
  GuestProgramHarness plain(GUEST_ELF);
  replaceGuestFunction(plain.symbolAddress("kernel_done"), hostKernelDone);
  runKernelMain(plain);
  const Probe straight = probe;
  ASSERT_EQ(straight.doneCalls, 1);
  ASSERT_EQ(straight.result, 10 + 1 + 10);  // the guest's own kernel_service

  probe = Probe{};
  GuestProgramHarness program(GUEST_ELF);
  replaceGuestFunction(program.symbolAddress("kernel_service"), hostKernelService);
  probe.handler = program.symbolAddress("service_handler");
  runKernelMain(program);

  EXPECT_EQ(probe.doneCalls, 1);
  EXPECT_EQ(probe.serviceCalls, 1);
  EXPECT_EQ(probe.result, (10 * 3 + 1) + 1 + 10);
  EXPECT_EQ(program.readWord(program.symbolAddress("handlerCalls")), 1u);
  EXPECT_EQ(program.readWord(program.symbolAddress("frameMark")), 0x5A5Au);  // depth1's frame survived
  EXPECT_EQ(probe.sp, straight.sp);  // every frame popped as in the uninterrupted run

  EeScheduler& scheduler = *program.runtime().scheduler();
  EeThread& thread = *scheduler.findThread(1);
  EXPECT_TRUE(thread.nestedInvocations.empty());
  EXPECT_EQ(thread.status, EeThreadStatus::Run);
  EXPECT_FALSE(scheduler.isGuestExecuting());
  EXPECT_FALSE(scheduler.isInInterruptDispatch());
  EXPECT_EQ(scheduler.pendingInvocationCount(), 0u);
  EXPECT_EQ(scheduler.invocationStackSlots().size(), 1u);
}

}  // namespace
