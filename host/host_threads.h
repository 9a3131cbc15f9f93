#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "audio/spu2.h"

class PS2Runtime;
namespace zuno::iop {
class IopSystem;
}

// How the game thread ended: finished is set last, whatever happened; failed
// tells an error in guest execution apart from a clean end.
struct GameThreadOutcome {
  std::atomic<bool> finished{false};
  std::atomic<bool> failed{false};
};

// Body of "GameThread": runs guest code until the scheduler stops, reporting
// an error on stderr and in the outcome.
void gameThreadMain(PS2Runtime* runtime, GameThreadOutcome* outcome);

// Where the audio thread takes its sound from (the IOP's SPU2 output).
class AudioFrameSource {
 public:
  virtual ~AudioFrameSource() = default;
  // Fills all frameCount stereo frames.
  virtual void pullFrames(Spu2StereoFrame* frames, uint32_t frameCount) = 0;
  virtual uint32_t bufferedFrames() = 0;
  virtual void dropBufferedFrames(uint32_t frameCount, uint32_t crossfadeFrames) = 0;
  // Drops at most frameCount frames of the silence at the front; returns
  // how many went.
  virtual uint32_t dropSilentFrames(uint32_t frameCount) = 0;
};

// The SPU2 output through the IOP's audio entry points.
class IopAudioFrameSource final : public AudioFrameSource {
 public:
  explicit IopAudioFrameSource(zuno::iop::IopSystem& iop) : iop_(iop) {}
  void pullFrames(Spu2StereoFrame* frames, uint32_t frameCount) override;
  uint32_t bufferedFrames() override;
  void dropBufferedFrames(uint32_t frameCount, uint32_t crossfadeFrames) override;
  uint32_t dropSilentFrames(uint32_t frameCount) override;

 private:
  zuno::iop::IopSystem& iop_;
};

// Frames to drop from a backlog so that latency stays bounded; 0 keeps it.
uint32_t audioBacklogCut(uint32_t backlogFrames, bool fastForward);

// Opened by the audio thread once the sound device has taken its first
// stream buffer, or when the thread ends without playing. A sound device can
// take a second or two to begin; the game waits for it, so that what it plays
// from its first frame reaches the device instead of piling up unheard.
class AudioStartGate {
 public:
  void open() { open_.store(true, std::memory_order_release); }
  bool isOpen() const { return open_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> open_{false};
};

// Long enough for a sound server that starts its device late, short enough
// that a device that never starts does not hold the game for long.
inline constexpr std::chrono::milliseconds kAudioStartLimit{3000};

// Waits until the gate opens, a stop is requested or the limit has passed;
// true when the gate opened.
bool waitForAudioStart(const PS2Runtime& runtime, const AudioStartGate& gate,
                       std::chrono::milliseconds limit = kAudioStartLimit);

// Body of "Spu2AudioThread": feeds the source into a 48 kHz stereo stream
// until stop or the runtime's stop request is set, parking on request; opens
// the gate, when given, once the device plays.
void spu2AudioThreadMain(PS2Runtime* runtime, const std::atomic<bool>* stop, AudioFrameSource* source,
                         AudioStartGate* started = nullptr);

// Held by the host loop for its whole life.
class HostLoopActiveGuard {
 public:
  explicit HostLoopActiveGuard(PS2Runtime* runtime);
  ~HostLoopActiveGuard();
  HostLoopActiveGuard(const HostLoopActiveGuard&) = delete;
  HostLoopActiveGuard& operator=(const HostLoopActiveGuard&) = delete;

 private:
  PS2Runtime* runtime_;
};

enum class HostPauseResult { Parked, TimedOut, StopRequested };

inline constexpr std::chrono::milliseconds kHostPauseLimit{2000};

// Held on the game thread while it saves or loads a whole runtime state: asks
// the host loop, then the audio thread, to park, waiting at most `limit` in
// all. Work that must not race the host threads checks result() first.
class HostThreadsPauseGuard {
 public:
  explicit HostThreadsPauseGuard(PS2Runtime* runtime, std::chrono::milliseconds limit = kHostPauseLimit);
  ~HostThreadsPauseGuard();
  HostThreadsPauseGuard(const HostThreadsPauseGuard&) = delete;
  HostThreadsPauseGuard& operator=(const HostThreadsPauseGuard&) = delete;

  HostPauseResult result() const { return result_; }
  bool parked() const { return result_ == HostPauseResult::Parked; }

 private:
  PS2Runtime* runtime_;
  HostPauseResult result_ = HostPauseResult::Parked;
};

// The one-line reason a save or load did not run.
const char* hostPauseFailureText(HostPauseResult result);

// Runs work (a whole-state save or load) with both host threads parked. When
// they could not be parked, work does not run: it would race the host loop.
HostPauseResult runWithHostThreadsParked(PS2Runtime* runtime, const std::function<void()>& work,
                                         std::chrono::milliseconds limit = kHostPauseLimit);

// At the host loop's parking points: parks while the game thread asks for it,
// until it withdraws, a stop is requested or the game thread has finished.
void parkHostLoopIfRequested(PS2Runtime* runtime, const std::atomic<bool>& gameThreadFinished);
