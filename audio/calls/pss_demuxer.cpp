/*
 * Appends movie bytes to a stream's pending buffer and cuts packs and PES packets from it, leaving
 * an unfinished one for the next call. mpegGatherGuestBytes walks guest memory and hands chunks to
 * mpegAppendGuestBytes, which runs demuxPssStream; from there demuxPacket sends video to the
 * decoder's front end and audio to the event list. pendingAddresses runs beside the leading bytes
 * of pending and decides whether an event names a guest address or carries a copy. Events are
 * collected, not delivered, here; forwardDemuxedAudio passes the copied PCM to the host player.
 */
#include "audio/calls/pss_demuxer.h"

#include <algorithm>
#include <cstdio>

#include "audio/calls/mpeg_decoder.h"
#include "audio/calls/mpeg_trace_lines.h"
#include "runtime/guest_access.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint8_t kProgramEnd = 0xB9;
constexpr uint8_t kPackHeader = 0xBA;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr size_t kStartCodeBytes = 3;
constexpr size_t kPesHeaderBytes = 6;
constexpr size_t kMpeg1PackBytes = 12;
constexpr size_t kMpeg2PackBytes = 14;
constexpr int32_t kVideoEvent = 0;
constexpr int32_t kPcmEvent = 1;
constexpr int32_t kPrivateDataEvent = 2;
constexpr size_t kPcmSubHeaderBytes = 4;
constexpr uint32_t kMaxDemuxAudioLines = 256;
// Far beyond any packet a movie holds: a bounded packet spans at most 65,541 bytes.
constexpr size_t kMaxUnboundedPacketBytes = 0x100000;

// These packets carry a length but nothing the movie calls use. They are stepped over by that
// length, so that bytes inside them are not taken for start codes.
bool isSkippedStream(uint8_t id) {
  switch (id) {
    case 0xBB: case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF: return true;
    default: return false;
  }
}

bool isVideoStream(uint8_t id) { return id >= 0xE0 && id <= 0xEF; }
bool isAudioStream(uint8_t id) { return id == kPrivateStream1 || (id >= 0xC0 && id <= 0xDF); }

bool isStartCodeAt(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1;
}

// The first start code at or after `from` with its id byte present.
size_t findStartCode(const std::vector<uint8_t>& bytes, size_t from) {
  for (size_t i = from; i + kStartCodeBytes < bytes.size(); ++i) {
    if (isStartCodeAt(bytes, i)) return i;
  }
  return bytes.size();
}

// The first start code prefix at or after `from`.
size_t findStartCodePrefix(const std::vector<uint8_t>& bytes, size_t from) {
  // A packet's end is known as soon as the prefix is there, so unlike findStartCode this accepts
  // one in the last three bytes, before its id has arrived.
  for (size_t i = from; i + kStartCodeBytes <= bytes.size(); ++i) {
    if (isStartCodeAt(bytes, i)) return i;
  }
  return bytes.size();
}

// Joins 3 + 8 + 7 + 8 + 7 = 33 bits from five bytes and drops the marker bits between them. 21 00
// 05 BF 21 gives 65536 + 24448 + 16 = 90000, one second of the 90 kHz clock.
int64_t readTimestamp(const uint8_t* p) {
  return (int64_t{(p[0] >> 1) & 7} << 30) | (int64_t{p[1]} << 22) | (int64_t{p[2] >> 1} << 15) |
         (int64_t{p[3]} << 7) | int64_t{p[4] >> 1};
}

// The caller has ruled out n <= 6, so at begins inside the packet and n - at cannot wrap. Stuffing
// bytes come first, then an optional two-byte buffer size field, then the timestamps.
PesHeader parseMpeg1PesHeader(const uint8_t* p, size_t n) {
  PesHeader header;
  size_t at = kPesHeaderBytes;
  while (at < n && p[at] == 0xFF) ++at;
  if (n - at >= 2 && (p[at] & 0xC0) == 0x40) at += 2;
  if (at < n) {
    const uint8_t flags = p[at];
    if ((flags & 0xF0) == 0x20 && n - at >= 5) {
      header.pts = readTimestamp(p + at);
      at += 5;
    } else if ((flags & 0xF0) == 0x30 && n - at >= 10) {
      header.pts = readTimestamp(p + at);
      header.dts = readTimestamp(p + at + 5);
      at += 10;
    } else if (flags == 0x0F) {
      // 0x0F stands for "no timestamps" and is one byte of header. Any other value that matched no
      // branch is left as the first payload byte.
      at += 1;
    }
  }
  header.payloadOffset = std::min(at, n);
  return header;
}

