/*
 * Calls the sceMpeg stubs as a guest would, with arguments in registers from r4 on and the result
 * in r2, then checks guest RAM and the global stream state behind the stubs. That state outlives a
 * test, so the fixture resets it before and after each one. Tests that look into the state or
 * prepare it by hand take mpegMutex and let go of it before the next stub call. RAM starts out as
 * 0xCC bytes, so a word that still reads 0xCCCCCCCC was not written.
 */
#include "audio/calls/mpeg_stubs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "audio/calls/mpeg_state.h"
#include "kernel/r5900_context.h"
#include "runtime/game_movie_addresses.h"
#include "runtime/ps2_runtime.h"
#include "tests/audio/audio_test_streams.h"

namespace {

constexpr uint32_t kMpeg = 0x1A0000;
// Unaligned on purpose: rounding 0x1001 up to a multiple of 4 gives kWork and costs 3 bytes of the
// size passed in.
constexpr uint32_t kWorkArea = 0x1001;
constexpr uint32_t kWork = 0x1004;

using Stub = void (*)(uint8_t*, R5900Context*, PS2Runtime*);

class MpegCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ps2_stubs::resetMpegState();
    ram.assign(0x2000000, 0xCC);
    ctx.reset();
  }
  void TearDown() override {
    ps2_stubs::resetMpegState();
    // Registered addresses are global as well. The empty set keeps them from reaching a later test
    // that expects no game functions.
    registerGameMovieAddresses({});
  }

  // The call with a0... from args; t0 and the rest as given.
  uint64_t call(Stub stub, std::initializer_list<uint32_t> args, PS2Runtime* runtime = nullptr) {
    // Register 4 is a0, so a fifth argument lands in r8, which is t0. Registers beyond the given
    // arguments keep what an earlier call in the same test left there.
    int index = 4;
    for (const uint32_t value : args) ctx.r[index++].u64[0] = value;
    stub(runtimeRam(runtime), &ctx, runtime);
    return ctx.r[2].u64[0];
  }
  // With a runtime the stub works on the runtime's own memory, which word() and setWord() do not
  // see, as they use the fixture's vector.
  uint8_t* runtimeRam(PS2Runtime* runtime) { return runtime != nullptr ? runtime->memory.rdram() : ram.data(); }
  uint32_t word(uint32_t address) const {
    uint32_t value = 0;
    std::memcpy(&value, ram.data() + address, 4);
    return value;
  }
  void setWord(uint32_t address, uint32_t value) { std::memcpy(ram.data() + address, &value, 4); }
  MpegGlobalState& state() { return mpegGlobalState(); }
  // Gives an entry even when no sceMpegCreate came before, so a test can set up a stream by hand.
  // It is no use for asking whether a stream exists; findMpegStream answers that.
  MpegStreamState& stream() { return mpegStream(state(), kMpeg); }

  std::vector<uint8_t> ram;
  R5900Context ctx;
};

// The two object slots are the first word of the object table, 0x171800, and the word just after
// its three entries, 0x17180C.
GameMovieAddresses gameAddresses() {
  GameMovieAddresses game;
  game.currentStream = 0x1717BC;
  game.objectTable = 0x171800;
  game.objects = {0x171A50, 0x171C58, 0x171CC0};
  game.resetFlag = 0x171904;
  game.objectSlots = {0x171800, 0x17180C};
  game.workFunction1C = 0x1209F8;
  game.workFunction24 = 0x120A08;
  return game;
}

