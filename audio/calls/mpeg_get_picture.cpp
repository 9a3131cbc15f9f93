// sceMpegGetPicture, where a movie is paced, and sceMpegIsEnd, which decides
// when it is over.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "audio/calls/mpeg_call_support.h"
#include "audio/calls/mpeg_cd_stream.h"
#include "audio/calls/mpeg_guest_words.h"
#include "audio/calls/mpeg_pacing.h"
#include "audio/calls/mpeg_stream_callbacks.h"
#include "audio/calls/mpeg_stubs.h"
#include "common/env_flags.h"

namespace {

constexpr int32_t kMpegWaitId = 1;
constexpr size_t kMaxQueuedForRefill = 112;
constexpr uint64_t kRefillBytes = 0x100000;
constexpr uint32_t kTracedCalls = 64;
constexpr uint32_t kTracedFrames = 32;
constexpr uint32_t kTracedDrops = 256;

std::atomic<uint32_t> getPictureCalls{0};

bool verbose() {
  static const bool flag = envFlag("VORLANE_VERBOSE_LOGS");
  return flag;
}

bool traced(std::atomic<uint32_t>& counter, uint32_t limit) {
  return verbose() && counter.fetch_add(1, std::memory_order_relaxed) < limit;
}

// While the host feed runs, a stream short of pictures asks the drive for more.
void refillWhenShort(PS2Runtime* runtime, uint32_t mpeg) {
  {
    std::lock_guard lock(mpegMutex());
    MpegGlobalState& state = mpegGlobalState();
    const MpegStreamState* stream = findMpegStream(state, mpeg);
    if (stream == nullptr || stream->generation != state.generation || state.producerEnded != 0 ||
        stream->sawInput == 0 || stream->pictures.size() > kMaxQueuedForRefill) {
      return;
    }
  }
  if (runtime == nullptr) return;
  const uint64_t accepted = ps2_stubs::mpegRefillCdStream(runtime, kRefillBytes);
  static std::atomic<uint32_t> lines{0};
  if (accepted != 0 && traced(lines, 256)) {
    std::fprintf(stderr, "[vorlane:boot167-getpic-refill] mpeg=0x%x accepted=%llu\n", mpeg,
                 static_cast<unsigned long long>(accepted));
  }
}

void resumeGetPicture(PS2Runtime* runtime, R5900Context& ctx) {
  // A negative wake result (the stream was deleted) is the call's answer.
  if (ctx.r[ps2_stubs::kRegV0].s32[0] < 0) return;
  ps2_stubs::sceMpegGetPicture(runtime->memory.rdram(), &ctx, runtime);
}

void traceServed(uint32_t mpeg, uint32_t image, const MpegStreamState& stream, const MpegPacingStep& step) {
  static std::atomic<uint32_t> frames{0};
  if (traced(frames, kTracedFrames)) {
    std::fprintf(stderr, "[vorlane:mpeg-frame] mpeg=0x%x image=0x%x generation=%lld frame=%u queued=%zu size=%ux%u\n",
                 mpeg, image, static_cast<long long>(stream.generation), step.frame, stream.pictures.size(),
                 step.width, step.height);
  }
  static std::atomic<uint32_t> drops{0};
  if (step.droppedNow != 0 && traced(drops, kTracedDrops)) {
    std::fprintf(stderr, "[vorlane:boot175-av-sync] stage=drop drop=%llu totalDropped=%llu served=%u queued=%zu\n",
                 static_cast<unsigned long long>(step.droppedNow), static_cast<unsigned long long>(stream.dropped),
                 stream.served, stream.pictures.size());
  }
}

// The sceMpeg record's size and frame words and the work area's picture words.
void writeCallResult(uint8_t* rdram, const R5900Context* ctx, const MpegPacingStep& step) {
  const uint32_t mpeg = ps2_stubs::argU32(ctx, 0);
  const uint32_t image = ps2_stubs::argU32(ctx, 1);
  storeMpegGuestWord(rdram, mpeg, step.width);
  storeMpegGuestWord(rdram, mpeg + 4, step.height);
  storeMpegGuestWord(rdram, mpeg + 8, step.frame);
  uint32_t work = 0;
  if (!ps2_stubs::tryReadGuestU32Direct(rdram, mpeg + 0x40, work) || work == 0) return;
  storeMpegGuestWord(rdram, work + 0xB0, 1);
  storeMpegGuestWord(rdram, work + 0xD8, (image & 0x0FFFFFFF) | 0x20000000);
  storeMpegGuestDoubleword(rdram, work + 0xDC, 0);
  storeMpegGuestWord(rdram, work + 0xE4, ps2_stubs::argU32(ctx, 2));
}

}  // namespace

