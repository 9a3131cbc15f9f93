// The SPU2 behind the audio thread on the hand-clocked device, as a game
// and a sound device meet it: the game advances the SPU2 a vertical blank
// (800 frames) at a time on its own clock, the device takes a block of 1024
// frames per block of wall time unless it stalls. A stall leaves no lasting
// lag, a clock that runs a little fast or slow is followed without a cut or
// a break, and a tone followed that way keeps its pitch and does not click.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_level_follower.h"
#include "host/host_threads.h"
#include "rl/rl_silent_audio.h"
#include "runtime/ps2_runtime.h"
#include "tests/audio/spu2_test_support.h"
#include "tests/host/hand_clocked_audio_device.h"
#include "tests/platform/generous_wait.h"

namespace {

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kVblankFrames = 800;
constexpr uint64_t kSecond = 48000;
constexpr uint32_t kConstantAddress = 0x2000;
constexpr uint32_t kToneAddress = 0x3000;
// The tone: four blocks of one sine period, played at half speed.
constexpr uint32_t kTonePeriod = 4 * 28 * 2;
constexpr uint16_t kTonePitch = 0x0800;
constexpr int16_t kLoud = 2000;

// The real SPU2 as the audio thread's source, noting the level each pull
// found and what the backlog cut dropped.
class Spu2Source final : public AudioFrameSource {
 public:
  explicit Spu2Source(Spu2& spu2) : spu2_(spu2) {}
  void pullFrames(Spu2StereoFrame* frames, uint32_t frameCount) override {
    const uint64_t level = spu2_.bufferedFrames();
    spu2_.pullFrames(frames, frameCount);
    std::lock_guard lock(mutex_);
    levels_.push_back(static_cast<uint32_t>(level));
  }
  uint32_t bufferedFrames() override { return static_cast<uint32_t>(spu2_.bufferedFrames()); }
  void dropBufferedFrames(uint32_t frameCount, uint32_t crossfadeFrames) override {
    cutFrames.fetch_add(spu2_.dropBufferedFrames(frameCount, crossfadeFrames));
    cuts.fetch_add(1);
  }
  uint32_t dropSilentFrames(uint32_t frameCount) override {
    return static_cast<uint32_t>(spu2_.dropSilentFrames(frameCount));
  }
  // The levels the pulls found, from the given pull on.
  std::vector<uint32_t> levelsFrom(size_t first) {
    std::lock_guard lock(mutex_);
    return {levels_.begin() + static_cast<std::ptrdiff_t>(std::min(first, levels_.size())), levels_.end()};
  }
  size_t pulls() {
    std::lock_guard lock(mutex_);
    return levels_.size();
  }

  std::atomic<uint32_t> cuts{0};
  std::atomic<uint64_t> cutFrames{0};

 private:
  Spu2& spu2_;
  std::mutex mutex_;
  std::vector<uint32_t> levels_;
};

// A sound heard without a pause: the wall frame it began at, and how many
// frames the device took of it (a device stall is no pause in the sound).
struct HeardRun {
  uint64_t start;
  uint64_t frames;
};

// Listens to what the device took, frame by frame: the loud stretches,
// held over `hold` frames so that a tone's zero crossings do not split it;
// the tone's crossings, for its pitch; the largest step between two frames
// inside a sound, for clicks.
class Ear {
 public:
  explicit Ear(uint32_t hold) : hold_(hold) {}

  void hear(int16_t sample, uint64_t wall) {
    if (std::abs(sample) >= kLoud) {
      if (!loud_) runs.push_back(HeardRun{wall, 0});
      if (!loud_) runStart_ = heard_;
      loud_ = true;
      lastLoud_ = heard_;
    } else if (loud_ && heard_ - lastLoud_ >= hold_) {
      loud_ = false;
    }
    if (loud_) runs.back().frames = lastLoud_ + 1 - runStart_;
    if (loud_ && heard_ - runStart_ > hold_) largestStep = std::max(largestStep, std::abs(sample - previous_));
    if (previous_ < 0 && sample >= 0 && heard_ > 0) {
      crossings.push_back(static_cast<double>(heard_ - 1) + static_cast<double>(-previous_) / (sample - previous_));
    }
    previous_ = sample;
    ++heard_;
  }

  std::vector<HeardRun> runs;
  std::vector<double> crossings;  // in frames heard, where the tone rose through zero
  int largestStep = 0;

