/*
 * Exercises how guest code addresses are resolved to host functions through the main dispatch
 * table, the registered overlays and the function hooks, plus the registry of state extensions.
 * Test overlays share one text range, so the active overlay decides which function an address
 * means. Lookup answers are cached, and dispatchGeneration is watched to see when they must be
 * dropped. Overlay registrations outlive the test that makes them, so each test uses overlay names
 * of its own and keeps its slots in static storage.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime_test_support.h"

namespace {

constexpr uint32_t kLoad = 0x3F8F00;
constexpr uint32_t kText = 0x3F8F80;

// Never reset between tests, so a test that expects exact counts needs indexes that no other test
// calls.
int hits[8] = {};
// Each N gives a distinct function address to compare and its own counter. Setting pc to r31 acts
// as the guest's return, which is why callers first load r31 with the return address they pass to
// transferControl.
template <int N>
void countingFunction(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  ++hits[N];
  ctx->pc = ctx->r[31].u32[0];
}

// One overlay image of 16 slots; the registry keeps a pointer to the slots.
struct TestOverlay {
  std::vector<GuestFunction> slots = std::vector<GuestFunction>(16, nullptr);

  GuestOverlayTable record(const std::string& name, uint32_t loadAddress = kLoad) {
    GuestOverlayTable table;
    table.name = name;
    table.loadAddress = loadAddress;
    table.textStart = kText;
    // One slot per 4-byte instruction: 16 slots cover 0x3F8F80 up to, but not including, 0x3F8FC0.
    table.textEnd = kText + 4 * 16;
    table.slotCount = 16;
    table.table = slots.data();
    return table;
  }
};

// Lays out the header that detection looks for: the tag at offset 0 and a zero-padded name field
// at 32 to 63. A 32-character name fills the field and has no terminator.
void writeOverlayHeader(uint8_t* rdram, uint32_t loadAddress, const char* name) {
  std::memcpy(rdram + loadAddress, "MWo3", 4);
  std::memset(rdram + loadAddress + 32, 0, 32);
  std::memcpy(rdram + loadAddress + 32, name, std::min<size_t>(std::strlen(name), 32));
}

// Compares case exactly, so finding "replace.prg" after registering "Replace.PRG" shows that the
// registry stores names in lower case.
size_t overlaysNamed(const std::string& name) {
  size_t count = 0;
  for (const GuestOverlayTable& overlay : registeredOverlays()) {
    count += overlay.name == name ? 1 : 0;
  }
  return count;
}

TEST(OverlayRegistry, SameNameAndLoadAddressReplacesTheEntry) {
  static TestOverlay image;
  GuestOverlayTable first = image.record("Replace.PRG");
  registerOverlay(first);
  // Shrinks the end and the slot count together, 8 bytes for 2 slots, so the replacement is
  // consistent and can be told from the first entry.
  first.textEnd = kText + 8;
  first.slotCount = 2;
  registerOverlay(first);
  ASSERT_EQ(overlaysNamed("replace.prg"), 1u);
  for (const GuestOverlayTable& overlay : registeredOverlays()) {
    if (overlay.name == "replace.prg") {
      EXPECT_EQ(overlay.slotCount, 2u);
    }
  }
  // A different load address makes this a second entry, even under the same name.
  registerOverlay(image.record("replace.prg", 0x500000));
  EXPECT_EQ(overlaysNamed("replace.prg"), 2u);
}

TEST(OverlayRegistry, ActivationSetsInGameOnlyForGameplayOverlays) {
  static TestOverlay game;
  static TestOverlay menu;
  registerOverlay(game.record("gcmn.prg"));
  registerOverlay(menu.record("toppage.prg"));
  auto runtime = makeRuntime();

  EXPECT_FALSE(runtime->activateOverlay("nothing.prg"));
  EXPECT_TRUE(runtime->activateOverlay("GCMN.PRG"));
  EXPECT_EQ(runtime->activeOverlayName(), "gcmn.prg");
  EXPECT_EQ(runtime->inGame, 1);

  const uint64_t generation = dispatchGeneration.load();
  EXPECT_TRUE(runtime->activateOverlay("gcmn.prg"));
  // Activating the overlay that is already active succeeds but must not advance the generation, so
  // cached lookups stay valid.
  EXPECT_EQ(dispatchGeneration.load(), generation);

  EXPECT_TRUE(runtime->activateOverlay("toppage.prg"));
  EXPECT_EQ(runtime->inGame, 0);
  EXPECT_GT(dispatchGeneration.load(), generation);
}

TEST(OverlayRegistry, LookupsPreferTheActiveOverlayAndForgetCachedAnswersOnSwitch) {
  static TestOverlay first;
  static TestOverlay second;
  first.slots[0] = countingFunction<0>;
  second.slots[0] = countingFunction<1>;
  registerOverlay(first.record("switch_a.prg"));
  registerOverlay(second.record("switch_b.prg"));
  TestDispatchTable table(0x100000, 0x400000);
  // The main table also covers kText, so the address has an answer before any overlay is active.
  table.set(kText, countingFunction<2>);
  auto runtime = makeRuntime();
  R5900Context ctx{};
  ctx.resetForBoot();
  ctx.r[31].u32[0] = 0x100008;
  runtime->cycleBudget = 1000;
  auto jal = [&] {
    return runtime->transferControl(nullptr, &ctx, kText, 0x100000, 0x100008, TransferKind::DirectCall, "JAL");
  };

  // All three calls use the same target and call site. The answers must be the main table, then
  // switch_a, then switch_b; a stale cached answer would run an earlier function twice and leave
  // another count at 0.
  EXPECT_TRUE(jal());
  ASSERT_TRUE(runtime->activateOverlay("switch_a.prg"));
  EXPECT_TRUE(jal());
  ASSERT_TRUE(runtime->activateOverlay("switch_b.prg"));
  EXPECT_TRUE(jal());
  EXPECT_EQ(hits[2], 1);
  EXPECT_EQ(hits[0], 1);
  EXPECT_EQ(hits[1], 1);
}

TEST(OverlayRegistry, AnOverlayCopiedIntoRamIsFoundAndActivatedOnLookup) {
  static TestOverlay image;
  image.slots[3] = countingFunction<3>;
  registerOverlay(image.record("resident.prg"));
  // This table ends below kText, so only an overlay can supply the function.
  TestDispatchTable table(0x100000, 0x100100);
  auto runtime = makeRuntimeWithMemory();
  ASSERT_NE(runtime, nullptr);
  uint8_t* rdram = runtime->memory.rdram();
  runtime->boundRdram = rdram;

  // A header naming no registered overlay activates nothing.
  writeOverlayHeader(rdram, kLoad, "unknown.prg");
  EXPECT_FALSE(runtime->detectResidentOverlay(rdram));
  EXPECT_EQ(runtime->activeOverlayName(), "");

  writeOverlayHeader(rdram, kLoad, "RESIDENT.PRG");
  // Must run before the resolve below, which activates the overlay. Slot 3 is at kText + 3 * 4 =
  // kText + 12.
  EXPECT_FALSE(runtime->hasGuestFunction(kText + 12));  // no RAM walk here
  EXPECT_EQ(runtime->resolveGuestFunction(kText + 12), &countingFunction<3>);
  EXPECT_EQ(runtime->activeOverlayName(), "resident.prg");
}

TEST(OverlayRegistry, DetectResidentOverlayReadsAtMost32NameBytes) {
  static TestOverlay image;
  const std::string longName(32, 'x');
  registerOverlay(image.record(longName, 0x600000));
  auto runtime = makeRuntimeWithMemory();
  ASSERT_NE(runtime, nullptr);
  uint8_t* rdram = runtime->memory.rdram();
  writeOverlayHeader(rdram, 0x600000, longName.c_str());
  // Reading on past offset 63 would give a 33-character name that matches no registration.
  rdram[0x600000 + 64] = 'y';  // the byte after the field is not part of the name
  EXPECT_TRUE(runtime->detectResidentOverlay(rdram));
  EXPECT_EQ(runtime->activeOverlayName(), longName);
  EXPECT_FALSE(runtime->detectResidentOverlay(nullptr));
}

TEST(OverlayRegistry, OverlayHooksApplyOnlyInsideTheirOverlayAndReplaceCachedAnswers) {
  static TestOverlay hooked;
  static TestOverlay other;
  // Both overlays hold the same function in the same slot, so only the overlay's name can decide
  // whether the hook applies.
  hooked.slots[1] = countingFunction<4>;
  other.slots[1] = countingFunction<4>;
  registerOverlay(hooked.record("hooked.prg"));
  registerOverlay(other.record("unhooked.prg"));
  auto runtime = makeRuntime();
  R5900Context ctx{};
  ctx.resetForBoot();
  ctx.r[31].u32[0] = 0x100008;
  runtime->cycleBudget = 1000;
  auto jal = [&] {
    return runtime->transferControl(nullptr, &ctx, kText + 4, 0x100000, 0x100008, TransferKind::DirectCall, "JAL");
  };

  ASSERT_TRUE(runtime->activateOverlay("hooked.prg"));
  EXPECT_TRUE(jal());  // cached before the hook exists
  const uint64_t generation = dispatchGeneration.load();
  registerOverlayFunctionHook("HOOKED.prg", countingFunction<4>, countingFunction<5>);
  // Registering the hook has to advance the generation, or the next call would still run the
  // cached countingFunction<4>.
  EXPECT_GT(dispatchGeneration.load(), generation);
  EXPECT_TRUE(jal());
  EXPECT_EQ(hits[4], 1);
  EXPECT_EQ(hits[5], 1);
  EXPECT_EQ(hooked.slots[1], &countingFunction<4>);  // no table was written

  ASSERT_TRUE(runtime->activateOverlay("unhooked.prg"));
  EXPECT_EQ(runtime->resolveGuestFunction(kText + 4), &countingFunction<4>);
}

TEST(MainTableHooks, ReplaceMainTableFunctionRefusesAddressesOutsideTheTable) {
  TestDispatchTable table(kDefaultMainTableStart, kDefaultMainTableEnd);
  struct Case {
    uint32_t pc;
    bool accepted;
  };
  // The end is exclusive, so 0x36CFE0 is the last slot accepted. 0x100102 lies between the bounds
  // but is not a multiple of 4, and is refused with the same message.
  const Case cases[] = {{0x36CFE0, true}, {0x36CFE4, false}, {0x100008, true}, {0x100004, false}, {0x100102, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pc);
    const uint64_t generation = dispatchGeneration.load();
    // Only one stderr capture can be open at a time, so each pass ends its own, even when the
    // message is not compared.
    testing::internal::CaptureStderr();
    EXPECT_EQ(replaceMainTableFunction(c.pc, countingFunction<6>), c.accepted);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dispatchGeneration.load() > generation, c.accepted);
    if (!c.accepted) {
      char expected[128];
      std::snprintf(expected, sizeof expected,
                    "[function-table] cannot replace guest PC 0x%x: outside generated dense table [0x100008, "
                    "0x36cfe4)\n",
                    c.pc);
      EXPECT_EQ(message, expected);
    }
  }
}

// Uses bounds other than the defaults, so a message with fixed numbers would fail; the address
// tried is the exclusive end itself.
TEST(MainTableHooks, RefusalMessagesPrintTheRegisteredBounds) {
  TestDispatchTable table(0x200000, 0x200040);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(replaceMainTableFunction(0x200040, countingFunction<6>));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[function-table] cannot replace guest PC 0x200040: outside generated dense table [0x200000, 0x200040)\n");
}

TEST(MainTableHooks, RangeHooksReplaceOnlyTheHookedFunctionInsideTheClippedRange) {
  TestDispatchTable table(0x200000, 0x200040);
  table.set(0x200000, countingFunction<0>);
  table.set(0x200010, countingFunction<0>);
  table.set(0x200014, countingFunction<1>);
  table.set(0x20003C, countingFunction<0>);

  registerRangeFunctionHook(0x100000, 0x1FFFFC, countingFunction<0>, countingFunction<7>);  // wholly below
  // Runs far past the table and must be clipped to 0x200040. Inside it, 0x200010 and 0x20003C
  // change, while 0x200014 stays because it holds a different function.
  registerRangeFunctionHook(0x200010, 0x300000, countingFunction<0>, countingFunction<7>);
  registerRangeFunctionHook(0x200020, 0x200010, countingFunction<0>, countingFunction<7>);  // empty: ignored

  // Read after the hooks are registered, so the count covers applyMainTableHooks alone: one step
  // for the whole pass, not one per hook or slot.
  const uint64_t generation = dispatchGeneration.load();
  applyMainTableHooks();
  EXPECT_EQ(dispatchGeneration.load(), generation + 1);
  EXPECT_EQ(findMainTableFunction(0x200000), &countingFunction<0>);
  EXPECT_EQ(findMainTableFunction(0x200010), &countingFunction<7>);
  EXPECT_EQ(findMainTableFunction(0x200014), &countingFunction<1>);
  EXPECT_EQ(findMainTableFunction(0x20003C), &countingFunction<7>);
}

TEST(StateExtensions, IncompleteRegistrationsAreIgnoredAndNamesReplace) {
  StateExtension extension;
  extension.name = "test.extension";
  extension.save = [](std::vector<uint8_t>& out) { out.push_back(1); };
  registerStateExtension(extension);  // no restore callback
  // Takes a new snapshot on each call and counts by name, so extensions registered elsewhere do
  // not affect the result.
  auto named = [] {
    size_t count = 0;
    for (const StateExtension& e : snapshotStateExtensions()) count += e.name == "test.extension" ? 1 : 0;
    return count;
  };
  EXPECT_EQ(named(), 0u);
  extension.restore = [](const uint8_t*, size_t, size_t&) { return true; };
  registerStateExtension(extension);
  // The second registration under the same name must replace the first, leaving a count of 1.
  registerStateExtension(extension);
  EXPECT_EQ(named(), 1u);
}

}  // namespace
