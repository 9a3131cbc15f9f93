// The quick settings overlay drawn into a 1280 x 720 window under Xvfb: each
// tab and the controls screen where the layout puts them, the mouse from
// made-up pointers, and the presenter that the frame-interpolation item
// frees. The shots stay beside the test as quick_settings_*.png.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "common/png_files.h"
#include "gs/vulkan/vulkan_backend_impl.h"
#include "host/overlay_layout.h"
#include "host/quick_settings_items.h"
#include "host/quick_settings_overlay.h"
#include "host/settings_file.h"
#include "rl/raylib.h"
#include "rl/rlgl.h"
#include "tests/host/host_controls_fixture.h"

namespace {

// The Xvfb screen must have this size too, since the resolution test expects the window to fill
// its monitor.
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;

using Rgb = std::array<double, 3>;

// Ordinary alpha blending in 0 to 255 units, left unrounded. The backdrop's alpha of 136 is 0.533,
// so over black its green 6 becomes 3.2 and its blue 12 becomes 6.4.
Rgb over(Color colour, const Rgb& below) {
  const double alpha = colour.a / 255.0;
  return {colour.r * alpha + below[0] * (1 - alpha), colour.g * alpha + below[1] * (1 - alpha),
          colour.b * alpha + below[2] * (1 - alpha)};
}

// The backdrop over the black of a cleared frame, and the panel over that.
const Rgb kBackdrop = over({0, 6, 12, 136}, {0, 0, 0});
// Must stay below kBackdrop, as globals of one source file are initialized in order. An alpha of
// 238 lets a fifteenth of the backdrop through, giving about 9.3, 20.7 and 30.3.
const Rgb kPanel = over({10, 22, 32, 238}, kBackdrop);

// A plain view of a screenshot: copying it copies the pointer, and the fixture is the one that
// unloads the pixels.
struct Screen {
  Image image{};
  // Expects four bytes a pixel in rows without padding, as LoadImageFromScreen gives them. The
  // pixel (2, 2) of a 1280 wide shot starts at byte (2 * 1280 + 2) * 4 = 10248. Alpha is dropped.
  Rgb at(int x, int y) const {
    const auto* p = static_cast<const uint8_t*>(image.data) + (static_cast<size_t>(y) * image.width + x) * 4;
    return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
  }
};

// Allows 3 of 255 per channel, because the real frame rounds to whole numbers at each blended
// layer and the expected colour does not.
void expectColour(const Screen& screen, int x, int y, const Rgb& expected, const char* what) {
  const Rgb actual = screen.at(x, y);
  for (size_t channel = 0; channel < 3; ++channel) {
    EXPECT_NEAR(actual[channel], expected[channel], 3.0) << what << " at " << x << "," << y << " channel " << channel;
  }
}

class QuickSettingsWindow : public HostControlsTest {
 public:
  // A window per case: a runtime closes the window when it goes.
  void SetUp() override {
    HostControlsTest::SetUp();
    // Keeps the steps from writing the settings file, which is also why their messages lack
    // "(Saved)"; the resolution test unsets it.
    environment_.set("VORLANE_NO_SAVE_SETTINGS", "1");
    SetTraceLogLevel(LOG_ERROR);
    InitWindow(kWindowWidth, kWindowHeight, "Halvorsund quick settings");
    ASSERT_TRUE(IsWindowReady()) << "run under xvfb-run";
  }
  // The base class goes first because ending the session may already close the window; the check
  // then avoids closing it twice.
  void TearDown() override {
    if (shot_.image.data != nullptr) UnloadImage(shot_.image);
    HostControlsTest::TearDown();
    if (IsWindowReady()) CloseWindow();
  }

  // One frame of the overlay with the pointer; the shot is kept under the name.
  const Screen& draw(const char* name, const OverlayPointer& pointer = {}) {
    // The returned reference is to this one member, so a shot is valid until the next call of
    // draw.
    if (shot_.image.data != nullptr) UnloadImage(shot_.image);
    BeginDrawing();
    ClearBackground(BLACK);
    drawQuickSettings(controls(), view_, pointer);
    // Raylib collects shapes in a batch; they have to be drawn out before the pixels are read, or
    // the shot would miss the last of them.
    rlDrawRenderBatchActive();
    // Read before EndDrawing, which swaps the buffers.
    shot_.image = LoadImageFromScreen();
    EndDrawing();
    savePngRgba((std::string("quick_settings_") + name + ".png").c_str(), static_cast<uint32_t>(shot_.image.width),
                static_cast<uint32_t>(shot_.image.height), static_cast<const uint8_t*>(shot_.image.data));
    return shot_;
  }

