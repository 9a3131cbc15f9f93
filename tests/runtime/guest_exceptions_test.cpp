/*
 * Calls the runtime's exception, syscall, memory access and TLB entry points on a hand-set CPU
 * context and checks the registers they leave behind. Exception entry takes the return address
 * from ctx.pc, or from ctx.branchPc in a delay slot, and then puts the handler's vector into
 * ctx.pc. Tests therefore set pc again before a further call whose EPC they check. Refused memory
 * and TLB operations go through the same entry, so a clear EXL bit afterwards shows that an
 * operation was accepted.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime_test_support.h"

namespace {

// EXL says that an exception is being handled, BEV selects the boot-time vectors, and BD says that
// the exception hit an instruction in a branch delay slot.
constexpr uint32_t kStatusExl = 0x2;
constexpr uint32_t kStatusBev = 1u << 22;
constexpr uint32_t kCauseBd = 1u << 31;

// The code occupies bits 2 to 6 of Cause, so code 12 is stored there as 0x30.
uint32_t excCode(const R5900Context& ctx) { return (ctx.cop0Cause >> 2) & 0x1F; }

class GuestExceptionTest : public ::testing::Test {
 protected:
  // Runs before each test and is also called by hand between table rows to put the context back to
  // its boot state. The runtime is not rebuilt by that, so its memory and TLB entries carry over.
  void SetUp() override {
    ASSERT_NE(runtime, nullptr);
    ctx.resetForBoot();
    ctx.pc = 0x100020;
  }

  // Sets the state of an instruction that sits right behind the branch at branchPc. An exception
  // there must record the branch and not pc, because returning into the slot itself would lose the
  // jump.
  void enterDelaySlot(uint32_t branchPc) {
    ctx.inDelaySlot = 1;
    ctx.branchPc = branchPc;
    ctx.pc = branchPc + 4;
  }

  // Created with the fixture, before SetUp runs. A null result is caught by the assertion there,
  // and gtest then skips the test body.
  std::unique_ptr<PS2Runtime> runtime = makeRuntimeWithMemory();
  R5900Context ctx{};
};

TEST_F(GuestExceptionTest, ExceptionEntryRecordsEpcCauseAndStatusAndPicksTheVector) {
  struct Case {
    const char* name;
    bool delaySlot;
    bool bev;
    uint32_t code;
    uint32_t vector;
  };
  // With BEV clear, code 2 has a vector of its own, 0x80000000, while code 12 goes to 0x80000080.
  const Case cases[] = {
      {"overflow", false, false, 12, 0x80000080},
      {"tlb refill", false, false, 2, 0x80000000},
      {"refill with BEV", false, true, 2, 0xBFC00200},
      {"overflow in a delay slot", true, false, 12, 0x80000080},
      {"trap with BEV in a delay slot", true, true, 13, 0xBFC00200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ctx.cop0Cause = kCauseBd | (31u << 2) | 0x300;  // stale BD and code, pending interrupt bits
    if (c.bev) ctx.cop0Status |= kStatusBev;
    if (c.delaySlot) enterDelaySlot(0x100040);
    const uint32_t pcBefore = ctx.pc;
    runtime->signalException(&ctx, c.code);
    EXPECT_EQ(ctx.pc, c.vector);
    EXPECT_EQ(ctx.cop0Epc, c.delaySlot ? 0x100040u : pcBefore);
    // Cause is merged and not overwritten: the stale BD bit has to go in the rows without a delay
    // slot and code 31 has to be replaced, while the interrupt bits 0x300 stay.
    EXPECT_EQ((ctx.cop0Cause & kCauseBd) != 0, c.delaySlot);
    EXPECT_EQ(excCode(ctx), c.code);
    EXPECT_EQ(ctx.cop0Cause & 0x300, 0x300u);
    EXPECT_NE(ctx.cop0Status & kStatusExl, 0u);
    EXPECT_EQ(ctx.inDelaySlot, 0);
  }
}

TEST_F(GuestExceptionTest, BreakAndTrapRaiseTheirCodesEvenWithExlAlreadySet) {
  // EXL does not freeze the EPC here. The trap arrives with EXL set and still moves EPC from
  // 0x100020 to 0x100030.
  ctx.cop0Status |= kStatusExl;
  runtime->handleBreak(nullptr, &ctx);
  EXPECT_EQ(excCode(ctx), 9u);
  EXPECT_EQ(ctx.cop0Epc, 0x100020u);
  ctx.pc = 0x100030;
  runtime->handleTrap(nullptr, &ctx);
  EXPECT_EQ(excCode(ctx), 13u);
  EXPECT_EQ(ctx.cop0Epc, 0x100030u);
}

TEST_F(GuestExceptionTest, RefusedSlowPathAccessesBecomeAddressExceptions) {
  enterDelaySlot(0x100100);
  // 0xE0001000 is TLB-mapped and no entry maps it.
  EXPECT_EQ(runtime->load32(nullptr, &ctx, 0xE0001000), 0u);
  // A refused load raises code 4 and a refused store code 5. EPC holds the branch at 0x100100,
  // although pc stood at 0x100104.
  EXPECT_EQ(excCode(ctx), 4u);
  EXPECT_NE(ctx.cop0Cause & kCauseBd, 0u);
  EXPECT_EQ(ctx.cop0Epc, 0x100100u);
  EXPECT_EQ(ctx.pc, 0x80000080u);
  EXPECT_EQ(ctx.inDelaySlot, 0);

  // The exception above left pc at the vector, so the next access needs an instruction address of
  // its own.
  ctx.pc = 0x100020;
  const GuestQuadword quad = runtime->load128(nullptr, &ctx, 0xE0001000);
  EXPECT_EQ(quad.u64[0] | quad.u64[1], 0u);
  ctx.pc = 0x100024;  // generated code stores each instruction's pc first
  runtime->store32(nullptr, &ctx, 0xE0001000, 1);
  EXPECT_EQ(excCode(ctx), 5u);
  EXPECT_EQ(ctx.cop0Cause & kCauseBd, 0u);
  EXPECT_EQ(ctx.cop0Epc, 0x100024u);
}

TEST_F(GuestExceptionTest, SlowPathAccessesReachGuestMemory) {
  runtime->store32(nullptr, &ctx, 0x70000010, 0xDEADBEEF);  // scratchpad
  EXPECT_EQ(runtime->load32(nullptr, &ctx, 0x70000010), 0xDEADBEEFu);
  // Memory is little-endian, so the highest byte of 0xDEADBEEF is found at offset 3.
  EXPECT_EQ(runtime->load8(nullptr, &ctx, 0x70000013), 0xDEu);
  EXPECT_EQ(ctx.cop0Status & kStatusExl, 0u);
}

TEST_F(GuestExceptionTest, AStoreDeliversPendingDmaCompletionsBeforeItReturns) {
  runtime->memory.queueDmacInterrupt(2);
  runtime->store16(nullptr, &ctx, 0x70000000, 1);
  EXPECT_TRUE(runtime->memory.interruptsPending.load());  // only 32-bit stores deliver
  runtime->store32(nullptr, &ctx, 0x70000000, 1);
  EXPECT_FALSE(runtime->memory.interruptsPending.load());
  // The store has taken the queued completion out, not merely lowered the flag.
  EXPECT_TRUE(runtime->memory.takePendingInterrupts().empty());
}

TEST_F(GuestExceptionTest, EretClearsTheWordAfterErrorEpc) {
  // Both words start non-zero, so clearing only one of them would be noticed.
  ctx.exceptionReturnWord[0] = 0x12345678;
  ctx.exceptionReturnWord[1] = 0x9ABCDEF0;
  EXPECT_EQ(runtime->onEret(&ctx), 0u);
  EXPECT_EQ(ctx.exceptionReturnWord[0], 0u);
  EXPECT_EQ(ctx.exceptionReturnWord[1], 0u);
}

TEST_F(GuestExceptionTest, SyscallInADelaySlotIsFatal) {
  enterDelaySlot(0x100100);
  try {
    runtime->handleSyscall(nullptr, &ctx, 0);
    // This case throws a host exception and does not enter a guest one. The whole text is
    // compared, so rewording the message means changing it here too.
    FAIL() << "expected a runtime error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Attempted to execute a syscall inside a branch delay slot! This breaks the atomic basic block model "
              "and is structurally unsupported by the emulator.");
  }
}

TEST_F(GuestExceptionTest, SyscallNumberZeroComesFromV1) {
  ctx.r[3].u32[0] = 1;  // a served number: answers v0 = 0
  // Both 64-bit halves are set to ones, so an answer written to the low part alone would leave
  // bits behind.
  ctx.r[2].u64[0] = ctx.r[2].u64[1] = ~0ull;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(runtime->handleSyscall(nullptr, &ctx, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ctx.r[2].u64[0] | ctx.r[2].u64[1], 0u);

  // An unserved number still counts as handled and clears v0. The report shows v0=0x5, so it has
  // to be built before v0 is overwritten.
  ctx.r[3].u32[0] = 0x7777;  // nobody serves this one
  ctx.r[2].u64[0] = 5;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(runtime->handleSyscall(nullptr, &ctx, 0));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(report.rfind("[Syscall TODO] encoded=0x0 v1=0x7777 v0=0x5 ", 0), 0u) << report;
  EXPECT_NE(report.find("Chosen=0x7777"), std::string::npos);
  EXPECT_NE(report.find("  -> Unknown syscallId=0x7777 hits=1"), std::string::npos);
  EXPECT_EQ(ctx.r[2].u64[0], 0u);
}

TEST(GprLow32, RegisterZeroAndNumbersAbove31ReadAsZero) {
  R5900Context ctx{};
  ctx.reset();
  // Register 0 is hardwired to zero on MIPS, so the reader has to ignore whatever its slot holds.
  // Number 32 is one past the last register and must not index the array.
  ctx.r[0].u32[0] = 0x1234;
  ctx.r[31].u64[0] = 0xFFFFFFFF80001000ull;
  EXPECT_EQ(getGprLow32(&ctx, 0), 0u);
  EXPECT_EQ(getGprLow32(&ctx, 32), 0u);
  EXPECT_EQ(getGprLow32(&ctx, 31), 0x80001000u);
}

// Shares the context setup above, since TLB operations report a refusal through the same Cause and
// Status bits.
class TlbInstructionTest : public GuestExceptionTest {};

TEST_F(TlbInstructionTest, WriteIndexedThenProbeAndReadBack) {
  ctx.cop0Index = 5;
  ctx.cop0EntryHi = 0xE0001ABC;  // the low 12 bits are the ASID and stay out of the entry
  // The frame number starts at bit 6 and 0x2 is the valid bit. Frame 0x100 in 4 KB pages is
  // physical address 0x100000.
  ctx.cop0EntryLo0 = (0x100u << 6) | 0x2;
  ctx.cop0PageMask = 0;
  runtime->tlbWriteIndexed(nullptr, &ctx);
  EXPECT_EQ(ctx.cop0Status & kStatusExl, 0u);
  EXPECT_EQ(runtime->load32(nullptr, &ctx, 0xE0001000), 0u);  // maps main RAM at 0x100000 now
  EXPECT_EQ(ctx.cop0Status & kStatusExl, 0u);

  // Bit 31 and index 17 are leftovers that a successful probe must replace with the index it
  // found.
  ctx.cop0Index = 0x80000000 | 17;
  runtime->tlbProbe(nullptr, &ctx);
  EXPECT_EQ(ctx.cop0Index, 5u);

  // The read uses the index 5 that the probe just stored. It replaces the page part of EntryHi and
  // keeps the low bits, so 0xE0001000 and 0x55 give 0xE0001055. EntryLo0 is merged in the same
  // way, whereas PageMask is replaced as a whole.
  ctx.cop0EntryHi = 0x00000055;
  ctx.cop0EntryLo0 = 0xFC00003D;  // bits that the read keeps
  ctx.cop0PageMask = 0xFFFFFFFF;
  runtime->tlbRead(nullptr, &ctx);
  EXPECT_EQ(ctx.cop0EntryHi, 0xE0001055u);
  EXPECT_EQ(ctx.cop0EntryLo0, 0xFC00003Du | (0x100u << 6) | 0x2);
  EXPECT_EQ(ctx.cop0PageMask, 0u);
}

TEST_F(TlbInstructionTest, ProbeOfAnUnmappedPageSetsOnlyBit31) {
  ctx.cop0Index = 7;
  ctx.cop0EntryHi = 0xE0400000;
  runtime->tlbProbe(nullptr, &ctx);
  EXPECT_EQ(ctx.cop0Index, 0x80000007u);
}

TEST_F(TlbInstructionTest, WriteRandomHonoursWiredAndCountsDown) {
  struct Case {
    uint32_t random;
    uint32_t wired;
    uint32_t entry;
    uint32_t nextRandom;
  };
  // The entry is Random modulo 48, raised to Wired if it is lower, with Wired capped at 47. Random
  // then becomes the entry minus one, or 47 if the entry was the Wired bound itself: 20 with Wired
  // 4 leaves 19, while 2 with Wired 4 writes entry 4 and leaves 47.
  const Case cases[] = {
      {47, 60, 47, 47},  // Wired beyond the TLB: the last entry, Random wraps to n - 1
      {20, 4, 20, 19},
      {2, 4, 4, 47},
      {100, 0, 4, 3},  // Random taken modulo 48
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.random);
    ctx.cop0Random = c.random;
    ctx.cop0Wired = c.wired;
    // 0xC0 lies above the six bits that an entry number needs and has to survive, so entry 20
    // gives 0xD4.
    ctx.cop0Index = 0xC0;
    ctx.cop0EntryHi = 0xE0800000;
    ctx.cop0EntryLo0 = (0x200u << 6) | 0x2;
    runtime->tlbWriteRandom(nullptr, &ctx);
    EXPECT_EQ(ctx.cop0Index, 0xC0u | c.entry);
    EXPECT_EQ(ctx.cop0Random, c.nextRandom);
    uint32_t vpn = 0, pfn = 0, mask = 0;
    bool valid = false;
    ASSERT_TRUE(runtime->memory.getTlbEntry(c.entry, vpn, pfn, mask, valid));
    EXPECT_EQ(vpn, 0xE0800000u);
    EXPECT_TRUE(valid);
    // The rows share one runtime and map the same page, so the entry is invalidated before the
    // next row writes another one.
    runtime->memory.setTlbEntry(c.entry, 0, 0, 0, false);
  }
}

TEST_F(TlbInstructionTest, RefusedEntriesRaiseTlbExceptions) {
  ctx.cop0Index = 50;  // beyond the 48 entries
  runtime->tlbRead(nullptr, &ctx);
  EXPECT_EQ(excCode(ctx), 10u);

  auto bare = makeRuntime();  // guest memory not initialised: no TLB at all
  R5900Context other{};
  other.resetForBoot();
  bare->tlbWriteRandom(nullptr, &other);
  EXPECT_EQ(excCode(other), 10u);
  EXPECT_NE(other.cop0Status & kStatusExl, 0u);
}

}  // namespace
