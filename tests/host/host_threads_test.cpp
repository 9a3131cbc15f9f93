/*
 * Checks how the host loop and the audio thread are parked by another thread and released again,
 * and how the audio and game threads run and end. The handshake uses atomic flags in the runtime:
 * a thread marks itself active, HostThreadsPauseGuard raises a request and waits for the paused
 * flag, and its destructor withdraws the request. The host loop is parked first and the audio
 * thread after it. The tests wait for flags with a time limit and move the silent audio device's
 * clock by hand.
 */
#include "host/host_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "iop/iop_system.h"
#include "rl/raylib.h"
#include "rl/rl_silent_audio.h"
#include "runtime/ps2_runtime.h"
#include "tests/host/hand_clocked_audio_device.h"
#include "tests/platform/generous_wait.h"

namespace {

using namespace std::chrono_literals;

bool isSet(const std::atomic<uint8_t>& flag) { return flag.load() != 0; }

// The host loop's shape as far as the handshake sees it: the active guard
// and one parking point per iteration.
class FakeHostLoop {
 public:
  // The thread starts in the initializer list and uses the other members at once, so thread_ must
  // stay the last one declared.
  explicit FakeHostLoop(PS2Runtime& runtime) : runtime_(runtime), thread_([this] { run(); }) {}
  ~FakeHostLoop() {
    // A parked loop does not see this flag, as the parking call gets only the runtime and
    // gameFinished. The pause must be withdrawn or ended by one of those before this destructor
    // runs, or the join waits forever.
    stop.store(true);
    thread_.join();
  }

  std::atomic<bool> stop{false};
  std::atomic<bool> gameFinished{false};
  std::atomic<uint64_t> iterations{0};
  std::atomic<bool> sawAudioRequest{false};

 private:
  void run() {
    // Keeps hostLoopActive raised while run() lasts; the tests wait for that flag before they ask
    // for a pause.
    HostLoopActiveGuard active(&runtime_);
    while (!stop.load()) {
      parkHostLoopIfRequested(&runtime_, gameFinished);
      if (isSet(runtime_.audioPauseRequested)) sawAudioRequest.store(true);
      iterations.fetch_add(1);
      std::this_thread::sleep_for(1ms);
    }
  }

  PS2Runtime& runtime_;
  std::thread thread_;
};

class CountingSource final : public AudioFrameSource {
 public:
  std::atomic<uint32_t> pulls{0};
  void pullFrames(Spu2StereoFrame* frames, uint32_t frameCount) override {
    for (uint32_t i = 0; i < frameCount; ++i) frames[i] = Spu2StereoFrame{100, 100};
    pulls.fetch_add(1);
  }
  // Reports no backlog, so the audio thread finds nothing to cut and pulls stay the only traffic
  // to count.
  uint32_t bufferedFrames() override { return 0; }
  void dropBufferedFrames(uint32_t, uint32_t) override {}
  uint32_t dropSilentFrames(uint32_t) override { return 0; }
};

// The IOP's source, watched: every pull's size, and whether the IOP filled
// every frame of it.
class WatchedIopSource final : public AudioFrameSource {
 public:
  explicit WatchedIopSource(zuno::iop::IopSystem& iop) : iop_(iop) {}
  std::atomic<uint32_t> pulls{0};
  std::atomic<uint32_t> otherSizes{0};
  std::atomic<uint32_t> unfilled{0};
  void pullFrames(Spu2StereoFrame* frames, uint32_t frameCount) override {
    // Marks every frame with 123 before the IOP writes to it; a frame that still reads 123
    // afterwards was not filled.
    std::fill_n(frames, frameCount, Spu2StereoFrame{123, 123});
    iop_.pullFrames(frames, frameCount);
    if (frameCount != 1024) otherSizes.fetch_add(1);
    for (uint32_t i = 0; i < frameCount; ++i) {
      if (frames[i].left == 123) unfilled.fetch_add(1);
    }
    pulls.fetch_add(1);
  }
  uint32_t bufferedFrames() override { return iop_.bufferedFrames(); }
  void dropBufferedFrames(uint32_t frameCount, uint32_t crossfadeFrames) override {
    iop_.dropBufferedFrames(frameCount, crossfadeFrames);
  }
  uint32_t dropSilentFrames(uint32_t frameCount) override { return iop_.dropSilentFrames(frameCount); }

