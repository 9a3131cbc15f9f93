/*
 * Runs one whole game session on the calling thread: it resets the runtime, starts the audio and
 * game threads, iterates, and tears everything down. Each iteration has a head shared by both
 * modes, for scripted input, save-state requests and automation, followed by either headless
 * pacing or one windowed frame. The game thread advances the guest meanwhile; the two meet through
 * atomics in the runtime, the scheduler's vertical-blank count and holds, and the points where the
 * loop parks. The loop ends when the game thread finishes, a stop is requested, the window closes
 * or an automation limit is reached. Threads are joined before the objects they use are released.
 */
#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "audio/calls/mpeg_state.h"
#include "cdvd/calls/disc_stream.h"
#include "common/env_flags.h"
#include "gs/vulkan/gs_vulkan_backend.h"
#include "host/display_switches.h"
#include "host/env_readers.h"
#include "host/frame_interpolator.h"
#include "host/frame_layout.h"
#include "host/frame_pacing.h"
#include "host/frame_presenter.h"
#include "host/frame_upload.h"
#include "host/gl_interop.h"
#include "host/host_controls.h"
#include "host/host_threads.h"
#include "host/host_volume.h"
#include "host/hotkeys.h"
#include "host/loop_settings.h"
#include "host/overlay_layout.h"
#include "host/quick_settings_overlay.h"
#include "host/screenshot.h"
#include "host/shared_frame.h"
#include "host/test_automation.h"
#include "input/host_input.h"
#include "input/host_input_sources.h"
#include "input/input_settings.h"
#include "input/pad_rumble.h"
#include "iop/calls/sif_stubs.h"
#include "iop/iop_system.h"
#include "kernel/ee_scheduler.h"
#include "platform/platform.h"
#include "rl/raylib.h"
#include "rl/rlgl.h"
#include "runtime/active_vulkan_backend.h"
#include "runtime/ps2_runtime.h"
#include "runtime/runtime_initialize.h"

namespace {

// Indexes of $a0, $a1, $gp, $sp and $ra among the MIPS general registers.
constexpr int kRegA0 = 4;
constexpr int kRegA1 = 5;
constexpr int kRegGp = 28;
constexpr int kRegSp = 29;
constexpr int kRegRa = 31;
// Sixteen bytes below the end of the 32 MiB main RAM (0x02000000 - 0x10), and a multiple of 16, so
// quadwords stored from there are aligned.
constexpr uint32_t kBootStackPointer = 0x01FFFFF0;
// The OpenGL values GL_ONE, GL_ZERO and GL_FUNC_ADD, which rlSetBlendFactors takes as plain
// integers.
constexpr int kGlOne = 1;
constexpr int kGlZero = 0;
constexpr int kGlFuncAdd = 0x8006;

// The release store makes what was written before it visible to a thread that reads the flag with
// acquire.
void setFlag(std::atomic<uint8_t>& flag, bool on) { flag.store(on ? 1 : 0, std::memory_order_release); }

void closeDescriptor(int descriptor) { ::close(descriptor); }

// This frame's picture: shared by the Vulkan renderer, or uploaded into the
// frame texture.
struct WindowedPicture {
  // shared.taken tells the two sources apart; for an uploaded picture sharedTextures keeps its
  // initial values.
  SharedFrame shared;
  SharedFrameTextures sharedTextures;
  // The texture the presenter draws from, and its size.
  uint32_t texture = 0;
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  uint32_t width = kBlankFrameWidth;
  uint32_t height = kBlankFrameHeight;
  bool newPicture = false;
};

class HostMainLoop {
 public:
  explicit HostMainLoop(PS2Runtime& runtime)
      : runtime_(runtime),
        autotest_(readAutotestConfig()),
        stateRequests_(autotest_.config()),
        reporter_(isProfilingEnabled(), 60, steadyPacingClock(), std::cerr),
        interpolator_(presenter_, isInterpProfilingEnabled(), steadyPacingClock(), std::cerr),
        controls_(runtime_, settings_, presenter_, interpolator_, frameTexture_, steadyPacingClock()),
        vulkanFrames_(runtime_),
        sharedFrames_(interop_, vulkanFrames_, presenter_, &closeDescriptor) {
    controls_.interop = &interop_;
  }
  // Reached only when the loop itself threw: the threads must not outlive it.
  ~HostMainLoop() {
    // Destroying a joinable std::thread terminates the process, so an exception that leaves run()
    // must still end in a join. After a normal stop() neither thread is joinable.
    if (!gameThread_.joinable() && !audioThread_.joinable()) return;
    runtime_.requestStop();
    joinThreads();
  }
  HostMainLoop(const HostMainLoop&) = delete;
  HostMainLoop& operator=(const HostMainLoop&) = delete;

