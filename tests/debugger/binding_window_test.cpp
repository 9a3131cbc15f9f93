// The raylib-ImGui binding in a real window under Xvfb: X events reach ImGui
// through raylib's input, and draw lists reach the screen through rlgl.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cfloat>

#include "debugger/imgui_raylib.h"
#include "tests/debugger/debugger_window_environment.h"
#include "rl/raylib.h"
#include "rl/rlgl.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Registered while the program's globals are set up, so it is in place before the tests run; gtest
// takes ownership of the object and deletes it.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new DebuggerWindowEnvironment(kWidth, kHeight, "Halvorsund binding"));

// Sends made-up X events to the test window, so that keys and focus changes take the same way
// through GLFW and raylib as real ones.
class Binding : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to use X
        // handles without a window.
        ASSERT_TRUE(IsWindowReady()) << "run under xvfb-run";
        display = glfwGetX11Display();
        handle = glfwGetX11Window(glfwGetCurrentContext());
    }

    // One frame: its end polls the window's events into raylib's input.
    static void pumpFrame() {
        BeginDrawing();
        EndDrawing();
    }

    void send(XEvent event, long mask) {
        event.xany.display = display;
        event.xany.window = handle;
        XSendEvent(display, handle, True, mask, &event);
        // XSync waits until the server has handled the request, so the event is already queued
        // when the frame below polls for it.
        XSync(display, False);
        pumpFrame();
    }

    void key(KeySym symbol, bool press) {
        XEvent event{};
        event.type = press ? KeyPress : KeyRelease;
        event.xkey.root = DefaultRootWindow(display);
        // Times keep rising because GLFW compares them to filter out repeated presses of a key.
        event.xkey.time = ++eventTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = XKeysymToKeycode(display, symbol);
        send(event, press ? KeyPressMask : KeyReleaseMask);
    }

    void focus(bool in) {
        XEvent event{};
        event.type = in ? FocusIn : FocusOut;
        // GLFW passes over focus changes that come from a grab, so the mode has to be
        // NotifyNormal.
        event.xfocus.mode = NotifyNormal;
        event.xfocus.detail = NotifyAncestor;
        send(event, FocusChangeMask);
    }

    Display* display = nullptr;
    Window handle = 0;
    Time eventTime = 1000;
};

TEST_F(Binding, AFrameWithoutTimeStepTakesOneMillisecond) {
    // ImGui asserts on a time step that is not positive once frames are running, so 0 and -0.5
    // both become 0.001 while 0.016 passes unchanged.
    const std::pair<float, float> cases[] = {{0.0f, 0.001f}, {-0.5f, 0.001f}, {0.016f, 0.016f}};
    for (const auto& [given, expected] : cases) {
        imguiRaylibNewFrame(given);
        EXPECT_FLOAT_EQ(ImGui::GetIO().DeltaTime, expected) << given;
    }
    EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, static_cast<float>(kWidth));
    EXPECT_STREQ(ImGui::GetIO().BackendPlatformName, "imgui_impl_raylib");
    EXPECT_NE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad, 0);
    EXPECT_EQ(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad, 0) << "gamepad navigation stays off";
}

TEST_F(Binding, CtrlStaysDownWhileEitherControlKeyIsHeld) {
    focus(true);
    const struct {
        KeySym key;
        bool press;
        bool ctrl;
    } steps[] = {
        {XK_Control_L, true, true},
        {XK_Control_R, true, true},
        {XK_Control_L, false, true},
        {XK_Control_R, false, false},
    };
    // The third step is the telling one: the left key goes up while the right is still down, so
    // ctrl has to stay set; it clears only with the fourth.
    for (const auto& step : steps) {
        key(step.key, step.press);
        imguiRaylibProcessEvents();
        EXPECT_EQ(ImGui::GetIO().KeyCtrl, step.ctrl) << XKeysymToString(step.key) << (step.press ? " down" : " up");
    }
    key(XK_Tab, true);
    imguiRaylibProcessEvents();
    EXPECT_TRUE(ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[ImGuiKey_Tab]]);
    key(XK_Tab, false);
    imguiRaylibProcessEvents();
    EXPECT_FALSE(ImGui::GetIO().KeysDown[KEY_TAB]);
}