// An unbounded packet runs to the next start code. One that has none yet
// waits, moved to the head of pending, and its search goes on later from
// the last position it reached; past kMaxUnboundedPacketBytes it ends where
// the bytes end, less the three that may begin a start code, so that
// pending stays bounded.
size_t unboundedPacketLength(MpegStreamState& stream, size_t start, bool flush) {
  const std::vector<uint8_t>& pending = stream.pending;
  const size_t available = pending.size() - start;
  // So few bytes may not hold the packet's header yet, so it waits; with flush nothing more will
  // come and the rest counts as the packet.
  if (available <= 9) return flush ? available : 0;
  // Begins behind the six fixed bytes, so the packet does not find its own start code and end at
  // length 0.
  const size_t from = start + kPesHeaderBytes;
  // The saved position applies to a packet at the head of pending; one further in is searched from
  // its own header.
  const size_t next = findStartCodePrefix(pending, start == 0 ? std::max(from, stream.pendingSearchedTo) : from);
  if (next < pending.size()) return next - start;
  if (flush) return available;
  if (available > kMaxUnboundedPacketBytes) return available - kStartCodeBytes;
  // The packet waits at the head of pending, where the search goes on.
  stream.pendingSearchedTo = pending.size() - (kStartCodeBytes - 1);
  return 0;
}

// The packet that starts at `start`: its length, or 0 while it is incomplete.
size_t pesPacketLength(MpegStreamState& stream, size_t start, bool flush) {
  const std::vector<uint8_t>& pending = stream.pending;
  const size_t available = pending.size() - start;
  // The field counts the bytes after itself: 07 EC declares 2028, so the packet spans 2034. Zero
  // means that no length was declared.
  const size_t declared = (size_t{pending[start + 4]} << 8) | pending[start + 5];
  if (declared == 0) return unboundedPacketLength(stream, start, flush);
  if (available >= declared + kPesHeaderBytes) return declared + kPesHeaderBytes;
  return flush ? available : 0;
}

// Handles one packet whose length is settled. Ids that are neither video nor audio, and packets
// without payload, leave no trace; the caller still steps over them.
void demuxPacket(MpegGlobalState& state, uint32_t mpeg, MpegStreamState& stream, size_t start, size_t length,
                 std::vector<MpegStreamCallbackEvent>& events) {
  const uint8_t id = stream.pending[start + 3];
  if (!isVideoStream(id) && !isAudioStream(id)) return;
  // Points into pending, which must not grow or shrink before this packet is done; demuxPssStream
  // consumes bytes on leaving its loop, not between packets.
  const uint8_t* packet = stream.pending.data() + start;
  const PesHeader header = parsePesHeader(packet, length);
  if (header.payloadOffset >= length) return;
  const uint8_t* payload = packet + header.payloadOffset;
  const auto payloadLength = static_cast<uint32_t>(length - header.payloadOffset);
  const size_t payloadIndex = start + header.payloadOffset;
  // pendingAddresses may be shorter than pending. A payload that begins past its end has no guest
  // address, and 0 stands in for it.
  const bool inGuestMemory = payloadIndex < stream.pendingAddresses.size();
  const auto guestAddress = inGuestMemory ? static_cast<uint32_t>(stream.pendingAddresses[payloadIndex]) : 0u;
  if (isVideoStream(id)) {
    // The event is for the game's own video callbacks. The decoder gets the payload either way,
    // with or without an address.
    if (inGuestMemory) {
      addGuestPayloadEvent(state, mpeg, kVideoEvent, guestAddress, payloadLength, events, header.pts, header.dts);
    }
    mpegFeedVideo(state, stream, payload, payloadLength, header.pts, header.dts);
    return;
  }
  // The same payload is announced twice, first as PCM and then as private data. Which callbacks
  // the game registered decides who receives it.
  for (const int32_t type : {kPcmEvent, kPrivateDataEvent}) {
    if (inGuestMemory) {
      addGuestPayloadEvent(state, mpeg, type, guestAddress, payloadLength, events, header.pts, header.dts);
    } else {
      addHostPayloadEvent(mpeg, type, payload, payloadLength, events, header.pts, header.dts);
    }
  }
}

// Stamping the generation makes mpegAppendGuestBytes drop later bytes until the generation
// changes. The flush brings out the pictures the decoder was still holding.
void endStreamAtProgramEnd(MpegGlobalState& state, MpegStreamState& stream) {
  stream.streamEnded = 1;
  stream.generation = state.generation;
  if (stream.decoder) stream.decoder->flush(stream.pictures);
}

}  // namespace

