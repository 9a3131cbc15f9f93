// GIF packets as PATH1-3 hand them to the GS: register writes, drawing on
// the CPU renderer and image transfers into a local memory of its own.
#include <cstring>

#include "gs/gs.h"
#include "gs/gs_privileged_regs.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kLocalMemoryBytes = 4 * 1024 * 1024;
  static std::vector<uint8_t>* localMemory = new std::vector<uint8_t>(kLocalMemoryBytes);
  std::memset(localMemory->data(), 0, kLocalMemoryBytes);
  GSPrivilegedRegs privileged{};
  GS gs;
  gs.initialize(localMemory->data(), kLocalMemoryBytes, &privileged);
  gs.processGifPacket(data, static_cast<uint32_t>(size));
  return 0;
}