namespace ps2_stubs {

void sceMpegGetPicture(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t call = getPictureCalls.fetch_add(1, std::memory_order_relaxed) + 1;
  const uint32_t mpeg = argU32(ctx, 0);
  const uint32_t image = argU32(ctx, 1);
  if (verbose() && call <= kTracedCalls) {
    std::fprintf(stderr, "[vorlane:mpeg-getpic-enter] call=%u mpeg=0x%x image=0x%x tick=%llu\n", call, mpeg, image,
                 static_cast<unsigned long long>(mpegNow(runtime) >> 32));
  }
  if (runtime != nullptr) runtime->hostAudio.pumpMovieAudio();
  const double audio = movieAudioSeconds(runtime);
  refillWhenShort(runtime, mpeg);
  deliverOneStagedEvent(rdram, ctx, runtime, mpeg);

  const auto resume = [runtime](R5900Context& context) { resumeGetPicture(runtime, context); };
  MpegPacingStep step;
  {
    std::unique_lock lock(mpegMutex());
    MpegGlobalState& state = mpegGlobalState();
    MpegStreamState& stream = mpegStream(state, mpeg);
    const bool ready = !stream.pictures.empty() || state.producerEnded != 0 || stream.streamEnded != 0;
    // Without a scheduler nothing can wait: the call answers without a picture.
    if (!ready && !hasMpegClock(runtime)) return setMpegResult(ctx, 0);
    if (!ready) {
      lock.unlock();
      runtime->scheduler()->blockCurrentThread(EeWaitKind::Mpeg, kMpegWaitId, mpeg, resume);
    }
    if (verbose() && call <= kTracedCalls) {
      std::fprintf(stderr, "[vorlane:mpeg-getpic-ready] call=%u queued=%zu served=%u streamEnded=%u tick=%llu\n",
                   call, stream.pictures.size(), stream.served, stream.streamEnded,
                   static_cast<unsigned long long>(mpegNow(runtime) >> 32));
    }
    step = paceReadyStream(stream, mpegNow(runtime), audio);
    if (step.wait && !hasMpegClock(runtime)) return setMpegResult(ctx, 0);
    if (step.wait) {
      lock.unlock();
      if (verbose() && call <= kTracedCalls) {
        std::fprintf(stderr, "[vorlane:mpeg-getpic-wait-vsync] call=%u eligible=%llu\n", call,
                     static_cast<unsigned long long>(step.waitVsync + 1));
      }
      runtime->scheduler()->blockUntilVsync(step.waitVsync, -1, resume);
    }
    if (step.served) traceServed(mpeg, image, stream, step);
  }
  writeCallResult(rdram, ctx, step);
  if (step.served && image != 0) {
    writeMpegPicture(rdram, image, step.picture);
  } else if (!step.served && step.frame == 0) {
    fillBlackPicture(rdram, image, step.width, step.height);
  }
  setMpegResult(ctx, 0);
}

void sceMpegIsEnd(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t mpeg = argU32(ctx, 0);
  const double audio = movieAudioSeconds(runtime);
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  MpegStreamState& stream = mpegStream(state, mpeg);
  const bool cdEnded = state.producerEnded != 0 && stream.generation == state.generation;
  const bool passed =
      stream.lastDeadline == kMpegTimeUnset || !hasMpegClock(runtime) || mpegNow(runtime) >= stream.lastDeadline;
  const bool programEnded = stream.sawInput != 0 && stream.sawSequenceEnd != 0;
  const bool over = passed && stream.pictures.empty() && stream.streamEnded != 0 && (cdEnded || programEnded);
  if (over && stream.syncArmed != 0 && stream.finalTraceDone == 0) {
    stream.finalTraceDone = 1;
    if (verbose()) {
      std::fprintf(stderr, "[vorlane:boot175-av-sync] stage=final served=%u dropped=%llu audioProgress=%.3f\n",
                   stream.served, static_cast<unsigned long long>(stream.dropped),
                   audio >= stream.audioBase ? audio - stream.audioBase : 0.0);
    }
  }
  setMpegResult(ctx, over ? 1 : 0);
}

}  // namespace ps2_stubs