 private:
  uint32_t hold_;
  bool loud_ = false;
  uint64_t heard_ = 0;
  uint64_t runStart_ = 0;
  uint64_t lastLoud_ = 0;
  int previous_ = 0;
};

std::array<int16_t, 28> toneBlock(uint32_t block) {
  std::array<int16_t, 28> samples{};
  for (uint32_t i = 0; i < 28; ++i) {
    const double phase = 2.0 * M_PI * (block * 28 + i) / 112.0;
    samples[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(phase)));
  }
  return samples;
}

template <typename Spu>
void writeSounds(Spu& spu) {
  writeBlocks(spu, kConstantAddress, {constantBlock(16384, 0x4), constantBlock(16384, 0x3)});
  writeBlocks(spu, kToneAddress,
              {encodeAdpcmBlock(toneBlock(0), 0x4), encodeAdpcmBlock(toneBlock(1), 0),
               encodeAdpcmBlock(toneBlock(2), 0), encodeAdpcmBlock(toneBlock(3), 0x3)});
}

// The largest step between two frames of the tone as the SPU2 renders it.
int toneStepAsRendered() {
  Spu2 spu2;
  writeSounds(spu2);
  setUpVoice(spu2, 0, 1, kToneAddress, kTonePitch);
  keyOn(spu2, 0, 2);
  std::vector<Spu2StereoFrame> frames(20 * kTonePeriod);
  spu2.pullFrames(frames.data(), frames.size());
  int largest = 0;
  for (size_t i = kTonePeriod + 1; i < frames.size(); ++i) {
    largest = std::max(largest, std::abs(frames[i].left - frames[i - 1].left));
  }
  return largest;
}

// What the game does at a vertical blank.
struct GameEvent {
  uint64_t vblank;
  enum Kind { SoundOn, SoundOff, ToneOn } kind;
};

class AudioLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device.ready());
    writeSounds(spu2);
    audio = std::thread([this] { spu2AudioThreadMain(&runtime, &stop, &source, &gate); });
    ASSERT_TRUE(eventually([this] { return source.pulls() == 1; }));
    deviceTakesABlock();
    wall += kBlock;
    ASSERT_TRUE(gate.isOpen());
  }
  void TearDown() override {
    stop.store(true);
    if (audio.joinable()) audio.join();
  }

  // A sound of whole vertical blanks keyed on at the blank due at wall
  // frame `at`; the blank's wall frame is noted as its key-on.
  void playSoundAt(uint64_t at, uint32_t vblanks) {
    const uint64_t on = vblankAt(at);
    events.push_back({on, GameEvent::SoundOn});
    events.push_back({on + vblanks, GameEvent::SoundOff});
  }
  void playToneAt(uint64_t at) { events.push_back({vblankAt(at), GameEvent::ToneOn}); }
  void stallAt(uint64_t at, uint32_t blocks) {
    for (uint32_t i = 0; i < blocks; ++i) stalledBlocks.insert(at / kBlock + i);
  }

  // Runs wall time block by block: the game plays every vertical blank due
  // before the block ends, then the device takes the block unless it stalls.
  void run(uint64_t until) {
    std::sort(events.begin(), events.end(), [](const GameEvent& a, const GameEvent& b) { return a.vblank < b.vblank; });
    while (wall < until && !HasFatalFailure()) {
      while (vblankWall(vblanks) < wall + kBlock) playVblank();
      if (stalledBlocks.count(wall / kBlock) == 0) deviceTakesABlock();
      wall += kBlock;
    }
  }

  uint64_t vblankAt(uint64_t at) const { return static_cast<uint64_t>(std::ceil(at * guestRate / kVblankFrames)); }
  uint64_t vblankWall(uint64_t vblank) const {
    return static_cast<uint64_t>(std::ceil(vblank * kVblankFrames / guestRate));
  }

  void playVblank() {
    for (; nextEvent < events.size() && events[nextEvent].vblank == vblanks; ++nextEvent) {
      const GameEvent& event = events[nextEvent];
      if (event.kind == GameEvent::SoundOn) {
        setUpVoice(spu2, 0, 0, kConstantAddress, 0x1000);
        keyOn(spu2, 0, 1);
        keyedOn.push_back(vblankWall(vblanks));
      } else if (event.kind == GameEvent::SoundOff) {
        spu2.writeRegister(coreBase(0) + 0x1A4, 1);
      } else {
        setUpVoice(spu2, 0, 1, kToneAddress, kTonePitch);
        keyOn(spu2, 0, 2);
        keyedOn.push_back(vblankWall(vblanks));
      }
    }
    spu2.advanceCycles(kVblankFrames * 768);
    ++vblanks;
  }

  void deviceTakesABlock() {
    std::vector<float> mixed(kBlock * 2);
    rlMixSilentAudioDevice(mixed.data(), static_cast<int>(kBlock));
    for (uint32_t i = 0; i < kBlock; ++i) {
      ear.hear(static_cast<int16_t>(std::lround(mixed[i * 2] * 32768.0f)), wall + i);
    }
    // The audio thread has refilled the stream: the game plays on only now.
    ASSERT_TRUE(eventually([] { return rlFreeAudioStreamBuffers() == 0; }));
  }

  // How long after its key-on each sound was first heard.
  std::vector<int64_t> latencies() const {
    std::vector<int64_t> result;
    for (size_t i = 0; i < std::min(keyedOn.size(), ear.runs.size()); ++i) {
      result.push_back(static_cast<int64_t>(ear.runs[i].start) - static_cast<int64_t>(keyedOn[i]));
    }
    return result;
  }

  static double mean(const std::vector<uint32_t>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  }

  HandClockedAudioDevice device;
  PS2Runtime runtime;
  Spu2 spu2;
  Spu2Source source{spu2};
  AudioStartGate gate;
  std::atomic<bool> stop{false};
  std::thread audio;
  Ear ear{1};
  double guestRate = 1.0;  // guest frames per device frame
  std::vector<GameEvent> events;
  std::set<uint64_t> stalledBlocks;
  std::vector<uint64_t> keyedOn;  // wall frame of each key-on
  size_t nextEvent = 0;
  uint64_t wall = 0;
  uint64_t vblanks = 0;
};

