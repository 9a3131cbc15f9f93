// The verbose lines of sceMpegGetPicture and sceMpegIsEnd.
#include "audio/calls/mpeg_picture_traces.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "audio/calls/mpeg_cd_stream.h"
#include "audio/calls/mpeg_pacing.h"
#include "audio/calls/mpeg_state.h"
#include "audio/calls/mpeg_stubs.h"
#include "tests/audio/mpeg_guest_call_fixtures.h"
#include "tests/audio/mpeg_trace_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// Must differ from kMpeg (0x1A0000): the tests that use both need two separate streams in the
// shared state, one ended or armed and the other not.
constexpr uint32_t kOtherMpeg = 0x1B0000;

// Setting the pc to the return address is how a guest function returns.
void ignoreCall(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = ctx->r[kRa].u32[0]; }

// What the CD layer's refill does in a test: the bytes it says the streams
// took, and whether they made a picture.
uint64_t refillAccepts = 0;
bool refillDecodesAPicture = false;
// It takes the state lock itself, and only around the push, so a test has to release mpegMutex
// before the call that refills. The return value is independent of the push: a case can accept
// bytes without queueing a picture.
uint64_t fakeRefill(PS2Runtime*, uint64_t) {
  if (refillDecodesAPicture) {
    std::lock_guard lock(mpegMutex());
    mpegStream(mpegGlobalState(), kMpeg).pictures.push_back(flatPicture(-1));
  }
  return refillAccepts;
}

class MpegPictureTraceTest : public MpegTraceTest {
 protected:
  // The refill hook is set through a global function, not through the fixture, so it is taken out
  // here before the base class resets the movie state.
  void TearDown() override {
    ps2_stubs::mpegSetCdStreamRefill(nullptr);
    MpegTraceTest::TearDown();
  }

  // Creates the stream if the state has none under this address. The caller holds mpegMutex while
  // it uses the reference.
  MpegStreamState& stream(uint32_t mpeg = kMpeg) { return mpegStream(state(), mpeg); }
  // A call on this thread, as the game thread makes it; the stream must be
  // ready, since nothing can wait here.
  void getPicture(PS2Runtime* on) {
    // Only a0 is filled in after the reset, so the image address reads as 0. That is why lines
    // from this path show image=0x0, while those from getPictureStep show 0x200000.
    R5900Context ctx;
    ctx.reset();
    ctx.r[kA0].u64[0] = kMpeg;
    ps2_stubs::sceMpegGetPicture(rdram, &ctx, on);
  }
  // An ended stream with an empty queue lets sceMpegGetPicture return at once instead of waiting,
  // which getPicture depends on. The lock is taken here, so callers let go of theirs first.
  void finishStream() {
    std::lock_guard lock(mpegMutex());
    stream().streamEnded = 1;
  }
  GuestStep getPictureStep(uint32_t mpeg = kMpeg) {
    return callReplacement(ps2_stubs::sceMpegGetPicture, {mpeg, kImage, 0});
  }
  // The type decides whether a registered callback takes the packet: registerRinglessCallback
  // registers type 1, so a packet of type 2 finds no taker.
  void stagePacket(int32_t type) {
    std::lock_guard lock(mpegMutex());
    MpegStreamCallbackEvent& event = state().stagedEvents.emplace_back();
    event.mpeg = kMpeg;
    event.type = type;
    event.payload.assign(0x40, 0x11);
    event.len = 0x40;
  }
  // A PCM callback without a ring: its deliveries are dropped, so no call
  // stays in flight.
  void registerRinglessCallback() {
    // The fourth field of the registration is the data word, which a type 1 delivery reads as the
    // ring's address; 0 names no ring. The sequence number is drawn under the same lock that
    // guards the list.
    setGuestFunction(kCallbackPc, ignoreCall);
    std::lock_guard lock(mpegMutex());
    state().callbacks[kMpeg].push_back({1, 0, kCallbackPc, 0, state().nextCallbackSequence++, 1});
  }
};

