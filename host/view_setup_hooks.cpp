/*
 * Wraps two guest view routines so that they run with arguments scaled by the HUD aspect factor.
 * Each hook first tries to open a slot, which saves the original values and scales registers and
 * guest memory, then runs the guest function, then closes whichever slot belongs to a call that
 * has now returned. The slots live in the shared overlay linker state, not on the host stack,
 * because the hook call that closes one need not be the call that opened it. When any check
 * refuses the correction, the routine runs on its own arguments.
 */
#include <bit>
#include <cmath>

#include "host/display_switches.h"
#include "host/game_profile.h"
#include "host/guest_words.h"
#include "host/hud_correction_hooks.h"
#include "host/overlay_linker_state.h"
#include "kernel/r5900_context.h"
#include "runtime/ps2_runtime.h"

// The view routines draw with corrected arguments while the view record keeps
// the uncorrected ones: a slot holds them from the corrected entry until the
// call returns to its caller, which may be long after a guest thread switch.
namespace {

constexpr uint32_t kRegisterA0 = 4;
constexpr uint32_t kRegisterSp = 29;
constexpr uint32_t kRegisterRa = 31;
constexpr uint32_t kViewExtraOffset = 624;

// The context keeps floating-point registers as raw 32-bit words, so both helpers move the bits
// unchanged and do no numeric conversion.
float fpuRegister(const R5900Context* ctx, uint32_t reg) { return std::bit_cast<float>(ctx->fpr[reg]); }
void setFpuRegister(R5900Context* ctx, uint32_t reg, float value) { ctx->fpr[reg] = std::bit_cast<uint32_t>(value); }

// An active slot of the same view is looked for first, so one view never fills two slots; only
// then is a free one taken. Null means every slot is held by another view, and the callers then
// leave the call uncorrected.
template <typename Slot, size_t count>
Slot* slotFor(Slot (&slots)[count], uint32_t view) {
  for (Slot& slot : slots) {
    if (slot.active != 0 && slot.view == view) return &slot;
  }
  for (Slot& slot : slots) {
    if (slot.active == 0) return &slot;
  }
  return nullptr;
}

// The slot of the call that has just returned to its caller, if any.
template <typename Slot, size_t count>
Slot* returnedSlot(Slot (&slots)[count], const R5900Context* ctx) {
  // The return address alone is not enough, since another guest thread or a nested call may return
  // to the same place. The stack pointer saved at entry tells those calls apart.
  const uint32_t sp = getGprLow32(ctx, kRegisterSp);
  for (Slot& slot : slots) {
    if (slot.active != 0 && slot.callerReturnAddress == ctx->pc && slot.stackPointer == sp) return &slot;
  }
  return nullptr;
}

// Both bounds are exclusive: on a 640-wide screen a width of 200 passes, while 4, 636 and the full
// 640 do not, so views about as wide as the screen stay unscaled.
bool withinScreen(float width, float screenWidth) {
  return std::isfinite(width) && width > 4.0f && width < screenWidth - 4.0f;
}

// The view record an entry at the routine's start may correct; 0 for none.
uint32_t correctableView(uint8_t* rdram, const R5900Context* ctx, PS2Runtime* runtime, uint32_t start) {
  // A pc other than the start means the routine is being resumed partway through. Its arguments
  // were dealt with at the first entry, and scaling again would apply the factor twice.
  if (rdram == nullptr || ctx == nullptr || runtime == nullptr || ctx->pc != start) return 0;
  if (!hudCorrectionActive(runtime)) return 0;
  return getGprLow32(ctx, kRegisterA0);
}

// Every check comes before the first write, so a refused call leaves registers and guest memory as
// they were.
void openViewSetupSlot(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t view = correctableView(rdram, ctx, runtime, activeGameProfile().viewSetupStart);
  if (view == 0) return;
  const float x = fpuRegister(ctx, 12), w = fpuRegister(ctx, 14), c = fpuRegister(ctx, 16), d = fpuRegister(ctx, 18);
  const float screenWidth = readGuestScreenWidth(rdram);
  if (!std::isfinite(x) || !std::isfinite(c) || !std::isfinite(d) || !withinScreen(w, screenWidth)) return;
  ViewSetupSlot* slot = slotFor(overlayLinkerState().viewSlots, view);
  if (slot == nullptr) return;
  // This word is scaled only when it can be read, is finite and is not zero; extraValid records
  // that, so closing restores it only if it was changed here.
  const auto extra = guest_words::read<float>(rdram, view + kViewExtraOffset);
  const bool extraValid = extra && std::isfinite(*extra) && *extra != 0.0f;
  *slot = {1, view, getGprLow32(ctx, kRegisterRa), getGprLow32(ctx, kRegisterSp), x, w, c, d, extra.value_or(0.0f),
           static_cast<uint8_t>(extraValid ? 1 : 0)};
  const float s = hudAspectScale(*runtime);
  if (extraValid) guest_words::write(rdram, view + kViewExtraOffset, *extra * s);
  setFpuRegister(ctx, 14, w * s);
  setFpuRegister(ctx, 18, d * s);
  setFpuRegister(ctx, 16, c * s);
  // Positions shrink towards the middle of the screen, while the other values are simply
  // multiplied. With a 640 screen and s = 0.75, x = 100 becomes 320 + 0.75 * (100 - 320) = 155,
  // and x = 320 stays put.
  setFpuRegister(ctx, 12, screenWidth * 0.5f + s * (x - screenWidth * 0.5f));
}

// Runs after each guest call, but acts only when pc and stack pointer match a slot. If the routine
// stopped midway, the slot stays active for a later call of the hook to close.
void closeViewSetupSlot(uint8_t* rdram, const R5900Context* ctx) {
  ViewSetupSlot* slot = returnedSlot(overlayLinkerState().viewSlots, ctx);
  if (slot == nullptr) return;
  const GameProfile& profile = activeGameProfile();
  guest_words::write(rdram, slot->view + profile.viewPositionOffset, slot->savedF12);
  guest_words::write(rdram, slot->view + profile.viewSizeOffset, slot->savedF14);
  guest_words::write(rdram, slot->view + profile.viewPairBOffset, slot->savedF16);
  guest_words::write(rdram, slot->view + profile.viewScaleXOffset, slot->savedF18);
  if (slot->extraValid != 0) guest_words::write(rdram, slot->view + kViewExtraOffset, slot->savedExtra);
  *slot = ViewSetupSlot{};
}

// Unlike the setup routine, this one is judged by the width already stored in the view record, and
// its horizontal scale is changed in guest memory, not in a register.
void openViewScaleSlot(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const GameProfile& profile = activeGameProfile();
  const uint32_t view = correctableView(rdram, ctx, runtime, profile.viewScaleStart);
  if (view == 0) return;
  const auto size = guest_words::read<float>(rdram, view + profile.viewSizeOffset);
  const auto scaleX = guest_words::read<float>(rdram, view + profile.viewScaleXOffset);
  const float f12 = fpuRegister(ctx, 12);
  if (!size || !withinScreen(*size, readGuestScreenWidth(rdram))) return;
  if (!scaleX || !std::isfinite(*scaleX) || !std::isfinite(f12)) return;
  ViewScaleSlot* slot = slotFor(overlayLinkerState().scaleSlots, view);
  if (slot == nullptr) return;
  *slot = {1, view, getGprLow32(ctx, kRegisterRa), getGprLow32(ctx, kRegisterSp), *scaleX, f12};
  const float s = hudAspectScale(*runtime);
  guest_words::write(rdram, view + profile.viewScaleXOffset, *scaleX * s);
  setFpuRegister(ctx, 12, f12 * s);
}

void closeViewScaleSlot(uint8_t* rdram, const R5900Context* ctx) {
  ViewScaleSlot* slot = returnedSlot(overlayLinkerState().scaleSlots, ctx);
  if (slot == nullptr) return;
  guest_words::write(rdram, slot->view + activeGameProfile().viewScaleXOffset, slot->savedScaleX);
  // The unscaled f12 goes to the same word that openViewSetupSlot reads and scales. A scaled value
  // left here would be scaled once more by the next view setup.
  guest_words::write(rdram, slot->view + kViewExtraOffset, slot->savedF12);
  *slot = ViewScaleSlot{};
}

}  // namespace

// The order is open, run, close. Closing is tried even when this call opened nothing, because it
// may be the resumed end of a call corrected earlier.
void viewSetupHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const GuestFunction function = activeGameProfile().viewSetupFunction;
  if (function == nullptr) return;
  openViewSetupSlot(rdram, ctx, runtime);
  function(rdram, ctx, runtime);
  if (rdram != nullptr && ctx != nullptr) closeViewSetupSlot(rdram, ctx);
}

void viewScaleHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const GuestFunction function = activeGameProfile().viewScaleFunction;
  if (function == nullptr) return;
  openViewScaleSlot(rdram, ctx, runtime);
  function(rdram, ctx, runtime);
  if (rdram != nullptr && ctx != nullptr) closeViewScaleSlot(rdram, ctx);
}
