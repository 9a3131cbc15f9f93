/*
 * Prints the verbose stderr lines of the picture calls and changes nothing in the stream it is
 * given. Each entry point first checks whether tracing is on and, for repeated lines, whether the
 * quota is spent. traceServedPicture fans one served picture out to four helpers, which each
 * decide whether they have something to report. The synchronisation lines share progressOf, which
 * measures video and audio from the bases stored when the catch-up was armed. The quotas live in
 * function statics, so all streams draw on the same ones.
 */
#include "audio/calls/mpeg_picture_traces.h"

#include <cstdio>

#include "audio/calls/mpeg_trace_lines.h"

namespace {

// Compared with the call number itself, so the enter, resume, ready and wait lines of one call
// appear or vanish together. The other kTraced limits each cap one kind of line.
constexpr uint32_t kTracedCalls = 64;
constexpr uint32_t kTracedRefills = 256;
constexpr uint32_t kTracedDrains = 32;
constexpr uint32_t kTracedFrames = 32;
constexpr uint32_t kTracedDrops = 256;
// At two vertical blanks per picture, 300 served pictures are about ten seconds of film between
// samples.
constexpr uint32_t kServedPerSample = 300;

using Count = unsigned long long;

bool tracesCall(uint32_t call) { return mpegTracesOn() && call <= kTracedCalls; }

// How far the video and the movie audio have come since the catch-up was armed.
struct SyncProgress {
  uint64_t source = 0;  // pictures dropped and served
  double audio = 0.0;   // seconds of movie audio past audioBase, 0 before it
  double video = 0.0;   // seconds of the pictures past sourceBase
};

// Dropped pictures count as progress too, since the film has moved past them. Example: with
// sourceBase 100, 5 dropped and 125 served, source is 130, and the 30 pictures past the base at
// 0.04 s each make video 1.2 s.
SyncProgress progressOf(const MpegStreamState& stream, double audioSeconds) {
  SyncProgress progress;
  progress.source = stream.dropped + stream.served;
  // A negative clock, meaning no movie audio, ends up as 0 here because audioBase starts at 0.
  progress.audio = audioSeconds >= stream.audioBase ? audioSeconds - stream.audioBase : 0.0;
  // The counts are unsigned, so subtracting a larger base would wrap to a huge number; video stays
  // 0 until the base is passed.
  if (progress.source > stream.sourceBase) {
    progress.video = static_cast<double>(progress.source - stream.sourceBase) * mpegFrameSeconds(stream);
  }
  return progress;
}

void traceDrop(const MpegStreamState& stream, const MpegPacingStep& step, double audioSeconds) {
  static CappedLines lines(kTracedDrops);
  // Tested before a line number is requested, so that pictures served without a drop do not use up
  // the quota.
  if (step.droppedNow == 0) return;
  const uint32_t n = mpegTraceLine(lines);
  if (n == 0) return;
  // sourceProgress is the whole count of dropped and served pictures, not reduced by sourceBase,
  // while audioProgress is counted from audioBase.
  std::fprintf(stderr,
               "[vorlane:boot175-av-sync] stage=drop n=%u drop=%llu totalDropped=%llu served=%u sourceProgress=%llu "
               "expected=%llu audio=%.3f audioProgress=%.3f frameSeconds=%.6f queued=%zu\n",
               n, static_cast<Count>(step.droppedNow), static_cast<Count>(stream.dropped), stream.served,
               static_cast<Count>(stream.dropped + stream.served), static_cast<Count>(step.expectedFrames),
               audioSeconds, progressOf(stream, audioSeconds).audio, mpegFrameSeconds(stream),
               stream.pictures.size());
}

void traceArmed(const MpegStreamState& stream, const MpegPacingStep& step) {
  if (!step.armedNow || !mpegTracesOn()) return;
  const double frameSeconds = mpegFrameSeconds(stream);
  // A frame time of 0 prints a nominal rate of 0 instead of dividing by it.
  std::fprintf(stderr,
               "[vorlane:boot175-av-sync] stage=armed served=%u dropped=%llu sourceBase=%llu audioBase=%.3f "
               "frameSeconds=%.6f nominalFps=%.3f\n",
               stream.served, static_cast<Count>(stream.dropped), static_cast<Count>(stream.sourceBase),
               stream.audioBase, frameSeconds, frameSeconds > 0 ? 1.0 / frameSeconds : 0.0);
}

// Prints only for an armed stream whose audio has reached audioBase, at 300, 600 and so on served
// pictures. Drift is audio minus video: 10.2 s against 10.0 s gives 0.200, so a positive value
// means the video lags.
void traceSample(const MpegStreamState& stream, double audioSeconds) {
  if (!mpegTracesOn() || stream.syncArmed == 0 || audioSeconds < stream.audioBase ||
      stream.served % kServedPerSample != 0) {
    return;
  }
  const SyncProgress progress = progressOf(stream, audioSeconds);
  std::fprintf(stderr,
               "[vorlane:boot175-av-sync] stage=sample served=%u dropped=%llu sourceProgress=%llu audioProgress=%.3f "
               "videoProgress=%.3f drift=%.3f\n",
               stream.served, static_cast<Count>(stream.dropped), static_cast<Count>(progress.source), progress.audio,
               progress.video, progress.audio - progress.video);
}

void traceFrame(uint32_t mpeg, uint32_t image, const MpegStreamState& stream, const MpegPacingStep& step) {
  static CappedLines lines(kTracedFrames);
  if (mpegTraceLine(lines) == 0) return;
  std::fprintf(stderr, "[vorlane:mpeg-frame] mpeg=0x%x image=0x%x generation=%lld frame=%u queued=%zu size=%ux%u\n",
               mpeg, image, static_cast<long long>(stream.generation), step.frame, stream.pictures.size(), step.width,
               step.height);
}

}  // namespace

