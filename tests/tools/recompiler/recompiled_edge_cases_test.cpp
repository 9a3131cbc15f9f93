/*
 * Enters hand-picked guest functions at chosen addresses and checks registers, pc and cycle counts
 * at the edges of control flow: delay slots, linking branches, fall-through, yields and jump
 * tables. A test sets the argument registers, then either makes a single entry with enterOnce or
 * runs a whole call through the harness. The single entry shows in pc where the generated code
 * wants to go next, which a finished call would hide. Tests that must see a yield pause the
 * scheduler and set the cycle budget to zero first.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kernel/ee_scheduler.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

// Serves as the caller's address: when pc holds it after an entry, the guest function has
// returned.
constexpr uint32_t kOuterReturn = 0x00005000;
constexpr uint32_t kDataWord = 0x00180000;

class RecompiledEdgeCases : public ::testing::Test {
 protected:
  // One entry into generated code, as the dispatcher makes it.
  void enterOnce(uint32_t pc) {
    ctx.pc = pc;
    harness.runtime().resolveGuestFunction(pc)(harness.rdram(), &ctx, &harness.runtime());
  }
  uint32_t symbol(const char* name) { return harness.symbolAddress(name); }

  GuestProgramHarness harness{GUEST_ELF};
  // This refers to the context inside the harness, so the harness must be declared first. Among
  // its registers, r[2] is v0, r[4] and r[5] are a0 and a1, r[29] is sp and r[31] is ra.
  R5900Context& ctx = harness.context();
};

TEST_F(RecompiledEdgeCases, EntryAtACallsReturnAddressContinuesAfterTheCall) {
  const uint32_t stack = 0x01E00000;
  harness.writeWord(stack, kOuterReturn);
  ctx.r[29].u64[0] = stack;
  ctx.r[2].u64[0] = 7;
  ctx.r[4].u64[0] = 1234;
  ctx.r[5].u64[0] = 555;
  // The entry point lies behind the call and its delay slot, so v0 = 7 plays the callee's result
  // and comes out as 107. The return address is taken from the stack word written above, and sp
  // goes up by 16.
  enterOnce(symbol("edge_caller") + 16);
  EXPECT_EQ(ctx.r[2].u64[0], 107u);
  EXPECT_EQ(ctx.r[4].u64[0], 1234u) << "the call's delay slot ran again";
  EXPECT_EQ(ctx.pc, kOuterReturn);
  EXPECT_EQ(ctx.r[29].u64[0], stack + 16);

  ctx.r[5].u64[0] = 41;
  harness.call(symbol("edge_caller"));
  EXPECT_EQ(ctx.r[2].u64[0], 142u);
}

TEST_F(RecompiledEdgeCases, ControlRunningPastTheEndContinuesAtTheEndAddress) {
  ctx.r[4].u64[0] = 1;
  enterOnce(symbol("edge_fall_through"));
  // The entry ends with pc at the next function instead of running it, so going on is left to
  // whoever dispatches pc.
  EXPECT_EQ(ctx.pc, symbol("edge_leaf"));
  EXPECT_EQ(ctx.r[2].u64[0], 6u);
}

TEST_F(RecompiledEdgeCases, JumpToAFunctionEntryIsADirectCallWithoutCharge) {
  PS2Runtime& runtime = harness.runtime();
  runtime.scheduler()->setPaused(true);
  // With no budget left, a charged jump would show up in the cycle count; the direct call reaches
  // the outer return in one entry.
  runtime.cycleBudget = 0;
  ctx.r[31].u64[0] = kOuterReturn;
  ctx.r[4].u64[0] = 10;
  enterOnce(symbol("edge_tail_call"));
  EXPECT_EQ(ctx.pc, kOuterReturn);
  EXPECT_EQ(ctx.r[2].u64[0], 13u);
  EXPECT_EQ(ctx.r[31].u64[0], kOuterReturn);
  EXPECT_EQ(runtime.cyclesCharged, 0u);
}

TEST_F(RecompiledEdgeCases, CallDelaySlotSeesTheNewReturnAddress) {
  harness.call(symbol("edge_link_in_slot"));
  // A MIPS call links to its own address plus 8, just past the delay slot. The expected value is
  // the function's start plus 17, which the slot can only produce if ra was written before it ran.
  EXPECT_EQ(ctx.r[2].u64[0], symbol("edge_link_in_slot") + 8 + 8 + 1);
}

TEST_F(RecompiledEdgeCases, BranchIntoAnotherBranchsDelaySlotRunsItThenGoesOn) {
  for (uint64_t a0 : {0u, 1u}) {
    ctx.r[4].u64[0] = a0;
    harness.call(symbol("edge_into_slot"));
    EXPECT_EQ(ctx.r[2].u64[0], a0 + 7) << "a0 = " << a0;
  }
}

TEST_F(RecompiledEdgeCases, ReturnWhoseDelaySlotReloadsRaGoesToTheOldRa) {
  ctx.r[31].u64[0] = kOuterReturn;
  enterOnce(symbol("edge_reload_ra"));
  // The jump target is read before the delay slot runs, so the 0x6000 loaded there changes ra but
  // not this return.
  EXPECT_EQ(ctx.pc, kOuterReturn);
  EXPECT_EQ(ctx.r[31].u64[0], 0x6000u);
}

TEST_F(RecompiledEdgeCases, BranchLikelyRunsItsDelaySlotOnlyWhenTaken) {
  harness.writeWord(kDataWord, 99);
  const struct {
    uint64_t a0;
    uint64_t expected;
  } cases[] = {{1, 5}, {0, 99}};
  // The taken case comes first and ends with 5; the other must still find the 99 that was stored
  // once, before the loop.
  for (const auto& entry : cases) {
    ctx.r[4].u64[0] = entry.a0;
    ctx.r[5].u64[0] = kDataWord;
    harness.call(symbol("edge_likely"));
    EXPECT_EQ(ctx.r[2].u64[0], entry.expected) << "a0 = " << entry.a0;
  }
}

TEST_F(RecompiledEdgeCases, OnlyANonNopDelaySlotTouchesTheDelaySlotState) {
  for (uint64_t a0 : {0u, 1u}) {
    ctx.inDelaySlot = 0;
    // A marker value: if it is unchanged after the call, no delay slot code has written the field.
    ctx.branchPc = 0xDEADBEEC;
    ctx.r[4].u64[0] = a0;
    harness.call(symbol("edge_nop_slot"));
    EXPECT_EQ(ctx.branchPc, 0xDEADBEECu) << "a0 = " << a0;
    EXPECT_EQ(ctx.inDelaySlot, 0u);
  }
  ctx.branchPc = 0xDEADBEEC;
  harness.call(symbol("edge_leaf"));
  // This function's first instruction is the jump whose delay slot does real work, so its address
  // replaces the marker, and the flag is back to 0 afterwards.
  EXPECT_EQ(ctx.branchPc, symbol("edge_leaf"));
  EXPECT_EQ(ctx.inDelaySlot, 0u);
}

TEST_F(RecompiledEdgeCases, OnlyBackwardBranchesChargeCycles) {
  PS2Runtime& runtime = harness.runtime();
  runtime.scheduler()->setPaused(true);
  runtime.cycleBudget = 0;
  runtime.cyclesCharged = 0;
  ctx.r[31].u64[0] = kOuterReturn;
  ctx.r[4].u64[0] = 3;
  enterOnce(symbol("edge_leaf"));
  EXPECT_EQ(ctx.pc, kOuterReturn);
  EXPECT_EQ(runtime.cycleBudget, 0u);
  EXPECT_EQ(runtime.cyclesCharged, 0u);

  // With no budget every taken loop branch yields at the loop head; entering
  // there again goes on with the registers as they were.
  const uint32_t loopHead = symbol("edge_loop") + 4;
  enterOnce(symbol("edge_loop"));
  EXPECT_EQ(ctx.pc, loopHead);
  EXPECT_EQ(ctx.r[2].u64[0], 1u);
  // Each entry makes one pass, so v0 goes from 1 to 3 before pc leaves the loop head. The yield
  // request is cleared each time so that an old one does not carry over.
  while (ctx.pc == loopHead) {
    runtime.yieldRequested.store(0);
    enterOnce(loopHead);
  }
  EXPECT_EQ(ctx.r[2].u64[0], 3u);
  EXPECT_EQ(ctx.pc, kOuterReturn);
}

// A linking branch back inside its own function is a loop branch that also
// writes ra: it charges like one and yields at its target.
TEST_F(RecompiledEdgeCases, LinkingBranchToALocalLabelChargesLikeALoopBranch) {
  PS2Runtime& runtime = harness.runtime();
  const uint32_t loopHead = symbol("edge_link_loop") + 8;
  // The link is the branch's address plus 8, which puts the branch 16 bytes into the function.
  const uint32_t link = symbol("edge_link_loop") + 24;
  for (uint32_t count : {1u, 3u}) {
    runtime.cyclesCharged = 0;
    ctx.r[3].u64[0] = 0;
    ctx.r[4].u64[0] = count;
    harness.call(symbol("edge_link_loop"));
    // A count of 3 takes the branch back twice and charges 64 cycles; a count of 1 never takes it
    // and charges nothing.
    EXPECT_EQ(runtime.cyclesCharged, (count - 1) * 32u) << "only the taken loop branches charge";
    EXPECT_EQ(ctx.r[3].u64[0], link) << "the branch links also when it is not taken";
  }

  runtime.scheduler()->setPaused(true);
  runtime.cycleBudget = 0;
  ctx.r[31].u64[0] = kOuterReturn;
  // No count is set here: this entry relies on a0 still holding 3 from the last round above.
  enterOnce(symbol("edge_link_loop"));
  EXPECT_EQ(ctx.pc, loopHead);
  EXPECT_EQ(ctx.r[31].u64[0], link);
  while (ctx.pc == loopHead) {
    runtime.yieldRequested.store(0);
    enterOnce(loopHead);
  }
  EXPECT_EQ(ctx.r[2].u64[0], 3u);
  EXPECT_EQ(ctx.pc, kOuterReturn);
}

// One whose target is another function's entry stays a call through the
// runtime, which charges it and comes back after the delay slot.
TEST_F(RecompiledEdgeCases, LinkingBranchToAnotherFunctionIsACall) {
  PS2Runtime& runtime = harness.runtime();
  runtime.cyclesCharged = 0;
  ctx.r[4].u64[0] = 10;
  harness.call(symbol("edge_link_call"));
  EXPECT_EQ(ctx.r[2].u64[0], 13u);
  // The branch is the function's second instruction, at offset 4, so its link is offset 12.
  EXPECT_EQ(ctx.r[3].u64[0], symbol("edge_link_call") + 12);
  EXPECT_EQ(runtime.cyclesCharged, 8u);
}

TEST_F(RecompiledEdgeCases, IndirectCallsPutTheFunctionInTheEveryInstructionForm) {
  const uint32_t start = symbol("edge_indirect");
  for (uint32_t address = start; address < start + harness.symbolSize("edge_indirect"); address += 4) {
    EXPECT_TRUE(harness.runtime().hasGuestFunction(address)) << std::hex << address;
  }
  // The contrast: in an ordinary function, a word in the middle that nothing returns to has no
  // entry of its own.
  EXPECT_FALSE(harness.runtime().hasGuestFunction(symbol("edge_caller") + 4));

  ctx.r[4].u64[0] = 20;
  harness.call(start);
  EXPECT_EQ(ctx.r[2].u64[0], 31u);
}

TEST_F(RecompiledEdgeCases, ResolvedJumpTablesStayInsideTheFunction) {
  const struct {
    uint64_t a0;
    uint64_t v0;
  } cases[] = {{0, 10}, {1, 20}, {2, 30}, {3, ~uint64_t{0}}};
  for (const auto& entry : cases) {
    ctx.r[4].u64[0] = entry.a0;
    // The harness returns the number of dispatches. One means that the jump through the table
    // never left the generated function. An a0 of 3 lies past the three table cases and gives -1
    // in all 64 bits.
    EXPECT_EQ(harness.call(symbol("edge_switch")), 1u) << "the dispatcher was needed";
    EXPECT_EQ(ctx.r[2].u64[0], entry.v0) << "case " << entry.a0;
  }
}

TEST_F(RecompiledEdgeCases, EntryAtADelaySlotRunsOnlyTheDelaySlotAndGoesOn) {
  const uint32_t stack = 0x01E00000;
  const uint32_t jalrAddress = symbol("edge_indirect") + 16;
  harness.writeWord(stack, kOuterReturn);
  ctx.r[29].u64[0] = stack;
  ctx.r[31].u64[0] = 0x1234;
  ctx.r[2].u64[0] = 77;
  ctx.r[4].u64[0] = 1;
  // Only the slot's addition runs, taking a0 from 1 to 11. As the jalr is skipped, v0 keeps its
  // 77, and the return goes to the address on the stack rather than to the 0x1234 in ra.
  enterOnce(jalrAddress + 4);
  EXPECT_EQ(ctx.r[4].u64[0], 11u);
  EXPECT_EQ(ctx.r[2].u64[0], 77u) << "the call ran";
  EXPECT_EQ(ctx.pc, kOuterReturn);
}

TEST_F(RecompiledEdgeCases, EnteringAnUntranslatedWordStopsWithItsName) {
  char expected[96];
  // The opcode is the top six bits of the raw word: 0x4C shifted right by two is 0x13.
  std::snprintf(expected, sizeof expected, "Unhandled opcode: 0x13 at 0x%X raw=0x4C4C554E", symbol("edge_unhandled"));
  try {
    harness.call(symbol("edge_unhandled"));
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), expected);
  }
  // The error leaves pc on the word that raised it, so the failing address can still be read from
  // the context.
  EXPECT_EQ(ctx.pc, symbol("edge_unhandled"));
}

}  // namespace
