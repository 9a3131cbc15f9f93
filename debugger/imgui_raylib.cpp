/*
 * Joins one ImGui context to the raylib window, with the state both sides share held in the file's
 * single binding record. imguiRaylibSetup has to run first, with the window open, because it
 * creates the context and fills the key map, font and cursor table. In a frame, imguiRaylibBegin
 * sets sizes and time, turns raylib input into ImGui IO state and calls ImGui::NewFrame. The
 * interface is built after that, and imguiRaylibEnd sends the finished draw lists to rlgl.
 * imguiRaylibShutdown gives back the font texture, the marker block and the context, after which
 * setup can run again.
 */
#include "debugger/imgui_raylib.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "debugger/imgui_shims.h"
#include "rl/rlgl.h"

namespace {

// One past KEY_KB_MENU, which is 348 and the highest code in the list below. A key with a higher
// code needs a larger count, or forwardedKeyTable would write outside its array.
constexpr int kRaylibKeyCount = 349;
constexpr float kDefaultFontPixels = 13.0f;
// Used when the host reports a frame time of zero or less, because ImGui needs time to move
// forward between frames.
constexpr float kMinimumDeltaTime = 0.001f;

// The raylib keys handed to ImGui; 1.86 indexes its key state by the host's
// own codes, so each is forwarded under its raylib code.
constexpr int kForwardedKeys[] = {
    KEY_SPACE, KEY_APOSTROPHE, KEY_COMMA, KEY_MINUS, KEY_PERIOD, KEY_SLASH, KEY_ZERO, KEY_ONE, KEY_TWO,
    KEY_THREE, KEY_FOUR, KEY_FIVE, KEY_SIX, KEY_SEVEN, KEY_EIGHT, KEY_NINE, KEY_SEMICOLON, KEY_EQUAL,
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M, KEY_N,
    KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
    KEY_LEFT_BRACKET, KEY_BACKSLASH, KEY_RIGHT_BRACKET, KEY_GRAVE, KEY_ESCAPE, KEY_ENTER, KEY_TAB,
    KEY_BACKSPACE, KEY_INSERT, KEY_DELETE, KEY_RIGHT, KEY_LEFT, KEY_DOWN, KEY_UP, KEY_PAGE_UP,
    KEY_PAGE_DOWN, KEY_HOME, KEY_END, KEY_CAPS_LOCK, KEY_SCROLL_LOCK, KEY_NUM_LOCK, KEY_PRINT_SCREEN,
    KEY_PAUSE, KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11,
    KEY_F12, KEY_KP_0, KEY_KP_1, KEY_KP_2, KEY_KP_3, KEY_KP_4, KEY_KP_5, KEY_KP_6, KEY_KP_7, KEY_KP_8,
    KEY_KP_9, KEY_KP_DECIMAL, KEY_KP_DIVIDE, KEY_KP_MULTIPLY, KEY_KP_SUBTRACT, KEY_KP_ADD, KEY_KP_ENTER,
    KEY_KP_EQUAL, KEY_LEFT_SHIFT, KEY_LEFT_CONTROL, KEY_LEFT_ALT, KEY_LEFT_SUPER, KEY_RIGHT_SHIFT,
    KEY_RIGHT_CONTROL, KEY_RIGHT_ALT, KEY_RIGHT_SUPER, KEY_KB_MENU,
};
// Adding or removing a key above means changing this count too, so an accidental edit of the list
// stops the build.
static_assert(std::size(kForwardedKeys) == 105);

// ImGui's named keys, which it reads through KeyMap.
constexpr std::pair<ImGuiKey, int> kNamedKeys[] = {
    {ImGuiKey_Tab, KEY_TAB},          {ImGuiKey_LeftArrow, KEY_LEFT}, {ImGuiKey_RightArrow, KEY_RIGHT},
    {ImGuiKey_UpArrow, KEY_UP},       {ImGuiKey_DownArrow, KEY_DOWN}, {ImGuiKey_PageUp, KEY_PAGE_UP},
    {ImGuiKey_PageDown, KEY_PAGE_DOWN}, {ImGuiKey_Home, KEY_HOME},    {ImGuiKey_End, KEY_END},
    {ImGuiKey_Insert, KEY_INSERT},    {ImGuiKey_Delete, KEY_DELETE},  {ImGuiKey_Backspace, KEY_BACKSPACE},
    {ImGuiKey_Space, KEY_SPACE},      {ImGuiKey_Enter, KEY_ENTER},    {ImGuiKey_Escape, KEY_ESCAPE},
    {ImGuiKey_KeyPadEnter, KEY_KP_ENTER}, {ImGuiKey_A, KEY_A},        {ImGuiKey_C, KEY_C},
    {ImGuiKey_V, KEY_V},              {ImGuiKey_X, KEY_X},            {ImGuiKey_Y, KEY_Y},
    {ImGuiKey_Z, KEY_Z},
};

// One ImGui modifier flag and the two physical keys that raise it. A group's position in
// kModifierKeys is also its index in BindingState::lastModifiers.
struct ModifierKeys {
    imgui_shim::Modifier modifier;
    int left;
    int right;
};
constexpr ModifierKeys kModifierKeys[] = {
    {imgui_shim::Modifier::ctrl, KEY_LEFT_CONTROL, KEY_RIGHT_CONTROL},
    {imgui_shim::Modifier::shift, KEY_LEFT_SHIFT, KEY_RIGHT_SHIFT},
    {imgui_shim::Modifier::alt, KEY_LEFT_ALT, KEY_RIGHT_ALT},
    {imgui_shim::Modifier::super, KEY_LEFT_SUPER, KEY_RIGHT_SUPER},
};

// raylib mouse button -> ImGui mouse button.
constexpr std::pair<int, int> kMouseButtons[] = {
    {MOUSE_BUTTON_LEFT, 0}, {MOUSE_BUTTON_RIGHT, 1}, {MOUSE_BUTTON_MIDDLE, 2},
    {MOUSE_BUTTON_FORWARD, 3}, {MOUSE_BUTTON_BACK, 4},
};

// Stick movement up to and including this amount, in either direction, counts as rest.
constexpr float kGamepadAxisDeadzone = 0.2f;
constexpr int kGamepad = 0;

// raylib gamepad button -> ImGui gamepad key; the right face's side buttons
// and the middle pair cross over.
constexpr std::pair<int, imgui_shim::GamepadKey> kGamepadButtons[] = {
    {GAMEPAD_BUTTON_LEFT_FACE_UP, imgui_shim::GamepadKey::dpadUp},
    {GAMEPAD_BUTTON_LEFT_FACE_RIGHT, imgui_shim::GamepadKey::dpadRight},
    {GAMEPAD_BUTTON_LEFT_FACE_DOWN, imgui_shim::GamepadKey::dpadDown},
    {GAMEPAD_BUTTON_LEFT_FACE_LEFT, imgui_shim::GamepadKey::dpadLeft},
    {GAMEPAD_BUTTON_RIGHT_FACE_UP, imgui_shim::GamepadKey::faceUp},
    {GAMEPAD_BUTTON_RIGHT_FACE_RIGHT, imgui_shim::GamepadKey::faceLeft},
    {GAMEPAD_BUTTON_RIGHT_FACE_DOWN, imgui_shim::GamepadKey::faceDown},
    {GAMEPAD_BUTTON_RIGHT_FACE_LEFT, imgui_shim::GamepadKey::faceRight},
    {GAMEPAD_BUTTON_LEFT_TRIGGER_1, imgui_shim::GamepadKey::l1},
    {GAMEPAD_BUTTON_LEFT_TRIGGER_2, imgui_shim::GamepadKey::l2},
    {GAMEPAD_BUTTON_RIGHT_TRIGGER_1, imgui_shim::GamepadKey::r1},
    {GAMEPAD_BUTTON_RIGHT_TRIGGER_2, imgui_shim::GamepadKey::r2},
    {GAMEPAD_BUTTON_LEFT_THUMB, imgui_shim::GamepadKey::l3},
    {GAMEPAD_BUTTON_RIGHT_THUMB, imgui_shim::GamepadKey::r3},
    {GAMEPAD_BUTTON_MIDDLE_LEFT, imgui_shim::GamepadKey::start},
    {GAMEPAD_BUTTON_MIDDLE_RIGHT, imgui_shim::GamepadKey::back},
};

// Splits one signed stick axis into two one-directional keys. raylib reports up as negative on the
// vertical axes, so the up keys stand in the negative column.
struct GamepadAxisKeys {
    int axis;
    imgui_shim::GamepadKey negative;
    imgui_shim::GamepadKey positive;
};
constexpr GamepadAxisKeys kGamepadAxes[] = {
    {GAMEPAD_AXIS_LEFT_X, imgui_shim::GamepadKey::lStickLeft, imgui_shim::GamepadKey::lStickRight},
    {GAMEPAD_AXIS_LEFT_Y, imgui_shim::GamepadKey::lStickUp, imgui_shim::GamepadKey::lStickDown},
    {GAMEPAD_AXIS_RIGHT_X, imgui_shim::GamepadKey::rStickLeft, imgui_shim::GamepadKey::rStickRight},
    {GAMEPAD_AXIS_RIGHT_Y, imgui_shim::GamepadKey::rStickUp, imgui_shim::GamepadKey::rStickDown},
};

// What has to survive between frames. The last* fields hold what was reported before, so that
// focus, modifiers and cursor are passed on when they change.
struct BindingState {
    ImGuiContext* context = nullptr;
    bool lastFocused = false;
    std::array<bool, std::size(kModifierKeys)> lastModifiers{};
    // ImGuiMouseCursor_COUNT is not a real cursor, so the first comparison in imguiCursorChange
    // differs and a cursor gets set.
    int lastCursor = ImGuiMouseCursor_COUNT;
    ImguiCursorTable cursorTable{};
    // Owned here: created by ensureFontTexture and unloaded by releaseFontTexture. An id of zero
    // means nothing has been uploaded.
    Texture2D fontTexture{};
};

BindingState binding;

// Built once per process; a later setup reuses it.
const std::array<bool, kRaylibKeyCount>& forwardedKeyTable() {
    static const std::array<bool, kRaylibKeyCount> table = [] {
        std::array<bool, kRaylibKeyCount> keys{};
        for (int key : kForwardedKeys) keys[static_cast<size_t>(key)] = true;
        return keys;
    }();
    return table;
}

// The renderer's state block: nothing reads it, but a frame without it
// updates no input.
bool ensureRendererState() {
    if (ImGui::GetCurrentContext() == nullptr) return false;
    ImGuiIO& io = ImGui::GetIO();
    // A one-byte block is enough, since just the pointer being non-null matters. An existing block
    // is kept, and imguiRaylibShutdown frees it with std::free, so it must come from the C
    // allocator.
    if (io.BackendRendererUserData == nullptr) io.BackendRendererUserData = std::calloc(1, 1);
    return io.BackendRendererUserData != nullptr;
}

// Needs an open window, because size and brightness depend on its DPI. The font has to be in the
// atlas before ensureFontTexture builds the pixels.
void addDefaultFont(ImGuiIO& io) {
    const Vector2 dpi = GetWindowScaleDPI();
    ImFontConfig config;
    config.SizePixels = imguiDefaultFontPixels(dpi.y, IsWindowState(FLAG_WINDOW_HIGHDPI));
    config.PixelSnapH = true;
    config.RasterizerMultiply = dpi.y;
    io.Fonts->AddFontDefault(&config);
}

// The font atlas is the only texture 1.86 asks for: built and uploaded
// before the first frame.
void ensureFontTexture(ImGuiIO& io) {
    // A null TexID is the sign that an upload is due. releaseFontTexture sets it back to null, so
    // the next frame after a release uploads again.
    if (io.Fonts->TexID != nullptr) return;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    binding.fontTexture = imguiRaylibCreateTexture(pixels, width, height, ImguiTextureFormat::rgba32);
    // The GL texture id travels inside ImGui's pointer-sized handle and is not an address.
    // renderCommand reverses the same casts to get the id back.
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(binding.fontTexture.id)));
}