// Call numbers count runs of the call, not guest calls. The two steps give three enter lines,
// because the second step parks as call 2 and starts over as call 3 once its vsync has come.
TEST_F(MpegPictureTraceTest, APictureDueLaterTracesItsVsyncWaitAndTheResumption) {
  {
    std::lock_guard lock(mpegMutex());
    // On the 90 kHz MPEG clock 3003 ticks are 33.37 ms, two vsyncs. With the first picture shown
    // at tick 0, the second becomes eligible at tick 2, well inside the four vsyncs run below.
    stream().pictures = {flatPicture(0), flatPicture(3003)};
  }
  addScriptedThread(10, {getPictureStep(), getPictureStep()});
  startCapture();
  runForVsyncs(4);
  const Lines expected = {
      "[vorlane:mpeg-getpic-enter] call=1 mpeg=0x1a0000 image=0x200000 tick=0",
      "[vorlane:mpeg-getpic-ready] call=1 queued=2 served=0 streamEnded=0 decoderFailed=0 sawInput=0 tick=0",
      "[vorlane:mpeg-getpic-enter] call=2 mpeg=0x1a0000 image=0x200000 tick=0",
      "[vorlane:mpeg-getpic-ready] call=2 queued=1 served=1 streamEnded=0 decoderFailed=0 sawInput=0 tick=0",
      "[vorlane:mpeg-getpic-wait-vsync] call=2 current=0 eligible=2 queued=1",
      "[vorlane:mpeg-getpic-resume-2] tick=2 v0=1",
      "[vorlane:mpeg-getpic-enter] call=3 mpeg=0x1a0000 image=0x200000 tick=2",
      "[vorlane:mpeg-getpic-ready] call=3 queued=1 served=1 streamEnded=0 decoderFailed=0 sawInput=0 tick=2",
  };
  EXPECT_EQ(linesStartingWith(capturedText(), "[vorlane:mpeg-getpic"), expected);
}

// The waiting thread must be parked before the other one deletes the stream. Its call has no ready
// line, since it stopped before that point, and the negative result goes back to the guest without
// a second enter line.
TEST_F(MpegPictureTraceTest, AWaitForAPictureThatTheStreamsDeletionEndsTracesTheNegativeResult) {
  addScriptedThread(10, {getPictureStep()});
  addScriptedThread(20, {callReplacement(ps2_stubs::sceMpegDelete, {kMpeg})});
  startCapture();
  runForVsyncs(1);
  const Lines expected = {
      "[vorlane:mpeg-getpic-enter] call=1 mpeg=0x1a0000 image=0x200000 tick=0",
      "[vorlane:mpeg-getpic-resume-1] tick=0 v0=-425",
  };
  EXPECT_EQ(linesStartingWith(capturedText(), "[vorlane:mpeg-getpic"), expected) << "the call ends, nothing runs again";
}

// Here the wait ends with 0 rather than a negative value, so the call starts again from the top.
// The second run gets past the wait with queued=0 although the stream's own streamEnded is still
// 0: the end of the CD stream is enough.
TEST_F(MpegPictureTraceTest, AWaitForAPictureThatTheCdStreamsEndEndsRunsTheCallAgain) {
  addScriptedThread(10, {getPictureStep()});
  addScriptedThread(20, {[](uint8_t*, R5900Context*, PS2Runtime* runtime) { ps2_stubs::mpegEndCdStream(runtime); }});
  startCapture();
  runForVsyncs(1);
  const Lines expected = {
      "[vorlane:mpeg-getpic-enter] call=1 mpeg=0x1a0000 image=0x200000 tick=0",
      "[vorlane:mpeg-getpic-resume-1] tick=0 v0=0",
      "[vorlane:mpeg-getpic-enter] call=2 mpeg=0x1a0000 image=0x200000 tick=0",
      "[vorlane:mpeg-getpic-ready] call=2 queued=0 served=0 streamEnded=0 decoderFailed=0 sawInput=0 tick=0",
  };
  EXPECT_EQ(linesStartingWith(capturedText(), "[vorlane:mpeg-getpic"), expected);
}