  // Sets exactly one of the two buttons, so a right click can't also count as a left one.
  static OverlayPointer click(float x, float y, bool right = false) {
    OverlayPointer pointer;
    pointer.position = {x, y};
    pointer.leftClick = !right;
    pointer.rightClick = right;
    return pointer;
  }

  const InterfaceScale view_ = interfaceScale(kWindowWidth, kWindowHeight);
  Screen shot_;
};

TEST_F(QuickSettingsWindow, EachTabAndTheControlsScreenLandWhereTheLayoutPutsThem) {
  struct Tab {
    const char* name;
    int32_t tab;
    // Must match the number of rows the overlay draws in that tab, since the panel's place and
    // height are worked out from it.
    int rows;
  };
  for (const Tab& tab : {Tab{"display", 0, 12}, Tab{"audio_fx", 1, 11}, Tab{"controls", 2, 7}, Tab{"states", 3, 11}}) {
    SCOPED_TRACE(tab.name);
    openQuickSettingsAt(controls(), tab.tab, false);
    const PanelLayout panel = panelLayout(view_, false, tab.rows);
    const Screen& screen = draw(tab.name);
    expectColour(screen, 2, 2, kBackdrop, "backdrop");
    expectColour(screen, panel.x + 4, panel.y + panel.height - 4, kPanel, "panel");
    expectColour(screen, panel.x + 4, panel.y + 4, over({16, 46, 62, 240}, kPanel), "header bar");
    // Four equal tabs: 38 is made up of the three gaps of 6 between them and 20 for the sides. A
    // tab therefore begins tabWidth + 6 after the one before it.
    const int tabWidth = (panel.width - 38) / 4;
    expectColour(screen, panel.x + 14 + tab.tab * (tabWidth + 6), panel.y + 46, over({32, 108, 132, 240}, kPanel),
                 "current tab");
    // The states tab marks its current slot lower down and with a slightly stronger highlight, 228
    // against 220, so it has its own sample point.
    if (tab.tab == kTabStates) {
      expectColour(screen, panel.x + 16, panel.firstRowY + 30, over({30, 96, 118, 228}, kPanel), "current slot");
    } else {
      expectColour(screen, panel.x + 12, panel.firstRowY + 12, over({30, 96, 118, 220}, kPanel), "first row");
    }
  }
  openControlsScreen(controls());
  const PanelLayout panel = panelLayout(view_, true, kControlsScreenRows);
  EXPECT_EQ(panel.width, 700);
  const Screen& screen = draw("controls_screen");
  expectColour(screen, panel.x + 14, panel.firstRowY + 10, over({30, 96, 118, 220}, kPanel), "first action");
  expectColour(screen, panel.x + 16, panel.firstRowY + 12 * panel.rowHeight + 6, over({48, 28, 34, 210}, kPanel),
               "Reset All to Preset");
}

TEST_F(QuickSettingsWindow, ClicksStepItemsSwitchTabsAndCloseOutsideButNotDuringACapture) {
  openQuickSettingsAt(controls(), 0, false);
  const PanelLayout panel = panelLayout(view_, false, 12);
  // The FPS cap is the twelfth row of the display tab, index 11; the extra 10 pixels put the
  // pointer inside the row and off its edge.
  const float capRow = static_cast<float>(panel.firstRowY + 11 * panel.rowHeight + 10);
  const float valueEnd = static_cast<float>(panel.x + panel.width - 22);
  // The value is set against the right edge, so its left end follows from the text width. It is
  // measured for the starting cap of 60, before the first click changes the text.
  const float valueWidth = static_cast<float>(MeasureText("< 60 FPS >", panel.fontSize));
  draw("click_back", click(valueEnd - valueWidth - 6, capRow));
  EXPECT_EQ(settings().fpsCap, 0) << "the value's left part steps back";
  EXPECT_EQ(controls().overlay.item, 11);
  draw("click_forward", click(valueEnd - 2, capRow));
  EXPECT_EQ(settings().fpsCap, 60);
  draw("right_click", click(valueEnd - 2, capRow, true));
  EXPECT_EQ(settings().fpsCap, 0) << "a right click steps back";

  const int tabWidth = (panel.width - 38) / 4;
  // The third tab begins two tab widths and two gaps along, so this goes from the display tab with
  // 12 rows to the controls tab with 7, whose panel has another size.
  draw("tab_click", click(static_cast<float>(panel.x + 20 + 2 * (tabWidth + 6)), static_cast<float>(panel.y + 50)));
  EXPECT_EQ(controls().overlay.tab, kTabControls);
  EXPECT_TRUE(controls().overlay.open) << "the old tab's bar was hit, not the space outside the new panel";

  openControlsScreen(controls());
  // Set by hand to stand for a capture in progress; the click at (5, 5) would otherwise close the
  // overlay, as the same point does at the end of this test.
  controls().overlay.capturing = true;
  draw("capture_click", click(5, 5));
  EXPECT_TRUE(controls().overlay.open) << "the capture takes the click";
  EXPECT_TRUE(controls().overlay.capturing);
  controls().overlay.capturing = false;
  // Stands for a capture that was running when the frame began and ended within it, so the click
  // on the first action's row is already used up.
  controls().overlay.capturingAtFrameStart = true;
  const PanelLayout screenPanel = panelLayout(view_, true, kControlsScreenRows);
  draw("capture_ended_click", click(static_cast<float>(screenPanel.x + 40), static_cast<float>(screenPanel.firstRowY + 10)));
  EXPECT_FALSE(controls().overlay.capturing) << "the click that ended a capture starts no other";
  controls().overlay.capturingAtFrameStart = false;

  draw("outside_click", click(5, 5));
  EXPECT_FALSE(controls().overlay.open);
  EXPECT_FALSE(isPadInputSuppressed());
}

// The window takes a new size only at the next poll of its events, so the
// size stored is the one asked for.
TEST_F(QuickSettingsWindow, ResolutionAndDisplayModeStoreTheWindowedSizeAskedFor) {
  // This test reads the stored size back, so saving has to be on.
  environment_.unset("VORLANE_NO_SAVE_SETTINGS");
  ASSERT_EQ(GetMonitorWidth(GetCurrentMonitor()), kWindowWidth) << "the Xvfb screen is the monitor";
  settings().windowSize = "1280x720";
  const auto storedSize = [&] {
    PersistentSettings saved;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a lambda that returns a
    // value.
    EXPECT_TRUE(readSettingsFile(folder_ / "settings.ini", saved));
    return saved.window_size;
  };
  // Frames until the window reports the size, as the host loop's next frames would.
  const auto settle = [](int width) {
    // EndDrawing polls the window's events, so empty frames are enough; the limit of 100 turns a
    // resize that does not come into a failure instead of a hang.
    for (int frame = 0; frame < 100 && GetScreenWidth() != width; ++frame) {
      BeginDrawing();
      EndDrawing();
    }
    return GetScreenWidth() == width;
  };
  // 1280x720 is the monitor's own size and so the last choice; one step forward wraps to the
  // first, 800x600.
  applyMenuItemChange(controls(), kItemResolution, 1);
  EXPECT_EQ(message(), "Resolution: 800x600 (4:3) (Saved)");
  EXPECT_EQ(storedSize(), "800x600");
  ASSERT_TRUE(settle(800));
  // Back from the first choice wraps to the native size, which switches to fullscreen instead of
  // making a window that large.
  applyMenuItemChange(controls(), kItemResolution, -1);
  EXPECT_EQ(message(), "Resolution: 1280x720 (16:9 Native) [Fullscreen] (Saved)");
  EXPECT_TRUE(settings().fullscreen);
  EXPECT_EQ(storedSize(), "800x600") << "the windowed size is kept for coming back";
  ASSERT_TRUE(settle(kWindowWidth));
  applyMenuItemChange(controls(), kItemDisplayMode, 1);
  EXPECT_EQ(message(), "Display: Windowed (Saved)");
  EXPECT_FALSE(settings().fullscreen);
  EXPECT_EQ(storedSize(), "800x600");
  EXPECT_TRUE(settle(800)) << "the window is back at its windowed size";
}

TEST_F(QuickSettingsWindow, InterpolationOffFreesThePresenterAndOnBuildsItAgain) {
  ps2_present::FrameInterpPresenter& presenter = session_->presenter;
  ASSERT_TRUE(presenter.initialize());
  controls().presenterReady = true;
  Image blank = GenImageColor(64, 32, Color{128, 128, 128, 255});
  const Texture2D previous = LoadTextureFromImage(blank);
  const Texture2D current = LoadTextureFromImage(blank);
  // The pixels are on the GPU once the textures are loaded, so the image can go before they are
  // used.
  UnloadImage(blank);
  // Two steps in a fixed order: the previous frame is stored as history, then motion is estimated
  // from it to the current frame. The zeros stand for no guide textures.
  const auto buildFlow = [&] {
    return presenter.captureHistory(previous.id, 64, 32) &&
           presenter.updateFlow(presenter.historyTexture(), current.id, 64, 32, 0, 0);
  };
  applyMenuItemChange(controls(), kItemFrameInterp, 1);
  EXPECT_EQ(message(), "Frame Interp: 60 FPS (3D)");
  ASSERT_TRUE(buildFlow());
  EXPECT_TRUE(presenter.hasHistory(64, 32));
  // From 60 to Auto, both of which interpolate: the motion is dropped but the history target is
  // kept.
  applyMenuItemChange(controls(), kItemFrameInterp, 1);
  EXPECT_FALSE(presenter.isFlowValid()) << "a new mode starts from fresh motion";
  EXPECT_TRUE(presenter.hasHistory(64, 32));
  applyMenuItemChange(controls(), kItemFrameInterp, 1);
  EXPECT_EQ(message(), "Frame Interp: Off");
  EXPECT_FALSE(presenter.hasHistory(64, 32)) << "the history target is freed";
  EXPECT_EQ(presenter.historyTexture(), 0u);
  applyMenuItemChange(controls(), kItemFrameInterp, 1);
  // There is no second call of initialize here: the presenter has to build itself again when it is
  // next used.
  EXPECT_TRUE(buildFlow()) << "the programs and targets are built again";
  EXPECT_TRUE(presenter.isFlowValid());
  // Textures need the GL context, so they are freed here, before TearDown closes the window.
  UnloadTexture(previous);
  UnloadTexture(current);
  presenter.shutdown();
}

// Ctrl+F4 switches the renderer's depth guides with the mode; the footer
// names the mode, and the guides once the motion estimate reads them.
TEST_F(QuickSettingsWindow, CtrlF4SwitchesTheRenderersDepthGuidesAndTheFooterSaysSo) {
  ASSERT_TRUE(startVulkanRenderer());
  auto* vulkan = dynamic_cast<GSVulkanBackend*>(sessionRuntime().gs.backend());
  ASSERT_NE(vulkan, nullptr);
  // Takes the renderer's mutex for each read and lets it go on return, so it isn't held while a
  // key press changes the mode.
  const auto guidesEnabled = [vulkan] {
    std::lock_guard lock(vulkan->impl()->mutex);
    return vulkan->impl()->guidesEnabled;
  };
  ps2_present::FrameInterpPresenter& presenter = controls().presenter;
  ASSERT_TRUE(presenter.initialize());
  controls().presenterReady = true;
  Image blank = GenImageColor(64, 32, Color{128, 128, 128, 255});
  // The previous frame, the current one and two that serve as its depth guides; their content
  // doesn't matter, as only the footer and the flags are checked.
  const Texture2D frames[4] = {LoadTextureFromImage(blank), LoadTextureFromImage(blank), LoadTextureFromImage(blank),
                               LoadTextureFromImage(blank)};
  UnloadImage(blank);
  const std::string offFooter = quickSettingsFooterStatus(controls());
  EXPECT_EQ(offFooter.find("Interp"), std::string::npos) << offFooter;

  press({{KEY_F4}, {KEY_LEFT_CONTROL}});
  EXPECT_EQ(message(), "Frame Interp: 60 FPS (3D)");
  EXPECT_EQ(guidesEnabled(), 1);
  // The separator right after "60" matters: the guides are switched on, but no motion estimate has
  // read them, so the footer must not name them yet.
  EXPECT_NE(quickSettingsFooterStatus(controls()).find(" | Interp:60 | "), std::string::npos);
  // The frames' guides as the shared images bring them.
  ASSERT_TRUE(presenter.captureHistory(frames[0].id, 64, 32));
  // Unlike the test above, this passes real textures as the last two arguments, and that is what
  // makes the footer add "+DepthGuide".
  ASSERT_TRUE(presenter.updateFlow(presenter.historyTexture(), frames[1].id, 64, 32, frames[2].id, frames[3].id));
  EXPECT_NE(quickSettingsFooterStatus(controls()).find(" | Interp:60+DepthGuide"), std::string::npos)
      << quickSettingsFooterStatus(controls());

  press({{KEY_F4}, {KEY_LEFT_CONTROL}});
  EXPECT_EQ(guidesEnabled(), 1) << "Auto interpolates too";
  press({{KEY_F4}, {KEY_LEFT_CONTROL}});
  EXPECT_EQ(message(), "Frame Interp: Off");
  EXPECT_EQ(guidesEnabled(), 0);
  // Comparing the whole text with the one taken at the start also catches a guide note left
  // behind.
  EXPECT_EQ(quickSettingsFooterStatus(controls()), offFooter);
  for (const Texture2D& frame : frames) UnloadTexture(frame);
  presenter.shutdown();
}

}  // namespace