void releaseFontTexture(ImGuiIO& io) {
    // The check covers a shutdown before the first frame, when no texture was made. Unloading
    // needs raylib's GL context, so the window must still be open.
    if (IsTextureValid(binding.fontTexture)) UnloadTexture(binding.fontTexture);
    binding.fontTexture = Texture2D{};
    io.Fonts->SetTexID(nullptr);
}

void processFocus(ImGuiIO& io) {
    const bool focused = IsWindowFocused();
    // Reports changes only. imguiRaylibSetup stores the starting focus, so the state the window
    // opens with produces no event.
    if (focused == binding.lastFocused) return;
    io.AddFocusEvent(focused);
    binding.lastFocused = focused;
}

void processModifiers(ImGuiIO& io) {
    for (size_t group = 0; group < std::size(kModifierKeys); ++group) {
        const ModifierKeys& keys = kModifierKeys[group];
        // Left and right keys merge into one state: with both shifts held, letting go of one
        // leaves down true and sends nothing.
        const bool down = IsKeyDown(keys.left) || IsKeyDown(keys.right);
        if (down == binding.lastModifiers[group]) continue;
        imgui_shim::addModifierEvent(io, keys.modifier, down);
        binding.lastModifiers[group] = down;
    }
}

void processKeys(ImGuiIO& io) {
    const std::array<bool, kRaylibKeyCount>& table = forwardedKeyTable();
    // Presses and releases are enough, because KeysDown keeps its value between frames and a held
    // key needs no repeat.
    for (int key = 0; key < kRaylibKeyCount; ++key) {
        if (!table[static_cast<size_t>(key)]) continue;
        if (IsKeyReleased(key)) imgui_shim::addKeyEvent(io, key, false);
        if (IsKeyPressed(key)) imgui_shim::addKeyEvent(io, key, true);
    }
}

