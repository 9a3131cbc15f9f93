/*
 * Turns the runtime's own state into the RT00 record and back. Writing goes group by group
 * straight from the runtime. Reading has two stages: the parser fills a RuntimeRecord without
 * touching the runtime, then applyRuntimeRecord moves it in, so a file can be checked before
 * anything changes. The record has no field tags, so writer and parser must keep the same order:
 * context, hooks, heap, stack area, images.
 */
#include "persist/machine/machine_records.h"

#include <cstring>
#include <mutex>

#include "common/state_reader.h"
#include "common/state_writer.h"
#include "runtime/dispatch_table.h"

namespace {

constexpr uint32_t kRecordVersion = 1;
// Stored ahead of the context and compared on load. It catches a context that grew or shrank, but
// not fields that changed places at equal size; that needs a new record version.
constexpr uint32_t kContextSize = sizeof(R5900Context);
// These limits are checked before a container is sized, so a corrupt count such as 0xFFFFFFFF
// fails instead of asking for a huge allocation.
constexpr size_t kMaxThreads = 4096;
constexpr size_t kMaxHandlersPerThread = 4096;
constexpr size_t kMaxOverrides = 4096;
constexpr size_t kMaxMirrors = 4096;
constexpr size_t kMaxHeapBlocks = 0x10000;
constexpr size_t kMaxOverlayName = 256;
constexpr size_t kMaxLoadedImages = 1024;
constexpr size_t kMaxImageName = 1024;

void writeHooks(PS2Runtime& runtime, StateWriter& writer) {
  // One lock spans all three containers, so that they are recorded as they stood together.
  std::lock_guard<std::mutex> lock(runtime.hookMutex);
  writer.writeCount(runtime.threadExitHandlers.size());
  for (const auto& [thread, handlers] : runtime.threadExitHandlers) {
    // Keys are signed but stored as 32 unsigned bits, and the parser casts them back: -1 is
    // written as 0xFFFFFFFF and returns as -1.
    writer.writeValue(static_cast<uint32_t>(thread));
    writer.writeCount(handlers.size());
    for (const ThreadExitHandler& handler : handlers) {
      writer.writeValue(handler.function);
      writer.writeValue(handler.argument);
    }
  }
  writer.writeCount(runtime.syscallOverrides.size());
  for (const auto& [number, handler] : runtime.syscallOverrides) {
    writer.writeValue(static_cast<uint32_t>(number));
    writer.writeValue(handler);
  }
  writer.writeCount(runtime.syscallMirrorOffsets.size());
  for (uint32_t offset : runtime.syscallMirrorOffsets) writer.writeValue(offset);
}

void writeHeap(PS2Runtime& runtime, StateWriter& writer) {
  std::lock_guard<std::mutex> lock(runtime.heapMutex);
  writer.writeValue(runtime.heapBase);
  writer.writeValue(runtime.heapHighWater);
  writer.writeValue(runtime.heapEnd);
  writer.writeValue(runtime.heapConfiguredBase);
  // Stored as a bool, so any nonzero value comes back as 1.
  writer.writeBool(runtime.heapInitialized != 0);
  writer.writeCount(runtime.heapBlocks.size());
  for (const GuestHeapBlock& block : runtime.heapBlocks) {
    writer.writeValue(block.address);
    writer.writeValue(block.size);
    writer.writeBool(block.free != 0);
  }
}

// The parser has no step of its own for these two values; images() reads them before the overlay
// name.
void writeStackArea(PS2Runtime& runtime, StateWriter& writer) {
  std::lock_guard<std::mutex> lock(runtime.stackMutex);
  writer.writeValue(runtime.stackFloor);
  writer.writeValue(runtime.stackTop);
}

void writeImages(PS2Runtime& runtime, StateWriter& writer) {
  writer.writeText(runtime.activeOverlayName());
  writer.writeCount(runtime.loadedImages.size());
  for (const LoadedImage& image : runtime.loadedImages) {
    writer.writeText(image.name);
    writer.writeValue(image.base);
    writer.writeValue(image.span);
    writer.writeBool(image.loaded != 0);
  }
}

// Every read of one field group fails with that group's message.
class RecordParser {
 public:
  RecordParser(const uint8_t* data, size_t size, std::string& error) : reader_(data, size), error_(error) {}

