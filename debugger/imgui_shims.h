#pragma once
// Stand-ins for the Dear ImGui calls this debugger is written against that
// the installed 1.86 lacks: the labelled separator, and the input events,
// which 1.86 takes as plain state in its IO record (KeysDown indexed through
// KeyMap, the modifier flags, MousePos, MouseDown, MouseWheel/MouseWheelH,
// and the gamepad as NavInputs).

#include <imgui.h>

namespace imgui_shim {

// A horizontal rule with the label set into it, left-aligned.
void SeparatorText(const char* label);

enum class Modifier { ctrl, shift, alt, super };

// Keys are the host's key codes, which index KeysDown directly.
void addKeyEvent(ImGuiIO& io, int key, bool down);
void addModifierEvent(ImGuiIO& io, Modifier modifier, bool down);
void addMousePosEvent(ImGuiIO& io, float x, float y);
void addMouseButtonEvent(ImGuiIO& io, int button, bool down);
void addMouseWheelEvent(ImGuiIO& io, float horizontal, float vertical);

// The gamepad keys of later ImGui versions.
enum class GamepadKey {
    start, back, faceLeft, faceRight, faceUp, faceDown, dpadLeft, dpadRight, dpadUp, dpadDown,
    l1, r1, l2, r2, l3, r3, lStickLeft, lStickRight, lStickUp, lStickDown,
    rStickLeft, rStickRight, rStickUp, rStickDown, count
};

// 1.86 clears NavInputs after every frame, so each key's last event is kept
// (one context per process, as the binding has) and every event writes the
// whole of NavInputs again; keys 1.86 has no navigation input for are kept
// and read by nothing.
void addGamepadKeyEvent(ImGuiIO& io, GamepadKey key, bool down);
void addGamepadAnalogEvent(ImGuiIO& io, GamepadKey key, bool down, float value);

}  // namespace imgui_shim
