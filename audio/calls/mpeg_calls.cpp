// The sceMpeg library calls other than the picture pacing, and the game's
// helpers around them.
#include <algorithm>
#include <mutex>

#include "audio/calls/mpeg_call_support.h"
#include "audio/calls/mpeg_callback_traces.h"
#include "audio/calls/mpeg_cd_stream.h"
#include "audio/calls/mpeg_decoder.h"
#include "audio/calls/mpeg_guest_words.h"
#include "audio/calls/mpeg_stream_callbacks.h"
#include "audio/calls/mpeg_stubs.h"
#include "audio/calls/pss_demuxer.h"
#include "runtime/game_movie_addresses.h"
#include "runtime/stub_reporter.h"

namespace {

// 280 is 0x118, the offset at which layOutWorkArea starts the free part of the area. Anything
// smaller would make the available - 0x118 stored there wrap.
constexpr int64_t kMinWorkAreaBytes = 280;
constexpr uint32_t kWorkBlockBytes = 0x600;
// A stream with this many pictures queued takes no more bytes from the demultiplexing calls until
// some are removed.
constexpr uint32_t kDecodeThrottlePictures = 8;
// 32 MB, the size of the console's main memory; a larger ring size is not believed and the data is
// read as a straight run.
constexpr uint32_t kMaxRingBytes = 0x2000000;
// What sceMpegDelete hands to the waiters it wakes; the other wakes in these calls pass 0.
constexpr int32_t kDeletedResult = -425;

// The guest address of the movie record, which is the key of the streams, callbacks and workBlocks
// maps.
uint32_t mpegOf(const R5900Context* ctx) { return ps2_stubs::argU32(ctx, 0); }

// The fifth argument: t0, or the caller's stack word at sp + 16 when t0 is 0.
uint32_t fifthArgument(uint8_t* rdram, const R5900Context* ctx) {
  const uint32_t t0 = ps2_stubs::argU32(ctx, 4);
  if (t0 != 0) return t0;
  // Stays 0 when the stack word cannot be loaded, so callers cannot tell that from an argument of
  // 0.
  uint32_t word = 0;
  loadMainRamWord(rdram, (ctx->r[ps2_stubs::kRegSp].u32[0] + 16) & guest_map::kMainRamMask, word);
  return word;
}

// What one of the demultiplexing calls took and what it must wake.
struct DemuxOutcome {
  bool ran = false;
  // Goes back to the guest as the call's result. It may be less than was asked for, and is 0 when
  // the stream is throttled.
  uint32_t taken = 0;
  bool queueChanged = false;
  bool endedByConsumption = false;
  // Holds the addresses of all streams, not just the one the call was made on, because the end of
  // the movie concerns each waiter.
  std::vector<uint32_t> ended;
  std::vector<MpegStreamCallbackEvent> events;
};

// Once the producer has ended the throttle no longer applies, so the rest can be demultiplexed
// with a full queue. The limit is tested once before a take, so a single large call can leave more
// than 8 pictures.
bool takesBytes(const MpegGlobalState& state, const MpegStreamState& stream) {
  return state.producerEnded != 0 || stream.pictures.size() < kDecodeThrottlePictures;
}

// Once the guest has demultiplexed everything the CD stream delivered, the
// movie is over.
void countDemuxed(MpegGlobalState& state, DemuxOutcome& outcome) {
  state.cdBytesDemuxed += outcome.taken;
  // The end flag is needed as well as the count, since the guest can catch up with the reader in
  // mid-movie. With the end reached, 1000000 bytes read and 998000 demultiplexed, a take of 2000
  // ends the movie. endAllStreams clears the flag, so later takes do not end it again.
  if (state.cdReadReachedEnd != 0 && state.cdBytesDemuxed >= state.cdBytesRead) {
    outcome.ended = endAllStreams(state).first;
    outcome.endedByConsumption = true;
  }
}

// Runs after demuxGuestBytes has released the mutex, so the waking and the game's callbacks happen
// outside the lock.
void finishDemux(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, const DemuxOutcome& outcome) {
  if (outcome.endedByConsumption) {
    // endAllStreams may have finished streams other than this call's, so their waiters are woken
    // as well.
    for (const uint32_t mpeg : outcome.ended) wakeMpegWaiters(runtime, mpeg, 0);
  } else if (outcome.queueChanged) {
    wakeMpegWaiters(runtime, mpegOf(ctx), 0);
  }
  dispatchStreamEvents(rdram, ctx, runtime, outcome.events);
  // Written after the dispatch, which is given the same context, so that the byte count is what
  // ends up in v0.
  setMpegResult(ctx, outcome.taken);
}

// Runs take (which gathers guest bytes into the stream) when the stream is
// not throttled, with the mutex held.
template <typename Take>
DemuxOutcome demuxGuestBytes(uint32_t mpeg, int32_t size, Take take) {
  DemuxOutcome outcome;
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  MpegStreamState& stream = mpegStream(state, mpeg);
  // Noted before the take, because a changed count afterwards is the sign that waiters have to be
  // woken.
  const size_t queued = stream.pictures.size();
  // Returns the empty outcome, from which finishDemux wakes nobody and answers 0. It also means
  // that take is never called with a size of 0 or below, so its casts to unsigned hold.
  if (!takesBytes(state, stream) || size <= 0) return outcome;
  outcome.ran = true;
  outcome.taken = take(state, stream, outcome.events);
  countDemuxed(state, outcome);
  outcome.queueChanged = stream.pictures.size() != queued;
  return outcome;
}

// The bytes the host fed before this stream existed start it.
void takeStagedStartup(MpegGlobalState& state, uint32_t mpeg, MpegStreamState& stream, PS2Runtime* runtime) {
  // The staged bytes are used only if they are complete and belong to the stream's own CD stream;
  // after an overflow the beginning is gone.
  if (state.stagingOverflow != 0 || state.stagingBuffer.empty() || state.stagingGeneration != stream.generation) {
    return;
  }
  std::vector<MpegStreamCallbackEvent> events;
  mpegAppendGuestBytes(state, mpeg, stream, state.stagingBuffer.data(), state.stagingBuffer.size(), 0, events, false);
  // Must come before stageHostEvents, which moves the events out of the vector. They are staged
  // instead of dispatched because the caller holds the mutex.
  ps2_stubs::forwardDemuxedAudio(runtime, events, "staged-startup");
  stageHostEvents(state, events);
  // Emptied so that a second stream created later does not start with the same bytes again.
  state.stagingBuffer.clear();
}

// The work area's fields and the game's words that a new stream starts with.
void layOutWorkArea(uint8_t* rdram, uint32_t mpeg, uint32_t work, uint32_t available, uint32_t block) {
  const auto word = [rdram](uint32_t address, uint32_t value) { storeMpegGuestWord(rdram, address, value); };
  const auto doubleword = [rdram](uint32_t address, uint64_t value) {
    storeMpegGuestDoubleword(rdram, address, value);
  };
  // The link from the record to its work area; sceMpegReset finds the area through this word.
  word(mpeg + 0x40, work);
  // With work at 0x500000 and 0x10000 bytes available, this and the words at 0x110 and 0x114
  // become 0x500118, and the size at 0x10C becomes 0xFEE8.
  word(work + 0x108, work + 0x118);
  word(work + 0x10C, available - 0x118);
  word(work + 0x110, work + 0x118);
  word(work + 0x114, work + 0x118);
  word(work + 0x44, block);
  for (const uint32_t offset : {0u, 4u, 8u}) word(mpeg + offset, 0);
  doubleword(mpeg + 0x10, ~uint64_t{0});
  doubleword(mpeg + 0x18, ~uint64_t{0});
  doubleword(mpeg + 0x20, 0);
  doubleword(mpeg + 0x28, ~uint64_t{0});
  doubleword(mpeg + 0x30, ~uint64_t{0});
  doubleword(mpeg + 0x38, 0);
  for (const uint32_t offset : {0xB4u, 0xB8u, 0xBCu, 0xC0u, 0xC4u, 0xC8u, 0xCCu, 0xD0u, 0xD4u, 0xD8u, 0xDCu,
                                0xE0u, 0xE4u, 0xE8u, 0xF8u, 0x0Cu, 0x14u, 0x2Cu, 0x34u, 0x3Cu, 0x48u, 0xFCu,
                                0x100u, 0x104u, 0x70u, 0x90u, 0xACu}) {
    word(work + offset, 0);
  }
  doubleword(work + 0x78, 0);
  doubleword(work + 0x88, 0);
  doubleword(work + 0xF0, ~uint64_t{0});
  const GameMovieAddresses& game = gameMovieAddresses();
  // An address of 0 means that there is nothing to store for this game, and the word keeps what
  // the area held before. The same test guards currentStream and objectTable below.
  if (game.workFunction1C != 0) word(work + 0x1C, game.workFunction1C);
  if (game.workFunction24 != 0) word(work + 0x24, game.workFunction24);
  word(work + 0xB0, 1);
  // sceMpegReset sets the word at 0x80 back to this value and the one at 0xAC back to 0, so a
  // change to either belongs in both places.
  for (const uint32_t offset : {0x9Cu, 0x80u, 0x94u, 0x98u}) word(work + offset, ~uint32_t{0});
  if (game.currentStream != 0) storeMainRamWord(rdram, game.currentStream, mpeg);
  if (game.objectTable != 0) {
    for (size_t i = 0; i < game.objects.size(); ++i) {
      // The table is an array of 32-bit words, so the object with index 3 goes to objectTable +
      // 12.
      storeMainRamWord(rdram, game.objectTable + 4 * static_cast<uint32_t>(i), game.objects[i]);
    }
  }
}

// Returns the block the record had and forgets it.
uint32_t takeWorkBlock(MpegGlobalState& state, uint32_t mpeg) {
  const auto found = state.workBlocks.find(mpeg);
  if (found == state.workBlocks.end()) return 0;
  const uint32_t block = found->second;
  // Forgotten under the mutex before anyone frees it, so two calls for one record cannot both get
  // the address and free the block twice.
  state.workBlocks.erase(found);
  return block;
}

// Takes the mutex for the lookup and the read, so the small getters below need no locking of their
// own.
template <typename Read>
void answerFromStream(R5900Context* ctx, Read read) {
  std::lock_guard lock(mpegMutex());
  setMpegResult(ctx, read(mpegStream(mpegGlobalState(), mpegOf(ctx))));
}

}  // namespace

