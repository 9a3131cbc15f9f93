// The window, its monitor and the system cursor, on GLFW with an OpenGL 3.3 core context.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <array>
#include <climits>

#include "rl/rl_internal.h"

namespace {

// Owns the one window of the program and mirrors its sizes and flags in shared state, which most
// calls read instead of asking GLFW. SetConfigFlags collects flags, InitWindow turns them into
// window hints, and GLFW callbacks keep sizes and focus current from then on. InitWindow sets
// ready only when the window, its context and the batch all exist, and many calls do nothing until
// then. CloseWindow takes everything down and resets the state, so that a window can be opened
// again. Sizes named screen are in window coordinates, those named render in framebuffer pixels.
struct WindowState {
    GLFWwindow* handle = nullptr;
    bool ready = false;
    unsigned int flags = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    int renderWidth = 0;
    int renderHeight = 0;
    int restoreX = 0;
    int restoreY = 0;
    int restoreWidth = 0;
    int restoreHeight = 0;
    std::array<GLFWcursor*, 11> cursors{};
};

WindowState window;

// GLFW 3.3 has standard shapes for raylib's cursors 1 to 6 only; the rest show the default one.
constexpr int standardCursorCount = 7;
// Added to a cursor number from 1 to 6 to give GLFW's shape constant: 4 becomes 0x00036004.
constexpr int glfwCursorShapeBase = 0x00036000;

void reportGlfwError(int code, const char* description) {
    TraceLog(LOG_WARNING, "GLFW: Error: %i Description: %s", code, description);
}

// The framebuffer can have more pixels than the window has units on a scaled display, so both
// sizes are stored and both go to the batch.
void onFramebufferSize(GLFWwindow* handle, int width, int height) {
    int windowWidth = 0;
    int windowHeight = 0;
    glfwGetWindowSize(handle, &windowWidth, &windowHeight);
    window.renderWidth = width;
    window.renderHeight = height;
    window.screenWidth = windowWidth;
    window.screenHeight = windowHeight;
    rl_detail::batchSetViewport(width, height, windowWidth, windowHeight);
}

// Focus is kept as an inverted flag, which lets IsWindowFocused and IsWindowState answer from the
// same bits.
void onFocus(GLFWwindow*, int focused) {
    if (focused) {
        window.flags &= ~static_cast<unsigned int>(FLAG_WINDOW_UNFOCUSED);
    } else {
        window.flags |= FLAG_WINDOW_UNFOCUSED;
    }
}

// Hints persist inside GLFW, so they are reset first; otherwise a setting such as multisampling
// could carry over from an earlier window.
void applyWindowHints() {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, (window.flags & FLAG_WINDOW_HIDDEN) ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHint(GLFW_DECORATED, (window.flags & FLAG_WINDOW_UNDECORATED) ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, (window.flags & FLAG_WINDOW_RESIZABLE) ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_FLOATING, (window.flags & FLAG_WINDOW_TOPMOST) ? GLFW_TRUE : GLFW_FALSE);
    if (window.flags & FLAG_MSAA_4X_HINT) glfwWindowHint(GLFW_SAMPLES, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
}

// Logs a warning and returns null for an index out of range, which also covers having no monitors.
// Callers test for null.
GLFWmonitor* monitorAt(int index) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    if (index < 0 || index >= count) {
        TraceLog(LOG_WARNING, "GLFW: Failed to find selected monitor");
        return nullptr;
    }
    return monitors[index];
}

void centreOnPrimaryMonitor(int width, int height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return;
    int monitorX = 0;
    int monitorY = 0;
    glfwGetMonitorPos(monitor, &monitorX, &monitorY);
    // The monitor's own position is added because it need not start at 0,0. On a monitor 1920
    // wide, a window of 800 starts (1920 - 800) / 2 = 560 from its left edge.
    glfwSetWindowPos(window.handle, monitorX + (mode->width - width) / 2, monitorY + (mode->height - height) / 2);
}

// Leaves window.handle null on failure, so InitWindow only has to terminate GLFW.
bool createWindow(int width, int height, const char* title) {
    applyWindowHints();
    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = primary ? glfwGetVideoMode(primary) : nullptr;
    // One missing dimension replaces both: 0 x 600 on a 1920 x 1080 monitor opens at 1920 x 1080.
    if ((width <= 0 || height <= 0) && mode) {
        width = mode->width;
        height = mode->height;
    }
    if (width <= 0 || height <= 0) return false;
    window.handle = glfwCreateWindow(width, height, title ? title : "", nullptr, nullptr);
    if (!window.handle) return false;
    centreOnPrimaryMonitor(width, height);
    // glfwSwapInterval acts on the current context, and so does the OpenGL work that follows in
    // InitWindow, so this has to come first.
    glfwMakeContextCurrent(window.handle);
    glfwSwapInterval((window.flags & FLAG_VSYNC_HINT) ? 1 : 0);
    glfwSetFramebufferSizeCallback(window.handle, onFramebufferSize);
    glfwSetWindowFocusCallback(window.handle, onFocus);
    return true;
}

// Clears each slot as well, so SetMouseCursor would create a shape afresh instead of using a
// destroyed one.
void destroyCursors() {
    for (GLFWcursor*& cursor : window.cursors) {
        if (cursor) glfwDestroyCursor(cursor);
        cursor = nullptr;
    }
}

void setCursorMode(int mode, bool rawMotion) {
    if (!window.ready) return;
    glfwSetInputMode(window.handle, GLFW_CURSOR, mode);
    // Raw motion bypasses the desktop's pointer acceleration. It is requested only where the
    // platform supports it, as GLFW reports an error otherwise.
    if (glfwRawMouseMotionSupported()) glfwSetInputMode(window.handle, GLFW_RAW_MOUSE_MOTION, rawMotion ? GLFW_TRUE : GLFW_FALSE);
}

}  // namespace

