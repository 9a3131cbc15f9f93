#pragma once
// Demultiplexed packets delivered to the game's stream callbacks as guest
// calls queued on the EE scheduler. A packet that came from the host feed has
// no guest address: it is written into the game's PCM ring for the duration
// of the call, one such call at a time, and the packets waiting for it stay
// staged.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/calls/mpeg_state.h"

struct R5900Context;
class PS2Runtime;

// The game's PCM ring, named by the data word of its stream callback: the
// ring bytes, then three words the host only reads.
inline constexpr uint32_t kPcmRingBytes = 0x50000;
inline constexpr uint32_t kPcmRingWritePos = 0x50000;
inline constexpr uint32_t kPcmRingUsed = 0x50004;
inline constexpr uint32_t kPcmRingCapacity = 0x50008;
inline constexpr uint32_t kPcmRingBlockBytes = 0x5000C;

struct PcmRingWords {
  uint32_t writePos = 0;
  uint32_t used = 0;
  uint32_t capacity = 0;
};
// The words of a ring block of kPcmRingBlockBytes.
PcmRingWords readPcmRingWords(const uint8_t* block);

// The 32-byte record a stream callback receives.
inline constexpr uint32_t kCallbackRecordBytes = 32;

// Moves at most count staged events of this stream that a stream callback
// takes now, each with those callbacks; nothing while a ring delivery is in
// flight. Caller holds the mutex.
void takeStagedEvents(MpegGlobalState& state, uint32_t mpeg, std::vector<MpegStreamCallbackEvent>& out,
                      size_t count);

// What one call took of the staged events, and what it left.
struct StagedTake {
  std::vector<MpegStreamCallbackEvent> events;
  size_t stillStaged = 0;
  bool inFlight = false;  // a ring delivery was in flight when the call looked
};
// At most one staged event of the stream; takes the mutex.
StagedTake takeOneStagedEvent(uint32_t mpeg);

// Every callback of every event, in order; without the mutex held.
void dispatchStreamEvents(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                          const std::vector<MpegStreamCallbackEvent>& events);

namespace ps2_stubs {

// Queues one call of the callback's guest function with the event, or drops
// the delivery; ctx is the calling stub's context.
void dispatchGuestStreamCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                                 const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback);

}  // namespace ps2_stubs
