/*
 * Runs the bodies of the game thread and the audio thread, and lets another thread park the host
 * loop and the audio thread for a while. Parking is a handshake over atomic flags in PS2Runtime:
 * the guard sets a request, the running thread answers with its paused flag and sleeps in short
 * steps until the request is cleared. The active flags tell the guard which threads can answer at
 * all. The audio thread pulls frames from a source into a raylib stream and opens a gate once the
 * device plays, which waitForAudioStart polls for. A stop request ends these polling waits.
 */
#include "host/host_threads.h"

#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "host/audio_level_follower.h"
#include "iop/iop_system.h"
#include "kernel/ee_scheduler.h"
#include "rl/raylib.h"
#include "runtime/ps2_runtime.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kStreamRate = 48000;
// At 48000 frames a second a stream buffer of 1024 frames lasts about 21 ms and the crossfade of
// 48 frames 1 ms.
constexpr uint32_t kStreamFrames = 1024;
constexpr uint32_t kCrossfadeFrames = 48;
// The game's frames come one vertical blank at a time, unevenly: a sound
// that begins in an empty ring, pulled as soon as it holds anything, runs
// dry at nearly every buffer. Once a pull finds the ring empty, sound waits
// until it holds what the backlog cut leaves, so a sound begins that much
// later and plays unbroken. A short sound, or the end of one, may never get
// there when nothing follows it: the wait also ends once the ring stopped
// growing.
constexpr uint32_t kRefillFrames = kAudioTargetFrames;
constexpr std::chrono::milliseconds kPollStep{1};
constexpr std::chrono::milliseconds kStreamFullSleep{4};

// The acquire load pairs with the release store in setFlag: whoever sees an acknowledgement also
// sees what the parked thread wrote before it.
bool isSet(const std::atomic<uint8_t>& flag) { return flag.load(std::memory_order_acquire) != 0; }
void setFlag(std::atomic<uint8_t>& flag, bool on) { flag.store(on ? 1 : 0, std::memory_order_release); }

void sleepOneStep() { std::this_thread::sleep_until(std::chrono::steady_clock::now() + kPollStep); }

// Waits while the other thread is active and has not acknowledged, until a
// stop request or the deadline.
HostPauseResult waitForAcknowledge(const PS2Runtime& runtime, const std::atomic<uint8_t>& active,
                                   const std::atomic<uint8_t>& acknowledged,
                                   std::chrono::steady_clock::time_point deadline) {
  // A thread that is not active, or ends during the wait, counts as parked. The flags are read
  // before the deadline, so an acknowledgement already given succeeds even with no time left.
  while (isSet(active) && !isSet(acknowledged)) {
    if (isSet(runtime.stopRequested)) return HostPauseResult::StopRequested;
    if (std::chrono::steady_clock::now() >= deadline) return HostPauseResult::TimedOut;
    sleepOneStep();
  }
  return HostPauseResult::Parked;
}

struct alignas(32) StreamBlock {
  std::array<Spu2StereoFrame, kStreamFrames> frames{};
};

class AudioStreamPump {
 public:
  AudioStreamPump(PS2Runtime& runtime, const std::atomic<bool>& stop, AudioFrameSource& source,
                  AudioStartGate* started)
      : runtime_(runtime), stop_(stop), source_(source), started_(started) {}

  void run() {
    // The size must be set before the stream is loaded, as raylib reads it there; setting it back
    // to 0 lets raylib choose the size for later streams.
    SetAudioStreamBufferSizeDefault(static_cast<int>(kStreamFrames));
    stream_ = LoadAudioStream(kStreamRate, 16, 2);
    SetAudioStreamBufferSizeDefault(0);
    if (stream_.buffer == nullptr) return;
    block_ = std::make_unique<StreamBlock>();
    // One buffer of silence is queued before playback starts; it is also the first of the two that
    // noteDeviceStart counts.
    queueSilence();
    PlayAudioStream(stream_);
    while (!stopping()) pass();
    StopAudioStream(stream_);
    UnloadAudioStream(stream_);
    block_.reset();
  }

 private:
  bool stopping() const { return stop_.load(std::memory_order_acquire) || isSet(runtime_.stopRequested); }

  void pass() {
    // The pause request is looked at first, so a full stream delays the acknowledgement by little
    // more than one 4 ms sleep.
    if (isSet(runtime_.audioPauseRequested)) {
      park();
    } else if (!IsAudioStreamProcessed(stream_)) {
      std::this_thread::sleep_for(kStreamFullSleep);
    } else {
      noteDeviceStart();
      // A paused runtime still feeds the device, but with silence and without pulling, so the
      // source keeps its buffered frames.
      if (isSet(runtime_.paused)) {
        queueSilence();
      } else {
        queueSound();
      }
    }
  }

