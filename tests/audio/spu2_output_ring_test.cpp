#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/audio/spu2_test_support.h"
#include "tests/platform/scoped_environment.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr uint32_t kSample = 0x2000;

// A looping tone on voice 0 of core 0.
template <typename Spu>
void playLoop(Spu& spu) {
  writeBlocks(spu, kSample, {constantBlock(16384, 0x4), constantBlock(16384, 0x3)});
  setUpVoice(spu, 0, 0, kSample, 0x1000);
  keyOn(spu, 0, 1);
}

std::vector<Spu2StereoFrame> pull(Spu2& spu2, uint64_t count) {
  std::vector<Spu2StereoFrame> out(count);
  EXPECT_EQ(spu2.pullFrames(out.data(), count), count);
  return out;
}

TEST(Spu2OutputRing, OneFramePer768CyclesWithTheRestCarried) {
  Spu2 spu2;
  playLoop(spu2);
  pull(spu2, 1);  // the host starts pulling, so IOP frames go to the ring
  const struct {
    uint64_t cycles;
    uint64_t buffered;
  } steps[] = {{767, 0}, {1, 1}, {768 * 3 + 5, 4}, {762, 4}, {1, 5}, {0, 5}};
  for (const auto& step : steps) {
    spu2.advanceCycles(step.cycles);
    EXPECT_EQ(spu2.bufferedFrames(), step.buffered) << step.cycles;
  }
}

TEST(Spu2OutputRing, FramesReachTheRingOnlyOnceTheHostPulls) {
  Spu2 spu2;
  playLoop(spu2);
  spu2.advanceCycles(768 * 10);
  EXPECT_EQ(spu2.bufferedFrames(), 0u);
  pull(spu2, 1);
  spu2.advanceCycles(768 * 10);
  EXPECT_EQ(spu2.bufferedFrames(), 10u);
}

// The console's output never stops: while the host pulls, a silent SPU2
// adds a silent frame per 768 cycles, and a sound that ends inside an
// advance is followed by silence in the same advance, so that every sound
// is heard at its time after the one before.
TEST(Spu2OutputRing, WhileTheHostPullsSilenceEntersTheRingAtTheSameRate) {
  Spu2 spu2;
  spu2.advanceCycles(768 * 10);
  EXPECT_EQ(spu2.bufferedFrames(), 0u) << "not before the host pulls";
  pull(spu2, 1);
  spu2.advanceCycles(768 * 10);
  EXPECT_EQ(spu2.bufferedFrames(), 10u);
  // One block of 28 samples that ends the sound, in an advance of 40 frames.
  writeBlocks(spu2, kSample, {constantBlock(16384, 0x1)});
  setUpVoice(spu2, 0, 0, kSample, 0x1000);
  keyOn(spu2, 0, 1);
  spu2.advanceCycles(768 * 40);
  spu2.advanceCycles(768 * 5);
  ASSERT_EQ(spu2.bufferedFrames(), 55u);
  const std::vector<Spu2StereoFrame> out = pull(spu2, 55);
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 10, [](const Spu2StereoFrame& f) { return f.left == 0; }));
  EXPECT_NE(out[20].left, 0);
  EXPECT_TRUE(std::all_of(out.begin() + 40, out.end(), [](const Spu2StereoFrame& f) { return f.left == 0; }));
}

TEST(Spu2OutputRing, APullBeforeTheIopDrivesTheSpu2MixesOnDemand) {
  Spu2 spu2;
  playLoop(spu2);
  const std::vector<Spu2StereoFrame> out = pull(spu2, 1024);
  EXPECT_NE(out[10].left, 0);
  EXPECT_TRUE(out[1023] == out[10]);  // a steady tone, not a decaying underrun
  EXPECT_EQ(spu2.bufferedFrames(), 0u);
  EXPECT_GT(spu2.takeStatusSnapshot().peakLeft, 0u);
}

