/*
 * Steps quick settings items by calling the menu functions directly, with no overlay drawn, and
 * checks what a step leaves behind. A case puts a session from the shared fixture into a known
 * state, sends a direction of 1 or -1 through applyMenuItemChange, then reads the result back: the
 * value text from describeMenuItem, the on-screen message, the settings file, the renderer's state
 * or the recorded GL calls. State has to be prepared after the session starts and before the step.
 * The window size cases at the end need no session, as they call plain functions on monitor sizes.
 */
#include "host/quick_settings_items.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/png_files.h"
#include "gs/vulkan/gs_vulkan_backend.h"
#include "gs/vulkan/vulkan_backend_impl.h"
#include "host/gl_interop.h"
#include "host/settings_file.h"
#include "runtime/active_vulkan_backend.h"
#include "tests/host/host_controls_fixture.h"
#include "tests/host/recording_gl_interop.h"

namespace {

using Prepare = std::function<void(HostControlsTest&)>;

// An item from a starting value, one step, and the value and message after it.
struct ItemCase {
  const char* name;
  int32_t item;
  // May be empty, for a row that starts from a new session's own values.
  Prepare prepare;
  int direction;
  std::string value;
  // The whole message, including "(Saved)" where the step is written to the file; an empty string
  // expects that the step shows nothing.
  std::string message;
};

class QuickSettingsItems : public HostControlsTest {
 protected:
  // Starts a session for each row, so that a setting or message left by one row can't satisfy the
  // next.
  void run(const std::vector<ItemCase>& cases) {
    for (const ItemCase& row : cases) {
      SCOPED_TRACE(row.name);
      startSession();
      // A nullptr in the table becomes an empty std::function, and calling that would throw, hence
      // the test before the call.
      if (row.prepare) row.prepare(*this);
      applyMenuItemChange(controls(), row.item, row.direction);
      EXPECT_EQ(describeMenuItem(controls(), row.item).value, row.value);
      EXPECT_EQ(message(), row.message);
    }
  }
};

// The cap is captured by value because the returned function runs long after this call's parameter
// is gone.
Prepare fpsCap(int32_t cap) {
  return [cap](HostControlsTest& test) { test.settings().fpsCap = cap; };
}
Prepare gamma(float value) {
  return [value](HostControlsTest& test) { test.settings().gamma = value; };
}
// Leaves the fixture argument unused: the mouse camera is set through a free function, not through
// the session's settings.
Prepare sensitivity(float value) {
  return [value](HostControlsTest&) { setMouseCamera(false, value, false); };
}
// Sets the filter together with the presenter's readiness, because the two decide a step's result:
// Bilinear back gives Nearest without a presenter, with Sharp passed over.
Prepare filter(HostDisplayFilterMode mode, bool presenterReady) {
  return [mode, presenterReady](HostControlsTest& test) {
    test.settings().filter = mode;
    test.controls().presenterReady = presenterReady;
  };
}

TEST_F(QuickSettingsItems, StepsGiveTheirValueTextAndMessage) {
  // The rows sit on the edges of the ranges. A cap of 75 is not one of the steps and moves as 60
  // would, to 90 or to Uncapped. Gamma stops at 0.80 and 1.30 and sensitivity at 3.0, even from a
  // stored 5.0, while aspect, slot and frame interpolation wrap round. The slot's message has no
  // "(Saved)", and the renderer items give an empty message when there is no Vulkan renderer.
  run({
      {"FPS cap 60 back", kItemFpsCap, fpsCap(60), -1, "Uncapped", "FPS Cap: Uncapped (Saved)"},
      {"FPS cap 144 forward", kItemFpsCap, fpsCap(144), 1, "Uncapped", "FPS Cap: Uncapped (Saved)"},
      {"FPS cap 75 forward", kItemFpsCap, fpsCap(75), 1, "90 FPS", "FPS Cap: 90 (Saved)"},
      {"FPS cap 75 back", kItemFpsCap, fpsCap(75), -1, "Uncapped", "FPS Cap: Uncapped (Saved)"},
      {"gamma 1.30 forward", kItemGamma, gamma(1.3f), 1, "1.30", "Display Gamma: 1.30 (Saved)"},
      {"gamma 0.80 back", kItemGamma, gamma(0.8f), -1, "0.80", "Display Gamma: 0.80 (Saved)"},
      {"gamma 1.00 forward", kItemGamma, gamma(1.0f), 1, "1.05", "Display Gamma: 1.05 (Saved)"},
      {"sensitivity 3.0 forward", kItemMouseSensitivity, sensitivity(3.0f), 1, "3.0x", "Mouse Sens: 3.0x (Saved)"},
      {"sensitivity 5.0 back", kItemMouseSensitivity, sensitivity(5.0f), -1, "3.0x", "Mouse Sens: 3.0x (Saved)"},
      {"deadzone 12% forward", kItemDeadzone, [](HostControlsTest& test) { test.sessionRuntime().setDeadzone(0.12f); },
       1, "14%", "Deadzone: 14% (Saved)"},
      {"Sharp without a presenter goes to Nearest", kItemDisplayFilter, filter(kFilterSharp, false), 1, "Nearest",
       "Filter: Nearest (Saved)"},
      {"Nearest without a presenter goes back to Bilinear", kItemDisplayFilter, filter(kFilterNearest, false), -1,
       "Bilinear", "Filter: Bilinear (Saved)"},
      {"Bilinear without a presenter never becomes Sharp", kItemDisplayFilter, filter(kFilterBilinear, false), -1,
       "Nearest", "Filter: Nearest (Saved)"},
      {"Sharp with a presenter steps back to Nearest", kItemDisplayFilter, filter(kFilterSharp, true), -1, "Nearest",
       "Filter: Nearest (Saved)"},
      {"aspect 4:3 back wraps to Auto", kItemAspect, nullptr, -1, "Auto", "Aspect: Auto (Saved)"},
      {"volume 100 up stays and unmutes", kItemVolume, [](HostControlsTest& test) { test.settings().muted = true; }, 1,
       "100%", "Volume: 100% (Saved)"},
      {"fast-forward speed 2 to 3", kItemFastForwardSpeed, nullptr, 1, "3x", "Fast-Forward Speed: 3x (Saved)"},
      {"slot 1 back wraps to 5, not written", kItemSaveSlot, nullptr, -1, "Slot 5", "Save State Slot: 5"},
      {"mouse camera on", kItemMouseCamera, nullptr, 1, "Captured",
       "Mouse Camera: Captured (F5/Esc to release) (Saved)"},
      {"control preset to keyboard and mouse", kItemControlPreset, nullptr, 1, "Modern KB+M",
       "Controls: Modern KB+M (LMB=Atk, Wheel=L1/R1, Tab=Map) (Saved)"},
      {"frame interpolation Off back to Auto", kItemFrameInterp, nullptr, -1, "Auto (VRR)",
       "Frame Interp: Auto (VRR) (Saved)"},
      {"no Vulkan renderer: the scale does nothing", kItemInternalScale, nullptr, 1, "CPU (N/A)", ""},
      {"no Vulkan renderer: MSAA does nothing", kItemMsaa, nullptr, 1, "CPU (N/A)", ""},
      {"no Vulkan renderer: anisotropy does nothing", kItemAnisotropy, nullptr, 1, "CPU (N/A)", ""},
  });
}

// Gives the text of the value column, where one sample reads "Off (1x)"; the message writes the
// same count as plain "1x", so the test builds that one separately.
std::string msaaText(uint32_t samples) { return samples < 2 ? "Off (1x)" : std::to_string(samples) + "x"; }

// This machine's software device draws with 1 and 4 samples but not 2: a step
// that asked for 2 would stay at 1.
TEST_F(QuickSettingsItems, MsaaStepsGoToTheNextCountTheDeviceDrawsWithBothWays) {
  GSVulkanBackend backend(1, 1);
  ASSERT_TRUE(backend.isVulkanReady());
  // A Vulkan sample count flag has the value of its count, so the mask can be tested with the
  // count itself. For 1 and 4 samples the mask holds 5: 5 & 2 is 0 and 5 & 4 is 4, which gives the
  // counts {1, 4}.
  const uint32_t mask = backend.supportedMsaaSampleMask();
  std::vector<uint32_t> counts{1};
  for (const uint32_t samples : {2u, 4u}) {
    if ((mask & samples) != 0) counts.push_back(samples);
  }
  // With a single count all steps would end at 1 and the loop below would prove nothing.
  ASSERT_GT(counts.size(), 1u) << "the device draws with one sample only";
  registerActiveVulkanBackend(&sessionRuntime(), &backend);
  size_t index = 0;
  // Three steps each way pass the wrap in both directions. With {1, 4} the expected counts are 4,
  // 1, 4, 1, 4, 1; with {1, 2, 4} they are 2, 4, 1, 4, 2, 1.
  for (const int direction : {1, 1, 1, -1, -1, -1}) {
    // Going back adds size - 1 instead of subtracting 1, since an unsigned index of 0 would wrap
    // to a huge number whose remainder is wrong for three counts.
    index = direction > 0 ? (index + 1) % counts.size() : (index + counts.size() - 1) % counts.size();
    applyMenuItemChange(controls(), kItemMsaa, direction);
    EXPECT_EQ(backend.msaaSamples(), counts[index]) << direction;
    EXPECT_EQ(describeMenuItem(controls(), kItemMsaa).value, msaaText(counts[index]));
    EXPECT_EQ(message(), "MSAA: " + std::to_string(counts[index]) + "x (Saved)");
  }
  // The backend is a local of this test, so its registration is taken back before it is destroyed.
  clearActiveVulkanBackend(&sessionRuntime());
}

TEST_F(QuickSettingsItems, DescriptionsShowTheLiveValuesAndActionRows) {
  // The stored filter and the shown one differ here: Sharp stays in the settings while the text
  // names what is really drawn.
  settings().filter = kFilterSharp;
  EXPECT_EQ(describeMenuItem(controls(), kItemDisplayFilter).value, "Bilinear") << "nothing sharpens yet";
  sessionRuntime().setDeadzone(0.12f);
  EXPECT_EQ(describeMenuItem(controls(), kItemDeadzone).value, "12%");
  EXPECT_EQ(describeMenuItem(controls(), kItemCustomizeControls).value, "Open Remapper >");
  setActionBinding(kActionCross, "K");
  EXPECT_EQ(describeMenuItem(controls(), kItemCustomizeControls).value, "1 Custom >");
  // Goes through the whole item range, so a new item that is an action has to be added to this
  // condition too.
  for (int32_t item = 0; item < kQuickSettingsItemCount; ++item) {
    const bool action = item == kItemQuickSave || item == kItemQuickLoad || item == kItemCustomizeControls;
    EXPECT_EQ(describeMenuItem(controls(), item).action, action) << item;
  }
  EXPECT_STREQ(describeMenuItem(controls(), kItemQuickLoad).label, "Quick Load State [Shift+F1]");
  EXPECT_EQ(describeMenuItem(controls(), kItemQuickLoad).value, "Load Slot 1 >");
  // The index one past the last item must give an empty label and not a null one, as EXPECT_STREQ
  // tells the two apart.
  EXPECT_STREQ(describeMenuItem(controls(), kQuickSettingsItemCount).label, "");
}

TEST_F(QuickSettingsItems, PersistentChangesReachTheFile) {
  // The renderer choice is set on the runtime, without a menu step; the changes below carry it
  // into the file along with their own values.
  sessionRuntime().gsBackend = kGsBackendVulkan;
  applyMenuItemChange(controls(), kItemFpsCap, 1);
  applyMenuItemChange(controls(), kItemDeadzone, -1);
  PersistentSettings saved;
  ASSERT_TRUE(readSettingsFile(folder_ / "settings.ini", saved));
  EXPECT_EQ(saved.fps, 90);
  EXPECT_FLOAT_EQ(saved.deadzone, 0.10f);
  EXPECT_EQ(saved.gs_backend, "vulkan") << "the renderer as asked for";
  sessionRuntime().gsBackend = kGsBackendAuto;
  // A further step is made to write the file again. The structure still holds "vulkan" from the
  // first read, so "auto" can only have come from the second.
  applyMenuItemChange(controls(), kItemFpsCap, 1);
  ASSERT_TRUE(readSettingsFile(folder_ / "settings.ini", saved));
  EXPECT_EQ(saved.gs_backend, "auto");
}

// The renderer draws depth guides only while a window interpolates; every
// step exports the renderer's picture again.
TEST_F(QuickSettingsItems, FrameInterpolationSwitchesTheRenderersDepthGuidesInAWindow) {
  struct Row {
    const char* name;
    bool headless;
    // Forward steps from Off, the mode of a new session: 1 ends at 60, 2 at Auto and 3 at Off
    // again.
    int steps;
    FrameInterpMode mode;
    // Expected guidesEnabled in the renderer; the headless row wants 0 although its mode is on.
    uint8_t guides;
  };
  const Row rows[] = {{"Off to 60", false, 1, kFrameInterpOn, 1},
                      {"60 to Auto", false, 2, kFrameInterpAuto, 1},
                      {"Auto back to Off", false, 3, kFrameInterpOff, 0},
                      {"headless Off to 60", true, 1, kFrameInterpOn, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    startSession();
    ASSERT_TRUE(startVulkanRenderer());
    GlInteropState interop;
    controls().interop = &interop;
    controls().headless = row.headless;
    for (int step = 0; step < row.steps; ++step) {
      // Cleared before each step so that the step itself has to ask for the export, not an earlier
      // one.
      interop.forceExport = 0;
      applyMenuItemChange(controls(), kItemFrameInterp, 1);
      EXPECT_EQ(interop.forceExport, 1);
    }
    EXPECT_EQ(settings().frameInterp, row.mode);
    auto* vulkan = dynamic_cast<GSVulkanBackend*>(sessionRuntime().gs.backend());
    ASSERT_NE(vulkan, nullptr);
    // The field belongs to the renderer and is read under its mutex; the lock ends with the row,
    // before the next session starts.
    std::lock_guard lock(vulkan->impl()->mutex);
    EXPECT_EQ(vulkan->impl()->guidesEnabled, row.guides);
  }
}

TEST_F(QuickSettingsItems, TheDisplayFilterReachesTheImportedSlotTextures) {
  RecordingGlInterop gl;
  GlInteropState interop;
  // The recorder's entry points take the place of real GL functions, so the calls can be compared
  // as text without a window.
  ASSERT_TRUE(initGlInterop(interop, gl.entryPoints(), nullptr));
  controls().interop = &interop;
  settings().filter = kFilterBilinear;
  applyMenuItemChange(controls(), kItemDisplayFilter, 1);
  EXPECT_TRUE(gl.calls.empty()) << "nothing is imported yet";
  // Made-up object numbers that differ by slot, so the record shows which slot was touched:
  // textures 10 and 11, semaphores 30 and 31, 40 and 41.
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) {
    interop.texture[slot] = 10 + slot;
    interop.vulkanDoneSemaphore[slot] = 30 + slot;
    interop.glDoneSemaphore[slot] = 40 + slot;
  }
  // Without a presenter the steps alternate between the two plain filters: the first went to
  // Nearest, this one returns to Bilinear and the third goes to Nearest again.
  applyMenuItemChange(controls(), kItemDisplayFilter, 1);
  EXPECT_EQ(settings().filter, kFilterBilinear);
  EXPECT_EQ(gl.callsStartingWith("texParameteri min"),
            (std::vector<std::string>{"texParameteri min linear", "texParameteri min linear"}));
  applyMenuItemChange(controls(), kItemDisplayFilter, 1);
  EXPECT_EQ(gl.callsStartingWith("texParameteri min nearest").size(), 2u);
  // Covers both steps made since the import: each binds 10 and 11 and then 0, so that no slot
  // texture stays bound.
  EXPECT_EQ(gl.callsStartingWith("bindTexture 2D"),
            (std::vector<std::string>{"bindTexture 2D 10", "bindTexture 2D 11", "bindTexture 2D 0", "bindTexture 2D 10",
                                      "bindTexture 2D 11", "bindTexture 2D 0"}));
}

// The pack the renderer loaded from the command line's variable is in the
// file after a change; the next run reads it from there.
TEST_F(QuickSettingsItems, TheRenderersTexturePackIsSavedAndTheNextRunLoadsIt) {
  const std::filesystem::path pack = folder_ / "pack";
  std::filesystem::create_directories(pack);
  const std::vector<uint8_t> pixels(4 * 4 * 4, 200);
  ASSERT_TRUE(savePngRgba((pack / "0123456789abcdef.png").c_str(), 4, 4, pixels.data()));
  // Has to be set before the renderer starts, which is when the pack is loaded.
  environment_.set("VORLANE_TEXTURE_PACK", pack.string());
  ASSERT_TRUE(startVulkanRenderer());
  // The cap has nothing to do with the pack; a saved change to one item writes the other settings
  // as well.
  applyMenuItemChange(controls(), kItemFpsCap, 1);
  EXPECT_EQ(message(), "FPS Cap: 90 (Saved)");
  PersistentSettings saved;
  ASSERT_TRUE(readSettingsFile(folder_ / "settings.ini", saved));
  EXPECT_EQ(saved.texture_pack, pack.string());

  startSession();
  // With the variable gone, the pack's path can reach the second renderer only through the
  // settings file.
  environment_.unset("VORLANE_TEXTURE_PACK");
  // The file fills every variable the run left unset, as start-up does; they are restored after the case.
  ScopedEnvironment startUp{"VORLANE_ASPECT", "VORLANE_HUD_ASPECT", "VORLANE_VK_MIPMAPS", "VORLANE_VK_ANISO",
                            "VORLANE_DISPLAY_FILTER", "VORLANE_FRAME_INTERP", "VORLANE_SHARPNESS", "VORLANE_DITHER",
                            "VORLANE_GAMMA", "VORLANE_POST_FX", "VORLANE_PAUSE_UNFOCUSED",
                            "VORLANE_FAST_FORWARD_SPEED", "VORLANE_MAX_FPS", "VORLANE_VSYNC", "VORLANE_VSYNC_HZ",
                            "VORLANE_FULLSCREEN", "VORLANE_WINDOW_SIZE", "VORLANE_VOLUME", "VORLANE_MUTE",
                            "VORLANE_MUTE_UNFOCUSED", "VORLANE_CONTROL_PRESET", "VORLANE_RUMBLE",
                            "VORLANE_MOUSE_CAMERA", "VORLANE_MOUSE_SENSITIVITY", "VORLANE_MOUSE_INVERT_Y",
                            "VORLANE_DEADZONE"};
  std::ostringstream report;
  ASSERT_TRUE(loadPersistentSettings(settingsFilePath(), report)) << report.str();
  ASSERT_TRUE(startVulkanRenderer());
  auto* vulkan = dynamic_cast<GSVulkanBackend*>(sessionRuntime().gs.backend());
  ASSERT_NE(vulkan, nullptr);
  EXPECT_EQ(vulkan->texturePackDirectory(), pack.string());
  // The single image shows that the folder was really read, beyond its path being remembered.
  EXPECT_EQ(vulkan->texturePackImageCount(), 1u);
}

TEST_F(QuickSettingsItems, QuickSaveAsksTheGameThreadAndClosesTheOverlay) {
  openQuickSettingsAt(controls(), 1, false);
  // Moves from slot 1 to slot 2, so the path checked below can't be right by default.
  applyMenuItemChange(controls(), kItemSaveSlot, 1);
  applyMenuItemChange(controls(), kItemQuickSave, 1);
  // The save is left as a request for the game thread; the menu step itself does not carry it out.
  EXPECT_EQ(requestedKind(), kSaveStateRequestSave);
  EXPECT_EQ(sessionRuntime().saveStateRequest.path, sessionRuntime().saveStateSlotPath(2));
  EXPECT_FALSE(controls().overlay.open);
  EXPECT_FALSE(isPadInputSuppressed());
  EXPECT_EQ(message(), "Save State Slot: 2") << "the result comes through the mailbox";
}

TEST(WindowSizes, A2560x1440MonitorOffersThePresetsUpToItsOwnSizeLast) {
  // The list is ordered by height and then by width, which is why 1720x720 comes before 1024x768.
  // The monitor's own size closes it and carries the native mark.
  const std::vector<WindowSizeChoice> choices = selectableWindowSizes(2560, 1440);
  const std::vector<WindowSizeChoice> expected = {
      {800, 600},   {1280, 720},  {1720, 720},  {1024, 768},  {1280, 800},  {1600, 900},  {1280, 960},
      {1680, 1050}, {1440, 1080}, {1920, 1080}, {2560, 1080}, {1920, 1200}, {1920, 1440}, {2560, 1440, true}};
  EXPECT_EQ(choices, expected);
  EXPECT_EQ(nextWindowSizeIndex(choices, 1920, 1440, 1), choices.size() - 1) << "the native size comes last";
  EXPECT_EQ(nextWindowSizeIndex(choices, 2560, 1440, 1), 0u);
  // 1000x700 is not in the list. Its area of 700,000 is nearest to the 786,432 of 1024x768 at
  // index 3, and one step back from there is index 2.
  EXPECT_EQ(nextWindowSizeIndex(choices, 1000, 700, -1), 2u) << "one back from 1024x768, the closest in area";
  EXPECT_EQ(resolutionLabel(2560, 1440, true), "2560x1440 (16:9 Native)");
}

TEST(WindowSizes, OtherMonitorsAndLabels) {
  EXPECT_EQ(selectableWindowSizes(0, 0).size(), 17u) << "an unknown monitor lists every preset";
  const std::vector<WindowSizeChoice> small = selectableWindowSizes(1366, 768);
  EXPECT_EQ(small.back(), (WindowSizeChoice{1366, 768, true})) << "the monitor's own size is added";
  struct Label {
    int width;
    int height;
    bool native;
    const char* text;
  };
  // Ratios are matched with some tolerance: 3440x1440 is about 2.39 and still reads 21:9, which is
  // 2.33. Ratios of 1.5 and 2 have no name, so the label shows just the native mark or no bracket.
  for (const Label& row : std::vector<Label>{{1280, 960, false, "1280x960 (4:3)"},
                                             {1680, 1050, false, "1680x1050 (16:10)"},
                                             {3440, 1440, false, "3440x1440 (21:9)"},
                                             {5120, 1440, false, "5120x1440 (32:9)"},
                                             {1500, 1000, true, "1500x1000 (Native)"},
                                             {1000, 500, false, "1000x500"}}) {
    EXPECT_EQ(resolutionLabel(row.width, row.height, row.native), row.text);
  }
}

}  // namespace
