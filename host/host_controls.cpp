/*
 * Carries out what the user and the game thread ask of the host loop, with all state reached
 * through one HostControls. Saving rebuilds a complete LiveSettings from the runtime, the loop
 * settings and the input module, so a change made in one of them is picked up without extra
 * bookkeeping. The functions that follow something compare a remembered value with the current one
 * and act on a difference, so they can be called every frame. noteGameThreadReports has to run
 * before the first followGameThreadReports, or a report that was already there would count as new.
 */
#include "host/host_controls.h"

#include <mutex>

#include "gs/vulkan/gs_vulkan_backend.h"
#include "host/display_switches.h"
#include "host/frame_interpolator.h"
#include "host/frame_pacing.h"
#include "host/frame_presenter.h"
#include "host/gl_interop.h"
#include "host/persist_settings.h"
#include "input/input_bindings.h"
#include "input/input_settings.h"
#include "runtime/active_vulkan_backend.h"
#include "runtime/ps2_runtime.h"

namespace {

// 0 without a monitor.
int currentMonitorRefreshHz() {
  // raylib's monitor queries need an open window, so that is tested first.
  if (!IsWindowReady() || GetMonitorCount() < 1) return 0;
  return GetMonitorRefreshRate(GetCurrentMonitor());
}

// A swap that does not wait shows frames at the pace the loop keeps, as with vsync off.
void setFrameTarget(HostControls& controls, int monitorRefreshHz) {
  const LoopSettings& settings = controls.settings;
  const bool swapWaits = controls.swapWatch.swapWaits();
  controls.guestVsyncPacing = applyVsyncAndFpsCap(settings.fpsCap, settings.guestVsyncHz, settings.vsync, swapWaits);
  // The monitor's rate counts as the swap rate only when vsync is on and the swap was seen to
  // wait; with either missing, the call is the same as with vsync off.
  controls.interpolator.setHostRefreshHz(
      interpolationHostRefreshHz(settings.fpsCap, settings.vsync && swapWaits, monitorRefreshHz));
}

void fillRuntimeValues(const PS2Runtime& runtime, LiveSettings& live) {
  live.aspect = static_cast<AspectMode>(runtime.aspectMode);
  live.hudAspect4x3 = runtime.hudAspect4x3 != 0;
  live.gsBackend = runtime.gsBackend;
  live.mipmaps = runtime.mipmapsEnabled != 0;
  live.deadzone = runtime.stickDeadzone;
  // Without a Vulkan renderer owned by this runtime the callback does not run, and live.vulkan
  // keeps its initial value.
  withOwnedVulkanBackend(runtime, [&live](ActiveVulkanBackend& registration) {
    const GSVulkanBackend& backend = *registration.backend;
    live.vulkan = VulkanLiveSettings{static_cast<int>(backend.scaleY()), static_cast<int>(backend.msaaSamples()),
                                     static_cast<int>(backend.anisotropy()), backend.texturePackDirectory()};
  });
}

void fillLoopValues(const HostControls& controls, LiveSettings& live) {
  const LoopSettings& settings = controls.settings;
  live.headless = controls.headless;
  live.filter = settings.filter;
  live.frameInterp = settings.frameInterp;
  live.sharpness = settings.sharpness;
  live.dither = settings.dither;
  live.gamma = settings.gamma;
  live.postFx = settings.postFx;
  live.pauseUnfocused = settings.pauseUnfocused;
  live.fastForwardSpeed = settings.fastForwardSpeed;
  live.maxFps = settings.fpsCap;
  live.vsync = settings.vsync;
  live.vsyncHz = static_cast<int>(settings.guestVsyncHz);
  live.fullscreen = settings.fullscreen;
  live.windowSize = settings.windowSize;
  if (IsWindowReady()) live.windowClient = WindowClientSize{GetScreenWidth(), GetScreenHeight()};
  live.volume = settings.volume;
  live.muted = settings.muted;
  live.muteUnfocused = settings.muteUnfocused;
}

void fillInputValues(LiveSettings& live) {
  live.controlPreset = getControlPreset();
  live.rumble = isRumbleEnabled();
  live.mouseCamera = isMouseCameraEnabled();
  live.mouseSensitivity = getMouseSensitivity();
  live.mouseInvertY = isMouseInvertY();
  live.changedBindings = serializeControlBindings();
}

std::string persist(HostControls& controls, LiveSettings& live) {
  const bool saved = persistLiveSettings(live);
  // The window-size text is read back after the call and kept whether or not the write succeeded,
  // so the loop settings and the snapshot agree.
  controls.settings.windowSize = live.windowSize;
  return saved ? " (Saved)" : "";
}

}  // namespace

void showMessage(HostControls& controls, std::string_view text, bool ok) {
  showOsdMessage(controls.message, text, ok, controls.clock.nowNs());
}

LiveSettings liveSettings(const HostControls& controls) {
  LiveSettings live;
  fillRuntimeValues(controls.runtime, live);
  fillLoopValues(controls, live);
  fillInputValues(live);
  return live;
}