  void run() {
    start();
    {
      // The guard covers the iterations only and is gone before stop() joins the threads. A stop
      // requested during start() skips the loop but still gets the full teardown.
      HostLoopActiveGuard active(&runtime_);
      if (!runtime_.isStopRequested()) iterate();
    }
    stop();
  }

 private:
  void start() {
    configureHostTiming();
    // Cleared before either thread exists, so neither can act on a value left from before this
    // run.
    for (std::atomic<uint8_t>* flag : {&runtime_.stopRequested, &runtime_.stateLoaded, &runtime_.hostLoopPauseRequested,
                                       &runtime_.hostLoopPaused, &runtime_.audioPauseRequested, &runtime_.audioPaused,
                                       &runtime_.gameThreadFailed})
      setFlag(*flag, false);
    runtime_.setPaused(false);
    runtime_.setFastForward(false, fastForwardSpeedFromEnv());
    runtime_.framePacing.reset();
    runtime_.resetIop();
    ps2_stubs::resetSifCmdState();
    ps2_stubs::resetLibSdState();
    ps2_stubs::resetMpegState();
    cdInstallStreamReadResume(runtime_);
    runtime_.rebuildSyscallTableMirror(runtime_.memory.rdram());
    prepareBootContext();
    profileMark_ = profileMarkNow(runtime_);
    // Decides headless_, on which the depth guide, the frame texture, the vertical-blank holds and
    // the audio thread below depend.
    readSettings();
    // The motion estimate of frame interpolation reads the renderer's depth guides.
    if (!headless_ && settings_.frameInterp != kFrameInterpOff) applyVulkanDepthGuide(runtime_, true);
    if (!headless_) openFrameTexture();
    // Both hooks are in place before the game thread starts, so they apply from its first time
    // slice.
    installSaveStateCallback();
    installVsyncHolds();
    // Until here a stop signal ended the start at once; the threads that
    // start now are stopped in order, as closing the window does.
    platform::letStopSignalsStopInOrder();
    startAudioThread();
    // The game thread waits at the audio gate before running the guest. When no audio thread is
    // started, startAudioThread has already opened that gate.
    gameThread_ = std::thread([this] {
      waitForAudioStart(runtime_, audioStarted_);
      gameThreadMain(&runtime_, &gameOutcome_);
    });
    prepareControls();
  }

  // The overlay and slot state, the audio settings with the master volume
  // applied once as if focused, the window-size text and the reports seen.
  void prepareControls() {
    settings_.fullscreen = envFlag("VORLANE_FULLSCREEN");
    settings_.volume = volumeFromEnv();
    settings_.muted = mutedFromEnv();
    settings_.muteUnfocused = muteUnfocusedFromEnv();
    applyHostVolume(controls_, true);
    settings_.windowSize = windowSizeText(runtime_.aspectMode);
    noteGameThreadReports(controls_);
  }

  // Save and load requests run on the game thread between time slices.
  void installSaveStateCallback() {
    if (EeScheduler* scheduler = runtime_.scheduler()) {
      scheduler->setGameThreadCallback([this] { runtime_.handleSaveStateRequest(); });
    }
  }