TEST_F(MpegCallTest, CreateLaysOutAWorkAreaOfAtLeast280BytesAfterAlignment) {
  // Of 283 bytes 3 go to alignment, which leaves exactly the 280 required. The area ends at 0x1001
  // + 283 = 0x111C, the value returned and also kept at +0x108 and +0x114.
  EXPECT_EQ(call(ps2_stubs::sceMpegCreate, {kMpeg, kWorkArea, 283}), 0x111Cu);
  EXPECT_EQ(word(kMpeg + 0x40), kWork);
  EXPECT_EQ(word(kWork + 0x108), 0x111Cu);
  EXPECT_EQ(word(kWork + 0x10C), 0u);
  EXPECT_EQ(word(kWork + 0x114), 0x111Cu);
  EXPECT_EQ(word(kWork + 0x44), kWork + 0x200) << "no guest heap without a runtime";
  EXPECT_EQ(word(kMpeg + 0x10), 0xFFFFFFFFu);
  EXPECT_EQ(word(kMpeg + 0x20), 0u);
  EXPECT_EQ(word(kWork + 0xB0), 1u);
  EXPECT_EQ(word(kWork + 0x9C), 0xFFFFFFFFu);
  EXPECT_EQ(word(kWork + 0x1C), 0xCCCCCCCCu) << "no game functions described";
  EXPECT_EQ(word(0x1717BC), 0xCCCCCCCCu);

  // The same call again, now with addresses registered: the work area gets its two functions, and
  // the three objects fill the table from 0x171800 to 0x171808, stopping short of 0x17180C.
  registerGameMovieAddresses(gameAddresses());
  EXPECT_EQ(call(ps2_stubs::sceMpegCreate, {kMpeg, kWorkArea, 283}), 0x111Cu);
  EXPECT_EQ(word(kWork + 0x1C), 0x1209F8u);
  EXPECT_EQ(word(kWork + 0x24), 0x120A08u);
  EXPECT_EQ(word(0x1717BC), kMpeg);
  EXPECT_EQ(word(0x171800), 0x171A50u);
  EXPECT_EQ(word(0x171808), 0x171CC0u);
  EXPECT_EQ(word(0x17180C), 0xCCCCCCCCu);

  const std::vector<uint8_t> before = ram;
  // 282 leaves 279 bytes, one too few. 0xFFFFFFFF would be ample as an unsigned size but has to be
  // refused like a negative one.
  for (const uint32_t size : {282u, 2u, 0xFFFFFFFFu}) {
    // 2 bytes are eaten by the alignment: the area would be -1 bytes long.
    EXPECT_EQ(call(ps2_stubs::sceMpegCreate, {0x2A0000, kWorkArea, size}), 0u) << size;
  }
  EXPECT_TRUE(ram == before) << "a refused area is left alone";
}

TEST_F(MpegCallTest, ARecreatedOrDeletedStreamGivesBackItsHeapBlock) {
  PS2Runtime runtime;
  ASSERT_TRUE(runtime.memory.initialize());
  // Reads the heap block's address from +0x44 of the work area. 0x1B0000 is already aligned, so
  // the area starts right there.
  const auto block = [&] {
    uint32_t value = 0;
    std::memcpy(&value, runtime.memory.rdram() + 0x1B0000 + 0x44, 4);
    return value;
  };
  ASSERT_NE(call(ps2_stubs::sceMpegCreate, {kMpeg, 0x1B0000, 0x1000}, &runtime), 0u);
  const uint32_t first = block();
  ASSERT_NE(first, 0u);
  call(ps2_stubs::sceMpegCreate, {kMpeg, 0x1B0000, 0x1000}, &runtime);
  EXPECT_EQ(block(), first) << "the old block was freed before the new one was taken";
  call(ps2_stubs::sceMpegDelete, {kMpeg}, &runtime);
  // Getting the same address from a fresh allocation shows that the delete returned the block to
  // the guest heap.
  EXPECT_EQ(runtime.guestMalloc(0x600, 8), first);
}

TEST_F(MpegCallTest, CallbacksShareOneSequenceAndStreamCallbacksTakeTheirDataFromT0OrTheStack) {
  EXPECT_EQ(call(ps2_stubs::sceMpegAddCallback, {kMpeg, 5, 0x300000, 0x11}), 1u);
  EXPECT_EQ(call(ps2_stubs::sceMpegAddStrCallback, {kMpeg, 1, 2, 0x300100, 0x22}), 0u);
  // A zero in t0 makes the stub take the data from the stack, at sp + 0x10 = 0x80010, so both the
  // stack pointer and that word must be set before the call.
  ctx.r[29].u64[0] = 0x80000;
  setWord(0x80010, 0x33);
  EXPECT_EQ(call(ps2_stubs::sceMpegAddStrCallback, {kMpeg, 0, 0, 0x300200, 0}), 0u);
  std::lock_guard lock(mpegMutex());
  const std::vector<MpegRegisteredCallback>& callbacks = state().callbacks[kMpeg];
  ASSERT_EQ(callbacks.size(), 3u);
  EXPECT_EQ(callbacks[0].isStreamCallback, 0);
  // The plain callback took number 1. Stream callbacks return 0 to the guest, yet draw their
  // numbers from the same count.
  EXPECT_EQ(callbacks[1].sequence, 2);
  EXPECT_EQ(callbacks[1].channel, 2);
  EXPECT_EQ(callbacks[1].data, 0x22u);
  EXPECT_EQ(callbacks[2].sequence, 3);
  EXPECT_EQ(callbacks[2].data, 0x33u);
  EXPECT_EQ(findStreamCallbacks(state(), kMpeg, 1).size(), 1u);
}