namespace rl_detail {

GLFWwindow* glfwWindowHandle() { return window.handle; }

}  // namespace rl_detail

extern "C" {

// Adds to the flags already set and never clears any. Creation-time flags set after InitWindow do
// not change the open window.
void SetConfigFlags(unsigned int flags) {
    if (window.ready) TraceLog(LOG_WARNING, "WINDOW: SetConfigFlags called after window initialization");
    window.flags |= flags;
}

void InitWindow(int width, int height, const char* title) {
    if (window.ready) {
        TraceLog(LOG_WARNING, "WINDOW: Window is already open");
        return;
    }
    // Installed before glfwInit, which GLFW allows, so that a failing initialisation is reported
    // too.
    glfwSetErrorCallback(reportGlfwError);
    if (!glfwInit()) {
        TraceLog(LOG_WARNING, "GLFW: Failed to initialize GLFW");
        return;
    }
    if (!createWindow(width, height, title)) {
        TraceLog(LOG_WARNING, "GLFW: Failed to initialize Window");
        glfwTerminate();
        return;
    }
    // The size callback reports only later changes, so the starting sizes are read here. The batch
    // needs them in the next step.
    glfwGetWindowSize(window.handle, &window.screenWidth, &window.screenHeight);
    glfwGetFramebufferSize(window.handle, &window.renderWidth, &window.renderHeight);
    if (!rl_detail::batchInit(window.renderWidth, window.renderHeight)) {
        TraceLog(LOG_WARNING, "RLGL: Failed to build the default shader");
        glfwDestroyWindow(window.handle);
        // Without this, glfwWindowHandle would go on returning a destroyed window.
        window.handle = nullptr;
        glfwTerminate();
        return;
    }
    rl_detail::batchSetViewport(window.renderWidth, window.renderHeight, window.screenWidth, window.screenHeight);
    // The focus callback likewise tells of changes only, so a window that opened without focus is
    // recorded here.
    if (!glfwGetWindowAttrib(window.handle, GLFW_FOCUSED)) window.flags |= FLAG_WINDOW_UNFOCUSED;
    // Texture loading checks this flag, so nothing before this point can load a texture through
    // LoadTextureFromImage.
    window.ready = true;
    rl_detail::inputAttach(window.handle);
    rl_detail::fontLoad();
    TraceLog(LOG_INFO, "DISPLAY: Device initialized successfully (%i x %i)", window.screenWidth, window.screenHeight);
}

// Does nothing when no window is open, so a second call is harmless.
void CloseWindow(void) {
    if (!window.ready) return;
    // Comes while ready is still true and the context exists, as UnloadTexture needs both to
    // delete the atlases.
    rl_detail::fontUnload();
    rl_detail::batchShutdown();
    rl_detail::inputDetach();
    destroyCursors();
    glfwDestroyWindow(window.handle);
    glfwTerminate();
    // Flags survive for the next InitWindow, except the two that describe the condition of the
    // window being closed.
    const unsigned int keptFlags = window.flags & ~static_cast<unsigned int>(FLAG_WINDOW_UNFOCUSED | FLAG_BORDERLESS_WINDOWED_MODE);
    window = WindowState{};
    window.flags = keptFlags;
    TraceLog(LOG_INFO, "Window closed successfully");
}

// Also true before InitWindow and after it failed, so a main loop testing this ends instead of
// running without a window.
bool WindowShouldClose(void) { return !window.ready || rl_detail::inputCloseRequested(); }

bool IsWindowReady(void) { return window.ready; }

bool IsWindowFocused(void) { return window.ready && (window.flags & FLAG_WINDOW_UNFOCUSED) == 0; }

bool IsWindowFullscreen(void) { return window.ready && glfwGetWindowMonitor(window.handle) != nullptr; }

// With several bits given, all of them have to be set.
bool IsWindowState(unsigned int flag) { return (window.flags & flag) == flag; }

// Only vertical sync and resizing can be switched on here. Other bits cause a warning and are not
// stored, while supported bits in the same call still take effect.
void SetWindowState(unsigned int flags) {
    if (!window.ready) return;
    if (flags & FLAG_VSYNC_HINT) {
        glfwSwapInterval(1);
        window.flags |= FLAG_VSYNC_HINT;
    }
    if (flags & FLAG_WINDOW_RESIZABLE) {
        glfwSetWindowAttrib(window.handle, GLFW_RESIZABLE, GLFW_TRUE);
        window.flags |= FLAG_WINDOW_RESIZABLE;
    }
    if (flags & ~static_cast<unsigned int>(FLAG_VSYNC_HINT | FLAG_WINDOW_RESIZABLE)) {
        TraceLog(LOG_WARNING, "WINDOW: SetWindowState flags 0x%x are not supported", flags);
    }
}

// The counterpart of SetWindowState, with the same two supported flags and the same treatment of
// the others.
void ClearWindowState(unsigned int flags) {
    if (!window.ready) return;
    if (flags & FLAG_VSYNC_HINT) {
        glfwSwapInterval(0);
        window.flags &= ~static_cast<unsigned int>(FLAG_VSYNC_HINT);
    }
    if (flags & FLAG_WINDOW_RESIZABLE) {
        glfwSetWindowAttrib(window.handle, GLFW_RESIZABLE, GLFW_FALSE);
        window.flags &= ~static_cast<unsigned int>(FLAG_WINDOW_RESIZABLE);
    }
    if (flags & ~static_cast<unsigned int>(FLAG_VSYNC_HINT | FLAG_WINDOW_RESIZABLE)) {
        TraceLog(LOG_WARNING, "WINDOW: ClearWindowState flags 0x%x are not supported", flags);
    }
}

// Works on the monitor the window is currently on. The flag decides the direction, and nothing
// changes when that monitor has no video mode.
void ToggleBorderlessWindowed(void) {
    if (!window.ready) return;
    GLFWmonitor* monitor = monitorAt(GetCurrentMonitor());
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) {
        TraceLog(LOG_WARNING, "GLFW: Failed to find video mode for selected monitor");
        return;
    }
    if (!IsWindowState(FLAG_BORDERLESS_WINDOWED_MODE)) {
        // The position and size have to be saved before the window is moved, as the way back has
        // no other source for them.
        glfwGetWindowPos(window.handle, &window.restoreX, &window.restoreY);
        window.restoreWidth = window.screenWidth;
        window.restoreHeight = window.screenHeight;
        int monitorX = 0;
        int monitorY = 0;
        glfwGetMonitorPos(monitor, &monitorX, &monitorY);
        glfwSetWindowAttrib(window.handle, GLFW_DECORATED, GLFW_FALSE);
        // A null monitor keeps the window in windowed mode and merely moves and resizes it to
        // cover the monitor, so IsWindowFullscreen stays false.
        glfwSetWindowMonitor(window.handle, nullptr, monitorX, monitorY, mode->width, mode->height, GLFW_DONT_CARE);
        window.flags |= FLAG_WINDOW_UNDECORATED | FLAG_BORDERLESS_WINDOWED_MODE;
    } else {
        glfwSetWindowAttrib(window.handle, GLFW_DECORATED, GLFW_TRUE);
        glfwSetWindowMonitor(window.handle, nullptr, window.restoreX, window.restoreY, window.restoreWidth,
                             window.restoreHeight, GLFW_DONT_CARE);
        window.flags &= ~static_cast<unsigned int>(FLAG_WINDOW_UNDECORATED | FLAG_BORDERLESS_WINDOWED_MODE);
    }
}

