// The save-state chunks of the whole machine. Every unit with state is one
// row below, in capture order; a restore takes the rows by their restore
// rank, so memory comes back before the GS that reads it, and the scheduler
// comes back last, once everything its threads may touch is in place.

#include "persist/machine/machine_state.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "audio/calls/mpeg_state.h"
#include "common/host_paths.h"
#include "input/pad_rumble.h"
#include "iop/iop_system.h"
#include "kernel/ee_scheduler.h"
#include "persist/machine/machine_records.h"
#include "persist/memory_card.h"
#include "persist/save_state_summary.h"
#include "runtime/active_vulkan_backend.h"
#include "runtime/overlay_registry.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kChunkVersion = 1;
// 36.5 MiB, reserved at once so that the buffer need not grow and copy itself while the memory is
// written.
constexpr size_t kMemoryChunkReserve = 0x2480000;
constexpr int kThumbnailWidth = 240;
constexpr int kThumbnailHeight = 120;

using ChunkSaver = void (*)(PS2Runtime& runtime, std::vector<uint8_t>& out);
// failure holds the row's message; a restorer may put a more precise one.
using ChunkRestorer = bool (*)(PS2Runtime& runtime, const uint8_t* data, size_t size, std::string& failure);

// One unit's row. Its place in the table gives the capture order, restoreRank the restore order.
// The required flag matters only to prepareMachineStateLoad, which rejects a file lacking such a
// chunk; restoreParts itself passes over a missing one.
struct MachinePart {
  uint32_t tag;
  int restoreRank;
  bool required;
  const char* restoreFailure;
  ChunkSaver save;
  ChunkRestorer restore;
};

void saveGs(PS2Runtime& runtime, std::vector<uint8_t>& out) { runtime.gs.saveState(out); }
bool restoreGs(PS2Runtime& runtime, const uint8_t* data, size_t size, std::string&) {
  uint64_t offset = 0;
  return runtime.gs.loadState(data, size, offset);
}

// The memory chunk's buffer outlives each capture and serves the next one:
// a fresh buffer of its size costs the system more than filling it.
std::vector<uint8_t>& spareMemoryChunk() {
  // One buffer per thread, so it needs no lock, but it is reused only if capture and recycling
  // happen on the same thread.
  thread_local std::vector<uint8_t> spare;
  return spare;
}

void saveMemory(PS2Runtime& runtime, std::vector<uint8_t>& out) {
  // The move takes over the spare's allocation, and clear drops the old bytes but keeps the
  // capacity. The reserve therefore costs something only when there is no spare of that size, as
  // on a thread's first capture.
  out = std::move(spareMemoryChunk());
  out.clear();
  out.reserve(kMemoryChunkReserve);
  runtime.memory.saveState(out);
}

// Takes the bytes out of the file's MEM0 chunk, so it may run only once nobody needs them: after
// the write in saveMachineState, after a possible rollback in restoreMachineState.
void recycleMemoryChunk(SaveStateFile& file) {
  for (SaveStateChunk& chunk : file.chunks) {
    if (chunk.tag == saveStateTag("MEM0")) spareMemoryChunk() = std::move(chunk.data);
  }
}
bool restoreMemory(PS2Runtime& runtime, const uint8_t* data, size_t size, std::string&) {
  size_t offset = 0;
  return runtime.memory.loadState(data, size, offset);
}

void saveGifArbiter(PS2Runtime& runtime, std::vector<uint8_t>& out) { runtime.gifArbiter.saveState(out); }
bool restoreGifArbiter(PS2Runtime& runtime, const uint8_t* data, size_t size, std::string&) {
  uint64_t offset = 0;
  return runtime.gifArbiter.loadState(data, size, offset);
}

// The two vector units, VU0 and VU1, each as a chunk of its own.
template <VuCore PS2Runtime::*unit>
void saveVectorUnit(PS2Runtime& runtime, std::vector<uint8_t>& out) {
  (runtime.*unit).saveState(out);
}
// The unit is a template argument, so each instance is a plain function that fits the
// ChunkRestorer pointer in the table.
template <VuCore PS2Runtime::*unit>
bool restoreVectorUnit(PS2Runtime& runtime, const uint8_t* data, size_t size, std::string&) {
  size_t offset = 0;
  return (runtime.*unit).loadState(data, size, offset);
}