  bool parse(RuntimeRecord& record) {
    // The order of the calls is the order of the record. The first failure ends the chain, so its
    // message is the one that stays.
    return header(record) && hooks(record) && heap(record) && images(record);
  }

 private:
  bool fail(const char* message) {
    error_ = message;
    return false;
  }

  // Reads a bool into the byte-sized flags of the record; on failure out keeps its value.
  bool flag(uint8_t& out) {
    bool set = false;
    if (!reader_.readBool(set)) return false;
    out = set ? 1 : 0;
    return true;
  }

  bool header(RuntimeRecord& record) {
    uint32_t version = 0;
    uint32_t contextSize = 0;
    // The size is compared before the context is read, so a context of another size is never taken
    // in.
    if (!reader_.readU32(version) || version != kRecordVersion || !reader_.readU32(contextSize) ||
        contextSize != kContextSize || !reader_.readValue(record.mainContext)) {
      return fail("corrupt RT00 header in save state");
    }
    return true;
  }

  bool hooks(RuntimeRecord& record) {
    uint32_t threads = 0;
    if (!reader_.readCount(threads, kMaxThreads)) return fail("corrupt RT00 exit handlers in save state");
    for (uint32_t i = 0; i < threads; ++i) {
      uint32_t thread = 0;
      uint32_t count = 0;
      if (!reader_.readU32(thread) || !reader_.readCount(count, kMaxHandlersPerThread)) {
        return fail("corrupt RT00 exit handler vector");
      }
      // A thread listed twice gets the same vector again, resized and overwritten, so its last
      // entry wins. Repeated syscall numbers below behave alike, and repeated mirror offsets merge
      // in the set.
      std::vector<ThreadExitHandler>& handlers = record.threadExitHandlers[static_cast<int32_t>(thread)];
      handlers.resize(count);
      for (ThreadExitHandler& handler : handlers) {
        if (!reader_.readU32(handler.function) || !reader_.readU32(handler.argument)) {
          return fail("corrupt RT00 exit handler entry");
        }
      }
    }
    uint32_t overrides = 0;
    if (!reader_.readCount(overrides, kMaxOverrides)) return fail("corrupt RT00 syscall overrides");
    for (uint32_t i = 0; i < overrides; ++i) {
      uint32_t number = 0;
      uint32_t handler = 0;
      if (!reader_.readU32(number) || !reader_.readU32(handler)) return fail("corrupt RT00 syscall override entry");
      record.syscallOverrides[static_cast<int32_t>(number)] = handler;
    }
    uint32_t mirrors = 0;
    if (!reader_.readCount(mirrors, kMaxMirrors)) return fail("corrupt RT00 syscall mirrors");
    for (uint32_t i = 0; i < mirrors; ++i) {
      uint32_t offset = 0;
      if (!reader_.readU32(offset)) return fail("corrupt RT00 syscall mirror address");
      record.syscallMirrorOffsets.insert(offset);
    }
    return true;
  }

  bool heap(RuntimeRecord& record) {
    uint32_t blocks = 0;
    if (!reader_.readU32(record.heapBase) || !reader_.readU32(record.heapHighWater) ||
        !reader_.readU32(record.heapEnd) || !reader_.readU32(record.heapConfiguredBase) ||
        !flag(record.heapInitialized) || !reader_.readCount(blocks, kMaxHeapBlocks)) {
      return fail("corrupt RT00 guest heap header");
    }
    // The new blocks are then filled in place; if one fails, the record is left half filled and
    // must not be applied.
    record.heapBlocks.resize(blocks);
    for (GuestHeapBlock& block : record.heapBlocks) {
      if (!reader_.readU32(block.address) || !reader_.readU32(block.size) || !flag(block.free)) {
        return fail("corrupt RT00 guest heap block");
      }
    }
    return true;
  }