void SetWindowTitle(const char* title) {
    if (window.ready) glfwSetWindowTitle(window.handle, title ? title : "");
}

void SetWindowPosition(int x, int y) {
    if (window.ready) glfwSetWindowPos(window.handle, x, y);
}

void SetWindowSize(int width, int height) {
    if (window.ready) glfwSetWindowSize(window.handle, width, height);
}

int GetScreenWidth(void) { return window.screenWidth; }

int GetScreenHeight(void) { return window.screenHeight; }

int GetRenderWidth(void) { return window.renderWidth; }

int GetRenderHeight(void) { return window.renderHeight; }

// Gives 1, 1 without a window, so callers can multiply or divide by it.
Vector2 GetWindowScaleDPI(void) {
    Vector2 scale{1.0f, 1.0f};
    if (window.ready) glfwGetWindowContentScale(window.handle, &scale.x, &scale.y);
    return scale;
}

int GetMonitorCount(void) {
    int count = 0;
    glfwGetMonitors(&count);
    return count;
}

// Picks the monitor whose work area holds the window's centre, or else the one nearest to it.
// Without a window or monitors it gives 0, so the result need not be a valid index; monitorAt
// checks that.
int GetCurrentMonitor(void) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    if (count < 1 || !window.ready) return 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    glfwGetWindowPos(window.handle, &x, &y);
    glfwGetWindowSize(window.handle, &width, &height);
    const long long centreX = x + width / 2;
    const long long centreY = y + height / 2;
    int closest = 0;
    long long closestDistance = LLONG_MAX;
    for (int index = 0; index < count; ++index) {
        int areaX = 0;
        int areaY = 0;
        int areaWidth = 0;
        int areaHeight = 0;
        glfwGetMonitorWorkarea(monitors[index], &areaX, &areaY, &areaWidth, &areaHeight);
        // The work area leaves out panels and docks, so a centre on an existing monitor can still
        // miss every area; the distance below settles such cases.
        if (centreX >= areaX && centreX < areaX + areaWidth && centreY >= areaY && centreY < areaY + areaHeight) return index;
        // Distance to the nearest column inside the area, 0 when already between its edges. For an
        // area from 0 with width 1920, a centre at 2000 gives 2000 - 1919 = 81.
        const long long dx = centreX < areaX ? areaX - centreX : (centreX >= areaX + areaWidth ? centreX - (areaX + areaWidth - 1) : 0);
        const long long dy = centreY < areaY ? areaY - centreY : (centreY >= areaY + areaHeight ? centreY - (areaY + areaHeight - 1) : 0);
        const long long distance = dx * dx + dy * dy;
        // The strict comparison lets the lower index win a tie.
        if (distance < closestDistance) {
            closestDistance = distance;
            closest = index;
        }
    }
    return closest;
}