PesHeader parsePesHeader(const uint8_t* packet, size_t length) {
  PesHeader header;
  if (length <= kPesHeaderBytes) {
    header.payloadOffset = length;
    return header;
  }
  // The top bits 10 mark an MPEG-2 header, whose fixed part reaches through byte 8. Anything else
  // is read as MPEG-1.
  if (length <= 8 || (packet[6] & 0xC0) != 0x80) return parseMpeg1PesHeader(packet, length);
  // Byte 8 gives the size of the optional fields. With 10 there, the payload begins at 19, PTS
  // fills bytes 9 to 13 and DTS 14 to 18; the tests against 13 and 18 make sure a flagged
  // timestamp lies inside the header.
  header.payloadOffset = std::min<size_t>(9 + size_t{packet[8]}, length);
  if ((packet[7] & 0x80) != 0 && header.payloadOffset > 13) header.pts = readTimestamp(packet + 9);
  if ((packet[7] & 0xC0) == 0xC0 && header.payloadOffset > 18) header.dts = readTimestamp(packet + 14);
  return header;
}

void addGuestPayloadEvent(const MpegGlobalState& state, uint32_t mpeg, int32_t type, uint32_t guestAddress,
                          uint32_t length, std::vector<MpegStreamCallbackEvent>& events, int64_t pts, int64_t dts) {
  // The callbacks are looked up now and travel with the event. Without one for this type no event
  // is made.
  std::vector<MpegRegisteredCallback> callbacks = findStreamCallbacks(state, mpeg, type);
  if (callbacks.empty()) return;
  MpegStreamCallbackEvent& event = events.emplace_back();
  event.mpeg = static_cast<int32_t>(mpeg);
  event.type = type;
  event.data = guestAddress;
  event.len = length;
  event.pts = pts;
  event.dts = dts;
  event.callbacks = std::move(callbacks);
}

// The payload is copied because the bytes in pending are consumed while the event lives on. The
// event gets neither a guest address nor callbacks here.
void addHostPayloadEvent(uint32_t mpeg, int32_t type, const uint8_t* bytes, uint32_t length,
                         std::vector<MpegStreamCallbackEvent>& events, int64_t pts, int64_t dts) {
  if (bytes == nullptr || length == 0) return;
  MpegStreamCallbackEvent& event = events.emplace_back();
  event.mpeg = static_cast<int32_t>(mpeg);
  event.type = type;
  event.len = length;
  event.pts = pts;
  event.dts = dts;
  event.payload.assign(bytes, bytes + length);
}

void mpegAppendGuestBytes(MpegGlobalState& state, uint32_t mpeg, MpegStreamState& stream, const uint8_t* bytes,
                          size_t length, uint32_t guestAddress, std::vector<MpegStreamCallbackEvent>& events,
                          bool recordAddresses) {
  if (bytes == nullptr || length == 0) return;
  // Bytes of a new generation must not join leftovers of the old one, so the stream is renewed
  // before anything is appended.
  if (stream.sawInput != 0 && stream.generation != state.generation) renewMpegStream(state, stream, false);
  if (stream.streamEnded != 0) {
    if (stream.generation == state.generation) {
      // Bytes after the program end are dropped, but still count as input seen.
      stream.sawInput = 1;
      return;
    }
    renewMpegStream(state, stream, false);
  }
  if (stream.sawInput == 0) {
    stream.generation = state.generation;
    stream.sawInput = 1;
  }
  // Addresses name the leading bytes of pending only: after bytes without an
  // address, later ones get none either.
  const bool record = recordAddresses && stream.pendingAddresses.size() == stream.pending.size();
  stream.pending.insert(stream.pending.end(), bytes, bytes + length);
  if (record) {
    // One address is stored per byte, so that demuxPacket can look up a payload by its index in
    // pending.
    for (size_t k = 0; k < length; ++k) {
      stream.pendingAddresses.push_back(static_cast<int32_t>(guestAddress + static_cast<uint32_t>(k)));
    }
  }
  ps2_stubs::demuxPssStream(state, mpeg, stream, events, false);
}