  // The automation's vertical blanks wait for the loop, so that what it
  // shows, dumps and presses there belongs to that blank.
  void installVsyncHolds() {
    EeScheduler* scheduler = runtime_.scheduler();
    if (scheduler == nullptr) return;
    // The lambda holds its own copies of the configuration and the mode, so it reads no member of
    // the loop from the thread that calls it.
    scheduler->setVsyncHolds([config = autotest_.config(), windowed = !headless_](uint64_t count) {
      return autotestHoldsAt(config, windowed, count);
    });
  }

  // Once this iteration has done all it does at its tick.
  void releaseVsyncHold() {
    // Passes the tick read in runHead, not a fresh count: a newer blank has not been handled by an
    // iteration yet.
    if (EeScheduler* scheduler = runtime_.scheduler()) scheduler->releaseVsyncHold(currentTick_);
  }

  // After the game thread has ended: the callback and the holds must not
  // outlive the loop.
  void removeGameThreadHooks() {
    EeScheduler* scheduler = runtime_.scheduler();
    if (scheduler == nullptr) return;
    scheduler->setGameThreadCallback({});
    scheduler->setVsyncHolds({});
  }

  // Only a window with an open audio device plays the IOP's sound; the game
  // then starts once the device plays.
  void startAudioThread() {
    if (headless_ || !IsAudioDeviceReady() || !runtime_.iop) {
      // Opened although nothing will play, or the game thread would go on waiting for a device
      // that never starts.
      audioStarted_.open();
      return;
    }
    audioStop_.store(false, std::memory_order_release);
    audioSource_ = std::make_unique<IopAudioFrameSource>(*runtime_.iop);
    // The thread gets plain pointers to members, so joinThreads must run before audioSource_ is
    // replaced or the loop is destroyed.
    audioThread_ = std::thread(spu2AudioThreadMain, &runtime_, &audioStop_, audioSource_.get(), &audioStarted_);
  }

  // Both callers request the runtime's stop first, which is what ends the game thread; audioStop_
  // ends the audio thread. A thread that was never started or is already joined is skipped.
  void joinThreads() {
    audioStop_.store(true, std::memory_order_release);
    if (audioThread_.joinable()) audioThread_.join();
    if (gameThread_.joinable()) gameThread_.join();
  }

  void prepareBootContext() {
    R5900Context& context = runtime_.mainContext;
    context.r[kRegA0] = GuestQuadword{};
    context.r[kRegA1] = GuestQuadword{};
    // The whole quadword is cleared before its low word is set, so no upper bits of an old stack
    // pointer remain.
    context.r[kRegSp] = GuestQuadword{};
    context.r[kRegSp].u32[0] = kBootStackPointer;
    // Gives the debug fields the boot values before the guest has run; the program counter, $gp
    // and $ra are taken as the context already holds them.
    runtime_.debugPc = context.pc;
    runtime_.debugRa = context.r[kRegRa].u32[0];
    runtime_.debugSp = context.r[kRegSp].u32[0];
    runtime_.debugGp = context.r[kRegGp].u32[0];
  }

