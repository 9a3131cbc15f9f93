/*
 * Drives unattended runs from environment variables. readAutotestConfig gathers them into one
 * config, from which the schedule picks the iterations that dump a frame or end the run, while the
 * state requests and the window capture each wait for their own vsync. dumpAutotestFrame then
 * writes the picture as a PNG and a log line with the guest's threads. The host loop may see the
 * vsync count jump, so due times are compared with "at least", and one-time actions remember that
 * they ran. An unusable count falls back without a word in the config; only
 * reportUnusableAutotestCounts names it.
 */
#include "host/test_automation.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/env_flags.h"
#include "common/png_files.h"
#include "gs/gs_privileged_regs.h"
#include "host/env_readers.h"
#include "host/profile_report.h"
#include "host/setting_values.h"
#include "kernel/ee_scheduler.h"
#include "platform/platform.h"
#include "rl/raylib.h"
#include "rl/rlgl.h"
#include "runtime/ps2_runtime.h"

namespace {

// The bound for reading guest memory in stackWordAbove.
constexpr uint64_t kMainRamBytes = 32ull * 1024 * 1024;
// A channel has to be above this level to count as lit: 4 is still black, 5 is not.
constexpr int kNonBlackLevel = 4;

// The automation's counts, each a whole number of at least 1 when set.
struct CountVariable {
  const char* name;
  // What an unusable value leaves in force; none for a limit, without which
  // the run would never end.
  const char* instead;
};

// readAutotestConfig reads these same names through the same parser, so what is reported here is
// what falls back there. A new count belongs in both places, and its text has to match the
// fallback.
constexpr CountVariable kCountVariables[] = {
    {"VORLANE_MAX_FRAMES", nullptr},
    {"VORLANE_MAX_VSYNCS", nullptr},
    {"VORLANE_SCREENSHOT_EVERY", "a dump every 60 host frames"},
    {"VORLANE_SCREENSHOT_VSYNC_EVERY", "dumps by host frame"},
    {"VORLANE_AUTOTEST_SAVESTATE_VSYNC", "no automated save"},
    {"VORLANE_AUTOTEST_LOADSTATE_VSYNC", "no automated load"},
    {"VORLANE_AUTOTEST_GL_SHOT_VSYNC", "the capture from the first frame on"},
};

// The count, or the fallback when the variable is unset, empty or unusable.
uint64_t countFromEnv(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  uint64_t value = 0;
  // The value is used only after a successful parse, so a partly read number cannot get through.
  return text != nullptr && parseCountSetting(text, value) ? value : fallback;
}

// An unset and an empty variable both give an empty string, which the config takes as switched off
// or not given.
std::string nonEmptyEnv(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::string(text) : std::string();
}

// A decimal tab number 0..3 as strtol reads it; -1 otherwise.
int32_t overlayTabFromEnv() {
  const char* text = std::getenv("VORLANE_AUTOTEST_OPEN_F2_TAB");
  if (text == nullptr || text[0] == '\0') return -1;
  char* end = nullptr;
  const long tab = std::strtol(text, &end, 10);
  // Text after the number is ignored: "2x" gives tab 2, while "x2" has no leading number and "4"
  // is out of range, so both give -1.
  if (end == text || tab < 0 || tab > 3) return -1;
  return static_cast<int32_t>(tab);
}

// Only the first character counts: "1" and "10" are on, "true" and "01" are off.
bool firstCharacterIsOne(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && text[0] == '1';
}

// Without a scheduler the count is 0, so no vsync mark above 0 is due yet.
uint64_t guestVsyncCount(const PS2Runtime& runtime) {
  const EeScheduler* scheduler = runtime.scheduler();
  return scheduler != nullptr ? scheduler->vsyncCount() : 0;
}

std::vector<EeThreadSnapshot> guestThreads(PS2Runtime& runtime) {
  EeScheduler* scheduler = runtime.scheduler();
  if (scheduler == nullptr) return {};
  return scheduler->getDebugSnapshot().threads;
}

// The guest word 32 bytes above a thread's stack pointer, as the dump shows it.
uint32_t stackWordAbove(const PS2Runtime& runtime, uint32_t sp) {
  // Added in 64 bits, so a stack pointer near the top cannot wrap to a low address: 0xFFFFFFF0
  // gives 0x100000010, which the check below refuses.
  const uint64_t address = uint64_t{sp} + 32;
  const uint8_t* rdram = runtime.memory.rdram();
  // The whole word has to lie inside main memory; otherwise 0 is shown, which looks the same as a
  // stored 0.
  if (rdram == nullptr || address + 4 > kMainRamBytes) return 0;
  uint32_t word = 0;
  std::memcpy(&word, rdram + address, sizeof(word));
  return word;
}

// Forces opaque alpha and counts the pixels that are not near black.
uint64_t opaqueAndCountLit(std::vector<uint8_t>& pixels) {
  uint64_t lit = 0;
  // Takes whole RGBA pixels only; up to three bytes left at the end are not touched.
  for (size_t offset = 0; offset + 4 <= pixels.size(); offset += 4) {
    if (pixels[offset] > kNonBlackLevel || pixels[offset + 1] > kNonBlackLevel || pixels[offset + 2] > kNonBlackLevel)
      ++lit;
    // Without this the PNG would take over the frame's own alpha and could look see-through.
    pixels[offset + 3] = 255;
  }
  return lit;
}

// Writes the common beginning of both kinds of dump line and no line end, which the caller adds.
void printFrameLine(PS2Runtime& runtime, std::ostream& out, uint64_t number, uint64_t vsync) {
  out << "[autotest] frame=" << number << " vsync=" << vsync << " overlay='" << runtime.activeOverlayName() << "'";
}

void printDumpThreads(PS2Runtime& runtime, std::ostream& out) {
  char text[96];
  for (const EeThreadSnapshot& thread : guestThreads(runtime)) {
    // The 20 in sp20 is hexadecimal, the 32 bytes that stackWordAbove adds.
    std::snprintf(text, sizeof(text), " [T%u p=%d st=%u pc=0x%x ra=0x%x sp20=0x%x]", thread.id, thread.currentPriority,
                  unsigned{thread.status}, thread.pc, thread.ra, stackWordAbove(runtime, thread.sp));
    out << text;
  }
}

// Stands in for the dump line when there is no picture. It shows the display registers and what
// each thread waits for, which help to tell a display that is off from a guest that is stuck.
void printNoFrameLine(PS2Runtime& runtime, std::ostream& out, uint64_t number, uint64_t vsync) {
  const GSPrivilegedRegs regs = gsLoadPrivilegedCopy(runtime.memory.gsPrivileged);
  // Taken once, so the printed number of threads agrees with the list after it.
  const std::vector<EeThreadSnapshot> threads = guestThreads(runtime);
  char text[128];
  printFrameLine(runtime, out, number, vsync);
  std::snprintf(text, sizeof(text), " pmode=0x%" PRIx64 " dispfb1=0x%" PRIx64 " display1=0x%" PRIx64 " threads=%zu",
                regs.pmode, regs.dispfb1, regs.display1, threads.size());
  out << text;
  for (const EeThreadSnapshot& thread : threads) {
    std::snprintf(text, sizeof(text), " [T%u p=%d st=%u wr=%u pc=0x%x ra=0x%x]", thread.id, thread.currentPriority,
                  unsigned{thread.status}, unsigned{thread.waitKind}, thread.pc, thread.ra);
    out << text;
  }
  out << " NO_FRAME\n";
}

// The steady clock does not jump when the system time is set, so differences stay usable.
int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// While profiling, the time since start goes into the dumps' own share of the wall time.
void noteScreenshotTime(bool profiling, int64_t start) {
  if (profiling) addScreenshotProfileMicros(static_cast<uint64_t>(steadyNanoseconds() - start) / 1000);
}

bool writeAutotestFrame(PS2Runtime& runtime, uint64_t number, const std::string& folder, bool profiling,
                        std::ostream& out) {
  const int64_t start = steadyNanoseconds();
  runtime.gs.updatePresentation();
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t displayFbp = 0;
  uint32_t sourceFbp = 0;
  bool preferred = false;
  const bool copied = runtime.gs.copyPresentedFrame(pixels, width, height, &displayFbp, &sourceFbp, &preferred);
  const uint64_t vsync = guestVsyncCount(runtime);
  // The buffer has to hold the full picture, as the PNG writer is given only its start: 640x448
  // needs 1146880 bytes. The product is formed in size_t so that it does not overflow 32 bits.
  if (!copied || pixels.empty() || width == 0 || height == 0 ||
      pixels.size() < static_cast<size_t>(width) * height * 4) {
    printNoFrameLine(runtime, out, number, vsync);
    noteScreenshotTime(profiling, start);
    return false;
  }
  const uint64_t lit = opaqueAndCountLit(pixels);
  const std::string fileName = autotestFrameFileName(number);
  const std::string path = (std::filesystem::path(folder) / fileName).string();
  const bool saved = savePngRgba(path.c_str(), width, height, pixels.data());
  // Noted before the line is put together, so the time covers the copy, the pixel pass and the
  // PNG.
  noteScreenshotTime(profiling, start);
  printFrameLine(runtime, out, number, vsync);
  // The share of lit pixels is rounded down: at 640x448, 2867 lit pixels still print 0% and 2868
  // print 1%. The zero sizes refused above keep the division valid.
  out << " size=" << width << "x" << height << " dispFbp=" << displayFbp
      << " nonBlack=" << lit * 100 / (uint64_t{width} * height) << "%"
      << (saved ? " saved=" : " saveFailed=") << fileName;
  printDumpThreads(runtime, out);
  out << "\n";
  return saved;
}

// The scripted pad changes as a vsync range begins and after it ends.
bool scriptChangesAt(const std::vector<ScriptedPadEvent>& script, uint64_t count) {
  return std::any_of(script.begin(), script.end(), [count](const ScriptedPadEvent& event) {
    // The end is the first count after the range, as last still belongs to it: a range from 10 to
    // 20 changes the pad at 10 and 21. Events with byVsync 0 do not count here.
    return event.byVsync != 0 && (event.first == count || event.last + 1 == count);
  });
}

}  // namespace

