// IOP module images: the header checks, placement, the copy of segments or
// sections, and the relocations. One IOP RAM serves every input: each load
// places its module at the first load address again.
#include <span>

#include "iop/irx_loader.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zuno::iop::IopMemory memory;
  const zuno::iop::IrxLoadResult result =
      zuno::iop::loadIrxImage(std::span<const uint8_t>(data, size), memory, zuno::iop::kModuleLoadStart);
  if (result.status == zuno::iop::IrxLoadStatus::loaded) {
    fuzzCheck(uint64_t{result.base} + result.size <= zuno::iop::kIopRamSize, "a loaded module lies inside IOP RAM");
  }
  return 0;
}
