// The verbose lines of the stream-callback deliveries and of the ring pump.
#include "audio/calls/mpeg_callback_traces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <mutex>
#include <string>
#include <vector>

#include "audio/calls/mpeg_cd_stream.h"
#include "audio/calls/mpeg_state.h"
#include "audio/calls/mpeg_stream_callbacks.h"
#include "audio/calls/mpeg_stubs.h"
#include "tests/audio/mpeg_guest_call_fixtures.h"
#include "tests/audio/mpeg_trace_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// The trace code treats these two functions specially: their deliveries have the sound record
// printed, and the first one's also the sound state. kCallbackPc stands for any other function.
constexpr uint32_t kGamePcmFunction = 0x30FE20;
constexpr uint32_t kGameOtherPcmFunction = 0x40B140;
// The game's sound words are found at negative offsets from this value, so a context without it in
// its gp register would lead the traces elsewhere.
constexpr uint32_t kGp = 0x180000;
constexpr uint32_t kSoundRecord = 0x320000;
constexpr uint32_t kVoiceBuffer = 0x330000;
constexpr int kGpRegister = 28;

// 32-bit FNV-1a, worked out here independently to predict the expected and observed hashes of the
// source-stability line.
uint32_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint32_t hash = 0x811C9DC5;
  for (const uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
  return hash;
}

// Lower case and without leading zeros, as the traces print their hashes; the longest result, ten
// characters and the terminator, fits the buffer.
std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// The guest heap decides the record's address: the lines show it as "*".
Lines withRecordMasked(Lines lines) {
  const std::string field = "cbData=0x";
  for (std::string& line : lines) {
    const size_t at = line.find(field);
    if (at == std::string::npos) continue;
    const size_t digits = at + field.size();
    // When the address ends the line, find_first_not_of gives npos and the count becomes huge;
    // replace stops at the end of the string, so "cbData=0x1f00" still becomes "cbData=0x*".
    line.replace(digits, line.find_first_not_of("0123456789abcdef", digits) - digits, "*");
  }
  return lines;
}

// The game's stream callback: it marks its sound record as having taken the
// packet, and counts its calls.
int callbacksRun = 0;
void soundCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  ++callbacksRun;
  const int32_t taken = 2;
  // The record's first word is laid out as 1, so a trace that shows state=2 must have read it
  // after this callback ran.
  std::memcpy(rdram + kSoundRecord, &taken, 4);
  // Returns to the guest caller; without it the scheduler would find the context still at the
  // callback's own address.
  ctx->pc = ctx->r[kRa].u32[0];
}

class MpegCallbackTraceTest : public MpegTraceTest {
 protected:
  // The base class comes first because it sets up the runtime that the rest uses. The callback
  // counter is a global and has to be zeroed for each test.
  void SetUp() override {
    MpegTraceTest::SetUp();
    callbacksRun = 0;
    for (const uint32_t pc : {kCallbackPc, kGamePcmFunction, kGameOtherPcmFunction}) {
      setGuestFunction(pc, soundCallback);
    }
    // The tests that dispatch directly run on mainContext; threads have contexts of their own and
    // set gp in ringPumpStep.
    runtime->mainContext.r[kGpRegister].u64[0] = kGp;
  }