// Goes through all the variables even after a bad limit, so one start names every unusable count.
// False means that a limit was given but cannot be kept.
bool reportUnusableAutotestCounts(std::ostream& out) {
  bool startMayGoOn = true;
  for (const CountVariable& count : kCountVariables) {
    const char* text = std::getenv(count.name);
    uint64_t value = 0;
    // Unset and empty variables are no mistake and stay without a line.
    if (text == nullptr || text[0] == '\0' || parseCountSetting(text, value)) continue;
    out << "[autotest] " << count.name << "='" << text << "' is not a whole number of at least 1: ";
    if (count.instead == nullptr) {
      out << "the run does not start, as it would not stop" << std::endl;
      startMayGoOn = false;
    } else {
      out << count.instead << " instead" << std::endl;
    }
  }
  return startMayGoOn;
}

AutotestConfig readAutotestConfig() {
  AutotestConfig config;
  config.headless = envFlag("VORLANE_HEADLESS") ? 1 : 0;
  config.screenshotDir = nonEmptyEnv("VORLANE_SCREENSHOT_DIR");
  // The fallback is the config's own default. It must not be 0, because periodicDump divides by
  // it.
  config.screenshotEvery = countFromEnv("VORLANE_SCREENSHOT_EVERY", config.screenshotEvery);
  // For this and the counts below, 0 means that the variable is not in force.
  config.screenshotVsyncEvery = countFromEnv("VORLANE_SCREENSHOT_VSYNC_EVERY", 0);
  config.maxFrames = countFromEnv("VORLANE_MAX_FRAMES", 0);
  config.maxVsyncs = countFromEnv("VORLANE_MAX_VSYNCS", 0);
  config.saveStateVsync = countFromEnv("VORLANE_AUTOTEST_SAVESTATE_VSYNC", 0);
  config.loadStateVsync = countFromEnv("VORLANE_AUTOTEST_LOADSTATE_VSYNC", 0);
  config.saveStateTestPath = nonEmptyEnv("VORLANE_SAVESTATE_TEST_PATH");
  config.openOverlayTab = overlayTabFromEnv();
  config.openOverlayControls = firstCharacterIsOne("VORLANE_AUTOTEST_OPEN_F2_REMAP") ? 1 : 0;
  config.glShotPath = nonEmptyEnv("VORLANE_AUTOTEST_GL_SHOT_PATH");
  config.glShotVsync = countFromEnv("VORLANE_AUTOTEST_GL_SHOT_VSYNC", 0);
  config.glShotInterpOnly = firstCharacterIsOne("VORLANE_AUTOTEST_GL_SHOT_INTERP_ONLY") ? 1 : 0;
  config.inputScript = parseInputScript(nonEmptyEnv("VORLANE_INPUT_SCRIPT"));
  if (!config.screenshotDir.empty()) {
    std::error_code ignored;
    // A failure does not stop the reading; reportUnusableDumpFolder can give the reason.
    std::filesystem::create_directories(config.screenshotDir, ignored);
  }
  return config;
}

