// The binding's gamepad half without a pad: axis movements as key values,
// and the keys as the navigation inputs the installed ImGui reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "debugger/imgui_raylib.h"
#include "debugger/imgui_shims.h"

namespace {

using imgui_shim::GamepadKey;

TEST(BindingGamepad, AxisMovementsPastTheDeadzoneHoldOneKey) {
    const struct {
        float movement;
        float negative;
        float positive;
    } cases[] = {
        {-1.0f, 1.0f, 0.0f},    {-0.5f, 0.5f, 0.0f},      {-0.2001f, 0.2001f, 0.0f}, {-0.2f, 0.0f, 0.0f},
        {-0.1999f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},       {-0.0f, 0.0f, 0.0f},       {0.1999f, 0.0f, 0.0f},
        {0.2f, 0.0f, 0.0f},     {0.2001f, 0.0f, 0.2001f}, {1.0f, 0.0f, 1.0f},        {NAN, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const ImguiAxisKeyValues values = imguiGamepadAxisKeyValues(c.movement);
        EXPECT_EQ(values.negative, c.negative) << c.movement;
        EXPECT_EQ(values.positive, c.positive) << c.movement;
    }
}

class GamepadNavigation : public ::testing::Test {
protected:
    void SetUp() override { context = ImGui::CreateContext(); }
    void TearDown() override {
        // The shim remembers held keys apart from NavInputs, so each is released here lest it
        // carry over into the next test. This has to come before DestroyContext, because GetIO
        // needs a live context.
        for (int key = 0; key < static_cast<int>(GamepadKey::count); ++key) {
            imgui_shim::addGamepadKeyEvent(ImGui::GetIO(), static_cast<GamepadKey>(key), false);
        }
        ImGui::DestroyContext(context);
    }

    ImGuiContext* context = nullptr;
};

TEST_F(GamepadNavigation, HeldKeysComeBackAfterTheFrameClearsThem) {
    ImGuiIO& io = ImGui::GetIO();
    imgui_shim::addGamepadKeyEvent(io, GamepadKey::faceDown, true);
    // l1 drives two inputs at once, FocusPrev and TweakSlow.
    imgui_shim::addGamepadKeyEvent(io, GamepadKey::l1, true);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], 1.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_FocusPrev], 1.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_TweakSlow], 1.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Cancel], 0.0f);

    std::memset(io.NavInputs, 0, sizeof io.NavInputs);  // as the end of a frame leaves them
    // Only the stick is reported here, yet the face button's input has to return with it: an event
    // writes the held keys back as well as its own.
    imgui_shim::addGamepadAnalogEvent(io, GamepadKey::lStickLeft, true, 0.5f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_LStickLeft], 0.5f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], 1.0f) << "a held button outlasts the frame";

    imgui_shim::addGamepadKeyEvent(io, GamepadKey::faceDown, false);
    imgui_shim::addGamepadAnalogEvent(io, GamepadKey::lStickLeft, false, 0.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], 0.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_LStickLeft], 0.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_FocusPrev], 1.0f);
}

TEST_F(GamepadNavigation, EachFaceButtonDrivesItsOwnInput) {
    ImGuiIO& io = ImGui::GetIO();
    const std::pair<GamepadKey, ImGuiNavInput> cases[] = {
        {GamepadKey::faceDown, ImGuiNavInput_Activate}, {GamepadKey::faceRight, ImGuiNavInput_Cancel},
        {GamepadKey::faceUp, ImGuiNavInput_Input},      {GamepadKey::faceLeft, ImGuiNavInput_Menu},
        {GamepadKey::dpadUp, ImGuiNavInput_DpadUp},     {GamepadKey::r1, ImGuiNavInput_FocusNext},
    };
    for (const auto& [key, input] : cases) {
        imgui_shim::addGamepadKeyEvent(io, key, true);
        // Looks at every input below the internal ones, so a key that drives a wrong input as well
        // is caught; r1 is the one key here that rightly drives a second, TweakFast.
        for (int other = 0; other < ImGuiNavInput_InternalStart_; ++other) {
            const bool driven = other == input || (key == GamepadKey::r1 && other == ImGuiNavInput_TweakFast);
            EXPECT_EQ(io.NavInputs[other], driven ? 1.0f : 0.0f) << static_cast<int>(key) << " -> " << other;
        }
        // Without this release the input would still be 1 when the next key is checked.
        imgui_shim::addGamepadKeyEvent(io, key, false);
    }
    // start has no navigation input of its own, so holding it has to leave them all at 0.
    imgui_shim::addGamepadKeyEvent(io, GamepadKey::start, true);
    for (int input = 0; input < ImGuiNavInput_InternalStart_; ++input) EXPECT_EQ(io.NavInputs[input], 0.0f) << input;
}

TEST_F(GamepadNavigation, AnAxisAtRestReleasesBothItsKeys) {
    ImGuiIO& io = ImGui::GetIO();
    // Both directions are held at once, which a real stick cannot do, so that the one call below
    // has to release the two of them.
    imgui_shim::addGamepadAnalogEvent(io, GamepadKey::lStickUp, true, 0.7f);
    imgui_shim::addGamepadAnalogEvent(io, GamepadKey::lStickDown, true, 0.3f);
    imguiRaylibGamepadAxisToKeys(GAMEPAD_AXIS_LEFT_Y, GamepadKey::lStickUp, GamepadKey::lStickDown);  // no pad: 0
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_LStickUp], 0.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_LStickDown], 0.0f);
}

}  // namespace