namespace ps2_stubs {

void sceMpegInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  // A fresh state that keeps the CD stream's bookkeeping; a later
  // sceMpegCreate of the same record still frees its block.
  MpegGlobalState renewed;
  // What is not carried over, such as streams, callbacks and staged events, starts afresh. Without
  // the generation, mpegFeedCdStreamData would see 0 and refuse the rest of a CD stream that is
  // already running.
  renewed.generation = state.generation;
  renewed.cdBytesRead = state.cdBytesRead;
  renewed.cdBytesDemuxed = state.cdBytesDemuxed;
  renewed.cdReadReachedEnd = state.cdReadReachedEnd;
  renewed.producerEnded = state.producerEnded;
  renewed.callbackClaims = state.callbackClaims;
  renewed.ringWrites = state.ringWrites;
  // Has to be moved out before state is overwritten, or the addresses of the guest blocks would be
  // lost and could not be freed.
  renewed.workBlocks = std::move(state.workBlocks);
  state = std::move(renewed);
  setMpegResult(ctx, 0);
}

// Answers with the first free address of the work area, work + 0x118, or 0 when the area is too
// small. That test comes before any change, so a refused call leaves the record's old stream and
// block as they were.
void sceMpegCreate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t mpeg = mpegOf(ctx);
  const int64_t area = argU32(ctx, 1);
  // Rounds up to a multiple of 4 and charges the skipped bytes to the size: an area at 0x100001 of
  // 300 bytes gives work 0x100004 and 297 available, while 280 bytes there leave 277 and are
  // refused.
  const int64_t work = (area + 3) & ~int64_t{3};
  // Signed and in 64 bits, so a negative size or one too small for the
  // alignment cannot wrap into a huge area.
  const int64_t available = area + int64_t{argS32(ctx, 2)} - work;
  if (available < kMinWorkAreaBytes) return setMpegResult(ctx, 0);
  const auto workAddress = static_cast<uint32_t>(work);

  uint32_t oldBlock = 0;
  {
    std::lock_guard lock(mpegMutex());
    MpegGlobalState& state = mpegGlobalState();
    MpegStreamState& stream = mpegStream(state, mpeg);
    renewMpegStream(state, stream, false);
    takeStagedStartup(state, mpeg, stream, runtime);
    oldBlock = takeWorkBlock(state, mpeg);
  }
  // Without a runtime there is no guest heap, so the block is placed inside the work area.
  uint32_t block = workAddress + 0x200;
  if (runtime != nullptr) {
    // Freed and allocated with the mutex released; it is taken again just to record the new block.
    if (oldBlock != 0) runtime->guestFree(oldBlock);
    block = runtime->guestMalloc(kWorkBlockBytes, 8);
    // A failed allocation is not recorded, so no later call tries to free address 0.
    if (block != 0) {
      std::lock_guard lock(mpegMutex());
      mpegGlobalState().workBlocks[mpeg] = block;
    }
  }
  layOutWorkArea(rdram, mpeg, workAddress, static_cast<uint32_t>(available), block);
  uint32_t first = workAddress + 0x118;
  tryReadGuestU32Direct(rdram, workAddress + 0x110, first);
  storeMpegGuestWord(rdram, workAddress + 0x114, first);
  setMpegResult(ctx, first);
}