std::optional<uint64_t> AutotestSchedule::periodicDump(uint64_t frameCount, uint64_t vsyncCount) {
  if (config_.screenshotVsyncEvery > 0) {
    // After a jump there is one dump, not one for each step missed. With a step of 60 and the next
    // dump at 60, a count of 185 gives a single dump numbered 185 and moves the next to 240.
    if (vsyncCount < nextDumpVsync_) return std::nullopt;
    while (nextDumpVsync_ <= vsyncCount) nextDumpVsync_ += config_.screenshotVsyncEvery;
    return vsyncCount;
  }
  // The first frame is dumped as well: a step of 60 gives 1, 60, 120 and so on.
  if (frameCount == 1 || frameCount % config_.screenshotEvery == 0) return frameCount;
  return std::nullopt;
}

AutotestActions AutotestSchedule::onIteration(uint64_t frameCount, uint64_t vsyncCount) {
  AutotestActions actions;
  const bool dumping = !config_.screenshotDir.empty();
  if (dumping) actions.dumpNumber = periodicDump(frameCount, vsyncCount);
  // When both limits are reached in the same iteration, the vsync limit is the one reported.
  if (config_.maxVsyncs > 0 && vsyncCount >= config_.maxVsyncs) {
    actions.limit = AutotestLimit::Vsyncs;
    // The run's last picture is dumped too, unless this iteration already dumps one.
    if (dumping && !actions.dumpNumber) actions.dumpNumber = vsyncCount;
  } else if (config_.maxFrames > 0 && frameCount >= config_.maxFrames) {
    actions.limit = AutotestLimit::Frames;
    if (dumping && !actions.dumpNumber) actions.dumpNumber = frameCount;
  }
  // Has to be worked out before dumped_ is updated, or no dump would count as the first.
  actions.firstDump = actions.dumpNumber.has_value() && !dumped_;
  dumped_ = dumped_ || actions.dumpNumber.has_value();
  return actions;
}

