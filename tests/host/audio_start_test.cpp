// The game starts once the sound device plays: a device that begins late
// still gets every frame the game played from its first, in order and once;
// one that stalls while playing loses only what the backlog cut drops; a
// sound after silence, however short, is heard whole and at its time.
// Time goes by stream buffers of 1024 frames, driven by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host_threads.h"
#include "rl/raylib.h"
#include "rl/rl_silent_audio.h"
#include "runtime/ps2_runtime.h"
#include "tests/host/hand_clocked_audio_device.h"
#include "tests/platform/generous_wait.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kRingFrames = 0x8000;
constexpr uint32_t kBacklogBound = 8192;
// The stream's two buffers and the frame the mixer holds to blend from.
constexpr uint32_t kInStream = 2 * kBlock + 1;

// Stands in for the SPU2's output ring: frames numbered from 1, as many as
// the ring holds, the oldest pushed out when it is full.
class NumberedRing final : public AudioFrameSource {
 public:
  void produce(uint32_t count) {
    std::lock_guard lock(mutex_);
    for (uint32_t i = 0; i < count; ++i) {
      if (frames_.size() == kRingFrames) frames_.pop_front();
      frames_.push_back(next_++);
    }
  }
  void pullFrames(Spu2StereoFrame* frames, uint32_t frameCount) override {
    std::lock_guard lock(mutex_);
    backlogs_.push_back(static_cast<uint32_t>(frames_.size()));
    for (uint32_t i = 0; i < frameCount; ++i) {
      const uint32_t number = frames_.empty() ? 0 : frames_.front();
      if (!frames_.empty()) frames_.pop_front();
      frames[i] = Spu2StereoFrame{static_cast<int16_t>(number & 0x7FFF), static_cast<int16_t>(number >> 15)};
    }
    pulls.fetch_add(1);
  }
  uint32_t bufferedFrames() override {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(frames_.size());
  }
  void dropBufferedFrames(uint32_t frameCount, uint32_t) override {
    std::lock_guard lock(mutex_);
    for (uint32_t i = 0; i < frameCount && !frames_.empty(); ++i) frames_.pop_front();
    dropped += frameCount;
  }
  uint32_t dropSilentFrames(uint32_t) override { return 0; }
  uint32_t produced() {
    std::lock_guard lock(mutex_);
    return next_ - 1;
  }
  // The backlog each pull found: the latency of the sound it took.
  uint32_t maxBacklogAtPull() {
    std::lock_guard lock(mutex_);
    return backlogs_.empty() ? 0 : *std::max_element(backlogs_.begin(), backlogs_.end());
  }
  uint32_t lastBacklogAtPull() {
    std::lock_guard lock(mutex_);
    return backlogs_.empty() ? 0 : backlogs_.back();
  }

  std::atomic<uint32_t> pulls{0};
  uint32_t dropped = 0;

 private:
  std::mutex mutex_;
  std::deque<uint32_t> frames_;
  std::vector<uint32_t> backlogs_;
  uint32_t next_ = 1;
};

uint32_t frameNumber(const float* stereo) {
  const auto left = static_cast<uint32_t>(std::lround(stereo[0] * 32768.0f));
  const auto right = static_cast<uint32_t>(std::lround(stereo[1] * 32768.0f));
  return left | right << 15;
}

struct Timeline {
  const char* name;
  uint32_t startBlock;  // the device takes nothing before this block
  uint32_t stallFrom;   // then it takes nothing for stallBlocks blocks
  uint32_t stallBlocks;
  uint32_t blocks;
};

void PrintTo(const Timeline& timeline, std::ostream* out) { *out << timeline.name; }

class AudioStart : public ::testing::TestWithParam<Timeline> {
 protected:
  void SetUp() override { ASSERT_TRUE(device.ready()); }
  void TearDown() override {
    runtime.stopRequested.store(1);
    if (audio.joinable()) audio.join();
    if (game.joinable()) game.join();
  }

  // The host loop's order: the audio thread, then the game once the device plays.
  void startThreads() {
    audio = std::thread([this] { spu2AudioThreadMain(&runtime, &stop, &ring, &gate); });
    game = std::thread([this] {
      waitForAudioStart(runtime, gate, kGenerousWait);
      gameRuns.store(true);
    });
    ASSERT_TRUE(eventually([this] { return ring.pulls.load() == 1; }));  // queued before the device plays
  }

  // The device takes one block; the audio thread refills what it freed.
  void deviceTakesABlock() {
    std::vector<float> mixed(kBlock * 2);
    rlMixSilentAudioDevice(mixed.data(), static_cast<int>(kBlock));
    for (uint32_t i = 0; i < kBlock; ++i) {
      const uint32_t number = frameNumber(&mixed[i * 2]);
      played.push_back(number);
      if (number != 0) heard.push_back(number);
    }
    ASSERT_TRUE(eventually([] { return rlFreeAudioStreamBuffers() == 0; }));
    if (gate.isOpen()) {
      ASSERT_TRUE(eventually([this] { return gameRuns.load(); }));
    }
  }

