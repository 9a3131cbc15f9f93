// The VU window guest program, recompiled: for every store width, what the EE
// stored at the first and last address of each VU window is there when the
// EE reads it back and when the unit's micro program reads it, and main RAM
// under the windows' 0x01FFFFFF alias keeps its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "tests/runtime/vu_window_programs.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

using Quad = std::array<uint8_t, 16>;

// One window as the EE reads it back: first and last are the whole quadwords at its edges, atFirst
// and atLast the values loaded with the round's width from the first and last address.
struct WindowReadback {
  Quad first;
  Quad last;
  Quad atFirst;
  Quad atLast;
};

// Quadwords 16 to 18 of the unit's data memory, which its micro program fills. The marker takes
// the x word of quadword 18 and unused the other three.
struct UnitReadback {
  Quad copiedFirst;
  Quad copiedLast;
  uint32_t marker;
  uint32_t unused[3];
};

struct RoundResults {
  WindowReadback windows[4];
  UnitReadback units[2];
};
// Four windows of 64 bytes and two units of 48 bytes; the guest's results are copied over this
// struct byte for byte.
static_assert(sizeof(RoundResults) == 352, "the guest's layout");

constexpr uint32_t kWidths[kVuWindowRounds] = {1, 2, 4, 8, 16};
// The windows start at 0x11000000, and 0x11000000 & 0x01FFFFFF is 0x01000000.
constexpr uint32_t kAliasStart = 0x01000000;
constexpr uint32_t kAliasSize = 0x10000;
constexpr uint8_t kRamFill = 0xA5;

// The guest's pattern_byte: byte i of the value at a data window's first (0)
// or last (1) address.
uint8_t patternByte(uint32_t window, uint32_t last, uint32_t round, uint32_t i) {
  // 4 * round + i is at most 31, so each data window edge has 32 values of its own: window 3's
  // last address uses 0x70 to 0x8F. None is 0 or kRamFill, so a lost or misplaced byte shows.
  return static_cast<uint8_t>(0x10 + 0x40 * last + 0x20 * (window >> 1) + 4 * round + i);
}

// `width` bytes of `from` at `at` in a zero quadword.
Quad placed(const uint8_t* from, uint32_t width, uint32_t at = 0) {
  // at + width must not exceed 16. The bytes around the value are zero, so a store that spills
  // past its width fails the comparison.
  Quad quad{};
  std::copy(from, from + width, quad.begin() + at);
  return quad;
}

struct ExpectedEdges {
  Quad first;
  Quad last;
  Quad atFirst;
  Quad atLast;
};

ExpectedEdges microEdges(const std::vector<uint8_t>& heads, const std::vector<uint8_t>& tail, uint32_t round,
                         uint32_t width) {
  // A pair takes 8 bytes and a head 64, so round 2's head starts at byte 128.
  const uint8_t* head = heads.data() + round * kVuWindowHeadPairs * 8;
  return {placed(head, 16), placed(tail.data(), 16), placed(head, width), placed(tail.data() + 16 - width, width)};
}

ExpectedEdges dataEdges(uint32_t window, uint32_t round, uint32_t width) {
  uint8_t first[16];
  uint8_t last[16];
  for (uint32_t i = 0; i < 16; ++i) {
    first[i] = patternByte(window, 0, round, i);
    last[i] = patternByte(window, 1, round, i);
  }
  // The last address lies 16 - width bytes into its quadword: a width of 4 fills bytes 12 to 15.
  // Loaded back with that width, the same value starts at byte 0.
  return {placed(first, width), placed(last, width, 16 - width), placed(first, width), placed(last, width)};
}

TEST(VuWindowsProgram, EveryWidthAtTheWindowEdgesReachesTheUnitsAndComesBack) {
  GuestProgramHarness harness(GUEST_ELF);
  ASSERT_TRUE(harness.runtime().syncCoreSubsystems());
  // Must come before main, so that a store reaching RAM through the alias disturbs the fill.
  std::fill_n(harness.rdram() + kAliasStart, kAliasSize, kRamFill);
  harness.call(harness.symbolAddress("main"));
  ASSERT_EQ(harness.context().r[2].u64[0], 0u) << "main returned 0";

  const std::vector<uint8_t> bytes =
      harness.readBytes(harness.symbolAddress("results"), harness.symbolSize("results"));
  ASSERT_EQ(bytes.size(), sizeof(RoundResults) * kVuWindowRounds);
  const std::vector<uint8_t> tail = vuWindowTail().bytes();
  const std::vector<uint8_t> heads[2] = {vuWindowHeads(0).bytes(), vuWindowHeads(1).bytes()};
  for (uint32_t round = 0; round < kVuWindowRounds; ++round) {
    const uint32_t width = kWidths[round];
    RoundResults results;
    std::memcpy(&results, bytes.data() + round * sizeof(RoundResults), sizeof results);
    for (uint32_t window = 0; window < 4; ++window) {
      SCOPED_TRACE(::testing::Message() << "width " << width << ", window " << window);
      // Windows 0 and 1 are unit 0's micro and data memory, 2 and 3 those of unit 1.
      const uint32_t unit = window / 2;
      const ExpectedEdges expected =
          window % 2 == 0 ? microEdges(heads[unit], tail, round, width) : dataEdges(window, round, width);
      const WindowReadback& readback = results.windows[window];
      EXPECT_EQ(readback.first, expected.first);
      EXPECT_EQ(readback.last, expected.last);
      EXPECT_EQ(readback.atFirst, expected.atFirst);
      EXPECT_EQ(readback.atLast, expected.atLast);
      if (window % 2 == 1) {
        EXPECT_EQ(results.units[unit].copiedFirst, expected.first) << "the micro program's first quadword";
        EXPECT_EQ(results.units[unit].copiedLast, expected.last) << "the micro program's last quadword";
        // Unit 1 writes 0x203 in round 3; a head left over from round 2 would write 0x202.
        EXPECT_EQ(results.units[unit].marker, vuWindowMarker(unit, round)) << "this round's micro program ran";
      }
    }
  }
  const uint8_t* alias = harness.rdram() + kAliasStart;
  EXPECT_TRUE(std::all_of(alias, alias + kAliasSize, [](uint8_t byte) { return byte == kRamFill; }))
      << "main RAM under the windows";
}

}  // namespace