// Save and load share this path, so the load reads what the save wrote. Slot 1 serves when no path
// is given.
std::filesystem::path AutotestStateRequests::statePath(const PS2Runtime& runtime) const {
  if (!config_.saveStateTestPath.empty()) return config_.saveStateTestPath;
  return runtime.saveStateSlotPath(1);
}

void AutotestStateRequests::requestIfDue(PS2Runtime& runtime, uint64_t vsyncCount) {
  // The flag keeps the request to one, as the count stays past the mark from then on. When save
  // and load fall due together, the save is requested first.
  if (config_.saveStateVsync > 0 && !saveRequested_ && vsyncCount >= config_.saveStateVsync) {
    saveRequested_ = true;
    runtime.requestSaveState(kSaveStateRequestSave, statePath(runtime));
  }
  if (config_.loadStateVsync > 0 && !loadRequested_ && vsyncCount >= config_.loadStateVsync) {
    loadRequested_ = true;
    runtime.requestSaveState(kSaveStateRequestLoad, statePath(runtime));
  }
}

bool autotestHoldsAt(const AutotestConfig& config, bool windowed, uint64_t count) {
  const bool dump =
      !config.screenshotDir.empty() && config.screenshotVsyncEvery > 0 && count % config.screenshotVsyncEvery == 0;
  // A capture that waits for a blended frame has no fixed vsync, so it is no reason to hold.
  const bool capture =
      windowed && !config.glShotPath.empty() && config.glShotInterpOnly == 0 && count == config.glShotVsync;
  const bool marked = count == config.maxVsyncs || count == config.saveStateVsync || count == config.loadStateVsync;
  // The check for 0 is needed because marks that are not set are 0 as well and would all match a
  // count of 0.
  return count > 0 && (dump || capture || marked || scriptChangesAt(config.inputScript, count));
}