 private:
  IopAudioFrameSource iop_;
};

// An audio thread on the silent device with a hand-driven clock.
class AudioThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(device.ready()); }
  void TearDown() override {
    stop.store(true);
    // Some tests join the thread themselves, hence the check. A std::thread destroyed while still
    // joinable would end the whole process.
    if (audio.joinable()) audio.join();
  }
  void startAudio() {
    audio = std::thread([this] { spu2AudioThreadMain(&runtime, &stop, &source); });
    // Waits until the thread reports itself active, so that a test's next request meets a running
    // thread.
    ASSERT_TRUE(eventually([this] { return isSet(runtime.audioThreadActive); }));
  }

  HandClockedAudioDevice device;
  PS2Runtime runtime;
  CountingSource source;
  std::atomic<bool> stop{false};
  std::thread audio;
};

TEST(PauseHandshake, HostLoopParksWhileTheGuardIsHeldAndResumesAfter) {
  PS2Runtime runtime;
  FakeHostLoop loop(runtime);
  ASSERT_TRUE(eventually([&] { return isSet(runtime.hostLoopActive); }));
  {
    HostThreadsPauseGuard guard(&runtime, kGenerousWait);
    ASSERT_EQ(guard.result(), HostPauseResult::Parked);
    EXPECT_TRUE(isSet(runtime.hostLoopPaused));
    const uint64_t parkedAt = loop.iterations.load();
    // Several times the loop's 1 ms sleep, enough for a loop that was not really parked to count
    // further.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(loop.iterations.load(), parkedAt);
  }
  EXPECT_FALSE(isSet(runtime.hostLoopPauseRequested));
  // Read after the guard is gone, so a higher count can only come from iterations made since the
  // release.
  const uint64_t released = loop.iterations.load();
  EXPECT_TRUE(eventually([&] { return !isSet(runtime.hostLoopPaused) && loop.iterations.load() > released; }));
  EXPECT_FALSE(loop.sawAudioRequest.load());  // headless: no audio thread, no audio request
}

TEST(PauseHandshake, ParkedHostLoopLeavesOnStopOrWhenTheGameThreadFinished) {
  for (bool byStop : {true, false}) {
    PS2Runtime runtime;
    FakeHostLoop loop(runtime);
    ASSERT_TRUE(eventually([&] { return isSet(runtime.hostLoopActive); }));
    // Raised by hand instead of through a guard, so nothing withdraws it and only the stop or the
    // finished flag can bring the loop out.
    runtime.hostLoopPauseRequested.store(1);
    ASSERT_TRUE(eventually([&] { return isSet(runtime.hostLoopPaused); }));
    if (byStop) {
      runtime.stopRequested.store(1);
    } else {
      loop.gameFinished.store(true);
    }
    EXPECT_TRUE(eventually([&] { return !isSet(runtime.hostLoopPaused); })) << "by stop " << byStop;
    EXPECT_TRUE(isSet(runtime.hostLoopPauseRequested));  // the request itself was never withdrawn
  }
}

TEST(PauseHandshake, UnacknowledgedRequestTimesOutAndTheGuardSaysSo) {
  PS2Runtime runtime;
  runtime.hostLoopActive.store(1);  // active but never reaching a parking point
  {
    HostThreadsPauseGuard guard(&runtime, 20ms);
    EXPECT_EQ(guard.result(), HostPauseResult::TimedOut);
    EXPECT_FALSE(guard.parked());
    EXPECT_STRNE(hostPauseFailureText(guard.result()), "");
    // A time-out does not withdraw the request; the guard's destructor does. A request left behind
    // would park the loop later with nobody to release it.
    EXPECT_TRUE(isSet(runtime.hostLoopPauseRequested));
  }
  EXPECT_FALSE(isSet(runtime.hostLoopPauseRequested));
  EXPECT_FALSE(isSet(runtime.audioPauseRequested));
}

