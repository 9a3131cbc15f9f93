// stdio: console output into the system log, one prefixed line per call.

#include <string>

#include "iop/iop_system_libraries.h"

namespace zuno::iop {
namespace {

constexpr size_t kTextLimit = 2048;

}  // namespace

bool IopStdioModule::call(uint16_t exportNumber, IopCpuState& cpu) {
  const uint32_t a0 = cpu.gpr[kA0];
  const uint32_t a1 = cpu.gpr[kA1];
  uint32_t& v0 = cpu.gpr[kV0];
  // Returns the length of the text without the prefix, which the callers use as the guest's
  // result.
  const auto logText = [&](const char* prefix, uint32_t address) {
    const std::string text = memory.readString(address, kTextLimit);
    host.log(1, prefix + text);
    return static_cast<uint32_t>(text.size());
  };
  switch (exportNumber) {
    case 4:
      // The format string is logged as it stands and its arguments are not read: "%d" is logged as
      // "%d" and answers 2.
      v0 = logText("[IOP printf] ", a0);
      return true;
    case 5:
    case 10:
      v0 = static_cast<uint32_t>(-1);
      return true;
    case 6:
      host.log(1, "[IOP putchar] " + std::string(1, static_cast<char>(a0)));
      // Only the low byte counts, so 0x141 answers 0x41.
      v0 = a0 & 0xFF;
      return true;
    case 7:
      // One more than the text, as puts also counts its newline.
      v0 = logText("[IOP puts] ", a0) + 1;
      return true;
    case 8:
    case 13:
      v0 = 0;
      return true;
    case 9:
      // The descriptor is in a0, so the text comes from a1.
      v0 = logText("[IOP fdprintf] ", a1);
      return true;
    case 11:
      v0 = a0 & 0xFF;
      return true;
    case 12:
      v0 = logText("[IOP fdputs] ", a0);
      return true;
    case 14:
      v0 = logText("[IOP vfdprintf] ", a1);
      return true;
    default:
      return false;
  }
}

}  // namespace zuno::iop