  bool images(RuntimeRecord& record) {
    uint32_t count = 0;
    if (!reader_.readU32(record.stackFloor) || !reader_.readU32(record.stackTop) ||
        !reader_.readText(record.activeOverlay, kMaxOverlayName) || !reader_.readCount(count, kMaxLoadedImages)) {
      return fail("corrupt RT00 overlay/module table");
    }
    record.loadedImages.resize(count);
    for (LoadedImage& image : record.loadedImages) {
      if (!reader_.readText(image.name, kMaxImageName) || !reader_.readU32(image.base) ||
          !reader_.readU64(image.span) || !flag(image.loaded)) {
        return fail("corrupt RT00 module entry");
      }
    }
    return true;
  }

  StateReader reader_;
  std::string& error_;
};

// An empty name or an overlay that cannot be activated leaves the runtime with no active overlay
// and out of the game. The dispatch generation is raised in either case.
void applyActiveOverlay(PS2Runtime& runtime, const std::string& name) {
  if (name.empty() || !runtime.activateOverlay(name)) {
    runtime.activeOverlay = nullptr;
    runtime.inGame = 0;
  }
  bumpDispatchGeneration();
}

}  // namespace

void writeRuntimeRecord(PS2Runtime& runtime, std::vector<uint8_t>& out) {
  StateWriter writer(out);
  writer.writeValue(kRecordVersion);
  writer.writeValue(kContextSize);
  writer.writeValue(runtime.mainContext);
  writeHooks(runtime, writer);
  writeHeap(runtime, writer);
  writeStackArea(runtime, writer);
  writeImages(runtime, writer);
}

bool parseRuntimeRecord(const uint8_t* data, size_t size, RuntimeRecord& record, std::string& error) {
  // The parser holds a reference to error, so it lives only for this call.
  return RecordParser(data, size, error).parse(record);
}

// Empties the record's containers by moving them, so a record can be applied once. Each lock is
// released before the next is taken, so no two are held together here.
void applyRuntimeRecord(PS2Runtime& runtime, RuntimeRecord& record) {
  runtime.mainContext = record.mainContext;
  {
    std::lock_guard<std::mutex> lock(runtime.hookMutex);
    // The counter lies outside the runtime, so it is changed by the difference and not set. Going
    // from 5 overrides to 2 adds -3, hence the signed casts. It must precede the moves below,
    // which change the sizes.
    syscallOverrideCount.fetch_add(static_cast<int64_t>(record.syscallOverrides.size()) -
                                   static_cast<int64_t>(runtime.syscallOverrides.size()));
    runtime.threadExitHandlers = std::move(record.threadExitHandlers);
    runtime.syscallOverrides = std::move(record.syscallOverrides);
    runtime.syscallMirrorOffsets = std::move(record.syscallMirrorOffsets);
  }
  {
    std::lock_guard<std::mutex> lock(runtime.heapMutex);
    runtime.heapBase = record.heapBase;
    runtime.heapHighWater = record.heapHighWater;
    runtime.heapEnd = record.heapEnd;
    runtime.heapConfiguredBase = record.heapConfiguredBase;
    runtime.heapInitialized = record.heapInitialized;
    runtime.heapBlocks = std::move(record.heapBlocks);
  }
  {
    std::lock_guard<std::mutex> lock(runtime.stackMutex);
    runtime.stackFloor = record.stackFloor;
    runtime.stackTop = record.stackTop;
  }
  runtime.loadedImages = std::move(record.loadedImages);
  // Comes last, when the restored images are in place.
  applyActiveOverlay(runtime, record.activeOverlay);
}