void traceGetPictureEnter(uint32_t call, uint32_t mpeg, uint32_t image, uint64_t tick) {
  if (!tracesCall(call)) return;
  std::fprintf(stderr, "[vorlane:mpeg-getpic-enter] call=%u mpeg=0x%x image=0x%x tick=%llu\n", call, mpeg, image,
               static_cast<Count>(tick));
}

// The number of the wait becomes part of the tag, so the enum values 1 and 2 show up in the output
// and renumbering them changes it.
void traceGetPictureResume(MpegPictureWait wait, uint32_t call, uint64_t tick, int64_t v0) {
  if (!tracesCall(call)) return;
  std::fprintf(stderr, "[vorlane:mpeg-getpic-resume-%u] tick=%llu v0=%lld\n", static_cast<unsigned>(wait),
               static_cast<Count>(tick), static_cast<long long>(v0));
}

void traceGetPictureReady(uint32_t call, const MpegStreamState& stream, uint64_t tick) {
  if (!tracesCall(call)) return;
  std::fprintf(stderr,
               "[vorlane:mpeg-getpic-ready] call=%u queued=%zu served=%u streamEnded=%u decoderFailed=0 sawInput=%u "
               "tick=%llu\n",
               call, stream.pictures.size(), stream.served, stream.streamEnded, stream.sawInput,
               static_cast<Count>(tick));
}

void traceGetPictureWaitVsync(uint32_t call, uint64_t tick, uint64_t eligible, size_t queued) {
  if (!tracesCall(call)) return;
  std::fprintf(stderr, "[vorlane:mpeg-getpic-wait-vsync] call=%u current=%llu eligible=%llu queued=%zu\n", call,
               static_cast<Count>(tick), static_cast<Count>(eligible), queued);
}

void traceGetPictureRefill(uint32_t mpeg, size_t queueBefore, uint64_t accepted, size_t queueAfter) {
  static CappedLines lines(kTracedRefills);
  const uint32_t n = mpegTraceLine(lines);
  if (n == 0) return;
  std::fprintf(stderr, "[vorlane:boot167-getpic-refill] n=%u mpeg=0x%x queueBefore=%zu accepted=%llu queueAfter=%zu\n",
               n, mpeg, queueBefore, static_cast<Count>(accepted), queueAfter);
}

void traceStagedDrain(uint32_t mpeg, size_t events, size_t stillStaged) {
  static CappedLines lines(kTracedDrains);
  // An empty drain returns before it can take one of the 32 numbered lines.
  if (events == 0) return;
  const uint32_t n = mpegTraceLine(lines);
  if (n == 0) return;
  std::fprintf(stderr, "[vorlane:boot144-host-audio] stage=drain n=%u mpeg=0x%x events=%zu pending=%zu\n", n, mpeg,
               events, stillStaged);
}

// The mutex the caller holds keeps the counters and the queue the same across all four lines. A
// drop is reported before the picture that was served after it.
void traceServedPicture(uint32_t mpeg, uint32_t image, const MpegStreamState& stream, const MpegPacingStep& step,
                        double audioSeconds) {
  traceDrop(stream, step, audioSeconds);
  traceArmed(stream, step);
  traceSample(stream, audioSeconds);
  traceFrame(mpeg, image, stream, step);
}

// Checks neither syncArmed nor finalTraceDone, so the caller must see to it that the line comes
// once and for an armed stream. Without an audio clock audioProgress is 0 and the drift is the
// video progress negated: 12 s of video prints -12.000.
void traceFinalSync(const MpegStreamState& stream, double audioSeconds) {
  if (!mpegTracesOn()) return;
  const SyncProgress progress = progressOf(stream, audioSeconds);
  std::fprintf(stderr,
               "[vorlane:boot175-av-sync] stage=final served=%u dropped=%llu sourceProgress=%llu audioProgress=%.3f "
               "videoProgress=%.3f drift=%.3f frameSeconds=%.6f\n",
               stream.served, static_cast<Count>(stream.dropped), static_cast<Count>(progress.source), progress.audio,
               progress.video, progress.audio - progress.video, mpegFrameSeconds(stream));
}
