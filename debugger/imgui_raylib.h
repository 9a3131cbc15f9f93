#pragma once
// The raylib-ImGui binding ("imgui_impl_raylib"): one ImGui context for the
// process, fed from raylib's window, keyboard, mouse, focus and (while ImGui
// navigates by gamepad) gamepad 0 each frame,
// its draw lists rendered as textured triangles through rlgl. Main thread
// only, between raylib's begin and end of drawing.

#include <array>

#include <imgui.h>

#include "debugger/imgui_shims.h"
#include "rl/raylib.h"

void imguiRaylibSetup(bool dark);
void imguiRaylibBegin();
void imguiRaylibEnd();
void imguiRaylibShutdown();

void imguiRaylibInitPlatform();
void imguiRaylibNewFrame(float deltaTime);
bool imguiRaylibProcessEvents();
void imguiRaylibRenderDrawData(ImDrawData* drawData);
void imguiRaylibSetupKeymap();
// Gamepad 0's movement of the axis as analog events of its two keys.
void imguiRaylibGamepadAxisToKeys(int axis, imgui_shim::GamepadKey negativeKey, imgui_shim::GamepadKey positiveKey);

const char* imguiRaylibGetClipboardText(void* userData);
void imguiRaylibSetClipboardText(void* userData, const char* text);

// The pieces of the frame steps that decide without touching the window.

// 13 pixels, times the vertical DPI scale and rounded up unless the window
// renders at high DPI itself.
float imguiDefaultFontPixels(float dpiScaleY, bool highDpiWindow);

// An axis's movement as the values of its two keys: past 0.2 to one side
// that side's key is down by how far the axis moved; a key at 0 is up.
struct ImguiAxisKeyValues {
    float negative;
    float positive;
};
ImguiAxisKeyValues imguiGamepadAxisKeyValues(float movement);

// ImGui cursor -> raylib cursor.
using ImguiCursorTable = std::array<int, ImGuiMouseCursor_COUNT>;
ImguiCursorTable imguiRaylibCursorTable();

struct ImguiCursorChange {
    enum class Action { keep, hide, show } action = Action::keep;
    int raylibCursor = MOUSE_CURSOR_DEFAULT;
};
// Sets the system cursor only when ImGui's wanted cursor changed (or ImGui
// draws its own); lastCursor follows the wanted one.
ImguiCursorChange imguiCursorChange(int& lastCursor, int wantedCursor, bool imguiDrawsCursor,
                                    const ImguiCursorTable& table);

struct ImguiScissorBox {
    int x;
    int y;
    int width;
    int height;
};
// A command's clip rectangle as a GL scissor box, whose origin is the bottom left.
ImguiScissorBox imguiScissorBox(const ImVec4& clipRect, const ImVec2& displayPos, float displayHeight,
                                const ImVec2& scale);

enum class ImguiTextureFormat { alpha8, rgba32 };
// Alpha-8 pixels become an 8-bit grayscale texture, RGBA pixels an 8-bit RGBA one.
Texture2D imguiRaylibCreateTexture(const unsigned char* pixels, int width, int height, ImguiTextureFormat format);