TEST(Spu2OutputRing, UnderrunsRepeatTheLastFrameDecaying) {
  Spu2Machine machine;
  machine.iopDriven.store(true);
  for (int16_t i = 0; i < 9; ++i) machine.pushFrame({i, i});
  machine.pushFrame({1000, -1});
  std::vector<Spu2StereoFrame> out(12);
  EXPECT_EQ(machine.pullFrames(out.data(), out.size()), 12u);
  EXPECT_TRUE(out[3] == (Spu2StereoFrame{3, 3}));
  EXPECT_TRUE(out[9] == (Spu2StereoFrame{1000, -1}));
  EXPECT_TRUE(out[10] == (Spu2StereoFrame{988, -1}));  // a negative sample settles at -1
  EXPECT_TRUE(out[11] == (Spu2StereoFrame{976, -1}));
  EXPECT_EQ(machine.outputCount, 0u);
  machine.pullFrames(out.data(), 1);
  EXPECT_TRUE(out[0] == (Spu2StereoFrame{964, -1}));
}

// Only the silence the SPU2 added while nothing sounded may be left out, and
// only from the front: a frame of sound, even one that is zero, stops it.
TEST(Spu2OutputRing, OnlyTheSilenceAtTheFrontIsLeftOut) {
  Spu2 spu2;
  pull(spu2, 1);
  spu2.advanceCycles(768 * 300);  // silence, the host pulling
  writeBlocks(spu2, kSample, {constantBlock(16384, 0x1)});
  setUpVoice(spu2, 0, 0, kSample, 0x1000);
  keyOn(spu2, 0, 1);
  spu2.advanceCycles(768 * 100);  // 28 frames of sound, then silence again
  EXPECT_EQ(spu2.dropSilentFrames(200), 200u);
  EXPECT_EQ(spu2.dropSilentFrames(200), 100u) << "the sound stops it";
  EXPECT_EQ(spu2.bufferedFrames(), 100u);
  EXPECT_NE(pull(spu2, 10)[5].left, 0);
  EXPECT_EQ(spu2.dropSilentFrames(200), 0u) << "still inside the sound";

  Spu2Machine machine;
  machine.iopDriven.store(true);
  machine.pushFrame({0, 0});
  machine.pushFrame({0, 0}, true);
  EXPECT_EQ(machine.dropSilentFrames(10), 0u) << "a zero frame of sound";
  machine.reset();
  machine.iopDriven.store(true);
  for (int i = 0; i < 5; ++i) machine.pushFrame({0, 0}, true);
  machine.clearOutputRing();
  machine.pushFrame({7, 7});
  EXPECT_EQ(machine.dropSilentFrames(10), 0u) << "a cleared ring forgets its silence";
}

TEST(Spu2OutputRing, AFullRingDropsItsOldestFrame) {
  Spu2Machine machine;
  machine.iopDriven.store(true);
  for (uint32_t i = 0; i <= kOutputRingFrames; ++i) {
    machine.pushFrame({static_cast<int16_t>(i & 0x7FFF), static_cast<int16_t>(i >> 15)});
  }
  EXPECT_EQ(machine.outputCount, kOutputRingFrames);
  std::vector<Spu2StereoFrame> out(kOutputRingFrames);
  machine.pullFrames(out.data(), out.size());
  EXPECT_TRUE(out.front() == (Spu2StereoFrame{1, 0}));
  EXPECT_TRUE(out.back() == (Spu2StereoFrame{0, 1}));  // frame 0x8000, across the ring's wrap
}

TEST(Spu2OutputRing, DroppingCrossfadesOnlyIntoTheFramesThatRemain) {
  struct Case {
    uint32_t buffered;
    uint64_t dropped;
    uint32_t faded;
  };
  // The dropped frames hold 1000, the rest 0: frame i of the fade keeps
  // 1000 x (1 - (i + 1) / (faded + 1)).
  const Case cases[] = {{120, 100, 20}, {100, 100, 0}, {200, 100, 48}, {30, 30, 0}};
  for (const Case& c : cases) {
    Spu2Machine machine;
    machine.iopDriven.store(true);
    for (uint32_t i = 0; i < c.buffered; ++i) machine.pushFrame(i < 100 ? Spu2StereoFrame{1000, -1000} : Spu2StereoFrame{});
    EXPECT_EQ(machine.dropBufferedFrames(100, 48), c.dropped) << c.buffered;
    const uint64_t remaining = c.buffered - c.dropped;
    EXPECT_EQ(machine.outputCount, remaining);
    std::vector<Spu2StereoFrame> out(remaining);
    if (remaining != 0) machine.pullFrames(out.data(), remaining);
    for (uint32_t i = 0; i < remaining; ++i) {
      const float share = static_cast<float>(i + 1) / static_cast<float>(c.faded + 1);
      const int16_t expected = i < c.faded ? static_cast<int16_t>(std::lround(1000.0f * (1.0f - share))) : 0;
      EXPECT_NEAR(out[i].left, expected, 1) << c.buffered << " frame " << i;
      EXPECT_NEAR(out[i].right, -expected, 1) << c.buffered << " frame " << i;
    }
  }
  Spu2Machine empty;
  EXPECT_EQ(empty.dropBufferedFrames(100, 48), 0u);
}