// Empty without a scheduler, and then left alone on load.
void saveScheduler(PS2Runtime& runtime, std::vector<uint8_t>& out) {
  if (EeScheduler* scheduler = runtime.scheduler()) scheduler->saveState(out);
}
bool restoreScheduler(PS2Runtime& runtime, const uint8_t* data, size_t size, std::string&) {
  EeScheduler* scheduler = runtime.scheduler();
  size_t offset = 0;
  return scheduler == nullptr || scheduler->loadState(data, size, offset);
}

// Empty without an IOP, and then left alone on load.
void saveIop(PS2Runtime& runtime, std::vector<uint8_t>& out) {
  if (runtime.iop) runtime.iop->saveState(out);
}
bool restoreIop(PS2Runtime& runtime, const uint8_t* data, size_t size, std::string&) {
  size_t offset = 0;
  return !runtime.iop || runtime.iop->loadState(data, size, offset);
}

// The roots come from the paths of the running program and are handed to the VFS beside the chunk.
VfsRoots currentVfsRoots() {
  const RuntimeIoPaths& paths = runtimeIoPaths();
  return VfsRoots{paths.hostRoot, paths.cdRoot, paths.mcRoot};
}

void saveVfs(PS2Runtime& runtime, std::vector<uint8_t>& out) { runtime.vfs.saveState(out); }
bool restoreVfs(PS2Runtime& runtime, const uint8_t* data, size_t size, std::string&) {
  size_t offset = 0;
  return runtime.vfs.loadState(data, size, offset, currentVfsRoots(), runtime.romFiles);
}

void saveKernel(PS2Runtime&, std::vector<uint8_t>& out) { saveKernelStubState(out); }
bool restoreKernel(PS2Runtime&, const uint8_t* data, size_t size, std::string&) {
  size_t offset = 0;
  return loadKernelStubState(data, size, offset);
}

bool restoreRuntime(PS2Runtime& runtime, const uint8_t* data, size_t size, std::string& failure) {
  RuntimeRecord record;
  // The record is parsed in full before any of it is applied, so a corrupt one leaves the runtime
  // untouched. The parser replaces the row's message with that of the bad field.
  if (!parseRuntimeRecord(data, size, record, failure)) return false;
  applyRuntimeRecord(runtime, record);
  return true;
}

void saveExtensions(PS2Runtime&, std::vector<uint8_t>& out) { writeExtensionRecord(out); }
bool restoreExtensions(PS2Runtime&, const uint8_t* data, size_t size, std::string& failure) {
  // An empty chunk counts as nothing to restore; the record parser would reject it for its missing
  // version.
  return size == 0 || restoreExtensionRecord(data, size, failure);
}

// Captures run down the table: GS00, MEM0, GIF0 and so on. Restores run by rank: MEM0 (0), GS00
// (1), GIF0 (2), up to OVLY (9) and EESC (10). A new row needs a rank of its own, because
// std::sort leaves the order of equal ranks open.
constexpr MachinePart kMachineParts[] = {
    {saveStateTag("GS00"), 1, true, "failed to restore GS state", saveGs, restoreGs},
    {saveStateTag("MEM0"), 0, true, "failed to restore PS2Memory state", saveMemory, restoreMemory},
    {saveStateTag("GIF0"), 2, true, "failed to restore GIF arbiter state", saveGifArbiter, restoreGifArbiter},
    {saveStateTag("VU00"), 3, true, "failed to restore VU0 state", saveVectorUnit<&PS2Runtime::vu0>,
     restoreVectorUnit<&PS2Runtime::vu0>},
    {saveStateTag("VU10"), 4, true, "failed to restore VU1 state", saveVectorUnit<&PS2Runtime::vu1>,
     restoreVectorUnit<&PS2Runtime::vu1>},
    {saveStateTag("EESC"), 10, true, "failed to restore EeScheduler state", saveScheduler, restoreScheduler},
    {saveStateTag("IOP0"), 5, true, "failed to restore IOP/SPU2 state", saveIop, restoreIop},
    {saveStateTag("VFS0"), 6, true, "failed to restore VFS state", saveVfs, restoreVfs},
    {saveStateTag("KERN"), 7, true, "failed to restore kernel/stub state", saveKernel, restoreKernel},
    {saveStateTag("RT00"), 8, true, "corrupt RT00 header in save state", writeRuntimeRecord, restoreRuntime},
    {saveStateTag("OVLY"), 9, false, "corrupt OVLY extension chunk", saveExtensions, restoreExtensions},
};
constexpr uint32_t kRuntimeTag = saveStateTag("RT00");

