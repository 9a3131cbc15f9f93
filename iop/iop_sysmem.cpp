// sysmem and heaplib: the kernel allocator's exports on the sysmem heap, and
// sysmem's unformatted kernel printf.

#include <string>

#include "iop/iop_system_libraries.h"

namespace zuno::iop {
namespace {

constexpr uint32_t kAlignment = 16;
constexpr uint32_t kFixedPlacement = 2;
constexpr size_t kKprintfLimit = 512;
constexpr uint32_t kHeapHandleSize = 16;

// Guest callers get 0 for success and 0xFFFFFFFF, which reads as -1, for failure.
uint32_t success(bool ok) { return ok ? 0 : static_cast<uint32_t>(-1); }

}  // namespace

bool IopSysmemModule::call(uint16_t exportNumber, IopCpuState& cpu) {
  const uint32_t a0 = cpu.gpr[kA0];
  uint32_t& v0 = cpu.gpr[kV0];
  switch (exportNumber) {
    case 4: {
      // Only placement 2 takes the address in A2. Any other placement value ignores A2 and leaves
      // the choice of address to the allocator.
      const std::optional<uint32_t> fixed =
          a0 == kFixedPlacement ? std::optional<uint32_t>(cpu.gpr[kA2]) : std::nullopt;
      v0 = memory.allocate(cpu.gpr[kA1], kAlignment, fixed);
      return true;
    }
    case 5:
      v0 = success(memory.free(a0));
      return true;
    case 6:
      v0 = kIopRamSize;
      return true;
    case 7:
      v0 = memory.largestFreeBlock();
      return true;
    case 8:
      v0 = memory.totalFreeBytes();
      return true;
    case 9: {
      const std::optional<IopHeapBlock> block = memory.findBlock(a0);
      v0 = block ? block->address : 0;
      return true;
    }
    case 10: {
      const std::optional<IopHeapBlock> block = memory.findBlock(a0);
      v0 = block ? block->size : static_cast<uint32_t>(-1);
      return true;
    }
    case 14: {
      const std::string text = memory.readString(a0, kKprintfLimit);
      host.log(1, "[IOP Kprintf] " + text);
      // The result is the length of the guest's text alone, without the log prefix.
      v0 = static_cast<uint32_t>(text.size());
      return true;
    }
    case 15:
      v0 = 0;
      return true;
    default:
      // An export not listed here leaves V0 untouched, so the caller can tell it from one that
      // answered 0.
      return false;
  }
}

bool IopHeaplibModule::call(uint16_t exportNumber, IopCpuState& cpu) {
  const uint32_t a0 = cpu.gpr[kA0];
  const uint32_t a1 = cpu.gpr[kA1];
  uint32_t& v0 = cpu.gpr[kV0];
  switch (exportNumber) {
    case 4:
      // The handle is just a 16-byte block of the sysmem heap. Exports 6 and 7 take their size or
      // address from A1 and never look at the handle in A0.
      v0 = memory.allocate(kHeapHandleSize, kAlignment);
      return true;
    case 5:
      // This releases the handle block only; blocks handed out by export 6 are separate and need
      // their own free. The answer is 0 even for a null handle.
      if (a0 != 0) memory.free(a0);
      v0 = 0;
      return true;
    case 6:
      v0 = memory.allocate(a1, kAlignment);
      return true;
    case 7:
      v0 = success(memory.free(a1));
      return true;
    case 8:
      v0 = memory.largestFreeBlock();
      return true;
    case 11:
      v0 = 0;
      return true;
    case 15: {
      const std::optional<IopHeapBlock> block = memory.findBlock(a0);
      v0 = block ? block->size : static_cast<uint32_t>(-1);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace zuno::iop