void sceMpegDelete(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t mpeg = mpegOf(ctx);
  uint32_t block = 0;
  {
    std::lock_guard lock(mpegMutex());
    MpegGlobalState& state = mpegGlobalState();
    state.callbacks.erase(mpeg);
    state.streams.erase(mpeg);
    // Events left behind would be handed to a new stream created at the same record address.
    std::erase_if(state.stagedEvents,
                  [mpeg](const MpegStreamCallbackEvent& event) { return static_cast<uint32_t>(event.mpeg) == mpeg; });
    block = takeWorkBlock(state, mpeg);
  }
  if (runtime != nullptr && block != 0) runtime->guestFree(block);
  // Comes after the stream has been erased and the mutex released. The negative result lets a
  // waiter tell a deletion from an ordinary wake.
  wakeMpegWaiters(runtime, mpeg, kDeletedResult);
  setMpegResult(ctx, 0);
}

void sceMpegReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t mpeg = mpegOf(ctx);
  {
    std::lock_guard lock(mpegMutex());
    MpegGlobalState& state = mpegGlobalState();
    MpegStreamState& stream = mpegStream(state, mpeg);
    // Both values are saved before renewMpegStream, since the renewal replaces them.
    const bool ended = stream.streamEnded != 0;
    const int64_t generation = stream.generation;
    renewMpegStream(state, stream, true);
    // An ended movie stays over, so nobody waits on it.
    if (ended) {
      stream.sawInput = 1;
      stream.streamEnded = 1;
      stream.generation = generation;
    }
  }
  uint32_t work = 0;
  // Without the work area that sceMpegCreate links at 0x40, only the host's stream is reset and no
  // guest word is written.
  if (!tryReadGuestU32Direct(rdram, mpeg + 0x40, work) || work == 0) return;
  for (const uint32_t offset : {0u, 4u, 8u}) {
    storeMpegGuestWord(rdram, mpeg + offset, 0);
    storeMpegGuestWord(rdram, work + offset, 0);
  }
  storeMpegGuestWord(rdram, work + 0x80, ~uint32_t{0});
  storeMpegGuestWord(rdram, work + 0xAC, 0);
  if (const uint32_t flag = gameMovieAddresses().resetFlag; flag != 0) storeMainRamWord(rdram, flag, 0);
}

