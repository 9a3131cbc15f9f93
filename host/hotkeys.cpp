#include "host/hotkeys.h"

#include <string>

#include "host/host_controls.h"
#include "host/host_volume.h"
#include "host/quick_settings_items.h"
#include "host/quick_settings_parts.h"
#include "input/host_input.h"
#include "input/host_input_sources.h"
#include "input/input_bindings.h"
#include "input/input_settings.h"
#include "rl/raylib.h"
#include "runtime/ps2_runtime.h"

namespace {

struct Modifiers {
  bool alt = false;
  bool control = false;
  bool shift = false;
};

Modifiers heldModifiers(WindowInput& keys) {
  return {keys.isKeyDown(KEY_LEFT_ALT) || keys.isKeyDown(KEY_RIGHT_ALT),
          keys.isKeyDown(KEY_LEFT_CONTROL) || keys.isKeyDown(KEY_RIGHT_CONTROL),
          keys.isKeyDown(KEY_LEFT_SHIFT) || keys.isKeyDown(KEY_RIGHT_SHIFT)};
}

// The action a captured input is bound to, or the capture given up.
void followBindingCapture(HostControls& controls, WindowInput& keys, const PadMenuNavigation& pad) {
  QuickSettingsOverlay& overlay = controls.overlay;
  InputBinding binding;
  bool cancelled = false;
  if (captureRebindInput(binding, cancelled)) {
    const std::string name = inputBindingDisplayName(binding);
    setActionBinding(overlay.captureAction, name);
    overlay.capturing = false;
    showMessage(controls, padActionLabel(overlay.captureAction) + std::string(" -> ") + name + persistSettings(controls));
  } else if (cancelled || pad.back || !keys.isWindowFocused()) {
    overlay.capturing = false;
  }
}

void toggleMute(HostControls& controls) {
  LoopSettings& settings = controls.settings;
  settings.muted = !settings.muted;
  applyHostVolume(controls, true);
  const std::string text = settings.muted ? std::string("Audio: Muted [F3]")
                                          : "Audio: Unmuted (" + std::to_string(settings.volume) + "%)";
  showMessage(controls, text + persistSettings(controls));
}

void pressEscape(HostControls& controls) {
  QuickSettingsOverlay& overlay = controls.overlay;
  if (overlay.open) {
    if (overlay.controlsScreen) {
      overlay.controlsScreen = false;
    } else {
      closeQuickSettings(controls);
    }
  } else if (isMouseCameraEnabled()) {
    // As F5's release: the next start is not captured again.
    setMouseCameraEnabled(false);
    showMessage(controls, "Mouse Camera: Released (RMB Hold active)" + persistSettings(controls));
  }
}

void toggleFastForward(HostControls& controls) {
  controls.fastForwardToggle = !controls.fastForwardToggle;
  showMessage(controls, controls.previousFastForwardToggle
                            ? std::string("Fast-Forward: Off")
                            : "Fast-Forward: " + std::to_string(controls.settings.fastForwardSpeed) + "x [F4]");
}

// The keys that act only while the overlay is closed and the debugger is not drawn.
void handleGameKeys(HostControls& controls, WindowInput& keys, const Modifiers& held) {
  if (keys.isKeyPressed(KEY_F1)) {
    PS2Runtime& runtime = controls.runtime;
    runtime.requestSaveState(held.shift ? kSaveStateRequestLoad : kSaveStateRequestSave,
                             runtime.saveStateSlotPath(controls.slots.current));
  }
  if (held.control) {
    for (int digit = 1; digit <= kBrowserSlotCount; ++digit) {
      if (!keys.isKeyPressed(KEY_ZERO + digit)) continue;
      controls.slots.current = digit;
      showMessage(controls, "Save State Slot: " + std::to_string(digit));
      break;
    }
  }
  if (keys.isKeyPressed(KEY_F4)) {
    if (held.control) {
      applyMenuItemChange(controls, kItemFrameInterp, 1);
    } else {
      toggleFastForward(controls);
    }
  }
  controls.fastForwardHold = keys.isKeyDown(KEY_GRAVE);
  constexpr struct {
    int key;
    QuickSettingsItem item;
  } kSteppedItems[] = {{KEY_F5, kItemMouseCamera}, {KEY_F6, kItemMsaa},   {KEY_F7, kItemAspect},
                       {KEY_F8, kItemInternalScale}, {KEY_F9, kItemFpsCap}, {KEY_F10, kItemDisplayFilter}};
  for (const auto& stepped : kSteppedItems) {
    if (keys.isKeyPressed(stepped.key)) applyMenuItemChange(controls, stepped.item, 1);
  }
}

}  // namespace

void handleHostKeys(HostControls& controls, WindowInput& keys, const PadMenuNavigation& pad, bool padMenuRequest) {
  QuickSettingsOverlay& overlay = controls.overlay;
  controls.fastForwardHold = false;
  overlay.capturingAtFrameStart = overlay.capturing;
  if (overlay.open && overlay.controlsScreen && overlay.capturing) {
    followBindingCapture(controls, keys, pad);
    return;
  }
  if (!keys.isWindowFocused()) return;
  const Modifiers held = heldModifiers(keys);
  if (keys.isKeyPressed(KEY_F12)) controls.screenshotRequested = true;
  if (keys.isKeyPressed(KEY_F2) || pad.menu || padMenuRequest) {
    if (overlay.open) {
      closeQuickSettings(controls);
    } else {
      openQuickSettings(controls);
    }
  }
  if (keys.isKeyPressed(KEY_F3)) toggleMute(controls);
  if (keys.isKeyPressed(KEY_F11) || (held.alt && keys.isKeyPressed(KEY_ENTER))) {
    applyMenuItemChange(controls, kItemDisplayMode, 1);
  }
  if (keys.isKeyPressed(KEY_ESCAPE)) pressEscape(controls);
  if (!overlay.open && controls.runtime.debugActive == 0) handleGameKeys(controls, keys, held);
  if (overlay.open) handleQuickSettingsKeys(controls, keys, pad);
}
