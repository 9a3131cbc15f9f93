/*
 * Checks the shared movie state without any guest thread: how streams are created, renewed and
 * reset, when playback counts as active, and how pending bytes are consumed. The state is one
 * global object guarded by mpegMutex, so each test starts and ends with a reset. Tests hold the
 * lock while they touch the state directly and release it before calling the ps2_stubs functions.
 */
#include "audio/calls/mpeg_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "audio/calls/mpeg_cd_stream.h"

namespace {

constexpr uint32_t kMpeg = 0x1A0000;

class MpegStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ps2_stubs::resetMpegState(); }
  void TearDown() override { ps2_stubs::resetMpegState(); }
  MpegGlobalState& state() { return mpegGlobalState(); }
};

// Looking a stream up does not create it, while mpegStream does. The generation is 1 because
// beginning a CD stream raised it from the 0 that a reset leaves.
TEST_F(MpegStateTest, ANewStreamShows320By240AndJoinsTheCurrentGeneration) {
  ps2_stubs::mpegBeginCdStream(nullptr);
  std::lock_guard lock(mpegMutex());
  EXPECT_EQ(findMpegStream(state(), kMpeg), nullptr);
  const MpegStreamState& stream = mpegStream(state(), kMpeg);
  EXPECT_EQ(findMpegStream(state(), kMpeg), &stream);
  EXPECT_EQ(stream.width, 320u);
  EXPECT_EQ(stream.height, 240u);
  EXPECT_EQ(stream.generation, 1);
  EXPECT_EQ(stream.needsResync, 1);
  // Two vsyncs per picture, the rate of 29.97 pictures a second.
  EXPECT_EQ(stream.frameDuration, 2 * kMpegOneVsync);
  EXPECT_EQ(stream.nextDue, kMpegTimeUnset);
  EXPECT_EQ(stream.basePts, -1);
}

TEST_F(MpegStateTest, PlaybackIsActiveUntilEveryStreamEndedAndDrained) {
  struct Case {
    const char* name;
    std::function<void(MpegGlobalState&)> setUp;
    bool active;
  };
  // The cases start from a stream that is ended and drained, then add one leftover, so a case that
  // reports active does so because of that leftover alone.
  const auto ended = [](MpegGlobalState& s) -> MpegStreamState& {
    MpegStreamState& stream = mpegStream(s, kMpeg);
    stream.streamEnded = 1;
    return stream;
  };
  const std::vector<Case> cases = {
      {"no streams", [](MpegGlobalState&) {}, false},
      {"a stream that has not ended", [](MpegGlobalState& s) { mpegStream(s, kMpeg); }, true},
      {"ended and drained", [&](MpegGlobalState& s) { ended(s); }, false},
      {"ended with a picture queued", [&](MpegGlobalState& s) { ended(s).pictures.emplace_back(); }, true},
      {"ended with bytes pending", [&](MpegGlobalState& s) { ended(s).pending.push_back(0); }, true},
      {"a staged event", [&](MpegGlobalState& s) { ended(s); s.stagedEvents.emplace_back(); }, true},
      {"a callback in flight", [&](MpegGlobalState& s) { ended(s); s.callbackInFlight = 1; }, true},
  };
  for (const Case& c : cases) {
    ps2_stubs::resetMpegState();
    {
      std::lock_guard lock(mpegMutex());
      c.setUp(state());
    }
    EXPECT_EQ(ps2_stubs::isMpegPlaybackActive(), c.active) << c.name;
  }
}

// The sequence and the callback are set to values a reset has to undo; on fresh state the checks
// would pass without it.
TEST_F(MpegStateTest, ResetRestartsNumberingAndRefusesTheFeedUntilAStreamBegins) {
  ps2_stubs::mpegBeginCdStream(nullptr);
  {
    std::lock_guard lock(mpegMutex());
    state().nextCallbackSequence = 9;
    state().callbacks[kMpeg].push_back({1, 0, 0x300000, 0, 8, 1});
    mpegStream(state(), kMpeg);
  }
  ps2_stubs::resetMpegState();
  {
    std::lock_guard lock(mpegMutex());
    EXPECT_EQ(state().nextCallbackSequence, 1);
    EXPECT_EQ(state().generation, 0);
    EXPECT_TRUE(state().streams.empty());
    EXPECT_TRUE(state().callbacks.empty());
  }
  // 00 00 01 BA is the MPEG pack start code. The first feed, after the reset, takes 0 bytes; the
  // same feed takes 4 once a CD stream has begun, and these stay staged.
  const uint8_t bytes[4] = {0, 0, 1, 0xBA};
  EXPECT_EQ(ps2_stubs::mpegFeedCdStreamData(bytes, sizeof bytes, nullptr), 0u);
  ps2_stubs::mpegBeginCdStream(nullptr);
  EXPECT_EQ(ps2_stubs::mpegFeedCdStreamData(bytes, sizeof bytes, nullptr), sizeof bytes);
  std::lock_guard lock(mpegMutex());
  EXPECT_EQ(state().stagingBuffer.size(), sizeof bytes);
}

TEST_F(MpegStateTest, RenewingKeepsSizeAndParametersOnlyWhenAsked) {
  std::lock_guard lock(mpegMutex());
  MpegStreamState& stream = mpegStream(state(), kMpeg);
  // Renewal works in place, so the reference stays good for both passes. The fields are filled
  // again each time because the previous renewal emptied them.
  for (const bool keep : {true, false}) {
    stream.width = 640;
    stream.height = 448;
    stream.param0 = 7;
    stream.param1 = 8;
    stream.pending = {1, 2, 3};
    stream.streamEnded = 1;
    stream.pictures.emplace_back();
    renewMpegStream(state(), stream, keep);
    EXPECT_EQ(stream.width, keep ? 640u : 320u);
    EXPECT_EQ(stream.height, keep ? 448u : 240u);
    EXPECT_EQ(stream.param0, keep ? 7u : 0u);
    EXPECT_EQ(stream.param1, keep ? 8u : 0u);
    EXPECT_TRUE(stream.pending.empty());
    EXPECT_TRUE(stream.pictures.empty());
    EXPECT_EQ(stream.streamEnded, 0);
  }
}

TEST_F(MpegStateTest, ConsumingPendingBytesDropsTheirAddresses) {
  MpegStreamState stream;
  stream.pending = {1, 2, 3, 4, 5, 6};
  // Fewer addresses than bytes, so the two lists run out at different times. Consuming 3 leaves
  // address 13; consuming 2 more finds only that one to drop, and the last call asks for 100 with
  // one byte left.
  stream.pendingAddresses = {10, 11, 12, 13};
  stream.consumePending(3);
  EXPECT_EQ(stream.pending, (std::vector<uint8_t>{4, 5, 6}));
  EXPECT_EQ(stream.pendingAddresses, std::vector<int32_t>{13});
  stream.consumePending(2);
  EXPECT_TRUE(stream.pendingAddresses.empty());
  stream.consumePending(100);
  EXPECT_TRUE(stream.pending.empty());
}

}  // namespace