TEST(Spu2WavDump, PrefixDropsOnlyTheThreeSpellingsOfTheExtension) {
  const struct {
    const char* value;
    const char* prefix;
  } cases[] = {{"out.wav", "out"}, {"x.WaV", "x.WaV"}, {".wav", ""}, {"a.WAV", "a"}, {"b.Wav", "b"},
               {"wav", "wav"},     {"", ""},           {"d/e.wav", "d/e"}};
  for (const auto& c : cases) EXPECT_EQ(wavDumpPrefix(c.value), c.prefix) << c.value;
  EXPECT_EQ(wavDumpPrefix(nullptr), "");
}

std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The header's two sizes agree with the file, and its format is 48 kHz stereo 16-bit.
void expectValidHeader(const std::vector<uint8_t>& bytes, uint32_t dataBytes) {
  ASSERT_EQ(bytes.size(), kWavHeaderBytes + dataBytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(u32At(bytes, 4), dataBytes + 36);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32At(bytes, 20), 0x00020001u);  // PCM, two channels
  EXPECT_EQ(u32At(bytes, 24), 48000u);
  EXPECT_EQ(u32At(bytes, 28), 192000u);
  EXPECT_EQ(u32At(bytes, 32), 0x00100004u);  // block align 4, 16 bits
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(u32At(bytes, 40), dataBytes);
}

TEST(Spu2WavDump, DumpsTheDryAndWetMixBehindValidHeaders) {
  TemporaryFolder folder;
  ScopedEnvironment environment({"VORLANE_AUDIO_DUMP_WAV"});
  environment.set("VORLANE_AUDIO_DUMP_WAV", (folder / "out.wav").string());
  std::vector<Spu2StereoFrame> dry;
  {
    Spu2 spu2;
    // The wet input passes the same-side reflection and comb 1 into the first
    // all-pass, whose output the second all-pass reads back at once.
    writeAddress(spu2, 0x2E0, 0x80000);
    spu2.writeRegister(0x19A, kReverbWritesEnabled);
    spu2.writeRegister(0x18C, 1);
    spu2.writeRegister(volumeRegister(0, 0x4), 0x7FFF);
    for (uint32_t coefficient : {0u, 1u, 8u}) spu2.writeRegister(volumeRegister(0, 0x14 + 2 * coefficient), 0x7FFF);
    for (uint32_t reg = 2; reg < 22; ++reg) writeAddress(spu2, 0x2E4 + 4 * reg, 100 * reg);
    writeAddress(spu2, 0x2E4 + 4 * 4, 200);   // comb 1 reads the same-side reflection
    writeAddress(spu2, 0x2E4 + 4 * 1, 200);   // all-pass 2 reads all-pass 1's output
    playLoop(spu2);
    dry = pull(spu2, 300);
    expectValidHeader(fileBytes(folder / "out.wav"), 1024);  // current as of the first full stage
    const std::vector<Spu2StereoFrame> more = pull(spu2, 700);
    dry.insert(dry.end(), more.begin(), more.end());
  }
  const std::vector<uint8_t> dryFile = fileBytes(folder / "out.wav");
  expectValidHeader(dryFile, 4000);
  EXPECT_EQ(std::memcmp(dryFile.data() + kWavHeaderBytes, dry.data(), 4000), 0);
  const std::vector<uint8_t> wetFile = fileBytes(folder / "out_wet.wav");
  expectValidHeader(wetFile, 4000);
  EXPECT_TRUE(std::any_of(wetFile.begin() + kWavHeaderBytes, wetFile.end(), [](uint8_t b) { return b != 0; }));
}