TEST_F(MpegPictureTraceTest, CallLinesStopAfterTheSixtyFourthCall) {
  // With the stream ended, the 70 direct calls return without waiting. The guest thread then uses
  // the other stream, which has not ended, so that call 71 really parks.
  finishStream();
  startCapture();
  for (int i = 0; i < 70; ++i) getPicture(nullptr);
  // Call 71 waits and is resumed: it is past the cap too.
  addScriptedThread(10, {getPictureStep(kOtherMpeg)});
  // The deletion is what resumes call 71. Without it there would be no resumption whose line could
  // be held back, and the check for missing resume lines would prove nothing.
  addScriptedThread(20, {callReplacement(ps2_stubs::sceMpegDelete, {kOtherMpeg})});
  runForVsyncs(1);
  const std::string text = capturedText();
  const Lines enters = linesStartingWith(text, "[vorlane:mpeg-getpic-enter]");
  // Asserted rather than expected, because back() on an empty vector is undefined.
  ASSERT_EQ(enters.size(), 64u);
  EXPECT_EQ(enters.back(), "[vorlane:mpeg-getpic-enter] call=64 mpeg=0x1a0000 image=0x0 tick=0");
  EXPECT_EQ(linesStartingWith(text, "[vorlane:mpeg-getpic-ready]").size(), 64u);
  EXPECT_TRUE(linesStartingWith(text, "[vorlane:mpeg-getpic-resume").empty());
  ASSERT_EQ(stepResults.size(), 2u) << "the waiting call was resumed";
}

// The number n keeps counting across the cases, since resetMpegState leaves it alone: the last
// case expects n=2. Moving or adding a case that prints a line changes the numbers after it.
TEST_F(MpegPictureTraceTest, ARefillIsTracedWhenTheFeedTookBytes) {
  struct Case {
    const char* name;
    uint8_t sawInput;
    uint8_t producerEnded;
    size_t queued;
    uint64_t accepts;
    bool decodes;
    Lines expected;
  };
  // Apart from the case where the feed takes nothing, the silent cases accept 0x800 bytes, so a
  // refill made by mistake would print a line and fail them. The counts are printed in decimal:
  // 0x800 is 2048 and 0x1000 is 4096. In the last case queueAfter is still 3, so it is read before
  // the call takes its own picture from the queue.
  const Case cases[] = {
      {"the feed's bytes make a picture", 1, 0, 0, 0x800, true,
       {"[vorlane:boot167-getpic-refill] n=1 mpeg=0x1a0000 queueBefore=0 accepted=2048 queueAfter=1"}},
      {"the feed takes nothing", 1, 0, 0, 0, false, {}},
      {"113 pictures are queued", 1, 0, 113, 0x800, false, {}},
      {"no bytes reached the stream yet", 0, 0, 0, 0x800, false, {}},
      {"the CD stream has ended", 1, 1, 0, 0x800, false, {}},
      {"a second refill", 1, 0, 3, 0x1000, false,
       {"[vorlane:boot167-getpic-refill] n=2 mpeg=0x1a0000 queueBefore=3 accepted=4096 queueAfter=3"}},
  };
  ps2_stubs::mpegSetCdStreamRefill(fakeRefill);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ps2_stubs::resetMpegState();
    {
      std::lock_guard lock(mpegMutex());
      MpegStreamState& s = stream();
      s.sawInput = c.sawInput;
      // Keeps the call from waiting in the cases where the queue stays empty. It does not stop the
      // refill; producerEnded does that.
      s.streamEnded = 1;
      s.pictures.assign(c.queued, flatPicture(-1));
      state().producerEnded = c.producerEnded;
    }
    refillAccepts = c.accepts;
    refillDecodesAPicture = c.decodes;
    startCapture();
    getPicture(runtime.get());
    EXPECT_EQ(linesStartingWith(capturedText(), "[vorlane:boot167-getpic-refill]"), c.expected);
  }
}

TEST_F(MpegPictureTraceTest, RefillLinesStopAfterTheFirst256) {
  ps2_stubs::mpegSetCdStreamRefill(fakeRefill);
  // One byte is enough for a line. No picture is decoded, so the queue stays at 0 and the 300
  // calls are alike except for n.
  refillAccepts = 1;
  {
    std::lock_guard lock(mpegMutex());
    // Without input seen on the stream the call would not refill, and no line would appear.
    stream().sawInput = 1;
  }
  finishStream();
  startCapture();
  for (int i = 0; i < 300; ++i) getPicture(runtime.get());
  const Lines lines = linesStartingWith(capturedText(), "[vorlane:boot167-getpic-refill]");
  ASSERT_EQ(lines.size(), 256u);
  EXPECT_EQ(lines.back(), "[vorlane:boot167-getpic-refill] n=256 mpeg=0x1a0000 queueBefore=0 accepted=1 queueAfter=0");
}

