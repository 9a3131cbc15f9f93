// Window state and input through rl/ under Xvfb: X events are sent to the window
// and read back through raylib's per-frame input state.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>

#include "tests/rl/rl_window_fixture.h"

namespace {

using rl_test::RlWindow;
using rl_test::windowHeight;
using rl_test::windowWidth;

// Sends synthetic X events to the shared window and checks the state that raylib's input functions
// report. The key, button, motion and focus helpers fill in an event from baseEvent and hand it to
// send, which delivers it and runs one frame. One helper call is therefore one frame of input, and
// anything that lasts a single frame has to be checked before the next helper or pumpFrame. The
// tests on plain RlWindow change the window itself, wait with pumpUntil for the window manager,
// and put the size back at the end.
class RlInput : public RlWindow {
protected:
    void SetUp() override {
        RlWindow::SetUp();
        window = glfwGetCurrentContext();
        // A fatal failure in the base SetUp returns only from that function, so this check also
        // keeps a null window from reaching glfwGetX11Window.
        ASSERT_NE(window, nullptr);
        display = glfwGetX11Display();
        handle = glfwGetX11Window(window);
    }

    // Sets the fields that every X event type shares; the caller fills in the rest through the
    // union member that matches the type.
    XEvent baseEvent(int type) {
        XEvent event{};
        event.type = type;
        event.xany.display = display;
        event.xany.window = handle;
        return event;
    }

    void send(XEvent event, long mask) {
        XSendEvent(display, handle, True, mask, &event);
        // XSync waits until the server has handled the request, so the event is queued before the
        // frame polls for it. False keeps the queue; True would discard the event just sent.
        XSync(display, False);
        pumpFrame();
    }

    void key(KeySym symbol, bool press) {
        XEvent event = baseEvent(press ? KeyPress : KeyRelease);
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.time = ++eventTime;
        event.xkey.same_screen = True;
        // Keycodes depend on the server's keyboard map, so the code is looked up from the symbol.
        event.xkey.keycode = XKeysymToKeycode(display, symbol);
        send(event, press ? KeyPressMask : KeyReleaseMask);
    }

    void button(unsigned int number, bool press) {
        XEvent event = baseEvent(press ? ButtonPress : ButtonRelease);
        event.xbutton.root = DefaultRootWindow(display);
        event.xbutton.time = ++eventTime;
        event.xbutton.same_screen = True;
        event.xbutton.button = number;
        send(event, press ? ButtonPressMask : ButtonReleaseMask);
    }

    void motion(int x, int y) {
        XEvent event = baseEvent(MotionNotify);
        event.xmotion.root = DefaultRootWindow(display);
        event.xmotion.time = ++eventTime;
        event.xmotion.same_screen = True;
        event.xmotion.x = x;
        event.xmotion.y = y;
        send(event, PointerMotionMask);
    }

    void focus(bool in) {
        XEvent event = baseEvent(in ? FocusIn : FocusOut);
        // GLFW ignores focus changes whose mode is a grab or ungrab, so the mode has to be
        // NotifyNormal.
        event.xfocus.mode = NotifyNormal;
        event.xfocus.detail = NotifyAncestor;
        send(event, FocusChangeMask);
    }

