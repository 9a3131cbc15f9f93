// The sceMpeg calls that wait or call back into the guest, run by guest
// threads under the scheduler loop.
#include "audio/calls/mpeg_stream_callbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "audio/calls/mpeg_cd_stream.h"
#include "audio/calls/mpeg_state.h"
#include "audio/calls/mpeg_stubs.h"
#include "tests/audio/audio_test_streams.h"
#include "tests/audio/mpeg_guest_call_fixtures.h"
#include "tests/kernel/scripted_guest_threads.h"

namespace {

// What the guest's stream callback saw while it ran.
struct CallbackSeen {
  uint32_t mpeg = 0;
  uint32_t data = 0;
  int32_t type = 0;
  uint32_t payloadAddress = 0;
  uint32_t length = 0;
  int64_t pts = 0;
  int64_t dts = 0;
  std::vector<uint8_t> payload;  // read from the record's address, wrapping in the ring
  bool inFlight = false;
};
// Globals, because a guest function is a plain function with no access to the fixture.
std::vector<CallbackSeen> callbacksSeen;
std::function<void()> duringCallback;

// Arguments arrive in a0 (stream), a1 (record) and a2 (the registered data word). In the record
// the type is at 0, the payload address at 8, the length at 12, pts at 16 and dts at 24. The
// payload has to be copied here: a ring gets its old bytes back once the callback has returned.
void streamCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  CallbackSeen seen;
  seen.mpeg = ctx->r[kA0].u32[0];
  const uint32_t record = ctx->r[kA0 + 1].u32[0];
  seen.data = ctx->r[kA0 + 2].u32[0];
  std::memcpy(&seen.type, rdram + record, 4);
  std::memcpy(&seen.payloadAddress, rdram + record + 8, 4);
  std::memcpy(&seen.length, rdram + record + 12, 4);
  std::memcpy(&seen.pts, rdram + record + 16, 8);
  std::memcpy(&seen.dts, rdram + record + 24, 8);
  const bool inRing = seen.payloadAddress >= kRing && seen.payloadAddress < kRing + kPcmRingBytes;
  for (uint32_t i = 0; i < seen.length; ++i) {
    uint32_t address = seen.payloadAddress + i;
    // The ring is 0x50000 bytes. A payload at 0x4F800 reaches the end after 0x800 bytes and goes
    // on at offset 0. Payloads outside the ring, such as guest packets, are read straight through.
    if (inRing && address >= kRing + kPcmRingBytes) address -= kPcmRingBytes;
    seen.payload.push_back(rdram[address]);
  }
  {
    std::lock_guard lock(mpegMutex());
    seen.inFlight = mpegGlobalState().callbackInFlight != 0;
  }
  callbacksSeen.push_back(std::move(seen));
  // Runs after the lock above is released, since the hook takes it again.
  if (duringCallback) duringCallback();
  ctx->pc = ctx->r[31].u32[0];
}

class MpegGuestCallTest : public ScriptedThreadTest {
 protected:
  void SetUp() override {
    ScriptedThreadTest::SetUp();
    ps2_stubs::resetMpegState();
    callbacksSeen.clear();
    duringCallback = nullptr;
    table.set(kCallbackPc, streamCallback);
  }
  void TearDown() override {
    // The hook is global and would otherwise run in the next test's callbacks.
    duringCallback = nullptr;
    ps2_stubs::resetMpegState();
    ScriptedThreadTest::TearDown();
  }

