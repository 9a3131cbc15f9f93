#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr uintptr_t kPlacementStep = uintptr_t{64} << 20;
constexpr uintptr_t kPlacementReach = uintptr_t{1} << 30;

uintptr_t programCodeAddress() { return reinterpret_cast<uintptr_t>(&programCodeAddress); }

bool nearProgramCode(const void* mapping) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(mapping);
  const uintptr_t code = programCodeAddress();
  return (address > code ? address - code : code - address) <= kPlacementReach;
}

// Tries free ranges below the program's code first (the heap grows above it),
// then above, and takes any address the system gives when none is free.
void* mapNearProgramCode(size_t size, int protection, int flags, int descriptor) {
  const uintptr_t pageMask = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)) - 1;
  const uintptr_t code = programCodeAddress() & ~pageMask;
  for (uintptr_t distance = kPlacementStep; distance <= kPlacementReach; distance += kPlacementStep) {
    const uintptr_t candidates[] = {code > distance + size ? code - distance - size : 0, code + distance};
    for (const uintptr_t candidate : candidates) {
      if (candidate == 0) continue;
      void* mapping = ::mmap(reinterpret_cast<void*>(candidate), size, protection, flags | MAP_FIXED_NOREPLACE,
                             descriptor, 0);
      if (mapping == MAP_FAILED) continue;
      // Kernels older than the flag take the address as a hint only.
      if (nearProgramCode(mapping)) return mapping;
      ::munmap(mapping, size);
    }
  }
  void* mapping = ::mmap(nullptr, size, protection, flags, descriptor, 0);
  return mapping == MAP_FAILED ? nullptr : mapping;
}

}  // namespace

ExecutableMemory ExecutableMemory::allocate(size_t size) {
  ExecutableMemory memory = allocate(size, Mapping::readWriteExecute);
  return memory ? std::move(memory) : allocate(size, Mapping::doubleMapped);
}

ExecutableMemory ExecutableMemory::allocate(size_t size, Mapping mapping) {
  ExecutableMemory memory;
  if (size == 0) return memory;
  const size_t pageMask = static_cast<size_t>(::sysconf(_SC_PAGESIZE)) - 1;
  if (size > SIZE_MAX - pageMask) return memory;
  size = (size + pageMask) & ~pageMask;
  memory.kind = mapping;
  if (mapping == Mapping::readWriteExecute) {
    void* view = mapNearProgramCode(size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1);
    if (view == nullptr) return memory;
    memory.writableView = static_cast<uint8_t*>(view);
    memory.executableView = memory.writableView;
    memory.length = size;
    return memory;
  }
  const int descriptor = ::memfd_create("halvorsund-code", MFD_CLOEXEC);
  if (descriptor < 0) return memory;
  void* writableView = nullptr;
  void* executableView = nullptr;
  if (::ftruncate(descriptor, static_cast<off_t>(size)) == 0) {
    writableView = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (writableView == MAP_FAILED) writableView = nullptr;
    if (writableView != nullptr) executableView = mapNearProgramCode(size, PROT_READ | PROT_EXEC, MAP_SHARED, descriptor);
  }
  // The mappings keep the memory file alive on their own.
  ::close(descriptor);
  if (executableView == nullptr) {
    if (writableView != nullptr) ::munmap(writableView, size);
    return memory;
  }
  memory.writableView = static_cast<uint8_t*>(writableView);
  memory.executableView = static_cast<const uint8_t*>(executableView);
  memory.length = size;
  return memory;
}

ExecutableMemory::~ExecutableMemory() { release(); }

ExecutableMemory::ExecutableMemory(ExecutableMemory&& other) noexcept
    : writableView(std::exchange(other.writableView, nullptr)),
      executableView(std::exchange(other.executableView, nullptr)),
      length(std::exchange(other.length, 0)),
      kind(other.kind) {}

ExecutableMemory& ExecutableMemory::operator=(ExecutableMemory&& other) noexcept {
  if (this != &other) {
    release();
    writableView = std::exchange(other.writableView, nullptr);
    executableView = std::exchange(other.executableView, nullptr);
    length = std::exchange(other.length, 0);
    kind = other.kind;
  }
  return *this;
}

void ExecutableMemory::release() {
  if (executableView == nullptr) return;
  if (writableView != executableView) ::munmap(writableView, length);
  ::munmap(const_cast<uint8_t*>(executableView), length);
  writableView = nullptr;
  executableView = nullptr;
  length = 0;
}

}  // namespace platform