// Characters stay in raylib's queue for the game unless ImGui takes the keyboard.
void processCharacters(ImGuiIO& io) {
    // ImGui works this flag out in NewFrame, which runs after the input step, so the value read
    // here comes from the frame before.
    if (!io.WantCaptureKeyboard) return;
    for (int character = GetCharPressed(); character != 0; character = GetCharPressed()) {
        io.AddInputCharacter(static_cast<unsigned int>(character));
    }
}

void processMouse(ImGuiIO& io) {
    // Without focus just the position is written, and neither buttons nor wheel are read.
    if (!IsWindowFocused()) {
        imgui_shim::addMousePosEvent(io, FLT_MIN, FLT_MIN);
        return;
    }
    // When ImGui asks to place the pointer itself, writing the host position would overwrite the
    // one it chose.
    if (!io.WantSetMousePos) {
        imgui_shim::addMousePosEvent(io, static_cast<float>(GetMouseX()), static_cast<float>(GetMouseY()));
    }
    for (const auto& [raylibButton, imguiButton] : kMouseButtons) {
        if (IsMouseButtonPressed(raylibButton)) {
            imgui_shim::addMouseButtonEvent(io, imguiButton, true);
        } else if (IsMouseButtonReleased(raylibButton)) {
            imgui_shim::addMouseButtonEvent(io, imguiButton, false);
        }
    }
    const Vector2 wheel = GetMouseWheelMoveV();
    imgui_shim::addMouseWheelEvent(io, wheel.x, wheel.y);
}

