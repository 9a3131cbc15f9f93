/*
 * Supplies a labelled separator and input event calls on top of ImGui 1.86. Key, modifier and
 * mouse events write straight into the IO record, so they must come before ImGui::NewFrame reads
 * it. Gamepad events take a longer way: the value is stored per key in a process-wide array, and
 * the navigation inputs are then rebuilt from that array.
 */
#include "debugger/imgui_shims.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace imgui_shim {
namespace {

constexpr float kLeadingRule = 20.0f;
constexpr float kRuleThickness = 2.0f;
constexpr float kVerticalPadding = 3.0f;

constexpr size_t kGamepadKeyCount = static_cast<size_t>(GamepadKey::count);

// Each navigation input and the gamepad keys that drive it, as 1.86 names
// them: Activate is Cross or A, Cancel Circle or B, Input Triangle or Y,
// Menu Square or X; the shoulders move focus and tweak.
struct NavInputKeys {
    ImGuiNavInput input;
    GamepadKey key;
};
// The shoulder keys l1 and r1 appear twice, because each drives both a focus step and a tweak
// speed. An input should appear once, since a later entry would overwrite an earlier one.
constexpr NavInputKeys kNavInputKeys[] = {
    {ImGuiNavInput_Activate, GamepadKey::faceDown},     {ImGuiNavInput_Cancel, GamepadKey::faceRight},
    {ImGuiNavInput_Input, GamepadKey::faceUp},          {ImGuiNavInput_Menu, GamepadKey::faceLeft},
    {ImGuiNavInput_DpadLeft, GamepadKey::dpadLeft},     {ImGuiNavInput_DpadRight, GamepadKey::dpadRight},
    {ImGuiNavInput_DpadUp, GamepadKey::dpadUp},         {ImGuiNavInput_DpadDown, GamepadKey::dpadDown},
    {ImGuiNavInput_LStickLeft, GamepadKey::lStickLeft}, {ImGuiNavInput_LStickRight, GamepadKey::lStickRight},
    {ImGuiNavInput_LStickUp, GamepadKey::lStickUp},     {ImGuiNavInput_LStickDown, GamepadKey::lStickDown},
    {ImGuiNavInput_FocusPrev, GamepadKey::l1},          {ImGuiNavInput_FocusNext, GamepadKey::r1},
    {ImGuiNavInput_TweakSlow, GamepadKey::l1},          {ImGuiNavInput_TweakFast, GamepadKey::r1},
};

// Starts with all keys at rest and is shared by all callers, whichever IO record they pass.
std::array<float, kGamepadKeyCount>& gamepadKeyValues() {
    static std::array<float, kGamepadKeyCount> values{};
    return values;
}

}  // namespace

void SeparatorText(const char* label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 textSize = ImGui::CalcTextSize(label);
    const float width = std::max(ImGui::GetContentRegionAvail().x, kLeadingRule + textSize.x);
    const float height = textSize.y + 2.0f * kVerticalPadding;
    // Drawing through the draw list takes up no layout space, so this reserves the area. The start
    // position is read before it because Dummy moves the cursor on.
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImU32 ruleColour = ImGui::GetColorU32(ImGuiCol_Separator);
    const float ruleY = start.y + height * 0.5f;
    const float textX = start.x + kLeadingRule + style.ItemSpacing.x;
    drawList->AddLine(ImVec2(start.x, ruleY), ImVec2(start.x + kLeadingRule, ruleY), ruleColour, kRuleThickness);
    drawList->AddText(ImVec2(textX, start.y + kVerticalPadding), ImGui::GetColorU32(ImGuiCol_Text), label);
    const float afterText = textX + textSize.x + style.ItemSpacing.x;
    // The right-hand rule needs room. With a 60 pixel label and spacing 8, the text ends at 20 + 8
    // + 60 + 8 = 96: a 300 pixel region gets a rule from 96 to 300, one of 90 gets none.
    if (afterText < start.x + width) {
        drawList->AddLine(ImVec2(afterText, ruleY), ImVec2(start.x + width, ruleY), ruleColour, kRuleThickness);
    }
}

void addKeyEvent(ImGuiIO& io, int key, bool down) {
    // Codes outside KeysDown are dropped, which also covers negative ones.
    if (key >= 0 && key < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[key] = down;
}

void addModifierEvent(ImGuiIO& io, Modifier modifier, bool down) {
    switch (modifier) {
        case Modifier::ctrl: io.KeyCtrl = down; break;
        case Modifier::shift: io.KeyShift = down; break;
        case Modifier::alt: io.KeyAlt = down; break;
        case Modifier::super: io.KeySuper = down; break;
    }
}

void addMousePosEvent(ImGuiIO& io, float x, float y) { io.MousePos = ImVec2(x, y); }

void addMouseButtonEvent(ImGuiIO& io, int button, bool down) {
    if (button >= 0 && button < IM_ARRAYSIZE(io.MouseDown)) io.MouseDown[button] = down;
}

void addMouseWheelEvent(ImGuiIO& io, float horizontal, float vertical) {
    // Adds instead of assigning, so several wheel events before one frame sum up; ImGui clears
    // both totals when the frame ends.
    io.MouseWheelH += horizontal;
    io.MouseWheel += vertical;
}

void addGamepadKeyEvent(ImGuiIO& io, GamepadKey key, bool down) {
    addGamepadAnalogEvent(io, key, down, down ? 1.0f : 0.0f);
}

void addGamepadAnalogEvent(ImGuiIO& io, GamepadKey key, bool down, float value) {
    const auto index = static_cast<size_t>(key);
    // Rejects GamepadKey::count and anything above it, which have no slot.
    if (index >= kGamepadKeyCount) return;
    std::array<float, kGamepadKeyCount>& values = gamepadKeyValues();
    // A key reported as up is stored as 0, whatever value came with it.
    values[index] = down ? value : 0.0f;
    for (const NavInputKeys& entry : kNavInputKeys) io.NavInputs[entry.input] = values[static_cast<size_t>(entry.key)];
}

}  // namespace imgui_shim