TEST_F(Binding, CharactersStayQueuedUnlessImGuiWantsTheKeyboard) {
    focus(true);
    ImGuiIO& io = ImGui::GetIO();
    io.InputQueueCharacters.resize(0);
    // ImGui normally works this flag out when a frame starts. No ImGui frame runs in this test, so
    // the values set by hand hold throughout.
    io.WantCaptureKeyboard = false;
    key(XK_a, true);
    imguiRaylibProcessEvents();
    EXPECT_EQ(io.InputQueueCharacters.Size, 0);
    EXPECT_EQ(GetCharPressed(), 'a') << "the game still gets the character";
    key(XK_a, false);

    io.WantCaptureKeyboard = true;
    key(XK_b, true);
    imguiRaylibProcessEvents();
    ASSERT_EQ(io.InputQueueCharacters.Size, 1);
    EXPECT_EQ(io.InputQueueCharacters[0], 'b');
    // raylib's queue is empty again: the binding took the character out, so it reaches ImGui and
    // not the game.
    EXPECT_EQ(GetCharPressed(), 0);
    key(XK_b, false);
    io.WantCaptureKeyboard = false;
    io.InputQueueCharacters.resize(0);
}

TEST_F(Binding, WithoutFocusTheMouseIsAtTheSmallestPositiveFloat) {
    focus(false);
    imguiRaylibProcessEvents();
    // FLT_MIN is about 1.2e-38, so the exact comparison tells it from a real position at 0.
    EXPECT_EQ(ImGui::GetIO().MousePos.x, FLT_MIN);
    EXPECT_EQ(ImGui::GetIO().MousePos.y, FLT_MIN);
    focus(true);
    imguiRaylibProcessEvents();
    EXPECT_GE(ImGui::GetIO().MousePos.x, 0.0f);
}

TEST(BindingCursor, AnUnchangedCursorIsSetOnce) {
    const ImguiCursorTable table = imguiRaylibCursorTable();
    // COUNT is no real cursor, so the first frame is sure to differ from it. The call itself
    // updates last, which is why the same cursor gives keep on the second frame.
    int last = ImGuiMouseCursor_COUNT;
    const struct {
        int wanted;
        bool drawsCursor;
        ImguiCursorChange::Action action;
        int raylibCursor;
    } frames[] = {
        {ImGuiMouseCursor_Arrow, false, ImguiCursorChange::Action::show, MOUSE_CURSOR_ARROW},
        {ImGuiMouseCursor_Arrow, false, ImguiCursorChange::Action::keep, MOUSE_CURSOR_DEFAULT},
        {ImGuiMouseCursor_TextInput, false, ImguiCursorChange::Action::show, MOUSE_CURSOR_IBEAM},
        {ImGuiMouseCursor_TextInput, false, ImguiCursorChange::Action::keep, MOUSE_CURSOR_DEFAULT},
        {ImGuiMouseCursor_TextInput, true, ImguiCursorChange::Action::hide, MOUSE_CURSOR_DEFAULT},
        {ImGuiMouseCursor_None, false, ImguiCursorChange::Action::hide, MOUSE_CURSOR_DEFAULT},
        {ImGuiMouseCursor_NotAllowed, false, ImguiCursorChange::Action::show, MOUSE_CURSOR_NOT_ALLOWED},
    };
    for (const auto& frame : frames) {
        const ImguiCursorChange change = imguiCursorChange(last, frame.wanted, frame.drawsCursor, table);
        EXPECT_EQ(change.action, frame.action) << frame.wanted;
        if (change.action == ImguiCursorChange::Action::show) {
            EXPECT_EQ(change.raylibCursor, frame.raylibCursor);
        }
    }
}

TEST(BindingFont, DefaultFontFollowsTheDpiScaleUnlessTheWindowIsHighDpi) {
    // 13 pixels times 1.5 is 19.5, which becomes 20; on a high-DPI window the scale is ignored and
    // 13 stays.
    EXPECT_FLOAT_EQ(imguiDefaultFontPixels(1.5f, false), 20.0f);
    EXPECT_FLOAT_EQ(imguiDefaultFontPixels(1.0f, false), 13.0f);
    EXPECT_FLOAT_EQ(imguiDefaultFontPixels(1.5f, true), 13.0f);
    EXPECT_FLOAT_EQ(imguiDefaultFontPixels(2.0f, false), 26.0f);
}