constexpr uint32_t kShortSound = 2;  // vertical blanks: 1600 frames

struct StallInSilence {
  const char* name;
  uint32_t blocks;
};

void PrintTo(const StallInSilence& stall, std::ostream* out) { *out << stall.name; }

class AfterAStallInSilence : public AudioLevel, public ::testing::WithParamInterface<StallInSilence> {};

// The sound after the stall is heard as soon after its key-on as the one
// before it was.
TEST_P(AfterAStallInSilence, TheNextSoundComesWithTheLatencyOfTheOneBefore) {
  playSoundAt(2 * kSecond, kShortSound);
  const uint64_t stallEnd = 3 * kSecond + GetParam().blocks * kBlock;
  stallAt(3 * kSecond, GetParam().blocks);
  playSoundAt(stallEnd + kSecond * 85 / 100, kShortSound);
  run(stallEnd + 2 * kSecond);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(ear.runs.size(), 2u);
  const std::vector<int64_t> latency = latencies();
  EXPECT_LE(std::abs(latency[1] - latency[0]), 1024) << "before " << latency[0] << ", after " << latency[1];
  EXPECT_EQ(source.cuts.load(), 0u);
}

const StallInSilence kStallsInSilence[] = {{"OneBlock", 1}, {"FourBlocks", 4}};
INSTANTIATE_TEST_SUITE_P(Stalls, AfterAStallInSilence, ::testing::ValuesIn(kStallsInSilence),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioLevel, TenShortStallsInSilenceAddNoLagAndNoCut) {
  for (uint64_t second = 1; second <= 21; second += 2) playSoundAt(second * kSecond, kShortSound);
  for (uint64_t second = 2; second <= 20; second += 2) stallAt(second * kSecond, 1);
  run(23 * kSecond);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(ear.runs.size(), 11u);
  const std::vector<int64_t> latency = latencies();
  for (size_t i = 1; i < latency.size(); ++i) {
    EXPECT_LE(std::abs(latency[i] - latency[0]), 1024) << "sound " << i << ": " << latency[i] << " after " << latency[0];
  }
  EXPECT_EQ(source.cuts.load(), 0u);
}

// The stall's length stays in the ring while the sound plays; the pull
// follows it, and the silence after the sound takes it back.
TEST_F(AudioLevel, AStallInsideALongSoundDropsNothingAndTheLevelReturns) {
  const uint64_t start = 2 * kSecond;
  playSoundAt(start, 50);  // 40,000 frames
  const uint64_t stall = start + kSecond / 2;
  stallAt(stall, 4);
  run(stall + 6 * kSecond);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(source.cuts.load(), 0u);
  ASSERT_EQ(ear.runs.size(), 1u) << "the sound broke";
  // Played a little faster for a while, never by more than half a percent.
  EXPECT_GE(ear.runs[0].frames, 40000 * (1 - kAudioMaxRateOffset));
  EXPECT_LE(ear.runs[0].frames, 40000 + 100);
  const size_t pullsPerSecond = kSecond / kBlock;
  const std::vector<uint32_t> levels = source.levelsFrom(0);
  const size_t stallPull = (stall - kBlock) / kBlock;
  const double before = mean({levels.begin() + stallPull - pullsPerSecond / 2, levels.begin() + stallPull});
  const size_t fiveSecondsOn = stallPull + 5 * pullsPerSecond;
  ASSERT_GT(levels.size(), fiveSecondsOn);
  const double after = mean({levels.begin() + fiveSecondsOn - pullsPerSecond, levels.begin() + fiveSecondsOn});
  EXPECT_LE(std::abs(after - before), 512.0) << "before " << before << ", five seconds after " << after;
}

