/*
 * Tests two allocators that deal in guest addresses, one for the heap and one for stacks. The heap
 * keeps a list of used and free blocks in address order; allocating splits a free block and
 * freeing joins neighbours, so tests compare the list as well as the addresses. Its bounds come
 * from configureGuestHeap or, without that call, from defaults applied at the first allocation.
 * Stacks are carved separately, from the top of RAM downward to 0x1FF8000, which is also the
 * heap's upper limit. Both allocators return 0 on failure.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime_test_support.h"

namespace {

class GuestHeapTest : public ::testing::Test {
 protected:
  // Gives each test a heap of 64 KB, small enough for one call to use up. Guest memory is not
  // needed, as malloc and free work on the block list alone.
  void SetUp() override { runtime->configureGuestHeap(0x200000, 0x210000); }

  std::unique_ptr<PS2Runtime> runtime = makeRuntime();
};

TEST_F(GuestHeapTest, AllocationsAreFirstFitIn16ByteSteps) {
  const uint32_t first = runtime->guestMalloc(1, 0);
  EXPECT_EQ(first, 0x200000u);
  EXPECT_EQ(runtime->guestMalloc(1, 0), first + 16);
  EXPECT_EQ(runtime->guestMalloc(17, 24), first + 32);  // 24 is no power of two: 16
  // Sizes are rounded up to 16, so 1, 1 and 17 bytes take 16 + 16 + 32 = 64.
  EXPECT_EQ(runtime->heapHighWater, first + 64);
}

TEST_F(GuestHeapTest, LargeAlignmentLeavesAFreePrefixThatLaterFits) {
  runtime->guestMalloc(16, 16);
  // The next free address is 0x200010, but a 64-byte alignment needs 0x200040. The 0x30 bytes
  // skipped in between must stay in the list as a free block, or they would be lost.
  const uint32_t aligned = runtime->guestMalloc(32, 64);
  EXPECT_EQ(aligned, 0x200040u);
  ASSERT_GE(runtime->heapBlocks.size(), 3u);
  EXPECT_EQ(runtime->heapBlocks[1].address, 0x200010u);
  EXPECT_EQ(runtime->heapBlocks[1].size, 0x30u);
  EXPECT_EQ(runtime->heapBlocks[1].free, 1);
  EXPECT_EQ(runtime->guestMalloc(0x30, 16), 0x200010u);
}

TEST_F(GuestHeapTest, FreeingNeighboursInEitherOrderMergesThem) {
  // With the lower block freed first, freeing b has to join the block before it and the free rest
  // behind it. In the other order each call joins just what follows.
  for (bool lowerFirst : {true, false}) {
    SCOPED_TRACE(lowerFirst);
    SetUp();
    const uint32_t a = runtime->guestMalloc(32, 16);
    const uint32_t b = runtime->guestMalloc(32, 16);
    runtime->guestFree(lowerFirst ? a : b);
    runtime->guestFree(lowerFirst ? b : a);
    ASSERT_EQ(runtime->heapBlocks.size(), 1u);
    EXPECT_EQ(runtime->heapBlocks[0].address, 0x200000u);
    EXPECT_EQ(runtime->heapBlocks[0].size, 0x10000u);
    EXPECT_EQ(runtime->heapBlocks[0].free, 1);
  }
}

TEST_F(GuestHeapTest, FreeIgnoresAddressesThatStartNoUsedBlock) {
  const uint32_t a = runtime->guestMalloc(64, 16);
  // This second block keeps the first from merging with the free rest, so the block count stays
  // the same throughout.
  runtime->guestMalloc(64, 16);
  const auto before = runtime->heapBlocks.size();
  runtime->guestFree(a + 16);
  runtime->guestFree(0);
  EXPECT_EQ(runtime->heapBlocks.size(), before);
  runtime->guestFree(a | 0x20000000);  // an uncached view of the same block
  EXPECT_EQ(runtime->heapBlocks[0].free, 1);
  runtime->guestFree(a);  // already free
  EXPECT_EQ(runtime->heapBlocks.size(), before);
}

TEST_F(GuestHeapTest, ExhaustionAndOverflowingSizesFail) {
  EXPECT_EQ(runtime->guestMalloc(0, 16), 0u);
  // Rounding 0xFFFFFFF8 up to 16 would wrap to 0 in 32 bits and look like a tiny request.
  EXPECT_EQ(runtime->guestMalloc(0xFFFFFFF8, 16), 0u);
  EXPECT_EQ(runtime->guestMalloc(0x10001, 16), 0u);
  EXPECT_EQ(runtime->guestMalloc(0x10000, 16), 0x200000u);
  EXPECT_EQ(runtime->guestMalloc(16, 16), 0u);
  // The product is 2^32, which is 0 in 32 bits, so the multiplication itself has to be checked.
  EXPECT_EQ(runtime->guestCalloc(0x10000, 0x10000, 16), 0u);
  EXPECT_EQ(runtime->guestCalloc(0, 16, 16), 0u);
}

TEST(GuestHeap, CallocZeroFillsItsBlock) {
  auto runtime = makeRuntimeWithMemory();
  ASSERT_NE(runtime, nullptr);
  runtime->configureGuestHeap(0x300000, 0);
  // Twice as much is dirtied as the 4 * 8 = 32 bytes requested, so clearing too little and
  // clearing too much both show.
  std::memset(runtime->memory.rdram() + 0x300000, 0xAB, 64);
  EXPECT_EQ(runtime->guestCalloc(4, 8, 16), 0x300000u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(runtime->memory.rdram()[0x300000 + i], 0) << i;
  EXPECT_EQ(runtime->memory.rdram()[0x300000 + 32], 0xAB);
}

TEST(GuestHeap, BoundsFollowConfigurationAndTheLazyBuild) {
  struct Case {
    const char* name;
    uint32_t base;
    uint32_t end;
    uint32_t expectedBase;
    uint32_t expectedEnd;
    size_t blocks;
  };
  // In the first row 0x80200004 folds to 0x200004 and is aligned up to 0x200010. A base beyond the
  // limit is pulled back to it, which leaves an empty heap whose allocations fail.
  const Case cases[] = {
      {"kseg0 base is folded and aligned", 0x80200004, 0x300000, 0x200010, 0x300000, 1},
      {"end 0 means the limit", 0x200000, 0, 0x200000, 0x1FF8000, 1},
      {"end past the limit is clipped", 0x200000, 0x2000000, 0x200000, 0x1FF8000, 1},
      {"end below base falls back to the limit", 0x400000, 0x300000, 0x400000, 0x1FF8000, 1},
      {"base at the limit leaves no block", 0x1FF8000, 0, 0x1FF8000, 0x1FF8000, 0},
      {"base past the limit leaves no block", 0x1FFF000, 0, 0x1FF8000, 0x1FF8000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto runtime = makeRuntime();
    runtime->configureGuestHeap(c.base, c.end);
    EXPECT_EQ(runtime->guestHeapBase(), c.expectedBase);
    EXPECT_EQ(runtime->guestHeapEnd(), c.expectedEnd);
    EXPECT_EQ(runtime->heapBlocks.size(), c.blocks);
    if (c.blocks == 0) {
      EXPECT_EQ(runtime->guestMalloc(16, 16), 0u);
    }
  }

  // Until the first allocation base and end are equal, so asking for the bounds does not build the
  // heap.
  auto lazy = makeRuntime();
  EXPECT_EQ(lazy->guestHeapBase(), 0x100000u);
  EXPECT_EQ(lazy->guestHeapEnd(), 0x100000u);  // not built yet
  EXPECT_EQ(lazy->guestMalloc(16, 16), 0x100000u);
  EXPECT_EQ(lazy->guestHeapEnd(), 0x1FF8000u);
}

TEST(GuestStack, BlocksAreCarvedDownwardUntilTheFloor) {
  auto runtime = makeRuntime();
  // The result is 16 bytes below the old top, and the top then drops by the size: 0x2000000 -
  // 0x2800 = 0x1FFD800. A refused request leaves the top alone, which is why the smaller 0x800
  // block still fits afterwards and ends exactly on the floor.
  EXPECT_EQ(runtime->allocGuestStack(10240, 16), 0x1FFFFF0u);
  EXPECT_EQ(runtime->stackTop, 0x1FFD800u);
  EXPECT_EQ(runtime->allocGuestStack(10240, 16), 0x1FFD7F0u);
  EXPECT_EQ(runtime->allocGuestStack(10240, 16), 0x1FFAFF0u);
  EXPECT_EQ(runtime->allocGuestStack(10240, 16), 0u);  // would pass the floor
  EXPECT_EQ(runtime->allocGuestStack(0x800, 16), 0x1FF87F0u);
  EXPECT_EQ(runtime->stackTop, 0x1FF8000u);
  EXPECT_EQ(runtime->allocGuestStack(16, 16), 0u);
  EXPECT_EQ(runtime->allocGuestStack(0, 16), 0u);

  auto aligned = makeRuntime();
  // The new top is aligned downward: 0x2000000 - 0x100 = 0x1FFFF00 becomes 0x1FFF000.
  EXPECT_EQ(aligned->allocGuestStack(0x100, 0x1000), 0x1FFFFF0u);
  EXPECT_EQ(aligned->stackTop, 0x1FFF000u);
  EXPECT_EQ(aligned->allocGuestStack(0xFFFFFFFF, 16), 0u);
  EXPECT_EQ(aligned->stackTop, 0x1FFF000u);
}

}  // namespace
