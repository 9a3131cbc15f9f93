/*
 * Runs a guest program with a fixed pad override in place and compares the report and call results
 * it leaves in its memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "input/pad_ports.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

TEST(PadCallsProgramTest, TheGuestsReportHoldsTheOverride) {
  GuestProgramHarness harness(PAD_CALLS_ELF);
  // The sticks are given left first, but the report stores the right stick first, hence 0x30,
  // 0x40, 0x10, 0x20 below.
  setPadOverride(0xBFFF, 0x10, 0x20, 0x30, 0x40);
  harness.call(harness.symbolAddress("main"));

  const std::vector<uint8_t> report = harness.readBytes(harness.symbolAddress("padBuffer"), 32);
  std::vector<uint8_t> expected(32, 0);
  const uint8_t head[] = {0x00, 0x73, 0xFF, 0xBF, 0x30, 0x40, 0x10, 0x20};
  std::memcpy(expected.data(), head, sizeof head);
  EXPECT_EQ(report, expected);
  const std::vector<uint8_t> results = harness.readBytes(harness.symbolAddress("results"), 16);
  const std::vector<uint8_t> allOne = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(results, allOne) << "init, open, main mode and read each answer 1";
}

}  // namespace