std::string persistSettings(HostControls& controls) {
  LiveSettings live = liveSettings(controls);
  return persist(controls, live);
}

std::string persistSettingsAfterResize(HostControls& controls, const std::optional<WindowClientSize>& requested) {
  LiveSettings live = liveSettings(controls);
  // Replaces the size liveSettings just measured, which is still the old one; with no value, no
  // client size is passed on.
  live.windowClient = requested;
  return persist(controls, live);
}

void resetDisplay(HostControls& controls) {
  // With an unchanged vertical-blank count the last shared slot would simply be shown again, so a
  // change made between two blanks needs the forced export.
  if (controls.interop != nullptr) controls.interop->forceExport = 1;
  controls.presenter.invalidateFlow();
}

void refreshWindowTitle(const HostControls& controls) {
  WindowTitleInputs title;
  title.baseTitle = controls.runtime.windowTitle;
  title.fpsCap = controls.settings.fpsCap;
  title.filter = controls.settings.filter;
  title.presenterReady = controls.presenterReady;
  title.vsync = controls.settings.vsync;
  title.aspectMode = controls.runtime.aspectMode;
  updateWindowTitle(title);
}

void applyFrameTarget(HostControls& controls) {
  const int monitorRefreshHz = currentMonitorRefreshHz();
  // The watch restarts first because setFrameTarget asks it whether the swap waits; in the other
  // order the answer would belong to the former settings.
  controls.swapWatch.restart(controls.settings.vsync, controls.settings.fpsCap, monitorRefreshHz);
  setFrameTarget(controls, monitorRefreshHz);
}

void followSwapWait(HostControls& controls) {
  if (controls.swapWatch.frameShown(controls.clock.nowNs())) setFrameTarget(controls, currentMonitorRefreshHz());
}

void noteGameThreadReports(HostControls& controls) {
  {
    HostStatusMailbox& mailbox = controls.runtime.statusMailbox;
    std::lock_guard<std::mutex> lock(mailbox.mutex);
    controls.lastStatusSequence = mailbox.sequence;
  }
  // The generation is atomic and is read outside the mailbox lock.
  controls.slots.lastGeneration = controls.runtime.saveStateGeneration.load(std::memory_order_acquire);
}

void followGameThreadReports(HostControls& controls) {
  {
    HostStatusMailbox& mailbox = controls.runtime.statusMailbox;
    std::lock_guard<std::mutex> lock(mailbox.mutex);
    // The mailbox holds one text, so if the sequence went from 4 to 6 since the last call, a
    // single message appears, with the text found now.
    if (mailbox.sequence != controls.lastStatusSequence) {
      controls.lastStatusSequence = mailbox.sequence;
      // The text is passed as a view into the mailbox, so the lock is held until showMessage
      // returns.
      showMessage(controls, mailbox.text, mailbox.ok != 0);
    }
  }
  const uint64_t generation = controls.runtime.saveStateGeneration.load(std::memory_order_acquire);
  if (generation != controls.slots.lastGeneration) {
    controls.slots.lastGeneration = generation;
    // Only a mark is set here, so several new generations between two calls lead to one refresh
    // request.
    controls.slots.browser.refreshPending = 1;
  }
}

void followFocus(HostControls& controls, bool focused) {
  // pausedForFocus turns this condition into two edges: one setPaused(true) when the pause becomes
  // wanted, one resume when focus returns or the setting is switched off. Calls in between leave
  // the pause alone.
  const bool wantsPause = controls.settings.pauseUnfocused && !focused;
  if (wantsPause && !controls.pausedForFocus) {
    controls.runtime.setPaused(true);
    controls.pausedForFocus = true;
    controls.presenter.invalidateFlow();
  } else if (!wantsPause && controls.pausedForFocus) {
    resumeAfterFocusPause(controls);
  }
}

void resumeAfterFocusPause(HostControls& controls) {
  // Cleared together with the pause; left set, it would make a later followFocus resume a game
  // that was paused for another reason.
  controls.pausedForFocus = false;
  controls.runtime.setPaused(false);
  controls.presenter.invalidateFlow();
}

void applyFastForward(HostControls& controls) {
  PS2Runtime& runtime = controls.runtime;
  const int speed = controls.settings.fastForwardSpeed;
  const bool paused = runtime.paused.load(std::memory_order_acquire) != 0;
  // A pause overrides both the toggle and the key but does not clear the toggle, so fast-forward
  // comes back on the first call after the pause ends.
  const bool wanted = (controls.fastForwardToggle || controls.fastForwardHold) && !paused;
  const bool on = runtime.fastForward.load(std::memory_order_acquire) != 0;
  if (wanted != on) {
    runtime.setFastForward(wanted, speed);
    if (wanted) controls.presenter.invalidateFlow();
  } else if (wanted && runtime.fastForwardSpeed != speed) {
    // Already on, but at another speed: running at 2 with the setting moved to 4, wanted equals
    // on, yet the speeds differ and 4 is applied.
    runtime.setFastForward(true, speed);
    controls.presenter.invalidateFlow();
  }
}