  MpegGlobalState& state() { return mpegGlobalState(); }
  // For type 1 the data word is the address of the PCM ring to deliver into; the type 0 test
  // passes a value that is no ring and gets it back unchanged.
  void registerCallback(int32_t type, uint32_t data) {
    std::lock_guard lock(mpegMutex());
    state().callbacks[kMpeg].push_back({type, 0, kCallbackPc, data, state().nextCallbackSequence++, 1});
  }
  // A PCM ring of old bytes with its three words.
  std::vector<uint8_t> prepareRing(uint32_t ring, uint32_t writePos, uint32_t capacity = kPcmRingBytes,
                                   uint32_t used = 0x100) {
    std::vector<uint8_t> old = pattern(kPcmRingBytes, 0x31);
    std::memcpy(rdram + ring, old.data(), old.size());
    // The order in memory is write position, bytes used, capacity, which differs from the
    // parameter order.
    const uint32_t words[3] = {writePos, used, capacity};
    std::memcpy(rdram + ring + kPcmRingWritePos, words, sizeof words);
    return old;
  }
  void stageHostPacket(const std::vector<uint8_t>& payload) {
    std::lock_guard lock(mpegMutex());
    MpegStreamCallbackEvent& event = state().stagedEvents.emplace_back();
    event.mpeg = kMpeg;
    event.type = 1;
    event.len = static_cast<uint32_t>(payload.size());
    // Only pts is set; dts keeps its default, which the callback sees as -1.
    event.pts = 90;
    event.payload = payload;
  }
  std::vector<uint8_t> ringBytes(uint32_t ring) const {
    return {rdram + ring, rdram + ring + kPcmRingBlockBytes};
  }
  // One ring-pump call that delivers a staged packet.
  void pumpStagedPacket() {
    addScriptedThread(10, {callReplacement(ps2_stubs::sceMpegDemuxPssRing, {kMpeg, 0, 0, 0, 0})});
  }
};

// The first picture is served at tick 0. The second is due 3003 ticks of the 90 kHz clock later,
// two vsyncs, so its step ends at tick 2. Both steps return 0: the wait does not show in the
// result.
TEST_F(MpegGuestCallTest, APictureDueLaterParksTheThreadUntilItsBlank) {
  {
    std::lock_guard lock(mpegMutex());
    mpegStream(state(), kMpeg).pictures = {flatPicture(0), flatPicture(3003)};
  }
  const GuestStep getPicture = callReplacement(ps2_stubs::sceMpegGetPicture, {kMpeg, kImage, 0});
  const int32_t thread = addScriptedThread(10, {getPicture, getPicture});
  runForVsyncs(4);
  const std::vector<StepResult> expected = {{thread, 0, 0}, {thread, 0, 2}};
  EXPECT_EQ(stepResults, expected);
  // The word at offset 8 of the guest's stream structure reads 1 after two pictures.
  uint32_t frame = 0;
  std::memcpy(&frame, rdram + kMpeg + 8, 4);
  EXPECT_EQ(frame, 1u);
}

TEST_F(MpegGuestCallTest, DeletingTheStreamWakesAWaitingGetPictureWithMinus425) {
  // A filler that would be overwritten if the woken call still wrote a picture.
  std::memset(rdram + kImage, 0xCC, 64);
  const int32_t waiter = addScriptedThread(10, {callReplacement(ps2_stubs::sceMpegGetPicture, {kMpeg, kImage, 0})});
  const int32_t deleter = addScriptedThread(20, {callReplacement(ps2_stubs::sceMpegDelete, {kMpeg})});
  runForVsyncs(1);
  ASSERT_EQ(stepResults.size(), 2u);
  // Counted rather than compared in sequence, so the test does not depend on which thread records
  // its result first.
  EXPECT_EQ(std::count(stepResults.begin(), stepResults.end(), StepResult{waiter, -425, 0}), 1);
  EXPECT_EQ(std::count(stepResults.begin(), stepResults.end(), StepResult{deleter, 0, 0}), 1);
  EXPECT_EQ(rdram[kImage], 0xCC) << "no picture written";
}

