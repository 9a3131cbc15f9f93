// A program generated with a description that carries profile lines: the
// profile is installed before main, with exactly the hooks its fields allow
// on the generated functions at the described addresses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/game_hooks.h"
#include "host/game_profile.h"
#include "host/hud_correction_hooks.h"
#include "kernel/r5900_context.h"
#include "runtime/dispatch_table.h"
#include "runtime/game_movie_addresses.h"
#include "runtime/overlay_registry.h"
#include "runtime/ps2_runtime.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Finds the function at an address in the gcmn.prg overlay. The table holds one slot for every 4
// bytes of text, so an address 8 bytes past textStart is in slot 2. The range excludes textEnd,
// and an address outside it gives null.
GuestFunction overlayFunctionAt(uint32_t address) {
  for (const GuestOverlayTable& overlay : registeredOverlays()) {
    if (overlay.name == "gcmn.prg" && address >= overlay.textStart && address < overlay.textEnd) {
      return overlay.table[(address - overlay.textStart) / 4];
    }
  }
  return nullptr;
}

// One shape for the three hook registries, so that whole lists can be compared with the defaulted
// equality. A field that a registry does not have, or that is checked separately, stays 0 or null
// on both sides.
struct Hook {
  uint32_t start, end;
  GuestFunction hooked, replacement;
  bool operator==(const Hook&) const = default;
};

TEST(DescribedGameProfile, HoldsTheDescribedValues) {
  const GameProfile& profile = activeGameProfile();
  EXPECT_STREQ(profile.titleWord, "TESTPROFILE");
  EXPECT_EQ(profile.elementContextGpOffset, -64);
  EXPECT_THAT(profile.anchorX2Kinds, ElementsAre(0x522ABCu, 0x522AF0u, 0x522B24u, 0x522B54u));
  // A field the description leaves out must equal that of a default-constructed profile, whatever
  // that default is.
  EXPECT_EQ(profile.elementKindSpOffsetInBody, GameProfile{}.elementKindSpOffsetInBody) << "not described";
  // Checked first because two null pointers would also compare equal on the next line.
  ASSERT_NE(profile.projectionFunction, nullptr);
  EXPECT_EQ(profile.projectionFunction, findMainTableFunction(0x140000));
  EXPECT_EQ(profile.viewScaleFunction, nullptr);
}

// The runtime gets its own copy of the interface to these words through gameMovieAddresses();
// words that were not described stay 0 and the object list stays empty.
TEST(DescribedGameProfile, HandsTheMovieWordsToTheRuntime) {
  const GameMovieAddresses& movie = gameMovieAddresses();
  EXPECT_EQ(movie.currentStream, 0x1717BCu);
  EXPECT_THAT(movie.objectSlots, ElementsAre(0x171800u, 0x171818u));
  EXPECT_EQ(movie.objectTable, 0u) << "not described";
  EXPECT_TRUE(movie.objects.empty());
  EXPECT_EQ(movie.resetFlag, 0u);
}

TEST(DescribedGameProfile, RegistersExactlyTheHooksItsFieldsAllow) {
  std::vector<Hook> overrides;
  for (const FunctionOverride& entry : functionOverrides()) overrides.push_back({entry.guestPc, 0, nullptr, entry.function});
  // The matcher compares length and order too, so an extra, missing or reordered override fails.
  // Two addresses, 0x11EC80 and 0x11ECF8, share one replacement.
  EXPECT_THAT(overrides, ElementsAreArray(std::vector<Hook>{{0x140000, 0, nullptr, projectionAspectHook},
                                                            {0x120100, 0, nullptr, analogStickAngleHook},
                                                            {0x11EC80, 0, nullptr, iopHeapFreeHook},
                                                            {0x11ECF8, 0, nullptr, iopHeapFreeHook},
                                                            {0x120104, 0, nullptr, softDoubleAddHook},
                                                            {0x120108, 0, nullptr, softDoubleSubHook},
                                                            {0x12010C, 0, nullptr, softDoubleToUInt64Hook},
                                                            {0x120110, 0, nullptr, softFloatToUInt64Hook}}));

  std::vector<Hook> ranges;
  for (const RangeFunctionHook& hook : rangeFunctionHooks()) ranges.push_back({hook.start, hook.end, hook.hooked, hook.replacement});
  // Without this a failed lookup would yield null, and a range hook registered with a null
  // function would match it. The two ranges below adjoin: 0x140010 ends the first and starts the
  // second.
  ASSERT_NE(findMainTableFunction(0x140008), nullptr);
  EXPECT_THAT(ranges, ElementsAre(Hook{0x140008, 0x140010, findMainTableFunction(0x140008), viewSetupHook},
                                  Hook{0x140010, 0x140018, findMainTableFunction(0x140010), elementDrawHook}));

  std::vector<Hook> overlayHooks;
  for (const OverlayFunctionHook& hook : overlayFunctionHooks()) {
    // The name is checked here because Hook has no field for it; the address fields are left 0, so
    // overlay hooks are told apart by function pointer.
    EXPECT_EQ(hook.overlayName, "gcmn.prg");
    overlayHooks.push_back({0, 0, hook.hooked, hook.replacement});
  }
  // Rules out a null on both sides of the first comparison below, as with the range hooks.
  ASSERT_NE(overlayFunctionAt(0x3F8F88), nullptr);
  EXPECT_THAT(overlayHooks, ElementsAre(Hook{0, 0, overlayFunctionAt(0x3F8F88), anchorX1Hook},
                                        Hook{0, 0, overlayFunctionAt(0x3F8F80), anchorX2Hook},
                                        Hook{0, 0, overlayFunctionAt(0x3F8F90), drawNestingHook}));

  // Only membership is asked for here, unlike the exact lists above, so further state extensions
  // may register without failing this test.
  std::vector<std::string> participants;
  for (const StateExtension& extension : snapshotStateExtensions()) participants.push_back(extension.name);
  EXPECT_THAT(participants, ::testing::Contains("vorlane.overlay_linker"));
}

TEST(DescribedGameProfile, BothIopHeapFreeAddressesReachTheHook) {
  // Puts the registered overrides into the main table, which is why the lookups below return the
  // hook itself. Nothing here undoes it, so later lookups in the same process may see replacements
  // too.
  applyMainTableHooks();
  auto runtime = std::make_unique<PS2Runtime>();
  ASSERT_TRUE(runtime->memory.initialize());
  constexpr uint32_t kCaller = 0x100040;
  for (const uint32_t pc : {0x11EC80u, 0x11ECF8u}) {
    const GuestFunction function = findMainTableFunction(pc);
    ASSERT_EQ(function, iopHeapFreeHook);
    // Allocated anew on each pass, since the hook is handed the block to free and the second
    // address needs a live one.
    const uint32_t block = runtime->allocIopHeap(64, 16);
    ASSERT_NE(block, 0u);
    R5900Context ctx{};
    ctx.pc = pc;
    // Registers follow the MIPS calling convention: r4 carries the first argument, r31 the return
    // address and r2 the result.
    ctx.r[4].u32[0] = block;
    ctx.r[31].u32[0] = kCaller;
    // A nonzero start value, so the 0 expected afterwards shows that the hook wrote its result;
    // the zeroed context would have held 0 anyway.
    ctx.r[2].u64[0] = 7;
    function(runtime->memory.rdram(), &ctx, runtime.get());
    EXPECT_EQ(ctx.r[2].u64[0], 0u) << std::hex << pc;
    // The hook replaces a whole guest function, so it must also do the return: pc ends at the
    // address that was in r31.
    EXPECT_EQ(ctx.pc, kCaller);
  }
}

}  // namespace
