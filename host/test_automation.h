#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "host/input_script.h"
#include "host/profile_report.h"

class PS2Runtime;

// The unattended-run settings, read once when the host loop starts.
struct AutotestConfig {
  uint8_t headless = 0;
  std::string screenshotDir;
  uint64_t screenshotEvery = 60;
  uint64_t screenshotVsyncEvery = 0;
  uint64_t maxFrames = 0;
  uint64_t maxVsyncs = 0;
  uint64_t saveStateVsync = 0;
  uint64_t loadStateVsync = 0;
  std::string saveStateTestPath;
  int32_t openOverlayTab = -1;  // -1: off
  uint8_t openOverlayControls = 0;
  std::string glShotPath;
  uint64_t glShotVsync = 0;
  uint8_t glShotInterpOnly = 0;
  std::vector<ScriptedPadEvent> inputScript;
};

// Reads the VORLANE_ automation variables; creates the screenshot folder with
// its parents (a failure only makes the dumps fail). A count that is not a
// whole number of at least 1 leaves its default.
AutotestConfig readAutotestConfig();

// Names each automation count that is set and is not a whole number of at
// least 1, in one line with what applies instead. False when it is a frame or
// vertical-blank limit: a run meant to stop that would not must not start.
bool reportUnusableAutotestCounts(std::ostream& out);

enum class AutotestLimit { None, Vsyncs, Frames };

// What one host-loop iteration must do for the automation.
struct AutotestActions {
  std::optional<uint64_t> dumpNumber;  // the one dump of this iteration
  bool firstDump = false;              // it is the run's first
  AutotestLimit limit = AutotestLimit::None;
};

// Decides the dumps and the limits from the host frame and guest vertical-blank
// counts; a limit reached without a dump in the same iteration adds a last one.
class AutotestSchedule {
 public:
  explicit AutotestSchedule(const AutotestConfig& config)
      : config_(config), nextDumpVsync_(config.screenshotVsyncEvery) {}
  AutotestActions onIteration(uint64_t frameCount, uint64_t vsyncCount);
  const AutotestConfig& config() const { return config_; }

 private:
  std::optional<uint64_t> periodicDump(uint64_t frameCount, uint64_t vsyncCount);

  AutotestConfig config_;
  uint64_t nextDumpVsync_;
  bool dumped_ = false;
};

// The automated save and load: each is asked for once, when the vertical-
// blank count has reached its mark, of saveStateTestPath or else of slot 1.
class AutotestStateRequests {
 public:
  explicit AutotestStateRequests(const AutotestConfig& config) : config_(config) {}
  void requestIfDue(PS2Runtime& runtime, uint64_t vsyncCount);
  bool saveRequested() const { return saveRequested_; }
  bool loadRequested() const { return loadRequested_; }

 private:
  std::filesystem::path statePath(const PS2Runtime& runtime) const;

  const AutotestConfig& config_;
  bool saveRequested_ = false;
  bool loadRequested_ = false;
};

// Whether the guest must wait for the host loop right after the vertical
// blank of count: a vsync-paced dump, the vsync limit, the automated save
// and load, the window capture (windowed, unless it waits for a blended
// frame), and where a vsync range of the input script begins and after it
// ends. Held there, a run shows and is given the same at each of these
// counts however slowly the host loop keeps up.
bool autotestHoldsAt(const AutotestConfig& config, bool windowed, uint64_t count);

// Whether the quick settings may open on their automated tab now: the tab
// is set, and the automated save (once one succeeded) and load, when set,
// were asked for.
bool autotestOverlayDue(const AutotestConfig& config, const AutotestStateRequests& requests,
                        uint64_t saveStateGeneration);

// How the frame about to be captured was blended.
struct CapturedBlend {
  bool interpolationActive = false;
  float factor = 1.0f;
  bool guideActive = false;
};

// The one-time capture of the window: once the vertical-blank count reached
// its mark (and, with glShotInterpOnly, on a frame blended well between two
// pictures), reads the screen and writes it to the path; a failed write is
// tried again on the next frame. Windowed only, before the frame is shown.
class WindowCapture {
 public:
  // True when the capture was written in this call.
  bool captureIfDue(const AutotestConfig& config, uint64_t vsyncCount, const CapturedBlend& blend, std::ostream& out);

 private:
  bool done_ = false;
};

// "[autotest] Reached VORLANE_MAX_...=N, stopping cleanly." for a reached limit.
std::string autotestLimitLine(AutotestLimit limit, const AutotestConfig& config);

// "frame_%06llu.png" of the number.
std::string autotestFrameFileName(uint64_t number);

// One line when the dump folder cannot hold files (a file or a FIFO in its
// place, no permission, no space left); for the run's first dump only, as
// each dump's own line then says saveFailed.
void reportUnusableDumpFolder(const std::string& folder, std::ostream& out);

// Refreshes the GS's presented frame, writes it with opaque alpha as
// folder/frame_NNNNNN.png and prints the one report line to out; with
// VORLANE_PROFILE the profile lines follow, covering the time since mark,
// which moves to now. False when there was no frame or the file could not be
// written (the line says so).
bool dumpAutotestFrame(PS2Runtime& runtime, uint64_t number, const std::string& folder, ProfileMark& mark,
                       zuno::iop::IopSystem* iop, std::ostream& out);
// The steady clock and the guest's vertical blank, where the first profiled
// dump starts counting.
ProfileMark profileMarkNow(const PS2Runtime& runtime);