// Only while ImGui navigates by gamepad, which the debugger leaves off.
void processGamepad(ImGuiIO& io) {
    if ((io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) == 0 || !IsGamepadAvailable(kGamepad)) return;
    for (const auto& [button, key] : kGamepadButtons) {
        if (IsGamepadButtonPressed(kGamepad, button)) {
            imgui_shim::addGamepadKeyEvent(io, key, true);
        } else if (IsGamepadButtonReleased(kGamepad, button)) {
            imgui_shim::addGamepadKeyEvent(io, key, false);
        }
    }
    // Axes are sent on each call, unlike the buttons, which are sent on change. That also keeps
    // held buttons alive: ImGui clears NavInputs after a frame, and an axis event writes all of
    // them again from the stored key values.
    for (const GamepadAxisKeys& axis : kGamepadAxes) {
        imguiRaylibGamepadAxisToKeys(axis.axis, axis.negative, axis.positive);
    }
}

// Runs before ImGui::NewFrame, which resets the wanted cursor to the arrow. At this point
// GetMouseCursor still returns what the widgets of the last frame asked for.
void updateMouseCursor(ImGuiIO& io) {
    if ((io.BackendFlags & ImGuiBackendFlags_HasMouseCursors) == 0 ||
        (io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) != 0) {
        return;
    }
    const ImguiCursorChange change =
        imguiCursorChange(binding.lastCursor, ImGui::GetMouseCursor(), io.MouseDrawCursor, binding.cursorTable);
    switch (change.action) {
        case ImguiCursorChange::Action::keep: break;
        case ImguiCursorChange::Action::hide: HideCursor(); break;
        case ImguiCursorChange::Action::show:
            ShowCursor();
            SetMouseCursor(change.raylibCursor);
            break;
    }
}