  // Both stream buffers were queued and one is free again: the device has
  // taken a buffer, so it plays.
  void noteDeviceStart() {
    if (started_ != nullptr && queuedBuffers_ >= 2) started_->open();
  }

  // Nothing is pulled from the source or queued between the two flag changes. A stop also ends the
  // wait, so a request left set cannot hold the thread.
  void park() {
    setFlag(runtime_.audioPaused, true);
    while (isSet(runtime_.audioPauseRequested) && !stopping()) sleepOneStep();
    setFlag(runtime_.audioPaused, false);
  }

  void queueSilence() {
    block_->frames.fill(Spu2StereoFrame{});
    queueBlock();
  }

  void queueSound() {
    const uint32_t buffered = source_.bufferedFrames();
    if (waitsForRefill(buffered)) return queueSilence();
    // An empty ring starts a new refill wait; any other level that gets here ends it, and sound
    // then flows until the ring is found empty again.
    refilling_ = buffered == 0;
    if (refilling_) follower_.restart();
    follower_.fill(source_, buffered, block_->frames.data(), kStreamFrames);
    // The level is read again because the fill above has pulled frames since the first look.
    const uint32_t cut = audioBacklogCut(source_.bufferedFrames(), isSet(runtime_.fastForward));
    if (cut != 0) {
      source_.dropBufferedFrames(cut, kCrossfadeFrames);
      // The cut lowers the level in one jump, so the follower starts afresh.
      follower_.restart();
    }
    queueBlock();
  }

  bool waitsForRefill(uint32_t buffered) {
    const bool growing = buffered > lastLook_;
    // Stored at every look, waiting or not, since growth is measured against the look before.
    // While refilling, levels of 300 and then 500, both below kRefillFrames, wait; a second 500
    // has not grown and plays.
    lastLook_ = buffered;
    return refilling_ && buffered != 0 && buffered < kRefillFrames && growing;
  }

  void queueBlock() {
    // raylib reads this memory as interleaved 16-bit stereo, the format given to LoadAudioStream,
    // so Spu2StereoFrame must keep that layout.
    UpdateAudioStream(stream_, block_->frames.data(), static_cast<int>(kStreamFrames));
    ++queuedBuffers_;
  }

  PS2Runtime& runtime_;
  const std::atomic<bool>& stop_;
  AudioFrameSource& source_;
  AudioStartGate* started_;
  uint64_t queuedBuffers_ = 0;
  bool refilling_ = true;
  uint32_t lastLook_ = 0;
  AudioLevelFollower follower_;
  AudioStream stream_{};
  std::unique_ptr<StreamBlock> block_;
};

}  // namespace

void gameThreadMain(PS2Runtime* runtime, GameThreadOutcome* outcome) {
  platform::setCurrentThreadName("GameThread");
  platform::useCrashStackOnThisThread();
  bool failed = false;
  // An exception that left a thread's function would terminate the process, so it is caught here
  // and turned into the outcome. A null runtime or scheduler finishes at once without counting as
  // failed.
  try {
    EeScheduler* scheduler = runtime != nullptr ? runtime->scheduler() : nullptr;
    if (scheduler != nullptr) {
      scheduler->resetAndAttach(runtime->memory.rdram(), &runtime->mainContext);
      scheduler->runLoop();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error during program execution: %s\n", error.what());
    failed = true;
  } catch (...) {
    std::fprintf(stderr, "Error during program execution: unknown exception\n");
    failed = true;
  }
  if (outcome == nullptr) return;
  // The result is stored before finished: a reader that sees finished with an acquire load also
  // sees the right value of failed.
  outcome->failed.store(failed, std::memory_order_release);
  outcome->finished.store(true, std::memory_order_release);
}

void IopAudioFrameSource::pullFrames(Spu2StereoFrame* frames, uint32_t frameCount) {
  iop_.pullAudioFrames(frames, frameCount);
}

uint32_t IopAudioFrameSource::bufferedFrames() { return static_cast<uint32_t>(iop_.bufferedAudioFrames()); }

void IopAudioFrameSource::dropBufferedFrames(uint32_t frameCount, uint32_t crossfadeFrames) {
  iop_.dropBufferedAudioFrames(frameCount, crossfadeFrames);
}

uint32_t IopAudioFrameSource::dropSilentFrames(uint32_t frameCount) {
  return static_cast<uint32_t>(iop_.dropSilentAudioFrames(frameCount));
}

// Returns how many frames to drop, 0 for none. Normally 8192 stays uncut and 8193 loses 6145,
// leaving 2048; in fast forward 2049 loses 513, leaving 1536. The gap between limit and remainder
// keeps cuts from following each other at every buffer.
uint32_t audioBacklogCut(uint32_t backlogFrames, bool fastForward) {
  if (fastForward) return backlogFrames > 2048 ? backlogFrames - 1536 : 0;
  return backlogFrames > 8192 ? backlogFrames - 2048 : 0;
}

bool waitForAudioStart(const PS2Runtime& runtime, const AudioStartGate& gate, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!gate.isOpen()) {
    // False covers both a stop and the time limit; a gate that is already open gives true even
    // with a limit of zero.
    if (isSet(runtime.stopRequested) || std::chrono::steady_clock::now() >= deadline) return false;
    sleepOneStep();
  }
  return true;
}