TEST_F(Binding, TexturesKeepTheirPixelFormat) {
    // 64 bytes are enough for 4 by 4 pixels of either format, at one byte or four for each pixel.
    const unsigned char pixels[4 * 4 * 4] = {};
    const std::pair<ImguiTextureFormat, int> cases[] = {
        {ImguiTextureFormat::alpha8, PIXELFORMAT_UNCOMPRESSED_GRAYSCALE},
        {ImguiTextureFormat::rgba32, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8},
    };
    for (const auto& [format, raylibFormat] : cases) {
        const Texture2D texture = imguiRaylibCreateTexture(pixels, 4, 4, format);
        EXPECT_TRUE(IsTextureValid(texture));
        EXPECT_EQ(texture.format, raylibFormat);
        EXPECT_EQ(texture.width, 4);
        UnloadTexture(texture);
    }
}

TEST(BindingScissor, ClipRectanglesBecomeBottomLeftBoxes) {
    // OpenGL counts a scissor box from the bottom left: the clip's lower edge 70 in a height of
    // 240 gives y = 240 - 70 = 170, and the box is 70 - 20 = 50 high. With scale 2, y becomes 170
    // * 2 = 340.
    const ImguiScissorBox box = imguiScissorBox(ImVec4(10, 20, 110, 70), ImVec2(0, 0), 240.0f, ImVec2(1, 1));
    EXPECT_EQ(box.x, 10);
    EXPECT_EQ(box.y, 170);
    EXPECT_EQ(box.width, 100);
    EXPECT_EQ(box.height, 50);
    const ImguiScissorBox scaled = imguiScissorBox(ImVec4(10, 20, 110, 70), ImVec2(0, 0), 240.0f, ImVec2(2, 2));
    EXPECT_EQ(scaled.y, 340);
    EXPECT_EQ(scaled.width, 200);
}

TEST_F(Binding, CommandsOfTwoOrFewerIndicesOnlySetTheirScissor) {
    // Two indices make no triangle, three make one. Both passes expect the same scissor box, and
    // only the second a red pixel.
    for (unsigned int indices : {2u, 3u}) {
        ImDrawList list(ImGui::GetDrawListSharedData());
        const ImU32 red = IM_COL32(255, 0, 0, 255);
        list.VtxBuffer.push_back(ImDrawVert{ImVec2(0, 0), ImVec2(0, 0), red});
        list.VtxBuffer.push_back(ImDrawVert{ImVec2(200, 0), ImVec2(0, 0), red});
        list.VtxBuffer.push_back(ImDrawVert{ImVec2(0, 200), ImVec2(0, 0), red});
        for (ImDrawIdx index = 0; index < 3; ++index) list.IdxBuffer.push_back(index);
        ImDrawCmd command;
        command.ClipRect = ImVec4(10, 20, 110, 70);
        command.ElemCount = indices;
        list.CmdBuffer.push_back(command);
        ImDrawList* lists[] = {&list};
        ImDrawData data;
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.DisplaySize = ImVec2(kWidth, kHeight);
        data.FramebufferScale = ImVec2(1, 1);

        BeginDrawing();
        ClearBackground(BLACK);
        imguiRaylibRenderDrawData(&data);
        // Read before EndDrawing, which ends the frame and swaps the buffers; after that neither
        // the box nor the picture need be the one left by the draw data.
        GLint box[4] = {};
        glGetIntegerv(GL_SCISSOR_BOX, box);
        Image screen = LoadImageFromScreen();
        EndDrawing();
        EXPECT_EQ(box[0], 10);
        EXPECT_EQ(box[1], kHeight - 70);
        EXPECT_EQ(box[2], 100);
        EXPECT_EQ(box[3], 50);
        // Pixel (20, 30), at 4 bytes a pixel with rows from the top, lies within the clip of
        // 10..110 by 20..70 and within the triangle.
        const auto* pixel = static_cast<const unsigned char*>(screen.data) + (30 * kWidth + 20) * 4;
        EXPECT_EQ(pixel[0], indices > 2 ? 255 : 0) << indices << " indices";
        // Pixel (20, 10) lies in the triangle too, but above the clip's top edge at 20.
        const auto* outside = static_cast<const unsigned char*>(screen.data) + (10 * kWidth + 20) * 4;
        EXPECT_EQ(outside[0], 0) << "clipped by the scissor box";
        UnloadImage(screen);
        list.CmdBuffer.clear();
    }
}

}  // namespace
