#include <gtest/gtest.h>

#include <cstring>

#include "kernel/ee_scheduler.h"
#include "kernel/ps2_syscalls.h"
#include "kernel/system_syscalls.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kBootPc = 0x100000;
constexpr int kV1 = 3;
constexpr int kGp = 28;

class SystemSyscallsTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    attach(kBootPc);
    ctx.reset();
    ctx.r[kSp].u64[0] = 0x00F00008;
  }

  void setArguments(uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
    ctx.r[kA0].s64[0] = static_cast<int32_t>(a0);
    ctx.r[kA0 + 1].s64[0] = static_cast<int32_t>(a1);
    ctx.r[kA0 + 2].s64[0] = static_cast<int32_t>(a2);
  }

  uint32_t v0() const { return ctx.r[kV0].u32[0]; }

  void putWord(uint32_t address, uint32_t value) { std::memcpy(rdram + address, &value, 4); }

  R5900Context ctx;
};

TEST_F(SystemSyscallsTest, InitMainThreadPlacesTheStackAndAnswersTheStackPointer) {
  struct Case {
    uint32_t stack;
    uint32_t size;
    uint32_t expectedV0;
    uint32_t expectedBase;
    uint32_t expectedSize;
  };
  const Case cases[] = {
      {0xFFFFFFFF, 0x10000, 0x1FF0000, 0x1FF0000, 0x10000},  // top of RAM: the base is answered
      {0xFFFFFFFF, 0x20008, 0x1FDFFF0, 0x1FDFFF0, 0x20008},  // base rounded down to 16
      {0xFFFFFFFF, 0, 0x2000000, 0x2000000, 0},
      {0xFFFFFFFF, 0x2000000, 0x2000000, 0x2000000, 0x2000000},
      {0xFFFFFFFF, 0x80000000, 0x2000000, 0x2000000, 0},  // negative size counts as none
      {0x00800000, 0x4008, 0x00804000, 0x00800000, 0x4008},  // the caller's area: its top
      {0x00800004, 0, 0x00800000, 0x00800004, 0},
      {0, 0x1000, 0x00F00000, 0, 0x1000},  // no area: the caller's sp
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.stack << " " << c.size);
    setArguments(0x00180000, c.stack, c.size);
    ps2_syscalls::InitMainThread(rdram, &ctx, runtime.get());
    EXPECT_EQ(ctx.r[kV0].s64[0], static_cast<int32_t>(c.expectedV0));
    const EeThread* main = scheduler->currentThread();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->stack, c.expectedBase);
    EXPECT_EQ(main->stackSize, c.expectedSize);
    EXPECT_EQ(main->gp, 0x00180000u);
    EXPECT_EQ(ctx.r[kGp].u32[0], 0x00180000u);
  }
}

TEST_F(SystemSyscallsTest, InitMainThreadWithoutGpKeepsTheCallersGp) {
  ctx.r[kGp].s64[0] = 0x00123450;
  setArguments(0, 0xFFFFFFFF, 0x20000);
  ps2_syscalls::InitMainThread(rdram, &ctx, runtime.get());
  EXPECT_EQ(ctx.r[kGp].u32[0], 0x00123450u);
  EXPECT_EQ(scheduler->currentThread()->gp, 0x00123450u);
}

TEST_F(SystemSyscallsTest, InitHeapBoundsTheHeapBelowTheKernelArea) {
  struct Case {
    uint32_t start;
    uint32_t size;
    uint32_t expectedBase;
    uint32_t expectedEnd;
  };
  const Case cases[] = {
      {0x100001, 0xFFFFFFFF, 0x100010, 0x1FF8000},
      {0x100000, 0x10000000, 0x100000, 0x1FF8000},  // past the limit
      {0x100000, 0x10000, 0x100000, 0x110000},
      {0x100000, 0, 0x100000, 0x1FF8000},
      {0x200000, 0xFFF00000, 0x200000, 0x1FF8000},  // a sum that wraps in 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start << " " << c.size);
    setArguments(c.start, c.size);
    ps2_syscalls::InitHeap(rdram, &ctx, runtime.get());
    EXPECT_EQ(v0(), c.expectedBase);
    EXPECT_EQ(runtime->guestHeapBase(), c.expectedBase);
    EXPECT_EQ(runtime->guestHeapEnd(), c.expectedEnd);
    ps2_syscalls::EndOfHeap(rdram, &ctx, runtime.get());
    EXPECT_EQ(v0(), c.expectedEnd);
  }
}

TEST_F(SystemSyscallsTest, InitHeapWithoutRuntimeAnswersTheRoundedStart) {
  setArguments(0x100001, 0xFFFFFFFF);
  ps2_syscalls::InitHeap(rdram, &ctx, nullptr);
  EXPECT_EQ(v0(), 0x100010u);
  ps2_syscalls::EndOfHeap(rdram, &ctx, nullptr);
  EXPECT_EQ(v0(), 0x1FF8000u);
}

}  // namespace
