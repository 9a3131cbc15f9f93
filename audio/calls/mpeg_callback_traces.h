#pragma once
// The verbose lines of the stream-callback deliveries: why a host payload was
// not lent to the game's PCM ring, the ring as it was found, the payload
// written, the call queued, and at the completion whether the ring and the
// game's sound record hold what they should; and the lines of the ring pump
// that sceMpegDemuxPssRing runs before it takes new bytes.

#include <cstdint>
#include <vector>

#include "audio/calls/mpeg_state.h"
#include "audio/calls/mpeg_stream_callbacks.h"

struct R5900Context;

// A host payload lent to the ring for the length of one call.
struct PcmRingLoan {
  uint32_t ring = 0;
  uint32_t writePos = 0;
  uint32_t length = 0;
  uint32_t payloadHash = 0;     // FNV-1a (32-bit) of the payload
  uint32_t diagnosticWord = 0;  // the game's sound record, 0 for other functions
};

uint32_t pcmPayloadHash(const std::vector<uint8_t>& payload);

// The word that names the game's sound record, read from the calling stub's
// gp for the two game functions that take ring deliveries; 0 for others.
uint32_t gameSoundRecordWord(uint8_t* rdram, const R5900Context* ctx, uint32_t function);

// A delivery dropped or queued; stage names what happened.
void traceDeliveryStage(const char* stage, uint32_t mpeg);
void traceNoUserData(const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback);
void traceNonPcmSkip(const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback);
void traceInvalidUserPointer(const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback);
// The ring words before they are tested; ringWrites counts the payloads
// written into rings since the CD stream began.
void traceRingInspect(const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback,
                      const PcmRingWords& words, uint32_t ringWrites);
void traceInvalidRingState(const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback,
                           const PcmRingWords& words);
// sequence numbers the payload among this CD stream's ring writes, from 1.
void traceMaterialized(uint32_t sequence, const MpegStreamCallbackEvent& event,
                       const MpegRegisteredCallback& callback, const PcmRingLoan& loan, uint32_t firstLength);
// The game's sound state as a ring delivery to one of its functions finds it.
void traceGameSoundState(uint8_t* rdram, const R5900Context* ctx, uint32_t function);
void traceQueued(uint32_t mpeg, const MpegRegisteredCallback& callback, uint32_t data, uint32_t record);
// After the ring got its old bytes back.
void traceRingCompletion(uint8_t* rdram, const PcmRingLoan& loan);

// What sceMpegDemuxPssRing was called with.
struct RingPumpCall {
  uint32_t mpeg = 0;
  uint32_t data = 0;
  uint32_t ringBase = 0;
  int32_t available = 0;
  uint32_t ringSize = 0;
};
void traceRingPump(const RingPumpCall& call, const StagedTake& take);