// Draws one command as plain triangles. The scissor is set before the callback test, so a user
// callback also runs under its command's clip rectangle.
void renderCommand(const ImDrawList& list, const ImDrawCmd& command, const ImDrawData& drawData,
                   const ImVec2& scale) {
    const ImguiScissorBox box = imguiScissorBox(command.ClipRect, drawData.DisplayPos, drawData.DisplaySize.y, scale);
    rlEnableScissorTest();
    rlScissor(box.x, box.y, box.width, box.height);
    if (command.UserCallback != nullptr) {
        command.UserCallback(&list, &command);
        return;
    }
    // Fewer than three indices make no triangle.
    if (command.ElemCount <= 2) return;
    rlBegin(RL_TRIANGLES);
    rlSetTexture(static_cast<unsigned int>(reinterpret_cast<uintptr_t>(command.TextureId)));
    // Drops a trailing partial triangle: offset 10 with 8 elements gives 10 + 8 - 2 = 16, so
    // indices 10 to 15 are drawn as two triangles.
    const unsigned int end = command.IdxOffset + command.ElemCount - command.ElemCount % 3;
    for (unsigned int index = command.IdxOffset; index < end; ++index) {
        // VtxOffset is not added. That holds while imguiRaylibInitPlatform leaves
        // ImGuiBackendFlags_RendererHasVtxOffset unset, because ImGui then keeps the offset at
        // zero. Setting the flag would require adding it here.
        const ImDrawVert& vertex = list.VtxBuffer[list.IdxBuffer[static_cast<int>(index)]];
        // ImGui packs red in the lowest byte and alpha in the highest, so 0xFF0000FF is opaque
        // red. Colour and texture coordinate come before the position because rlVertex2f stores
        // the vertex with the values current at that moment.
        rlColor4ub(static_cast<unsigned char>(vertex.col), static_cast<unsigned char>(vertex.col >> 8),
                   static_cast<unsigned char>(vertex.col >> 16), static_cast<unsigned char>(vertex.col >> 24));
        rlTexCoord2f(vertex.uv.x, vertex.uv.y);
        rlVertex2f(vertex.pos.x, vertex.pos.y);
    }
    rlEnd();
}

}  // namespace

// At a scale of 1.5 without high DPI, 13 * 1.5 = 19.5 becomes 20 pixels; in a high DPI window the
// result stays 13.
float imguiDefaultFontPixels(float dpiScaleY, bool highDpiWindow) {
    return highDpiWindow ? kDefaultFontPixels : std::ceil(kDefaultFontPixels * dpiScaleY);
}

// At most one side is non-zero. A movement of -0.5 gives {0.5, 0}, 0.2 gives {0, 0}, and 0.3 gives
// {0, 0.3}: the value is passed on as it is, not rescaled from the edge of the dead zone.
ImguiAxisKeyValues imguiGamepadAxisKeyValues(float movement) {
    return {movement < -kGamepadAxisDeadzone ? -movement : 0.0f, movement > kGamepadAxisDeadzone ? movement : 0.0f};
}

// Sends both keys even when one is at rest, so a stick that springs back or jumps to the other
// side releases the key it held before.
void imguiRaylibGamepadAxisToKeys(int axis, imgui_shim::GamepadKey negativeKey, imgui_shim::GamepadKey positiveKey) {
    ImGuiIO& io = ImGui::GetIO();
    const ImguiAxisKeyValues values = imguiGamepadAxisKeyValues(GetGamepadAxisMovement(kGamepad, axis));
    imgui_shim::addGamepadAnalogEvent(io, negativeKey, values.negative > 0.0f, values.negative);
    imgui_shim::addGamepadAnalogEvent(io, positiveKey, values.positive > 0.0f, values.positive);
}