// A call takes one packet: of the two staged, events=1 is taken and pending=1 is left. The
// delivery itself is dropped for want of a ring, yet the packet still counts as taken.
TEST_F(MpegPictureTraceTest, AStagedPacketTheCallTakesIsTraced) {
  registerRinglessCallback();
  finishStream();
  struct Case {
    const char* name;
    int32_t stagedType;
    Lines expected;
  };
  const Case cases[] = {
      {"a packet a callback takes, another left", 1,
       {"[vorlane:boot144-host-audio] stage=drain n=1 mpeg=0x1a0000 events=1 pending=1"}},
      {"a packet no callback takes", 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mpegMutex());
      // The first case leaves a type 1 packet behind, which the second case's call would take and
      // trace. Only the events are cleared, as a full reset would also remove the callback
      // registered above.
      state().stagedEvents.clear();
    }
    stagePacket(c.stagedType);
    stagePacket(c.stagedType);
    startCapture();
    getPicture(runtime.get());
    EXPECT_EQ(linesStartingWith(capturedText(), "[vorlane:boot144-host-audio]"), c.expected);
  }
}

TEST_F(MpegPictureTraceTest, DrainLinesStopAfterTheFirst32) {
  registerRinglessCallback();
  finishStream();
  // One packet for each call: after call 32, 40 - 32 = 8 are pending, as the last line shows.
  // Calls 33 to 40 still have packets to take, so it is the cap that silences them.
  for (int i = 0; i < 40; ++i) stagePacket(1);
  startCapture();
  for (int i = 0; i < 40; ++i) getPicture(runtime.get());
  const Lines lines = linesStartingWith(capturedText(), "[vorlane:boot144-host-audio]");
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines.back(), "[vorlane:boot144-host-audio] stage=drain n=32 mpeg=0x1a0000 events=1 pending=8");
}

// A stream whose catch-up with the audio is armed.
MpegStreamState armedStream(double audioBase, uint64_t sourceBase, uint32_t served, size_t pictures) {
  // sourceBase and audioBase are the picture count and the audio time, in seconds, from which
  // progress is measured. Dropped pictures start at none, so served alone is the source progress
  // before the step.
  MpegStreamState stream;
  stream.syncArmed = 1;
  stream.audioBase = audioBase;
  stream.sourceBase = sourceBase;
  stream.served = served;
  stream.pictures.assign(pictures, flatPicture(-1));
  return stream;
}

MpegStreamState unarmedStream() {
  MpegStreamState stream;
  stream.pictures.push_back(flatPicture(-1));
  return stream;
}

// Each case paces one picture and then traces it, so served in the expected lines is one more than
// the stream was given. No case shares a stream, but the drop number n counts for the whole
// process.
TEST(MpegSyncTrace, ServedPicturesTraceTheirDropsTheArmingAndEvery300thPicture) {
  ASSERT_TRUE(kMpegTraceSwitchOn);
  struct Case {
    const char* name;
    MpegStreamState stream;
    double audio;
    Lines expected;
  };
  // In the drop case, one second of audio is 1 / 0.033367, about 30 pictures, but only ten are
  // queued. Nine are dropped and the last is served, so source progress is 2 + 9 = 11. In the
  // sample case, 300 pictures last 300 * 0.033367 = 10.010 s against 10.000 s of audio, and drift
  // is audio minus video, -0.010. A negative audio time means no movie audio, so nothing is armed.
  Case cases[] = {
      {"nine pictures behind the audio", armedStream(0.0, 1, 1, 10), 1.0,
       {"[vorlane:boot175-av-sync] stage=drop n=1 drop=9 totalDropped=9 served=2 sourceProgress=11 expected=30 "
        "audio=1.000 audioProgress=1.000 frameSeconds=0.033367 queued=0"}},
      {"the first picture with the audio playing", unarmedStream(), 0.5,
       {"[vorlane:boot175-av-sync] stage=armed served=1 dropped=0 sourceBase=1 audioBase=0.500 frameSeconds=0.033367 "
        "nominalFps=29.970"}},
      {"no movie audio", unarmedStream(), -1.0, {}},
      {"the 300th picture", armedStream(0.0, 0, 299, 1), 10.0,
       {"[vorlane:boot175-av-sync] stage=sample served=300 dropped=0 sourceProgress=300 audioProgress=10.000 "
        "videoProgress=10.010 drift=-0.010"}},
      {"the 301st picture", armedStream(0.0, 0, 300, 1), 10.0, {}},
      {"the 300th picture before the audio base", armedStream(5.0, 0, 299, 1), 4.0, {}},
      {"in step with the audio", armedStream(0.0, 1, 1, 3), 0.04, {}},
  };
  // Not const: pacing removes pictures from the case's stream and updates its counts.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pacing comes first because the trace reads the stream as the step left it, and both must get
    // the same audio time.
    const MpegPacingStep step = paceReadyStream(c.stream, kMpegOneVsync, c.audio);
    ASSERT_TRUE(step.served);
    testing::internal::CaptureStderr();
    traceServedPicture(kMpeg, kImage, c.stream, step, c.audio);
    EXPECT_EQ(linesStartingWith(testing::internal::GetCapturedStderr(), "[vorlane:boot175-av-sync]"), c.expected);
  }
}

