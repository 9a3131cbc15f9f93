/*
 * Checks an automated run from the reading of its environment variables to the picture written to
 * disk. The variables are read into one configuration, which then drives the schedule of dumps and
 * limits, the vertical blanks at which the guest is held and the moment the overlay opens. The
 * schedule remembers earlier passes, so its tables have to be fed in order through one object.
 * Dumps are taken from a runtime without a window, and a written picture is read back and
 * compared. The sampled hash and the window layout are checked as plain functions of their
 * arguments.
 */
#include "host/test_automation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "common/png_files.h"
#include "host/frame_layout.h"
#include "host/frame_upload.h"
#include "tests/host/gs_test_picture.h"
#include "tests/host/test_files.h"
#include "runtime/ps2_runtime.h"
#include "tests/platform/scoped_environment.h"

namespace {

const std::vector<const char*> kAutotestVariables = {
    "VORLANE_HEADLESS",   "VORLANE_SCREENSHOT_DIR", "VORLANE_SCREENSHOT_EVERY", "VORLANE_SCREENSHOT_VSYNC_EVERY",
    "VORLANE_MAX_FRAMES", "VORLANE_MAX_VSYNCS"};

TEST(AutotestConfig, CountsAreUsedOnlyWhenWholeNumbersOfAtLeastOne) {
  struct Case {
    const char* value;
    uint64_t every;
    uint64_t maxVsyncs;
  };
  // A bad value leaves the default: a dump every 60 frames, and 0, no limit, for the vertical
  // blanks. Text is taken whole or not at all, so "25x" does not become 25 nor "1e3" 1, while
  // spaces around a number and leading zeros are accepted.
  const std::vector<Case> cases = {{"0", 60, 0},   {"abc", 60, 0}, {"-5", 60, 0}, {"25x", 60, 0},
                                   {"1e3", 60, 0}, {" 7 ", 7, 7},  {"", 60, 0},   {"007", 7, 7}};
  ScopedEnvironment environment(kAutotestVariables);
  environment.unsetAll();
  for (const Case& c : cases) {
    environment.set("VORLANE_SCREENSHOT_EVERY", c.value);
    environment.set("VORLANE_MAX_VSYNCS", c.value);
    const AutotestConfig config = readAutotestConfig();
    EXPECT_EQ(config.screenshotEvery, c.every) << "'" << c.value << "'";
    EXPECT_EQ(config.maxVsyncs, c.maxVsyncs) << "'" << c.value << "'";
  }
}

// Each count that cannot be used is named with what applies instead; a
// limit that cannot be used stops the start, as the run would never end.
TEST(AutotestConfig, UnusableCountsAreNamedAndAnUnusableLimitStopsTheStart) {
  ScopedEnvironment environment({"VORLANE_MAX_FRAMES", "VORLANE_MAX_VSYNCS", "VORLANE_SCREENSHOT_EVERY",
                                 "VORLANE_SCREENSHOT_VSYNC_EVERY", "VORLANE_AUTOTEST_SAVESTATE_VSYNC",
                                 "VORLANE_AUTOTEST_LOADSTATE_VSYNC", "VORLANE_AUTOTEST_GL_SHOT_VSYNC"});
  environment.unsetAll();
  std::ostringstream none;
  EXPECT_TRUE(reportUnusableAutotestCounts(none));
  EXPECT_EQ(none.str(), "");
  for (const char* value : {"abc", "0", "-1", "1e3", "/tmp/frames"}) {
    for (const char* limit : {"VORLANE_MAX_VSYNCS", "VORLANE_MAX_FRAMES"}) {
      environment.unsetAll();
      environment.set(limit, value);
      std::ostringstream lines;
      EXPECT_FALSE(reportUnusableAutotestCounts(lines)) << limit << "=" << value;
      EXPECT_EQ(lines.str(),
                std::string("[autotest] ") + limit + "='" + value +
                    "' is not a whole number of at least 1: the run does not start, as it would not stop\n");
    }
  }
  environment.unsetAll();
  environment.set("VORLANE_MAX_VSYNCS", " 300 ");
  // An empty value counts as not set, so it draws no line and does not stop the start. The two bad
  // counts are no limits, and the report stays true; the configuration read below has to agree
  // with what the lines promise instead.
  environment.set("VORLANE_MAX_FRAMES", "");
  environment.set("VORLANE_SCREENSHOT_EVERY", "0");
  environment.set("VORLANE_AUTOTEST_SAVESTATE_VSYNC", "x");
  std::ostringstream lines;
  EXPECT_TRUE(reportUnusableAutotestCounts(lines));
  EXPECT_EQ(lines.str(),
            "[autotest] VORLANE_SCREENSHOT_EVERY='0' is not a whole number of at least 1: a dump every 60 host frames "
            "instead\n"
            "[autotest] VORLANE_AUTOTEST_SAVESTATE_VSYNC='x' is not a whole number of at least 1: no automated save "
            "instead\n");
  const AutotestConfig config = readAutotestConfig();
  EXPECT_EQ(config.maxVsyncs, 300u);
  EXPECT_EQ(config.screenshotEvery, 60u);
  EXPECT_EQ(config.saveStateVsync, 0u);
}

// A folder that cannot hold the dumps is named once, at the first dump.
TEST(AutotestDumps, AFolderThatCannotHoldThemIsNamedAtTheFirstDump) {
  TemporaryFolder root;
  writeTextFile(root / "file", "mine");
  // A folder that does not exist yet is no fault, since it can still be made. Below a file it
  // cannot, and the line then names the file in the way as well as the folder asked for.
  const struct {
    std::string folder;
    std::string line;
  } cases[] = {
      {(root / "frames").string(), ""},
      {(root / "file").string(),
       "[autotest] Frame dumps cannot be kept in " + (root / "file").string() + ": it is a file, not a folder\n"},
      {(root / "file" / "sub").string(), "[autotest] Frame dumps cannot be kept in " +
                                             (root / "file" / "sub").string() + ": " + (root / "file").string() +
                                             " is a file, not a folder\n"},
  };
  for (const auto& row : cases) {
    std::ostringstream lines;
    reportUnusableDumpFolder(row.folder, lines);
    EXPECT_EQ(lines.str(), row.line);
  }
  AutotestConfig config;
  config.screenshotDir = root.path().string();
  config.screenshotVsyncEvery = 10;
  AutotestSchedule schedule(config);
  std::vector<bool> firsts;
  // Dumps fall due at 10, 20 and 30; blank 0 is a multiple of 10 but gives none, so three flags
  // are expected.
  for (uint64_t vsync = 0; vsync <= 30; ++vsync) {
    const AutotestActions actions = schedule.onIteration(vsync + 1, vsync);
    if (actions.dumpNumber) firsts.push_back(actions.firstDump);
  }
  EXPECT_EQ(firsts, (std::vector<bool>{true, false, false}));
}

TEST(AutotestConfig, HeadlessFlagAndScreenshotFolderIsCreated) {
  TemporaryFolder root;
  ScopedEnvironment environment(kAutotestVariables);
  environment.unsetAll();
  // Neither a nor b exists yet: reading the configuration makes the folder, missing parents
  // included.
  const std::filesystem::path folder = root.path() / "a" / "b";
  environment.set("VORLANE_SCREENSHOT_DIR", folder.string());
  environment.set("VORLANE_HEADLESS", "0");
  AutotestConfig config = readAutotestConfig();
  EXPECT_EQ(config.headless, 0);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  environment.set("VORLANE_HEADLESS", "1");
  environment.set("VORLANE_SCREENSHOT_DIR", "");
  config = readAutotestConfig();
  EXPECT_EQ(config.headless, 1);
  EXPECT_TRUE(config.screenshotDir.empty());
}

TEST(AutotestConfig, OverlayTabIsADecimalNumberFrom0To3) {
  struct Case {
    const char* value;
    int32_t tab;
  };
  ScopedEnvironment environment({"VORLANE_AUTOTEST_OPEN_F2_TAB", "VORLANE_AUTOTEST_OPEN_F2_REMAP"});
  // -1 means that no tab opens, which is also what 4, one past the last tab, comes to. A leading
  // space and a plus sign are accepted.
  for (const Case& c : std::vector<Case>{{"4", -1}, {"-1", -1}, {"x", -1}, {"", -1}, {"2", 2}, {" +3", 3}, {"0", 0}}) {
    environment.set("VORLANE_AUTOTEST_OPEN_F2_TAB", c.value);
    EXPECT_EQ(readAutotestConfig().openOverlayTab, c.tab) << "'" << c.value << "'";
  }
  environment.unset("VORLANE_AUTOTEST_OPEN_F2_TAB");
  EXPECT_EQ(readAutotestConfig().openOverlayTab, -1);
  for (const auto& [value, remap] : std::vector<std::pair<const char*, uint8_t>>{{"1", 1}, {"10", 1}, {"yes", 0}}) {
    environment.set("VORLANE_AUTOTEST_OPEN_F2_REMAP", value);
    EXPECT_EQ(readAutotestConfig().openOverlayControls, remap) << value;
  }
}

TEST(AutotestOverlay, OpensOnlyOnceTheAutomatedSaveSucceededAndTheLoadWasAskedFor) {
  PS2Runtime runtime;
  AutotestConfig config;
  config.openOverlayTab = 3;
  AutotestStateRequests requests(config);
  EXPECT_TRUE(autotestOverlayDue(config, requests, 0)) << "without an automated save or load";
  // The last argument is 0 until the automated save has succeeded. Both conditions are needed: at
  // blank 10 the save is asked for but unfinished, and with the save done the load at 20 is still
  // outstanding.
  config.saveStateVsync = 10;
  config.loadStateVsync = 20;
  requests.requestIfDue(runtime, 5);
  EXPECT_FALSE(autotestOverlayDue(config, requests, 0));
  requests.requestIfDue(runtime, 10);
  EXPECT_FALSE(autotestOverlayDue(config, requests, 0)) << "the save has not finished";
  EXPECT_FALSE(autotestOverlayDue(config, requests, 1)) << "the load was not asked for";
  requests.requestIfDue(runtime, 20);
  EXPECT_TRUE(autotestOverlayDue(config, requests, 1));
  config.openOverlayTab = -1;
  EXPECT_FALSE(autotestOverlayDue(config, requests, 1));
}

// One pass of the host loop: the two counts it sees and the answer expected, where an empty dump
// means that no picture is due.
struct Iteration {
  uint64_t frame;
  uint64_t vsync;
  std::optional<uint64_t> dump;
  AutotestLimit limit;
};

void expectIterations(const AutotestConfig& config, const std::vector<Iteration>& iterations) {
  AutotestSchedule schedule(config);
  for (const Iteration& step : iterations) {
    const AutotestActions actions = schedule.onIteration(step.frame, step.vsync);
    EXPECT_EQ(actions.dumpNumber, step.dump) << "frame " << step.frame << " vsync " << step.vsync;
    EXPECT_EQ(actions.limit, step.limit) << "frame " << step.frame << " vsync " << step.vsync;
  }
}

TEST(AutotestSchedule, VsyncDumpsStopAtTheLimitWithoutASecondDump) {
  AutotestConfig config;
  config.screenshotDir = "shots";
  config.screenshotVsyncEvery = 100;
  config.maxVsyncs = 300;
  // Passes can step over a multiple of 100. Blank 130 is the first seen past 100 and is dumped
  // under its own number, while 150 comes too soon for another. At 301 the limit of 300 is reached
  // along with a due dump, and one picture serves for both.
  expectIterations(config, {{1, 0, std::nullopt, AutotestLimit::None},
                            {2, 99, std::nullopt, AutotestLimit::None},
                            {3, 130, 130, AutotestLimit::None},
                            {4, 150, std::nullopt, AutotestLimit::None},
                            {5, 250, 250, AutotestLimit::None},
                            {6, 301, 301, AutotestLimit::Vsyncs}});
}

TEST(AutotestSchedule, FrameDumpsAtTheFirstFrameAndEveryNth) {
  AutotestConfig config;
  config.screenshotDir = "shots";
  config.screenshotEvery = 3;
  config.maxFrames = 4;
  // Frame 1 is dumped although it is no multiple of 3, then frame 3. Frame 4 gets a picture
  // because the run ends there.
  expectIterations(config, {{1, 0, 1, AutotestLimit::None},
                            {2, 0, std::nullopt, AutotestLimit::None},
                            {3, 0, 3, AutotestLimit::None},
                            {4, 0, 4, AutotestLimit::Frames}});
}

TEST(AutotestSchedule, LimitsWithoutAFolderDumpNothing) {
  AutotestConfig config;
  config.maxFrames = 1;
  expectIterations(config, {{1, 0, std::nullopt, AutotestLimit::Frames}});
  // 0 takes the frame limit away again. The other limit is met at 5 without 2 being seen, so
  // reaching it means at or past it.
  config.maxFrames = 0;
  config.maxVsyncs = 2;
  expectIterations(config, {{1, 1, std::nullopt, AutotestLimit::None}, {2, 5, std::nullopt, AutotestLimit::Vsyncs}});
}

TEST(AutotestHolds, TheGuestWaitsAtEveryVerticalBlankTheAutomationActsAt) {
  AutotestConfig config;
  config.screenshotDir = "shots";
  config.screenshotVsyncEvery = 20;
  config.maxVsyncs = 90;
  config.saveStateVsync = 33;
  config.loadStateVsync = 47;
  config.glShotPath = "window.png";
  config.glShotVsync = 61;
  config.inputScript = parseInputScript("v5-7:CROSS,8-12:START,v70-70:UP");
  struct Case {
    uint64_t count;
    bool windowed;
    bool held;
  };
  // Blanks 20 and 40 are held for dumps, 33 for the save, 47 for the load and 90 for the limit; 0
  // is held for nothing. The window shot at 61 needs a window. A scripted press holds where it
  // starts and on the blank after its end: v5-7 gives 5 and 8, v70-70 gives 70 and 71. The span
  // without a v holds nothing, as 12 and 13 show.
  const std::vector<Case> cases = {
      {0, true, false},  {20, false, true}, {40, true, true},   {50, true, false}, {90, false, true},
      {33, false, true}, {47, true, true},  {61, true, true},   {61, false, false}, {5, false, true},
      {6, false, false}, {8, false, true},  {12, false, false}, {13, false, false}, {70, true, true},
      {71, true, true},  {72, true, false}, {91, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(autotestHoldsAt(config, c.windowed, c.count), c.held) << c.count << (c.windowed ? " windowed" : "");
  }
  config.glShotInterpOnly = 1;
  EXPECT_FALSE(autotestHoldsAt(config, true, 61)) << "a blended frame comes only while the guest runs on";
  EXPECT_FALSE(autotestHoldsAt(AutotestConfig{}, true, 60)) << "nothing set";
}

TEST(AutotestSchedule, LimitLinesNameTheVariable) {
  AutotestConfig config;
  config.maxVsyncs = 120;
  config.maxFrames = 1;
  EXPECT_EQ(autotestLimitLine(AutotestLimit::Vsyncs, config),
            "[autotest] Reached VORLANE_MAX_VSYNCS=120, stopping cleanly.");
  EXPECT_EQ(autotestLimitLine(AutotestLimit::Frames, config), "[autotest] Reached VORLANE_MAX_FRAMES=1, stopping cleanly.");
  EXPECT_EQ(autotestFrameFileName(42), "frame_000042.png");
  EXPECT_EQ(autotestFrameFileName(12345678), "frame_12345678.png");
}

TEST(FrameSampleHash, SmallPicturesAndUnsampledWords) {
  std::vector<uint8_t> pixels(640 * 448 * 4, 0);
  EXPECT_EQ(frameSampleHash(pixels.data(), 1, 1), 0u) << "4 bytes hold no whole word";
  const uint64_t wide = frameSampleHash(pixels.data(), 4, 1);
  // A word is eight bytes, so a 4x1 picture of 16 bytes has two, and byte 15 ends the second.
  pixels[15] = 1;  // the second of two words
  EXPECT_NE(frameSampleHash(pixels.data(), 4, 1), wide) << "a 4x1 picture hashes both words";
  EXPECT_NE(frameSampleHash(pixels.data(), 2, 2), frameSampleHash(pixels.data(), 4, 1)) << "the size is in the seed";

  // 143360 words sampled every 560th: word 560 is read, word 561 is not.
  const uint64_t base = frameSampleHash(pixels.data(), 640, 448);
  // Every 560th of 143360 words makes 256 samples. The unread word is changed first and left so,
  // which pins the later difference on word 560.
  pixels[561 * 8] = 0xFF;
  EXPECT_EQ(frameSampleHash(pixels.data(), 640, 448), base);
  pixels[560 * 8] = 0xFF;
  EXPECT_NE(frameSampleHash(pixels.data(), 640, 448), base);
}

TEST(FrameLayout, PictureIsScaledToTheDisplayRatioAndCentred) {
  struct Case {
    uint32_t sourceWidth;
    float ratio;
    int screenWidth;
    int screenHeight;
    Rectangle expected;
  };
  // In the first row the height decides: 1080 x 4/3 is 1440 wide, and the 480 left over give 240
  // on either side. A source 512 wide lands in the same place. At 16:9 on 1280 x 1024 the width
  // decides: 720 high, with 152 above. An empty screen is treated as 1 x 1.
  const std::vector<Case> cases = {
      {640, 4.0f / 3.0f, 1920, 1080, {240, 0, 1440, 1080}},
      {512, 4.0f / 3.0f, 1920, 1080, {240, 0, 1440, 1080}},
      {640, 16.0f / 9.0f, 1280, 1024, {0, 152, 1280, 720}},
      {640, 4.0f / 3.0f, 0, 0, {0, 0.125f, 1, 0.75f}},
  };
  for (const Case& c : cases) {
    const Rectangle r = pictureDestination(c.sourceWidth, c.ratio, c.screenWidth, c.screenHeight);
    EXPECT_NEAR(r.x, c.expected.x, 0.01f);
    EXPECT_NEAR(r.y, c.expected.y, 0.01f);
    EXPECT_NEAR(r.width, c.expected.width, 0.01f);
    EXPECT_NEAR(r.height, c.expected.height, 0.01f);
  }
}

TEST(FrameLayout, AutomaticAspectIsClampedAndMovesOnlyPastTheThreshold) {
  // 3840 / 1000 is 3.84 and is held to 32/9, and a square window is raised to 4/3; 16:9 lies
  // between and passes unchanged.
  EXPECT_FLOAT_EQ(automaticWindowAspect(3840, 1000), 3.5555556f);
  EXPECT_FLOAT_EQ(automaticWindowAspect(800, 800), 1.3333334f);
  EXPECT_FLOAT_EQ(automaticWindowAspect(1920, 1080), 1920.0f / 1080.0f);
  EXPECT_FALSE(automaticAspectMoves(3.5555556f, 3.55f));
  EXPECT_TRUE(automaticAspectMoves(1.7777778f, 1.6f));
}

// A runtime whose GS is bound to its guest memory, with no window.
class FrameDump : public ::testing::Test {
 protected:
  // Memory has to be set up first, because the GS is then bound to it. A failed assertion here
  // keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(runtime.memory.initialize());
    ASSERT_TRUE(runtime.syncCoreSubsystems());
  }

  std::string dump(uint64_t number, const std::string& folder, bool& saved) {
    std::ostringstream out;
    saved = dumpAutotestFrame(runtime, number, folder, mark, nullptr, out);
    return out.str();
  }

  PS2Runtime runtime;
  TemporaryFolder folder;
  ProfileMark mark;
};

TEST_F(FrameDump, WritesTheDisplayedPictureOpaqueAndReportsIt) {
  const std::vector<uint8_t> picture = halfLitPicture(64, 64);
  showPicture(runtime, 64, 64, picture);
  bool saved = false;
  const std::string line = dump(7, folder.path().string(), saved);
  EXPECT_TRUE(saved);
  EXPECT_EQ(line.rfind("[autotest] frame=7 vsync=", 0), 0u) << line;
  EXPECT_NE(line.find(" size=64x64 dispFbp=0 nonBlack=50% saved=frame_000007.png"), std::string::npos) << line;
  EXPECT_EQ(line.back(), '\n');

  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> written;
  ASSERT_TRUE(loadPngRgba((folder.path() / "frame_000007.png").string().c_str(), width, height, written));
  ASSERT_EQ(written.size(), picture.size());
  EXPECT_EQ(written[3], 255) << "alpha is forced opaque";
  // The pixel at column 5, row 10 starts at byte (10 * 64 + 5) * 4 = 2580. Its red and green are
  // compared, but not its alpha, which the dump overwrites.
  EXPECT_EQ(written[(10 * 64 + 5) * 4 + 0], picture[(10 * 64 + 5) * 4 + 0]);
  EXPECT_EQ(written[(10 * 64 + 5) * 4 + 1], picture[(10 * 64 + 5) * 4 + 1]);
}

TEST_F(FrameDump, AFailedWriteSaysSoInItsLine) {
  showPicture(runtime, 64, 64, halfLitPicture(64, 64));
  // A plain file in the folder's place makes the write fail whatever rights the tests run with.
  const std::filesystem::path notAFolder = folder.path() / "file";
  writeTextFile(notAFolder, "x");
  bool saved = true;
  const std::string line = dump(3, notAFolder.string(), saved);
  EXPECT_FALSE(saved);
  EXPECT_NE(line.find(" saveFailed=frame_000003.png"), std::string::npos) << line;
  EXPECT_EQ(line.find(" saved="), std::string::npos) << line;
}

TEST_F(FrameDump, NothingDisplayedGivesTheRegisterLine) {
  bool saved = true;
  const std::string line = dump(1, folder.path().string(), saved);
  EXPECT_FALSE(saved);
  EXPECT_EQ(line.rfind("[autotest] frame=1 vsync=", 0), 0u) << line;
  EXPECT_NE(line.find(" overlay='' pmode=0x0 dispfb1=0x"), std::string::npos) << line;
  EXPECT_NE(line.find(" threads=0 NO_FRAME\n"), std::string::npos) << line;
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(FrameDump, EmptyFolderDoesNothing) {
  showPicture(runtime, 64, 64, halfLitPicture(64, 64));
  bool saved = true;
  // An empty folder name means no dumps, so not even a line appears, although a picture is being
  // shown.
  EXPECT_EQ(dump(1, "", saved), "");
  EXPECT_FALSE(saved);
}

}  // namespace
