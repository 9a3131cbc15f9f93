/*
 * Decides when a decoded picture is handed out and writes it to guest memory in 16-pixel columns.
 * Times are vertical blanks in 32.32 units. Stamped pictures are placed by the stream's basePts
 * and baseTime, unstamped ones follow the deadline of the picture before. paceReadyStream answers
 * with a wait, a picture or neither, and lets the audio clock drop late pictures first. It changes
 * the shared stream, so its caller holds the MPEG mutex; the two picture writers use only their
 * arguments and need no lock.
 */
#include "audio/calls/mpeg_pacing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/guest_access.h"

namespace {

using Wide = unsigned __int128;

constexpr uint64_t kPtsWrap = uint64_t{1} << 33;
// One vertical blank lasts 1501.5 ticks of the 90 kHz clock, so the conversion counts in pairs to
// stay in whole numbers.
constexpr uint64_t kTicksPerTwoVsyncs = 3003;
constexpr uint64_t kTwoVsyncs = uint64_t{1} << 33;
// frameSeconds = duration x 1001 / (60000 x 2^32).
constexpr double kSecondsPerUnit = 1001.0 / (60000.0 * 4294967296.0);
constexpr uint32_t kColumnPixels = 16;
constexpr uint32_t kSegmentBytes = kColumnPixels * 4;
constexpr uint32_t kBlackWidth = 320;
constexpr uint32_t kBlackHeight = 240;
constexpr uint8_t kOpaque = 0x80;

// Until a frame rate is known, a frame lasts two vertical blanks.
uint64_t frameDurationOf(const MpegStreamState& stream) {
  return stream.frameDuration != 0 ? stream.frameDuration : 2 * kMpegOneVsync;
}

// At least one vsync; repeat_pict adds half a frame per count.
uint64_t displayDuration(uint64_t frameDuration, uint32_t repeat) {
  // A frame of 2 vsyncs with repeat 1 gives 2 x 3 / 2 = 3 vsyncs. The product is formed in 128
  // bits and then capped, so a large repeat cannot wrap to a short duration.
  const Wide half = (Wide{frameDuration} * (uint64_t{repeat} + 2) + 1) >> 1;
  const uint64_t duration = half > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                                         : static_cast<uint64_t>(half);
  return std::max(kMpegOneVsync, duration);
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// When the oldest picture is due on the stream's timeline.
uint64_t dueTime(const MpegStreamState& stream, int64_t pts) {
  // A signed 33-bit difference: a wrap of the presentation clock counts forward.
  int64_t delta = static_cast<int64_t>((static_cast<uint64_t>(pts - stream.basePts)) & (kPtsWrap - 1));
  // Differences of 2^32 or more mean the picture lies before the base. With a base 1000 ticks
  // before the wrap and a pts of 2003, the difference is 3003, two vsyncs forward.
  if (delta >= int64_t{1} << 32) delta -= static_cast<int64_t>(kPtsWrap);
  if (delta >= 0) return saturatingAdd(stream.baseTime, mpegTicksToVsyncUnits(static_cast<uint64_t>(delta)));
  const uint64_t back = mpegTicksToVsyncUnits(static_cast<uint64_t>(-delta));
  return stream.baseTime > back ? stream.baseTime - back : 0;
}

// Drops pictures the audio clock has passed; the next one anchors the timeline.
void catchUpWithAudio(MpegStreamState& stream, double audioSeconds, uint64_t due, MpegPacingStep& step) {
  const double frameSeconds = mpegFrameSeconds(stream);
  // Without armed sync, or with an audio time below the base, nothing is dropped. A single queued
  // picture is always kept so that there is one to show.
  if (stream.syncArmed == 0 || audioSeconds < stream.audioBase || stream.pictures.size() <= 1 ||
      frameSeconds <= 0) {
    return;
  }
  const double progress = std::floor((audioSeconds - stream.audioBase) / frameSeconds);
  const uint64_t expected = stream.sourceBase + static_cast<uint64_t>(progress);
  // Pictures are numbered from 1 in source order, dropped ones included. With sourceBase 1 and 30
  // frames of audio passed, picture 31 is expected; if 20 are gone, next is 21 and up to 10 are
  // dropped.
  const uint64_t next = stream.dropped + stream.served + 1;
  if (expected <= next) return;
  const uint64_t drop = std::min<uint64_t>(stream.pictures.size() - 1, expected - next);
  stream.pictures.erase(stream.pictures.begin(), stream.pictures.begin() + static_cast<std::ptrdiff_t>(drop));
  stream.dropped += drop;
  const int64_t pts = stream.pictures.front().pts;
  // The new front picture takes over the due time of the one it replaces. If it has no timestamp,
  // the base is cleared and the next stamped picture sets it again.
  stream.basePts = pts >= 0 ? pts : -1;
  stream.baseTime = pts >= 0 ? due : 0;
  step.droppedNow = drop;
  step.expectedFrames = expected;
}

// The pixels of one 16-pixel column segment of row y.
void fillSegment(uint8_t* out, const MpegPicture* picture, uint32_t width, uint32_t height, uint32_t column,
                 uint32_t y) {
  // Pixels outside the picture, or all of them when there is none, become black. The source alpha
  // is never copied.
  for (uint32_t i = 0; i < kColumnPixels; ++i) {
    const uint32_t x = column * kColumnPixels + i;
    uint8_t* pixel = out + 4 * i;
    if (picture != nullptr && x < width && y < height) {
      std::memcpy(pixel, picture->pixels.data() + (size_t{y} * width + x) * 4, 3);
    } else {
      std::memset(pixel, 0, 3);
    }
    pixel[3] = kOpaque;
  }
}

void writeColumns(uint8_t* rdram, uint32_t address, const MpegPicture* picture, uint32_t width, uint32_t height) {
  const ps2_stubs::GuestLocation location = ps2_stubs::translateGuestAddress(rdram, address);
  if (location.host == nullptr) return;
  // Both dimensions round up to 16, and each column is stored top to bottom before the next. For
  // 320 x 240 that is 20 columns, the second starting at byte 240 x 64 = 15360.
  const uint32_t columns = (width + kColumnPixels - 1) / kColumnPixels;
  const uint32_t rows = (height + kColumnPixels - 1) / kColumnPixels * kColumnPixels;
  for (uint32_t column = 0; column < columns; ++column) {
    for (uint32_t y = 0; y < rows; ++y) {
      const uint64_t offset = (uint64_t{rows} * column + y) * kSegmentBytes;
      // The buffer never runs on into the start of main RAM.
      if (offset + kSegmentBytes > location.bytesLeft) return;
      fillSegment(location.host + offset, picture, width, height, column, y);
    }
  }
}

}  // namespace

uint64_t mpegTicksToVsyncUnits(uint64_t ticks) {
  // Whole pairs and the remainder are scaled separately, because a 33-bit tick count times 2^33
  // would overflow 64 bits. The remainder is rounded to nearest.
  return (ticks / kTicksPerTwoVsyncs) * kTwoVsyncs +
         ((ticks % kTicksPerTwoVsyncs) * kTwoVsyncs + kTicksPerTwoVsyncs / 2) / kTicksPerTwoVsyncs;
}

double mpegFrameSeconds(const MpegStreamState& stream) {
  return static_cast<double>(frameDurationOf(stream)) * kSecondsPerUnit;
}

MpegPacingStep paceReadyStream(MpegStreamState& stream, uint64_t now, double audioSeconds) {
  MpegPacingStep step;
  if (stream.pictures.empty()) {
    step.width = stream.width;
    step.height = stream.height;
    step.frame = stream.served;
    return step;
  }
  const uint64_t frameDuration = frameDurationOf(stream);
  const MpegPicture& oldest = stream.pictures.front();
  uint64_t duration = displayDuration(frameDuration, oldest.repeat);
  uint64_t due = 0;
  // The first stamped picture is due at once and ties its timestamp to the present.
  if (oldest.pts >= 0 && stream.basePts < 0) {
    stream.basePts = oldest.pts;
    stream.baseTime = now;
    due = now;
  } else {
    if (oldest.pts < 0) {
      if (stream.nextDue == kMpegTimeUnset) stream.nextDue = now;
      due = stream.nextDue;
    } else {
      due = dueTime(stream, oldest.pts);
    }
    if (now < due) {
      step.wait = true;
      // Rounds the due time up to a whole vsync and names the one before it: due 5.5 gives 5. As
      // now < due, due is above zero and the subtraction cannot wrap.
      step.waitVsync = (due + kMpegOneVsync - 1) / kMpegOneVsync - 1;
      return step;
    }
    if (now - due >= duration) {
      // Late by a whole display period: the timeline moves on.
      if (oldest.pts >= 0 && stream.basePts >= 0) stream.baseTime += now - due;
      due = now;
    }
  }
  catchUpWithAudio(stream, audioSeconds, due, step);
  // Dropping may have erased the picture that oldest refers to, so the front is read again.
  if (step.droppedNow != 0) duration = displayDuration(frameDuration, stream.pictures.front().repeat);

  step.picture = std::move(stream.pictures.front());
  stream.pictures.pop_front();
  step.served = true;
  stream.width = static_cast<uint32_t>(step.picture.width);
  stream.height = static_cast<uint32_t>(step.picture.height);
  step.width = stream.width;
  step.height = stream.height;
  step.frame = stream.served++;
  if (stream.syncArmed == 0 && audioSeconds >= 0) {
    stream.syncArmed = 1;
    stream.audioBase = audioSeconds;
    // served already counts this picture, so sourceBase is its number in the source, matched to
    // the audio time at which it was handed out.
    stream.sourceBase = stream.dropped + stream.served;
    step.armedNow = true;
  }
  // nextDue times a following unstamped picture; lastDeadline tells sceMpegIsEnd when this one has
  // been shown long enough.
  stream.nextDue = stream.lastDeadline = saturatingAdd(due, duration);
  return step;
}

void writeMpegPicture(uint8_t* rdram, uint32_t address, const MpegPicture& picture) {
  if (address == 0 || picture.width <= 0 || picture.height <= 0) return;
  const auto width = static_cast<uint32_t>(picture.width);
  const auto height = static_cast<uint32_t>(picture.height);
  // Guarantees that every pixel fillSegment copies lies inside the picture's memory.
  if (picture.pixels.size() < size_t{width} * height * 4) return;
  writeColumns(rdram, address, &picture, width, height);
}

void fillBlackPicture(uint8_t* rdram, uint32_t address, uint32_t width, uint32_t height) {
  if (address == 0) return;
  writeColumns(rdram, address, nullptr, width == 0 ? kBlackWidth : width, height == 0 ? kBlackHeight : height);
}
