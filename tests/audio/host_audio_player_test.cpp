// The host audio player on the silent audio device, whose clock the tests
// drive by hand: nothing is consumed unless a test advances it.
#include "audio/host_audio_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rl/raylib.h"
#include "rl/rl_silent_audio.h"
#include "tests/audio/audio_test_streams.h"

namespace {

// Appends the low byte first, so 0x1000 goes out as 00 10 00 00. SoundRequests builds its send
// buffers from these words, and five of them make the 20 bytes a request needs at least.
void putWord(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One block of constant samples.
std::vector<uint8_t> movieBlock(uint32_t interleave, int16_t left, int16_t right) {
  // The interleave counts bytes per channel, hence the halving: 512 gives 256 left samples
  // followed by 256 right ones, a block of 1024 bytes.
  return movieAudioBlock(std::vector<int16_t>(interleave / 2, left), std::vector<int16_t>(interleave / 2, right));
}

// A VAG image of `blocks` blocks whose samples are all 4096.
std::vector<uint8_t> uniformVag(uint32_t blocks, uint32_t rate) {
  // A block is 16 bytes: two header bytes and 14 bytes of 0x11. Each of those 14 holds two 4-bit
  // samples, so one block decodes to 28 samples, the number that the clip-length test counts with.
  std::vector<uint8_t> block = {0x0C, 0};
  block.resize(16, 0x11);
  return vagImage(blocks * 16, rate, std::vector<std::vector<uint8_t>>(blocks, block));
}

// Gives each test a new player on a newly opened device. Since that device consumes nothing by
// itself, even a clip of a few milliseconds stays in the playing list until the player stops it,
// so the tests can compare that list without a race.
class HostAudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTraceLogLevel(LOG_ERROR);
    // Has to come before InitAudioDevice, which would otherwise open the machine's real output and
    // let it consume samples at its own pace.
    rlForceSilentAudioDevice(true);
    InitAudioDevice();
    ASSERT_TRUE(IsAudioDeviceReady());
    player.setAudioDeviceReady(true);
  }
  void TearDown() override {
    // The player lets go of its sounds while the device is still open; the player object itself
    // outlives this call.
    player.stopAll();
    CloseAudioDevice();
  }

  void submit(const std::vector<uint8_t>& bytes) { player.submitMovieAudio(bytes.data(), bytes.size()); }
  // The default of 4 blocks is 112 samples, about 2.5 ms at 44100 Hz, far below the length at
  // which a clip silences the others.
  void cacheClip(uint32_t address, uint32_t blocks = 4, uint32_t rate = 44100) {
    const std::vector<uint8_t> image = uniformVag(blocks, rate);
    player.cacheVagClip(image.data(), static_cast<uint32_t>(image.size()), address);
  }
  // The order counts: the expectations list the addresses from the earliest started clip to the
  // latest.
  std::vector<uint32_t> playing() { return player.status().playingClipAddresses; }

  HostAudioPlayer player;
};

TEST_F(HostAudioPlayerTest, UnsupportedMovieAudioIgnoresLaterSubmissions) {
  struct Case {
    const char* name;
    MovieAudioFormat format;
  };
  // Each case departs in a single field from {1, 48000, 2, 512, 1024, 24}, a format other tests
  // see accepted, so a refusal can be put down to that field.
  const std::vector<Case> cases = {
      {"one channel", {1, 48000, 1, 512, 1024, 24}},
      {"odd interleave", {1, 48000, 2, 511, 1024, 24}},
      {"not 16-bit PCM", {2, 48000, 2, 512, 1024, 24}},
      {"header size 23", {1, 48000, 2, 512, 1024, 23}},
  };
  for (const Case& c : cases) {
    // A player that has refused a header ignores what follows, so reusing one would let the first
    // case decide the later ones.
    HostAudioPlayer fresh;
    fresh.setAudioDeviceReady(true);
    std::vector<uint8_t> bytes = movieAudioHeader(c.format);
    fresh.submitMovieAudio(bytes.data(), bytes.size());
    // Taken after the header went in, because the header's own bytes may be counted; the block
    // that follows must leave the count as it is here.
    const HostAudioStatus before = fresh.status();
    EXPECT_TRUE(before.unsupported) << c.name;
    const std::vector<uint8_t> block = movieBlock(512, 1, 2);
    fresh.submitMovieAudio(block.data(), block.size());
    EXPECT_EQ(fresh.status().bytesSubmitted, before.bytesSubmitted) << c.name;
    EXPECT_EQ(fresh.status().queuedSamples, 0u) << c.name;
  }
}