// The rows in restore order.
std::array<const MachinePart*, std::size(kMachineParts)> restoreOrder() {
  // Sorts pointers to the rows, so the table itself stays constant and in capture order.
  std::array<const MachinePart*, std::size(kMachineParts)> order{};
  for (size_t i = 0; i < order.size(); ++i) order[i] = &kMachineParts[i];
  std::sort(order.begin(), order.end(),
            [](const MachinePart* a, const MachinePart* b) { return a->restoreRank < b->restoreRank; });
  return order;
}

// Returns false so that a caller can report and leave in one statement. A null error is passed on
// as it is; the rollback in restoreMachineState depends on that.
bool fail(std::string* error, std::string_view message) {
  setSaveStateError(error, message);
  return false;
}

void captureParts(PS2Runtime& runtime, SaveStateFile& file) {
  for (const MachinePart& part : kMachineParts) {
    // A fresh buffer per row. A unit that writes nothing still hands an empty chunk to setChunk,
    // which is how an absent scheduler or IOP is recorded.
    std::vector<uint8_t> data;
    part.save(runtime, data);
    file.setChunk(part.tag, kChunkVersion, std::move(data));
  }
}

// A 240 x 120 copy of the presented picture, opaque.
void addThumbnail(PS2Runtime& runtime, SaveStateFile& file) {
  // Has to come before the copy, which takes the presented frame.
  runtime.gs.updatePresentation();
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  // The picture is optional: without a usable frame the save goes on with no thumbnail. Pixels
  // take four bytes, so 640 x 448 needs 1,146,880. Widening width to size_t first keeps the
  // product from wrapping in 32 bits.
  if (!runtime.gs.copyPresentedFrame(pixels, width, height, nullptr, nullptr, nullptr) || width == 0 ||
      height == 0 || pixels.size() < size_t{width} * height * 4) {
    return;
  }
  ThumbnailImage image = scaleThumbnail(pixels.data(), static_cast<int>(width), static_cast<int>(height),
                                        kThumbnailWidth, kThumbnailHeight);
  // Alpha is the fourth byte of each pixel: indexes 3, 7, 11 and so on.
  for (size_t alpha = 3; alpha < image.pixels.size(); alpha += 4) image.pixels[alpha] = 255;
  std::vector<uint8_t> data = encodeThumbnailChunk(image);
  if (!data.empty()) file.setChunk(kThumbnailChunkTag, kChunkVersion, std::move(data));
}

uint64_t secondsSinceEpoch() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Stops at the first unit that fails and leaves the earlier ones changed; undoing them is the
// caller's task. A unit without a chunk keeps its present state.
bool restoreParts(PS2Runtime& runtime, const SaveStateFile& file, std::string* error) {
  for (const MachinePart* part : restoreOrder()) {
    const SaveStateChunk* chunk = file.findChunk(part->tag);
    if (chunk == nullptr) continue;
    // Set anew for each row, so a restorer that writes no message of its own still fails with a
    // fitting one.
    std::string failure = part->restoreFailure;
    if (!part->restore(runtime, chunk->data.data(), chunk->data.size(), failure)) return fail(error, failure);
  }
  return true;
}

