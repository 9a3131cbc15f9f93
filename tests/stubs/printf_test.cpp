/*
 * Tests the printf engine directly through format() and through the printf, sprintf and
 * discardPrintf stubs. Arguments are numbered slots: up to slot 7 they come from registers, beyond
 * that from eight-byte stack words, and a conversion reads as much of its slot as it needs. The
 * first variable slot is 1 for printf and 2 for sprintf, after the destination and format. Slots
 * not set again keep their values, so consecutive calls in a test often share arguments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stub_fixture.h"
#include "stubs/printf_engine.h"
#include "stubs/ps2_stubs.h"

namespace ps2_stubs {
namespace {

constexpr uint32_t kFormat = 0x10000;
constexpr uint32_t kDestination = 0x20000;
constexpr uint32_t kString = 0x30000;

// Gives the raw 64 bits of a double, the form in which a variable argument sits in a register or
// stack slot.
uint64_t doubleBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

class PrintfTest : public StubTest {
 protected:
  // The engine over the current registers, as printf (first slot 1) sees them.
  std::string format(const char* text) {
    GuestVarArgs args(rdram, &ctx, runtime.get(), 1);
    return formatGuestPrintf(text, args);
  }

  // printf of a guest format; returns the text it printed.
  std::string guestPrintf(const std::string& text) {
    putString(kFormat, text);
    // Overwrites a0, so callers place their own arguments from slot 1 up.
    setArg(0, kFormat);
    testing::internal::CaptureStdout();
    call(printf);
    return testing::internal::GetCapturedStdout();
  }
};

// Each argument fills one whole register: a 32-bit conversion reads its low
// word, a 64-bit one all of it.
TEST_F(PrintfTest, ConversionsTakeOneRegisterEachInOrder) {
  struct Case {
    const char* name;
    const char* format;
    uint64_t slots[4];
    const char* expected;
  };
  // What matters is which conversions use up a slot. "%5%" and "%y" take none, so the next %d
  // reads the first value, while "%n" and "%lln" each take one without storing, so %d reads the
  // third. Negative stars are zero-extended in the slot, and the low word alone makes them
  // negative.
  const Case cases[] = {
      {"percent with width is literal", "%5%|%d", {7}, "%5%|7"},
      {"unknown letter takes no slot", "%y%d", {3}, "%y3"},
      {"h does not narrow", "%hd", {0x12345}, "74565"},
      {"hh does not narrow", "%hhu", {300}, "300"},
      {"negative star width aligns left", "%*d|", {static_cast<uint32_t>(-6), 42}, "42    |"},
      {"negative star precision is 0", "[%.*s]", {static_cast<uint32_t>(-1), kString}, "[]"},
      {"count stores nothing", "%n%lln%d", {kString, kString, 5}, "5"},
      {"lone percent at the end", "abc%", {}, "abc%"},
      {"percent and flags at the end", "abc%-0", {}, "abc%-0"},
      {"unsigned forms", "%u %x %X %o", {static_cast<uint32_t>(-1), 255, 255, 8}, "4294967295 ff FF 10"},
      {"character", "[%c]", {'q'}, "[q]"},
      {"null string", "%s", {0}, "(null)"},
      {"double right after the format", "%f", {doubleBits(1.5)}, "1.500000"},
      {"double after an integer", "%d %.2f", {9, doubleBits(-2.25)}, "9 -2.25"},
      {"long long between integers", "%d %lld %d", {3, static_cast<uint64_t>(-5), 4}, "3 -5 4"},
      {"intmax_t", "%jx", {0x7FFFFFFFFFFFFFFE}, "7ffffffffffffffe"},
      {"mixed widths", "%f %lld %d|%s", {doubleBits(1.5), static_cast<uint64_t>(-5), 3, kString},
       "1.500000 -5 3|text"},
      {"32-bit conversions read the low word", "%d %u %x %c",
       {0xDEAD0000FFFFFFFF, 0x0000000100000007, 0xFFFFFFFF000000AB, 0x1234567800000071}, "-1 7 ab q"},
      {"string address from the low word", "%s", {0xFFFFFFFF00000000 | kString}, "text"},
  };
  putString(kString, "text");
  for (const Case& c : cases) {
    // Setting all four slots, with 0 where a row gives none, keeps values from the previous row
    // out of this one.
    for (uint32_t i = 0; i < 4; ++i) setArg64(1 + i, c.slots[i]);
    EXPECT_EQ(format(c.format), c.expected) << c.name;
  }
}

TEST_F(PrintfTest, ArgumentsBeyondTheRegistersAreEightByteStackWordsFromSp) {
  putString(kString, "text");
  for (uint32_t slot = 1; slot < 8; ++slot) setArg(slot, slot);
  setStackWord(0, 8);
  // Fills the upper half of slot 8, which %d must ignore to print 8.
  setStackWord(4, 0xFFFFFFFF);
  setStackWord(8, 9);
  EXPECT_EQ(format("%d%d%d%d%d%d%d%d%d"), "123456789") << "an integer is the low word of its stack slot";

  const uint64_t half = doubleBits(0.5);
  // The low word goes at the lower address, so the double occupies sp + 0 and sp + 4.
  setStackWord(0, static_cast<uint32_t>(half));
  setStackWord(4, static_cast<uint32_t>(half >> 32));
  setStackWord(8, static_cast<uint32_t>(-5));
  // %lld reads both words, so -5 needs its sign bits in the upper one too.
  setStackWord(12, 0xFFFFFFFF);
  setStackWord(16, kString);
  EXPECT_EQ(format("%d%d%d%d%d%d%d %.1f %lld %s"), "1234567 0.5 -5 text");
}

TEST_F(PrintfTest, FieldsAreClampedAndLongDoubleIsFormattedAsADouble) {
  setArg(1, 7);
  // The digits exceed what 32 bits can hold, so the width has to be limited while it is parsed.
  EXPECT_EQ(format("%999999999999d").size(), static_cast<size_t>(kMaxFormatField));
  setArg(1, 0x7FFFFFFF);
  setArg(2, 1);
  EXPECT_EQ(format("%*d").size(), static_cast<size_t>(kMaxFormatField));
  setArg64(1, doubleBits(2.0));
  // The precision is capped, and "2." adds the two extra characters.
  EXPECT_EQ(format("%.999999f").size(), static_cast<size_t>(kMaxFormatField) + 2);
  EXPECT_EQ(format("%Lf"), "2.000000");
  EXPECT_EQ(format("%Lg"), "2");
}

TEST_F(PrintfTest, HostSpecificationsCarryWidthPrecisionAndLength) {
  struct Case {
    FormatSpec spec;
    char letter;
    const char* length;
    const char* expected;
  };
  // A negative width turns into a left-align flag, added once even if "-" is already present. A
  // negative precision becomes ".0", and a null length adds no letters.
  const Case cases[] = {
      {{"", true, -6, false, 0}, 'd', "ll", "%-6lld"},
      {{"-", true, -6, false, 0}, 'd', "ll", "%-6lld"},
      {{"0+", true, 8, true, 3}, 'f', nullptr, "%0+8.3f"},
      {{"", false, 0, true, -4}, 's', nullptr, "%.0s"},
      {{" #", false, 0, false, 0}, 'x', "ll", "% #llx"},
  };
  for (const Case& c : cases) EXPECT_EQ(buildHostFormatSpec(c.spec, c.letter, c.length), c.expected);
}

TEST_F(PrintfTest, StringArgumentsAreReadUpTo512Bytes) {
  putString(kString, std::string(600, 's'));
  setArg(1, kString);
  // Reading stops after 512 of the 600 characters, although no terminator has been met.
  EXPECT_EQ(format("%s"), std::string(512, 's'));
}

TEST_F(PrintfTest, PrintfPrintsItsTextAndReturnsTheLengthUpTo2048) {
  setArg(1, static_cast<uint32_t>(-5));
  setArg(2, 0);
  EXPECT_EQ(guestPrintf("%d %s"), "-5 (null)");
  EXPECT_EQ(v0(), 9);

  setArg(1, 3000);
  setArg(2, 1);
  // Width 3000 is cut to 2048 characters, and v0 reports the printed length and not the requested
  // one.
  EXPECT_EQ(guestPrintf("%*d").size(), 2048u);
  EXPECT_EQ(v0(), 2048);

  EXPECT_EQ(guestPrintf(""), "");
  EXPECT_EQ(v0(), 0);

  // Address 0 counts as no format: nothing is formatted, and v0 becomes -1.
  setArg(0, 0);
  testing::internal::CaptureStderr();
  call(printf);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "printf error: Invalid format string address provided: 0x0\n");
  EXPECT_EQ(v0(), -1);
}

TEST_F(PrintfTest, SprintfWritesTheWholeResultAndReturnsItsLength) {
  putString(kFormat, "%*d");
  setArg(0, kDestination);
  setArg(1, kFormat);
  // Slot 2 supplies the star width and slot 3 the number, giving 299 spaces and one digit.
  setArg(2, 300);
  setArg(3, 1);
  call(sprintf);
  EXPECT_EQ(v0(), 300);
  EXPECT_EQ(ramString(kDestination), std::string(299, ' ') + "1");

  putString(kFormat, "a%cb");
  setArg(2, 0);
  call(sprintf);
  EXPECT_EQ(v0(), 3);
  // The zero character is part of the text, so the length is 3 and the terminator follows as a
  // fourth byte.
  EXPECT_EQ(std::memcmp(rdram + kDestination, "a\0b\0", 4), 0);

  putString(kFormat, "%s");
  putString(kString, "in scratchpad");
  setArg(0, 0x70000100);
  setArg(2, kString);
  call(sprintf);
  EXPECT_EQ(v0(), 13);
  EXPECT_STREQ(reinterpret_cast<const char*>(scratchpad + 0x100), "in scratchpad");
}

TEST_F(PrintfTest, SprintfFailuresStayInsideTheRegion) {
  putString(kFormat, "0123456789");
  rdram[0] = 'k';
  // Four bytes remain before the end of RAM, while the text needs 11 with its terminator. The part
  // that fits is written, the call returns -1, and the 'k' at offset 0 shows that nothing wrapped
  // around.
  setArg(0, 0x1FFFFFC);
  setArg(1, kFormat);
  testing::internal::CaptureStderr();
  call(sprintf);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "sprintf error: Failed to write destination buffer at 0x1fffffc\n");
  EXPECT_EQ(v0(), -1);
  EXPECT_EQ(std::memcmp(rdram + 0x1FFFFFC, "0123", 4), 0);
  EXPECT_EQ(rdram[0], 'k');

  setArg(1, 0);
  testing::internal::CaptureStderr();
  call(sprintf);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "sprintf error: Invalid format address provided. Dest: 0x1fffffc, Format: 0x0\n");
  EXPECT_EQ(v0(), -1);
}

TEST_F(PrintfTest, DiscardPrintfKeepsV0) {
  putString(kFormat, "%d");
  setArg(0, kFormat);
  // A marker in v0 shows that the stub leaves the result register alone besides printing nothing.
  ctx.r[2].u64[0] = 0x55;
  testing::internal::CaptureStdout();
  call(discardPrintf);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(v0(), 0x55);
}

}  // namespace
}  // namespace ps2_stubs
