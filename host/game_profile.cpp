/*
 * Holds the active game profile and turns its addresses into registered hooks. installGameProfile
 * stores the profile first, because the start-up callbacks and the hooks look it up through
 * activeGameProfile, and then hands the same data to the override, range, overlay and movie
 * registrations. An address of 0 or a null function means that the game has no such routine, and
 * its hook is left out. readGuestScreenWidth uses the stored profile later, while the guest runs.
 */
#include "host/game_profile.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "host/crash_diagnostics.h"
#include "host/game_hooks.h"
#include "host/guest_words.h"
#include "host/hud_correction_hooks.h"
#include "host/overlay_linker_state.h"
#include "runtime/game_movie_addresses.h"
#include "runtime/overlay_registry.h"

namespace {

constexpr char kHudOverlayName[] = "gcmn.prg";

// An empty or reversed range counts as unset, just like a zero start or a null function.
bool rangeIsSet(uint32_t start, uint32_t end, GuestFunction function) {
  return start != 0 && start < end && function != nullptr;
}

void registerOverrideIfSet(uint32_t guestPc, GuestFunction hook) {
  if (guestPc != 0) registerFunctionOverride(guestPc, hook);
}

void registerOverrides(const GameProfile& profile) {
  // The function is required as well as the address: projectionAspectHook calls it to do the real
  // work, and without it would return having done nothing.
  if (profile.projectionPc != 0 && profile.projectionFunction != nullptr) {
    registerFunctionOverride(profile.projectionPc, projectionAspectHook);
  }
  registerOverrideIfSet(profile.analogStickPc, analogStickAngleHook);
  registerOverrideIfSet(profile.iopHeapFreePc, iopHeapFreeHook);
  registerOverrideIfSet(profile.iopHeapFreeAltPc, iopHeapFreeHook);
  registerOverrideIfSet(profile.softDoubleAddPc, softDoubleAddHook);
  registerOverrideIfSet(profile.softDoubleSubPc, softDoubleSubHook);
  registerOverrideIfSet(profile.softDoubleToUInt64Pc, softDoubleToUInt64Hook);
  registerOverrideIfSet(profile.softFloatToUInt64Pc, softFloatToUInt64Hook);
}

void registerRangeHooks(const GameProfile& profile) {
  if (rangeIsSet(profile.viewSetupStart, profile.viewSetupEnd, profile.viewSetupFunction)) {
    registerRangeFunctionHook(profile.viewSetupStart, profile.viewSetupEnd, profile.viewSetupFunction, viewSetupHook);
  }
  if (rangeIsSet(profile.viewScaleStart, profile.viewScaleEnd, profile.viewScaleFunction)) {
    registerRangeFunctionHook(profile.viewScaleStart, profile.viewScaleEnd, profile.viewScaleFunction, viewScaleHook);
  }
  if (rangeIsSet(profile.elementDrawStart, profile.elementDrawEnd, profile.elementDrawFunction)) {
    registerRangeFunctionHook(profile.elementDrawStart, profile.elementDrawEnd, profile.elementDrawFunction,
                              elementDrawHook);
  }
}

// Overlay hooks are keyed by overlay name and function, not by address. For the two anchors the
// range only decides whether the profile describes the routine; it is not passed on.
void registerOverlayHooks(const GameProfile& profile) {
  if (rangeIsSet(profile.anchorX1Start, profile.anchorX1End, profile.anchorX1Function)) {
    registerOverlayFunctionHook(kHudOverlayName, profile.anchorX1Function, anchorX1Hook);
  }
  if (rangeIsSet(profile.anchorX2Start, profile.anchorX2End, profile.anchorX2Function)) {
    registerOverlayFunctionHook(kHudOverlayName, profile.anchorX2Function, anchorX2Hook);
  }
  if (profile.drawNestingFunction != nullptr) {
    registerOverlayFunctionHook(kHudOverlayName, profile.drawNestingFunction, drawNestingHook);
  }
  if (profile.objectXPc != 0 && profile.objectXFunction != nullptr) {
    registerOverlayFunctionHook(kHudOverlayName, profile.objectXFunction, objectXHook);
  }
}

// The movie words go to the runtime as plain values; empty slots name none.
void registerMovieAddresses(const GameProfile& profile) {
  GameMovieAddresses movie;
  movie.currentStream = profile.mpegStreamWord;
  movie.objectTable = profile.mpegObjectTable;
  // Without a table the object list stays empty; with one, all nine entries are copied, zeros
  // included, so positions are kept.
  if (movie.objectTable != 0) movie.objects.assign(std::begin(profile.mpegObjects), std::end(profile.mpegObjects));
  movie.resetFlag = profile.mpegResetFlag;
  for (const uint32_t slot : profile.mpegObjectSlots) {
    // Zero slots are dropped and the rest close up: A, 0, B becomes A, B.
    if (slot != 0) movie.objectSlots.push_back(slot);
  }
  movie.workFunction1C = profile.mpegWorkFunction1C;
  movie.workFunction24 = profile.mpegWorkFunction24;
  registerGameMovieAddresses(movie);
}

}  // namespace

GameProfile& activeGameProfile() {
  // Created on first use: the profile is installed during static
  // initialisation, in no fixed order with other files.
  static GameProfile profile;
  return profile;
}

void installGameProfile(const GameProfile& profile) {
  // Assigned in place, so references obtained earlier from activeGameProfile see the new values.
  activeGameProfile() = profile;
  // Without buffering, lines printed just before a crash are not lost in memory.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  installCrashExceptionFilter(profile.titleWord);
  for (void (*callback)() : profile.startupCallbacks) {
    // An empty slot is skipped and does not end the list.
    if (callback != nullptr) callback();
  }
  // Registration follows the callbacks, so they run before these hooks are in place. It reads the
  // profile argument: when that is a separate object, a callback's change to activeGameProfile
  // reaches the hooks but not these registrations.
  registerOverrides(profile);
  registerRangeHooks(profile);
  registerOverlayHooks(profile);
  registerMovieAddresses(profile);
  registerStateExtension({kOverlayLinkerStateName, overlayLinkerIsIdle, saveOverlayLinkerState,
                          loadOverlayLinkerState});
}

float readGuestScreenWidth(const uint8_t* rdram) {
  constexpr float kDefaultWidth = 512.0f;
  const uint32_t address = activeGameProfile().screenWidthAddress;
  if (address == 0 || rdram == nullptr) return kDefaultWidth;
  const auto width = guest_words::read<float>(rdram, address);
  // The finite test is needed for NaN, which would pass both range comparisons. 640.0 is returned
  // as it is, while 32.0 gives 512.0.
  if (!width || !std::isfinite(*width) || *width < 64.0f || *width > 4096.0f) return kDefaultWidth;
  return *width;
}