TEST_F(HostAudioPlayerTest, SearchKeepsATagSplitAcrossSubmissions) {
  std::vector<uint8_t> filler(4998, 0x55);
  filler.push_back('S');
  filler.push_back('S');
  submit(filler);
  // A four-byte tag can have at most three bytes in the earlier submission, so three are held back
  // from the 5000: one filler byte and the two 'S'.
  EXPECT_EQ(player.status().pendingBytes, 3u);
  std::vector<uint8_t> rest = movieAudioHeader({1, 48000, 2, 512, 1024, 24});
  // Drops the "SS" already sent, so the tag is complete just when the held bytes and these are
  // joined.
  rest.erase(rest.begin(), rest.begin() + 2);
  submit(rest);
  EXPECT_TRUE(player.status().headerAccepted);
}

TEST_F(HostAudioPlayerTest, BodyBlocksBecomeStereoFramesAndItsEndIsKept) {
  // A body of 1500 bytes is one whole block of 1024 and a rest of 476.
  submit(movieAudioHeader({1, 48000, 2, 512, 1500, 24}));
  submit(movieBlock(512, 100, -100));
  HostAudioStatus s = player.status();
  EXPECT_EQ(s.queuedSamples, 512u) << "256 stereo frames";
  EXPECT_EQ(s.bodyRemaining, 476u);
  const std::vector<int16_t> samples = player.queuedMovieSamples();
  EXPECT_EQ(samples[0], 100);
  EXPECT_EQ(samples[1], -100);
  // The body's final partial block is never played, and bytes past the body are dropped.
  submit(std::vector<uint8_t>(1500, 0x01));
  s = player.status();
  EXPECT_EQ(s.queuedSamples, 512u);
  // Of the 1500 bytes, 476 complete the body and stay pending, too few for a block; the other 1024
  // lie beyond it.
  EXPECT_EQ(s.pendingBytes, 476u);
}

TEST_F(HostAudioPlayerTest, HeaderWithoutBodyChunkIsGivenUp) {
  // The body chunk would begin 0x10000 bytes on: the header waits for it no longer than 4096 bytes.
  std::vector<uint8_t> header = movieAudioHeader({1, 48000, 2, 512, 1024, 0x10000});
  // Keeps the 4-byte tag, the 4-byte size and 24 bytes of fields, so that no body chunk arrives
  // with the header.
  header.resize(32);
  submit(header);
  submit(std::vector<uint8_t>(5000, 0x55));
  EXPECT_LE(player.status().pendingBytes, 4096u);
  EXPECT_FALSE(player.status().headerAccepted);
  // The rate differs from the first header's, so 22050 below proves that this header was parsed
  // and not the abandoned one.
  submit(movieAudioHeader({1, 22050, 2, 512, 1024, 24}));
  EXPECT_TRUE(player.status().headerAccepted);
  EXPECT_EQ(player.status().sampleRate, 22050u);
}

TEST_F(HostAudioPlayerTest, QueuedAudioIsCappedWhileTheStreamDoesNotDrain) {
  const uint32_t blocks = 4000;  // 4000 x 256 frames: over 21 s at 48 kHz
  submit(movieAudioHeader({1, 48000, 2, 512, blocks * 1024, 24}));
  const std::vector<uint8_t> block = movieBlock(512, 7, 7);
  for (uint32_t i = 0; i < blocks; ++i) submit(block);
  const HostAudioStatus s = player.status();
  EXPECT_EQ(s.framesSubmitted, 2u * 0x4000) << "both stream buffers filled, none consumed";
  // Eight seconds of stereo at 48 kHz are 768000 samples. The test offers 2048000, of which the
  // stream takes 65536, so without a cap 1982464 would be queued.
  EXPECT_LE(s.queuedSamples, 48000u * 2 * 8);
}

