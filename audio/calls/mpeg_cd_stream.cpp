/*
 * Carries the movie's bytes from the CD reader to the sceMpeg streams and marks where a movie
 * begins and ends. Each begin raises the generation, and fed bytes go to the streams that carry
 * the current one, or wait in the staging buffer when there is none. Demultiplexed audio is
 * forwarded to the host, and then the packets are staged for the game's callbacks. All of this
 * works on the shared state under mpegMutex; the two helpers outside the namespace expect their
 * caller to hold it.
 */
#include "audio/calls/mpeg_cd_stream.h"

#include <atomic>

#include "audio/calls/mpeg_decoder.h"
#include "audio/calls/pss_demuxer.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr size_t kMaxStagingBytes = 0x400000;
// Packets of a type that no callback takes wait only until the stream is
// deleted or the CD stream begins again; a game that never registers for
// that type would otherwise keep a copy of every such packet of the movie.
constexpr size_t kMaxUncollectedStagedBytes = 0x400000;

std::atomic<ps2_stubs::MpegCdStreamRefill> installedRefill{nullptr};

// Bytes fed while no stream of the CD stream exists wait for the next stream
// that is created.
void stageFeed(MpegGlobalState& state, const uint8_t* bytes, size_t length) {
  // After an overflow nothing more is kept until the flag is cleared, since bytes with their
  // beginning missing could not start a stream.
  if (state.stagingOverflow != 0) return;
  if (state.stagingGeneration != state.generation) {
    state.stagingBuffer.clear();
    state.stagingGeneration = state.generation;
  }
  if (state.stagingBuffer.size() + length <= kMaxStagingBytes) {
    state.stagingBuffer.insert(state.stagingBuffer.end(), bytes, bytes + length);
    return;
  }
  state.stagingBuffer.clear();
  state.stagingOverflow = 1;
}

// Keeps the newest kMaxUncollectedStagedBytes of payload that no callback takes.
void dropOldUncollectedEvents(MpegGlobalState& state) {
  std::vector<MpegStreamCallbackEvent>& staged = state.stagedEvents;
  std::vector<bool> dropped(staged.size(), false);
  size_t uncollected = 0;
  // Goes from newest to oldest so that the oldest are dropped. With uncollected payloads of 3, 2
  // and 1 MB in order of age, the sums are 1, 3 and 6 MB, and only the 3 MB one goes. Events that
  // a callback takes are neither counted nor dropped.
  for (size_t i = staged.size(); i-- > 0;) {
    const MpegStreamCallbackEvent& event = staged[i];
    if (hasStreamCallback(state, static_cast<uint32_t>(event.mpeg), event.type)) continue;
    uncollected += event.payload.size();
    dropped[i] = uncollected > kMaxUncollectedStagedBytes;
  }
  size_t kept = 0;
  for (size_t i = 0; i < staged.size(); ++i) {
    if (dropped[i]) continue;
    // Closes the gaps in place and keeps the order; the test avoids moving an event onto itself.
    if (kept != i) staged[kept] = std::move(staged[i]);
    ++kept;
  }
  staged.erase(staged.begin() + static_cast<std::ptrdiff_t>(kept), staged.end());
}

}  // namespace

void stageHostEvents(MpegGlobalState& state, std::vector<MpegStreamCallbackEvent>& events) {
  for (MpegStreamCallbackEvent& event : events) {
    // Moves the event, so callers must be done with its payload before staging it.
    if (!event.payload.empty()) state.stagedEvents.push_back(std::move(event));
  }
  dropOldUncollectedEvents(state);
}

