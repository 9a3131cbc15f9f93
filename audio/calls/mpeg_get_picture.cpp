// sceMpegGetPicture, where a movie is paced, and sceMpegIsEnd, which decides
// when it is over.
#include <atomic>
#include <mutex>

#include "audio/calls/mpeg_call_support.h"
#include "audio/calls/mpeg_cd_stream.h"
#include "audio/calls/mpeg_guest_words.h"
#include "audio/calls/mpeg_pacing.h"
#include "audio/calls/mpeg_picture_traces.h"
#include "audio/calls/mpeg_stream_callbacks.h"
#include "audio/calls/mpeg_stubs.h"
#include "audio/calls/mpeg_trace_lines.h"

namespace {

constexpr int32_t kMpegWaitId = 1;
// A refill is requested while at most this many pictures are queued.
constexpr size_t kMaxQueuedForRefill = 112;
constexpr uint64_t kRefillBytes = 0x100000;

std::atomic<uint32_t> getPictureCalls{0};

// mpegNow counts in 32.32 units, so the upper half is the number of whole vertical blanks.
uint64_t vsyncTick(const PS2Runtime* runtime) { return mpegNow(runtime) >> 32; }

// The pictures queued on the stream, 0 when it does not exist.
size_t queuedPictures(uint32_t mpeg) {
  std::lock_guard lock(mpegMutex());
  const MpegStreamState* stream = findMpegStream(mpegGlobalState(), mpeg);
  return stream != nullptr ? stream->pictures.size() : 0;
}

// While the host feed runs, a stream short of pictures asks the drive for more.
void refillWhenShort(PS2Runtime* runtime, uint32_t mpeg) {
  size_t queueBefore = 0;
  {
    std::lock_guard lock(mpegMutex());
    MpegGlobalState& state = mpegGlobalState();
    const MpegStreamState* stream = findMpegStream(state, mpeg);
    // Only a stream of the current generation that has already received input and whose producer
    // is still running is refilled.
    if (stream == nullptr || stream->generation != state.generation || state.producerEnded != 0 ||
        stream->sawInput == 0 || stream->pictures.size() > kMaxQueuedForRefill) {
      return;
    }
    queueBefore = stream->pictures.size();
  }
  if (runtime == nullptr) return;
  // The mutex was released above because the refill feeds the streams through hooks that lock it
  // themselves. The queue may therefore have changed, and the trace counts it again.
  const uint64_t accepted = ps2_stubs::mpegRefillCdStream(runtime, kRefillBytes);
  if (accepted != 0 && mpegTracesOn()) traceGetPictureRefill(mpeg, queueBefore, accepted, queuedPictures(mpeg));
}

void deliverOneStagedEvent(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t mpeg) {
  const StagedTake take = takeOneStagedEvent(mpeg);
  traceStagedDrain(mpeg, take.events.size(), take.stillStaged);
  dispatchStreamEvents(rdram, ctx, runtime, take.events);
}

// Continues a call that had to wait. Nothing is carried over: the whole call runs again from the
// same argument registers, with a new call number, and checks the stream afresh.
void resumeGetPicture(PS2Runtime* runtime, R5900Context& ctx, MpegPictureWait wait, uint32_t call) {
  const int32_t result = ctx.r[ps2_stubs::kRegV0].s32[0];
  traceGetPictureResume(wait, call, vsyncTick(runtime), result);
  // A negative wake result (the stream was deleted) is the call's answer.
  if (result < 0) return;
  ps2_stubs::sceMpegGetPicture(runtime->memory.rdram(), &ctx, runtime);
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
  // Keeps the low 28 bits and moves the address into the 0x20000000 range: 0x00345680 becomes
  // 0x20345680.
  storeMpegGuestWord(rdram, work + 0xD8, (image & 0x0FFFFFFF) | 0x20000000);
  // Eight bytes clear 0xDC through 0xE3, right up to the word stored next.
  storeMpegGuestDoubleword(rdram, work + 0xDC, 0);
  storeMpegGuestWord(rdram, work + 0xE4, ps2_stubs::argU32(ctx, 2));
}

}  // namespace