// Chunks are demultiplexed one by one as they are found. A packet cut by a region's end waits in
// pending and is completed by the next chunk.
uint32_t mpegGatherGuestBytes(MpegGlobalState& state, uint32_t mpeg, MpegStreamState& stream, uint8_t* rdram,
                              uint32_t guestAddress, uint32_t size, std::vector<MpegStreamCallbackEvent>& events) {
  uint32_t taken = 0;
  while (taken < size) {
    const uint32_t address = guestAddress + taken;
    const ps2_stubs::GuestLocation location = ps2_stubs::translateGuestAddress(rdram, address);
    if (location.host == nullptr) break;
    const uint32_t chunk = std::min(size - taken, location.bytesLeft);
    mpegAppendGuestBytes(state, mpeg, stream, location.host, chunk, address, events, true);
    taken += chunk;
  }
  return taken;
}

namespace ps2_stubs {

void demuxPssStream(MpegGlobalState& state, uint32_t mpeg, MpegStreamState& stream,
                    std::vector<MpegStreamCallbackEvent>& events, bool flush) {
  const std::vector<uint8_t>& pending = stream.pending;
  // Position moves over finished packets while pending stays as it is; the bytes are removed in
  // one go on each way out.
  size_t position = 0;
  for (;;) {
    const size_t size = pending.size();
    if (stream.streamEnded != 0) {
      stream.consumePending(size);
      return;
    }
    const size_t start = findStartCode(pending, position);
    if (start == size) {
      // The last three bytes may begin a start code. With ten bytes left and no code among them,
      // seven go and three stay; three or fewer stay whole, unless flush drops them.
      const bool keepTail = !flush && size - position >= kStartCodeBytes + 1;
      stream.consumePending(flush ? size : keepTail ? size - kStartCodeBytes : position);
      return;
    }
    position = start;
    const size_t available = size - start;
    const uint8_t id = pending[start + 3];
    if (id == kProgramEnd) {
      endStreamAtProgramEnd(state, stream);
      stream.consumePending(size);
      return;
    }
    // Incomplete data waits for more; at the end of the stream it is dropped.
    const auto stopAtIncomplete = [&] { stream.consumePending(flush ? size : position); };
    if (id == kPackHeader) {
      // The top bits 01 of byte 4 mark an MPEG-2 pack, 14 bytes plus the stuffing count in the low
      // bits of byte 13: 0xFA there gives 16. Until byte 13 has arrived, the base length of 14
      // makes the pack wait.
      const bool mpeg2 = available > 4 && (pending[start + 4] & 0xC0) == 0x40;
      const size_t length = !mpeg2 ? kMpeg1PackBytes
                            : available > 13 ? kMpeg2PackBytes + (pending[start + 13] & 7) : kMpeg2PackBytes;
      if (available < 5 || available < length) return stopAtIncomplete();
      position += length;
      continue;
    }
    // The length field ends at byte 5; before that the packet's size cannot be read.
    if (available < kPesHeaderBytes) return stopAtIncomplete();
    if (isSkippedStream(id)) {
      const size_t length = ((size_t{pending[start + 4]} << 8) | pending[start + 5]) + kPesHeaderBytes;
      if (available < length) return stopAtIncomplete();
      position += length;
      continue;
    }
    const size_t length = pesPacketLength(stream, start, flush);
    if (length == 0) return stopAtIncomplete();
    demuxPacket(state, mpeg, stream, start, length, events);
    position += length;
  }
}

void forwardDemuxedAudio(PS2Runtime* runtime, const std::vector<MpegStreamCallbackEvent>& events, const char* stage) {
  if (runtime == nullptr) return;
  uint32_t packets = 0;
  uint64_t pcmBytes = 0;
  for (const MpegStreamCallbackEvent& event : events) {
    // Private-data events hold the same bytes as the PCM ones and are passed over, so nothing
    // plays twice. Events that name guest memory have an empty payload and drop out here too.
    if (event.type != kPcmEvent || event.payload.size() <= kPcmSubHeaderBytes) continue;
    runtime->hostAudio.submitMovieAudio(event.payload.data() + kPcmSubHeaderBytes,
                                        event.payload.size() - kPcmSubHeaderBytes);
    ++packets;
    pcmBytes += event.payload.size() - kPcmSubHeaderBytes;
  }
  static CappedLines lines(kMaxDemuxAudioLines);
  // Calls without audio return before a line number is drawn, so they use up none of the cap.
  if (packets == 0) return;
  const uint32_t line = mpegTraceLine(lines);
  if (line == 0) return;
  std::fprintf(stderr, "[vorlane:boot170-demux-audio] n=%u stage=%s packets=%u pcmBytes=%llu\n", line,
               stage != nullptr ? stage : "unknown", packets, static_cast<unsigned long long>(pcmBytes));
}

}  // namespace ps2_stubs