// Returns the addresses of all streams and whether any was ended by this call.
std::pair<std::vector<uint32_t>, bool> endAllStreams(MpegGlobalState& state) {
  state.cdReadReachedEnd = 0;
  state.producerEnded = 1;
  std::pair<std::vector<uint32_t>, bool> result{{}, false};
  for (auto& [mpeg, stream] : state.streams) {
    // Listed before the test below, so waiters on a stream that never got input are woken too.
    result.first.push_back(mpeg);
    if (stream.sawInput == 0 || stream.streamEnded != 0) continue;
    std::vector<MpegStreamCallbackEvent> discarded;
    // Demultiplexes what is still pending so that the last pictures reach the decoder before its
    // flush; the packets found here are not delivered to callbacks.
    ps2_stubs::demuxPssStream(state, mpeg, stream, discarded, true);
    stream.streamEnded = 1;
    stream.generation = state.generation;
    if (stream.decoder) stream.decoder->flush(stream.pictures);
    result.second = true;
  }
  return result;
}

namespace ps2_stubs {

size_t mpegFeedCdStreamData(const uint8_t* bytes, size_t length, PS2Runtime* runtime) {
  if (bytes == nullptr || length == 0) return 0;
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  // A generation of 0 means that no CD stream has begun. The caller sees 0 bytes accepted here,
  // but the full length below, even if staging overflowed.
  if (state.generation == 0 || state.producerEnded != 0) return 0;
  std::vector<MpegStreamCallbackEvent> events;
  size_t visited = 0;
  for (auto& [mpeg, stream] : state.streams) {
    if (stream.generation != state.generation) continue;
    // An ended stream still counts as visited, so its bytes are not staged for the next one.
    ++visited;
    stream.sawInput = 1;
    if (stream.streamEnded != 0) continue;
    stream.pending.insert(stream.pending.end(), bytes, bytes + length);
    demuxPssStream(state, mpeg, stream, events, false);
  }
  forwardDemuxedAudio(runtime, events, "live-refill");
  stageHostEvents(state, events);
  if (visited == 0) stageFeed(state, bytes, length);
  return length;
}

void mpegNoteCdStreamRead(uint32_t bytes, bool reachedEnd) {
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  state.cdBytesRead += bytes;
  if (reachedEnd) state.cdReadReachedEnd = 1;
}

void mpegBeginCdStream(PS2Runtime* runtime) {
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  // Raised before the streams are renewed, and it also makes stageFeed discard bytes kept for an
  // earlier CD stream.
  ++state.generation;
  state.cdBytesRead = 0;
  state.cdBytesDemuxed = 0;
  state.cdReadReachedEnd = 0;
  state.producerEnded = 0;
  state.callbackInFlight = 0;
  state.ringWrites = 0;
  state.stagingOverflow = 0;
  state.stagingBuffer.clear();
  state.stagedEvents.clear();
  for (auto& [mpeg, stream] : state.streams) renewMpegStream(state, stream, true);
  // A new movie's audio starts with its own header.
  if (runtime != nullptr) runtime->hostAudio.resetMovieAudio();
}

void mpegEndCdStream(PS2Runtime* runtime) {
  std::vector<uint32_t> ended;
  {
    std::lock_guard lock(mpegMutex());
    MpegGlobalState& state = mpegGlobalState();
    state.producerEnded = 1;
    state.stagingBuffer.clear();
    state.stagingOverflow = 0;
    ended = endAllStreams(state).first;
  }
  // Woken after the mutex is released, from the list copied while it was held.
  for (const uint32_t mpeg : ended) wakeMpegWaiters(runtime, mpeg, 0);
}

void mpegSetCdStreamRefill(MpegCdStreamRefill refill) { installedRefill.store(refill, std::memory_order_release); }

uint64_t mpegRefillCdStream(PS2Runtime* runtime, uint64_t maxBytes) {
  const MpegCdStreamRefill refill = installedRefill.load(std::memory_order_acquire);
  // Called without the mutex, so a refill may call mpegFeedCdStreamData, which locks it. Without
  // an installed refill the answer is 0.
  return refill != nullptr ? refill(runtime, maxBytes) : 0;
}

}  // namespace ps2_stubs