  void readSettings() {
    // A missing window also means headless, so later steps that need OpenGL can test this one
    // flag.
    headless_ = autotest_.config().headless != 0 || !IsWindowReady();
    controls_.headless = headless_;
    settings_.fpsCap = maxFpsFromEnv();
    settings_.filter = displayFilterFromEnv();
    settings_.vsync = vsyncFromEnv();
    settings_.frameInterp = frameInterpModeFromEnv();
    interpolator_.setMode(settings_.frameInterp);
    EeScheduler* scheduler = runtime_.scheduler();
    settings_.guestVsyncHz = scheduler != nullptr ? scheduler->vsyncRateHz() : 60;
    settings_.fastHeadless = envFlag("VORLANE_FAST_HEADLESS");
    settings_.turbo = envFlag("VORLANE_TURBO");
    settings_.sharpness = sharpnessFromEnv();
    settings_.dither = ditherFromEnv();
    settings_.gamma = gammaFromEnv();
    settings_.postFx = postFxFromEnv();
    settings_.pauseUnfocused = pauseUnfocusedFromEnv();
    settings_.fastForwardSpeed = fastForwardSpeedFromEnv();
    reporter_.setFpsCap(settings_.fpsCap);
    // Derived from the guest rate, so it has to follow guestVsyncHz, which is 60 when there is no
    // scheduler.
    tickTimeoutMs_ = tickWaitTimeoutMs(settings_.guestVsyncHz);
    // Without a scheduler ticks_ stays null, and the waits are handed that null pointer.
    if (scheduler != nullptr) ticks_ = std::make_unique<SchedulerVsyncTicks>(*scheduler);
  }

  void openFrameTexture() {
    Image blank = GenImageColor(static_cast<int>(kBlankFrameWidth), static_cast<int>(kBlankFrameHeight), BLANK);
    frameTexture_ = LoadTextureFromImage(blank);
    // The pixels have been uploaded to the texture, so the copy in main memory can go at once.
    UnloadImage(blank);
    applyDisplayFilter(frameTexture_, settings_.filter);
    reportMissingVulkanInterop();
    // A missing OpenGL extension is worth reporting only when a Vulkan renderer would have used
    // it; otherwise no stream is passed.
    initGlInterop(interop_, epoxyGlInteropEntryPoints(), ownsVulkanBackend() ? &std::cerr : nullptr);
    // Stored before refreshWindowTitle, which reads it.
    controls_.presenterReady = presenter_.initialize();
    applyFrameTarget(controls_);
    refreshWindowTitle(controls_);
  }

  // Said once, as the window opens: the renderer's picture then reaches it through a copy.
  void reportMissingVulkanInterop() {
    std::string missing;
    withOwnedVulkanBackend(runtime_, [&missing](ActiveVulkanBackend& registration) {
      // The text is copied out, so printing happens after the access to the backend has ended.
      // Without an owned Vulkan backend it stays empty and nothing is printed.
      missing = registration.backend->missingInteropExtensions();
    });
    if (!missing.empty()) std::cerr << "[gs] Vulkan device lacks " << missing << "; frames reach OpenGL through a copy\n";
  }

  // Whether this runtime draws through a registered Vulkan renderer.
  bool ownsVulkanBackend() const {
    // The callback is empty because only the answer whether it ran is wanted.
    return withOwnedVulkanBackend(runtime_, [](ActiveVulkanBackend&) {});
  }

  void iterate() {
    while (runHead()) {
      if (headless_) {
        // All that is due at this tick was done in runHead, so the blank is let go before the tail
        // waits for the next one, which a held blank would keep from coming.
        releaseVsyncHold();
        runHeadlessTail();
      } else if (!runWindowedFrame()) {
        break;
      }
      if (runtime_.isStopRequested()) break;
    }
  }

  uint64_t vsyncCount() const {
    const EeScheduler* scheduler = runtime_.scheduler();
    return scheduler != nullptr ? scheduler->vsyncCount() : 0;
  }

