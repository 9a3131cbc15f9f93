/*
 * Calls the HUD correction hooks directly on a block of guest memory and a CPU context, with small
 * fakes standing in for the guest routines they wrap. The fakes record in globals what they saw
 * during the call, and the tests compare that with what memory holds afterwards: corrected inside
 * the call, original again once it returns. The active game profile tells the hooks which
 * addresses and functions to use, and the overlay linker state carries nesting, anchors and
 * suspended calls between hooks. The remaining tests cover the binary record of that state and the
 * installation of a profile.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "host/game_profile.h"
#include "host/hud_correction_hooks.h"
#include "host/overlay_linker_state.h"
#include "host/setting_values.h"
#include "kernel/r5900_context.h"
#include "runtime/overlay_registry.h"
#include "runtime/ps2_runtime.h"

namespace {

// 32 MiB, the size of the console's main memory, so the guest addresses used below can index the
// buffer directly.
constexpr uint32_t kRamSize = 0x2000000;

// What the wrapped guest routine saw while it ran.
struct WrappedCall {
  int calls = 0;
  int32_t nestingSeen = 0;
  int16_t objectXSeen = 0;
};
// Global because the hooks call the guest routines through plain function pointers, which cannot
// carry a fixture. SetUp clears it for each test.
WrappedCall wrapped;

constexpr uint32_t kObject = 0x200000;
constexpr uint32_t kObjectXField = kObject + 708;

void fakeObjectX(uint8_t* rdram, R5900Context*, PS2Runtime*) {
  ++wrapped.calls;
  // The field is a signed 16-bit value, so exactly two bytes are copied.
  std::memcpy(&wrapped.objectXSeen, rdram + kObjectXField, 2);
}

void fakeDrawNesting(uint8_t*, R5900Context*, PS2Runtime*) {
  ++wrapped.calls;
  wrapped.nestingSeen = overlayLinkerState().drawNesting;
}

// Leaves the hook by an exception, to show that the nesting count is unwound on that path too.
void throwingDrawNesting(uint8_t*, R5900Context*, PS2Runtime*) { throw 1; }

// The anchor routines return to the caller left in ra with v0 = 1.
void fakeAnchorRoutine(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  ++wrapped.calls;
  // Moving pc to ra is how a guest routine shows that it has returned. It also means that a test
  // must set pc to the routine's start again before another call.
  ctx->pc = ctx->r[31].u32[0];
  ctx->r[2].u64[0] = 1;
}

// The view-setup routine stores its arguments into the view record (a0) and
// returns to ra unless told to stay suspended in its middle.
bool viewSetupReturns = true;
// Holds f12, f14, f16 and f18 in that order, as they were when the routine ran, so after any
// correction by the hook. SetUp does not clear it.
float viewSetupArgumentsSeen[4];
void fakeViewSetup(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  ++wrapped.calls;
  const uint32_t view = ctx->r[4].u32[0];
  // The record's fields do not follow the register order, so each offset is paired with its
  // register by position.
  const uint32_t offsets[4] = {576, 584, 568, 560};  // f12 f14 f16 f18
  for (int i = 0; i < 4; ++i) {
    std::memcpy(&viewSetupArgumentsSeen[i], &ctx->fpr[12 + 2 * i], 4);
    std::memcpy(rdram + view + offsets[i], &ctx->fpr[12 + 2 * i], 4);
  }
  // 0x104F00 lies between the profile's viewSetupStart and viewSetupEnd, so a pc left there means
  // the routine has not finished yet.
  ctx->pc = viewSetupReturns ? ctx->r[31].u32[0] : 0x104F00;
}

constexpr uint32_t kElement = 0x240000;
constexpr uint32_t kElementContext = 0x250000;
constexpr uint32_t kElementView = 0x260000;
float pixelScaleSeen = 0.0f, pixelOffsetSeen = 0.0f;
// Reads the view's scale at 400 and its offset at 448 while the hook's changes are in place;
// afterwards they are put back and could no longer be seen.
void fakeElementDraw(uint8_t* rdram, R5900Context*, PS2Runtime*) {
  ++wrapped.calls;
  std::memcpy(&pixelScaleSeen, rdram + kElementView + 400, 4);
  std::memcpy(&pixelOffsetSeen, rdram + kElementView + 448, 4);
}

// Rebuilds the process-wide state before each test. The profile uses a distinct address range per
// routine, so a hook can tell from pc and ra whether a call is starting, still inside, or back at
// its caller.
class HudCorrectionHooks : public testing::Test {
 protected:
  void SetUp() override {
    wrapped = {};
    // A test may end with view set-ups still suspended. Their slots would stay taken and leave
    // fewer for the next test.
    overlayLinkerState() = OverlayLinkerState{};
    GameProfile& profile = activeGameProfile();
    profile = GameProfile{};
    profile.viewSetupStart = 0x104E40;
    profile.viewSetupEnd = 0x105260;
    profile.viewSetupFunction = fakeViewSetup;
    viewSetupReturns = true;
    profile.elementDrawStart = 0x15A510;
    profile.elementDrawEnd = 0x15B700;
    profile.elementDrawFunction = fakeElementDraw;
    profile.objectXPc = 0x51EDB0;
    profile.objectXFunction = fakeObjectX;
    profile.drawNestingFunction = fakeDrawNesting;
    profile.anchorX1Start = 0x51E090;
    profile.anchorX1End = 0x51E1D0;
    profile.anchorX1Function = fakeAnchorRoutine;
    profile.anchorX1CallerRa = 0x524468;
    profile.anchorX2Start = 0x51DF40;
    // Equal to anchorX1Start: the two routines lie next to each other, and an end address is the
    // first one past its routine.
    profile.anchorX2End = 0x51E090;
    profile.anchorX2Function = fakeAnchorRoutine;
    profile.anchorX2CallerRa = 0x5229A4;
    // The factor is 4:3 divided by 16:9, that is 1.3333 / 1.7778 = 0.75. Horizontal distances from
    // the centre shrink by it.
    runtime->aspectMode = kAspect16x9;  // s = 0.75
    runtime->inGame = 1;
  }

  float floatAt(uint32_t address) const {
    float value;
    std::memcpy(&value, rdram.data() + address, 4);
    return value;
  }

  // Enters the routine at its start with the view in a0, the stack pointer in r29 and the return
  // address in r31. The view and stack pointer vary by caller so that several calls can be under
  // way at once.
  void enterViewSetup(uint32_t view, uint32_t sp) {
    ctx.pc = 0x104E40;
    ctx.r[4].u32[0] = view;
    ctx.r[29].u32[0] = sp;
    ctx.r[31].u32[0] = 0x120000;
    // Centre X, h, and two scales, passed in f12, f14, f16 and f18. With the factor 0.75 the
    // routine should see 139, 240, 1.5 and 0.75.
    const float arguments[4] = {100.0f, 320.0f, 2.0f, 1.0f};
    for (int i = 0; i < 4; ++i) std::memcpy(&ctx.fpr[12 + 2 * i], &arguments[i], 4);
    viewSetupHook(rdram.data(), &ctx, runtime.get());
  }

  void writeFloat(uint32_t address, float value) { std::memcpy(rdram.data() + address, &value, 4); }

  // The hook finds the view by following two pointers, from the element at 168 to its context and
  // from there at 44 to the view. Both are written anew here, while the caller fills in the
  // element and view fields beforehand.
  void drawElement() {
    writeWord(kElement + 168, kElementContext);
    writeWord(kElementContext + 44, kElementView);
    ctx.pc = 0x15A510;
    ctx.r[4].u32[0] = kElement;
    ctx.r[29].u32[0] = 0x1F0000;
    ctx.r[31].u32[0] = 0x130000;
    elementDrawHook(rdram.data(), &ctx, runtime.get());
  }

  void writeWord(uint32_t address, int32_t value) { std::memcpy(rdram.data() + address, &value, 4); }
  int32_t wordAt(uint32_t address) const {
    int32_t value;
    std::memcpy(&value, rdram.data() + address, 4);
    return value;
  }

  // Starts zeroed for each test, so a guest field that a test does not write reads as 0.
  std::vector<uint8_t> rdram = std::vector<uint8_t>(kRamSize);
  R5900Context ctx{};
  std::unique_ptr<PS2Runtime> runtime = std::make_unique<PS2Runtime>();
};

TEST_F(HudCorrectionHooks, ObjectXIsClampedDuringTheCallAndRestoredAfter) {
  // The largest 16-bit value. The routine must see it limited to 32000, and the guest must find
  // its own 32767 again afterwards.
  const int16_t stored = 32767;
  std::memcpy(rdram.data() + kObjectXField, &stored, 2);
  ctx.pc = 0x51EDB0;
  ctx.r[4].u32[0] = kObject;
  objectXHook(rdram.data(), &ctx, runtime.get());
  EXPECT_EQ(wrapped.objectXSeen, 32000);
  int16_t after;
  std::memcpy(&after, rdram.data() + kObjectXField, 2);
  EXPECT_EQ(after, 32767);
}

TEST_F(HudCorrectionHooks, NothingIsCorrectedOnFourThreeOrWithTheCorrectionOff) {
  const int16_t stored = 100;
  std::memcpy(rdram.data() + kObjectXField, &stored, 2);
  ctx.pc = 0x51EDB0;
  ctx.r[4].u32[0] = kObject;
  // Each pass turns off one condition only: first the screen is 4:3 with the HUD correction on,
  // then it is 16:9 with the correction off. Either is enough to leave X at 100.
  for (const bool fourThree : {true, false}) {
    runtime->aspectMode = fourThree ? kAspect4x3 : kAspect16x9;
    runtime->hudAspect4x3 = fourThree ? 1 : 0;
    objectXHook(rdram.data(), &ctx, runtime.get());
    EXPECT_EQ(wrapped.objectXSeen, 100);
  }
  // The routine itself must still run in both passes; only the correction is skipped.
  EXPECT_EQ(wrapped.calls, 2);
}

TEST_F(HudCorrectionHooks, ViewSetupDrawsCorrectedAndKeepsTheRecordUncorrected) {
  constexpr uint32_t kView = 0x280000;
  const float extra = 8.0f;
  std::memcpy(rdram.data() + kView + 624, &extra, 4);
  enterViewSetup(kView, 0x1F0000);
  // X is drawn towards the centre of a 512-wide screen: 256 + 0.75 * (100 - 256) = 139.
  EXPECT_EQ(viewSetupArgumentsSeen[0], 256.0f + 0.75f * (100.0f - 256.0f));
  EXPECT_EQ(viewSetupArgumentsSeen[1], 240.0f);
  EXPECT_EQ(viewSetupArgumentsSeen[2], 1.5f);
  EXPECT_EQ(viewSetupArgumentsSeen[3], 0.75f);
  // The fake stored the corrected arguments into the record, so the original values found here
  // were put back by the hook after the call returned.
  EXPECT_EQ(floatAt(kView + 576), 100.0f);
  EXPECT_EQ(floatAt(kView + 584), 320.0f);
  EXPECT_EQ(floatAt(kView + 568), 2.0f);
  EXPECT_EQ(floatAt(kView + 560), 1.0f);
  EXPECT_EQ(floatAt(kView + 624), 8.0f);
  EXPECT_TRUE(overlayLinkerIsIdle());
}

// While a call is suspended its original values are still held in a slot, and the linker state
// reports that it is not idle. Only the return to the caller frees the slot.
TEST_F(HudCorrectionHooks, SuspendedViewSetupBlocksSavingUntilItReturns) {
  constexpr uint32_t kView = 0x280000;
  viewSetupReturns = false;
  enterViewSetup(kView, 0x1F0000);
  EXPECT_FALSE(overlayLinkerIsIdle());
  // Resumed in its middle, the routine finally returns to the caller.
  viewSetupReturns = true;
  // Entering in the middle of the range continues the suspended call instead of starting a second
  // one, which would leave the first slot taken.
  ctx.pc = 0x104F00;
  viewSetupHook(rdram.data(), &ctx, runtime.get());
  EXPECT_TRUE(overlayLinkerIsIdle());
  EXPECT_EQ(floatAt(kView + 584), 320.0f);
}

float viewScaleSeen = 0.0f, viewScaleF12Seen = 0.0f;
void fakeViewScale(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  std::memcpy(&viewScaleSeen, rdram + ctx->r[4].u32[0] + 560, 4);
  std::memcpy(&viewScaleF12Seen, &ctx->fpr[12], 4);
  ctx->pc = ctx->r[31].u32[0];
}

TEST_F(HudCorrectionHooks, ViewScaleIsCorrectedForTheCallAndPutBackOnReturn) {
  constexpr uint32_t kView = 0x280000;
  activeGameProfile().viewScaleStart = 0x106000;
  activeGameProfile().viewScaleEnd = 0x106100;
  activeGameProfile().viewScaleFunction = fakeViewScale;
  writeFloat(kView + 584, 320.0f);
  writeFloat(kView + 560, 2.0f);
  ctx.pc = 0x106000;
  ctx.r[4].u32[0] = kView;
  ctx.r[29].u32[0] = 0x1F0000;
  ctx.r[31].u32[0] = 0x120000;
  const float f12 = 4.0f;
  std::memcpy(&ctx.fpr[12], &f12, 4);
  viewScaleHook(rdram.data(), &ctx, runtime.get());
  EXPECT_EQ(viewScaleSeen, 1.5f);
  EXPECT_EQ(viewScaleF12Seen, 3.0f);
  EXPECT_EQ(floatAt(kView + 560), 2.0f);
  // The fake never writes this field, so the uncorrected 4.0 comes from the hook.
  EXPECT_EQ(floatAt(kView + 624), 4.0f);
  EXPECT_TRUE(overlayLinkerIsIdle());
}

// There is room for eight suspended views. When they are all taken, a further call gets its
// arguments unchanged, since there is no slot to keep the originals in for restoring.
TEST_F(HudCorrectionHooks, NinthSimultaneousViewRunsUncorrected) {
  viewSetupReturns = false;
  // Every call gets its own view and stack pointer, so none can be mistaken for the continuation
  // of another. The last one is still corrected, from 320 to 240.
  for (uint32_t i = 0; i < 8; ++i) enterViewSetup(0x280000 + i * 0x1000, 0x1F0000 - i * 0x100);
  EXPECT_EQ(viewSetupArgumentsSeen[1], 240.0f);
  enterViewSetup(0x290000, 0x1E0000);
  EXPECT_EQ(viewSetupArgumentsSeen[1], 320.0f);
}

TEST_F(HudCorrectionHooks, ElementIsCompressedAroundTheScreenCentreForTheCall) {
  writeFloat(kElementView + 400, 2.0f);
  writeFloat(kElementView + 448, 10.0f);
  writeFloat(kElement + 64, 300.0f);
  writeFloat(kElement + 72, 40.0f);
  drawElement();
  EXPECT_EQ(pixelScaleSeen, 1.5f);
  // Scaling alone would move the element towards X = 0. The offset makes up for it with centre *
  // scale * (1 - 0.75), here 256 * 2 * 0.25 = 128, so the screen centre stays where it was.
  EXPECT_EQ(pixelOffsetSeen, 10.0f + 64.0f * 2.0f);
  EXPECT_EQ(floatAt(kElementView + 400), 2.0f);
  EXPECT_EQ(floatAt(kElementView + 448), 10.0f);

  // Inside a nested draw the element keeps its own X as the centre.
  overlayLinkerState().drawNesting = 1;
  drawElement();
  EXPECT_EQ(pixelOffsetSeen, 10.0f + 300.0f * 2.0f * 0.25f);
}

// The kind decides which X stays fixed while the element is compressed, or whether it is
// compressed at all. Here the return address matches elementCallerRa, unlike in drawElement(), so
// the call is set up by hand.
TEST_F(HudCorrectionHooks, ElementCentreFollowsKindCallerAndBackdropRules) {
  GameProfile& profile = activeGameProfile();
  profile.elementCallerRa = 0x15A4F4;
  profile.excludedKind1 = 0x52166C;
  // Placed in the second entry, so a lookup that stopped at the first would fail the anchor row.
  profile.anchorX1Kinds[1] = 0x5246E4;
  profile.ownXKinds[0] = 0x522C74;
  profile.ownXPlus33Kind = 0x524AE0;
  constexpr uint32_t kSp = 0x1F0000;
  // For corrected rows the expected offset is 10 + centre * 0.5: an anchor of 100 gives 60, and X
  // + 33 = 333 gives 176.5. Uncorrected rows keep scale 2 and offset 10, and their centre is not
  // used.
  const struct {
    const char* name;
    uint32_t kind;
    float x, width;
    bool corrected;
    float centre;
  } cases[] = {
      {"first anchor kind", 0x5246E4, 300.0f, 40.0f, true, 100.0f},
      {"own X kind", 0x522C74, 300.0f, 40.0f, true, 300.0f},
      {"own X + 33 kind", 0x524AE0, 300.0f, 40.0f, true, 333.0f},
      {"other kind", 0x111111, 300.0f, 40.0f, true, 256.0f},
      {"excluded kind", 0x52166C, 300.0f, 40.0f, false, 0.0f},
      {"unflagged full-width backdrop", 0x111111, 0.0f, 512.0f, false, 0.0f},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    overlayLinkerState().anchorX1 = 100.0f;
    overlayLinkerState().anchorX1Valid = 1;
    writeFloat(kElementView + 400, 2.0f);
    writeFloat(kElementView + 448, 10.0f);
    writeFloat(kElement + 64, entry.x);
    writeFloat(kElement + 72, entry.width);
    // The kind is read from the word at the guest stack pointer, not from the element.
    writeWord(kSp, static_cast<int32_t>(entry.kind));
    writeWord(kElement + 168, kElementContext);
    writeWord(kElementContext + 44, kElementView);
    ctx.pc = 0x15A510;
    ctx.r[4].u32[0] = kElement;
    ctx.r[29].u32[0] = kSp;
    ctx.r[31].u32[0] = 0x15A4F4;
    elementDrawHook(rdram.data(), &ctx, runtime.get());
    EXPECT_EQ(pixelScaleSeen, entry.corrected ? 1.5f : 2.0f);
    EXPECT_FLOAT_EQ(pixelOffsetSeen, entry.corrected ? 10.0f + entry.centre * 2.0f * 0.25f : 10.0f);
  }
}

// A view whose P at 400 does not match 16 times its S at 560 is set up again from its own record
// before the element is drawn. With S = 1 the match is 16, so 12 triggers it. On 4:3 the arguments
// pass through unchanged.
TEST_F(HudCorrectionHooks, MismatchedViewIsSetUpAgainEvenOnFourThree) {
  runtime->aspectMode = kAspect4x3;
  writeFloat(kElementView + 560, 1.0f);  // S
  writeFloat(kElementView + 576, 100.0f);
  writeFloat(kElementView + 584, 320.0f);  // h within the screen: re-sync path
  writeFloat(kElementView + 568, 2.0f);
  writeFloat(kElementView + 400, 12.0f);  // P, far from 16 x S
  drawElement();
  EXPECT_EQ(wrapped.calls, 2);  // the view set-up, then the element itself
  EXPECT_EQ(viewSetupArgumentsSeen[0], 100.0f);
  EXPECT_EQ(viewSetupArgumentsSeen[1], 320.0f);
  EXPECT_EQ(viewSetupArgumentsSeen[3], 1.0f);
  EXPECT_EQ(overlayLinkerState().viewResyncActive, 0);

  // Written by the test because the fake set-up does not update P. The next draw then adds one
  // call only, the element's own.
  writeFloat(kElementView + 400, 16.0f);  // matching: no re-sync
  drawElement();
  EXPECT_EQ(wrapped.calls, 3);
}

TEST_F(HudCorrectionHooks, DrawNestingCountsTheCallAndUnwinds) {
  drawNestingHook(rdram.data(), &ctx, runtime.get());
  EXPECT_EQ(wrapped.nestingSeen, 1);
  EXPECT_EQ(overlayLinkerState().drawNesting, 0);
  // The count must drop back to 0 even when the wrapped routine throws, or later elements would be
  // treated as nested.
  activeGameProfile().drawNestingFunction = throwingDrawNesting;
  EXPECT_THROW(drawNestingHook(rdram.data(), &ctx, runtime.get()), int);
  EXPECT_EQ(overlayLinkerState().drawNesting, 0);
}

// The caller decides what happens to the result. From anchorX1CallerRa it is recorded within
// limits and the guest's word is left alone; from elsewhere the word is moved outwards and nothing
// is recorded.
TEST_F(HudCorrectionHooks, FirstAnchorIsRecordedFromItsCallerAndRewrittenElsewhere) {
  constexpr uint32_t kResult = 0x300000;
  struct Case {
    uint32_t callerRa;
    int32_t result;
    int32_t resultAfter;
    bool recorded;
    float anchor;
  };
  // The recorded anchor is kept between 26 and 486, so 600 gives 486 and 3 gives 26. The rewritten
  // result undoes the compression: 256 + (100 - 256) / 0.75 = 48.
  const Case cases[] = {
      {0x524468, 600, 600, true, 486.0f},
      {0x524468, 3, 3, true, 26.0f},
      {0x400000, 100, 48, false, 0.0f},
  };
  for (const Case& entry : cases) {
    // Cleared for every row, otherwise the anchor recorded by an earlier row would still be valid
    // in the last one.
    overlayLinkerState() = OverlayLinkerState{};
    writeWord(kResult, entry.result);
    ctx.pc = 0x51E090;
    ctx.r[5].u32[0] = kResult;
    ctx.r[31].u32[0] = entry.callerRa;
    anchorX1Hook(rdram.data(), &ctx, runtime.get());
    EXPECT_EQ(wordAt(kResult), entry.resultAfter);
    EXPECT_EQ(overlayLinkerState().anchorX1Valid != 0, entry.recorded);
    EXPECT_EQ(overlayLinkerState().anchorX1, entry.anchor);
  }
}

// The other caller leaves both the state and the word untouched. The matching caller records 900
// limited to 496, a higher limit than the first anchor has, and still leaves 900 in memory.
TEST_F(HudCorrectionHooks, SecondAnchorIsOnlyRecordedAndNeverRewritten) {
  constexpr uint32_t kResult = 0x300000;
  writeWord(kResult, 900);
  ctx.pc = 0x51DF40;
  ctx.r[5].u32[0] = kResult;
  ctx.r[31].u32[0] = 0x400000;
  anchorX2Hook(rdram.data(), &ctx, runtime.get());
  EXPECT_EQ(overlayLinkerState().anchorX2Valid, 0);
  // The first call moved pc to its return address, so it has to be set to the start again.
  ctx.pc = 0x51DF40;
  ctx.r[31].u32[0] = 0x5229A4;
  anchorX2Hook(rdram.data(), &ctx, runtime.get());
  EXPECT_EQ(overlayLinkerState().anchorX2Valid, 1);
  EXPECT_EQ(overlayLinkerState().anchorX2, 496.0f);
  EXPECT_EQ(wordAt(kResult), 900);
}

// Dividing by 0.75 would give about 2.86 billion, more than an int32_t can hold. The result has to
// stay at the maximum and not wrap to a negative X.
TEST_F(HudCorrectionHooks, AnAbsurdAnchorResultDoesNotOverflow) {
  constexpr uint32_t kResult = 0x300000;
  writeWord(kResult, std::numeric_limits<int32_t>::max());
  ctx.pc = 0x51E090;
  ctx.r[5].u32[0] = kResult;
  ctx.r[31].u32[0] = 0x400000;
  anchorX1Hook(rdram.data(), &ctx, runtime.get());
  EXPECT_EQ(wordAt(kResult), std::numeric_limits<int32_t>::max());
}

TEST_F(HudCorrectionHooks, ScreenWidthFallsBackTo512) {
  constexpr uint32_t kWidthAddress = 0x2B67E8;
  activeGameProfile().screenWidthAddress = kWidthAddress;
  // Widths from 64 to 4096 are accepted, both ends included. Anything outside, NaN and infinity
  // give 512.
  const struct {
    float stored;
    float expected;
  } cases[] = {{640.0f, 640.0f}, {64.0f, 64.0f}, {4096.0f, 4096.0f}, {63.9f, 512.0f}, {4097.0f, 512.0f},
               {std::numeric_limits<float>::quiet_NaN(), 512.0f}, {std::numeric_limits<float>::infinity(), 512.0f}};
  for (const auto& entry : cases) {
    std::memcpy(rdram.data() + kWidthAddress, &entry.stored, 4);
    EXPECT_EQ(readGuestScreenWidth(rdram.data()), entry.expected) << entry.stored;
  }
  // A profile without a screen width address gets the same default, and guest address 0 is not
  // read as a width.
  activeGameProfile().screenWidthAddress = 0;
  EXPECT_EQ(readGuestScreenWidth(rdram.data()), 512.0f);
}

// A saved record has 18 bytes, with the version first and the valid flags at bytes 12 and 17.
// Version 1 ends after the first flag, at 13 bytes, and has no second anchor.
TEST(OverlayLinkerState, SavesAndLoadsBothVersions) {
  OverlayLinkerState& state = overlayLinkerState();
  state = OverlayLinkerState{};
  state.drawNesting = 2;
  state.anchorX1 = 40.0f;
  state.anchorX1Valid = 7;
  state.anchorX2 = 300.0f;
  state.anchorX2Valid = 1;
  // Starts with a foreign byte, so the record must be appended and later read from offset 1. All
  // positions in this vector are therefore one higher than in the record.
  std::vector<uint8_t> saved = {0xAA};
  saveOverlayLinkerState(saved);
  ASSERT_EQ(saved.size(), 19u);
  EXPECT_EQ(saved[13], 1);  // a non-zero bool is saved as 1

  state = OverlayLinkerState{};
  // Marks slots as taken before loading. A load must free them and return them to their defaults,
  // since suspended calls are not part of the record.
  state.viewSlots[3].active = 1;
  state.scaleSlots[0].active = 1;
  EXPECT_FALSE(overlayLinkerIsIdle());
  size_t offset = 1;
  ASSERT_TRUE(loadOverlayLinkerState(saved.data(), saved.size(), offset));
  EXPECT_EQ(offset, 19u);
  EXPECT_TRUE(overlayLinkerIsIdle());
  EXPECT_EQ(state.viewSlots[3].savedF18, 1.0f);
  EXPECT_EQ(state.drawNesting, 2);
  EXPECT_EQ(state.anchorX1, 40.0f);
  EXPECT_EQ(state.anchorX1Valid, 1);
  EXPECT_EQ(state.anchorX2, 300.0f);
  EXPECT_EQ(state.anchorX2Valid, 1);

  // Cuts the first 13 bytes out of the saved record and changes only the version, which makes a
  // valid version 1 record.
  std::vector<uint8_t> versionOne(saved.begin() + 1, saved.begin() + 14);
  versionOne[0] = 1;
  offset = 0;
  ASSERT_TRUE(loadOverlayLinkerState(versionOne.data(), versionOne.size(), offset));
  EXPECT_EQ(offset, 13u);
  // The state still held 300 and a set flag from the load before, so these defaults show that the
  // missing fields are reset and not left over.
  EXPECT_EQ(state.anchorX2, 256.0f);
  EXPECT_EQ(state.anchorX2Valid, 0);
}

TEST(OverlayLinkerState, RejectsMalformedRecordsWithoutChangingAnything) {
  overlayLinkerState() = OverlayLinkerState{};
  std::vector<uint8_t> good;
  saveOverlayLinkerState(good);
  struct Case {
    const char* name;
    size_t byteIndex;
    uint8_t value;
    size_t length;
  };
  // A flag byte may only be 0 or 1. The short records are one byte below the 18 and 13 bytes that
  // their versions need.
  const Case cases[] = {
      {"version 3", 0, 3, 18},   {"version 0", 0, 0, 18},   {"first bool 2", 12, 2, 18},
      {"second bool 2", 17, 2, 18}, {"cut short", 0, 2, 17}, {"version 1 cut short", 0, 1, 12},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    std::vector<uint8_t> record = good;
    record[entry.byteIndex] = entry.value;
    // The good record holds a nesting of 0, so a load that wrote anything before rejecting the
    // record would replace this 5.
    overlayLinkerState().drawNesting = 5;
    size_t offset = 0;
    EXPECT_FALSE(loadOverlayLinkerState(record.data(), entry.length, offset));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(overlayLinkerState().drawNesting, 5);
  }
  // One past the end of the 18-byte record. The remaining length must not be taken as size minus
  // offset in size_t, which would wrap to a huge number.
  size_t beyond = 19;
  EXPECT_FALSE(loadOverlayLinkerState(good.data(), good.size(), beyond));
  size_t start = 0;
  EXPECT_FALSE(loadOverlayLinkerState(nullptr, 0, start));
}

void noGuestCode(uint8_t*, R5900Context*, PS2Runtime*) {}
// Counts calls through a global because a startup callback takes no arguments.
int startupCalls = 0;
void countStartup() { ++startupCalls; }

TEST(InstallGameProfile, RegistersTheSetHooksAndTheParticipant) {
  GameProfile profile;
  profile.titleWord = "PELLOWMIRE";
  profile.startupCallbacks[0] = countStartup;
  // Entry 1 is left unset between two used ones, so an empty entry must be skipped and not end the
  // list.
  profile.startupCallbacks[2] = countStartup;
  profile.anchorX1Start = 0x51E090;
  profile.anchorX1End = 0x51E090;  // an empty range registers nothing
  profile.anchorX1Function = noGuestCode;
  profile.drawNestingFunction = noGuestCode;
  // The hook list is shared by the whole process and may already have entries, so the test
  // compares with this count and looks at the last hook.
  const size_t hooksBefore = overlayFunctionHooks().size();
  installGameProfile(profile);

  EXPECT_STREQ(activeGameProfile().titleWord, "PELLOWMIRE");
  EXPECT_EQ(startupCalls, 2);
  // One new hook: drawNestingFunction is set, while the anchor's empty range adds nothing although
  // its function is set.
  ASSERT_EQ(overlayFunctionHooks().size(), hooksBefore + 1);
  const OverlayFunctionHook& hook = overlayFunctionHooks().back();
  EXPECT_EQ(hook.overlayName, "gcmn.prg");
  EXPECT_EQ(hook.replacement, &drawNestingHook);
  // Installing must also register the linker state under its own name among the state extensions,
  // whose order does not matter here.
  bool participantFound = false;
  for (const StateExtension& extension : snapshotStateExtensions()) {
    participantFound = participantFound || extension.name == "vorlane.overlay_linker";
  }
  EXPECT_TRUE(participantFound);
}

}  // namespace
