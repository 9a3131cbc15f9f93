#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audio/host_audio_player.h"
#include "cdvd/ps2_vfs.h"
#include "cdvd/rom0_files.h"
#include "gs/gif_arbiter.h"
#include "gs/gs.h"
#include "kernel/guest_function.h"
#include "kernel/r5900_context.h"
#include "runtime/dispatch_table.h"
#include "runtime/frame_pacing_state.h"
#include "runtime/overlay_registry.h"
#include "runtime/ps2_memory.h"
#include "runtime/runtime_ee_machine.h"
#include "runtime/runtime_initialize.h"
#include "runtime/save_state_request.h"
#include "vu/vu_core.h"

class EeScheduler;
class PS2IopHostAdapter;
namespace zuno::iop {
class IopSystem;
struct IopRpcRequest;
struct IopRpcReply;
struct IopModuleLoadResult;
struct IopDebugSnapshot;
struct RpcArgLayoutProbe;
struct SifDmaEvent;
}  // namespace zuno::iop

// One direct-mapped entry of the transfer cache; valid only while generation
// equals the low 32 bits of dispatchGeneration.
struct DispatchCacheEntry {
  uint32_t generation = 0;
  uint32_t guestPc = 0xFFFFFFFF;
  GuestFunction function = nullptr;
};

inline constexpr size_t kDispatchCacheEntries = 2048;

struct ThreadExitHandler {
  uint32_t function = 0;
  uint32_t argument = 0;
};

struct GuestHeapBlock {
  uint32_t address = 0;
  uint32_t size = 0;  // a multiple of 16
  uint8_t free = 0;
};

struct LoadedImage {
  std::string name;
  uint32_t base = 0x100000;
  uint64_t span = 0;
  uint8_t loaded = 1;
};

using DebugOverlayCallback = void (*)(PS2Runtime* runtime, void* userData);

// The guest heap's fixed limits inside main RAM.
inline constexpr uint32_t kGuestHeapDefaultBase = 0x100000;
inline constexpr uint32_t kGuestHeapLimit = 0x1FF8000;
inline constexpr uint32_t kGuestStackTop = 0x2000000;

// The stand-in for the console: guest memory, the guest calling contract and
// the runtime's tables. Generated functions and replacements receive it as
// their third argument.
class PS2Runtime {
 public:
  PS2Runtime();
  ~PS2Runtime();
  PS2Runtime(const PS2Runtime&) = delete;
  PS2Runtime& operator=(const PS2Runtime&) = delete;

  // Brings the runtime up for one title: settings, hooks, guest memory, the
  // core subsystems and the window (or headless). False after one line on stderr.
  bool initialize(const char* title, const RuntimeSettings& settings);
  // Binds the GS and the GIF paths to guest memory; idempotent for the same memories.
  bool syncCoreSubsystems();
  bool startVulkanRenderer();
  // The width/height ratio at which the guest picture is shown.
  float displayAspectRatio() const;
  void setMipmapsEnabled(bool on);
  // Non-finite values become 0.12, others are clamped to 0 ... 0.5; the pads
  // take the result.
  void setDeadzone(float deadzone);

  // Host-side controls.
  EeScheduler* scheduler() const { return eeScheduler.get(); }
  void requestStop();
  bool isStopRequested() const { return stopRequested.load(std::memory_order_acquire) != 0; }
  void setPaused(bool pause);
  void setFastForward(bool on, int speed);
  void setDebugOverlay(DebugOverlayCallback init, DebugOverlayCallback draw, DebugOverlayCallback shutdown,
                       void* userData);
  bool hudAspectCorrection() const { return hudAspect4x3 != 0; }

  // Control transfer and dispatch.
  bool transferControl(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t branchPc, uint32_t returnPc,
                       TransferKind kind, const char* kindText);
  bool chargeCycles(uint32_t cycles);
  GuestFunction resolveGuestFunction(uint32_t pc);
  bool hasGuestFunction(uint32_t pc);
  void reportMissingBranchTarget(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t branchPc,
                                 TransferKind kind, const char* kindText);

  // Overlays.
  bool activateOverlay(std::string_view name);
  std::string activeOverlayName() const;
  bool detectResidentOverlay(const uint8_t* rdram);

