// GIF packets as PATH1-3 hand them to the GS: register writes, drawing on
// the CPU renderer and image transfers into a local memory of its own.
#include <cstring>

#include "gs/gs.h"
#include "gs/gs_privileged_regs.h"
#include "tests/fuzz/fuzz_driver.h"

namespace {

constexpr uint32_t kLocalMemoryBytes = 4 * 1024 * 1024;

// One GS for the process, as its renderer's threads are costly to start;
// each input begins from cleared memory and registers.
struct FuzzGs {
  FuzzGs() : localMemory(kLocalMemoryBytes) { gs.initialize(localMemory.data(), kLocalMemoryBytes, &privileged); }

  std::vector<uint8_t> localMemory;
  GSPrivilegedRegs privileged{};
  GS gs;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzGs* fuzz = new FuzzGs();
  std::memset(fuzz->localMemory.data(), 0, kLocalMemoryBytes);
  fuzz->privileged = GSPrivilegedRegs{};
  fuzz->gs.reset();
  fuzz->gs.processGifPacket(data, static_cast<uint32_t>(size));
  return 0;
}
