// Keyboard, mouse and gamepad state, sampled once per frame like raylib: the
// current state comes from GLFW's callbacks, the previous one is kept for edges.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <array>
#include <cmath>
#include <deque>

#include "rl/rl_internal.h"

namespace {

// Turns GLFW's events into state that can be queried at any point in a frame. Everything lives in
// one shared object: the GLFW callbacks write current values, inputPoll copies current to previous
// before it gathers new events, and the exported queries compare the two, read the current one or
// take from the character queue. inputAttach has to run first, because inputPoll does nothing
// without a window; from then on one inputPoll call marks one frame boundary. Gamepads are read by
// polling instead of through a callback.
constexpr int maxKeys = 512;
constexpr int maxMouseButtons = 8;
constexpr int maxGamepads = 4;
constexpr int maxGamepadButtons = 32;
constexpr int maxGamepadAxes = 8;
// Caps what one poll can queue: onCharacter ignores the seventeenth character, and inputPoll
// empties the queue before the next batch arrives.
constexpr size_t maxQueuedCharacters = 16;
constexpr float gamepadAxisDeadzone = 0.1f;

// Every member has an initialiser, so assigning InputState{} is a complete reset to nothing held,
// no window and no pads.
struct InputState {
    GLFWwindow* window = nullptr;
    int exitKey = KEY_ESCAPE;
    bool closeRequested = false;
    std::array<unsigned char, maxKeys> currentKeys{};
    std::array<unsigned char, maxKeys> previousKeys{};
    std::deque<int> characters;
    std::array<unsigned char, maxMouseButtons> currentButtons{};
    std::array<unsigned char, maxMouseButtons> previousButtons{};
    Vector2 currentPosition{};
    Vector2 previousPosition{};
    Vector2 wheel{};
    std::array<bool, maxGamepads> gamepadReady{};
    std::array<std::array<unsigned char, maxGamepadButtons>, maxGamepads> currentPadButtons{};
    std::array<std::array<unsigned char, maxGamepadButtons>, maxGamepads> previousPadButtons{};
    std::array<std::array<float, maxGamepadAxes>, maxGamepads> padAxes{};
};

InputState input;

// GLFW gamepad button index -> raylib GamepadButton.
constexpr std::array<int, GLFW_GAMEPAD_BUTTON_LAST + 1> gamepadButtonMap = {
    GAMEPAD_BUTTON_RIGHT_FACE_DOWN,  GAMEPAD_BUTTON_RIGHT_FACE_RIGHT, GAMEPAD_BUTTON_RIGHT_FACE_LEFT,
    GAMEPAD_BUTTON_RIGHT_FACE_UP,    GAMEPAD_BUTTON_LEFT_TRIGGER_1,   GAMEPAD_BUTTON_RIGHT_TRIGGER_1,
    GAMEPAD_BUTTON_MIDDLE_LEFT,      GAMEPAD_BUTTON_MIDDLE_RIGHT,     GAMEPAD_BUTTON_MIDDLE,
    GAMEPAD_BUTTON_LEFT_THUMB,       GAMEPAD_BUTTON_RIGHT_THUMB,      GAMEPAD_BUTTON_LEFT_FACE_UP,
    GAMEPAD_BUTTON_LEFT_FACE_RIGHT,  GAMEPAD_BUTTON_LEFT_FACE_DOWN,   GAMEPAD_BUTTON_LEFT_FACE_LEFT,
};

// GLFW_REPEAT matches neither test, so a held key stays at 1 and gives a single press edge. GLFW
// passes -1 for a key it does not know, and the range test drops it before it can become an array
// index.
void onKey(GLFWwindow* window, int key, int, int action, int) {
    if (key < 0 || key >= maxKeys) return;
    if (action == GLFW_PRESS) input.currentKeys[static_cast<size_t>(key)] = 1;
    if (action == GLFW_RELEASE) input.currentKeys[static_cast<size_t>(key)] = 0;
    // This raises the same flag that the window's close button raises, so inputPoll deals with
    // both in one place.
    if (key == input.exitKey && action == GLFW_PRESS) glfwSetWindowShouldClose(window, GLFW_TRUE);
}

void onCharacter(GLFWwindow*, unsigned int codepoint) {
    if (input.characters.size() < maxQueuedCharacters) input.characters.push_back(static_cast<int>(codepoint));
}

void onMouseButton(GLFWwindow*, int button, int action, int) {
    if (button < 0 || button >= maxMouseButtons) return;
    input.currentButtons[static_cast<size_t>(button)] = action == GLFW_PRESS ? 1 : 0;
}

void onCursor(GLFWwindow*, double x, double y) {
    input.currentPosition = Vector2{static_cast<float>(x), static_cast<float>(y)};
}

void onScroll(GLFWwindow*, double x, double y) {
    input.wheel = Vector2{static_cast<float>(x), static_cast<float>(y)};
}

// Shifts the pad's buttons from current to previous and then reads new ones. Each call is
// therefore one step in time: a second call in the same frame would overwrite the previous state
// and lose the edges.
void pollGamepad(int pad) {
    const auto index = static_cast<size_t>(pad);
    input.previousPadButtons[index] = input.currentPadButtons[index];
    input.gamepadReady[index] = glfwJoystickPresent(pad) == GLFW_TRUE;
    GLFWgamepadstate state{};
    if (!input.gamepadReady[index] || !glfwGetGamepadState(pad, &state)) {
        // With no readable state the buttons count as up; otherwise the last ones held would stay
        // down for as long as the pad cannot be read.
        input.currentPadButtons[index].fill(0);
        return;
    }
    for (size_t button = 0; button < gamepadButtonMap.size(); ++button) {
        // The loop index is GLFW's and the map's value is raylib's: GLFW button 0, the A button,
        // lands in the slot GAMEPAD_BUTTON_RIGHT_FACE_DOWN.
        input.currentPadButtons[index][static_cast<size_t>(gamepadButtonMap[button])] = state.buttons[button] == GLFW_PRESS;
    }
    // The axes have to be stored before the trigger lines below, which read them back from
    // padAxes.
    for (int axis = 0; axis <= GLFW_GAMEPAD_AXIS_LAST; ++axis) input.padAxes[index][static_cast<size_t>(axis)] = state.axes[axis];
    // Triggers also count as buttons once they leave their rest position.
    input.currentPadButtons[index][GAMEPAD_BUTTON_LEFT_TRIGGER_2] = input.padAxes[index][GAMEPAD_AXIS_LEFT_TRIGGER] > 0.1f;
    input.currentPadButtons[index][GAMEPAD_BUTTON_RIGHT_TRIGGER_2] = input.padAxes[index][GAMEPAD_AXIS_RIGHT_TRIGGER] > 0.1f;
}

// Key 0 is refused here although onKey would accept it as an index, because raylib uses 0 for "no
// key".
bool validKey(int key) { return key > 0 && key < maxKeys; }
bool validButton(int button) { return button >= 0 && button < maxMouseButtons; }
// Also requires the pad to be present, so the button queries answer false for an unplugged pad,
// the release query included.
bool validPadButton(int pad, int button) {
    return pad >= 0 && pad < maxGamepads && button >= 0 && button < maxGamepadButtons && input.gamepadReady[static_cast<size_t>(pad)];
}

}  // namespace

