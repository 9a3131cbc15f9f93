#pragma once
// The PSS demultiplexer every road of movie bytes ends in: MPEG program
// stream packs and PES packets, video to the decoder's front end, audio and
// private-stream packets to callback events, movie PCM to the host player.
// The caller holds the MPEG mutex.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/calls/mpeg_state.h"

class PS2Runtime;

struct PesHeader {
  size_t payloadOffset = 0;
  int64_t pts = -1;
  int64_t dts = -1;
};

PesHeader parsePesHeader(const uint8_t* packet, size_t length);

void addGuestPayloadEvent(const MpegGlobalState& state, uint32_t mpeg, int32_t type, uint32_t guestAddress,
                          uint32_t length, std::vector<MpegStreamCallbackEvent>& events, int64_t pts, int64_t dts);
void addHostPayloadEvent(uint32_t mpeg, int32_t type, const uint8_t* bytes, uint32_t length,
                         std::vector<MpegStreamCallbackEvent>& events, int64_t pts, int64_t dts);

// The entry of the guest-memory and staged roads: takes the bytes unless the
// stream ended in the current generation, then demultiplexes what is pending.
void mpegAppendGuestBytes(MpegGlobalState& state, uint32_t mpeg, MpegStreamState& stream, const uint8_t* bytes,
                          size_t length, uint32_t guestAddress, std::vector<MpegStreamCallbackEvent>& events,
                          bool recordAddresses);
// Walks a guest range in chunks that stay inside their region; returns the
// bytes handed on, stopping at the first chunk that does not translate.
uint32_t mpegGatherGuestBytes(MpegGlobalState& state, uint32_t mpeg, MpegStreamState& stream, uint8_t* rdram,
                              uint32_t guestAddress, uint32_t size, std::vector<MpegStreamCallbackEvent>& events);

namespace ps2_stubs {

// With flush, incomplete data at the end is consumed instead of kept.
void demuxPssStream(MpegGlobalState& state, uint32_t mpeg, MpegStreamState& stream,
                    std::vector<MpegStreamCallbackEvent>& events, bool flush);
// Hands the movie PCM of type-1 events (less their 4-byte sub-header) to the
// runtime's host audio player.
void forwardDemuxedAudio(PS2Runtime* runtime, const std::vector<MpegStreamCallbackEvent>& events, const char* stage);

}  // namespace ps2_stubs
