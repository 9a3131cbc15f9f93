/*
 * Runs the whole host loop headless against small guest functions and checks what ends a run, what
 * it logs and which frames it dumps. A test puts one guest function at the entry address, sets its
 * environment variables and then calls runCapturingStderr, which runs the loop under a watchdog
 * and returns the log. Guest functions hand their findings back through the globals seen and
 * padAtBlanks, which the fixture's constructor clears for each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "input/pad_ports.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"
#include "tests/host/gs_test_picture.h"
#include "tests/host/host_loop_run.h"
#include "tests/platform/scoped_environment.h"
#include "tests/runtime/runtime_test_support.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr uint32_t kCodeStart = 0x100000;
constexpr uint32_t kCodeEnd = 0x100100;
constexpr uint32_t kEntry = 0x100000;
// Inside the range of the dispatch table, but no test registers a function here, so a jump to it
// must fail.
constexpr uint32_t kNoFunction = 0x100080;

// The defaults are values the boot test rejects, so a register that was never recorded cannot pass
// for a correct one.
struct BootRegisters {
  uint64_t a0 = ~0ull;
  uint64_t a1 = ~0ull;
  uint64_t spLow = 0;
  uint64_t spHigh = ~0ull;
  int calls = 0;
};
BootRegisters seen;

// Guest code that never ends by itself: it comes back to its own entry.
void spinAtEntry(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  ctx->pc = kEntry;
  // Each pass costs 4096 cycles, so guest time and its vertical blanks move on while the guest
  // spins.
  runtime->chargeCycles(4096);
}

void recordBootRegistersAndStop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  // The guest may be entered again before the stop takes effect, so only the first call records
  // the registers as the boot left them.
  if (seen.calls++ == 0) {
    // The two 64-bit halves are merged, so one comparison with 0 covers the whole register. The
    // halves of the stack pointer stay apart because its low one is not 0.
    seen.a0 = ctx->r[4].u64[0] | ctx->r[4].u64[1];
    seen.a1 = ctx->r[5].u64[0] | ctx->r[5].u64[1];
    seen.spLow = ctx->r[29].u64[0];
    seen.spHigh = ctx->r[29].u64[1];
  }
  runtime->requestStop();
  ctx->pc = kEntry;
}

// Whether the script's CROSS was held at each vertical blank, as guest code
// saw it the first time it ran after the blank.
struct PadAtBlank {
  uint64_t count;
  bool cross;
};
std::vector<PadAtBlank> padAtBlanks;

void recordThePadOnceABlankAndSpin(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  constexpr uint16_t kCross = 0x4000;
  const uint64_t count = runtime->scheduler()->vsyncCount();
  // The guest passes here many times between two blanks; a record is added only when the count has
  // moved on from the last one.
  if (padAtBlanks.empty() || padAtBlanks.back().count != count) {
    const PadDebugSnapshot pad = getPadDebugSnapshot();
    // Buttons are active low: a cleared bit means held. 0xBFFF & 0x4000 is 0, so CROSS counts as
    // held, while 0xFFFF leaves the bit set. Without an active override the buttons are not the
    // script's and count as released.
    padAtBlanks.push_back({count, pad.overrideActive != 0 && (pad.overrideButtons & kCross) == 0});
  }
  spinAtEntry(rdram, ctx, runtime);
}

void jumpToNoFunction(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = kNoFunction; }

void stopFromGuest(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  runtime->requestStop();
  ctx->pc = kEntry;
}

// Runs the host loop headless on a runtime without a window.
class HostMainLoop : public ::testing::Test {
 protected:
  HostMainLoop()
      : environment_({"VORLANE_HEADLESS", "VORLANE_FAST_HEADLESS", "VORLANE_MAX_FRAMES", "VORLANE_MAX_VSYNCS",
                      "VORLANE_SCREENSHOT_DIR", "VORLANE_SCREENSHOT_EVERY", "VORLANE_SCREENSHOT_VSYNC_EVERY",
                      "VORLANE_PROFILE", "VORLANE_TURBO", "VORLANE_INPUT_SCRIPT"}) {
    // Clears what the caller's shell may have set, so that a stray limit or dump folder cannot
    // change a run.
    environment_.unsetAll();
    environment_.set("VORLANE_HEADLESS", "1");
    environment_.set("VORLANE_FAST_HEADLESS", "1");
    seen = BootRegisters{};
    padAtBlanks.clear();
  }

  void SetUp() override {
    ASSERT_TRUE(runtime.memory.initialize());
    ASSERT_TRUE(runtime.syncCoreSubsystems());
    runtime.mainContext.pc = kEntry;
    // Leftovers in a0 and in the upper half of the stack pointer, which the boot must have cleared
    // by the time the guest first runs.
    runtime.mainContext.r[4].u64[0] = 0x1234;
    runtime.mainContext.r[29].u64[1] = 0x5678;
  }

  void set(const char* name, const std::string& value) { environment_.set(name, value); }

  std::string runCapturingStderr() {
    CaptureStderr();
    const bool endedByItself = runHostLoopWithWatchdog(runtime);
    // Ends the capture before the check, so that the log can go into the failure message.
    const std::string text = GetCapturedStderr();
    EXPECT_TRUE(endedByItself) << "the run did not end by itself\n" << text;
    return text;
  }

  ScopedEnvironment environment_;
  PS2Runtime runtime;
  TestDispatchTable table{kCodeStart, kCodeEnd};
};

TEST_F(HostMainLoop, FrameLimitEndsTheRunAfterExactlyThatManyIterations) {
  table.set(kEntry, spinAtEntry);
  set("VORLANE_MAX_FRAMES", "1");
  const std::string text = runCapturingStderr();
  EXPECT_NE(text.find("[autotest] Reached VORLANE_MAX_FRAMES=1, stopping cleanly.\n"), std::string::npos) << text;
  EXPECT_EQ(runtime.gameThreadFailed.load(), 0);
  EXPECT_TRUE(runtime.isStopRequested());
  // A flag left at 1 would make a later pause request wait for a loop that is gone.
  EXPECT_EQ(runtime.hostLoopActive.load(), 0);
}

TEST_F(HostMainLoop, GuestStartsFromTheBootContext) {
  table.set(kEntry, recordBootRegistersAndStop);
  runCapturingStderr();
  ASSERT_GE(seen.calls, 1);
  EXPECT_EQ(seen.a0, 0u);
  EXPECT_EQ(seen.a1, 0u);
  EXPECT_EQ(seen.spLow, 0x01FFFFF0u);
  EXPECT_EQ(seen.spHigh, 0u);
  EXPECT_EQ(runtime.debugSp, 0x01FFFFF0u);
  EXPECT_EQ(runtime.debugPc, kEntry);
}

TEST_F(HostMainLoop, GameThreadErrorEndsTheRunAndIsRecorded) {
  // The jump fails on the game thread, yet the host loop has to notice it and end without the
  // watchdog.
  table.set(kEntry, jumpToNoFunction);
  const std::string text = runCapturingStderr();
  EXPECT_NE(text.find("Error during program execution: "), std::string::npos) << text;
  EXPECT_EQ(runtime.gameThreadFailed.load(), 1);
}

TEST_F(HostMainLoop, StopRequestedByTheGameEndsTheRunCleanly) {
  table.set(kEntry, stopFromGuest);
  const std::string text = runCapturingStderr();
  // No limit line in the log shows that the guest's own request ended the run.
  EXPECT_EQ(text.find("[autotest] Reached"), std::string::npos) << text;
  EXPECT_EQ(runtime.gameThreadFailed.load(), 0);
}

// No dump interval is set, so of three frames only the first and the one at the limit are written.
TEST_F(HostMainLoop, DumpsTheFirstFrameAndALastOneAtTheLimit) {
  table.set(kEntry, spinAtEntry);
  showPicture(runtime, 64, 64, halfLitPicture(64, 64));
  TemporaryFolder folder;
  set("VORLANE_SCREENSHOT_DIR", folder.path().string());
  set("VORLANE_MAX_FRAMES", "3");
  const std::string text = runCapturingStderr();
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "frame_000001.png")) << text;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "frame_000002.png")) << text;
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "frame_000003.png")) << text;
  EXPECT_NE(text.find("[autotest] frame=3 "), std::string::npos) << text;
  EXPECT_LT(text.find("[autotest] frame=3 "), text.find("[autotest] Reached VORLANE_MAX_FRAMES=3")) << text;
}

// The guest races ahead of the fast headless loop, yet waits at each
// vertical blank the automation acts at: every dump and the stop find the
// count they were set for.
TEST_F(HostMainLoop, VsyncDumpsAndTheLimitFindTheGuestAtTheirOwnVerticalBlank) {
  table.set(kEntry, spinAtEntry);
  showPicture(runtime, 64, 64, halfLitPicture(64, 64));
  TemporaryFolder folder;
  set("VORLANE_SCREENSHOT_DIR", folder.path().string());
  set("VORLANE_SCREENSHOT_VSYNC_EVERY", "10");
  set("VORLANE_MAX_VSYNCS", "30");
  const std::string text = runCapturingStderr();
  for (const char* line : {"[autotest] frame=10 vsync=10 ", "[autotest] frame=20 vsync=20 ",
                           "[autotest] frame=30 vsync=30 ", "[autotest] Reached VORLANE_MAX_VSYNCS=30"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // Exactly 30: a guest that ran on past the blank of the limit would leave a higher count.
  EXPECT_EQ(runtime.scheduler()->vsyncCount(), 30u);
}

TEST_F(HostMainLoop, AScriptedVsyncRangeIsHeldForExactlyItsVerticalBlanks) {
  table.set(kEntry, recordThePadOnceABlankAndSpin);
  set("VORLANE_INPUT_SCRIPT", "v5-7:CROSS");
  set("VORLANE_MAX_VSYNCS", "10");
  runCapturingStderr();
  // Guards the loop below against passing on a list too short to reach past the scripted range.
  ASSERT_GE(padAtBlanks.size(), 10u);
  for (const PadAtBlank& blank : padAtBlanks) {
    // Both ends of "v5-7" belong to the range: blanks 5, 6 and 7 see CROSS held, 4 and 8 see it
    // released.
    EXPECT_EQ(blank.cross, blank.count >= 5 && blank.count <= 7) << "vertical blank " << blank.count;
  }
}

}  // namespace
