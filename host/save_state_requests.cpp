/*
 * Carries save and load requests from the host to the game thread. requestSaveState stores one
 * request under a mutex and asks the scheduler for a callback; handleSaveStateRequest judges the
 * conditions, takes the request and then runs it, postpones it or gives it up. Each finished or
 * abandoned request is reported once, while a postponed one stays stored and silent. The file work
 * runs after the request mutex is released.
 */
#include "host/save_state_requests.h"

#include <iostream>
#include <mutex>

#include "audio/calls/mpeg_state.h"
#include "host/host_threads.h"
#include "input/pad_rumble.h"
#include "kernel/ee_scheduler.h"
#include "persist/machine/machine_state.h"
#include "persist/memory_card.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr int kFlashMs = 650;

struct LightBarColour {
  int red;
  int green;
  int blue;
};
constexpr LightBarColour kFailureColour{224, 32, 32};
constexpr LightBarColour kSavedColour{16, 208, 64};
constexpr LightBarColour kLoadedColour{24, 160, 240};

// Returns false so that a caller can set the error and leave in one statement; a null error
// pointer drops the message.
bool fail(std::string* error, std::string_view message) {
  if (error != nullptr) *error = message;
  return false;
}

// Covers memory card writes as well as ordinary files the game holds open for writing.
bool isWriteActive(PS2Runtime& runtime) { return mcIsWriteActive() || runtime.vfs.hasWritableFileOpen(); }

// Whether each kind of request could run now, judged before the request
// is taken.
struct RequestConditions {
  // The block is kept whole, not as a flag, because runSave turns it into the reason shown to the
  // user.
  SaveBlock saveBlock;
  bool saveMayWait = false;
  bool loadBlocked = false;
  bool loadMayWait = false;
};

RequestConditions currentConditions(PS2Runtime& runtime) {
  const bool paused = runtime.paused.load(std::memory_order_acquire) != 0;
  RequestConditions conditions;
  conditions.saveBlock = findSaveBlock(runtime);
  // Waiting makes sense where the game can move on and clear the block by itself. While paused it
  // cannot, so a blocked request is given up at once; a blocked save is also given up during MPEG
  // playback, but a blocked load may still wait.
  conditions.saveMayWait = !paused && !ps2_stubs::isMpegPlaybackActive();
  conditions.loadBlocked = isWriteActive(runtime);
  conditions.loadMayWait = !paused;
  return conditions;
}

enum class RequestStep { none, runNow, retryLater, giveUp };

struct TakenRequest {
  int32_t kind = kSaveStateRequestNone;
  std::filesystem::path path;
  RequestStep step = RequestStep::none;
};

// Decided under the request mutex, so that a request posted meanwhile is
// never cleared or counted by mistake.
TakenRequest takeRequest(PS2Runtime& runtime, const RequestConditions& conditions) {
  SaveStateRequest& request = runtime.saveStateRequest;
  std::lock_guard<std::mutex> lock(request.mutex);
  // Copied before the stored request is cleared below, so the caller can work on the path without
  // the lock.
  TakenRequest taken{request.kind, request.path};
  // An empty mailbox or an unknown kind is left as it is, with the step still none.
  if (request.kind != kSaveStateRequestSave && request.kind != kSaveStateRequestLoad) return taken;
  const bool saving = request.kind == kSaveStateRequestSave;
  const bool blocked = saving ? conditions.saveBlock.blocker != SaveBlocker::none : conditions.loadBlocked;
  const bool mayWait = saving ? conditions.saveMayWait : conditions.loadMayWait;
  // With a limit of 64, the passes that find 0 to 63 retries postpone the request; the next
  // blocked pass finds 64 and gives up. A request that is not blocked runs whatever its count.
  if (blocked && mayWait && request.retries < kSaveStateRetryLimit) {
    ++request.retries;
    taken.step = RequestStep::retryLater;
    return taken;
  }
  // Cleared before the work starts, so a request posted while this one runs is kept for a later
  // pass.
  request.kind = kSaveStateRequestNone;
  request.retries = 0;
  taken.step = blocked ? RequestStep::giveUp : RequestStep::runNow;
  return taken;
}

void report(PS2Runtime& runtime, const std::string& line, const std::string& status, bool ok,
            LightBarColour colour) {
  // Text and line break go out as one string, which keeps output of other threads from landing
  // between them.
  std::cerr << line + "\n" << std::flush;
  flashPadLightBar(colour.red, colour.green, colour.blue, kFlashMs);
  postStatusMessage(runtime, status, ok);
}

std::string doneLine(PS2Runtime& runtime, const char* verb, const std::filesystem::path& path) {
  EeScheduler* scheduler = runtime.scheduler();
  // Without a scheduler the log line shows vsync 0.
  const uint64_t vsync = scheduler != nullptr ? scheduler->vsyncCount() : 0;
  return std::string("[savestate] ") + verb + " " + path.string() + " vsync=" + std::to_string(vsync) +
         " overlay='" + runtime.activeOverlayName() + "'";
}

