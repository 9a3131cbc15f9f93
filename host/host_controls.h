#pragma once
// What the hotkeys, the quick settings items, the overlay and the slot
// actions share: the loop's live settings with the objects they switch, and
// the user-interface state the host loop keeps for the whole run. Main
// thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/frame_pacing.h"
#include "host/loop_settings.h"
#include "host/osd_message.h"
#include "host/quick_settings_overlay.h"
#include "host/save_slots.h"
#include "rl/raylib.h"

class FrameInterpolator;
struct GlInteropState;
class PS2Runtime;
struct LiveSettings;
struct WindowClientSize;
namespace ps2_present {
class FrameInterpPresenter;
}

struct HostControls {
  HostControls(PS2Runtime& runtime, LoopSettings& settings, ps2_present::FrameInterpPresenter& presenter,
               FrameInterpolator& interpolator, Texture2D& frameTexture, PacingClock& clock)
      : runtime(runtime),
        settings(settings),
        presenter(presenter),
        interpolator(interpolator),
        frameTexture(frameTexture),
        clock(clock) {}
  HostControls(const HostControls&) = delete;
  HostControls& operator=(const HostControls&) = delete;

  PS2Runtime& runtime;
  LoopSettings& settings;
  ps2_present::FrameInterpPresenter& presenter;
  FrameInterpolator& interpolator;
  Texture2D& frameTexture;
  PacingClock& clock;

  // The OpenGL side of the renderer's shared images; null without a window.
  GlInteropState* interop = nullptr;
  bool headless = true;
  bool presenterReady = false;
  bool guestVsyncPacing = false;
  SwapWaitWatch swapWatch;

  OsdMessage message;
  float lastMasterVolume = -1.0f;
  SaveSlots slots;
  QuickSettingsOverlay overlay;
  bool fastForwardToggle = false;
  bool previousFastForwardToggle = false;  // at the start of the frame
  bool fastForwardHold = false;            // the grave-accent key in this frame
  bool pausedForFocus = false;
  bool screenshotRequested = false;
  bool sharedFramePresented = false;  // this frame came from the renderer's shared image
  uint64_t lastStatusSequence = 0;
};

void showMessage(HostControls& controls, std::string_view text, bool ok = true);

// The values "settings.ini" is rebuilt from, with the window's size.
LiveSettings liveSettings(const HostControls& controls);
// Writes "settings.ini" from the live values; " (Saved)" when it was
// written, else nothing, for the message that reports the change.
std::string persistSettings(HostControls& controls);
// The same just after the window was resized or left fullscreen: the window
// reports its new size only from the next frame, so the size asked for (or
// none) stands in for it.
std::string persistSettingsAfterResize(HostControls& controls, const std::optional<WindowClientSize>& requested);

// After a display change: the renderer's picture is exported again on the
// next frame, and the motion between the last two pictures is stale.
void resetDisplay(HostControls& controls);
void refreshWindowTitle(const HostControls& controls);
// The swap interval and frame target for the cap and vsync, and the refresh
// rate interpolation blends for; whether the swap waits is watched afresh.
void applyFrameTarget(HostControls& controls);
// After each shown frame: once the frames show that the swap does not wait
// for vsync, the loop holds the cap itself, as with vsync off.
void followSwapWait(HostControls& controls);

// Remembers what the start of a run reports: the mailbox sequence and the
// save-state generation.
void noteGameThreadReports(HostControls& controls);
// A new status from the game thread becomes the message; a new save-state
// generation marks the slot table for a rescan.
void followGameThreadReports(HostControls& controls);

// Pauses while the window is unfocused when the setting asks for it, and
// resumes when it no longer does.
void followFocus(HostControls& controls, bool focused);
void resumeAfterFocusPause(HostControls& controls);
// Fast-forward while the toggle is on or the hold key is down, unless paused.
void applyFastForward(HostControls& controls);
