/*
 * Answers the IOP's requests to its host by turning guest addresses into host pointers and passing
 * other work to the runtime, the callbacks in eeLibraries or C stdio. EE reads, writes and clears
 * take their base from eeMemory, which prefers the RDRAM of the current GuestBindingScope, and are
 * range-checked by resolveEeRange before a byte moves. Bindings nest under the recursive
 * bindingMutex, while open files sit in a handle table under fileMutex.
 */
#include "runtime/ps2_iop_host_adapter.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/env_flags.h"
#include "common/guest_address_map.h"
#include "common/host_paths.h"
#include "runtime/ps2_runtime.h"

// Members initialise in declaration order, so the lock is held before the previous binding is
// read. The mutex is recursive, which lets a thread open a scope inside one it already holds.
GuestBindingScope::GuestBindingScope(PS2IopHostAdapter& adapter, R5900Context* context, uint8_t* rdram)
    : owner(adapter),
      lock(adapter.bindingMutex),
      previousContext(adapter.boundContext),
      previousRdram(adapter.boundRdram),
      previousGeneration(adapter.boundGeneration) {
  // Generation 0 is the value with nothing bound, so the counter skips it on wrapping. An outer
  // scope may get 1 and a nested one 2; when the inner ends, 1 is current again and the next scope
  // gets 3.
  bindingGeneration = adapter.nextGeneration++;
  if (bindingGeneration == 0) bindingGeneration = adapter.nextGeneration++;
  adapter.boundContext = context;
  adapter.boundRdram = rdram;
  adapter.boundGeneration = bindingGeneration;
}

// This body runs before the members are destroyed, so the old binding is back before the lock is
// released. Nested scopes must end in reverse order, or a stale binding would be restored.
GuestBindingScope::~GuestBindingScope() {
  owner.boundContext = previousContext;
  owner.boundRdram = previousRdram;
  owner.boundGeneration = previousGeneration;
}

PS2IopHostAdapter::PS2IopHostAdapter(PS2Runtime& runtimeRef) : runtime(runtimeRef) {}

PS2IopHostAdapter::~PS2IopHostAdapter() {
  std::lock_guard<std::mutex> guard(fileMutex);
  for (auto& [handle, entry] : hostFiles) {
    if (entry.file != nullptr) std::fclose(entry.file);
  }
  hostFiles.clear();
}

uint8_t* PS2IopHostAdapter::eeMemory() const { return boundRdram != nullptr ? boundRdram : runtime.memory.rdram(); }

uint8_t* PS2IopHostAdapter::resolveEeRange(uint32_t address, size_t length) const {
  uint8_t* base = eeMemory();
  if (base == nullptr) return nullptr;
  if (length == 0) return resolveGuestPointer(base, address);
  // The 64-bit sum finds the last byte without wrapping: 0x10 bytes at 0xFFFFFFF0 end at
  // 0xFFFFFFFF and pass, 0x11 bytes reach 0x100000000 and fail. Length 0 is split off above
  // because the minus one would wrap for address 0.
  if (uint64_t{address} + length - 1 > 0xFFFFFFFFu) return nullptr;
  return resolveGuestPointer(base, address, length);
}

// A zero-length read may pass a null destination, but its address is still resolved, so the result
// tells whether the address maps.
bool PS2IopHostAdapter::readEeMemory(uint32_t address, void* destination, size_t length) {
  if (destination == nullptr && length > 0) return false;
  uint8_t* source = resolveEeRange(address, length);
  if (source == nullptr) return false;
  if (length > 0) std::memcpy(destination, source, length);
  return true;
}

bool PS2IopHostAdapter::writeEeMemory(uint32_t address, const void* source, size_t length) {
  if (source == nullptr && length > 0) return false;
  uint8_t* destination = resolveEeRange(address, length);
  if (destination == nullptr) return false;
  if (length > 0) std::memcpy(destination, source, length);
  return true;
}

bool PS2IopHostAdapter::zeroEeMemory(uint32_t address, size_t length) {
  uint8_t* destination = resolveEeRange(address, length);
  if (destination == nullptr) return false;
  if (length > 0) std::memset(destination, 0, length);
  return true;
}

