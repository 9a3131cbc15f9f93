// The video front end of a movie stream: frame-rate sniffing, resynchronising
// on a clean sequence header, and the hand-over to the decoder.
#include <algorithm>

#include "audio/calls/mpeg_decoder.h"

namespace {

constexpr uint8_t kSequenceHeader = 0xB3;
constexpr uint8_t kExtension = 0xB5;
constexpr uint8_t kSequenceEnd = 0xB7;
constexpr uint8_t kSequenceExtensionId = 1;
constexpr size_t kHeaderTailBytes = 4096;
constexpr size_t kMaxResyncBytes = 0x200000;
constexpr size_t kKeptResyncBytes = 3;

// Reads four bytes from at without a range check, so the caller keeps at + 3 inside the buffer.
bool isStartCode(const std::vector<uint8_t>& bytes, size_t at, uint8_t code) {
  return bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && bytes[at + 3] == code;
}

bool isStartCodePrefix(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1;
}

uint8_t frameRateCodeAt(const std::vector<uint8_t>& bytes, size_t header) { return bytes[header + 7] & 0xF; }

bool isKnownFrameRate(uint8_t code) { return code >= 1 && code <= 8; }

// A sequence header with a picture size and a known frame rate.
bool isCleanSequenceHeader(const std::vector<uint8_t>& bytes, size_t at) {
  if (!isStartCode(bytes, at, kSequenceHeader)) return false;
  // Both sizes are 12 bits wide and share the middle byte. With 2D 01 E0 at at + 4, horizontal is
  // 0x2D0 = 720 and vertical is 0x1E0 = 480.
  const uint32_t horizontal = (uint32_t{bytes[at + 4]} << 4) | (bytes[at + 5] >> 4);
  const uint32_t vertical = (uint32_t{bytes[at + 5] & 0xFu} << 8) | bytes[at + 6];
  return horizontal != 0 && vertical != 0 && isKnownFrameRate(frameRateCodeAt(bytes, at));
}

void keepLast(std::vector<uint8_t>& bytes, size_t keep) {
  if (bytes.size() > keep) bytes.erase(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(keep));
}

bool containsSequenceEnd(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i + 3 < length; ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == kSequenceEnd) return true;
  }
  return false;
}

// Drops everything before the first clean sequence header; false when none
// is buffered. The search goes on where the last one stopped: the positions
// before it cannot begin a clean header.
bool resynchronise(MpegStreamState& stream) {
  std::vector<uint8_t>& buffer = stream.resyncBuffer;
  if (buffer.size() < 8) return false;
  for (size_t i = stream.resyncSearchedTo; i + 7 < buffer.size(); ++i) {
    if (!isCleanSequenceHeader(buffer, i)) continue;
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(i));
    stream.resyncSearchedTo = 0;
    return true;
  }
  // The last seven positions could not be tested for lack of a full eight-byte header. With 100
  // bytes buffered, 0 to 92 were tested and the next search begins at 93.
  stream.resyncSearchedTo = buffer.size() - 7;
  return false;
}

void clearResyncBuffer(MpegStreamState& stream) {
  stream.resyncBuffer.clear();
  stream.resyncSearchedTo = 0;
}

// Pictures and times from before the gap must not mix with those after it, so the decoder, the
// queue and the time base go together. The resync buffer is left alone because mpegFeedVideo feeds
// it next.
void restartTimeline(MpegStreamState& stream) {
  if (stream.frameDuration == 0) stream.frameDuration = 2 * kMpegOneVsync;
  stream.needsResync = 0;
  stream.decoder.reset();
  stream.nextDue = kMpegTimeUnset;
  stream.lastDeadline = kMpegTimeUnset;
  stream.basePts = -1;
  stream.baseTime = 0;
  stream.pictures.clear();
}

}  // namespace

// Works on a tail kept across calls, so a header or extension split between two packets is found
// once its rest arrives. The rate found replaces the stream's former one.
void sniffSequenceHeader(MpegStreamState& stream, const uint8_t* bytes, size_t length) {
  std::vector<uint8_t>& tail = stream.headerTail;
  tail.insert(tail.end(), bytes, bytes + length);
  keepLast(tail, kHeaderTailBytes);
  if (tail.size() < 8) return;
  size_t header = tail.size();
  // Runs backwards so that the newest usable header wins. The decrement sits in the test because i
  // is unsigned: with eight bytes, i starts at 1 and the body runs once, with 0.
  for (size_t i = tail.size() - 8 + 1; i-- > 0;) {
    if (isStartCode(tail, i, kSequenceHeader) && isKnownFrameRate(frameRateCodeAt(tail, i))) {
      header = i;
      break;
    }
  }
  if (header == tail.size()) return;
  const uint8_t code = frameRateCodeAt(tail, header);
  stream.frameRateCode = code;
  stream.frameRateExtN = 0;
  stream.frameRateExtD = 0;
  stream.hasSequenceExtension = 0;
  stream.frameDuration = mpegFrameDuration(code, 0, 0);
  for (size_t i = header + 8; i + 9 < tail.size(); ++i) {
    if (!isStartCodePrefix(tail, i)) continue;
    // A newer header with an unknown rate code ends the search, so its extension is not taken for
    // this header's.
    if (tail[i + 3] == kSequenceHeader) break;
    if (tail[i + 3] == kExtension && (tail[i + 4] >> 4) == kSequenceExtensionId) {
      // Byte 9 carries both parts of the rate extension: 0x41 gives N = 2 and D = 1.
      stream.frameRateExtN = (tail[i + 9] >> 5) & 3;
      stream.frameRateExtD = tail[i + 9] & 0x1F;
      stream.hasSequenceExtension = 1;
      stream.frameDuration = mpegFrameDuration(code, stream.frameRateExtN, stream.frameRateExtD);
      break;
    }
  }
  if (stream.frameDuration == 0) stream.frameDuration = 2 * kMpegOneVsync;
}

void mpegFeedVideo(MpegGlobalState& state, MpegStreamState& stream, const uint8_t* bytes, size_t length, int64_t pts,
                   int64_t dts) {
  if (bytes == nullptr || length == 0) return;
  stream.sawInput = 1;
  sniffSequenceHeader(stream, bytes, length);
  if (stream.needsResync != 0) {
    stream.resyncBuffer.insert(stream.resyncBuffer.end(), bytes, bytes + length);
    if (stream.resyncBuffer.size() > kMaxResyncBytes) {
      // Three bytes are enough to keep the beginning of a start code whose last byte has yet to
      // come.
      keepLast(stream.resyncBuffer, kKeptResyncBytes);
      stream.resyncSearchedTo = 0;
    }
    if (!resynchronise(stream)) return;
    restartTimeline(stream);
    // From here bytes points into resyncBuffer, which therefore must stay untouched until feed has
    // returned.
    bytes = stream.resyncBuffer.data();
    length = stream.resyncBuffer.size();
  }
  if (containsSequenceEnd(bytes, length)) {
    stream.sawSequenceEnd = 1;
    stream.generation = state.generation;
  }
  if (!stream.decoder) stream.decoder = std::make_unique<MpegDecoder>();
  if (stream.decoder->feed(bytes, length, stream.pictures, pts, dts)) {
    clearResyncBuffer(stream);
    // After the program end no further input will push out the pictures the decoder still holds.
    if (stream.streamEnded != 0) stream.decoder->flush(stream.pictures);
    return;
  }
  // A failed feed costs the decoder; the following packets are collected until a clean sequence
  // header allows a new one.
  stream.decoder.reset();
  stream.needsResync = 1;
  clearResyncBuffer(stream);
}