  // The part of an iteration both modes share; false ends the loop.
  bool runHead() {
    controls_.previousFastForwardToggle = controls_.fastForwardToggle;
    // The acquire load makes the game thread's last writes visible once it reports its end; stop()
    // then looks at whether it failed.
    if (gameOutcome_.finished.load(std::memory_order_acquire)) return false;
    // Ctrl+C or SIGTERM ends the run the way closing the window does.
    if (platform::stopSignalReceived()) {
      runtime_.requestStop();
      return false;
    }
    // Parking is offered before the wait, after it and after the save-state request, so a request
    // made meanwhile is met before automation or drawing reads the runtime.
    parkHostLoopIfRequested(&runtime_, gameOutcome_.finished);
    if (!headless_) {
      windowedTickWait(WindowedWaitInputs{controls_.guestVsyncPacing, tickTimeoutMs_}, runtime_, ticks_.get());
    }
    parkHostLoopIfRequested(&runtime_, gameOutcome_.finished);
    ++frameCount_;
    // Read once per iteration: scripted input, state requests, dumps, the picture, the window
    // capture and the hold release all refer to this tick, even if the game thread moves on.
    currentTick_ = vsyncCount();
    applyScriptedInput(autotest_.config().inputScript, frameCount_, currentTick_);
    stateRequests_.requestIfDue(runtime_, currentTick_);
    parkHostLoopIfRequested(&runtime_, gameOutcome_.finished);
    return runAutomation(currentTick_);
  }

  bool runAutomation(uint64_t tick) {
    const AutotestActions actions = autotest_.onIteration(frameCount_, tick);
    if (actions.firstDump) reportUnusableDumpFolder(autotest_.config().screenshotDir, std::cerr);
    // The dump comes before the limit check, so a dump due in the last iteration is still written.
    if (actions.dumpNumber) {
      dumpAutotestFrame(runtime_, *actions.dumpNumber, autotest_.config().screenshotDir, profileMark_,
                        runtime_.iop.get(), std::cerr);
    }
    if (actions.limit == AutotestLimit::None) return true;
    // One write, so the game thread's output cannot split the line.
    std::cerr << autotestLimitLine(actions.limit, autotest_.config()) + "\n" << std::flush;
    runtime_.requestStop();
    return false;
  }

  void runHeadlessTail() {
    HeadlessWaitInputs inputs;
    inputs.fastOrTurbo = settings_.fastHeadless || settings_.turbo;
    inputs.fpsCap = settings_.fpsCap;
    inputs.guestVsyncHz = settings_.guestVsyncHz;
    inputs.tickTimeoutMs = tickTimeoutMs_;
    headlessPacer_.wait(inputs, runtime_, ticks_.get(), steadyPacingClock());
    // A fresh count and not currentTick_, since blanks can pass during the wait.
    reporter_.record(vsyncCount());
  }

  // False when the window was closed.
  bool runWindowedFrame() {
    // After a restored state the tick no longer tells whether the picture is new, so lastTick
    // returns to its initial -1 and the export is forced. This has to precede takePicture to count
    // for this frame.
    if (interpolator_.takeStateRestore(runtime_)) {
      interop_.forceExport = 1;
      interop_.lastTick = -1;
    }
    const WindowedPicture picture = takePicture();
    controls_.sharedFramePresented = picture.shared.taken;
    followGameThreadReports(controls_);
    openOverlayIfDue();
    const bool focused = IsWindowFocused();
    followFocus(controls_, focused);
    pollHostInput();
    const PadMenuNavigation pad = pollPadMenuNavigation();
    const bool padMenuRequest = takePadMenuRequest();
    handleHostKeys(controls_, *hostInputSources().window, pad, padMenuRequest);
    // Fast-forward and volume follow the key handling, so a key pressed in this frame takes effect
    // in this frame.
    applyFastForward(controls_);
    applyHostVolume(controls_, focused);
    updateMouseCamera();
    BeginDrawing();
    ClearBackground(BLACK);
    // The picture is already taken here, so a new ratio shows from the next frame on.
    followWindowAspect();
    // Must come before interpolation and drawing, as both are given the shared textures, and
    // handBack must come after both, since it returns slots they may have read.
    sharedFrames_.beforeSampling(picture.shared);
    const InterpolationDraw blend = prepareInterpolation(picture);
    drawPicture(picture, blend);
    sharedFrames_.handBack(picture.shared, blend.previousRead);
    // Runs before drawOverlays, so menu, badge and message are not yet drawn into the window.
    if (controls_.screenshotRequested) {
      controls_.screenshotRequested = false;
      takeScreenshot(controls_);
    }
    drawOverlays();
    if (runtime_.debugActive != 0 && runtime_.debugDraw != nullptr) runtime_.debugDraw(&runtime_, runtime_.debugUserData);
    // Overlays are included here, and the capture must precede EndDrawing, because the back
    // buffer's content is undefined after the swap.
    windowCapture_.captureIfDue(autotest_.config(), currentTick_,
                                CapturedBlend{blend.active, blend.factor, presenter_.isGuideActive()}, std::cerr);
    // The held blank has now been shown and captured as far as automation needs, so the guest need
    // not wait for the swap as well.
    releaseVsyncHold();
    EndDrawing();
    followSwapWait(controls_);
    reporter_.record(vsyncCount());
    if (!WindowShouldClose()) return true;
    runtime_.requestStop();
    return false;
  }