// Indexed by ImGui cursor value. ImGuiMouseCursor_None is -1 and has no slot, so imguiCursorChange
// deals with it before any lookup.
ImguiCursorTable imguiRaylibCursorTable() {
    ImguiCursorTable table{};
    table[ImGuiMouseCursor_Arrow] = MOUSE_CURSOR_ARROW;
    table[ImGuiMouseCursor_TextInput] = MOUSE_CURSOR_IBEAM;
    table[ImGuiMouseCursor_ResizeAll] = MOUSE_CURSOR_RESIZE_ALL;
    table[ImGuiMouseCursor_ResizeNS] = MOUSE_CURSOR_RESIZE_NS;
    table[ImGuiMouseCursor_ResizeEW] = MOUSE_CURSOR_RESIZE_EW;
    table[ImGuiMouseCursor_ResizeNESW] = MOUSE_CURSOR_RESIZE_NESW;
    table[ImGuiMouseCursor_ResizeNWSE] = MOUSE_CURSOR_RESIZE_NWSE;
    table[ImGuiMouseCursor_Hand] = MOUSE_CURSOR_POINTING_HAND;
    table[ImGuiMouseCursor_NotAllowed] = MOUSE_CURSOR_NOT_ALLOWED;
    return table;
}

// Decides without touching the window; updateMouseCursor carries out the result. With the arrow as
// lastCursor, asking for the arrow again keeps it, while asking for text input stores that value
// and returns show with the I-beam.
ImguiCursorChange imguiCursorChange(int& lastCursor, int wantedCursor, bool imguiDrawsCursor,
                                    const ImguiCursorTable& table) {
    if (wantedCursor == lastCursor && !imguiDrawsCursor) return {};
    lastCursor = wantedCursor;
    if (imguiDrawsCursor || wantedCursor == ImGuiMouseCursor_None) return {ImguiCursorChange::Action::hide};
    // A value outside the table falls back to raylib's default cursor instead of reading past the
    // array.
    const bool known = wantedCursor >= 0 && wantedCursor < static_cast<int>(table.size());
    return {ImguiCursorChange::Action::show, known ? table[static_cast<size_t>(wantedCursor)] : MOUSE_CURSOR_DEFAULT};
}

// With the display at 0,0, a height of 600 and scale 1, the clip rectangle (10, 20, 110, 70) has
// width 100 and height 50. Its bottom edge 70 becomes 600 - 70 = 530 from below, giving {10, 530,
// 100, 50}. At scale 2 the four numbers double.
ImguiScissorBox imguiScissorBox(const ImVec4& clipRect, const ImVec2& displayPos, float displayHeight,
                                const ImVec2& scale) {
    const float x = clipRect.x - displayPos.x;
    const float y = clipRect.y - displayPos.y;
    const float width = clipRect.z - x;
    const float height = clipRect.w - y;
    return {static_cast<int>(x * scale.x),
            static_cast<int>((displayHeight - static_cast<float>(static_cast<int>(y + height))) * scale.y),
            static_cast<int>(width * scale.x), static_cast<int>(height * scale.y)};
}

// The pixels stay with the caller: the Image just borrows them for the upload, which reads but
// does not change them, hence the const_cast. The caller owns the returned texture and has to
// unload it.
Texture2D imguiRaylibCreateTexture(const unsigned char* pixels, int width, int height, ImguiTextureFormat format) {
    Image image{};
    image.data = const_cast<unsigned char*>(pixels);
    image.width = width;
    image.height = height;
    image.mipmaps = 1;
    image.format = format == ImguiTextureFormat::alpha8 ? PIXELFORMAT_UNCOMPRESSED_GRAYSCALE
                                                        : PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    return LoadTextureFromImage(image);
}

const char* imguiRaylibGetClipboardText(void*) { return GetClipboardText(); }

void imguiRaylibSetClipboardText(void*, const char* text) { SetClipboardText(text); }

// KeyMap holds indices into KeysDown, and processKeys stores key state under raylib codes, so
// mapping to those same codes makes the two agree. Needs a current context.
void imguiRaylibSetupKeymap() {
    forwardedKeyTable();
    ImGuiIO& io = ImGui::GetIO();
    for (const auto& [imguiKey, raylibKey] : kNamedKeys) io.KeyMap[imguiKey] = raylibKey;
}

void imguiRaylibInitPlatform() {
    ImGuiIO& io = ImGui::GetIO();
    io.BackendFlags |=
        ImGuiBackendFlags_HasGamepad | ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasSetMousePos;
    io.BackendPlatformName = "imgui_impl_raylib";
    io.MousePos = ImVec2(0.0f, 0.0f);
    io.GetClipboardTextFn = imguiRaylibGetClipboardText;
    io.SetClipboardTextFn = imguiRaylibSetClipboardText;
    io.ClipboardUserData = nullptr;
    ensureRendererState();
}