TEST(MpegSyncTrace, DropLinesStopAfterTheFirst256) {
  ASSERT_TRUE(kMpegTraceSwitchOn);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 300; ++i) {
    // A new stream each time shows that the cap of 256 is not kept per stream. Of the three
    // pictures two are dropped and one is served, hence drop=2.
    MpegStreamState stream = armedStream(0.0, 0, 0, 3);
    const MpegPacingStep step = paceReadyStream(stream, kMpegOneVsync, 1.0);
    traceServedPicture(kMpeg, 0, stream, step, 1.0);
  }
  const Lines lines = linesStartingWith(testing::internal::GetCapturedStderr(), "[vorlane:boot175-av-sync] stage=drop");
  ASSERT_EQ(lines.size(), 256u);
  EXPECT_EQ(lines.back().rfind("[vorlane:boot175-av-sync] stage=drop n=256 drop=2 ", 0), 0u) << lines.back();
}

class MpegEndTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kMpegTraceSwitchOn);
    ps2_stubs::resetMpegState();
  }
  void TearDown() override { ps2_stubs::resetMpegState(); }

  // An ended stream whose movie is over.
  void endStream(uint32_t mpeg, bool armed) {
    // The queue is left empty, so the movie counts as over. The bases and counts are the same
    // whether armed or not, which leaves syncArmed as the only reason for a final line to appear
    // or not.
    std::lock_guard lock(mpegMutex());
    MpegStreamState& stream = mpegStream(mpegGlobalState(), mpeg);
    stream.sawInput = 1;
    stream.sawSequenceEnd = 1;
    stream.streamEnded = 1;
    stream.syncArmed = armed ? 1 : 0;
    stream.audioBase = 2.0;
    stream.sourceBase = 3;
    stream.served = 10;
    stream.dropped = 5;
  }
  // Memory and runtime are null, so the call can work only from the context and the shared movie
  // state.
  int64_t isEnd(uint32_t mpeg) {
    R5900Context ctx;
    ctx.reset();
    ctx.r[kA0].u64[0] = mpeg;
    ps2_stubs::sceMpegIsEnd(nullptr, &ctx, nullptr);
    return ctx.r[kV0].s64[0];
  }
};

TEST_F(MpegEndTrace, AnArmedStreamTracesItsFinalProgressOnce) {
  endStream(kMpeg, true);
  endStream(kOtherMpeg, false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(isEnd(kMpeg), 1);
  // The second query still answers 1 but adds no line, since the final line is printed once for
  // the stream.
  EXPECT_EQ(isEnd(kMpeg), 1);
  EXPECT_EQ(isEnd(kOtherMpeg), 1);
  // Source progress is 10 served + 5 dropped = 15. Less the base of 3 that leaves 12 pictures, and
  // 12 * 0.033367 = 0.400 s of video. Audio progress is 0 rather than a negative time measured
  // from the base of 2.0, so drift is 0 - 0.400.
  const Lines expected = {
      "[vorlane:boot175-av-sync] stage=final served=10 dropped=5 sourceProgress=15 audioProgress=0.000 "
      "videoProgress=0.400 drift=-0.400 frameSeconds=0.033367",
  };
  EXPECT_EQ(linesStartingWith(testing::internal::GetCapturedStderr(), "[vorlane:boot175-av-sync]"), expected)
      << "without movie audio the audio has made no progress; the unarmed stream says nothing";
}

}  // namespace
