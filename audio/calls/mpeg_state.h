#pragma once
// The state behind the guest's MPEG library calls: one process-wide record
// under one mutex, with a stream per guest sceMpeg record (keyed by its
// address), the registered callbacks, the demultiplexed packets waiting for a
// guest callback and the bookkeeping of the CD stream feeding the movie.
// Times are vertical blanks in unsigned 32.32 fixed point.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "audio/calls/mpeg_pixels.h"

class MpegDecoder;
class PS2Runtime;

inline constexpr uint64_t kMpegOneVsync = uint64_t{1} << 32;
inline constexpr uint64_t kMpegTimeUnset = ~uint64_t{0};

struct MpegPicture {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t repeat = 0;
  int64_t pts = -1;   // 90 kHz ticks
  MpegPixels pixels;  // RGBA rows, top to bottom
};

struct MpegRegisteredCallback {
  int32_t type = 0;
  int32_t channel = 0;
  uint32_t function = 0;
  uint32_t data = 0;
  int32_t sequence = 0;
  uint8_t isStreamCallback = 0;
};

// One demultiplexed packet. A payload in guest memory is named by data and
// len; one that came from the host feed is carried in payload.
struct MpegStreamCallbackEvent {
  int32_t mpeg = 0;
  int32_t type = 0;  // 0 video; 1 and 2 audio and private-stream data
  uint32_t data = 0;
  uint32_t len = 0;
  int64_t pts = -1;
  int64_t dts = -1;
  std::vector<MpegRegisteredCallback> callbacks;
  std::vector<uint8_t> payload;
};

struct MpegStreamState {
  explicit MpegStreamState(int64_t currentGeneration = 0);
  ~MpegStreamState();
  MpegStreamState(MpegStreamState&&) noexcept;
  MpegStreamState& operator=(MpegStreamState&&) noexcept;

  // Drops the first n bytes of pending and their addresses.
  void consumePending(size_t n);

  uint32_t served = 0;
  uint32_t width = 320;
  uint32_t height = 240;
  uint32_t param0 = 0;
  uint32_t param1 = 0;
  uint8_t sawInput = 0;
  uint8_t sawSequenceEnd = 0;
  uint8_t streamEnded = 0;
  int64_t generation = 0;
  uint8_t needsResync = 1;
  std::vector<uint8_t> resyncBuffer;
  // Where the search of resyncBuffer for a clean sequence header goes on.
  size_t resyncSearchedTo = 0;
  std::vector<uint8_t> pending;
  // The guest address of each leading byte of pending that came from guest memory.
  std::vector<int32_t> pendingAddresses;
  // Where the search for the end of a video packet of length 0 at the head
  // of pending goes on, so that no byte is searched twice.
  size_t pendingSearchedTo = 0;
  std::deque<MpegPicture> pictures;
  std::unique_ptr<MpegDecoder> decoder;
  uint8_t frameRateCode = 0;
  uint8_t frameRateExtN = 0;
  uint8_t frameRateExtD = 0;
  uint8_t hasSequenceExtension = 0;
  std::vector<uint8_t> headerTail;
  uint64_t frameDuration = 2 * kMpegOneVsync;
  uint64_t nextDue = kMpegTimeUnset;
  uint64_t lastDeadline = kMpegTimeUnset;
  int64_t basePts = -1;
  uint64_t baseTime = 0;
  uint8_t syncArmed = 0;
  double audioBase = 0.0;
  uint64_t sourceBase = 0;
  uint64_t dropped = 0;
  uint8_t finalTraceDone = 0;
};

struct MpegGlobalState {
  int32_t nextCallbackSequence = 1;
  int64_t generation = 0;
  uint64_t cdBytesRead = 0;
  uint64_t cdBytesDemuxed = 0;
  uint8_t cdReadReachedEnd = 0;
  uint8_t producerEnded = 0;
  std::vector<uint8_t> stagingBuffer;
  int64_t stagingGeneration = 0;
  uint8_t stagingOverflow = 0;
  std::vector<MpegStreamCallbackEvent> stagedEvents;
  uint8_t callbackInFlight = 0;
  // Numbers the deliveries that set callbackInFlight, so that a completion
  // clears the flag only while its own delivery still holds it.
  uint64_t callbackClaims = 0;
  // Host payloads written into a PCM ring since the CD stream began (traces).
  uint32_t ringWrites = 0;
  std::unordered_map<uint32_t, std::vector<MpegRegisteredCallback>> callbacks;
  std::map<uint32_t, MpegStreamState> streams;
  // The guest heap block sceMpegCreate gave each sceMpeg record.
  std::unordered_map<uint32_t, uint32_t> workBlocks;
};

// The one state object and the mutex every access holds.
MpegGlobalState& mpegGlobalState();
std::mutex& mpegMutex();

// The caller holds the mutex for everything below.
void resetAllMpegState(MpegGlobalState& state);
// Get or create.
MpegStreamState& mpegStream(MpegGlobalState& state, uint32_t mpeg);
MpegStreamState* findMpegStream(MpegGlobalState& state, uint32_t mpeg);
// Replaces the stream by a default one of the current generation; the
// picture size and the two parameter words survive when asked.
void renewMpegStream(MpegGlobalState& state, MpegStreamState& stream, bool keepSizeAndParams);
// The stream callbacks registered for (mpeg, type), in registration order.
std::vector<MpegRegisteredCallback> findStreamCallbacks(const MpegGlobalState& state, uint32_t mpeg, int32_t type);
bool hasStreamCallback(const MpegGlobalState& state, uint32_t mpeg, int32_t type);

// Wakes the guest threads that wait for a picture of this stream; called
// after the mutex is released.
void wakeMpegWaiters(PS2Runtime* runtime, uint32_t mpeg, int32_t result);

namespace ps2_stubs {

void resetMpegState();
// True while a movie is playing or still has data, events or a callback in
// flight; save states are refused meanwhile.
bool isMpegPlaybackActive();

}  // namespace ps2_stubs
