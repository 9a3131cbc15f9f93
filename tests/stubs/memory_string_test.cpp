/*
 * Runs the guest memory and string stubs against main RAM and the scratchpad, checking results,
 * returned addresses and behaviour at region ends. Arguments stay in their registers between
 * calls, and several tests rely on that to chain stubs on the same buffers. Counted memory fills
 * run on from the end of a region into RAM offset 0, while strings stop at the end of their
 * region. One test drops the runtime and uses a small local RAM to reach the paths for addresses
 * without a host pointer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stub_fixture.h"
#include "stubs/ps2_stubs.h"

namespace ps2_stubs {
namespace {

using MemoryStringTest = StubTest;

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Advancing by one also counts matches that overlap.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(MemoryStringTest, FillsWrapAtTheEndOfEachRegion) {
  // Gives a0 a non-zero upper half, so the later comparison proves that all 128 bits are copied to
  // v0.
  ctx.r[4].u64[1] = 0x77;
  setArg(0, 0x1FFFFF0);
  // The fill uses the low byte alone, so 0x1CC writes 0xCC.
  setArg(1, 0x1CC);
  setArg(2, 0x20);
  call(memset);
  EXPECT_EQ(rdram[0x1FFFFF0], 0xCC);
  EXPECT_EQ(rdram[0x1FFFFFF], 0xCC);
  EXPECT_EQ(rdram[0], 0xCC);
  EXPECT_EQ(rdram[15], 0xCC);
  EXPECT_EQ(rdram[16], 0);
  EXPECT_EQ(std::memcmp(&ctx.r[2], &ctx.r[4], 16), 0);

  std::memset(scratchpad + 0x3FE0, 0xEE, 0x20);
  std::memset(rdram, 0xEE, 0x20);
  // 16 bytes clear the scratchpad's tail and the other 16 go to RAM 0 to 15. The 0xEE bytes on
  // either side catch a fill that starts early or runs long.
  setArg(0, 0x70003FF0);
  setArg(1, 0x20);
  call(memclr);
  EXPECT_EQ(scratchpad[0x3FEF], 0xEE);
  EXPECT_EQ(scratchpad[0x3FF0], 0);
  EXPECT_EQ(scratchpad[0x3FFF], 0);
  EXPECT_EQ(rdram[15], 0);
  EXPECT_EQ(rdram[16], 0xEE);
}

TEST_F(MemoryStringTest, OversizedCountsAreClampedWithAtMostSixteenNotesPerOperation) {
  putString(0x1000, "source");
  setArg(0, 0x1000);
  setArg(1, 0x1000);
  // One byte over the 32 MiB limit. Source and destination are the same, so even the full clamped
  // copy leaves the string intact.
  setArg(2, 0x2000001);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 17; ++i) call(memcpy);
  setArg(2, 0x2000000);
  call(memcpy);
  // memcmp has its own allowance of notes, so it still reports after memcpy has used up its
  // sixteen.
  setArg(2, 0x3000000);
  call(memcmp);
  const std::string notes = testing::internal::GetCapturedStderr();
  EXPECT_EQ(countOf(notes, "[memcpy] size clamp from 0x2000001 to 0x2000000\n"), 16u);
  EXPECT_EQ(countOf(notes, "[memcmp] size clamp from 0x3000000 to 0x2000000\n"), 1u);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(ramString(0x1000), "source");
}

TEST_F(MemoryStringTest, MemmoveHandlesOverlapInBothDirections) {
  putString(0x3000, "abcdefgh");
  setArg(0, 0x3002);
  setArg(1, 0x3000);
  setArg(2, 6);
  call(memmove);
  // A plain forward copy would reread bytes it had just written and give "abababab".
  EXPECT_EQ(ramString(0x3000), "ababcdef");

  putString(0x4000, "abcdefgh");
  setArg(0, 0x4000);
  setArg(1, 0x4002);
  setArg(2, 6);
  call(memmove);
  // Here a backward copy would do the damage, giving "ghghghgh".
  EXPECT_EQ(ramString(0x4000), "cdefghgh");
}

TEST_F(MemoryStringTest, MemcmpTakesUnsignedBytes) {
  struct Case {
    uint8_t first;
    uint8_t second;
    int64_t result;
  };
  // The result is the byte difference itself: 0x80 - 0x01 = 127, where signed bytes would give
  // -129.
  const Case cases[] = {{0x80, 0x01, 127}, {0x01, 0x80, -127}, {0xFF, 0x00, 255}, {0x42, 0x42, 0}};
  for (const Case& c : cases) {
    rdram[0x5000] = c.first;
    rdram[0x6000] = c.second;
    setArg(0, 0x5000);
    setArg(1, 0x6000);
    setArg(2, 1);
    call(memcmp);
    EXPECT_EQ(v0(), c.result) << int(c.first) << " vs " << int(c.second);
  }
  setArg(2, 0);
  call(memcmp);
  EXPECT_EQ(v0(), 0);
}

TEST_F(MemoryStringTest, SearchesKeepTheCallersAddressForm) {
  putString(0x7000, "find the x here");
  struct Case {
    void (*stub)(uint8_t*, R5900Context*, PS2Runtime*);
    uint32_t start;
    uint32_t wanted;
    uint32_t expected;
  };
  // The match is found at offset 9, and the result keeps the upper address bits the caller passed.
  // Searching for 0 finds the terminator at offset 15, hence 0x8000700F.
  const Case cases[] = {
      {memchr, 0x80007000, 'x', 0x80007009}, {strchr, 0x80007000, 'x', 0x80007009},
      {strchr, 0x00007000, 'x', 0x00007009}, {strchr, 0x80007000, 0, 0x8000700F},
      {strchr, 0x80007000, 'q', 0},          {memchr, 0x80007000, 'q', 0},
  };
  for (const Case& c : cases) {
    setArg(0, c.start);
    setArg(1, c.wanted);
    setArg(2, 16);
    call(c.stub);
    EXPECT_EQ(static_cast<uint32_t>(v0()), c.expected) << std::hex << c.start << " " << c.wanted;
  }

  putString(0x7100, "the");
  setArg(0, 0x80007000);
  setArg(1, 0x7100);
  call(strstr);
  EXPECT_EQ(static_cast<uint32_t>(v0()), 0x80007005u);
  // An empty needle matches at once and returns the start of the haystack.
  putString(0x7100, "");
  call(strstr);
  EXPECT_EQ(static_cast<uint32_t>(v0()), 0x80007000u);
}

TEST_F(MemoryStringTest, StringCopiesFollowCSemantics) {
  putString(0x8000, "abc");
  std::memset(rdram + 0x9000, 'z', 8);
  setArg(0, 0x9000);
  setArg(1, 0x8000);
  setArg(2, 6);
  call(strncpy);
  // Three characters and three padding zeros make up the count of 6; the two 'z' bytes after them
  // must remain.
  EXPECT_EQ(std::memcmp(rdram + 0x9000, "abc\0\0\0zz", 8), 0);

  putString(0x9000, "xy");
  call(strcat);
  EXPECT_EQ(ramString(0x9000), "xyabc");
  // a0 still points at the joined string, so this measures the result of strcat.
  call(strlen);
  EXPECT_EQ(v0(), 5);

  call(strcpy);
  EXPECT_EQ(ramString(0x9000), "abc");
  EXPECT_EQ(std::memcmp(&ctx.r[2], &ctx.r[4], 16), 0);
}

TEST_F(MemoryStringTest, ComparisonsUseUnsignedBytesAndCount) {
  struct Case {
    const char* first;
    const char* second;
    uint32_t count;
    int sign;
  };
  const Case cases[] = {
      {"abc", "abc", 0, 0}, {"abc", "abd", 0, -1}, {"abd", "abc", 0, 1}, {"ab", "abc", 0, -1},
      {"\x80", "\x01", 0, 1}, {"abcx", "abcy", 3, 0}, {"abcx", "abcy", 4, -1},
  };
  for (const Case& c : cases) {
    putString(0xA000, c.first);
    putString(0xB000, c.second);
    setArg(0, 0xA000);
    setArg(1, 0xB000);
    setArg(2, c.count);
    // A count of 0 in the table selects strcmp.
    call(c.count == 0 ? strcmp : strncmp);
    // C promises just the sign of the result, so the magnitude is reduced to -1, 0 or 1.
    const int sign = v0() < 0 ? -1 : v0() > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.sign) << c.first << " vs " << c.second;
  }
}

TEST_F(MemoryStringTest, StringsNeverLeaveTheirRegion) {
  // No NUL before the end of main RAM: the string ends at the region end.
  std::memset(rdram + 0x1FFFFFC, 'r', 4);
  // RAM offset 0 is where a wrapped read would go on; a non-zero byte there would make the length
  // exceed 4.
  rdram[0] = 'w';
  setArg(0, 0x1FFFFFC);
  call(strlen);
  EXPECT_EQ(v0(), 4);

  putString(0xC000, "longer than four");
  setArg(0, 0x1FFFFFC);
  setArg(1, 0xC000);
  call(strcpy);
  // Four bytes remain, so three characters and a terminator are stored and the rest is dropped.
  // Comparing 4 bytes includes that terminator.
  EXPECT_EQ(std::memcmp(rdram + 0x1FFFFFC, "lon", 4), 0);
  EXPECT_EQ(rdram[0], 'w');
}

TEST_F(MemoryStringTest, InvalidAddressesCostOnlyAMessage) {
  runtime.reset();  // no scratchpad published any more
  uint8_t ram[64] = {};
  std::strcpy(reinterpret_cast<char*>(ram + 8), "ok");
  struct Case {
    void (*stub)(uint8_t*, R5900Context*, PS2Runtime*);
    uint32_t first;
    uint32_t second;
    int64_t result;
    const char* message;
  };
  // Address 8 is valid in the local RAM and 0x70000000 is not. The comparisons give 1 when the
  // first string is missing and -1 when the second is, and strcpy still returns its destination.
  const Case cases[] = {
      {strlen, 0x70000000, 0, 0, "strlen error: Invalid address provided: 0x70000000\n"},
      {strchr, 0x70000010, 0, 0, "strchr error: Invalid address provided: 0x70000010\n"},
      {strcmp, 0x70000000, 8, 1,
       "strcmp error: Invalid address provided. Str1: 0x70000000 (host ptr valid: 0), Str2: 0x8 (host ptr valid: 1)\n"},
      {strncmp, 8, 0x70000000, -1,
       "strncmp error: Invalid address provided. Str1: 0x8 (host ptr valid: 1), Str2: 0x70000000 (host ptr valid: 0)\n"},
      {strstr, 0x70000000, 0x70000000, 0,
       "strstr error: Invalid address provided. Haystack: 0x70000000 (host ptr valid: 0), Needle: 0x70000000 (host "
       "ptr valid: 0)\n"},
      {strcpy, 0x70000000, 8, 0x70000000,
       "strcpy error: Invalid address provided. Dest: 0x70000000 (host ptr valid: 0), Src: 0x8 (host ptr valid: 1)\n"},
  };
  for (const Case& c : cases) {
    setArg(0, c.first);
    setArg(1, c.second);
    setArg(2, 4);
    testing::internal::CaptureStderr();
    c.stub(ram, &ctx, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(v0(), c.result);
  }
  setArg(0, 0x70000000);
  setArg(1, 8);
  setArg(2, 4);
  memset(ram, &ctx, nullptr);
  memcmp(ram, &ctx, nullptr);
  EXPECT_EQ(v0(), -1);
}

TEST_F(MemoryStringTest, RandStaysInFifteenBitsAndSrandRepeatsTheSequence) {
  setArg(0, 1234);
  call(srand);
  EXPECT_EQ(v0(), 0);
  int64_t first[8];
  // The first pass records the sequence and checks its range; the second pass must reproduce it
  // from the same seed.
  for (int64_t& value : first) {
    call(rand);
    value = v0();
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 32767);
  }
  setArg(0, 1234);
  call(srand);
  for (int64_t value : first) {
    call(rand);
    EXPECT_EQ(v0(), value);
  }
}

TEST_F(MemoryStringTest, MbtowcStoresOneByteAsAWideCharacter) {
  struct Case {
    uint8_t byte;
    int32_t count;
    int64_t result;
    uint32_t stored;
  };
  // 0x5A5A5A5A marks an untouched destination, as expected for counts of 0 or less. A zero byte is
  // stored but returns 0, and 0xE9 becomes one wide character even though four bytes are on offer.
  const Case cases[] = {{'A', 1, 1, 'A'}, {0, 1, 0, 0}, {0xE9, 4, 1, 0xE9}, {'A', 0, 0, 0x5A5A5A5A}, {'A', -1, 0, 0x5A5A5A5A}};
  for (const Case& c : cases) {
    rdram[0xD000] = c.byte;
    std::memset(rdram + 0xD100, 0x5A, 4);
    setArg(1, 0xD100);
    setArg(2, 0xD000);
    setArg(3, static_cast<uint32_t>(c.count));
    call(_mbtowc_r);
    uint32_t stored;
    std::memcpy(&stored, rdram + 0xD100, 4);
    EXPECT_EQ(v0(), c.result);
    EXPECT_EQ(stored, c.stored);
  }
}

}  // namespace
}  // namespace ps2_stubs