TEST_F(MpegCallTest, DemuxPssWaitsWhileEightPicturesAreQueuedUnlessTheCdStreamEnded) {
  const uint32_t data = 0x300000;
  {
    std::lock_guard lock(mpegMutex());
    state().generation = 1;
    stream().pictures.resize(8);
  }
  EXPECT_EQ(call(ps2_stubs::sceMpegDemuxPss, {kMpeg, data, 0x100}), 0u);
  {
    std::lock_guard lock(mpegMutex());
    // Refused input must not be counted, since the guest will offer the same bytes again and the
    // end of the movie is found by comparing byte counts.
    EXPECT_EQ(state().cdBytesDemuxed, 0u);
    state().producerEnded = 1;
  }
  EXPECT_EQ(call(ps2_stubs::sceMpegDemuxPss, {kMpeg, data, 0x100}), 0x100u);

  // Once the guest has demultiplexed all that the CD stream read, the movie ends.
  {
    std::lock_guard lock(mpegMutex());
    state().producerEnded = 0;
    state().cdReadReachedEnd = 1;
    // The call above demultiplexed 0x100 bytes, so the 0x80 of the next one bring the total to
    // 0x180, all that was read.
    state().cdBytesRead = 0x180;
    stream().pictures.clear();
    stream().sawInput = 1;
  }
  EXPECT_EQ(call(ps2_stubs::sceMpegDemuxPss, {kMpeg, data, 0x80}), 0x80u);
  std::lock_guard lock(mpegMutex());
  EXPECT_EQ(state().producerEnded, 1);
  EXPECT_EQ(stream().streamEnded, 1);
}

TEST_F(MpegCallTest, DemuxPssRingGoesOnAtTheRingBaseAfterTheRingsEnd) {
  const uint32_t base = 0x400000;
  std::vector<uint8_t> payload(0x2000 - 9);
  // The values run from 1 to 251 and never reach 0, so the payload holds no start code and stays
  // whole in the resync buffer. As 251 does not divide 0x1000, swapped halves would show.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(1 + i % 251);
  const std::vector<uint8_t> packet = pesPacket(0xE0, payload);
  ASSERT_EQ(packet.size(), 0x2000u);
  // The packet starts 0x1000 bytes before the end of the 0x40000-byte ring, so its second half
  // lies at the base.
  std::memcpy(ram.data() + base + 0x3F000, packet.data(), 0x1000);
  std::memcpy(ram.data() + base, packet.data() + 0x1000, 0x1000);
  EXPECT_EQ(call(ps2_stubs::sceMpegDemuxPssRing, {kMpeg, base + 0x3F000, 0x2000, base, 0x40000}), 0x2000u);
  std::lock_guard lock(mpegMutex());
  EXPECT_TRUE(stream().resyncBuffer == payload) << "the video packet read across the ring's end";
}