  // Each block of time, a running game plays a block and the device, when
  // it takes at all, takes one.
  void play(const Timeline& timeline) {
    startThreads();
    for (uint32_t block = 0; block < timeline.blocks; ++block) {
      if (gameRuns.load()) ring.produce(kBlock);
      if (block == timeline.startBlock) heldUntilTheDevicePlays = !gameRuns.load() && ring.produced() == 0;
      const bool stalled = block >= timeline.stallFrom && block < timeline.stallFrom + timeline.stallBlocks;
      if (block < timeline.startBlock || stalled) continue;
      deviceTakesABlock();
      if (HasFatalFailure()) return;
    }
  }

  HandClockedAudioDevice device;
  PS2Runtime runtime;
  NumberedRing ring;
  AudioStartGate gate;
  std::atomic<bool> stop{false};
  std::atomic<bool> gameRuns{false};
  std::thread audio;
  std::thread game;
  std::vector<uint32_t> played;  // every frame the device took, 0 for silence
  std::vector<uint32_t> heard;
  bool heldUntilTheDevicePlays = false;
};

// Blocks of 1024 frames at 48 kHz: 24 are half a second, 71 a second and a half.
const Timeline kLateStarts[] = {{"HalfASecondLate", 24, 0, 0, 64}, {"OneAndAHalfSecondsLate", 71, 0, 0, 111}};

TEST_P(AudioStart, ADeviceThatBeginsLateHearsEveryFrameFromTheFirstOnceAndInOrder) {
  play(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(heldUntilTheDevicePlays);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), 1u);
  for (size_t i = 1; i < heard.size(); ++i) ASSERT_EQ(heard[i], heard[i - 1] + 1) << "at " << i;
  EXPECT_EQ(ring.dropped, 0u);
  // What is not heard yet waits in the ring or the stream.
  EXPECT_LE(ring.produced() - heard.back(), ring.bufferedFrames() + kInStream);
  EXPECT_LE(ring.maxBacklogAtPull(), kBacklogBound);
}

INSTANTIATE_TEST_SUITE_P(Timelines, AudioStart, ::testing::ValuesIn(kLateStarts),
                         [](const auto& info) { return std::string(info.param.name); });

using AudioStall = AudioStart;