// An invalid index gives 0, 0, which is also a valid position, so the result alone does not reveal
// the error.
Vector2 GetMonitorPosition(int monitor) {
    GLFWmonitor* handle = monitorAt(monitor);
    if (!handle) return Vector2{0, 0};
    int x = 0;
    int y = 0;
    glfwGetMonitorPos(handle, &x, &y);
    return Vector2{static_cast<float>(x), static_cast<float>(y)};
}

// The width comes from the current video mode, in screen coordinates; 0 means that the index or
// the mode was unavailable.
int GetMonitorWidth(int monitor) {
    GLFWmonitor* handle = monitorAt(monitor);
    const GLFWvidmode* mode = handle ? glfwGetVideoMode(handle) : nullptr;
    return mode ? mode->width : 0;
}

int GetMonitorHeight(int monitor) {
    GLFWmonitor* handle = monitorAt(monitor);
    const GLFWvidmode* mode = handle ? glfwGetVideoMode(handle) : nullptr;
    return mode ? mode->height : 0;
}

int GetMonitorRefreshRate(int monitor) {
    GLFWmonitor* handle = monitorAt(monitor);
    const GLFWvidmode* mode = handle ? glfwGetVideoMode(handle) : nullptr;
    return mode ? mode->refreshRate : 0;
}

