#include "debugger/imgui_shims.h"

#include <algorithm>

namespace imgui_shim {
namespace {

constexpr float kLeadingRule = 20.0f;
constexpr float kRuleThickness = 2.0f;
constexpr float kVerticalPadding = 3.0f;

}  // namespace

void SeparatorText(const char* label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 textSize = ImGui::CalcTextSize(label);
    const float width = std::max(ImGui::GetContentRegionAvail().x, kLeadingRule + textSize.x);
    const float height = textSize.y + 2.0f * kVerticalPadding;
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImU32 ruleColour = ImGui::GetColorU32(ImGuiCol_Separator);
    const float ruleY = start.y + height * 0.5f;
    const float textX = start.x + kLeadingRule + style.ItemSpacing.x;
    drawList->AddLine(ImVec2(start.x, ruleY), ImVec2(start.x + kLeadingRule, ruleY), ruleColour, kRuleThickness);
    drawList->AddText(ImVec2(textX, start.y + kVerticalPadding), ImGui::GetColorU32(ImGuiCol_Text), label);
    const float afterText = textX + textSize.x + style.ItemSpacing.x;
    if (afterText < start.x + width) {
        drawList->AddLine(ImVec2(afterText, ruleY), ImVec2(start.x + width, ruleY), ruleColour, kRuleThickness);
    }
}

void addKeyEvent(ImGuiIO& io, int key, bool down) {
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
    io.MouseWheelH += horizontal;
    io.MouseWheel += vertical;
}

}  // namespace imgui_shim
