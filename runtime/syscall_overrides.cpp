/*
 * Keeps the guest handlers that replace syscalls by number and mirrors them into a table in guest
 * low memory, where the guest can read them. The host map is what lookups use; the guest words are
 * a copy that can be rebuilt from it at any time. The same mutex also guards the per-thread exit
 * handlers, which are dropped or handed over here.
 */
#include <atomic>
#include <cstring>
#include <mutex>

#include "runtime/ps2_runtime.h"

// Lets the syscall dispatcher skip the lookup while no runtime has any
// override.
std::atomic<int64_t> syscallOverrideCount{0};

namespace {

// Low memory holds the address of the kernel's syscall table, 0x80011F80, in
// two halves; the table has one word per syscall number.
constexpr uint32_t kTableAddressHighOffset = 0x2F0;
constexpr uint32_t kTableAddressLowOffset = 0x2F8;
constexpr uint32_t kTableAddressHigh = 0x8001;
constexpr uint32_t kTableAddressLow = 0x1F80;
// The table address 0x80011F80 without its top bit, as an offset into guest RAM.
constexpr int64_t kTableOffset = 0x11F80;
// The range covers the first 512 KiB of RAM: -18400 lands on offset 0 and 112671 on 0x7FFFC. A
// number outside it would write beyond that area.
constexpr int32_t kFirstMirroredNumber = -18400;
constexpr int32_t kLastMirroredNumber = 112671;

bool isMirrored(int32_t number) { return number >= kFirstMirroredNumber && number <= kLastMirroredNumber; }

// Call it only for mirrored numbers. Number 1 gives 0x11F84; negative numbers give words below the
// table.
uint32_t mirrorOffset(int32_t number) { return static_cast<uint32_t>(kTableOffset + int64_t{4} * number); }

void writeWord(uint8_t* rdram, uint32_t offset, uint32_t value) { std::memcpy(rdram + offset, &value, 4); }

}  // namespace

// A handler of 0 removes the override.
void PS2Runtime::setSyscallOverride(uint8_t* rdram, int32_t number, uint32_t handler) {
  std::lock_guard<std::mutex> lock(hookMutex);
  if (handler != 0) {
    // The second member is true only for a new number, so replacing a handler does not raise the
    // global count twice.
    if (syscallOverrides.insert_or_assign(number, handler).second) {
      syscallOverrideCount.fetch_add(1);
    }
  } else if (syscallOverrides.erase(number) != 0) {
    syscallOverrideCount.fetch_sub(1);
  }
  // The override already works from the host map here; only its guest copy is skipped.
  if (rdram == nullptr || !isMirrored(number)) {
    return;
  }
  const uint32_t offset = mirrorOffset(number);
  // On removal the handler is 0, so this same write clears the guest word.
  writeWord(rdram, offset, handler);
  if (handler != 0) {
    syscallMirrorOffsets.insert(offset);
  } else {
    syscallMirrorOffsets.erase(offset);
  }
}

bool PS2Runtime::findSyscallOverride(int32_t number, uint32_t& handler) {
  // The count covers every runtime, so a nonzero value still needs the lookup in this one's map.
  // On false, handler is left unchanged.
  if (syscallOverrideCount.load(std::memory_order_acquire) == 0) {
    return false;
  }
  std::lock_guard<std::mutex> lock(hookMutex);
  const auto found = syscallOverrides.find(number);
  if (found == syscallOverrides.end()) {
    return false;
  }
  handler = found->second;
  return true;
}

void PS2Runtime::rebuildSyscallTableMirror(uint8_t* rdram) {
  if (rdram == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> lock(hookMutex);
  // Clears the words recorded by earlier mirroring first, so that overrides removed since then
  // leave no stale handler in the table.
  for (uint32_t offset : syscallMirrorOffsets) {
    writeWord(rdram, offset, 0);
  }
  syscallMirrorOffsets.clear();
  writeWord(rdram, kTableAddressHighOffset, kTableAddressHigh);
  writeWord(rdram, kTableAddressLowOffset, kTableAddressLow);
  syscallMirrorOffsets.insert(kTableAddressHighOffset);
  syscallMirrorOffsets.insert(kTableAddressLowOffset);
  for (const auto& [number, handler] : syscallOverrides) {
    if (isMirrored(number)) {
      writeWord(rdram, mirrorOffset(number), handler);
      syscallMirrorOffsets.insert(mirrorOffset(number));
    }
  }
}

// Discards the thread's handlers without running them.
void PS2Runtime::clearThreadExitHandlers(int32_t threadId) {
  std::lock_guard<std::mutex> lock(hookMutex);
  threadExitHandlers.erase(threadId);
}

// Moves the list out and erases the entry under one lock, so a second call for the same thread
// gets an empty list. The caller can then work through the handlers without holding the mutex.
std::vector<ThreadExitHandler> PS2Runtime::takeThreadExitHandlers(int32_t threadId) {
  std::lock_guard<std::mutex> lock(hookMutex);
  std::vector<ThreadExitHandler> handlers;
  const auto found = threadExitHandlers.find(threadId);
  if (found != threadExitHandlers.end()) {
    handlers = std::move(found->second);
    threadExitHandlers.erase(found);
  }
  return handlers;
}