// Runs only after all units are back, since it reads the main context that the RT00 chunk
// restored. The cycle counters are cleared because they belong to the execution before the load.
void finishRestore(PS2Runtime& runtime) {
  runtime.cycleBudget = 0;
  runtime.cyclesCharged = 0;
  const R5900Context& context = runtime.mainContext;
  runtime.debugPc = context.pc;
  // By MIPS convention r31 holds the return address, r29 the stack pointer and r28 the global
  // pointer.
  runtime.debugRa = context.r[31].u32[0];
  runtime.debugSp = context.r[29].u32[0];
  runtime.debugGp = context.r[28].u32[0];
  runtime.framePacing.reset();
  applyVulkanAspectRatio(runtime);
  // The release store follows the changes above, so a thread that sees the flag with an acquire
  // load sees them too.
  runtime.stateLoaded.store(1, std::memory_order_release);
  runtime.saveStateGeneration.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace

// The order of the checks is their precedence, as only the first blocker is reported: a movie
// playing during a card write gives moviePlaying.
SaveBlock findSaveBlock(PS2Runtime& runtime) {
  EeScheduler* scheduler = runtime.scheduler();
  if (scheduler != nullptr && !scheduler->isSafeToSaveState()) return {SaveBlocker::guestCallInFlight, {}};
  if (ps2_stubs::isMpegPlaybackActive()) return {SaveBlocker::moviePlaying, {}};
  if (mcIsWriteActive() || runtime.vfs.hasWritableFileOpen()) return {SaveBlocker::writeInProgress, {}};
  for (const StateExtension& extension : snapshotStateExtensions()) {
    // An extension without an isQuiescent callback does not block a save. The name is copied into
    // the result because the snapshot ends with this loop.
    if (extension.isQuiescent && !extension.isQuiescent()) return {SaveBlocker::extensionBusy, extension.name};
  }
  return {};
}

namespace {

// Per blocker: the refusal of a capture and the shorter reason of a request.
struct BlockerTexts {
  const char* refusal;
  const char* reason;
};

// The two extensionBusy texts end in an open bracket that blockText closes: for an extension "abc"
// the reason reads "hook transition (abc)". With no blocker both texts are empty.
BlockerTexts blockerTexts(SaveBlocker blocker) {
  switch (blocker) {
    case SaveBlocker::guestCallInFlight:
      return {"active interrupt/callback in progress", "busy (interrupt/callback)"};
    case SaveBlocker::moviePlaying:
      return {"disabled during FMV movie playback", "disabled during FMV"};
    case SaveBlocker::writeInProgress:
      return {"Memory Card or file write in progress", "Memory Card write active"};
    case SaveBlocker::extensionBusy:
      return {"active hook transition (", "hook transition ("};
    case SaveBlocker::none:
      break;
  }
  return {"", ""};
}

// A busy extension is named after the text, in brackets.
std::string blockText(const SaveBlock& block, const char* text) {
  return block.blocker == SaveBlocker::extensionBusy ? text + block.extension + ")" : text;
}

}  // namespace

std::string saveRefusalText(const SaveBlock& block) { return blockText(block, blockerTexts(block.blocker).refusal); }

std::string saveBlockReason(const SaveBlock& block) { return blockText(block, blockerTexts(block.blocker).reason); }

bool isRuntimeMemoryReady(PS2Runtime& runtime) {
  return runtime.memory.rdram() != nullptr && runtime.memory.gsLocalMemory() != nullptr;
}

namespace {

// The first loaded image names the game; without one, the boot ELF does.
std::string gameIdOf(const std::vector<LoadedImage>& loadedImages) {
  // A first image with an empty name counts as none.
  if (!loadedImages.empty() && !loadedImages.front().name.empty()) return loadedImages.front().name;
  // Only the file name is used, so the folder does not matter: "games/boot.elf" gives "boot.elf".
  return runtimeIoPaths().elfPath.filename().string();
}

bool failForAnotherGame(std::string* error, const std::string& saved, const std::string& current) {
  return fail(error, "save state belongs to a different game (" + saved + " != " + current + ")");
}

}  // namespace

std::string saveStateGameId(const PS2Runtime& runtime) { return gameIdOf(runtime.loadedImages); }

bool saveMachineState(PS2Runtime& runtime, const std::filesystem::path& path, std::string* error) {
  // Asked before anything else, so a refused save changes neither the runtime nor the file at
  // path.
  const SaveBlock block = findSaveBlock(runtime);
  if (block.blocker != SaveBlocker::none) return fail(error, saveRefusalText(block));
  // Comes before the capture, so that what pending transfers do to the machine is part of the
  // chunks.
  runtime.memory.processPendingDma();
  SaveStateFile file;
  file.setGameId(saveStateGameId(runtime));
  // prepareMachineStateLoad later compares this and the game id with the runtime that wants to
  // load the file.
  file.header.elfEntry = runtime.elfEntry;
  file.setOverlayName(runtime.activeOverlayName());
  file.header.saveTime = secondsSinceEpoch();
  captureParts(runtime, file);
  addThumbnail(runtime, file);
  // The result is kept rather than returned at once, so that the memory buffer is recycled after a
  // failed write as well.
  const bool written = writeSaveStateFile(path, file, error);
  recycleMemoryChunk(file);
  if (!written) return false;
  runtime.saveStateGeneration.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

// Goes from cheap checks to deeper ones: memory, file, header, presence of chunks, then the RT00
// record parsed into a local. The contents of the other chunks are not examined here; a bad one
// shows up in restoreMachineState, which can roll back.
bool prepareMachineStateLoad(PS2Runtime& runtime, const std::filesystem::path& path, SaveStateFile& file,
                             std::string* error) {
  if (!isRuntimeMemoryReady(runtime)) return fail(error, "runtime memory is not initialized");
  if (!readSaveStateFile(path, file, error)) return false;
  const std::string current = saveStateGameId(runtime);
  const std::string saved = saveStateHeaderText(file.header.gameId);
  // An empty id on either side means unknown and is no mismatch; the entry points below treat 0
  // the same way.
  if (!current.empty() && !saved.empty() && current != saved) return failForAnotherGame(error, saved, current);
  if (runtime.elfEntry != 0 && file.header.elfEntry != 0 && runtime.elfEntry != file.header.elfEntry) {
    return fail(error, "save state ELF entry point mismatch");
  }
  for (const MachinePart& part : kMachineParts) {
    // OVLY is the one row that may be absent.
    if (part.required && file.findChunk(part.tag) == nullptr) {
      return fail(error, "save state is missing required subsystem chunks");
    }
  }
  // Not null here: RT00 is a required row, so the loop above has already found it.
  const SaveStateChunk* runtimeChunk = file.findChunk(kRuntimeTag);
  RuntimeRecord record;
  std::string failure;
  if (!parseRuntimeRecord(runtimeChunk->data.data(), runtimeChunk->data.size(), record, failure)) {
    return fail(error, failure);
  }
  // The loaded images of the record become the runtime's, and with them the
  // game id that later saves and slot checks go by.
  const std::string restored = gameIdOf(record.loadedImages);
  // The header can name the right game while the record's first image names another, so both are
  // compared. For a record without a named first image, gameIdOf falls back on the boot ELF of
  // this run.
  if (!current.empty() && !restored.empty() && current != restored) {
    return failForAnotherGame(error, restored, current);
  }
  return true;
}

// A unit that refuses its chunk has changed nothing, but the ones before it
// have; the machine as it stood, captured first, goes back in their place.
bool restoreMachineState(PS2Runtime& runtime, const SaveStateFile& file, std::string* error) {
  // Movie, sound and rumble stop first, whether or not the restore then succeeds.
  ps2_stubs::resetMpegState();
  runtime.hostAudio.stopAll();
  stopPadRumble();
  SaveStateFile before;
  captureParts(runtime, before);
  const bool restored = restoreParts(runtime, file, error);
  // The null error keeps the message of the unit that failed from being overwritten by the
  // rollback.
  if (!restored) restoreParts(runtime, before, nullptr);
  // Only now, since the rollback reads the memory chunk of this capture.
  recycleMemoryChunk(before);
  if (!restored) return false;
  finishRestore(runtime);
  return true;
}