bool autotestOverlayDue(const AutotestConfig& config, const AutotestStateRequests& requests,
                        uint64_t saveStateGeneration) {
  if (config.openOverlayTab < 0) return false;
  // For a save, the request alone is not enough: the generation must have left 0 too. For a load
  // the request suffices. Either one not asked for counts as done.
  const bool saveDone = config.saveStateVsync == 0 || (requests.saveRequested() && saveStateGeneration != 0);
  const bool loadDone = config.loadStateVsync == 0 || requests.loadRequested();
  return saveDone && loadDone;
}

// Returns true just once, in the call that wrote the file. A failed export leaves done_ unset, so
// a later call tries again.
bool WindowCapture::captureIfDue(const AutotestConfig& config, uint64_t vsyncCount, const CapturedBlend& blend,
                                 std::ostream& out) {
  if (done_ || config.glShotPath.empty() || vsyncCount < config.glShotVsync) return false;
  // Keeps clear of both ends, where the picture is almost one of the two frames: 0.5 passes, 0.9
  // does not.
  const bool wellBetween = blend.interpolationActive && blend.factor > 0.15f && blend.factor < 0.85f;
  if (config.glShotInterpOnly != 0 && !wellBetween) return false;
  // Raylib collects draw calls in a batch; without this the picture read back could lack the
  // latest ones.
  rlDrawRenderBatchActive();
  Image screen = LoadImageFromScreen();
  if (screen.data != nullptr && screen.width > 0 && screen.height > 0 && ExportImage(screen, config.glShotPath.c_str())) {
    done_ = true;
    std::ostringstream line;
    line << "[autotest] glShot=" << config.glShotPath << " size=" << screen.width << "x" << screen.height
         << " vsync=" << vsyncCount << " interpAlpha=" << std::fixed << std::setprecision(3) << blend.factor
         << " guide=" << (blend.guideActive ? 1 : 0) << "\n";
    out << line.str() << std::flush;
  }
  // The image belongs to the caller, so it is released after a failed export as well.
  UnloadImage(screen);
  return done_;
}

std::string autotestLimitLine(AutotestLimit limit, const AutotestConfig& config) {
  switch (limit) {
    case AutotestLimit::Vsyncs:
      return "[autotest] Reached VORLANE_MAX_VSYNCS=" + std::to_string(config.maxVsyncs) + ", stopping cleanly.";
    case AutotestLimit::Frames:
      return "[autotest] Reached VORLANE_MAX_FRAMES=" + std::to_string(config.maxFrames) + ", stopping cleanly.";
    case AutotestLimit::None:
      break;
  }
  return {};
}

std::string autotestFrameFileName(uint64_t number) {
  char name[48];
  // Padding to six digits keeps the files in order by name: 42 gives frame_000042.png. Longer
  // numbers keep all their digits, and even 20 of them fit the buffer.
  std::snprintf(name, sizeof(name), "frame_%06" PRIu64 ".png", number);
  return name;
}

void reportUnusableDumpFolder(const std::string& folder, std::ostream& out) {
  if (const std::string reason = platform::unusableFolderReason(folder); !reason.empty()) {
    out << "[autotest] Frame dumps cannot be kept in " << folder << ": " << reason << std::endl;
  }
}

// Returns true only when the PNG was written. The profile lines follow even when there was no
// picture.
bool dumpAutotestFrame(PS2Runtime& runtime, uint64_t number, const std::string& folder, ProfileMark& mark,
                       zuno::iop::IopSystem* iop, std::ostream& out) {
  if (folder.empty()) return false;
  const bool profiling = envFlag("VORLANE_PROFILE");
  // The lines are written at once, so the game thread's output cannot split them.
  std::ostringstream lines;
  const bool saved = writeAutotestFrame(runtime, number, folder, profiling, lines);
  if (profiling) writeProfileLines(mark, profileMarkNow(runtime), iop, lines);
  out << lines.str() << std::flush;
  return saved;
}

// Time and vsync count are taken together, so two marks give a rate: 30 vsyncs in 500000000 ns are
// 60 a second.
ProfileMark profileMarkNow(const PS2Runtime& runtime) { return {steadyNanoseconds(), guestVsyncCount(runtime)}; }