TEST(PauseHandshake, StopRequestEndsTheWaitEarly) {
  PS2Runtime runtime;
  runtime.hostLoopActive.store(1);
  // The audio thread is marked active as well, so a missing audio request below is due to the
  // early stop and not to the lack of such a thread.
  runtime.audioThreadActive.store(1);
  std::thread stopper([&] {
    // Waits for the request first, so that the stop arrives while the guard is already waiting for
    // the loop.
    if (eventually([&] { return isSet(runtime.hostLoopPauseRequested); })) runtime.stopRequested.store(1);
  });
  HostThreadsPauseGuard guard(&runtime, kGenerousWait);
  stopper.join();
  EXPECT_EQ(guard.result(), HostPauseResult::StopRequested);
  EXPECT_FALSE(isSet(runtime.audioPauseRequested));  // the audio phase is not started
}

TEST(PauseHandshake, StateWorkRunsOnlyWhileTheHostThreadsAreParked) {
  PS2Runtime runtime;
  {
    FakeHostLoop loop(runtime);
    ASSERT_TRUE(eventually([&] { return isSet(runtime.hostLoopActive); }));
    bool ranParked = false;
    // The flag is read inside the work itself, which shows that the loop was parked before the
    // work began.
    EXPECT_EQ(runWithHostThreadsParked(&runtime, [&] { ranParked = isSet(runtime.hostLoopPaused); }, kGenerousWait),
              HostPauseResult::Parked);
    EXPECT_TRUE(ranParked);
  }
  runtime.hostLoopActive.store(1);  // a host loop that never parks
  bool ran = false;
  EXPECT_EQ(runWithHostThreadsParked(&runtime, [&] { ran = true; }, 10ms), HostPauseResult::TimedOut);
  runtime.stopRequested.store(1);
  // No limit is passed: the pending stop has to end the wait, and the work must be skipped just as
  // after the time-out.
  EXPECT_EQ(runWithHostThreadsParked(&runtime, [&] { ran = true; }), HostPauseResult::StopRequested);
  EXPECT_FALSE(ran);
}

// With no runtime there is nothing to park, so the guard counts as parked and the parking call
// returns at once.
TEST(PauseHandshake, NullRuntimeGuardsDoNothing) {
  HostLoopActiveGuard active(nullptr);
  HostThreadsPauseGuard guard(nullptr);
  EXPECT_TRUE(guard.parked());
  std::atomic<bool> finished{false};
  parkHostLoopIfRequested(nullptr, finished);
}

TEST_F(AudioThreadTest, ParksOnRequestAndResumesFeedingTheStream) {
  startAudio();
  FakeHostLoop loop(runtime);
  ASSERT_TRUE(eventually([&] { return isSet(runtime.hostLoopActive); }));
  {
    HostThreadsPauseGuard guard(&runtime, kGenerousWait);
    // Both threads are running here, so Parked has to mean that both have reached their parking
    // points.
    ASSERT_EQ(guard.result(), HostPauseResult::Parked);
    EXPECT_TRUE(isSet(runtime.hostLoopPaused));
    EXPECT_TRUE(isSet(runtime.audioPaused));
    const uint32_t pullsAtPark = source.pulls.load();
    rlAdvanceSilentAudioDevice(4096);  // buffers free up while parked
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(source.pulls.load(), pullsAtPark);
  }
  const uint32_t released = source.pulls.load();
  EXPECT_TRUE(eventually([&] { return !isSet(runtime.audioPaused) && source.pulls.load() > released; }));
}

