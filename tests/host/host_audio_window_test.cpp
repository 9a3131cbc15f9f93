// The host loop with a window and the silent audio device, under Xvfb: the
// audio thread runs beside the game thread only when the loop is windowed,
// and the stop joins it.
#include <gtest/gtest.h>

#include <atomic>

#include "rl/raylib.h"
#include "rl/rl_silent_audio.h"
#include "runtime/ps2_runtime.h"
#include "tests/host/host_loop_run.h"
#include "tests/platform/scoped_environment.h"
#include "tests/runtime/runtime_test_support.h"

namespace {

constexpr uint32_t kEntry = 0x100000;

std::atomic<bool> sawAudioThread{false};

// The run ends once the guest has seen the audio thread, however long that
// takes on a busy machine; a headless run ends at its frame limit.
void watchTheAudioThread(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime->audioThreadActive.load() != 0) {
    sawAudioThread.store(true);
    runtime->requestStop();
  }
  ctx->pc = kEntry;
  runtime->chargeCycles(4096);
}

TEST(HostLoopAudio, OnlyAWindowedLoopWithAnAudioDeviceStartsTheAudioThread) {
  ScopedEnvironment environment({"VORLANE_HEADLESS", "VORLANE_FAST_HEADLESS", "VORLANE_MAX_FRAMES",
                                 "VORLANE_MAX_VSYNCS", "VORLANE_SCREENSHOT_DIR", "VORLANE_AUDIO_DUMP_WAV"});
  environment.unsetAll();
  SetTraceLogLevel(LOG_WARNING);
  TestDispatchTable table(kEntry, kEntry + 0x100);
  table.set(kEntry, watchTheAudioThread);
  for (bool headless : {true, false}) {
    if (headless) {
      environment.set("VORLANE_HEADLESS", "1");
      environment.set("VORLANE_MAX_FRAMES", "30");
    } else {
      environment.unset("VORLANE_HEADLESS");
      environment.unset("VORLANE_MAX_FRAMES");
    }
    if (!IsWindowReady()) InitWindow(320, 240, "Halvorsund audio thread");
    ASSERT_TRUE(IsWindowReady()) << "run under xvfb-run";
    rlForceSilentAudioDevice(false);
    InitAudioDevice();
    ASSERT_TRUE(IsAudioDeviceReady());
    PS2Runtime runtime;
    ASSERT_TRUE(runtime.memory.initialize());
    ASSERT_TRUE(runtime.syncCoreSubsystems());
    runtime.mainContext.pc = kEntry;
    sawAudioThread.store(false);
    EXPECT_TRUE(runHostLoopWithWatchdog(runtime));
    EXPECT_EQ(sawAudioThread.load(), !headless) << "headless " << headless;
    EXPECT_EQ(runtime.audioThreadActive.load(), 0);  // joined by the stop
    EXPECT_FALSE(IsAudioDeviceReady());
  }
}

}  // namespace