  void openOverlayIfDue() {
    if (overlayOpened_) return;
    const uint64_t generation = runtime_.saveStateGeneration.load(std::memory_order_acquire);
    if (!autotestOverlayDue(autotest_.config(), stateRequests_, generation)) return;
    // Set before opening and not cleared again, so an overlay closed afterwards is not reopened by
    // the automation.
    overlayOpened_ = true;
    openQuickSettingsAt(controls_, autotest_.config().openOverlayTab, autotest_.config().openOverlayControls != 0);
  }

  // In interface units, zoomed for tall windows while anything is shown.
  void drawOverlays() {
    const InterfaceScale view = interfaceScale(GetScreenWidth(), GetScreenHeight());
    const bool paused = runtime_.paused.load(std::memory_order_acquire) != 0;
    const bool fastForward = runtime_.fastForward.load(std::memory_order_acquire) != 0;
    const int64_t now = steadyPacingClock().nowNs();
    QuickSettingsOverlay& overlay = controls_.overlay;
    // Read every frame, so the frame that opens the overlay knows whether the mouse moved.
    const OverlayPointer pointer = readOverlayPointer(overlay, view);
    const bool shown = overlay.open || paused || fastForward || isOsdMessageShown(controls_.message, now);
    // The small margin leaves out zooms nobody would see: 1.005 draws without a camera, 1.5 draws
    // with one.
    const bool zoomed = view.scale > 1.01f && shown;
    // With offset and target at zero the zoom grows from the top-left corner: at 1.5 the point
    // (100, 50) lands on (150, 75).
    if (zoomed) BeginMode2D(Camera2D{Vector2{0.0f, 0.0f}, Vector2{0.0f, 0.0f}, 0.0f, view.scale});
    if (overlay.open) {
      drawQuickSettings(controls_, view, pointer);
    } else {
      drawStateBadge(view.width, paused, fastForward, runtime_.fastForwardSpeed);
    }
    // Drawn last in both branches, so the message lies on top of the menu or the badge.
    drawOsdMessage(controls_.message, now);
    if (zoomed) EndMode2D();
  }

  // Read anew on each call: takePicture asks before the keys are handled and prepareInterpolation
  // after, so the latter already sees a pause made in this frame.
  InterpolationConditions interpolationConditions() const {
    InterpolationConditions conditions;
    conditions.inGame = runtime_.inGame != 0;
    conditions.paused = runtime_.paused.load(std::memory_order_acquire) != 0;
    conditions.fastForward = runtime_.fastForward.load(std::memory_order_acquire) != 0;
    return conditions;
  }