void spu2AudioThreadMain(PS2Runtime* runtime, const std::atomic<bool>* stop, AudioFrameSource* source,
                         AudioStartGate* started) {
  if (runtime != nullptr && stop != nullptr && source != nullptr) {
    platform::setCurrentThreadName("Spu2AudioThread");
    platform::useCrashStackOnThisThread();
    // Active spans the pump's whole life; clearing it last releases a guard that still waits for
    // an acknowledgement.
    setFlag(runtime->audioThreadActive, true);
    AudioStreamPump(*runtime, *stop, *source, started).run();
    setFlag(runtime->audioPaused, false);
    setFlag(runtime->audioThreadActive, false);
  }
  // Without a stream nothing will play: the game need not wait any longer.
  if (started != nullptr) started->open();
}

HostLoopActiveGuard::HostLoopActiveGuard(PS2Runtime* runtime) : runtime_(runtime) {
  if (runtime_ != nullptr) setFlag(runtime_->hostLoopActive, true);
}

HostLoopActiveGuard::~HostLoopActiveGuard() {
  if (runtime_ == nullptr) return;
  // Once active is cleared, a waiting guard goes on even though this loop will not acknowledge any
  // more.
  setFlag(runtime_->hostLoopActive, false);
  setFlag(runtime_->hostLoopPaused, false);
}

HostThreadsPauseGuard::HostThreadsPauseGuard(PS2Runtime* runtime, std::chrono::milliseconds limit)
    : runtime_(runtime) {
  if (runtime_ == nullptr) return;
  // Both waits share this deadline: with a limit of 500 ms, a host loop that takes 300 leaves the
  // audio thread 200. A guard built on one of the threads it parks would wait for itself until the
  // deadline.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (isSet(runtime_->hostLoopActive)) {
    setFlag(runtime_->hostLoopPauseRequested, true);
    result_ = waitForAcknowledge(*runtime_, runtime_->hostLoopActive, runtime_->hostLoopPaused, deadline);
  }
  if (result_ == HostPauseResult::StopRequested) return;
  if (isSet(runtime_->audioThreadActive)) {
    setFlag(runtime_->audioPauseRequested, true);
    const HostPauseResult audio =
        waitForAcknowledge(*runtime_, runtime_->audioThreadActive, runtime_->audioPaused, deadline);
    // A timeout of the host loop is kept, even if the audio thread parks.
    if (result_ == HostPauseResult::Parked) result_ = audio;
  }
}

HostThreadsPauseGuard::~HostThreadsPauseGuard() {
  if (runtime_ == nullptr) return;
  // The parked threads notice this at their next poll, so they resume shortly after the guard is
  // gone.
  setFlag(runtime_->audioPauseRequested, false);
  setFlag(runtime_->hostLoopPauseRequested, false);
}

const char* hostPauseFailureText(HostPauseResult result) {
  switch (result) {
    case HostPauseResult::TimedOut:
      return "the host threads did not pause in time";
    case HostPauseResult::StopRequested:
      return "the runtime is stopping";
    case HostPauseResult::Parked:
      break;
  }
  return "";
}

HostPauseResult runWithHostThreadsParked(PS2Runtime* runtime, const std::function<void()>& work,
                                         std::chrono::milliseconds limit) {
  // The guard outlives the work and releases the threads even if the work throws. The work runs on
  // the calling thread, or not at all when parking failed.
  HostThreadsPauseGuard guard(runtime, limit);
  if (guard.parked()) work();
  return guard.result();
}

void parkHostLoopIfRequested(PS2Runtime* runtime, const std::atomic<bool>& gameThreadFinished) {
  if (runtime == nullptr || !isSet(runtime->hostLoopPauseRequested)) return;
  setFlag(runtime->hostLoopPaused, true);
  // The end of the game thread also ends the wait, so the host loop can go on while a request is
  // still set.
  while (isSet(runtime->hostLoopPauseRequested) && !isSet(runtime->stopRequested) &&
         !gameThreadFinished.load(std::memory_order_acquire)) {
    sleepOneStep();
  }
  setFlag(runtime->hostLoopPaused, false);
}