void sceMpegAddCallback(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  const uint32_t mpeg = mpegOf(ctx);
  mpegStream(state, mpeg);
  // Both kinds of registration draw from this one counter, so their numbers never coincide. Only
  // this call returns the number; sceMpegAddStrCallback answers 0.
  const int32_t sequence = state.nextCallbackSequence++;
  // Adds to the record's list and replaces nothing, so registering the same function twice leaves
  // two entries. The final 0 marks a plain callback, where sceMpegAddStrCallback stores 1.
  state.callbacks[mpeg].push_back({argS32(ctx, 1), 0, argU32(ctx, 2), argU32(ctx, 3), sequence, 0});
  setMpegResult(ctx, static_cast<uint32_t>(sequence));
}

void sceMpegAddStrCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t data = fifthArgument(rdram, ctx);
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  const uint32_t mpeg = mpegOf(ctx);
  mpegStream(state, mpeg);
  const int32_t sequence = state.nextCallbackSequence++;
  state.callbacks[mpeg].push_back({argS32(ctx, 1), argS32(ctx, 2), argU32(ctx, 3), data, sequence, 1});
  setMpegResult(ctx, 0);
}

// Feeds video bytes straight to the stream, without demultiplexing. They neither count towards
// cdBytesDemuxed nor obey the picture throttle.
void sceMpegAddBs(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t mpeg = mpegOf(ctx);
  const uint32_t address = argU32(ctx, 1);
  const int32_t size = argS32(ctx, 2);
  uint32_t fed = 0;
  bool wake = false;
  {
    std::lock_guard lock(mpegMutex());
    MpegGlobalState& state = mpegGlobalState();
    MpegStreamState& stream = mpegStream(state, mpeg);
    const size_t queued = stream.pictures.size();
    while (size > 0 && fed < static_cast<uint32_t>(size)) {
      // Translated anew for each contiguous stretch: of 5000 bytes with 3000 left in the first,
      // the loop feeds 3000 and then 2000. An address that does not translate ends the loop, and
      // the guest gets the count fed so far.
      const GuestLocation location = translateGuestAddress(rdram, address + fed);
      if (location.host == nullptr) break;
      const uint32_t chunk = std::min(static_cast<uint32_t>(size) - fed, location.bytesLeft);
      mpegFeedVideo(state, stream, location.host, chunk, -1, -1);
      fed += chunk;
    }
    // An ended stream wakes its waiters even without a new picture, as nothing else may come to
    // wake them.
    wake = stream.pictures.size() != queued || stream.streamEnded != 0;
  }
  if (wake) wakeMpegWaiters(runtime, mpeg, 0);
  setMpegResult(ctx, fed);
}