  // A PCM ring of old bytes with its three words; the old bytes.
  std::vector<uint8_t> prepareRing(uint32_t writePos, uint32_t capacity = kPcmRingBytes, uint32_t used = 0x100) {
    // A known pattern lets a test compute the hash of whatever a delivery covers. The returned
    // copy is needed because the ring itself is written over.
    std::vector<uint8_t> old = pattern(kPcmRingBytes, 0x31);
    std::memcpy(rdram + kRing, old.data(), old.size());
    // The order in guest memory is write position, bytes used, capacity. With the defaults,
    // 0x50000 - 0x100 = 327424 bytes are free, the figure in the inspect lines.
    const uint32_t words[3] = {writePos, used, capacity};
    std::memcpy(rdram + kRing + kPcmRingWritePos, words, sizeof words);
    return old;
  }
  void registerCallback(int32_t type, uint32_t function, uint32_t data) {
    std::lock_guard lock(mpegMutex());
    state().callbacks[kMpeg].push_back({type, 0, function, data, state().nextCallbackSequence++, 1});
  }
  // The event carries its bytes in payload and no guest address, which makes it a packet from the
  // host. Packets are appended, so they are delivered in the order staged.
  void stageHostPacket(const std::vector<uint8_t>& payload, int32_t type = 1) {
    std::lock_guard lock(mpegMutex());
    MpegStreamCallbackEvent& event = state().stagedEvents.emplace_back();
    event.mpeg = kMpeg;
    event.type = type;
    event.len = static_cast<uint32_t>(payload.size());
    event.payload = payload;
  }
  // Hands the event straight to the delivery code with a callback made on the spot, so neither
  // registration nor the staging queue takes part.
  void dispatch(const MpegStreamCallbackEvent& event, uint32_t function, uint32_t data) {
    ps2_stubs::dispatchGuestStreamCallback(rdram, &runtime->mainContext, runtime.get(), event,
                                           {event.type, 0, function, data, 1, 1});
  }
  // len stays unset: the traced length of a host packet comes from its payload, 0x200 giving
  // len=512.
  void dispatchHostPacket(uint32_t function, size_t length = 0x200) {
    MpegStreamCallbackEvent event;
    event.mpeg = kMpeg;
    event.type = 1;
    event.payload = pattern(length, 0x77);
    dispatch(event, function, kRing);
  }
  // A ring delivery marks itself in flight until its guest callback completes. Tests that dispatch
  // without running the scheduler never get there, so they clear the mark by hand before the next
  // delivery.
  void setInFlight(bool inFlight) {
    std::lock_guard lock(mpegMutex());
    state().callbackInFlight = inFlight ? 1 : 0;
  }
  // One sceMpegDemuxPssRing call from a thread whose gp is the game's.
  GuestStep ringPumpStep() {
    // Captures nothing, so the step stays valid however long the scheduler keeps it.
    return [](uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
      ctx->r[kGpRegister].u64[0] = kGp;
      // Zero for the data and ring arguments means no new bytes come in, and the call can deliver
      // just what is already staged.
      for (int i = 0; i < 5; ++i) ctx->r[kA0 + i].u64[0] = 0;
      ctx->r[kA0].u64[0] = kMpeg;
      ps2_stubs::sceMpegDemuxPssRing(rdram, ctx, runtime);
    };
  }
  void writeWord(uint32_t address, uint32_t value) { std::memcpy(rdram + address, &value, 4); }
  // The game's words that its two PCM functions' sound state hangs from.
  void layOutGameSoundState() {
    // Both words point at the same record, so either PCM function must produce the same fields.
    writeWord(kGp - 0x6C50, kSoundRecord);
    writeWord(kGp - 0x6D38, kSoundRecord);
    writeWord(kGp - 0x6C3C, kVoiceBuffer);
    writeWord(kVoiceBuffer + 12, 7);
    writeWord(kVoiceBuffer + 16, 0x800);
    writeWord(kGp - 0x75D0, 1);
    // Most fields hold their own offset, such as 0x2C at 0x2C, printed as f2c=44, so a field read
    // from the wrong place shows. The -5 checks signed printing, and the two larger values the
    // fields printed in hex.
    const uint32_t record[] = {1, 0x2C, 0x123456, static_cast<uint32_t>(-5), 0x38, 0x3C, 0, 0xABCDEF, 0x48, 0x4C,
                               0x50, 0x54, 0x58};
    const uint32_t offsets[] = {0, 0x2C, 0x30, 0x34, 0x38, 0x3C, 0x40, 0x44, 0x48, 0x4C, 0x50, 0x54, 0x58};
    for (size_t i = 0; i < std::size(offsets); ++i) writeWord(kSoundRecord + offsets[i], record[i]);
  }
};