TEST_F(HostAudioPlayerTest, StreamAndClockStartWithTheFirstBlock) {
  EXPECT_EQ(player.moviePlaybackSeconds(), -1.0);
  // 0x30000 bytes are 192 blocks of 1024, exactly the 0x40 and then 0x80 blocks submitted below; a
  // smaller body would cut the last ones off.
  submit(movieAudioHeader({1, 48000, 2, 512, 0x30000, 24}));
  // 63 blocks of 256 frames are 16128, one block short of the 16384 that fill a stream buffer.
  for (int i = 0; i < 0x3F; ++i) submit(movieBlock(512, 1, 1));
  EXPECT_FALSE(player.status().streamCreated) << "0x3F blocks are short of 0x4000 frames";
  EXPECT_EQ(player.moviePlaybackSeconds(), -1.0);
  submit(movieBlock(512, 1, 1));
  HostAudioStatus s = player.status();
  EXPECT_TRUE(s.streamCreated);
  EXPECT_TRUE(s.streamStarted);
  EXPECT_EQ(s.framesSubmitted, 0x4000u);
  const double start = player.moviePlaybackSeconds();
  EXPECT_GE(start, 0.0);
  // The device is not advanced here, so the growth checked next shows that the playback clock runs
  // on real time and not on consumed frames.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(player.moviePlaybackSeconds(), start);

  // Two more blocks' worth: one fills the stream's second buffer, the other
  // waits until the device consumed a buffer and the pump hands it over.
  for (int i = 0; i < 0x80; ++i) submit(movieBlock(512, 1, 1));
  EXPECT_EQ(player.status().framesSubmitted, 0x8000u);
  // Both stream buffers are still full, so the third 0x4000 frames have nowhere to go and the
  // count must not move.
  player.pumpMovieAudio();
  EXPECT_EQ(player.status().framesSubmitted, 0x8000u);
  rlAdvanceSilentAudioDevice(0x4000);
  player.pumpMovieAudio();
  EXPECT_EQ(player.status().framesSubmitted, 0xC000u);
}

TEST_F(HostAudioPlayerTest, WithoutADeviceNothingIsTakenOrPlayed) {
  // The device itself stays open; the player goes by this flag alone.
  player.setAudioDeviceReady(false);
  submit(movieAudioHeader({1, 48000, 2, 512, 1024, 24}));
  EXPECT_EQ(player.status().bytesSubmitted, 0u);
  EXPECT_EQ(player.moviePlaybackSeconds(), -1.0);
  cacheClip(0x100000);
  player.startClip(0x100000, 1.0f, 1.0f, -1);
  EXPECT_TRUE(player.cachedClip(0x100000).has_value()) << "clips are cached without a device";
  EXPECT_TRUE(playing().empty());
}

TEST_F(HostAudioPlayerTest, StopAllForgetsTheParsedHeader) {
  submit(movieAudioHeader({1, 48000, 2, 512, 1024, 24}));
  cacheClip(0x100000);
  player.startClip(0x100000, 1.0f, 1.0f, -1);
  player.stopAll();
  HostAudioStatus s = player.status();
  EXPECT_FALSE(s.headerAccepted);
  EXPECT_TRUE(s.playingClipAddresses.empty());
  EXPECT_TRUE(player.cachedClip(0x100000).has_value());
  // Had the first header been kept, with its 1024 body bytes still due, these bytes would be taken
  // for sound. The new rate and interleave show they were parsed.
  submit(movieAudioHeader({1, 32000, 2, 256, 1024, 24}));
  s = player.status();
  EXPECT_TRUE(s.headerAccepted);
  EXPECT_EQ(s.sampleRate, 32000u);
  EXPECT_EQ(s.interleave, 256u);
}

TEST_F(HostAudioPlayerTest, TheThirtyThirdClipLeavesTheRecentListButStaysPlayable) {
  for (uint32_t i = 0; i < 33; ++i) cacheClip(0x100000 + i * 0x1000);
  const HostAudioStatus s = player.status();
  ASSERT_EQ(s.recentClipAddresses.size(), 32u);
  // Clips run from 0x100000 to 0x120000. The list holds 32, so the 33rd pushes out the oldest and
  // the front moves on by one.
  EXPECT_EQ(s.recentClipAddresses.front(), 0x101000u);
  EXPECT_EQ(s.lastClipAddress, 0x120000u);
  // The lookup by address does not depend on the recent list, which no longer has this clip.
  player.startClip(0x100000, 1.0f, 1.0f, -1);
  EXPECT_EQ(playing(), std::vector<uint32_t>{0x100000});
  // An unknown address falls back to the recent clip of the voice index.
  player.startClip(0x900000, 1.0f, 1.0f, 2);
  EXPECT_EQ(playing(), (std::vector<uint32_t>{0x100000, 0x103000}));
}

