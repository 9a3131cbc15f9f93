#pragma once
// The hooks through which the CD layer tells the movie code that a CD stream
// begins, was read, ends, and pushes the sectors of a PSS file it reads on the
// host straight into the movie streams. Each takes the MPEG mutex itself.
// The movie code reaches back to the disc only through the refill that the
// CD layer installs, so the disc library sits above this one.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "audio/calls/mpeg_state.h"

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

// Feeds at most maxBytes more of the movie; the bytes the streams took.
using MpegCdStreamRefill = uint64_t (*)(PS2Runtime* runtime, uint64_t maxBytes);
// The CD layer installs its feed's refill when it starts feeding a movie.
void mpegSetCdStreamRefill(MpegCdStreamRefill refill);
// 0 while no refill is installed.
uint64_t mpegRefillCdStream(PS2Runtime* runtime, uint64_t maxBytes);

}  // namespace ps2_stubs