void imguiRaylibSetup(bool dark) {
    binding.lastFocused = IsWindowFocused();
    binding.lastModifiers.fill(false);
    binding.lastCursor = ImGuiMouseCursor_COUNT;
    // An existing context is reused. Creating one does not replace another context that is already
    // current, so it is made current explicitly before the IO calls below.
    if (binding.context == nullptr) binding.context = ImGui::CreateContext(nullptr);
    ImGui::SetCurrentContext(binding.context);
    imguiRaylibSetupKeymap();
    ImGuiIO& io = ImGui::GetIO();
    addDefaultFont(io);
    if (dark) {
        ImGui::StyleColorsDark();
    } else {
        ImGui::StyleColorsLight();
    }
    binding.cursorTable = imguiRaylibCursorTable();
    imguiRaylibInitPlatform();
}

// Prepares the IO record for ImGui::NewFrame, which needs a display size, a time step and a built
// font atlas.
void imguiRaylibNewFrame(float deltaTime) {
    if (!ensureRendererState()) return;
    ImGuiIO& io = ImGui::GetIO();
    if (IsWindowFullscreen()) {
        const int monitor = GetCurrentMonitor();
        io.DisplaySize =
            ImVec2(static_cast<float>(GetMonitorWidth(monitor)), static_cast<float>(GetMonitorHeight(monitor)));
    } else {
        io.DisplaySize = ImVec2(static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));
    }
    const Vector2 dpi = GetWindowScaleDPI();
    io.DisplayFramebufferScale = IsWindowState(FLAG_WINDOW_HIGHDPI) ? ImVec2(dpi.x, dpi.y) : ImVec2(1.0f, 1.0f);
    io.DeltaTime = deltaTime > 0.0f ? deltaTime : kMinimumDeltaTime;
    ensureFontTexture(io);
    updateMouseCursor(io);
}

bool imguiRaylibProcessEvents() {
    ImGuiIO& io = ImGui::GetIO();
    processFocus(io);
    processModifiers(io);
    processKeys(io);
    processCharacters(io);
    processMouse(io);
    processGamepad(io);
    return true;
}

// Input has to arrive between the sizes and ImGui::NewFrame, since NewFrame turns the IO state
// into clicks, key presses and hover for the frame.
void imguiRaylibBegin() {
    ImGui::SetCurrentContext(binding.context);
    imguiRaylibNewFrame(GetFrameTime());
    imguiRaylibProcessEvents();
    ImGui::NewFrame();
}

void imguiRaylibEnd() {
    ImGui::SetCurrentContext(binding.context);
    ImGui::Render();
    imguiRaylibRenderDrawData(ImGui::GetDrawData());
}

void imguiRaylibRenderDrawData(ImDrawData* drawData) {
    // rlgl collects vertices and draws them later. What was queued before is flushed first, so
    // that it is drawn under the state it was queued with.
    rlDrawRenderBatchActive();
    // ImGui does not keep to one winding order, so with culling on some of its triangles would
    // vanish.
    rlDisableBackfaceCulling();
    const ImVec2 scale = IsWindowState(FLAG_WINDOW_HIGHDPI) ? drawData->FramebufferScale : ImVec2(1.0f, 1.0f);
    for (int listIndex = 0; listIndex < drawData->CmdListsCount; ++listIndex) {
        const ImDrawList& list = *drawData->CmdLists[listIndex];
        for (const ImDrawCmd& command : list.CmdBuffer) {
            renderCommand(list, command, *drawData, scale);
            // The scissor acts at once but vertices wait in the batch. Without a flush after each
            // command, earlier triangles would be clipped by a later command's rectangle.
            rlDrawRenderBatchActive();
        }
    }
    // Puts back the default texture, no scissor and culling on, whatever was set before the call,
    // so later raylib drawing does not inherit ImGui's state.
    rlSetTexture(0);
    rlDisableScissorTest();
    rlEnableBackfaceCulling();
}

// Must run before the window closes, as it unloads a texture. A second call returns at once. The
// IO record is part of the context, so the texture and marker are released before the context is
// destroyed.
void imguiRaylibShutdown() {
    if (binding.context == nullptr) return;
    ImGui::SetCurrentContext(binding.context);
    ImGuiIO& io = ImGui::GetIO();
    releaseFontTexture(io);
    std::free(io.BackendRendererUserData);
    io.BackendRendererUserData = nullptr;
    ImGui::DestroyContext(binding.context);
    binding.context = nullptr;
}