// Main-RAM offsets only: the scratchpad has none.
bool PS2IopHostAdapter::translateEeAddress(uint32_t address, uint32_t* offset) {
  if (isScratchpadAddress(address)) {
    if (offset != nullptr) *offset = 0;
    return false;
  }
  uint32_t folded = 0;
  // Mirrors fold to one offset: 0x20100000, 0x80100000 and 0xA0100000 all become 0x00100000.
  if (address < 0x20000000u) {
    folded = address;
  } else if (address < 0x40000000u || (address >= 0x80000000u && address < 0xC0000000u)) {
    folded = address & 0x1FFFFFFFu;
  }
  if (offset != nullptr) *offset = folded >= guest_map::kMainRamSize ? folded & guest_map::kMainRamMask : folded;
  return true;
}

bool PS2IopHostAdapter::readIopMemory(uint32_t address, void* destination, size_t length) {
  return runtime.readIopMemory(address, destination, length);
}

bool PS2IopHostAdapter::writeIopMemory(uint32_t address, const void* source, size_t length) {
  return runtime.writeIopMemory(address, source, length);
}

bool PS2IopHostAdapter::zeroIopMemory(uint32_t address, size_t length) {
  return runtime.clearIopMemory(address, length);
}

bool PS2IopHostAdapter::translateIopAddress(uint32_t address, uint32_t* physical) {
  // Length 0 asks about the address alone.
  const bool valid = runtime.isIopRangeValid(address, 0);
  if (physical != nullptr) *physical = valid ? address & 0x1FFFFFFFu : 0;
  return valid;
}

uint32_t PS2IopHostAdapter::allocEeScratch(uint32_t kind) {
  uint8_t* base = eeMemory();
  return base != nullptr && eeLibraries.scratchSlot != nullptr ? eeLibraries.scratchSlot(kind, base) : 0;
}

uint32_t PS2IopHostAdapter::allocEeMemory(uint32_t size, uint32_t alignment) {
  return runtime.guestMalloc(size, alignment);
}

void PS2IopHostAdapter::freeEeMemory(uint32_t address) { runtime.guestFree(address); }

void PS2IopHostAdapter::notifyRpc(uint32_t sid, uint32_t rpc, uint64_t sendRange, uint64_t) {
  // The range packs the address in the low half and the length in the high half:
  // 0x0000004000100000 is 0x40 bytes at 0x00100000. With address 0 or an unresolvable range the
  // observer still hears of the call, with null and length 0.
  const auto sendAddress = static_cast<uint32_t>(sendRange);
  const auto sendLength = static_cast<uint32_t>(sendRange >> 32);
  const uint8_t* send = sendAddress != 0 ? resolveEeRange(sendAddress, sendLength) : nullptr;
  runtime.hostAudio.observeSoundRpc(sid, rpc, send, send != nullptr ? sendLength : 0);
}

std::string PS2IopHostAdapter::hostPath(zuno::iop::IopHostPathKind kind) {
  const RuntimeIoPaths& paths = runtimeIoPaths();
  switch (kind) {
    case zuno::iop::IopHostPathKind::cdRoot:
      return paths.cdRoot.string();
    case zuno::iop::IopHostPathKind::cdImage:
      return paths.cdImage.string();
    case zuno::iop::IopHostPathKind::hostRoot:
      return paths.hostRoot.string();
    case zuno::iop::IopHostPathKind::mcRoot:
      return paths.mcRoot.string();
    case zuno::iop::IopHostPathKind::elfDirectory:
      break;
  }
  return paths.elfDirectory.string();
}

// IOP modules name disc files in upper case; the disc folder may hold them in
// any case.
std::string PS2IopHostAdapter::resolveGuestPath(std::string_view guestPath) {
  const RuntimeIoPaths& paths = runtimeIoPaths();
  std::filesystem::path hostPath;
  if (!PS2Vfs::resolveHostPath(guestPath, {paths.hostRoot, paths.cdRoot, paths.mcRoot}, hostPath,
                               PathLetterCase::ignored)) {
    // Empty stands for no host path; openHostFile turns it into handle 0.
    return {};
  }
  return hostPath.string();
}

