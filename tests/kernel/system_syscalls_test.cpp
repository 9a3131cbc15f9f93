/*
 * Calls the system syscall handlers directly, with arguments placed in a0 to a2, and checks the
 * answer in v0 together with the state each call leaves behind: stack and heap bounds, guest
 * memory, TLB entries, GS registers and the OSD settings. The scheduler loop is not run; a thread
 * is attached because some calls act on the current one. The OSD cases share a configuration that
 * outlives a fixture, so theirs resets it before each case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "kernel/calls/osd_config.h"
#include "kernel/calls/ps2_syscalls.h"
#include "kernel/calls/system_syscalls.h"
#include "kernel/ee_scheduler.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kBootPc = 0x100000;
// Register numbers of the MIPS convention, used as indexes into the context.
constexpr int kV1 = 3;
constexpr int kGp = 28;

class SystemSyscallsTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    attach(kBootPc);
    ctx.reset();
    // Deliberately off a 16-byte boundary, so that the InitMainThread row without a stack area can
    // show the rounding down to 0x00F00000.
    ctx.r[kSp].u64[0] = 0x00F00008;
  }

  // Sign-extends each value as a 32-bit load on the EE does: 0x80600000 arrives as
  // 0xFFFFFFFF80600000, so a handler has to take the low word as the address.
  void setArguments(uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
    ctx.r[kA0].s64[0] = static_cast<int32_t>(a0);
    ctx.r[kA0 + 1].s64[0] = static_cast<int32_t>(a1);
    ctx.r[kA0 + 2].s64[0] = static_cast<int32_t>(a2);
  }

  uint32_t v0() const { return ctx.r[kV0].u32[0]; }

  // Takes a physical address, used as a plain offset into rdram.
  void putWord(uint32_t address, uint32_t value) { std::memcpy(rdram + address, &value, 4); }

  R5900Context ctx;
};

// The arguments are gp, stack and size, and a stack of 0xFFFFFFFF asks for the top of RAM. Size
// 0x20008 gives 0x2000000 - 0x20008 = 0x1FDFFF8, rounded down to 0x1FDFFF0. A size that is zero,
// negative or as large as RAM leaves the base at 0x2000000. For the caller's own area only the
// answer is rounded: 0x00800004 is stored as given and answered as 0x00800000.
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

// A gp of 0 means none was given: the register keeps its value and the thread record takes it
// over.
TEST_F(SystemSyscallsTest, InitMainThreadWithoutGpKeepsTheCallersGp) {
  ctx.r[kGp].s64[0] = 0x00123450;
  setArguments(0, 0xFFFFFFFF, 0x20000);
  ps2_syscalls::InitMainThread(rdram, &ctx, runtime.get());
  EXPECT_EQ(ctx.r[kGp].u32[0], 0x00123450u);
  EXPECT_EQ(scheduler->currentThread()->gp, 0x00123450u);
}

// The limit 0x1FF8000 lies 0x8000 below the end of RAM, and the start is rounded up to 16. Sizes 0
// and 0xFFFFFFFF both take everything up to the limit. In the last row 0x200000 + 0xFFF00000 wraps
// to 0x100000, below the start, and must still end at the limit.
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
    // Reads back the end that InitHeap has just stored, so the order of the two calls matters.
    ps2_syscalls::EndOfHeap(rdram, &ctx, runtime.get());
    EXPECT_EQ(v0(), c.expectedEnd);
  }
}

// With no runtime there is nowhere to store the bounds, so EndOfHeap falls back to the fixed
// limit.
TEST_F(SystemSyscallsTest, InitHeapWithoutRuntimeAnswersTheRoundedStart) {
  setArguments(0x100001, 0xFFFFFFFF);
  ps2_syscalls::InitHeap(rdram, &ctx, nullptr);
  EXPECT_EQ(v0(), 0x100010u);
  ps2_syscalls::EndOfHeap(rdram, &ctx, nullptr);
  EXPECT_EQ(v0(), 0x1FF8000u);
}

// An address of 0 means that record is not wanted and is accepted. The flag takes 4 bytes and the
// counter 8, so the last places in main RAM are 0x01FFFFFC and 0x01FFFFF8, both ending exactly at
// 0x02000000.
TEST_F(SystemSyscallsTest, SetVSyncFlagRefusesRecordsOutsideGuestMemory) {
  struct Case {
    uint32_t flag;
    uint32_t counter;
    int32_t expected;
  };
  const Case cases[] = {
      {0x00200000, 0x00200008, 0},
      {0x80200000, 0x20200008, 0},  // kseg0 and the 0x20000000 mirror
      {0x70000010, 0, 0},  // scratchpad
      {0, 0, 0},
      {0x00200002, 0, -1},  // misaligned word
      {0, 0x00200004, -1},  // the counter needs 8-byte alignment
      {0x01FFFFFC, 0x01FFFFF8, 0},
      {0x02000000, 0, -1},  // past main RAM
      {0x70003FFC, 0x70003FFC, -1},  // counter would leave the scratchpad
      {0x10000000, 0, -1},  // hardware registers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flag << " " << c.counter);
    setArguments(c.flag, c.counter);
    ps2_syscalls::SetVSyncFlag(rdram, &ctx, runtime.get());
    EXPECT_EQ(ctx.r[kV0].s64[0], c.expected);
  }
  // Guest word and local variable both start nonzero, so the zero checked below must have been
  // written by the call and read from guest memory.
  putWord(0x00300000, 0xFFFFFFFF);
  setArguments(0x00300000, 0);
  ps2_syscalls::SetVSyncFlag(rdram, &ctx, runtime.get());
  uint32_t flag = 1;
  std::memcpy(&flag, rdram + 0x00300000, 4);
  EXPECT_EQ(flag, 0u);  // zeroed at once
}

TEST_F(SystemSyscallsTest, SetSyscallIsMirroredForGetEntryAddress) {
  // Stores an address under number 116 and reads it back by the same number, so the two calls must
  // agree on where a number's slot lies.
  setArguments(116, 0x00104560);
  ps2_syscalls::SetSyscall(rdram, &ctx, runtime.get());
  EXPECT_EQ(v0(), 0u);
  setArguments(116);
  ps2_syscalls::GetEntryAddress(rdram, &ctx, runtime.get());
  EXPECT_EQ(v0(), 0x00104560u);
  setArguments(0x40000000);  // wraps in 32 bits to the same slot
  ps2_syscalls::GetEntryAddress(rdram, &ctx, runtime.get());
  EXPECT_EQ(v0(), 0u);
}

TEST_F(SystemSyscallsTest, InitTlbClearsEveryEntryAndKeepsWired) {
  // A valid, nonzero entry, so that clearing it shows. The locals below start nonzero for the same
  // reason.
  runtime->memory.setTlbEntry(3, 0x1234, 0x5678, 0, true);
  ctx.cop0Wired = 5;
  ctx.cop0EntryHi = 0x1000;
  ctx.cop0Index = 7;
  ps2_syscalls::InitTLB(rdram, &ctx, runtime.get());
  uint32_t vpn = 1, pfn = 1, mask = 1;
  bool valid = true;
  ASSERT_TRUE(runtime->memory.getTlbEntry(3, vpn, pfn, mask, valid));
  EXPECT_FALSE(valid);
  EXPECT_EQ(vpn, 0u);
  EXPECT_EQ(ctx.cop0Wired, 5u);
  // The EE has 48 TLB entries, so 47 is the highest index.
  EXPECT_EQ(ctx.cop0Random, 47u);
  EXPECT_EQ(ctx.cop0Index, 0u);
  EXPECT_EQ(ctx.cop0EntryHi, 0u);
}

// A word matches if it is the same address in another form: asking for 0x00123450 finds
// 0x80123450, and asking for 0xA0123450 finds 0x00123450. The end is exclusive after rounding, so
// 0x00400033 becomes 0x00400030 and the word stored there is not searched. A range whose end lies
// before its start answers 0.
TEST_F(SystemSyscallsTest, FindGuestWordAnswersTheFirstMatchInItsPhysicalOrSegmentForm) {
  putWord(0x00400010, 0x80123450);
  putWord(0x00400020, 0x00123450);
  putWord(0x00400030, 0x77);
  struct Case {
    uint32_t start;
    uint32_t end;
    uint32_t value;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x00400000, 0x00400100, 0x00123450, 0x00400010},  // kseg0 word, asked in physical form
      {0x00400011, 0x00400100, 0xA0123450, 0x00400020},  // start rounded up; kseg1 form
      {0x00400000, 0x00400033, 0x77, 0},                 // end rounded down past the word
      {0x00400100, 0x00400000, 0x77, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start << " " << c.value);
    setArguments(c.start, c.end, c.value);
    ps2_syscalls::findGuestWord(rdram, &ctx, runtime.get());
    EXPECT_EQ(v0(), c.expected);
  }
}

// The arguments are destination, source and size, and a kseg0 destination lands at its physical
// address.
TEST_F(SystemSyscallsTest, MemcpyCopiesOnlyRangesInsideGuestMemory) {
  std::memset(rdram + 0x00500000, 0xAB, 16);
  setArguments(0x80600000, 0x00500000, 16);
  ps2_syscalls::memcpy(rdram, &ctx, runtime.get());
  EXPECT_EQ(rdram[0x0060000F], 0xAB);
  std::memset(rdram + 0x01FFFFF8, 0x11, 8);
  // The range would end at 0x02000008. It is refused as a whole: the first 8 bytes would fit, yet
  // they keep 0x11.
  setArguments(0x01FFFFF8, 0x00500000, 16);  // would run past main RAM
  ps2_syscalls::memcpy(rdram, &ctx, runtime.get());
  EXPECT_EQ(rdram[0x01FFFFF8], 0x11);
  EXPECT_EQ(v0(), 0u);
}

TEST_F(SystemSyscallsTest, GsCallsSetDisplayModeAndSwapTheInterruptMask) {
  runtime->memory.gsPrivileged.pmode = 0;
  // The first argument goes to bit 0 of smode2 and the third to bit 1, which gives 3. pmode is
  // zeroed beforehand so that the 1 must come from the call.
  setArguments(1, 2, 1);
  ps2_syscalls::SetGsCrt(rdram, &ctx, runtime.get());
  EXPECT_EQ(runtime->memory.gsPrivileged.smode2, 3u);
  EXPECT_EQ(runtime->memory.gsPrivileged.pmode, 1u);
  runtime->memory.gsPrivileged.imr = 0x123456789ABCDEF0;
  // GsPutIMR installs the new mask and answers with the old one, whole in v0 and with its high
  // word 0x12345678 in v1. GsGetIMR then sees 0x7F00.
  ctx.r[kA0].u64[0] = 0x7F00;
  ps2_syscalls::GsPutIMR(rdram, &ctx, runtime.get());
  EXPECT_EQ(ctx.r[kV0].u64[0], 0x123456789ABCDEF0u);
  EXPECT_EQ(ctx.r[kV1].u64[0], 0x12345678u);
  ps2_syscalls::GsGetIMR(rdram, &ctx, runtime.get());
  EXPECT_EQ(ctx.r[kV0].u64[0], 0x7F00u);
}

// The high word must reach v1 zero-extended: bit 63 set must not fill v1's
// upper half, and bit 31 set must not leak into v1 at all.
TEST_F(SystemSyscallsTest, InterruptMaskResultKeepsTheHighWordZeroExtended) {
  struct Case {
    uint64_t mask;
    uint64_t expectedV1;
  };
  const Case cases[] = {
      {0x8000000000000000u, 0x80000000u},
      {0x0000000080000000u, 0},
      {0x8000000080000000u, 0x80000000u},
      {0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mask);
    // Ones in the upper halves show that both 128-bit registers are written in full.
    ctx.r[kV0].u64[1] = ~0ull;
    ctx.r[kV1].u64[1] = ~0ull;
    runtime->memory.gsPrivileged.imr = c.mask;
    ps2_syscalls::GsGetIMR(rdram, &ctx, runtime.get());
    EXPECT_EQ(ctx.r[kV0].u64[0], c.mask);
    EXPECT_EQ(ctx.r[kV1].u64[0], c.expectedV1);
    EXPECT_EQ(ctx.r[kV0].u64[1], 0u);
    EXPECT_EQ(ctx.r[kV1].u64[1], 0u);

    // Writing 0 must still answer with the old mask, so the mask is read before it is replaced.
    ctx.r[kA0].u64[0] = 0;
    ps2_syscalls::GsPutIMR(rdram, &ctx, runtime.get());
    EXPECT_EQ(ctx.r[kV0].u64[0], c.mask);
    EXPECT_EQ(ctx.r[kV1].u64[0], c.expectedV1);
    EXPECT_EQ(runtime->memory.gsPrivileged.imr, 0u);

    // All 64 bits of a0 have to reach the register; a 32-bit copy would lose bit 63.
    ctx.r[kA0].u64[0] = c.mask;
    ps2_syscalls::GsPutIMR(rdram, &ctx, runtime.get());
    EXPECT_EQ(runtime->memory.gsPrivileged.imr, c.mask);
  }
}

class OsdConfigTest : public SystemSyscallsTest {
 protected:
  void SetUp() override {
    SystemSyscallsTest::SetUp();
    // An empty state makes the next read fill in the defaults; without this, values set by an
    // earlier case would remain.
    ps2_syscalls::setOsdConfigState({});
  }
  uint32_t word(uint32_t address) const {
    uint32_t value = 0;
    std::memcpy(&value, rdram + address, 4);
    return value;
  }
  static constexpr uint32_t kBuffer = 0x00700000;
};

TEST_F(OsdConfigTest, FirstReadGivesTheDefaultsWithTheHostTimeZone) {
  setArguments(kBuffer);
  ps2_syscalls::GetOsdConfigParam(rdram, &ctx, runtime.get());
  EXPECT_EQ(v0(), 0u);
  // The mask leaves out bits 21 and up, which hold the time zone and depend on the host.
  EXPECT_EQ(word(kBuffer) & 0x1FFFFF, 0x12011u);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  // Reading UTC as if it were local time turns the zone into a difference: one hour east of UTC,
  // without summer time, gives 60.
  const long long minutes = (std::mktime(&local) - std::mktime(&utc)) / 60;
  // The cast to signed makes the shift keep the sign, as zones west of UTC are negative.
  EXPECT_EQ(static_cast<int32_t>(word(kBuffer)) >> 21, minutes);
  // Derived from 0x12011: its bits 13-15 are 1 and go to bit 16 up, and its bits 16-20 are 1 and
  // go to bit 24 up.
  EXPECT_EQ(ps2_syscalls::osdConfigState().extendedWord, 0x1010000u);
}

// A 5 in bits 13-15 is replaced by 1 and bits 1-2 are cleared, so 0x001FA006 is stored as
// 0x001F2000. The extended word then repeats both fields as 0x1F010000.
TEST_F(OsdConfigTest, SetNormalisesTheWordAndFillsTheExtendedWord) {
  putWord(kBuffer, 0x001FA006 | (5u << 13));  // bits 13-15 = 5, bits 1-2 = 3
  setArguments(kBuffer);
  ps2_syscalls::SetOsdConfigParam(rdram, &ctx, runtime.get());
  EXPECT_EQ(v0(), 0u);
  const ps2_syscalls::OsdConfigState state = ps2_syscalls::osdConfigState();
  EXPECT_EQ((state.configurationWord >> 13) & 7, 1u);
  EXPECT_EQ((state.configurationWord >> 1) & 3, 0u);
  EXPECT_EQ(state.configurationWord >> 16, 0x1Fu);
  EXPECT_EQ(state.extendedWord, (1u << 16) | (0x1Fu << 24));
  EXPECT_EQ(ps2_syscalls::normalizeOsdConfigParam(0xFFFFFFFF), (0xFFFFFFFFu & ~(7u << 13) & ~6u) | (1u << 13));
}

TEST_F(OsdConfigTest, TheFourByteViewCopiesAtMostFourBytes) {
  // Bytes 0 and 1 of the view come from the extended word, where 0xF0 reads as 0x30. Bytes 2 and 3
  // come from the configuration word: 2 from bits 13-15 and 0x15 from bit 16 up.
  ps2_syscalls::setOsdConfigState({1, (2u << 13) | (0x15u << 16), 0x0000F0A5});
  struct Case {
    uint32_t count;
    uint32_t bytesWritten;
  };
  for (const Case c : {Case{2, 2}, Case{10, 4}, Case{0, 0}}) {
    SCOPED_TRACE(c.count);
    // Filler over 8 bytes shows that a count of 10 stops after 4 and a count of 0 writes nothing.
    std::memset(rdram + kBuffer, 0xEE, 8);
    setArguments(kBuffer, c.count);
    ps2_syscalls::GetOsdConfigParam2(rdram, &ctx, runtime.get());
    EXPECT_EQ(v0(), 0u);
    const uint8_t view[] = {0xA5, 0x30, 2, 0x15};  // byte 1: low nibble cleared, top two bits both set
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(rdram[kBuffer + i], i < c.bytesWritten ? view[i] : 0xEE) << i;
    }
  }
}

// With a count of 2 only the low half changes, to 0x705A, and the zeros in bytes 2 and 3 of the
// buffer must be ignored.
TEST_F(OsdConfigTest, SetTwoBytesLeavesTheScreenFieldsOfTheConfigurationWord) {
  ps2_syscalls::setOsdConfigState({1, (2u << 13) | (0x15u << 16), 0});
  const uint8_t bytes[] = {0x5A, 0x70, 0, 0};
  std::memcpy(rdram + kBuffer, bytes, 4);
  setArguments(kBuffer, 2);
  ps2_syscalls::SetOsdConfigParam2(rdram, &ctx, runtime.get());
  EXPECT_EQ(v0(), 0u);
  const ps2_syscalls::OsdConfigState state = ps2_syscalls::osdConfigState();
  EXPECT_EQ(state.extendedWord & 0xFFFF, 0x5Au | (3u << 12) | (1u << 14));
  EXPECT_EQ(state.configurationWord, (2u << 13) | (0x15u << 16));

  // With all four bytes the configuration word follows: the 5 is replaced by 1, as in
  // SetOsdConfigParam, and 0x0B goes to bit 16 up.
  const uint8_t all[] = {0, 0, 5, 0x0B};
  std::memcpy(rdram + kBuffer, all, 4);
  setArguments(kBuffer, 4);
  ps2_syscalls::SetOsdConfigParam2(rdram, &ctx, runtime.get());
  EXPECT_EQ(ps2_syscalls::osdConfigState().configurationWord, (1u << 13) | (0x0Bu << 16));
}

// The first two addresses lie in RAM, but their 4-byte word would run past 0x02000000. The other
// two are in range and fail because no RAM pointer is passed.
TEST_F(OsdConfigTest, BadAddressesAreReportedAndAnsweredWithMinusOne) {
  struct Case {
    void (*call)(uint8_t*, R5900Context*, PS2Runtime*);
    uint32_t address;
    uint32_t count;
    bool withRam;
    std::string message;
  };
  const Case cases[] = {
      {ps2_syscalls::SetOsdConfigParam, 0x01FFFFFE, 0, true,
       "PS2 SetOsdConfigParam error: Invalid parameter address: 0x1fffffe\n"},
      {ps2_syscalls::GetOsdConfigParam, 0x01FFFFFD, 0, true,
       "PS2 GetOsdConfigParam error: Invalid parameter address: 0x1fffffd\n"},
      {ps2_syscalls::GetOsdConfigParam2, 0x00700000, 4, false,
       "PS2 GetOsdConfigParam2 error: Invalid parameter address: 0x700000\n"},
      {ps2_syscalls::SetOsdConfigParam2, 0x00700000, 3, false,
       "PS2 SetOsdConfigParam2 error: Invalid parameter address: 0x700000\n"},
  };
  // Known values, so that the check after the loop would notice a refused call that stored
  // something.
  ps2_syscalls::setOsdConfigState({1, 0x12011, 0x1010000});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    setArguments(c.address, c.count);
    testing::internal::CaptureStderr();
    c.call(c.withRam ? rdram : nullptr, &ctx, runtime.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(ctx.r[kV0].s64[0], -1);
  }
  EXPECT_EQ(ps2_syscalls::osdConfigState().extendedWord, 0x1010000u);  // nothing stored
}

}  // namespace
