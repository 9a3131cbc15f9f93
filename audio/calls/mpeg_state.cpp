/*
 * Holds the process-wide movie record and its mutex, and provides the lookups and resets that the
 * movie calls build on. Streams are created on first use, stamped with the current generation, and
 * replaced in place when they are renewed. The functions that take the state as a parameter do not
 * lock, while the two in ps2_stubs lock for themselves and so must not be called with the mutex
 * held.
 */
#include "audio/calls/mpeg_state.h"

#include <algorithm>

#include "audio/calls/mpeg_decoder.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

namespace {

// Passed to the scheduler together with the stream's address; a waiting thread must have used the
// same pair to be woken.
constexpr int32_t kMpegWaitId = 1;

MpegGlobalState globalState;
std::mutex globalMutex;

}  // namespace

MpegStreamState::MpegStreamState(int64_t currentGeneration) : generation(currentGeneration) {}
// The special members are defined here because the header only forward-declares MpegDecoder, and
// destroying a unique_ptr needs the complete type.
MpegStreamState::~MpegStreamState() = default;
MpegStreamState::MpegStreamState(MpegStreamState&&) noexcept = default;
MpegStreamState& MpegStreamState::operator=(MpegStreamState&&) noexcept = default;

// The three parts move together. With 100 bytes pending, 40 addresses and a search position of 60,
// consuming 50 leaves 50 bytes, no addresses and position 10. Addresses may be fewer than the
// bytes, hence their own limit.
void MpegStreamState::consumePending(size_t n) {
  n = std::min(n, pending.size());
  pendingSearchedTo = pendingSearchedTo > n ? pendingSearchedTo - n : 0;
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
  const size_t addresses = std::min(n, pendingAddresses.size());
  pendingAddresses.erase(pendingAddresses.begin(), pendingAddresses.begin() + static_cast<std::ptrdiff_t>(addresses));
}

MpegGlobalState& mpegGlobalState() { return globalState; }
std::mutex& mpegMutex() { return globalMutex; }

void resetAllMpegState(MpegGlobalState& state) {
  state.nextCallbackSequence = 1;
  state.generation = 0;
  state.cdBytesRead = 0;
  state.cdBytesDemuxed = 0;
  state.cdReadReachedEnd = 0;
  state.producerEnded = 0;
  state.stagingGeneration = 0;
  state.stagingOverflow = 0;
  // callbackClaims is left alone on purpose of numbering: if it restarted, a completion from
  // before the reset could match a newer claim and clear its flag.
  state.callbackInFlight = 0;
  state.ringWrites = 0;
  state.stagingBuffer.clear();
  state.stagedEvents.clear();
  state.callbacks.clear();
  state.streams.clear();
  state.workBlocks.clear();
}

// An existing stream keeps its own generation. The reference stays valid while other streams are
// added, since map nodes do not move.
MpegStreamState& mpegStream(MpegGlobalState& state, uint32_t mpeg) {
  return state.streams.try_emplace(mpeg, state.generation).first->second;
}

MpegStreamState* findMpegStream(MpegGlobalState& state, uint32_t mpeg) {
  const auto found = state.streams.find(mpeg);
  return found == state.streams.end() ? nullptr : &found->second;
}

// Assigning into the same object keeps references to the stream valid, but its decoder, queued
// pictures and pending bytes are gone and it must resynchronise again.
void renewMpegStream(MpegGlobalState& state, MpegStreamState& stream, bool keepSizeAndParams) {
  MpegStreamState renewed(state.generation);
  if (keepSizeAndParams) {
    renewed.width = stream.width;
    renewed.height = stream.height;
    renewed.param0 = stream.param0;
    renewed.param1 = stream.param1;
  }
  stream = std::move(renewed);
}

// Returns copies, so the list can still be used after the mutex is released, even if the
// registrations change.
std::vector<MpegRegisteredCallback> findStreamCallbacks(const MpegGlobalState& state, uint32_t mpeg, int32_t type) {
  std::vector<MpegRegisteredCallback> found;
  const auto registered = state.callbacks.find(mpeg);
  if (registered == state.callbacks.end()) return found;
  for (const MpegRegisteredCallback& callback : registered->second) {
    if (callback.isStreamCallback != 0 && callback.type == type) found.push_back(callback);
  }
  return found;
}

bool hasStreamCallback(const MpegGlobalState& state, uint32_t mpeg, int32_t type) {
  const auto registered = state.callbacks.find(mpeg);
  if (registered == state.callbacks.end()) return false;
  return std::any_of(registered->second.begin(), registered->second.end(), [type](const MpegRegisteredCallback& c) {
    return c.isStreamCallback != 0 && c.type == type;
  });
}

void wakeMpegWaiters(PS2Runtime* runtime, uint32_t mpeg, int32_t result) {
  EeScheduler* scheduler = runtime != nullptr ? runtime->scheduler() : nullptr;
  if (scheduler != nullptr) scheduler->wakeExternalWaiters(kMpegWaitId, mpeg, result);
}

namespace ps2_stubs {

void resetMpegState() {
  std::lock_guard lock(mpegMutex());
  resetAllMpegState(mpegGlobalState());
}

bool isMpegPlaybackActive() {
  std::lock_guard lock(mpegMutex());
  const MpegGlobalState& state = mpegGlobalState();
  if (state.callbackInFlight != 0 || !state.stagedEvents.empty()) return true;
  // A stream that has not ended counts as active even with nothing queued, so one that was just
  // created already does.
  return std::any_of(state.streams.begin(), state.streams.end(), [](const auto& entry) {
    const MpegStreamState& stream = entry.second;
    return stream.streamEnded == 0 || !stream.pictures.empty() || !stream.pending.empty();
  });
}

}  // namespace ps2_stubs
