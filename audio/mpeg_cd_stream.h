#pragma once
// The hooks through which the CD layer tells the movie code that a CD stream
// begins, was read, ends, and pushes the sectors of a PSS file it reads on the
// host straight into the movie streams. Each takes the MPEG mutex itself.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "audio/mpeg_state.h"

class PS2Runtime;

// Ends every stream of the state (caller holds the mutex); returns every
// sceMpeg address and whether a stream was ended now.
std::pair<std::vector<uint32_t>, bool> endAllStreams(MpegGlobalState& state);
// Moves the events that carry their payload to the staged events, where they
// wait for a stream callback (caller holds the mutex).
void stageHostEvents(MpegGlobalState& state, std::vector<MpegStreamCallbackEvent>& events);

namespace ps2_stubs {

// The whole length when the bytes were taken, 0 when refused.
size_t mpegFeedCdStreamData(const uint8_t* bytes, size_t length, PS2Runtime* runtime);
void mpegNoteCdStreamRead(uint32_t bytes, bool reachedEnd);
void mpegBeginCdStream(PS2Runtime* runtime);
void mpegEndCdStream(PS2Runtime* runtime);

}  // namespace ps2_stubs