void sceMpegDemuxPss(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t mpeg = mpegOf(ctx);
  const uint32_t address = argU32(ctx, 1);
  const int32_t size = argS32(ctx, 2);
  const DemuxOutcome outcome = demuxGuestBytes(mpeg, size, [&](MpegGlobalState& state, MpegStreamState& stream,
                                                               std::vector<MpegStreamCallbackEvent>& events) {
    return mpegGatherGuestBytes(state, mpeg, stream, rdram, address, static_cast<uint32_t>(size), events);
  });
  finishDemux(rdram, ctx, runtime, outcome);
}

void sceMpegDemuxPssRing(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t mpeg = mpegOf(ctx);
  const uint32_t address = argU32(ctx, 1);
  const int32_t size = argS32(ctx, 2);
  const uint32_t ringBase = argU32(ctx, 3);
  const uint32_t ringSize = fifthArgument(rdram, ctx);
  // Staged data goes to the game before new bytes are taken.
  const StagedTake take = takeOneStagedEvent(mpeg);
  traceRingPump({mpeg, address, ringBase, size, ringSize}, take);
  // Runs before demuxGuestBytes takes the mutex, and also when the throttle then refuses the new
  // bytes, so staged data keeps moving while the picture queue is full.
  dispatchStreamEvents(rdram, ctx, runtime, take.events);
  const DemuxOutcome outcome = demuxGuestBytes(mpeg, size, [&](MpegGlobalState& state, MpegStreamState& stream,
                                                               std::vector<MpegStreamCallbackEvent>& events) {
    const auto gather = [&](uint32_t from, uint32_t count) {
      return mpegGatherGuestBytes(state, mpeg, stream, rdram, from, count, events);
    };
    const auto wanted = static_cast<uint32_t>(size);
    // An address below the base wraps to a large offset, which the next test normally rejects as
    // outside the ring. The mask lets address and base use different mirrors of main memory.
    const uint32_t offset = (address - ringBase) & guest_map::kMainRamMask;
    if (ringBase == 0 || ringSize == 0 || ringSize > kMaxRingBytes || offset >= ringSize) {
      return gather(address, wanted);
    }
    // The data runs to the ring's end and goes on at its base.
    const uint32_t first = std::min(ringSize - offset, wanted);
    const uint32_t taken = gather(address, first);
    // The second part is read only if the first was taken whole; otherwise the stream would get
    // later bytes with a gap before them.
    return taken == first && wanted > first ? taken + gather(ringBase, wanted - first) : taken;
  });
  finishDemux(rdram, ctx, runtime, outcome);
}