// GLFW owns the returned string, so callers must not free it and should copy it if they keep it
// beyond the next clipboard call. Null means no window or no text.
const char* GetClipboardText(void) { return window.ready ? glfwGetClipboardString(window.handle) : nullptr; }

void SetClipboardText(const char* text) {
    if (window.ready) glfwSetClipboardString(window.handle, text ? text : "");
}

void ShowCursor(void) { setCursorMode(GLFW_CURSOR_NORMAL, false); }

void HideCursor(void) { setCursorMode(GLFW_CURSOR_HIDDEN, false); }

// The pointer position known to the input code is set to the window's centre, in window
// coordinates rather than framebuffer pixels.
void EnableCursor(void) {
    setCursorMode(GLFW_CURSOR_NORMAL, false);
    rl_detail::inputSetMousePosition(window.screenWidth / 2, window.screenHeight / 2);
}

// The disabled mode hides the cursor and locks it to the window, giving unlimited movement; raw
// motion is asked for in this mode only.
void DisableCursor(void) {
    setCursorMode(GLFW_CURSOR_DISABLED, true);
    rl_detail::inputSetMousePosition(window.screenWidth / 2, window.screenHeight / 2);
}

void SetMouseCursor(int cursor) {
    if (!window.ready) return;
    // A null cursor restores the default arrow. The test also keeps the index below at 1 to 6,
    // well inside the array.
    if (cursor <= MOUSE_CURSOR_DEFAULT || cursor >= standardCursorCount) {
        glfwSetCursor(window.handle, nullptr);
        return;
    }
    GLFWcursor*& shape = window.cursors[static_cast<size_t>(cursor)];
    // Shapes are created at first use and reused until CloseWindow. If creation fails, the slot
    // stays null, the default cursor shows and the next call tries again.
    if (!shape) shape = glfwCreateStandardCursor(glfwCursorShapeBase + cursor);
    glfwSetCursor(window.handle, shape);
}

}  // extern "C"
