// loadcore's exports: the registration, release and query of the libraries
// guest modules export, and their mode bits.

#include "iop/iop_library_registry.h"

namespace zuno::iop {
namespace {

constexpr uint32_t kHighestDescriptor = 0x1FFFEC;
constexpr uint32_t kFirstFunctionSlot = 20;

uint32_t success(bool ok) { return ok ? 0 : static_cast<uint32_t>(-1); }

}  // namespace

// A true return means v0 holds the answer; false leaves the registers untouched. Numbers 3 to 27
// without a case of their own answer 0.
bool IopLoadcoreModule::call(uint16_t exportNumber, IopCpuState& cpu) {
  const uint32_t a0 = cpu.gpr[kA0];
  uint32_t& v0 = cpu.gpr[kV0];
  switch (exportNumber) {
    case 6:
    case 10:
      v0 = success(registry.registerLibrary(a0));
      return true;
    case 7:
      v0 = success(registry.releaseLibrary(a0));
      return true;
    // The descriptor at a0 holds version and name at the same offsets as a table header. The
    // answer points past the 20-byte header to the first function: a table at 0x1000 gives 0x1014,
    // and no match gives 0.
    case 11: {
      v0 = 0;
      if (a0 == 0 || (a0 & kIopPhysicalMask) > kHighestDescriptor) return true;
      const uint16_t version = memory.read16(a0 + 8);
      const uint32_t table = registry.queryLibraryTable(readLibraryName(memory, a0 + 12), version | kMatchMajorVersion);
      if (table != 0) v0 = table + kFirstFunctionSlot;
      return true;
    }
    case 27:
      v0 = static_cast<uint32_t>(registry.setLibraryMode(a0, cpu.gpr[kA1]));
      return true;
    case 18:
    case 19:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
      return false;
    default:
      if (exportNumber < 3 || exportNumber > 27) return false;
      v0 = 0;
      return true;
  }
}

}  // namespace zuno::iop