  // Slow-path memory accessors: a refused access raises a guest address
  // exception (4 on load, 5 on store) and loads answer 0.
  uint8_t load8(uint8_t* rdram, R5900Context* ctx, uint32_t address);
  uint16_t load16(uint8_t* rdram, R5900Context* ctx, uint32_t address);
  uint32_t load32(uint8_t* rdram, R5900Context* ctx, uint32_t address);
  uint64_t load64(uint8_t* rdram, R5900Context* ctx, uint32_t address);
  GuestQuadword load128(uint8_t* rdram, R5900Context* ctx, uint32_t address);
  void store8(uint8_t* rdram, R5900Context* ctx, uint32_t address, uint8_t value);
  void store16(uint8_t* rdram, R5900Context* ctx, uint32_t address, uint16_t value);
  void store32(uint8_t* rdram, R5900Context* ctx, uint32_t address, uint32_t value);
  void store64(uint8_t* rdram, R5900Context* ctx, uint32_t address, uint64_t value);
  void store128(uint8_t* rdram, R5900Context* ctx, uint32_t address, const GuestQuadword& value);
  // Raises every pending DMA-completion cause into the guest's DMAC handlers.
  void dispatchPendingInterrupts(uint8_t* rdram);
  // Queues the guest's enabled DMAC handlers of a DMA channel.
  void raiseDmacInterrupt(uint32_t channel);

  // Guest exceptions and privileged instructions.
  void signalException(R5900Context* ctx, uint32_t code);
  void handleBreak(uint8_t* rdram, R5900Context* ctx);
  void handleTrap(uint8_t* rdram, R5900Context* ctx);
  // Defined with the kernel's calls, which serve it (kernel/calls/).
  bool handleSyscall(uint8_t* rdram, R5900Context* ctx, int32_t number);
  uint32_t onEret(R5900Context* ctx);
  void tlbProbe(uint8_t* rdram, R5900Context* ctx);
  void tlbRead(uint8_t* rdram, R5900Context* ctx);
  void tlbWriteIndexed(uint8_t* rdram, R5900Context* ctx);
  void tlbWriteRandom(uint8_t* rdram, R5900Context* ctx);
  // VCALLMS and VCALLMSR: the VU0 micro program at a byte address runs to its
  // end with the context's VU0 registers, which it gets back.
  void vu0CallMicro(uint8_t* rdram, R5900Context* ctx, uint32_t start);
  void runVu0Micro(R5900Context* ctx, uint32_t start);

  // Guest heap and stack area.
  uint32_t guestMalloc(uint32_t size, uint32_t alignment);
  uint32_t guestCalloc(uint32_t count, uint32_t size, uint32_t alignment);
  void guestFree(uint32_t address);
  uint32_t guestHeapBase();
  uint32_t guestHeapEnd();
  void configureGuestHeap(uint32_t base, uint32_t end);
  void resetGuestHeap(uint32_t base, uint32_t end);
  uint32_t allocGuestStack(uint32_t size, uint32_t alignment);

  // Syscall overrides, the syscall-table mirror and thread-exit handlers.
  void setSyscallOverride(uint8_t* rdram, int32_t number, uint32_t handler);
  bool findSyscallOverride(int32_t number, uint32_t& handler);
  void rebuildSyscallTableMirror(uint8_t* rdram);
  void clearThreadExitHandlers(int32_t threadId);
  std::vector<ThreadExitHandler> takeThreadExitHandlers(int32_t threadId);

  // Places the boot ELF in guest memory and prepares what depends on it.
  // False with the one reason in *error, or on standard error without one.
  bool loadELF(const std::string& path, std::string* error = nullptr);

  // Save states. Both whole-state operations run on the game thread with
  // the host threads parked; each returns false with one message.
  bool saveStateToFile(const std::filesystem::path& path, std::string* error = nullptr);
  bool loadStateFromFile(const std::filesystem::path& path, std::string* error = nullptr);
  // Posted by the host; the game thread takes it in handleSaveStateRequest.
  void requestSaveState(int32_t kind, const std::filesystem::path& path);
  void handleSaveStateRequest();
  // The file of a slot, clamped to 1 ... 99, in the game's save-state folder;
  // empty when there is no folder to keep save states in.
  std::filesystem::path saveStateSlotPath(int32_t slot) const;
  // The host main loop on the main thread: runs the game thread until the
  // window closes, the game ends, an automation limit is reached or a stop.
  void run();