namespace rl_detail {

void inputAttach(GLFWwindow* window) {
    // The reset comes before the callbacks are registered, so nothing they record can be wiped by
    // it.
    input = InputState{};
    input.window = window;
    glfwSetKeyCallback(window, onKey);
    glfwSetCharCallback(window, onCharacter);
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetCursorPosCallback(window, onCursor);
    glfwSetScrollCallback(window, onScroll);
    double x = 0;
    double y = 0;
    glfwGetCursorPos(window, &x, &y);
    // Starting both positions at the real cursor position makes the first mouse delta zero instead
    // of a jump from the origin.
    input.currentPosition = input.previousPosition = Vector2{static_cast<float>(x), static_cast<float>(y)};
    for (int pad = 0; pad < maxGamepads; ++pad) pollGamepad(pad);
}

void inputDetach() {
    const int exitKey = input.exitKey;
    input = InputState{};
    input.exitKey = exitKey;
}

void inputPoll() {
    if (!input.window) return;
    // The copies must precede glfwPollEvents, which runs the callbacks that change the current
    // values. Copied afterwards, previous would equal current and no press or release would ever
    // show.
    input.previousKeys = input.currentKeys;
    input.previousButtons = input.currentButtons;
    input.previousPosition = input.currentPosition;
    // Wheel movement and typed characters belong to one frame only, so they are cleared here and
    // refilled by the callbacks, if at all.
    input.wheel = Vector2{0, 0};
    input.characters.clear();
    for (int pad = 0; pad < maxGamepads; ++pad) pollGamepad(pad);
    glfwPollEvents();
    // A close request (window button or exit key) is reported for the frame that follows it.
    input.closeRequested = glfwWindowShouldClose(input.window);
    // GLFW keeps the flag set until told otherwise. Lowering it lets a program ignore one request
    // and still notice the next.
    glfwSetWindowShouldClose(input.window, GLFW_FALSE);
}

bool inputCloseRequested() { return input.closeRequested; }

void inputSetMousePosition(int x, int y) {
    if (!input.window) return;
    // Both positions move together, so a warp of the cursor is not seen as mouse movement by
    // GetMouseDelta.
    input.currentPosition = input.previousPosition = Vector2{static_cast<float>(x), static_cast<float>(y)};
    glfwSetCursorPos(input.window, x, y);
}

}  // namespace rl_detail