void sceMpegIsRefBuffEmpty(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  // Answers 1 when no decoded picture is waiting, 0 otherwise.
  answerFromStream(ctx, [](const MpegStreamState& stream) { return stream.pictures.empty() ? 1u : 0u; });
}

void sceMpegGetPictureRAW8(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceMpegGetPictureRAW8", rdram, ctx, runtime);
}

void sceMpegGetPictureRAW8xy(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceMpegGetPictureRAW8xy", rdram, ctx, runtime);
}

void mpegGetPictureWidth(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  answerFromStream(ctx, [](const MpegStreamState& stream) { return stream.width; });
}

void mpegGetPictureHeight(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  answerFromStream(ctx, [](const MpegStreamState& stream) { return stream.height; });
}

void mpegGetStreamParam0(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  answerFromStream(ctx, [](const MpegStreamState& stream) { return stream.param0; });
}

void mpegSetStreamParam0(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::lock_guard lock(mpegMutex());
  mpegStream(mpegGlobalState(), mpegOf(ctx)).param0 = argU32(ctx, 1);
  setMpegResult(ctx, 0);
}

void mpegSetStreamParam1(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::lock_guard lock(mpegMutex());
  mpegStream(mpegGlobalState(), mpegOf(ctx)).param1 = argU32(ctx, 1);
  setMpegResult(ctx, 0);
}

void mpegFlushDecoder(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t mpeg = mpegOf(ctx);
  bool wake = false;
  {
    std::lock_guard lock(mpegMutex());
    MpegStreamState& stream = mpegStream(mpegGlobalState(), mpeg);
    const size_t queued = stream.pictures.size();
    // Moves pictures that the decoder still holds into the queue; a stream may have no decoder,
    // and then nothing is added.
    if (stream.decoder) stream.decoder->flush(stream.pictures);
    wake = stream.pictures.size() > queued || stream.streamEnded != 0;
  }
  if (wake) wakeMpegWaiters(runtime, mpeg, 0);
  setMpegResult(ctx, 0);
}

void mpegResetGuestMovieObjects(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  for (const uint32_t slot : gameMovieAddresses().objectSlots) {
    uint32_t object = 0;
    // Slots that cannot be read or hold no object are skipped, and the call answers 1 either way.
    if (loadMainRamWord(rdram, slot, object) && object != 0) storeMpegGuestWord(rdram, object + 40, 0);
  }
  setMpegResult(ctx, 1);
}

}  // namespace ps2_stubs