  // The IOP facade. The calls that can make the IOP touch EE memory bind the
  // host adapter to the caller's memory (and context) for their duration.
  void advanceIop(uint64_t eeCycles);
  zuno::iop::IopRpcReply& callIopRpc(zuno::iop::IopRpcReply& reply, uint8_t* rdram, R5900Context* ctx,
                                     zuno::iop::IopRpcRequest request);
  uint32_t classifyIopRpc(const zuno::iop::RpcArgLayoutProbe& request);
  bool hasIopRpcServer(uint32_t sid);
  zuno::iop::IopModuleLoadResult& loadIopModule(zuno::iop::IopModuleLoadResult& result, std::string_view path,
                                                const uint8_t* arguments, int32_t argumentLength);
  zuno::iop::IopModuleLoadResult& loadIopModuleFromBuffer(zuno::iop::IopModuleLoadResult& result,
                                                          uint32_t imageAddress, const uint8_t* arguments,
                                                          int32_t argumentLength);
  void notifyIopSifTransfer(uint8_t* rdram, const zuno::iop::SifDmaEvent& event);
  void resetIop();
  zuno::iop::IopDebugSnapshot& iopStatus(zuno::iop::IopDebugSnapshot& snapshot);
  bool isIopRangeValid(uint32_t address, size_t size);
  bool readIopMemory(uint32_t address, void* destination, size_t size);
  bool writeIopMemory(uint32_t address, const void* source, size_t size);
  bool clearIopMemory(uint32_t address, size_t size);
  uint32_t allocIopHeap(uint32_t size, uint32_t alignment);
  bool freeIopHeap(uint32_t address);

  // Guest memory; always the first member.
  PS2Memory memory;
  // Its sink is wired when the core subsystems are brought up.
  GifArbiter gifArbiter;
  // The GS front end; it owns the active raster backend.
  GS gs;
  RomFileRegistry romFiles;
  HostAudioPlayer hostAudio;
  // The guest's open files; closed with the runtime.
  PS2Vfs vfs;
  // The vector units, VU0 first.
  VuCore vu0{0};
  VuCore vu1{1};

  R5900Context mainContext;
  // What the scheduler sees of the runtime; it outlives the scheduler.
  RuntimeEeMachine eeMachine{*this};
  std::unique_ptr<EeScheduler> eeScheduler;
  // The adapter outlives the IOP, which holds a reference to it.
  std::unique_ptr<PS2IopHostAdapter> iopHostAdapter;
  std::unique_ptr<zuno::iop::IopSystem> iop;

  // The cycle budget generated code draws on (see chargeCyclesFast).
  uint32_t cycleBudget = 0;
  uint32_t cyclesCharged = 0;
  std::atomic<uint32_t> yieldRequested{0};

  std::mutex hookMutex;
  std::map<int32_t, std::vector<ThreadExitHandler>> threadExitHandlers;
  std::map<int32_t, uint32_t> syscallOverrides;
  std::set<uint32_t> syscallMirrorOffsets;

  std::mutex heapMutex;
  std::mutex stackMutex;
  std::vector<GuestHeapBlock> heapBlocks;
  uint32_t heapBase = kGuestHeapDefaultBase;
  uint32_t heapHighWater = kGuestHeapDefaultBase;
  uint32_t heapEnd = kGuestHeapLimit;
  uint32_t heapConfiguredBase = kGuestHeapDefaultBase;
  uint8_t heapInitialized = 0;
  uint32_t stackFloor = kGuestHeapLimit;
  uint32_t stackTop = kGuestStackTop;

  // 1: a transfer to an address without a host function reports it and
  // leaves pc at the target.
  int32_t unresolvedPolicy = 1;
  std::atomic<uint8_t> missingTargetReported{0};
  std::atomic<uint8_t> stopRequested{0};
  // Set by run when the game thread ended on an error.
  std::atomic<uint8_t> gameThreadFailed{0};

