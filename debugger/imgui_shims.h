#pragma once
// Stand-ins for the Dear ImGui calls this debugger is written against that
// the installed 1.86 lacks: the labelled separator, and the input events,
// which 1.86 takes as plain state in its IO record (KeysDown indexed through
// KeyMap, the modifier flags, MousePos, MouseDown, MouseWheel/MouseWheelH).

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

}  // namespace imgui_shim