uint64_t PS2IopHostAdapter::openHostFile(std::string_view hostPath) {
  if (hostPath.empty()) return 0;
  const std::filesystem::path path(hostPath);
  std::FILE* file = openGuestHostFile(path, "rb");
  if (file == nullptr) return 0;
  // The size is taken once and kept with the handle, so hostFileSize reports the length at opening
  // even if the file grows later.
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) {
    std::fclose(file);
    return 0;
  }
  std::lock_guard<std::mutex> guard(fileMutex);
  uint64_t handle = nextHandle++;
  if (handle == 0) handle = nextHandle++;
  hostFiles[handle] = {file, size};
  return handle;
}

bool PS2IopHostAdapter::hostFileSize(uint64_t handle, uint64_t* size) {
  std::lock_guard<std::mutex> guard(fileMutex);
  const auto found = hostFiles.find(handle);
  const uint64_t value = found == hostFiles.end() ? 0 : found->second.size;
  if (size != nullptr) *size = value;
  return found != hostFiles.end();
}

// Reaching the end of the file is not a failure: 20 bytes asked at offset 90 of a 100-byte file
// give true with got 10. The lock spans both seek and read, because readers of one handle share
// the stream's position.
bool PS2IopHostAdapter::readHostFile(uint64_t handle, uint64_t offset, void* destination, size_t length, size_t* got) {
  if (got != nullptr) *got = 0;
  if (destination == nullptr && length > 0) return false;
  std::lock_guard<std::mutex> guard(fileMutex);
  const auto found = hostFiles.find(handle);
  if (found == hostFiles.end() || found->second.file == nullptr) return false;
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  std::FILE* file = found->second.file;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  if (length == 0) return true;
  const size_t count = std::fread(destination, 1, length, file);
  if (got != nullptr) *got = count;
  // A short count is an error only if the stream says so; the flag is cleared so that it can't
  // fail a later short read.
  if (count < length && std::ferror(file)) {
    std::clearerr(file);
    return false;
  }
  return true;
}

void PS2IopHostAdapter::closeHostFile(uint64_t handle) {
  std::FILE* file = nullptr;
  {
    std::lock_guard<std::mutex> guard(fileMutex);
    const auto found = hostFiles.find(handle);
    if (found == hostFiles.end()) return;
    file = found->second.file;
    // Reads hold fileMutex throughout, so once the entry is gone no read can still be using the
    // stream, and it can be closed outside the lock.
    hostFiles.erase(found);
  }
  if (file != nullptr) std::fclose(file);
}

int32_t PS2IopHostAdapter::memoryCardCall(const zuno::iop::MemoryCardRequest& request) {
  if (eeLibraries.memoryCardCall == nullptr) return -1;
  return eeLibraries.memoryCardCall(eeMemory(), &runtime, request);
}

bool PS2IopHostAdapter::findGuestFunction(uint32_t address) { return runtime.hasGuestFunction(address); }

bool PS2IopHostAdapter::callEeFunction(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t* result) {
  if (result != nullptr) *result = 0;
  return false;
}

bool PS2IopHostAdapter::sendSifCommand(uint32_t commandId, const void* packet, size_t length) {
  if (eeLibraries.sifCommand == nullptr) return false;
  return eeLibraries.sifCommand(eeMemory(), &runtime, commandId, static_cast<const uint8_t*>(packet), length);
}

void PS2IopHostAdapter::log(uint32_t level, std::string_view text) {
  // Levels 0 and 1 need diagnostic output switched on; 2 and above are printed regardless.
  if (level < 2 && !isDiagnosticOutputOn()) return;
  const char* prefix = level == 2 ? "[zunoIOP:warning]" : level == 3 ? "[zunoIOP:error]" : "[zunoIOP]";
  // A string_view need not end in a null byte, so the precision bounds the text.
  std::fprintf(stderr, "%s %.*s\n", prefix, static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}