TEST_P(AudioStall, ADeviceThatStallsWhilePlayingLosesOnlyWhatTheCutDropsAndRepeatsNothing) {
  play(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_FALSE(heard.empty());
  for (size_t i = 1; i < heard.size(); ++i) ASSERT_GT(heard[i], heard[i - 1]) << "at " << i;
  EXPECT_GT(ring.dropped, 0u);
  EXPECT_LE(ring.dropped, GetParam().stallBlocks * kBlock);
  // Every frame is heard, dropped by the cut or still waiting.
  EXPECT_LE(ring.produced() - heard.size() - ring.dropped, ring.bufferedFrames() + kInStream);
  EXPECT_LE(ring.lastBacklogAtPull(), kBacklogBound);
}

const Timeline kStalls[] = {{"HalfASecondStall", 0, 20, 24, 64}};
INSTANTIATE_TEST_SUITE_P(Timelines, AudioStall, ::testing::ValuesIn(kStalls),
                         [](const auto& info) { return std::string(info.param.name); });

// The game hands over a vertical blank's frames at a time, unevenly; a sound
// that begins in the empty ring plays without a silent frame in it.
TEST_F(AudioStart, ASoundThatBeginsInAnEmptyRingPlaysUnbrokenWhenItsFramesComeUnevenly) {
  startThreads();
  ASSERT_FALSE(HasFatalFailure());
  deviceTakesABlock();
  ASSERT_TRUE(gameRuns.load());
  for (uint32_t block = 0; block < 64 && !HasFatalFailure(); ++block) {
    ring.produce(block % 2 == 0 ? 700 : 1348);
    deviceTakesABlock();
  }
  ASSERT_FALSE(HasFatalFailure());
  const auto first = std::find_if(played.begin(), played.end(), [](uint32_t n) { return n != 0; });
  const auto last = std::find_if(played.rbegin(), played.rend(), [](uint32_t n) { return n != 0; }).base();
  ASSERT_LT(first, last);
  EXPECT_EQ(std::count(first, last, 0u), 0) << "silent frames inside the sound";
  for (size_t i = 1; i < heard.size(); ++i) ASSERT_EQ(heard[i], heard[i - 1] + 1) << "at " << i;
  EXPECT_EQ(heard.front(), 1u);
}

// The game hands a sound over a vertical blank (800 frames) at a time, and
// nothing at all while it is silent, as the SPU2 does.
class SoundAfterSilence : public AudioStart {
 protected:
  static constexpr uint32_t kVblankFrames = 800;
  // 100 ms at 48 kHz.
  static constexpr uint32_t kOnTime = 4800;

  void SetUp() override {
    AudioStart::SetUp();
    startThreads();
    ASSERT_FALSE(HasFatalFailure());
    deviceTakesABlock();
    ASSERT_TRUE(gameRuns.load());
  }

  // Blocks of silence: the device plays, the ring gets nothing.
  void keepSilent(uint32_t blocks) {
    for (uint32_t block = 0; block < blocks && !HasFatalFailure(); ++block) deviceTakesABlock();
  }

  // Plays a sound of the given length from the next vertical blank on; each
  // of its frames is noted with the device time (in frames) of the block
  // that produced it.
  void playSound(uint32_t frames) {
    uint32_t left = frames;
    while (left > 0 && !HasFatalFailure()) {
      const uint64_t blockStart = played.size();
      while (left > 0 && nextVblank_ < blockStart + kBlock) {
        nextVblank_ = std::max(nextVblank_, blockStart) + kVblankFrames;
        const uint32_t piece = std::min(left, kVblankFrames);
        ring.produce(piece);
        producedAt.insert(producedAt.end(), piece, blockStart);
        left -= piece;
      }
      deviceTakesABlock();
    }
  }

  // The device time (in frames) at which frame number n was heard; ~0 when
  // it never was.
  uint64_t position(uint32_t number) const {
    const auto heardAt = std::find(played.begin(), played.end(), number);
    return heardAt == played.end() ? ~uint64_t{0} : static_cast<uint64_t>(heardAt - played.begin());
  }

  // How long after the block that produced it frame number n was heard.
  uint64_t latency(uint32_t number) const {
    const uint64_t heardAt = position(number);
    return heardAt == ~uint64_t{0} ? heardAt : heardAt - producedAt[number - 1];
  }

  void expectEveryFrameHeardOnceInOrder() {
    ASSERT_EQ(heard.size(), ring.produced());
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], i + 1) << "at " << i;
  }

  std::vector<uint64_t> producedAt;  // by frame number - 1

 private:
  uint64_t nextVblank_ = 0;
};

TEST_F(SoundAfterSilence, ShortAndLongSoundsAreHeardWholeOnceInOrderAndOnTime) {
  const uint32_t lengths[] = {500, 1000, 1440, 2000, 3000};
  for (const uint32_t length : lengths) {
    keepSilent(40);
    const uint32_t first = ring.produced() + 1;
    playSound(length);
    keepSilent(40);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LE(latency(first), kOnTime) << "the " << length << "-frame sound";
    EXPECT_EQ(position(first + length - 1) - position(first), length - 1) << "the " << length << "-frame sound";
  }
  expectEveryFrameHeardOnceInOrder();
}

// A busy machine: the game falls behind inside a long sound, the ring runs
// dry, and the sound's last frames come after that.
TEST_F(SoundAfterSilence, TheLastFramesOfASoundThatRanTheRingDryAreHeardOnTime) {
  keepSilent(4);
  playSound(12 * kVblankFrames);
  keepSilent(3);
  const uint32_t last = ring.produced() + 600;
  playSound(600);
  keepSilent(40);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_LE(latency(last), kOnTime);
  expectEveryFrameHeardOnceInOrder();
}

TEST(AudioStartWait, EndsAtTheLimitOrOnAStopWhenTheDeviceNeverPlays) {
  PS2Runtime runtime;
  AudioStartGate gate;
  EXPECT_FALSE(waitForAudioStart(runtime, gate, 20ms));
  std::thread stopper([&] { runtime.stopRequested.store(1); });
  EXPECT_FALSE(waitForAudioStart(runtime, gate, kGenerousWait));
  stopper.join();
  gate.open();
  runtime.stopRequested.store(0);
  EXPECT_TRUE(waitForAudioStart(runtime, gate, kGenerousWait));
}

TEST(AudioStartWait, AnAudioThreadWithoutAStreamOpensTheGate) {
  SetTraceLogLevel(LOG_NONE);
  PS2Runtime runtime;
  NumberedRing ring;
  AudioStartGate gate;
  std::atomic<bool> stop{false};
  std::thread audio([&] { spu2AudioThreadMain(&runtime, &stop, &ring, &gate); });  // no audio device
  audio.join();
  EXPECT_TRUE(gate.isOpen());
  EXPECT_EQ(ring.pulls.load(), 0u);
}

}  // namespace