TEST_F(MpegGuestCallTest, AHostPacketIsLentToTheRingAcrossItsEndForTheCallOnly) {
  // 0x800 bytes short of the ring's end, so the 0x1000 byte payload has to be split in two.
  const std::vector<uint8_t> old = prepareRing(kRing, 0x4F800);
  // Taken after the ring words are written and before the delivery, so the comparison at the end
  // covers what the loan overwrote.
  const std::vector<uint8_t> before = ringBytes(kRing);
  registerCallback(1, kRing);
  const std::vector<uint8_t> payload = pattern(0x1000, 0xA0);
  stageHostPacket(payload);
  pumpStagedPacket();
  runForVsyncs(1);

  ASSERT_EQ(callbacksSeen.size(), 1u);
  const CallbackSeen& seen = callbacksSeen[0];
  EXPECT_EQ(seen.mpeg, kMpeg);
  EXPECT_EQ(seen.data, kRing);
  EXPECT_EQ(seen.type, 1);
  EXPECT_EQ(seen.payloadAddress, kRing + 0x4F800);
  EXPECT_EQ(seen.length, 0x1000u);
  EXPECT_EQ(seen.pts, 90);
  EXPECT_EQ(seen.dts, -1);
  EXPECT_TRUE(seen.payload == payload) << "0x800 bytes at the end, 0x800 at the start";
  EXPECT_TRUE(seen.inFlight);
  EXPECT_TRUE(ringBytes(kRing) == before) << "both parts hold their old bytes again";
  std::lock_guard lock(mpegMutex());
  EXPECT_EQ(state().callbackInFlight, 0);
  EXPECT_TRUE(state().stagedEvents.empty());
}

// One packet matches both registrations. The first one registered claims the in-flight flag, and
// the second delivery is given up rather than kept for later, so one callback is seen in all.
TEST_F(MpegGuestCallTest, ASecondCallbackOfTheSameTypeIsDroppedWhileTheFirstIsInFlight) {
  constexpr uint32_t kOtherRing = 0x500000;
  prepareRing(kRing, 0);
  prepareRing(kOtherRing, 0);
  const std::vector<uint8_t> otherBefore = ringBytes(kOtherRing);
  registerCallback(1, kRing);
  registerCallback(1, kOtherRing);
  stageHostPacket(pattern(0x200, 0x10));
  pumpStagedPacket();
  runForVsyncs(1);
  ASSERT_EQ(callbacksSeen.size(), 1u);
  EXPECT_EQ(callbacksSeen[0].data, kRing);
  EXPECT_TRUE(ringBytes(kOtherRing) == otherBefore) << "the dropped delivery never wrote its ring";
}

// The flag is 1 both for the delivery that is finishing and for the later one, so it cannot tell
// them apart. callbackClaims can: it has moved on since the first delivery claimed the flag, and
// the completion then leaves the flag set.
TEST_F(MpegGuestCallTest, ACompletionLeavesAFlagThatALaterDeliveryTook) {
  prepareRing(kRing, 0);
  registerCallback(1, kRing);
  stageHostPacket(pattern(0x200, 0x10));
  duringCallback = [] {
    // A new CD stream frees the flag, and another delivery takes it.
    ps2_stubs::mpegBeginCdStream(nullptr);
    std::lock_guard lock(mpegMutex());
    mpegGlobalState().callbackInFlight = 1;
    ++mpegGlobalState().callbackClaims;
  };
  pumpStagedPacket();
  runForVsyncs(1);
  ASSERT_EQ(callbacksSeen.size(), 1u);
  std::lock_guard lock(mpegMutex());
  EXPECT_EQ(state().callbackInFlight, 1);
}