TEST(Spu2WavDump, AResetClosesTheDumpsAndTheNextOutputStartsThemAfresh) {
  TemporaryFolder folder;
  ScopedEnvironment environment({"VORLANE_AUDIO_DUMP_WAV"});
  environment.set("VORLANE_AUDIO_DUMP_WAV", (folder / "x.WaV").string());
  Spu2 spu2;
  playLoop(spu2);
  pull(spu2, 500);
  spu2.reset();
  expectValidHeader(fileBytes(folder / "x.WaV.wav"), 2000);
  playLoop(spu2);
  pull(spu2, 10);
  expectValidHeader(fileBytes(folder / "x.WaV_wet.wav"), 40);
}

// What the output plays is one frame per 768 IOP cycles from the first
// sound on, the frames in which nothing sounds as much as the others.
TEST(Spu2WavDump, HoldsEveryFrameOfTheIopsTimeSilenceIncluded) {
  TemporaryFolder folder;
  ScopedEnvironment environment({"VORLANE_AUDIO_DUMP_WAV"});
  environment.set("VORLANE_AUDIO_DUMP_WAV", (folder / "out.wav").string());
  Spu2 spu2;
  // A one-shot sound of two blocks: the second ends the voice.
  writeBlocks(spu2, kSample, {constantBlock(16384, 0x0), constantBlock(16384, 0x1)});
  setUpVoice(spu2, 0, 0, kSample, 0x1000);
  const uint64_t steps[] = {768 * 40 + 100, 768 * 3000 + 7, 1, 768 * 25000, 768 * 12000 + 660};
  uint64_t cycles = 0;
  keyOn(spu2, 0, 1);
  for (const uint64_t step : steps) {
    spu2.advanceCycles(step);
    cycles += step;
  }
  const uint64_t secondSound = cycles / 768;
  keyOn(spu2, 0, 1);
  spu2.advanceCycles(768 * 100);
  cycles += 768 * 100;
  spu2.closeWavDumps();

  const std::vector<uint8_t> bytes = fileBytes(folder / "out.wav");
  const uint64_t frames = cycles / 768;
  expectValidHeader(bytes, static_cast<uint32_t>(frames * sizeof(Spu2StereoFrame)));
  std::vector<Spu2StereoFrame> dumped(frames);
  std::memcpy(dumped.data(), bytes.data() + kWavHeaderBytes, frames * sizeof(Spu2StereoFrame));
  EXPECT_NE(dumped[10].left, 0) << "the sound";
  EXPECT_TRUE(std::all_of(dumped.begin() + 1000, dumped.begin() + static_cast<std::ptrdiff_t>(secondSound),
                          [](const Spu2StereoFrame& frame) { return frame == Spu2StereoFrame{}; }))
      << "the silence between the two sounds";
  EXPECT_NE(dumped[secondSound + 10].left, 0) << "the second sound, where the IOP's time put it";
}

// A run that is killed leaves no header far behind its file.
TEST(Spu2WavDump, TheHeaderCatchesUpWithinASecondWhileTheFileGrows) {
  TemporaryFolder folder;
  const std::filesystem::path path = folder / "grows.wav";
  Spu2WavDump dump;
  ASSERT_TRUE(dump.open(path.string()));
  const Spu2StereoFrame frame{1, 2};
  dump.append(&frame, sizeof frame);
  EXPECT_EQ(u32At(fileBytes(path), 40), 4u) << "the first write is in the header at once";
  dump.append(&frame, sizeof frame);
  // A second passes without waiting for it.
  dump.headerTime -= std::chrono::seconds(2);
  dump.append(&frame, sizeof frame);
  EXPECT_EQ(u32At(fileBytes(path), 40), 12u) << "far fewer than 96000 bytes were written";
  dump.close();
}

TEST(Spu2WavDump, ADumpThatCannotBeOpenedIsReportedOnceWithItsPath) {
  TemporaryFolder folder;
  ScopedEnvironment environment({"VORLANE_AUDIO_DUMP_WAV"});
  const std::string prefix = (folder / "missing" / "out").string();
  environment.set("VORLANE_AUDIO_DUMP_WAV", prefix);
  Spu2 spu2;
  playLoop(spu2);
  CaptureStderr();
  pull(spu2, 10);
  pull(spu2, 10);
  const std::string text = GetCapturedStderr();
  EXPECT_EQ(text, "[spu2] WAV dump '" + prefix + ".wav' not written: No such file or directory\n[spu2] WAV dump '" +
                      prefix + "_wet.wav' not written: No such file or directory\n");
}

}  // namespace