namespace ps2_stubs {

void sceMpegGetPicture(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t call = getPictureCalls.fetch_add(1, std::memory_order_relaxed) + 1;
  const uint32_t mpeg = argU32(ctx, 0);
  const uint32_t image = argU32(ctx, 1);
  traceGetPictureEnter(call, mpeg, image, vsyncTick(runtime));
  if (runtime != nullptr) runtime->hostAudio.pumpMovieAudio();
  const double audio = movieAudioSeconds(runtime);
  // Refill and event delivery run before the mutex is taken below. The refill locks it itself, and
  // pictures it brings in can already satisfy this call.
  refillWhenShort(runtime, mpeg);
  deliverOneStagedEvent(rdram, ctx, runtime, mpeg);

  const auto resumeAfter = [runtime, call](MpegPictureWait wait) {
    return [runtime, call, wait](R5900Context& context) { resumeGetPicture(runtime, context, wait, call); };
  };
  MpegPacingStep step;
  {
    std::unique_lock lock(mpegMutex());
    MpegGlobalState& state = mpegGlobalState();
    MpegStreamState& stream = mpegStream(state, mpeg);
    // An ended stream counts as ready even with an empty queue; otherwise the call would wait for
    // pictures that never come.
    const bool ready = !stream.pictures.empty() || state.producerEnded != 0 || stream.streamEnded != 0;
    // Without a scheduler nothing can wait: the call answers without a picture.
    if (!ready && !hasMpegClock(runtime)) return setMpegResult(ctx, 0);
    if (!ready) {
      // The lock must be free before the thread blocks, since whoever delivers the awaited
      // pictures needs it.
      lock.unlock();
      runtime->scheduler()->blockCurrentThread(EeWaitKind::Mpeg, kMpegWaitId, mpeg,
                                               resumeAfter(MpegPictureWait::Decoded));
    }
    traceGetPictureReady(call, stream, vsyncTick(runtime));
    step = paceReadyStream(stream, mpegNow(runtime), audio);
    if (step.wait && !hasMpegClock(runtime)) return setMpegResult(ctx, 0);
    if (step.wait) {
      // Read while the lock is held, because the queue may change once it is released.
      const size_t queued = stream.pictures.size();
      lock.unlock();
      traceGetPictureWaitVsync(call, vsyncTick(runtime), step.waitVsync + 1, queued);
      runtime->scheduler()->blockUntilVsync(step.waitVsync, -1, resumeAfter(MpegPictureWait::Vsync));
    }
    if (step.served) traceServedPicture(mpeg, image, stream, step, audio);
  }
  writeCallResult(rdram, ctx, step);
  // The step owns its picture, so guest memory is written without the lock. An unserved call
  // paints black only if no picture was ever served; later the buffer is left untouched and keeps
  // its last content.
  if (step.served && image != 0) {
    writeMpegPicture(rdram, image, step.picture);
  } else if (!step.served && step.frame == 0) {
    fillBlackPicture(rdram, image, step.width, step.height);
  }
  setMpegResult(ctx, 0);
}

// The movie is over when the queue is empty, the stream has ended, the last picture has had its
// display time, and either the producer of this generation ended or a sequence end was seen. It
// only answers and never waits.
void sceMpegIsEnd(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t mpeg = argU32(ctx, 0);
  const double audio = movieAudioSeconds(runtime);
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  MpegStreamState& stream = mpegStream(state, mpeg);
  const bool cdEnded = state.producerEnded != 0 && stream.generation == state.generation;
  // A last picture due at vsync 100 and shown for 2 holds the end back until 102. If no picture
  // was served or there is no clock, there is nothing to wait for.
  const bool passed =
      stream.lastDeadline == kMpegTimeUnset || !hasMpegClock(runtime) || mpegNow(runtime) >= stream.lastDeadline;
  const bool programEnded = stream.sawInput != 0 && stream.sawSequenceEnd != 0;
  const bool over = passed && stream.pictures.empty() && stream.streamEnded != 0 && (cdEnded || programEnded);
  // The game may keep asking after the end, so the final trace is written once per stream, and
  // only if audio sync was armed.
  if (over && stream.syncArmed != 0 && stream.finalTraceDone == 0) {
    stream.finalTraceDone = 1;
    traceFinalSync(stream, audio);
  }
  setMpegResult(ctx, over ? 1 : 0);
}

}  // namespace ps2_stubs