  WindowedPicture takePicture() {
    WindowedPicture picture;
    picture.shared = sharedFrames_.take(currentTick_, settings_.filter, runtime_.framePacing);
    // A shared picture returns early, so the frame texture is neither uploaded nor used and
    // lastFrameHash_ keeps its value.
    if (picture.shared.taken) {
      picture.sharedTextures = sharedFrames_.textures(picture.shared);
      picture.width = picture.shared.width;
      picture.height = picture.shared.height;
      picture.newPicture = picture.shared.newPicture;
      picture.texture = picture.sharedTextures.current;
      picture.textureWidth = static_cast<int32_t>(picture.width);
      picture.textureHeight = static_cast<int32_t>(picture.height);
      return picture;
    }
    // Asked before the upload, because the upload needs to know whether the picture being replaced
    // must be kept for blending.
    const bool keepHistory = interpolator_.keepsHistory(interpolationConditions());
    const FrameUploadResult upload =
        UploadFrame(frameTexture_, runtime_, settings_.filter, &presenter_, keepHistory, lastFrameHash_);
    picture.width = upload.width;
    picture.height = upload.height;
    picture.newPicture = upload.changed;
    picture.texture = frameTexture_.id;
    // The picture's size comes from the upload and the texture's size from the texture; the two
    // may differ, so both are carried to the draw call.
    picture.textureWidth = frameTexture_.width;
    picture.textureHeight = frameTexture_.height;
    return picture;
  }

  InterpolationDraw prepareInterpolation(const WindowedPicture& picture) {
    InterpolationFrame frame;
    frame.conditions = interpolationConditions();
    frame.texture = picture.texture;
    frame.width = picture.width;
    frame.height = picture.height;
    frame.newPicture = picture.newPicture;
    frame.shared = picture.shared.taken;
    // For an uploaded picture the previous texture and both guides are the initial values of
    // sharedTextures; frame.shared tells the interpolator which case it has.
    frame.sharedPrevious = picture.sharedTextures.previous;
    frame.guide = picture.sharedTextures.guide;
    frame.previousGuide = picture.sharedTextures.previousGuide;
    return interpolator_.prepareDraw(frame);
  }

  void followWindowAspect() {
    if (runtime_.aspectMode != kAspectAuto) return;
    const float wanted = automaticWindowAspect(GetScreenWidth(), GetScreenHeight());
    // Small differences stop here; otherwise every frame could set the ratio again and force
    // another export.
    if (!automaticAspectMoves(runtime_.windowAspect, wanted)) return;
    runtime_.windowAspect = wanted;
    applyVulkanAspectRatio(runtime_);
    // The renderer's picture follows the new ratio.
    interop_.forceExport = 1;
  }

  // The picture replaces what is under it: the guest's alpha is not coverage.
  void drawPicture(const WindowedPicture& picture, const InterpolationDraw& blend) {
    // A side of 0 becomes 1, so the source rectangle is never empty: 0 by 448 gives 1 by 448.
    const Rectangle source{0.0f, 0.0f, static_cast<float>(std::max<uint32_t>(picture.width, 1)),
                           static_cast<float>(std::max<uint32_t>(picture.height, 1))};
    const Rectangle destination =
        pictureDestination(picture.width, runtime_.displayAspectRatio(), GetScreenWidth(), GetScreenHeight());
    // Source times one plus destination times zero leaves just the source. The factors are set
    // first because BLEND_CUSTOM applies the ones stored at that moment.
    rlSetBlendFactors(kGlOne, kGlZero, kGlFuncAdd);
    BeginBlendMode(BLEND_CUSTOM);
    presenter_.draw(picture.texture, picture.textureWidth, picture.textureHeight, blend.previousTexture, source,
                    destination, presentParams(blend));
    EndBlendMode();
  }

  ps2_present::PresentParams presentParams(const InterpolationDraw& blend) const {
    ps2_present::PresentParams params;
    const int filter = static_cast<int>(settings_.filter);
    // Only 0 to 2 are passed on: 2 stays 2, while -1 or 3 becomes 0.
    params.filterMode = filter >= 0 && filter <= 2 ? filter : 0;
    params.sharpness = settings_.sharpness;
    params.dither = settings_.dither ? 1 : 0;
    params.gamma = settings_.gamma;
    params.postFx = settings_.postFx;
    params.interpAlpha = blend.factor;
    params.interpEnabled = blend.active ? 1 : 0;
    return params;
  }