TEST_F(HostAudioPlayerTest, SoundRequests) {
  cacheClip(0x100000);
  // Cached second to be the last clip: a request that falls back plays 0x200000, one that names
  // its clip plays 0x100000.
  cacheClip(0x200000);
  struct Case {
    const char* name;
    uint32_t service;
    uint32_t function;
    std::vector<uint32_t> words;
    std::vector<uint32_t> playing;
  };
  // Words count from 0. Word 3 is the address in the first case, and words 3 to 6 are the small
  // values in the second. The last case has four words, 16 bytes, and plays nothing although word
  // 3 is a cached address.
  const std::vector<Case> cases = {
      {"named clip", 0x80000701, 0x8010, {99, 99, 0x1000, 0x100000, 0}, {0x100000}},
      {"words 3 to 6 at most 4095 play the last clip", 0x80000701, 0x8123, {99, 99, 0, 4095, 1, 2, 3}, {0x200000}},
      {"address above 32 MiB is not one", 0x80000701, 0x8010, {99, 99, 0, 0x2000000, 0}, {0x200000}},
      {"other service", 0x80000702, 0x8010, {99, 99, 0, 0x100000, 0}, {}},
      {"other function", 0x80000701, 0x8200, {99, 99, 0, 0x100000, 0}, {}},
      {"fewer than 20 bytes", 0x80000701, 0x8010, {99, 99, 0, 0x100000}, {}},
  };
  for (const Case& c : cases) {
    // Silences the previous case's clip but keeps both clips cached, which the next request relies
    // on.
    player.stopAll();
    std::vector<uint8_t> send;
    for (uint32_t word : c.words) putWord(send, word);
    player.observeSoundRpc(c.service, c.function, send.data(), static_cast<uint32_t>(send.size()));
    EXPECT_EQ(playing(), c.playing) << c.name;
  }
}

TEST_F(HostAudioPlayerTest, PlayingClipsAreNotRestartedAndAtMostFourSound) {
  for (uint32_t i = 0; i < 5; ++i) cacheClip(0x100000 + i * 0x1000);
  player.startClip(0x100000, 1.0f, 1.0f, -1);
  player.startClip(0x100000, 1.0f, 1.0f, -1);
  EXPECT_EQ(playing(), std::vector<uint32_t>{0x100000});
  // Three of these fill the four places beside 0x100000; the fourth makes the player stop the clip
  // that started first.
  for (uint32_t i = 1; i < 5; ++i) player.startClip(0x100000 + i * 0x1000, 1.0f, 1.0f, -1);
  EXPECT_EQ(playing(), (std::vector<uint32_t>{0x101000, 0x102000, 0x103000, 0x104000}));
}

TEST_F(HostAudioPlayerTest, AClipLongerThanFiveSecondsStopsTheOthers) {
  cacheClip(0x100000);
  // 7875 blocks of 28 samples last exactly five seconds at 44100 Hz, which is not yet longer. One
  // block more, 220528 samples, crosses the limit.
  cacheClip(0x110000, 7875, 44100);  // exactly 220500 samples
  cacheClip(0x120000, 7876, 44100);
  player.startClip(0x100000, 1.0f, 1.0f, -1);
  player.startClip(0x110000, 1.0f, 1.0f, -1);
  EXPECT_EQ(playing(), (std::vector<uint32_t>{0x100000, 0x110000}));
  player.startClip(0x120000, 1.0f, 1.0f, -1);
  EXPECT_EQ(playing(), std::vector<uint32_t>{0x120000});
}

TEST(WavImageTest, HeaderDescribesMono16BitSamples) {
  const std::vector<int16_t> samples = {1, -2, 3};
  const std::vector<uint8_t> image = buildWavImage(samples.data(), samples.size(), 22050);
  ASSERT_EQ(image.size(), 44u + 6u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "RIFF");
  // The RIFF size leaves out its own tag and size field: 50 - 8 = 42.
  EXPECT_EQ(image[4], 42);
  EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(image[22], 1) << "one channel";
  EXPECT_EQ(image[24] | (image[25] << 8), 22050);
  // Bytes per second, low byte first: 22050 samples of two bytes each.
  EXPECT_EQ(image[28] | (image[29] << 8) | (image[30] << 16), 44100);
  EXPECT_EQ(image[34], 16);
  EXPECT_EQ(std::string(image.begin() + 36, image.begin() + 40), "data");
  EXPECT_EQ(image[40], 6);
  // The second sample starts at 44 + 2. It is -2, or 0xFFFE, and its low byte is stored first.
  EXPECT_EQ(image[46], 0xFE);
}

}  // namespace