TEST_F(MpegCallTest, ResetKeepsAnEndedStreamEndedAndClearsTheRecords) {
  registerGameMovieAddresses(gameAddresses());
  // No create ran here, so the record is given its work area by hand; the reset finds the area
  // through this word.
  setWord(kMpeg + 0x40, kWork);
  {
    std::lock_guard lock(mpegMutex());
    state().generation = 3;
    stream().streamEnded = 1;
    // Older than the global generation 3. An ended stream keeps its 2 through the reset, while the
    // running one further down takes on 3.
    stream().generation = 2;
    stream().width = 96;
    stream().pictures.resize(2);
  }
  call(ps2_stubs::sceMpegReset, {kMpeg});
  {
    std::lock_guard lock(mpegMutex());
    EXPECT_EQ(stream().streamEnded, 1);
    EXPECT_EQ(stream().sawInput, 1);
    EXPECT_EQ(stream().generation, 2);
    EXPECT_EQ(stream().width, 96u);
    EXPECT_TRUE(stream().pictures.empty());
  }
  for (const uint32_t address : {kMpeg, kMpeg + 8, kWork, kWork + 8, kWork + 0xAC, 0x171904u}) {
    EXPECT_EQ(word(address), 0u) << std::hex << address;
  }
  EXPECT_EQ(word(kWork + 0x80), 0xFFFFFFFFu);

  {
    std::lock_guard lock(mpegMutex());
    stream().streamEnded = 0;
  }
  call(ps2_stubs::sceMpegReset, {kMpeg});
  std::lock_guard lock(mpegMutex());
  EXPECT_EQ(stream().streamEnded, 0);
  EXPECT_EQ(stream().generation, 3);
}

TEST_F(MpegCallTest, DeleteDropsTheStreamWithItsCallbacksAndStagedEvents) {
  call(ps2_stubs::sceMpegAddStrCallback, {kMpeg, 1, 0, 0x300000, 1});
  {
    std::lock_guard lock(mpegMutex());
    // The deleted stream's events alternate with those of others, so the removal must pick out
    // entries that are not adjacent and keep the rest in order.
    for (const int32_t mpeg : {int32_t{kMpeg}, 0x2A0000, int32_t{kMpeg}, 0x3A0000}) {
      state().stagedEvents.emplace_back().mpeg = mpeg;
    }
  }
  EXPECT_EQ(call(ps2_stubs::sceMpegDelete, {kMpeg}), 0u);
  std::lock_guard lock(mpegMutex());
  EXPECT_EQ(findMpegStream(state(), kMpeg), nullptr);
  EXPECT_EQ(state().callbacks.count(kMpeg), 0u);
  ASSERT_EQ(state().stagedEvents.size(), 2u);
  EXPECT_EQ(state().stagedEvents[0].mpeg, 0x2A0000);
  EXPECT_EQ(state().stagedEvents[1].mpeg, 0x3A0000);
}

TEST_F(MpegCallTest, TheSmallCallsAnswerFromTheStream) {
  struct Case {
    const char* name;
    Stub stub;
    uint32_t argument;
    uint64_t result;
  };
  const Case cases[] = {
      {"width before a picture", ps2_stubs::mpegGetPictureWidth, 0, 320},
      {"height before a picture", ps2_stubs::mpegGetPictureHeight, 0, 240},
      {"no picture queued", ps2_stubs::sceMpegIsRefBuffEmpty, 0, 1},
      {"set parameter 0", ps2_stubs::mpegSetStreamParam0, 0x55, 0},
      {"parameter 0", ps2_stubs::mpegGetStreamParam0, 0, 0x55},
      {"set parameter 1", ps2_stubs::mpegSetStreamParam1, 0x66, 0},
      {"flush without a decoder", ps2_stubs::mpegFlushDecoder, 0, 0},
  };
  // The cases run in order on one stream: parameter 0 reads back 0x55 only because the case before
  // has set it.
  for (const Case& c : cases) EXPECT_EQ(call(c.stub, {kMpeg, c.argument}), c.result) << c.name;
  std::lock_guard lock(mpegMutex());
  EXPECT_EQ(stream().param1, 0x66u);
}

TEST_F(MpegCallTest, ResettingTheGameMovieObjectsClearsWord40OfEachObjectHeld) {
  registerGameMovieAddresses(gameAddresses());
  setWord(0x171800, 0x180000);
  // The slot has to be zeroed, as the 0xCC fill would pass for an object address. Without the
  // check for zero, the call would clear the word at address 40.
  setWord(0x17180C, 0);
  setWord(0x180000 + 40, 7);
  EXPECT_EQ(call(ps2_stubs::mpegResetGuestMovieObjects, {}), 1u);
  EXPECT_EQ(word(0x180000 + 40), 0u);
  EXPECT_EQ(word(40), 0xCCCCCCCCu) << "an empty slot names no object";
}

}  // namespace