TEST_F(MpegCallbackTraceTest, EveryWayADeliveryEndsIsTracedWithItsFields) {
  struct Case {
    const char* name;
    uint32_t data;
    int32_t type;
    size_t length;  // 0: a packet in guest memory
    uint32_t capacity;
    uint32_t writePos;
    bool inFlight;
    Lines expected;
  };
  const std::string tag = "[vorlane:boot153-eight-packet] stage=";
  // The cases depend on their order: n runs from 1 to 5 through them despite the reset before
  // each, while successes is back at 0 even after the case that wrote the ring. In that case 0x200
  // bytes start at 0x4FF00, 256 before the end of the 0x50000-byte ring, hence firstLen=256 and
  // wrapped=1.
  const Case cases[] = {
      {"no ring named", 0, 1, 0x200, kPcmRingBytes, 0, false,
       {tag + "no-userdata mpeg=0x1a0000 func=0x100100 len=512"}},
      {"a packet that is not sound", kRing, 3, 0x200, kPcmRingBytes, 0, false,
       {tag + "non-pcm-skip n=1 mpeg=0x1a0000 func=0x100100 type=0x3 len=512"}},
      {"a ring past the end of main RAM", 0x2000000 - kPcmRingBytes, 1, 0x200, kPcmRingBytes, 0, false,
       {tag + "invalid-user-pointer mpeg=0x1a0000 user=0x1fb0000 len=512"}},
      {"a ring of 0x40000 bytes", kRing, 1, 0x200, 0x40000, 0x100, false,
       {tag + "inspect n=2 successes=0 mpeg=0x1a0000 type=0x1 func=0x100100 user=0x400000 writePos=256 used=256 "
              "capacity=262144 free=261888 hostLen=512",
        tag + "invalid-ring-state mpeg=0x1a0000 user=0x400000 writePos=256 used=256 capacity=262144"}},
      {"a sound ring, written across its end", kRing, 2, 0x200, kPcmRingBytes, 0x4FF00, false,
       {tag + "inspect n=3 successes=0 mpeg=0x1a0000 type=0x2 func=0x100100 user=0x400000 writePos=327424 used=256 "
              "capacity=327680 free=327424 hostLen=512",
        tag + "materialized sequence=1 mpeg=0x1a0000 func=0x100100 user=0x400000 data=0x44ff00 len=512 firstLen=256 "
              "wrapped=1 metadataUnchanged=1",
        tag + "queued mpeg=0x1a0000 func=0x100100 user=0x400000 data=0x44ff00 cbData=0x*"}},
      {"another ring delivery in flight", kRing, 1, 0x200, kPcmRingBytes, 0, true,
       {tag + "inspect n=4 successes=0 mpeg=0x1a0000 type=0x1 func=0x100100 user=0x400000 writePos=0 used=256 "
              "capacity=327680 free=327424 hostLen=512",
        tag + "inflight-race-skip mpeg=0x1a0000"}},
      {"a payload shorter than its sub-header", kRing, 1, 3, kPcmRingBytes, 0, false,
       {tag + "inspect n=5 successes=0 mpeg=0x1a0000 type=0x1 func=0x100100 user=0x400000 writePos=0 used=256 "
              "capacity=327680 free=327424 hostLen=3"}},
      {"a packet in guest memory", kRing, 1, 0, kPcmRingBytes, 0, false,
       {tag + "queued mpeg=0x1a0000 func=0x100100 user=0x400000 data=0x300000 cbData=0x*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also drops the in-flight mark left by the case before, so setInFlight has to come after it.
    ps2_stubs::resetMpegState();
    prepareRing(c.writePos, c.capacity);
    setInFlight(c.inFlight);
    MpegStreamCallbackEvent event;
    event.mpeg = kMpeg;
    event.type = c.type;
    // A length of 0 leaves the payload empty, and the next two lines then place a packet of 0x80
    // bytes in guest memory. Otherwise address and length stay 0 and the payload alone describes
    // the packet.
    event.payload = pattern(c.length, 0x77);
    event.data = c.length == 0 ? 0x300000 : 0;
    event.len = c.length == 0 ? 0x80 : 0;
    // Started last, so the captured text holds the lines of this one delivery.
    startCapture();
    dispatch(event, kCallbackPc, c.data);
    EXPECT_EQ(withRecordMasked(linesStartingWith(capturedText(), "[vorlane:boot153-eight-packet]")), c.expected);
  }
}

TEST_F(MpegCallbackTraceTest, RingWritesAreNumberedAndTheirLinesCappedPerCdStream) {
  prepareRing(0);
  startCapture();
  for (int i = 0; i < 20; ++i) {
    dispatchHostPacket(kCallbackPc);
    // Without this the second delivery would end as inflight-race-skip and the ring would be
    // written once.
    setInFlight(false);
  }
  // Restarts the write sequence and its allowance of 16 lines. The inspect number does not
  // restart, which is why the last line reads n=21 with successes=0.
  ps2_stubs::mpegBeginCdStream(nullptr);
  dispatchHostPacket(kCallbackPc);
  const std::string text = capturedText();
  const Lines materialized = linesStartingWith(text, "[vorlane:boot153-eight-packet] stage=materialized");
  // 16 of the first 20 writes and the single one after the new stream began.
  ASSERT_EQ(materialized.size(), 17u);
  // rfind with position 0 tests for a prefix. The space after the number matters: it keeps
  // sequence=1 from matching sequence=16.
  EXPECT_EQ(materialized[15].rfind("[vorlane:boot153-eight-packet] stage=materialized sequence=16 ", 0), 0u);
  EXPECT_EQ(materialized[16].rfind("[vorlane:boot153-eight-packet] stage=materialized sequence=1 ", 0), 0u)
      << "a new CD stream counts again";
  const Lines inspections = linesStartingWith(text, "[vorlane:boot153-eight-packet] stage=inspect");
  ASSERT_EQ(inspections.size(), 21u);
  // successes counts the deliveries completed before this one, so the 20th line says 19.
  EXPECT_EQ(inspections[19].rfind("[vorlane:boot153-eight-packet] stage=inspect n=20 successes=19 ", 0), 0u);
  EXPECT_EQ(inspections[20].rfind("[vorlane:boot153-eight-packet] stage=inspect n=21 successes=0 ", 0), 0u);
}

TEST_F(MpegCallbackTraceTest, InspectAndNonPcmLinesShareTheFirst64) {
  // A capacity of 0x40000 is refused, so no delivery goes in flight and the loop needs no
  // setInFlight.
  prepareRing(0, 0x40000);
  startCapture();
  // Each round makes one skip line and one inspect line, 80 in all. The shared limit of 64 is
  // reached after 32 rounds, leaving 32 of each kind.
  for (int i = 0; i < 40; ++i) {
    MpegStreamCallbackEvent event;
    event.mpeg = kMpeg;
    event.type = 3;
    event.payload = pattern(0x10, 1);
    dispatch(event, kCallbackPc, kRing);
    dispatchHostPacket(kCallbackPc);
  }
  const std::string text = capturedText();
  const Lines skips = linesStartingWith(text, "[vorlane:boot153-eight-packet] stage=non-pcm-skip");
  const Lines inspections = linesStartingWith(text, "[vorlane:boot153-eight-packet] stage=inspect");
  EXPECT_EQ(skips.size(), 32u);
  ASSERT_EQ(inspections.size(), 32u);
  EXPECT_EQ(inspections.back().rfind("[vorlane:boot153-eight-packet] stage=inspect n=64 ", 0), 0u);
  EXPECT_EQ(linesStartingWith(text, "[vorlane:boot153-eight-packet] stage=invalid-ring-state").size(), 40u)
      << "the reason a delivery was dropped is not capped";
}

TEST_F(MpegCallbackTraceTest, TheGamesSoundStateIsTracedForItsOwnPcmFunctionEarlyAndThenEvery50th) {
  prepareRing(0);
  layOutGameSoundState();
  // Clears the in-flight mark after every delivery, as these are not run by the scheduler.
  const auto deliver = [this](uint32_t function, int times) {
    for (int i = 0; i < times; ++i) {
      dispatchHostPacket(function);
      setInFlight(false);
    }
  };
  startCapture();
  deliver(kGamePcmFunction, 10);
  deliver(kGameOtherPcmFunction, 10);
  deliver(kCallbackPc, 10);
  // Long enough to pass 50 and 100 but not 150, whether the 10, 20 or 30 deliveries before it are
  // counted: it ends at 110, 120 or 130.
  deliver(kGamePcmFunction, 100);
  const Lines lines = linesStartingWith(capturedText(), "[pal-mpeg-diag]");
  ASSERT_EQ(lines.size(), 12u) << "deliveries 1-10, 50 and 100 of the game's two functions";
  // The values come from layOutGameSoundState: voice buffer 0x330000, then 7 and 0x800 from the
  // words at 12 and 16 behind it.
  EXPECT_EQ(lines[0], "[pal-mpeg-diag] n=1 gp=0x180000 voBuf=0x330000 voCount=7 voSize=2048 hasAud=1");
  EXPECT_EQ(lines[9].rfind("[pal-mpeg-diag] n=10 ", 0), 0u);
  EXPECT_EQ(lines[10].rfind("[pal-mpeg-diag] n=50 ", 0), 0u);
  EXPECT_EQ(lines[11].rfind("[pal-mpeg-diag] n=100 ", 0), 0u);
}

// Whose ring delivery completes, and what the post-PCM line then says of the
// game's sound record.
struct CompletionCase {
  const char* name;
  uint32_t function;
  const char* soundRecordFields;
  bool soundStateLine;
};

// gtest finds this by argument-dependent lookup and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.name; }

class MpegCompletionTraceTest : public MpegCallbackTraceTest, public testing::WithParamInterface<CompletionCase> {};

TEST_P(MpegCompletionTraceTest, ACompletedRingDeliveryTracesTheRingAndTheGamesSoundRecord) {
  const CompletionCase& c = GetParam();
  layOutGameSoundState();
  const std::vector<uint8_t> payload = pattern(0x200, 0xA0);
  const std::vector<uint8_t> old = prepareRing(0x4FF00);
  // The 512 bytes the packet covers in the ring: the last 256, from 0x4FF00 to 0x50000, then the
  // first 256 after the wrap.
  std::vector<uint8_t> covered(old.begin() + 0x4FF00, old.end());
  covered.insert(covered.end(), old.begin(), old.begin() + 0x100);
  registerCallback(1, c.function, kRing);
  stageHostPacket(payload);
  // The pump runs on a guest thread so that the scheduler can run the callback to its end; the
  // completion lines appear after that.
  addScriptedThread(10, {ringPumpStep()});
  startCapture();
  runForVsyncs(1);
  const std::string text = capturedText();
  // If the callback had not run, the line checks below would fail without showing why, so the test
  // stops here.
  ASSERT_EQ(callbacksRun, 1);
  const Lines complete = {"[vorlane:boot153-eight-packet] stage=complete data=0x44ff00"};
  EXPECT_EQ(linesStartingWith(text, "[vorlane:boot153-eight-packet] stage=complete"), complete);
  // expected is the hash of the packet and observed that of the ring when the callback is done.
  // They differ because the old bytes are back, hence sourceStable=0.
  const Lines stability = {"[vorlane:boot152-source-stability] user=0x400000 data=0x44ff00 expected=" +
                           hex(fnv1a(payload)) + " observed=" + hex(fnv1a(covered)) +
                           " payloadLen=512 writePos=327424 hashValid=1 sourceStable=0 ringWritePos=327424 "
                           "ringUsed=256 ringCapacity=327680"};
  EXPECT_EQ(linesStartingWith(text, "[vorlane:boot152-source-stability]"), stability)
      << "the ring holds its old bytes again";
  const Lines postPcm = {std::string("[vorlane:boot151-post-pcm] n=1 user=0x400000 data=0x44ff00 ") +
                         c.soundRecordFields + " ringValid=1 ringWritePos=327424 ringUsed=256 ringCapacity=327680"};
  EXPECT_EQ(linesStartingWith(text, "[vorlane:boot151-post-pcm]"), postPcm);
  const Lines soundState = {"[pal-mpeg-diag] n=1 gp=0x180000 voBuf=0x330000 voCount=7 voSize=2048 hasAud=1"};
  // An empty list is a check of its own: for the other two functions no such line may appear.
  EXPECT_EQ(linesStartingWith(text, "[pal-mpeg-diag]"), c.soundStateLine ? soundState : Lines{});
}

constexpr const char* kRecordAfterTheCall =
    "ad=0x320000 audioValid=1 state=2 f2c=44 f30=0x123456 f34=-5 f38=56 f3c=60 f44=0xabcdef f48=72 f4c=76 f50=80 "
    "f54=84 f58=88";

// The last case shows the placeholders, 0 for the hex fields and -1 for the decimal ones, though a
// valid record is laid out there too. The names become parts of test names, so they must be plain
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Functions, MpegCompletionTraceTest,
    testing::Values(
        CompletionCase{"GamePcmFunction", kGamePcmFunction, kRecordAfterTheCall, true},
        CompletionCase{"GameOtherPcmFunction", kGameOtherPcmFunction, kRecordAfterTheCall, false},
        CompletionCase{"AnotherFunction", kCallbackPc,
                       "ad=0x0 audioValid=0 state=-1 f2c=-1 f30=0x0 f34=-1 f38=-1 f3c=-1 f44=0x0 f48=-1 f4c=-1 "
                       "f50=-1 f54=-1 f58=-1",
                       false}),
    [](const testing::TestParamInfo<CompletionCase>& info) { return std::string(info.param.name); });

TEST_F(MpegCallbackTraceTest, CompletionLinesStopAfterTheFirst16) {
  prepareRing(0);
  registerCallback(1, kCallbackPc, kRing);
  for (int i = 0; i < 20; ++i) stageHostPacket(pattern(0x100, static_cast<uint8_t>(i)));
  std::deque<GuestStep> pumps;
  // More pumps than packets, because a pump that finds a delivery still in flight hands over
  // nothing; with just 20 steps some packets could stay behind.
  for (int i = 0; i < 60; ++i) pumps.push_back(ringPumpStep());
  addScriptedThread(10, std::move(pumps));
  startCapture();
  runForVsyncs(2);
  const std::string text = capturedText();
  // All 20 deliveries completed, so the 16 lines below come from the cap and not from packets that
  // were lost.
  ASSERT_EQ(callbacksRun, 20);
  EXPECT_EQ(linesStartingWith(text, "[vorlane:boot153-eight-packet] stage=complete").size(), 16u);
  EXPECT_EQ(linesStartingWith(text, "[vorlane:boot152-source-stability]").size(), 16u);
  const Lines postPcm = linesStartingWith(text, "[vorlane:boot151-post-pcm]");
  ASSERT_EQ(postPcm.size(), 16u);
  EXPECT_EQ(postPcm.back().rfind("[vorlane:boot151-post-pcm] n=16 ", 0), 0u);
}

TEST_F(MpegCallbackTraceTest, TheRingPumpTracesWhatItDeliversAndWhatWaits) {
  struct Case {
    const char* name;
    int32_t stagedType;  // 0: nothing staged
    bool inFlight;
    Lines expected;
  };
  // Idle lines keep counting over the reset, so the third case reads n=2. A call delivers one
  // packet, leaving pending=1 of two in the first case; in the last, nothing waits and nothing is
  // in flight, so no line is due.
  const Case cases[] = {
      {"a packet a callback takes, another left", 1, false,
       {"[vorlane:boot157b-ring-pump] stage=dispatch n=1 mpeg=0x1a0000 data=0x300000 ringBase=0x2f0000 available=2048 "
        "ringSize=65536 events=1 pending=1 inFlightBeforeDispatch=0"}},
      {"packets no callback takes", 2, false,
       {"[vorlane:boot157b-ring-pump] stage=idle n=1 mpeg=0x1a0000 pending=2 inFlight=0"}},
      {"a ring delivery in flight", 1, true,
       {"[vorlane:boot157b-ring-pump] stage=idle n=2 mpeg=0x1a0000 pending=2 inFlight=1"}},
      {"nothing staged", 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ps2_stubs::resetMpegState();
    // With 0 as its data the callback names no ring, so its deliveries do not mark themselves in
    // flight.
    registerCallback(1, kCallbackPc, 0);
    if (c.stagedType != 0) {
      stageHostPacket(pattern(0x40, 1), c.stagedType);
      stageHostPacket(pattern(0x40, 2), c.stagedType);
    }
    setInFlight(c.inFlight);
    // Zero bytes contain no MPEG start code, so the 0x800 bytes passed in add no packet to the
    // staged ones.
    std::memset(rdram + 0x300000, 0, 0x800);
    R5900Context ctx = runtime->mainContext;
    // In order: stream, data address, bytes available, ring base and ring size, which the dispatch
    // line repeats as data, available=2048, ringBase and ringSize=65536.
    const uint32_t args[] = {kMpeg, 0x300000, 0x800, 0x2F0000, 0x10000};
    for (int i = 0; i < 5; ++i) ctx.r[kA0 + i].u64[0] = args[i];
    startCapture();
    ps2_stubs::sceMpegDemuxPssRing(rdram, &ctx, runtime.get());
    EXPECT_EQ(linesStartingWith(capturedText(), "[vorlane:boot157b-ring-pump]"), c.expected);
  }
}

TEST_F(MpegCallbackTraceTest, RingPumpLinesStopAfter96DeliveriesAnd32Idles) {
  registerCallback(1, kCallbackPc, 0);
  for (int i = 0; i < 100; ++i) stageHostPacket(pattern(0x40, 1));
  R5900Context ctx = runtime->mainContext;
  for (int i = 0; i < 5; ++i) ctx.r[kA0 + i].u64[0] = 0;
  ctx.r[kA0].u64[0] = kMpeg;
  startCapture();
  // Each call delivers one packet, so 100 calls empty the queue, and the last four go without a
  // line.
  for (int i = 0; i < 100; ++i) ps2_stubs::sceMpegDemuxPssRing(rdram, &ctx, runtime.get());
  // With nothing left to deliver, the mark alone makes the pump report an idle call, as pending=0
  // inFlight=1 shows.
  setInFlight(true);
  for (int i = 0; i < 40; ++i) ps2_stubs::sceMpegDemuxPssRing(rdram, &ctx, runtime.get());
  const std::string text = capturedText();
  const Lines dispatches = linesStartingWith(text, "[vorlane:boot157b-ring-pump] stage=dispatch");
  ASSERT_EQ(dispatches.size(), 96u);
  EXPECT_EQ(dispatches.back().rfind("[vorlane:boot157b-ring-pump] stage=dispatch n=96 ", 0), 0u);
  const Lines idles = linesStartingWith(text, "[vorlane:boot157b-ring-pump] stage=idle");
  ASSERT_EQ(idles.size(), 32u);
  EXPECT_EQ(idles.back(), "[vorlane:boot157b-ring-pump] stage=idle n=32 mpeg=0x1a0000 pending=0 inFlight=1");
}

}  // namespace