    GLFWwindow* window = nullptr;
    Display* display = nullptr;
    Window handle = 0;
    // Raised before use, so the first stamped event carries 1001 and each later one in the same
    // test is newer.
    Time eventTime = 1000;
};

TEST_F(RlInput, KeyEdgesLastOneFrame) {
    key(XK_a, true);
    EXPECT_TRUE(IsKeyPressed(KEY_A));
    EXPECT_TRUE(IsKeyDown(KEY_A));
    // A frame without events ends the pressed edge while the key stays down.
    pumpFrame();
    EXPECT_FALSE(IsKeyPressed(KEY_A));
    EXPECT_TRUE(IsKeyDown(KEY_A));
    key(XK_a, false);
    EXPECT_TRUE(IsKeyReleased(KEY_A));
    EXPECT_TRUE(IsKeyUp(KEY_A));
    pumpFrame();
    EXPECT_FALSE(IsKeyReleased(KEY_A));
    EXPECT_FALSE(IsKeyDown(0)) << "key code 0 is never down";
}

TEST_F(RlInput, ExitKeyRequestsCloseForOneFrameOnlyWhileSet) {
    struct Case {
        int exitKey;
        bool closes;
    };
    // Exit key 0 turns the feature off, so the same Escape press must not ask to close.
    for (const Case& c : {Case{KEY_ESCAPE, true}, Case{0, false}}) {
        SetExitKey(c.exitKey);
        key(XK_Escape, true);
        EXPECT_EQ(WindowShouldClose(), c.closes) << "exit key " << c.exitKey;
        // The release runs another frame, and by then the request made by the press must be gone.
        key(XK_Escape, false);
        EXPECT_FALSE(WindowShouldClose()) << "exit key " << c.exitKey;
    }
}

TEST_F(RlInput, MousePositionDeltaButtonsAndWheel) {
    // The first move sets a known starting point, because the earlier pointer position is not
    // known here. The second then gives a delta of 70 - 50 = 20 and 65 - 60 = 5.
    motion(50, 60);
    motion(70, 65);
    EXPECT_EQ(GetMouseX(), 70);
    EXPECT_EQ(GetMouseY(), 65);
    EXPECT_FLOAT_EQ(GetMouseDelta().x, 20.0f);
    EXPECT_FLOAT_EQ(GetMouseDelta().y, 5.0f);
    pumpFrame();
    EXPECT_FLOAT_EQ(GetMouseDelta().x, 0.0f);

    button(Button1, true);
    EXPECT_TRUE(IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
    EXPECT_TRUE(IsMouseButtonDown(MOUSE_BUTTON_LEFT));
    button(Button1, false);
    EXPECT_TRUE(IsMouseButtonReleased(MOUSE_BUTTON_LEFT));

    // X reports the wheel as button presses: 4 is one step up, which reads as +1.
    button(Button4, true);  // wheel up
    EXPECT_FLOAT_EQ(GetMouseWheelMove(), 1.0f);
    EXPECT_FLOAT_EQ(GetMouseWheelMoveV().y, 1.0f);
    pumpFrame();
    EXPECT_FLOAT_EQ(GetMouseWheelMove(), 0.0f) << "wheel movement lasts one frame";
}

TEST_F(RlInput, FocusFollowsTheWindow) {
    focus(false);
    EXPECT_FALSE(IsWindowFocused());
    focus(true);
    EXPECT_TRUE(IsWindowFocused());
}

TEST_F(RlInput, GamepadsAbsentAnswerRestValues) {
    EXPECT_FALSE(IsGamepadAvailable(0));
    EXPECT_STREQ(GetGamepadName(0), "");
    EXPECT_FALSE(IsGamepadButtonDown(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN));
    EXPECT_FALSE(IsGamepadButtonPressed(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN));
    EXPECT_FALSE(IsGamepadButtonReleased(0, GAMEPAD_BUTTON_RIGHT_FACE_DOWN));
    EXPECT_FLOAT_EQ(GetGamepadAxisMovement(0, GAMEPAD_AXIS_LEFT_X), 0.0f);
    EXPECT_FLOAT_EQ(GetGamepadAxisMovement(0, GAMEPAD_AXIS_LEFT_TRIGGER), -1.0f) << "triggers rest at -1";
    EXPECT_FALSE(IsGamepadAvailable(7));
}

TEST_F(RlInput, CursorCaptureCentresTheMouse) {
    DisableCursor();
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_DISABLED);
    // No frame has run since DisableCursor, so the centre, (160, 120) in a 320 by 240 window, has
    // to be set by the call itself.
    EXPECT_FLOAT_EQ(GetMousePosition().x, windowWidth / 2.0f);
    EXPECT_FLOAT_EQ(GetMousePosition().y, windowHeight / 2.0f);
    EXPECT_FLOAT_EQ(GetMouseDelta().x, 0.0f) << "capturing does not count as movement";
    EnableCursor();
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    HideCursor();
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    ShowCursor();
    // Changing the cursor's shape must leave its mode alone, which the next check confirms.
    for (int cursor : {MOUSE_CURSOR_IBEAM, MOUSE_CURSOR_RESIZE_ALL, MOUSE_CURSOR_DEFAULT}) SetMouseCursor(cursor);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
}

TEST_F(RlWindow, SizeBorderlessToggleAndPosition) {
    SetWindowSize(400, 300);
    // The resize is a request that the window manager answers later, so the size is polled for up
    // to 100 frames. The lambda captures nothing because pumpUntil takes a plain function pointer.
    EXPECT_TRUE(pumpUntil([] { return GetScreenWidth() == 400 && GetScreenHeight() == 300; }));
    EXPECT_EQ(GetRenderWidth(), 400);

    ToggleBorderlessWindowed();
    EXPECT_TRUE(IsWindowState(FLAG_BORDERLESS_WINDOWED_MODE));
    // The test expects an X screen of 1280 by 720.
    EXPECT_TRUE(pumpUntil([] { return GetScreenWidth() == 1280 && GetScreenHeight() == 720; }))
        << "borderless covers the monitor";
    EXPECT_FALSE(IsWindowFullscreen()) << "borderless is not exclusive full screen";
    ToggleBorderlessWindowed();
    EXPECT_FALSE(IsWindowState(FLAG_BORDERLESS_WINDOWED_MODE));
    // Leaving borderless mode brings back the size from before the toggle, not the size the window
    // was opened with.
    EXPECT_TRUE(pumpUntil([] { return GetScreenWidth() == 400 && GetScreenHeight() == 300; }));

    SetWindowPosition(100, 50);
    EXPECT_TRUE(pumpUntil([] {
        int x = 0;
        int y = 0;
        glfwGetWindowPos(glfwGetCurrentContext(), &x, &y);
        return x == 100 && y == 50;
    }));
    EXPECT_EQ(GetMonitorPosition(GetCurrentMonitor()).x, 0.0f);
    EXPECT_GE(GetMonitorRefreshRate(GetCurrentMonitor()), 0);
    // The window is shared by the whole process, so the size that other tests rely on is restored.
    SetWindowSize(windowWidth, windowHeight);
    pumpUntil([] { return GetScreenWidth() == windowWidth; });
}

TEST_F(RlWindow, StateFlagsClipboardAndFramePacing) {
    SetWindowState(FLAG_VSYNC_HINT);
    EXPECT_TRUE(IsWindowState(FLAG_VSYNC_HINT));
    ClearWindowState(FLAG_VSYNC_HINT);
    EXPECT_FALSE(IsWindowState(FLAG_VSYNC_HINT));

    SetClipboardText("halvorsund clipboard");
    ASSERT_NE(GetClipboardText(), nullptr);
    EXPECT_EQ(std::string(GetClipboardText()), "halvorsund clipboard");

    // The frame target is a floor on the frame time: EndDrawing waits it out.
    SetTargetFPS(50);
    // The first frame may include time from before the target was set; the second lies wholly
    // under it. At 50 frames per second it must last 1 / 50 = 0.02 s, less a small timer
    // tolerance.
    pumpFrame();
    pumpFrame();
    EXPECT_GE(GetFrameTime(), 0.02f - 1e-4f);
    // 0 removes the limit, so later tests are not slowed down.
    SetTargetFPS(0);
    SetWindowTitle("Halvorsund rl window");
}

}  // namespace