// Each refused case breaks one condition of the sound one. The write position must lie below the
// ring size, so 0x50000 itself is already outside. For the case at the end of RAM, the ring's data
// just fits below 0x2000000 and its words would start past it.
TEST_F(MpegGuestCallTest, RingsTheirWordsDoNotDescribeGetNothing) {
  struct Case {
    const char* name;
    uint32_t ring;
    uint32_t writePos;
    uint32_t capacity;
    uint32_t used;
    size_t payload;
    bool delivered;
  };
  const Case cases[] = {
      {"a sound ring", kRing, 0x100, kPcmRingBytes, 0, 0x200, true},
      {"capacity 0x40000", kRing, 0x100, 0x40000, 0, 0x200, false},
      {"write position past the ring", kRing, kPcmRingBytes, kPcmRingBytes, 0, 0x200, false},
      {"more used than the ring holds", kRing, 0, kPcmRingBytes, kPcmRingBytes + 1, 0x200, false},
      {"a payload shorter than its sub-header", kRing, 0, kPcmRingBytes, 0, 3, false},
      {"words past the end of main RAM", 0x2000000 - kPcmRingBytes, 0, kPcmRingBytes, 0, 0x200, false},
      {"no ring named", 0, 0, kPcmRingBytes, 0, 0x200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed between cases: the sound ring's delivery leaves the in-flight flag set, which alone
    // would make the later ones be refused.
    ps2_stubs::resetMpegState();
    // Cases without room for the whole block are not prepared, as writing their words would go
    // past main RAM.
    if (c.ring != 0 && c.ring + kPcmRingBlockBytes <= 0x2000000) prepareRing(c.ring, c.writePos, c.capacity, c.used);
    // Copies the ring's data without its words, which keeps the copy inside RAM in the case at its
    // end.
    const std::vector<uint8_t> before(rdram + c.ring, rdram + c.ring + kPcmRingBytes);
    MpegStreamCallbackEvent event;
    event.mpeg = kMpeg;
    event.type = 1;
    event.payload = pattern(c.payload, 0x77);
    event.len = static_cast<uint32_t>(c.payload);
    // The loop never runs here, so the invocation queued by the first case stays there; only the
    // difference tells what this case added.
    const size_t queued = scheduler->pendingInvocationCount();
    ps2_stubs::dispatchGuestStreamCallback(rdram, &runtime->mainContext, runtime.get(), event,
                                           {1, 0, kCallbackPc, c.ring, 1, 1});
    EXPECT_EQ(scheduler->pendingInvocationCount() - queued, c.delivered ? 1u : 0u);
    std::lock_guard lock(mpegMutex());
    EXPECT_EQ(state().callbackInFlight, c.delivered ? 1 : 0);
    // A delivered payload is still on loan in the ring, because its callback has not run, so only
    // refused cases can be compared.
    if (!c.delivered) {
      EXPECT_TRUE(std::equal(before.begin(), before.end(), rdram + c.ring));
    }
  }
}

TEST_F(MpegGuestCallTest, AGuestPacketReachesATypeZeroCallbackAtItsOwnAddress) {
  constexpr uint32_t kData = 0x300000;
  const std::vector<uint8_t> payload = pattern(0x80, 0x05);
  // 0xE0 is a video stream id. The PES header takes 9 bytes and the pts 5, so the payload starts
  // 14 bytes in, at 0x30000E. The callback is given that address in the guest's own buffer, with
  // no copy through a ring.
  const std::vector<uint8_t> packet = pesPacket(0xE0, payload, 3003);
  std::memcpy(rdram + kData, packet.data(), packet.size());
  registerCallback(0, 0x12345678);
  addScriptedThread(10, {callReplacement(ps2_stubs::sceMpegDemuxPss,
                                         {kMpeg, kData, static_cast<uint32_t>(packet.size())})});
  runForVsyncs(1);
  ASSERT_EQ(callbacksSeen.size(), 1u);
  const CallbackSeen& seen = callbacksSeen[0];
  EXPECT_EQ(seen.type, 0);
  EXPECT_EQ(seen.data, 0x12345678u);
  EXPECT_EQ(seen.payloadAddress, kData + 14);
  EXPECT_EQ(seen.length, payload.size());
  EXPECT_EQ(seen.pts, 3003);
  EXPECT_FALSE(seen.inFlight) << "guest packets are not serialised";
  ASSERT_EQ(stepResults.size(), 1u);
  // The call reports the whole packet as consumed, header included, not just the 0x80 bytes of
  // payload.
  EXPECT_EQ(stepResults[0].v0, static_cast<int64_t>(packet.size()));
}

}  // namespace
