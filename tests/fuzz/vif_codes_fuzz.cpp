// A buffer of VIF codes and their data, as DMA hands it to VIF0 and VIF1,
// in two parts, so a command's data may run on into the next buffer.
#include "tests/fuzz/fuzz_driver.h"
#include "tests/vu/vif_test_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> first(data, data + size / 2);
  const std::vector<uint8_t> second(data + size / 2, data + size);
  for (const uint32_t unit : {0u, 1u}) {
    VifRig rig(unit);
    rig.runBytes(first);
    rig.runBytes(second);
  }
  return 0;
}