TEST_F(AudioThreadTest, PausedRuntimePlaysSilenceWithoutConsumingSound) {
  runtime.paused.store(1);
  startAudio();
  // Eight steps of 1024 frames let the device play 8192, so the thread has to refill buffers
  // during the pause. A pull count of 0 shows that this silence did not come from the source.
  for (int step = 0; step < 8; ++step) {
    rlAdvanceSilentAudioDevice(1024);
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(source.pulls.load(), 0u);
  runtime.paused.store(0);
  // Frees buffers after the pause, so the thread has room to fill from the source.
  rlAdvanceSilentAudioDevice(2048);
  EXPECT_TRUE(eventually([&] { return source.pulls.load() > 0; }));
}

TEST_F(AudioThreadTest, StopWhileParkedEndsTheThreadAndClearsItsFlags) {
  startAudio();
  runtime.audioPauseRequested.store(1);
  ASSERT_TRUE(eventually([&] { return isSet(runtime.audioPaused); }));
  // The pause request stays raised and the fixture's own stop flag stays false, so only the
  // runtime's stop can bring the parked thread out.
  runtime.stopRequested.store(1);
  EXPECT_TRUE(eventually([&] { return !isSet(runtime.audioThreadActive); }));
  EXPECT_FALSE(isSet(runtime.audioPaused));
  audio.join();
}

TEST_F(AudioThreadTest, PullsWholeStreamBuffersThroughTheIop) {
  WatchedIopSource iopSource(*runtime.iop);
  audio = std::thread([&] { spu2AudioThreadMain(&runtime, &stop, &iopSource); });
  ASSERT_TRUE(eventually([this] { return isSet(runtime.audioThreadActive); }));
  rlAdvanceSilentAudioDevice(4096);
  EXPECT_TRUE(eventually([&] { return iopSource.pulls.load() >= 2; }));
  // The source is local to this test, so the thread must be joined here; TearDown would come after
  // the source is destroyed.
  stop.store(true);
  audio.join();
  EXPECT_EQ(iopSource.otherSizes.load(), 0u);
  EXPECT_EQ(iopSource.unfilled.load(), 0u);
}

TEST(AudioThread, WithoutAnAudioDeviceTheThreadEndsAtOnce) {
  SetTraceLogLevel(LOG_NONE);
  PS2Runtime runtime;
  CountingSource source;
  std::atomic<bool> stop{false};
  std::thread audio([&] { spu2AudioThreadMain(&runtime, &stop, &source); });
  // The stop flag is never set, so this join returns only because the thread gives up by itself
  // without a device.
  audio.join();
  EXPECT_FALSE(isSet(runtime.audioThreadActive));
  EXPECT_EQ(source.pulls.load(), 0u);
}

TEST(GameThread, ReturnsWhenTheRuntimeStopsAndSetsFinished) {
  PS2Runtime runtime;
  ASSERT_TRUE(runtime.memory.initialize());
  // Requested before the thread starts, so the game thread has to return without any guest program
  // to run.
  runtime.stopRequested.store(1);
  GameThreadOutcome outcome;
  std::thread game([&] { gameThreadMain(&runtime, &outcome); });
  if (!eventually([&] { return outcome.finished.load(); })) {
    ADD_FAILURE() << "the game thread did not end on a stop request";
    std::abort();  // joining would hang
  }
  game.join();
  // Ending on a stop request is not a failure.
  EXPECT_FALSE(outcome.failed.load());
}

TEST(AudioThread, BacklogCuts) {
  struct Case {
    uint32_t backlog;
    bool fastForward;
    uint32_t cut;
  };
  // In fast-forward a backlog above 2048 is cut down to 1536: 2049 - 513 and 10000 - 8464 both
  // leave that. At normal speed the limit is 8192 and 2048 remain: 8193 - 6145. A backlog exactly
  // at its limit is left alone.
  const std::vector<Case> cases = {{2048, true, 0},  {2049, true, 513},   {10000, true, 8464}, {0, true, 0},
                                   {8192, false, 0}, {8193, false, 6145}, {2049, false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(audioBacklogCut(c.backlog, c.fastForward), c.cut) << c.backlog << " fast " << c.fastForward;
  }
}

}  // namespace