  void stop() {
    // Pause and fast-forward are lifted before the stop request, so the game thread heads for its
    // end unpaused and at normal speed.
    runtime_.setPaused(false);
    runtime_.setFastForward(false, 2);
    runtime_.requestStop();
    stopPadRumble();
    setPadInputSuppressed(false);
    // From here on the loop's own threads are gone, so hooks can be removed, dumps finished and
    // the pipeline cache saved without one of them still producing work.
    joinThreads();
    removeGameThreadHooks();
    if (runtime_.iop) runtime_.iop->finishAudioDumps();
    withOwnedVulkanBackend(runtime_,
                           [](ActiveVulkanBackend& registration) { registration.backend->finishTextureDumps(); });
    withOwnedVulkanBackend(runtime_,
                           [](ActiveVulkanBackend& registration) { registration.backend->savePipelineCache(); });
    // Copied only after the join, when the outcome is final; start() cleared the flag for this
    // run.
    if (gameOutcome_.failed.load(std::memory_order_acquire)) setFlag(runtime_.gameThreadFailed, true);
    if (runtime_.debugActive != 0 && runtime_.debugShutdown != nullptr) {
      runtime_.debugShutdown(&runtime_, runtime_.debugUserData);
      runtime_.debugActive = 0;
    }
    if (!headless_) {
      // These releases need the OpenGL context, which CloseWindow destroys, so the window goes
      // last.
      sharedFrames_.release();
      unloadSaveStateThumbnails(controls_.slots.browser);
      presenter_.shutdown();
      // An id of 0 means no texture was loaded.
      if (frameTexture_.id != 0) UnloadTexture(frameTexture_);
      frameTexture_ = Texture2D{};
      CloseWindow();
    }
    // The audio thread has been joined by now, so nothing of the loop still plays through the
    // device.
    if (IsAudioDeviceReady()) CloseAudioDevice();
    runtime_.framePacing.reset();
    // A reset container may keep its capacity, so the pixel memory is given back separately.
    runtime_.framePacing.pixels.shrink_to_fit();
  }

  // Declaration order matters: stateRequests_, interpolator_, controls_, vulkanFrames_ and
  // sharedFrames_ are built from members declared above them, and destruction in reverse order
  // removes the users first.
  PS2Runtime& runtime_;
  AutotestSchedule autotest_;
  AutotestStateRequests stateRequests_;
  LoopSettings settings_;
  // True until readSettings has looked at the configuration and the window.
  bool headless_ = true;
  // A starting value; readSettings replaces it with one derived from the guest's rate.
  int64_t tickTimeoutMs_ = 50;
  std::unique_ptr<SchedulerVsyncTicks> ticks_;
  HeadlessPacer headlessPacer_;
  FramePacingReporter reporter_;
  GameThreadOutcome gameOutcome_;
  std::thread gameThread_;
  std::atomic<bool> audioStop_{false};
  AudioStartGate audioStarted_;
  std::unique_ptr<IopAudioFrameSource> audioSource_;
  std::thread audioThread_;
  Texture2D frameTexture_{};
  ps2_present::FrameInterpPresenter presenter_;
  GlInteropState interop_;
  FrameInterpolator interpolator_;
  uint64_t lastFrameHash_ = 0;
  uint64_t frameCount_ = 0;
  // Set in runHead and constant for the rest of the iteration.
  uint64_t currentTick_ = 0;
  ProfileMark profileMark_;
  WindowCapture windowCapture_;
  bool overlayOpened_ = false;
  HostControls controls_;
  RegisteredVulkanFrameSource vulkanFrames_;
  SharedFrameRoad sharedFrames_;
};

}  // namespace

// Blocks until the session is over. The loop is a temporary, so its destructor has run by the time
// this returns.
void PS2Runtime::run() { HostMainLoop(*this).run(); }
