/*
 * Wraps the guest's element draw routine and, where needed, changes the view in guest memory
 * around the call. elementDrawHook finds the element and its view, then chooses: a view narrower
 * than the screen goes through resyncView and is drawn as it stands, any other goes to
 * drawCorrected. The routine may be entered at its start or within its body, and the two cases
 * find their values in different registers and stack slots. Offsets, kinds and return addresses
 * come from the active game profile. Once a draw function is set, each path calls it exactly once.
 */
#include <bit>
#include <cmath>
#include <optional>

#include "host/display_switches.h"
#include "host/game_profile.h"
#include "host/guest_words.h"
#include "host/hud_correction_hooks.h"
#include "host/overlay_linker_state.h"
#include "kernel/r5900_context.h"
#include "runtime/ps2_runtime.h"

// The element draw routine draws every HUD element. Through its view's
// drawing scale and offset an element is compressed by s around a centre
// chosen per element; a view whose scale no longer matches the display is
// set up again first.
namespace {

// MIPS register numbers: first argument, global pointer, stack pointer and return address.
constexpr uint32_t kRegisterA0 = 4;
constexpr uint32_t kRegisterGp = 28;
constexpr uint32_t kRegisterSp = 29;
constexpr uint32_t kRegisterRa = 31;
constexpr uint32_t kViewResyncGuardOffset = 620;
constexpr uint32_t kSyntheticReturnAddress = 0xFFFFFFFC;

// One call of the hook, built only once element and view are known to be non-zero. atStart decides
// which registers and stack offsets hold the routine's values.
struct ElementCall {
  uint8_t* rdram;
  R5900Context* ctx;
  PS2Runtime* runtime;
  bool atStart;
  uint32_t element;
  uint32_t view;
  float screenWidth;
};

// A failed read gives 0, which the callers take as a null pointer or as a kind that matches
// nothing.
uint32_t wordAt(const uint8_t* rdram, uint32_t address) {
  return guest_words::read<uint32_t>(rdram, address).value_or(0);
}

std::optional<float> finiteFloatAt(const uint8_t* rdram, uint32_t address) {
  const auto value = guest_words::read<float>(rdram, address);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// Only a failed read becomes 0. A NaN or infinity in guest memory comes through, which is why
// centreOf and isUncorrectedBackdrop test for finite values themselves.
float floatOrZeroAt(const uint8_t* rdram, uint32_t address) {
  return guest_words::read<float>(rdram, address).value_or(0.0f);
}

uint32_t contextWordAddress(const R5900Context* ctx) {
  return getGprLow32(ctx, kRegisterGp) + static_cast<uint32_t>(activeGameProfile().elementContextGpOffset);
}

// Registers are 128 bits wide; clearing the upper half leaves nothing of the old value behind.
void setQuadword(R5900Context* ctx, uint32_t reg, uint32_t value) {
  ctx->r[reg].u64[0] = value;
  ctx->r[reg].u64[1] = 0;
}

// Ends by writing 0, not the earlier value, so two guards must not nest on one flag. resyncView
// tests the flag before it makes one.
class FlagGuard {
 public:
  explicit FlagGuard(uint8_t& flag) : flag_(flag) { flag_ = 1; }
  ~FlagGuard() { flag_ = 0; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  uint8_t& flag_;
};

// Puts the view's drawing scale and offset back when the scope ends.
class ViewPixelRestorer {
 public:
  ViewPixelRestorer(uint8_t* rdram, uint32_t view, float scale, float offset)
      : rdram_(rdram), view_(view), scale_(scale), offset_(offset) {}
  ~ViewPixelRestorer() {
    const GameProfile& profile = activeGameProfile();
    guest_words::write(rdram_, view_ + profile.viewPixelScaleOffset, scale_);
    guest_words::write(rdram_, view_ + profile.viewPixelOffsetOffset, offset_);
  }
  ViewPixelRestorer(const ViewPixelRestorer&) = delete;
  ViewPixelRestorer& operator=(const ViewPixelRestorer&) = delete;

 private:
  uint8_t* rdram_;
  uint32_t view_;
  float scale_;
  float offset_;
};

// Follows the display pointer 8 bytes past the context word. A null pointer, a failed read or a
// width outside 64 to 4096 falls back to the screen width, which makes the ratio in resyncView 1.
float displayWidth(const ElementCall& call) {
  const uint32_t display = wordAt(call.rdram, contextWordAddress(call.ctx) + 8);
  const auto width = display != 0 ? guest_words::read<uint16_t>(call.rdram, display + 12) : std::nullopt;
  if (!width || *width < 64 || *width > 4096) return call.screenWidth;
  return *width;
}

// Sets the view up again, through the view-setup hook, with the arguments it
// holds when its drawing scale does not match the current correction.
void resyncView(const ElementCall& call) {
  const GameProfile& profile = activeGameProfile();
  OverlayLinkerState& state = overlayLinkerState();
  // The flag keeps a resync from starting another one should the view setup lead back to this
  // hook.
  if (!call.atStart || state.viewResyncActive != 0 || call.runtime == nullptr) return;
  if (profile.viewSetupFunction == nullptr || profile.viewSetupStart == 0) return;
  const uint32_t view = call.view;
  // The order is that of the setup's arguments, two floats per offset. The X scale opens the last
  // pair and so ends up in arguments[6].
  const uint32_t argumentOffsets[4] = {profile.viewPositionOffset, profile.viewSizeOffset, profile.viewPairBOffset,
                                       profile.viewScaleXOffset};
  float arguments[8];
  for (int pair = 0; pair < 4; ++pair) {
    const auto first = finiteFloatAt(call.rdram, view + argumentOffsets[pair]);
    const auto second = finiteFloatAt(call.rdram, view + argumentOffsets[pair] + 4);
    if (!first || !second) return;
    arguments[2 * pair] = *first;
    arguments[2 * pair + 1] = *second;
  }
  const auto pixelScale = finiteFloatAt(call.rdram, view + profile.viewPixelScaleOffset);
  const auto guard = finiteFloatAt(call.rdram, view + kViewResyncGuardOffset);
  const float scaleX = arguments[6];
  if (!pixelScale || !guard || std::fabs(scaleX) < 0.0001f || std::fabs(*guard) > 0.0001f) return;
  const float s = hudAspectScale(*call.runtime);
  const float k = call.runtime->hudAspectCorrection() && s > 0.1f && s < 0.999f ? s : 1.0f;
  // With display and screen both 640 wide and a scaleX of 1, the expected scale is 16 uncorrected
  // and 12 at 16:9, where s is 0.75. A view still holding 16 is then off by 4 and is set up again.
  const float expected = k * (displayWidth(call) * 16.0f / call.screenWidth) * scaleX;
  const uint32_t sp = getGprLow32(call.ctx, kRegisterSp);
  if (std::fabs(*pixelScale - expected) <= 0.05f || sp < 0x1000) return;

  FlagGuard active(state.viewResyncActive);
  // The setup runs on a copy, so the registers and pc of the draw that follows stay as they were.
  R5900Context setup = *call.ctx;
  setup.pc = profile.viewSetupStart;
  setup.inDelaySlot = 0;
  setup.branchPc = 0;
  setQuadword(&setup, kRegisterA0, view);
  // Starts 256 bytes below the caller's stack pointer and rounds down to a multiple of 16:
  // 0x1FFF08 becomes 0x1FFE00.
  setQuadword(&setup, kRegisterSp, (sp - 256) & ~15u);
  setQuadword(&setup, kRegisterRa, kSyntheticReturnAddress);
  // The registers hold raw float bits, hence the bit_cast; a plain conversion would store rounded
  // integers.
  for (uint32_t i = 0; i < 8; ++i) setup.fpr[12 + i] = std::bit_cast<uint32_t>(arguments[i]);
  viewSetupHook(call.rdram, &setup, call.runtime);
}

// Zero stands for an unset profile entry or an unknown kind, so two zeros must not count as a
// match.
bool matchesNonZero(uint32_t kind, uint32_t candidate) { return kind != 0 && candidate != 0 && kind == candidate; }

template <size_t count>
bool matchesAny(uint32_t kind, const uint32_t (&candidates)[count]) {
  for (const uint32_t candidate : candidates) {
    if (matchesNonZero(kind, candidate)) return true;
  }
  return false;
}

// The kind stays 0 unless the call came from the profile's elementCallerRa, and then no kind rule
// applies.
struct ElementFields {
  uint32_t callerReturnAddress;
  uint32_t kind;
  float x;
};

// The stack pointer differs between entry and body, so one slot needs two offsets.
uint32_t stackWord(const ElementCall& call, uint32_t offsetAtEntry, uint32_t offsetInBody) {
  const uint32_t sp = getGprLow32(call.ctx, kRegisterSp);
  return wordAt(call.rdram, sp + (call.atStart ? offsetAtEntry : offsetInBody));
}

// The first rule that fits wins: the two anchors, then the offsets from the element's own x, then
// its x itself, and last the middle of the screen. Rules based on x also fall back to the middle
// when x is not finite.
float centreOf(const ElementCall& call, const ElementFields& element) {
  const GameProfile& profile = activeGameProfile();
  const OverlayLinkerState& state = overlayLinkerState();
  const float middle = call.screenWidth * 0.5f;
  const uint32_t kind = element.kind;
  if (state.anchorX1Valid != 0 && matchesAny(kind, profile.anchorX1Kinds)) return state.anchorX1;
  if (state.anchorX2Valid != 0 && matchesAny(kind, profile.anchorX2Kinds)) return state.anchorX2;
  const bool finiteX = std::isfinite(element.x);
  if (matchesNonZero(element.callerReturnAddress, profile.ownXPlus25CallerRa)) return finiteX ? element.x + 25 : middle;
  if (matchesNonZero(kind, profile.ownXPlus33Kind)) return finiteX ? element.x + 33 : middle;
  if (matchesAny(kind, profile.ownXKinds)) return finiteX ? element.x : middle;
  const bool secondOwnXCaller =
      profile.ownXCallerRa2 != 0 && profile.ownXCallerKind != 0 &&
      element.callerReturnAddress == profile.ownXCallerRa2 &&
      stackWord(call, profile.ownXKindSpOffsetAtEntry, profile.ownXKindSpOffsetInBody) == profile.ownXCallerKind;
  if (state.drawNesting > 0 || matchesNonZero(element.callerReturnAddress, profile.ownXCallerRa) || secondOwnXCaller) {
    return finiteX ? element.x : middle;
  }
  return middle;
}

// A full-width backdrop is left alone when it is plainly one: not flagged, a
// tiny texture or a small repeated tile.
bool isUncorrectedBackdrop(const ElementCall& call, float x, float width) {
  const GameProfile& profile = activeGameProfile();
  const float left = x + floatOrZeroAt(call.rdram, call.element + profile.elementXAdjustOffset);
  const float w = call.screenWidth;
  // On a screen 640 wide, the element must start at 4 or less, be at least 636 wide and reach 636
  // or beyond.
  if (!std::isfinite(left) || !std::isfinite(width) || width < w - 4 || left > 4 || left + width < w - 4) {
    return false;
  }
  if ((wordAt(call.rdram, call.element + profile.elementFlagsOffset) & 1) == 0) return true;
  if (const auto texture = guest_words::read<uint64_t>(call.rdram, call.element + profile.elementTextureOffset)) {
    // These bits are the TW and TH fields of a GS TEX0 value, base-2 logarithms of the texture
    // size, so 4 means 16 texels.
    if (((*texture >> 26) & 0xF) <= 4 && ((*texture >> 30) & 0xF) <= 4) return true;
  }
  const auto countA = guest_words::read<uint32_t>(call.rdram, call.element + profile.elementCountAOffset);
  const auto countB = guest_words::read<uint32_t>(call.rdram, call.element + profile.elementCountBOffset);
  return countA && countB && *countA <= 32 && *countB <= 32;
}

void drawCorrected(const ElementCall& call) {
  const GameProfile& profile = activeGameProfile();
  const GuestFunction draw = profile.elementDrawFunction;
  if (!hudCorrectionActive(call.runtime)) return draw(call.rdram, call.ctx, call.runtime);
  ElementFields element{};
  element.x = floatOrZeroAt(call.rdram, call.element + profile.elementXOffset);
  const float width = floatOrZeroAt(call.rdram, call.element + profile.elementWidthOffset);
  // Within the body the return address register may have been reused, so the saved copy on the
  // stack is read.
  element.callerReturnAddress = call.atStart ? getGprLow32(call.ctx, kRegisterRa)
                                             : wordAt(call.rdram, getGprLow32(call.ctx, kRegisterSp) +
                                                                      profile.elementReturnAddressSpOffset);
  // The kind is a word on the stack, looked up only when the known caller made the call.
  if (profile.elementCallerRa != 0 && element.callerReturnAddress == profile.elementCallerRa) {
    element.kind = stackWord(call, profile.elementKindSpOffsetAtEntry, profile.elementKindSpOffsetInBody);
  }
  const bool excluded =
      matchesNonZero(element.kind, profile.excludedKind1) || matchesNonZero(element.kind, profile.excludedKind2);
  const auto pixelScale = finiteFloatAt(call.rdram, call.view + profile.viewPixelScaleOffset);
  const auto pixelOffset = finiteFloatAt(call.rdram, call.view + profile.viewPixelOffsetOffset);
  if (excluded || isUncorrectedBackdrop(call, element.x, width) || !pixelScale || !pixelOffset) {
    return draw(call.rdram, call.ctx, call.runtime);
  }
  const float s = hudAspectScale(*call.runtime);
  const float centre = centreOf(call, element);
  const float shift = centre * *pixelScale;
  guest_words::write(call.rdram, call.view + profile.viewPixelScaleOffset, *pixelScale * s);
  // Keeps the centre where it was. With centre 320, scale 16, offset 0 and s 0.75, the scale
  // becomes 12 and the offset 5120 - 3840 = 1280: x 320 still maps to 5120, while x 0 moves from 0
  // to 1280.
  guest_words::write(call.rdram, call.view + profile.viewPixelOffsetOffset, shift - s * shift + *pixelOffset);
  // Takes the values read before the change and must outlive the draw. Without it the next element
  // on this view would be compressed again, to 0.5625 at 16:9.
  ViewPixelRestorer restore(call.rdram, call.view, *pixelScale, *pixelOffset);
  draw(call.rdram, call.ctx, call.runtime);
}

}  // namespace

void elementDrawHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const GameProfile& profile = activeGameProfile();
  const GuestFunction draw = profile.elementDrawFunction;
  if (draw == nullptr) return;
  if (rdram == nullptr || ctx == nullptr) return draw(rdram, ctx, runtime);
  const bool atStart = ctx->pc == profile.elementDrawStart;
  const uint32_t element = atStart ? getGprLow32(ctx, kRegisterA0) : getGprLow32(ctx, profile.elementRegInBody);
  uint32_t context = getGprLow32(ctx, profile.elementContextRegInBody);
  if (atStart) {
    // The element's own context comes first, the global one only when that is 0.
    context = element != 0 ? wordAt(rdram, element + profile.elementContextOffset) : 0;
    if (context == 0) context = wordAt(rdram, contextWordAddress(ctx));
  }
  const uint32_t view = element != 0 && context != 0 ? wordAt(rdram, context + profile.contextViewOffset) : 0;
  if (view == 0) return draw(rdram, ctx, runtime);
  const ElementCall call{rdram, ctx, runtime, atStart, element, view, readGuestScreenWidth(rdram)};
  const auto viewWidth = finiteFloatAt(rdram, view + profile.viewSizeOffset);
  // On a screen 640 wide this takes widths between 4 and 636. An unreadable width goes to
  // drawCorrected.
  if (viewWidth && *viewWidth > 4.0f && *viewWidth < call.screenWidth - 4.0f) {
    resyncView(call);
    return draw(rdram, ctx, runtime);
  }
  drawCorrected(call);
}
