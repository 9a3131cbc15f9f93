/*
 * Tests an overlay from three sides: its entry in the registered tables, its code running after
 * activation, and the text of its generated source. The first test needs no harness because
 * registration has already happened when it runs; the second must activate the overlay before
 * calling into it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "runtime/overlay_registry.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

constexpr uint32_t kLoadAddress = 0x3F8F00;
constexpr uint32_t kEntry = 0x3F8F80;

TEST(RecompiledOverlay, ItsTableIsRegisteredBeforeMainUnderItsLowerCaseName) {
  const GuestOverlayTable* found = nullptr;
  for (const GuestOverlayTable& table : registeredOverlays()) {
    if (table.name == "test.prg") {
      found = &table;
    }
  }
  // Stops the test here, as the checks below dereference the pointer.
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->loadAddress, kLoadAddress);
  EXPECT_EQ(found->textStart, kEntry);
  EXPECT_EQ(found->textEnd, 0x3F8FACu);
  // One slot per instruction word: 0x2C bytes / 4 = 11.
  EXPECT_EQ(found->slotCount, (0x3F8FACu - kEntry) / 4);
}

TEST(RecompiledOverlay, ActiveOverlayCodeRunsAndReachesItsOtherFunctionsThroughTheRuntime) {
  GuestProgramHarness harness(GUEST_ELF);
  // The upper-case name must find the table registered as "test.prg".
  ASSERT_TRUE(harness.runtime().activateOverlay("TEST.PRG"));
  harness.context().r[4].u64[0] = 5;
  harness.call(kEntry);
  EXPECT_EQ(harness.context().r[2].u64[0], 116u);
  EXPECT_TRUE(harness.runtime().hasGuestFunction(kEntry + 16)) << "the call's return address is an entry";
}

TEST(RecompiledOverlay, OverlayFunctionsMakeNoDirectCalls) {
  std::ifstream stream(OVERLAY_UNIT);
  const std::string unit((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  // An unreadable file would give an empty string, in which the last check would pass without
  // proving anything.
  ASSERT_FALSE(unit.empty());
  EXPECT_NE(unit.find("TransferKind::DirectJump, \"J\""), std::string::npos);
  EXPECT_EQ(unit.find("  guest_003F8FA4(rdram, ctx, runtime);"), std::string::npos);
}

}  // namespace