// The request is still stored, so asking for another callback is enough to have it judged again.
void retryLater(PS2Runtime& runtime) {
  if (EeScheduler* scheduler = runtime.scheduler()) scheduler->requestGameThreadCallback();
}

// The error string declared in the second condition stays in scope for the last branch, which
// reports what saveStateToFile put there.
void runSave(PS2Runtime& runtime, const TakenRequest& request, const SaveBlock& block) {
  const std::string label = saveStateLabel(request.path);
  if (request.step == RequestStep::giveUp) {
    const std::string reason = saveBlockReason(block);
    report(runtime, "[savestate] save blocked (" + label + "): " + reason, "Save blocked: " + reason, false,
           kFailureColour);
  } else if (std::string error; runtime.saveStateToFile(request.path, &error)) {
    report(runtime, doneLine(runtime, "saved", request.path), "Saved State (" + label + ")", true, kSavedColour);
  } else {
    report(runtime, "[savestate] save failed (" + request.path.string() + "): " + error, "Save Failed: " + error,
           false, kFailureColour);
  }
}

// The text for giving up is fixed because an active write is the single condition that blocks a
// load.
void runLoad(PS2Runtime& runtime, const TakenRequest& request) {
  const std::string label = saveStateLabel(request.path);
  if (request.step == RequestStep::giveUp) {
    report(runtime, "[savestate] load blocked (" + label + "): Memory Card write active",
           "Load blocked: Memory Card write active", false, kFailureColour);
  } else if (std::string error; runtime.loadStateFromFile(request.path, &error)) {
    report(runtime, doneLine(runtime, "loaded", request.path), "Loaded State (" + label + ")", true,
           kLoadedColour);
  } else {
    report(runtime, "[savestate] load failed (" + request.path.string() + "): " + error, "Load Failed: " + error,
           false, kFailureColour);
  }
}

}  // namespace

void postStatusMessage(PS2Runtime& runtime, std::string_view text, bool ok) {
  HostStatusMailbox& mailbox = runtime.statusMailbox;
  std::lock_guard<std::mutex> lock(mailbox.mutex);
  mailbox.text = text;
  mailbox.ok = ok ? 1 : 0;
  // A new number marks a new message even when the text equals the previous one.
  ++mailbox.sequence;
}

std::string saveStateLabel(const std::filesystem::path& path) {
  const std::string stem = path.stem().string();
  // Needs at least one character after "slot": "slot3" becomes "Slot 3", while a file named just
  // "slot" keeps its stem.
  if (stem.size() > 4 && stem.starts_with("slot")) return "Slot " + stem.substr(4);
  return stem.empty() ? "State" : stem;
}

bool PS2Runtime::saveStateToFile(const std::filesystem::path& path, std::string* error) {
  if (!isRuntimeMemoryReady(*this)) return fail(error, "runtime memory is not initialized");
  // Set inside the callback, and returned only if the threads were parked; otherwise the error
  // tells why parking failed.
  bool saved = false;
  const HostPauseResult pause =
      runWithHostThreadsParked(this, [&] { saved = saveMachineState(*this, path, error); });
  if (pause != HostPauseResult::Parked) return fail(error, hostPauseFailureText(pause));
  return saved;
}

bool PS2Runtime::loadStateFromFile(const std::filesystem::path& path, std::string* error) {
  SaveStateFile file;
  // A file that fails preparation is refused here, before threads are parked or the machine is
  // restored.
  if (!prepareMachineStateLoad(*this, path, file, error)) return false;
  bool loaded = false;
  const HostPauseResult pause =
      runWithHostThreadsParked(this, [&] { loaded = restoreMachineState(*this, file, error); });
  if (pause != HostPauseResult::Parked) return fail(error, hostPauseFailureText(pause));
  return loaded;
}

void PS2Runtime::requestSaveState(int32_t kind, const std::filesystem::path& path) {
  {
    // The newest request replaces one still waiting and starts with a fresh retry count. The block
    // ends the lock before the scheduler is called.
    std::lock_guard<std::mutex> lock(saveStateRequest.mutex);
    saveStateRequest.kind = kind;
    saveStateRequest.path = path;
    saveStateRequest.retries = 0;
  }
  if (EeScheduler* scheduler = this->scheduler()) scheduler->requestGameThreadCallback();
}

void PS2Runtime::handleSaveStateRequest() {
  // Judged before takeRequest locks the mutex, so the checks on files and playback do not hold up
  // a host thread that is posting.
  const RequestConditions conditions = currentConditions(*this);
  const TakenRequest request = takeRequest(*this, conditions);
  if (request.step == RequestStep::none) return;
  if (request.step == RequestStep::retryLater) {
    retryLater(*this);
  } else if (request.kind == kSaveStateRequestSave) {
    runSave(*this, request, conditions.saveBlock);
  } else {
    runLoad(*this, request);
  }
}