extern "C" {

void SetExitKey(int key) { input.exitKey = key; }

// True only in the frame where the key goes from 0 to 1; previous 1 and current 1 means held,
// which IsKeyDown reports.
bool IsKeyPressed(int key) {
    return validKey(key) && !input.previousKeys[static_cast<size_t>(key)] && input.currentKeys[static_cast<size_t>(key)];
}

bool IsKeyDown(int key) { return validKey(key) && input.currentKeys[static_cast<size_t>(key)]; }

bool IsKeyReleased(int key) {
    return validKey(key) && input.previousKeys[static_cast<size_t>(key)] && !input.currentKeys[static_cast<size_t>(key)];
}

bool IsKeyUp(int key) { return validKey(key) && !input.currentKeys[static_cast<size_t>(key)]; }

// Hands out characters oldest first and removes each one, so a caller can loop until it gets 0 for
// an empty queue.
int GetCharPressed(void) {
    if (input.characters.empty()) return 0;
    const int codepoint = input.characters.front();
    input.characters.pop_front();
    return codepoint;
}

bool IsMouseButtonPressed(int button) {
    return validButton(button) && !input.previousButtons[static_cast<size_t>(button)] &&
           input.currentButtons[static_cast<size_t>(button)];
}

bool IsMouseButtonDown(int button) { return validButton(button) && input.currentButtons[static_cast<size_t>(button)]; }

bool IsMouseButtonReleased(int button) {
    return validButton(button) && input.previousButtons[static_cast<size_t>(button)] &&
           !input.currentButtons[static_cast<size_t>(button)];
}

int GetMouseX(void) { return static_cast<int>(input.currentPosition.x); }

int GetMouseY(void) { return static_cast<int>(input.currentPosition.y); }

Vector2 GetMousePosition(void) { return input.currentPosition; }

Vector2 GetMouseDelta(void) {
    return Vector2{input.currentPosition.x - input.previousPosition.x, input.currentPosition.y - input.previousPosition.y};
}

float GetMouseWheelMove(void) {
    // Picks the axis that moved further and keeps its sign: (0.5, -2) gives -2. On a tie the
    // vertical value wins.
    return std::fabs(input.wheel.x) > std::fabs(input.wheel.y) ? input.wheel.x : input.wheel.y;
}

Vector2 GetMouseWheelMoveV(void) { return input.wheel; }

bool IsGamepadAvailable(int gamepad) {
    return gamepad >= 0 && gamepad < maxGamepads && input.gamepadReady[static_cast<size_t>(gamepad)];
}

const char* GetGamepadName(int gamepad) {
    const char* name = IsGamepadAvailable(gamepad) ? glfwGetJoystickName(gamepad) : nullptr;
    // The result is never null, so callers can print or compare it without a check.
    return name ? name : "";
}

bool IsGamepadButtonPressed(int gamepad, int button) {
    if (!validPadButton(gamepad, button)) return false;
    const auto pad = static_cast<size_t>(gamepad);
    const auto index = static_cast<size_t>(button);
    return !input.previousPadButtons[pad][index] && input.currentPadButtons[pad][index];
}

bool IsGamepadButtonDown(int gamepad, int button) {
    return validPadButton(gamepad, button) && input.currentPadButtons[static_cast<size_t>(gamepad)][static_cast<size_t>(button)];
}

bool IsGamepadButtonReleased(int gamepad, int button) {
    if (!validPadButton(gamepad, button)) return false;
    const auto pad = static_cast<size_t>(gamepad);
    const auto index = static_cast<size_t>(button);
    return input.previousPadButtons[pad][index] && !input.currentPadButtons[pad][index];
}

// Triggers rest at -1 and sticks at 0, so the value for "not moved" or for a bad pad or axis
// depends on the axis.
float GetGamepadAxisMovement(int gamepad, int axis) {
    const bool trigger = axis == GAMEPAD_AXIS_LEFT_TRIGGER || axis == GAMEPAD_AXIS_RIGHT_TRIGGER;
    const float rest = trigger ? -1.0f : 0.0f;
    if (!IsGamepadAvailable(gamepad) || axis < 0 || axis >= maxGamepadAxes) return rest;
    const float value = input.padAxes[static_cast<size_t>(gamepad)][static_cast<size_t>(axis)];
    const float movement = trigger ? value : std::fabs(value);
    // The deadzone is measured from the rest value. A trigger at -0.95 is not above -0.9 and reads
    // -1, while one at -0.5 passes through. A stick at -0.05 reads 0, and one at -0.3 keeps its
    // sign because only the comparison uses the magnitude.
    return movement > rest + gamepadAxisDeadzone ? value : rest;
}

}  // extern "C"