struct Drift {
  const char* name;
  double guestRate;
};

void PrintTo(const Drift& drift, std::ostream* out) { *out << drift.name; }

class ClockDrift : public AudioLevel, public ::testing::WithParamInterface<Drift> {};

// Ten minutes with a short sound every five seconds.
TEST_P(ClockDrift, ShortSoundsKeepTheirLatencyForTenMinutes) {
  guestRate = GetParam().guestRate;
  const uint64_t minutes = 10;
  for (uint64_t second = 5; second < minutes * 60; second += 5) playSoundAt(second * kSecond, kShortSound);
  run(minutes * 60 * kSecond + kSecond);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(source.cuts.load(), 0u);
  ASSERT_EQ(ear.runs.size(), keyedOn.size()) << "a sound broke or went unheard";
  const double expected = kShortSound * kVblankFrames / guestRate;
  for (const HeardRun& run : ear.runs) {
    ASSERT_NEAR(static_cast<double>(run.frames), expected, expected * kAudioMaxRateOffset + 20) << "at " << run.start;
  }
  const std::vector<int64_t> latency = latencies();
  const auto [lowest, highest] = std::minmax_element(latency.begin(), latency.end());
  EXPECT_LE(*highest - *lowest, 2048) << "latency from " << *lowest << " to " << *highest;
}

const Drift kDrifts[] = {{"GuestFasterByATenthOfAPercent", 1.001},
                         {"GuestSlowerByATenthOfAPercent", 0.999},
                         {"GuestFasterByAHundredthOfAPercent", 1.0001},
                         {"GuestSlowerByAHundredthOfAPercent", 0.9999}};
INSTANTIATE_TEST_SUITE_P(Rates, ClockDrift, ::testing::ValuesIn(kDrifts),
                         [](const auto& info) { return std::string(info.param.name); });

class ToneDrift : public ClockDrift {};

// Three minutes of a tone that never pauses: no cut, no break, a level
// that stays within reach, and the pitch within half a percent.
TEST_P(ToneDrift, ALoopingToneIsFollowedWithoutACutABreakOrAClick) {
  guestRate = GetParam().guestRate;
  ear = Ear(kTonePeriod);
  const uint64_t start = kSecond;
  playToneAt(start);
  const uint64_t minutes = 3;
  run(start + minutes * 60 * kSecond);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(source.cuts.load(), 0u);
  ASSERT_EQ(ear.runs.size(), 1u) << "the tone broke";
  // Once the level has settled after the tone began.
  const std::vector<uint32_t> levels = source.levelsFrom((start + 2 * kSecond) / kBlock);
  const auto [lowest, highest] = std::minmax_element(levels.begin(), levels.end());
  EXPECT_LE(*highest - *lowest, 2048u) << "the ring held from " << *lowest << " to " << *highest;
  const double nominalPeriod = kTonePeriod;
  const std::vector<double>& crossings = ear.crossings;
  ASSERT_GT(crossings.size(), 1000u);
  const size_t perWindow = 2 * kSecond / kTonePeriod;  // about two seconds
  for (size_t first = 0; first + perWindow < crossings.size(); first += perWindow) {
    const double period = (crossings[first + perWindow] - crossings[first]) / static_cast<double>(perWindow);
    ASSERT_NEAR(period / nominalPeriod, 1.0, kAudioMaxRateOffset) << "at " << crossings[first];
  }
  EXPECT_LE(ear.largestStep, toneStepAsRendered() * 11 / 10);
}

const Drift kToneDrifts[] = {{"GuestFasterByATenthOfAPercent", 1.001}, {"GuestSlowerByATenthOfAPercent", 0.999}};
INSTANTIATE_TEST_SUITE_P(Rates, ToneDrift, ::testing::ValuesIn(kToneDrifts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