  DebugOverlayCallback debugInit = nullptr;
  DebugOverlayCallback debugDraw = nullptr;
  DebugOverlayCallback debugShutdown = nullptr;
  void* debugUserData = nullptr;
  uint8_t debugActive = 0;
  uint32_t debugPc = 0;
  uint32_t debugRa = 0;
  uint32_t debugSp = 0;
  uint32_t debugGp = 0;

  std::vector<LoadedImage> loadedImages;
  const GuestOverlayTable* activeOverlay = nullptr;
  uint8_t* boundRdram = nullptr;
  uint8_t* boundGsMemory = nullptr;
  std::array<DispatchCacheEntry, kDispatchCacheEntries> dispatchCache{};

  std::string windowTitle = "Halvorsund";
  int32_t aspectMode = 0;
  // initialize takes the user's choice; a runtime bound without it draws on the CPU.
  GsBackendChoice gsBackend = kGsBackendCpu;
  float windowAspect = 4.0f / 3.0f;
  uint8_t inGame = 0;
  uint8_t hudAspect4x3 = 1;
  float stickDeadzone = 0.12f;
  uint8_t mipmapsEnabled = 1;
  std::atomic<uint8_t> stateLoaded{0};
  std::atomic<uint8_t> hostLoopActive{0};
  std::atomic<uint8_t> hostLoopPauseRequested{0};
  std::atomic<uint8_t> hostLoopPaused{0};
  std::atomic<uint8_t> audioThreadActive{0};
  std::atomic<uint8_t> audioPauseRequested{0};
  std::atomic<uint8_t> audioPaused{0};
  // Grows by one after every successful save or load.
  std::atomic<uint64_t> saveStateGeneration{0};
  SaveStateRequest saveStateRequest;
  HostStatusMailbox statusMailbox;
  FramePacingState framePacing;
  std::atomic<uint8_t> paused{0};
  std::atomic<uint8_t> fastForward{0};
  int32_t fastForwardSpeed = 2;
  uint32_t elfEntry = 0;

 private:
  GuestFunction lookupGuestFunction(uint32_t pc) const;
  GuestFunction cachedTransferTarget(uint32_t target);
  GuestFunction findFunctionInResidentOverlay(uint32_t pc);
  // The heap helpers below expect heapMutex to be held.
  uint32_t allocateGuestHeapBlock(uint32_t size, uint32_t alignment);
  void buildGuestHeapIfNeededLocked();
  void resetGuestHeapLocked(uint32_t base, uint32_t end);
  void resetMainContext();
  // VIF1's MSCAL, MSCALF and MSCNT start and continue VU1 through these.
  void installVuCallbacks();
  void teardown();
  void openWindow(const RuntimeSettings& settings);
};

// Microseconds spent stepping the IOP while IOP profiling is on.
extern std::atomic<uint64_t> iopStepMicroseconds;

// VU0 micro calls while VORLANE_PROFILE is set, and those after which VU0's
// VI1 is set or clear; the host's profile report takes and clears them.
extern std::atomic<uint64_t> vu0ProfileCalls;
extern std::atomic<uint64_t> vu0ProfileVi1Set;
extern std::atomic<uint64_t> vu0ProfileVi1Clear;

// The number of syscall overrides held by all runtimes of the process.
extern std::atomic<int64_t> syscallOverrideCount;

// Writes an exception into the COP0 words and moves pc to its vector; returns
// the new pc.
uint32_t raiseGuestException(R5900Context* ctx, uint32_t code, bool tlbRefill);

// Low 32 bits of a GPR; 0 for register 0 and numbers above 31.
uint32_t getGprLow32(const R5900Context* ctx, uint32_t reg);

// Runs when a guest address has no host function.
void reportUnresolvedDispatch(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The calling thread's last call targets, oldest first, or "(empty)".
std::string recentCallTraceText();

// The charge generated code makes at its taken backward branches; true means
// it must return to the dispatcher.
inline bool chargeCyclesFast(PS2Runtime* runtime, uint32_t cycles) {
  const uint32_t n = cycles == 0 ? 1 : cycles;
  if (runtime->cycleBudget > n && runtime->yieldRequested.load(std::memory_order_relaxed) == 0) {
    runtime->cycleBudget -= n;
    runtime->cyclesCharged += n;
    return false;
  }
  return runtime->chargeCycles(n);
}
